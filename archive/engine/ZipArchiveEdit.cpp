// Editing the directory: removing and replacing entries, savepoints, and
// duplicate records that share another entry's data. Data already written
// stays in the file until a later entry or the next directory write covers
// it; Compact squeezes it out.

#include "archive/engine/MemberBounds.h"
#include "archive/engine/ZipArchive.h"
#include "archive/entries/ZipEntry.h"
#include "archive/entries/ZipExtraField.h"
#include "archive/entries/ZipRecords.h"
#include "platform/BinaryStream.h"
#include "platform/Date.h"
#include "platform/ExceptionText.h"
#include "platform/MemoryBlock.h"

namespace archive {

bool ZipArchive::RemoveEntry(std::int32_t index) {
  if (!writeMode) {
    z_noWriteMsg();
    return false;
  }
  requireEntries();
  requireEntryIndex(index, d->EntryCount());
  marked = false;
  d->dirty = true;
  d->releaseMember(*d->entries_1[static_cast<std::size_t>(index)]);
  d->entries_1.erase(d->entries_1.begin() + index);
  d->entryLeftList();
  return true;
}

ZipArchive::EntryPtr ZipArchive::ReplaceEntry(std::int32_t index, EntryPtr entry) {
  if (!writeMode) {
    z_noWriteMsg();
    return nullptr;
  }
  requireEntries();
  requireEntryIndex(index, d->EntryCount());
  // Every reader of the list takes its slots as entries; an empty one would
  // be a trap for each of them.
  if (!entry) {
    errmsg = "no entry reference given";
    return nullptr;
  }
  if (refusedAsNotHeldHere(entry)) return nullptr;
  // The new entry is counted in with the old one's room given back (and its
  // companions', which leave with it); refused, the old one stays.
  EntryPtr& slot = d->entries_1[static_cast<std::size_t>(index)];
  d->releaseMember(*slot);
  std::swap(slot, entry);
  d->entryLeftList();
  std::string why;
  const bool admitted = d->admitMember(*slot, why);
  if (!admitted || passesArchiveSize(startOfDirInArchive, d->bounds.DirectoryBytes(), comment_.size())) {
    if (admitted) d->releaseMember(*slot);
    std::swap(slot, entry);
    d->bounds.Add(d->boundsShape(*slot));
    d->entryLeftList();
    if (!admitted) errmsg = why;
    return nullptr;
  }
  marked = false;
  d->dirty = true;
  return entry;
}

bool ZipArchive::refusedAsNotHeldHere(const EntryPtr& entry) {
  if (!entry->z_belongsTo(*d)) {
    errmsg = "The entry belongs to another archive";
    return true;
  }
  // Its local header must still stand where the record says and describe
  // the same member (a duplicate shares another name's header): an entry
  // that left the list may have had its bytes taken by a later member. A
  // sequential output cannot be read back; what it holds lies before its
  // write point.
  const MemoryBlockPtr record = entry->z_Header();
  const std::int64_t offset = record->UInt32Value(zip::central::kLocalHeaderOffset);
  const std::string name = entry->z_origEncodedName();
  const auto held = [&] {
    if (offset >= startOfDirInArchive) return false;
    if (writeSequentially) return true;
    platform::BinaryStream& stream = *d->zipStream;
    stream.SetPosition(static_cast<std::uint64_t>(offset));
    const std::string local = stream.Read(zip::kLocalHeaderSize + static_cast<std::int64_t>(name.size()));
    if (local.size() != zip::kLocalHeaderSize + name.size() ||
        zip::GetUInt32(local, zip::local::kSignature) != zip::kLocalHeaderSignature)
      return false;
    const std::uint16_t flags = zip::GetUInt16(local, zip::local::kFlags);
    if (!d->isFakeEntry(record, flags) &&
        (std::string_view(local).substr(zip::kLocalHeaderSize) != name ||
         zip::GetUInt16(local, zip::local::kNameLength) != name.size()))
      return false;
    if ((flags & zip::kFlagDataDescriptor) != 0) return true;
    return zip::GetUInt16(local, zip::local::kMethod) == record->UInt16Value(zip::central::kMethod) &&
           zip::GetUInt32(local, zip::local::kCrc) == record->UInt32Value(zip::central::kCrc) &&
           zip::GetUInt32(local, zip::local::kCompressedSize) ==
               record->UInt32Value(zip::central::kCompressedSize);
  };
  if (!held()) {
    errmsg = "The entry's data is no longer in the archive";
    return true;
  }
  return false;
}

void ZipArchive::Mark() {
  markDirStart = startOfDirInArchive;
  markEntries = d->EntryCount();
  marked = true;
}

bool ZipArchive::Rollback() {
  if (!writeMode) {
    z_noWriteMsg();
    return false;
  }
  if (!marked || markDirStart > startOfDirInArchive || markEntries > d->EntryCount()) {
    marked = false;
    return false;
  }
  return z_rollbackTo({markDirStart, markEntries});
}

std::int32_t ZipArchive::AddFakeDuplicate(EntryPtr entry, const std::string& path, DatePtr date,
                                          ExtraFieldPtr extra) {
  if (!writeMode) {
    z_noWriteMsg();
    return 0;
  }
  if (!entry) {
    errmsg = "no entry reference given";
    return 0;
  }
  if (refusedAsNotHeldHere(entry)) return 0;
  try {
    const std::string encPath = d->encodeUtf8ForZip(path);
    if (!extra) extra = entry->ExtraField();
    if (extra) extra->Lock();
    const std::string extraBytes = extra ? extra->AsData() : std::string();
    if (encPath.size() > zip::kMaxFieldLength || extraBytes.size() > zip::kMaxFieldLength) {
      errmsg = "Name or extra field is too long" + FieldLengthLimitNote();
      return 0;
    }
    // The duplicate's record ends the directory until another follows.
    if (zip::RecordEndsLikeZip64Locator(entry->z_Header()->UInt32Value(zip::central::kLocalHeaderOffset),
                                        encPath, extraBytes, entry->z_origEncodedComment())) {
      errmsg = zip::kDirectoryFakesZip64Locator;
      return 0;
    }
    const MemoryBlockPtr record = z_cloneMB(entry->z_Header());
    record->SetUInt16Value(zip::central::kNameLength, static_cast<std::uint16_t>(encPath.size()));
    if (date) {
      const zip::DosDateTime dosTime = zip::ToDosDateTime(date.get());
      record->SetUInt16Value(zip::central::kTime, dosTime.time);
      record->SetUInt16Value(zip::central::kDate, dosTime.date);
    }
    record->SetUInt16Value(zip::central::kExtraLength,
                           static_cast<std::uint16_t>(extraBytes.size()));
    record->SetUInt16Value(zip::central::kFlags,
                           record->UInt16Value(zip::central::kFlags) | zip::kFlagDataDescriptor);
    EntryPtr duplicate = ZipEntry::Create(d, record, encPath, extra, entry->z_origEncodedComment());
    std::string why;
    if (!d->admitMember(*duplicate, why)) {
      errmsg = why;
      return 0;
    }
    if (passesArchiveSize(startOfDirInArchive, d->bounds.DirectoryBytes(), comment_.size())) {
      d->releaseMember(*duplicate);
      return 0;
    }
    d->entries_1.push_back(std::move(duplicate));
    d->dirty = true;
    return d->EntryCount();
  } catch (const std::exception& error) {
    errmsg = platform::WithCause("An unexpected error occured while adding a duplicate item", error);
    return -1;
  }
}

}  // namespace archive
