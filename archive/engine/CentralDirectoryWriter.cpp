// The central directory writer: one record per member, in entry order (the
// members pairing took out of the list in the places they had), then
// the end record with the archive comment, written at the directory start
// (on a sequential output, where the output stands), and the file is cut
// behind them. Everything before the directory start stays untouched.

#include <string>
#include <vector>

#include "archive/engine/ZipArchiveBase.h"
#include "archive/entries/ZipEntry.h"
#include "archive/entries/ZipExtraField.h"
#include "archive/entries/ZipRecords.h"
#include "platform/BinaryStream.h"
#include "platform/ExceptionText.h"
#include "platform/Exceptions.h"
#include "platform/MemoryBlock.h"
#include "platform/QuantityText.h"

namespace archive {

bool ZipArchiveBase::buildDirectory(std::int64_t start, std::string& bytes) {
  const std::vector<EntryPtr> members = d->directoryMembers();
  if (members.size() > static_cast<std::size_t>(kMaxMembers)) {
    errmsg = TooManyMembersMessage();
    return false;
  }
  // The bounds were kept as members came in; the folders are settled here
  // for the companions, and the bytes counted whole, since an entry's
  // comment or extra field may have been set since. Past either, the
  // archive would not open again.
  d->settleUnlistedBounds();
  if (d->bounds.Folders() > kMaxFolderTreeFolders) {
    errmsg = TooManyFoldersMessage();
    return false;
  }
  std::int64_t directoryBytes = 0;
  // Every record is checked before the first byte goes out: a refusal must
  // leave the directory already in the file whole, not cut in the middle.
  std::vector<std::string> extras;
  extras.reserve(members.size());
  for (const EntryPtr& entry : members) {
    std::string extra = entry->ExtraFieldInCentralDir()->AsData();
    if (extra.size() != entry->z_Header()->UInt16Value(zip::central::kExtraLength)) {
      errmsg = "Internal error (extra field length mismatch)";
      return false;
    }
    if (entry->z_origEncodedName().size() > zip::kMaxFieldLength ||
        entry->z_origEncodedComment().size() > zip::kMaxFieldLength) {
      errmsg = "An entry's name or comment is longer than " + platform::GroupedDigits(zip::kMaxFieldLength) + " bytes";
      return false;
    }
    directoryBytes += zip::kCentralHeaderSize +
                      static_cast<std::int64_t>(entry->z_origEncodedName().size() + extra.size() +
                                                entry->z_origEncodedComment().size());
    extras.push_back(std::move(extra));
  }
  if (directoryBytes > kMaxDirectoryBytes) {
    errmsg = DirectoryTooLargeMessage();
    return false;
  }
  d->bounds.SetDirectoryBytes(directoryBytes);
  if (passesArchiveSize(start, directoryBytes, comment_.size())) return false;
  // The end record is made first: one that readers would not find as the
  // archive's end refuses the directory before any of it is written.
  const auto count = static_cast<std::uint16_t>(members.size() & 0xFFFF);
  std::string end;
  zip::AppendUInt32(end, zip::kEndOfCentralDirSignature);
  zip::AppendUInt16(end, 0);
  zip::AppendUInt16(end, 0);
  zip::AppendUInt16(end, count);
  zip::AppendUInt16(end, count);
  zip::AppendUInt32(end, static_cast<std::uint32_t>(directoryBytes));
  zip::AppendUInt32(end, static_cast<std::uint32_t>(start));
  zip::AppendUInt16(end, static_cast<std::uint16_t>(comment_.size()));
  end += comment_;
  if (!zip::EndRecordReadsBack(end)) {
    errmsg = zip::HoldsEndRecordSignature(comment_) ? zip::kCommentFakesEndRecord
                                                    : zip::kEndRecordFakesEndRecord;
    return false;
  }

  bytes.clear();
  bytes.reserve(static_cast<std::size_t>(directoryBytes) + end.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    const EntryPtr& entry = members[i];
    const MemoryBlockPtr record = entry->z_Header();
    const std::string name = entry->z_origEncodedName();
    const std::string comment = entry->z_origEncodedComment();
    const std::string& extra = extras[i];
    record->SetUInt16Value(zip::central::kNameLength, static_cast<std::uint16_t>(name.size()));
    record->SetUInt16Value(zip::central::kExtraLength, static_cast<std::uint16_t>(extra.size()));
    record->SetUInt16Value(zip::central::kCommentLength,
                           static_cast<std::uint16_t>(comment.size()));
    bytes += record->ToString();
    bytes += name;
    bytes += extra;
    bytes += comment;
  }
  if (zip::EndsLikeZip64Locator(bytes)) {
    errmsg = zip::kDirectoryFakesZip64Locator;
    return false;
  }
  bytes += end;
  return true;
}

bool ZipArchiveBase::passesArchiveSize(std::int64_t start, std::int64_t directoryBytes,
                                       std::size_t commentBytes) {
  const std::int64_t end =
      start + directoryBytes + zip::kEndOfCentralDirSize + static_cast<std::int64_t>(commentBytes);
  if (end <= zip::kMaxUInt32 + 1) return false;
  errmsg = ArchiveTooLargeMessage();
  return true;
}

bool ZipArchiveBase::directoryRefused(std::int64_t start) {
  std::string bytes;
  try {
    return !buildDirectory(start, bytes);
  } catch (const std::exception& error) {
    errmsg = platform::WithCause("Internal error (Exception in z_writeDirectory)", error);
    return true;
  }
}

bool ZipArchiveBase::z_writeDirectory() {
  if (!d->dirty) return true;
  try {
    const platform::BinaryStreamPtr stream = d->zipStream;
    if (!stream) throw platform::RuntimeException("archive is not open");
    // A sequential output cannot go back: the directory follows whatever was
    // written last, and its recorded start must be where it really begins.
    const std::int64_t start = writeSequentially ? static_cast<std::int64_t>(z_zipStreamPos())
                                                 : startOfDirInArchive;
    std::string bytes;
    if (!buildDirectory(start, bytes)) return false;
    startOfDirInArchive = start;
    if (!writeSequentially) stream->SetPosition(static_cast<std::uint64_t>(start));
    stream->Write(bytes);
    // Out before the cut: a write that fails leaves the file no shorter, so
    // that the directory it held can be put back without new room.
    stream->Flush();
    // A sequential output has nothing behind it to cut.
    if (!writeSequentially && !stream->WriteError()) stream->SetLength(stream->Position());
    if (stream->WriteError()) {
      errmsg = "Writing the archive directory failed: " + stream->LastErrorText();
      return false;
    }
    if (!writeSequentially) {
      standing.Keep(start + static_cast<std::int64_t>(bytes.size()));
      standing.KeepPiece(start, std::move(bytes));
      editWritten = false;
    }
    d->dirty = false;
    return true;
  } catch (const std::exception& error) {
    errmsg = platform::WithCause("Internal error (Exception in z_writeDirectory)", error);
    return false;
  }
}

}  // namespace archive
