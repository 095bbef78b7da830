// The archive object's queries and settings.

#include "archive/engine/ZipArchive.h"

#include "archive/engine/MemberBounds.h"
#include "archive/entries/ZipEntry.h"
#include "archive/entries/ZipRecords.h"
#include "platform/FolderItem.h"

namespace archive {

ZipArchive::ZipArchive() = default;

bool ZipArchive::IsOpen() { return d->zipStream != nullptr; }
bool ZipArchive::IsWritable() { return d->zipStream != nullptr && writeMode; }
bool ZipArchive::IsCorrupted() { return centralDirCorrupted; }
std::string ZipArchive::ErrorMessage() { return errmsg; }
std::string ZipArchive::Comment() { return comment_; }

bool ZipArchive::SetComment(const std::string& comment) {
  if (!writeMode) {
    z_noWriteMsg();
    return false;
  }
  // The end record's length field is 16 bits wide; a longer comment would be
  // stored cut, with a length that no longer matches.
  if (comment.size() > zip::kMaxFieldLength) {
    errmsg = "Comment is too long" + FieldLengthLimitNote();
    return false;
  }
  if (zip::HoldsEndRecordSignature(comment)) {
    errmsg = zip::kCommentFakesEndRecord;
    return false;
  }
  // The length field stands right before the comment: with its first bytes
  // it can make the signature too. Only what the directory start adds to it
  // is left for the close to judge.
  std::string withLength;
  zip::AppendUInt16(withLength, static_cast<std::uint16_t>(comment.size()));
  if (zip::HoldsEndRecordSignature(withLength + comment.substr(0, 3))) {
    errmsg = zip::kEndRecordFakesEndRecord;
    return false;
  }
  if (passesArchiveSize(startOfDirInArchive, d->bounds.DirectoryBytes(), comment.size())) return false;
  comment_ = comment;
  d->dirty = true;
  return true;
}

std::int32_t ZipArchive::DefaultOSMadeBy() { return d->defaultOSMadeBy; }
void ZipArchive::SetDefaultOSMadeBy(std::int32_t os) { d->defaultOSMadeBy = os; }
ZipProgressNotifierPtr ZipArchive::ProgressMonitor() { return d->monitor; }
void ZipArchive::SetProgressMonitor(ZipProgressNotifierPtr monitor) {
  d->monitor = std::move(monitor);
}
bool ZipArchive::UsesAppleDittoFormat() { return d->dittoFormat; }

std::int64_t ZipArchive::ArchiveSize() {
  if (!d->theFile) return -1;
  return static_cast<std::int64_t>(d->theFile->Length());
}

}  // namespace archive
