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
