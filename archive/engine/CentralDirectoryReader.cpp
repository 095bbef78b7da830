// The central directory reader. It checks the signature at the start of the
// file, finds the end record nearest the end of the file, and reads every
// central directory record into an entry. Offsets and lengths from the file
// are checked against the file before anything is read or reserved: a
// directory that lies outside the file, or records cut short by its end, mark
// the archive corrupted instead of being trusted.

#include <algorithm>

#include "archive/engine/ZipArchiveBase.h"
#include "archive/entries/ZipEntry.h"
#include "archive/entries/ZipExtraField.h"
#include "archive/entries/ZipRecords.h"
#include "platform/BinaryStream.h"
#include "platform/MemoryBlock.h"

namespace archive {

namespace {

constexpr const char* kCorrupted = "Central Directory is corrupted";

// Reads the directory in large pieces and hands out its fields, so that a
// directory of many thousand records costs few stream reads. Never holds
// more than one piece plus the field being taken.
class DirectoryCursor {
 public:
  DirectoryCursor(platform::BinaryStream& stream, std::uint64_t start)
      : stream_(stream), end_(start) {
    stream_.SetPosition(start);
  }

  // Exactly n bytes, or false when the file ends first. The view is valid
  // until the next call.
  bool Take(std::size_t n, std::string_view& out) {
    if (buffer_.size() - at_ < n) {
      buffer_.erase(0, at_);
      at_ = 0;
      const std::string more = stream_.Read(static_cast<std::int64_t>(std::max(n, kPiece)));
      buffer_ += more;
      end_ += more.size();
      if (buffer_.size() < n) return false;
    }
    out = std::string_view(buffer_).substr(at_, n);
    at_ += n;
    return true;
  }

  // The file offset of the next byte to be taken.
  std::int64_t Position() const { return static_cast<std::int64_t>(end_ - (buffer_.size() - at_)); }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;
  platform::BinaryStream& stream_;
  std::string buffer_;
  std::size_t at_ = 0;
  std::uint64_t end_;  // file offset just behind the buffer
};

constexpr const char* kReadTwoWays =
    "The archive's comment holds a second end record, so that readers list its members in two "
    "different ways";

// Whether the end record at `at` in tail lies inside the comment of an
// earlier one: readers that take the last signature (unzip, Python) and
// those that follow the first (7-Zip) then list different members.
bool endRecordInsideAnEarlierComment(std::string_view tail, std::int64_t at) {
  for (std::int64_t p = at - 1; p >= 0; --p) {
    const auto q = static_cast<std::size_t>(p);
    if (q + zip::kEndOfCentralDirSize > tail.size() ||
        zip::GetUInt32(tail, q + zip::eocd::kSignature) != zip::kEndOfCentralDirSignature)
      continue;
    const std::int64_t commentEnd =
        p + zip::kEndOfCentralDirSize + zip::GetUInt16(tail, q + zip::eocd::kCommentLength);
    if (p + zip::kEndOfCentralDirSize <= at && at < commentEnd) return true;
  }
  return false;
}

constexpr const char* kEndRecordBehindDirectory =
    "A second end record stands between the archive's directory and its end record, so that "
    "readers list its members in two different ways";
constexpr const char* kZip64EndLocator =
    "A ZIP64 end locator stands before the archive's end record, so that readers that go by it "
    "may list other members than the end record does, or refuse the archive";

// Whether the tail holds an end record's signature between the end of the
// directory and the end record taken: readers that take the last signature
// go by the later one, and 7-Zip, finding its directory elsewhere than right
// before it, reads the members from the earlier one or from their headers.
bool endRecordBehindDirectory(std::string_view tail, std::int64_t floor, std::int64_t directoryEnd,
                              std::int64_t endRecordAt) {
  const std::int64_t from = std::max(directoryEnd, floor) - floor;
  const std::int64_t to = endRecordAt - floor;
  if (from >= to) return false;
  return zip::HoldsEndRecordSignature(
      tail.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
}

// Whether a ZIP64 end locator stands right before the end record: readers
// that honour ZIP64 (unzip, Python, 7-Zip) then go by the ZIP64 end record it
// names, which this engine neither reads nor writes back.
bool zip64LocatorBeforeEndRecord(platform::BinaryStream& stream, std::int64_t endRecordAt) {
  if (endRecordAt < zip::kZip64EndLocatorSize) return false;
  stream.SetPosition(static_cast<std::uint64_t>(endRecordAt - zip::kZip64EndLocatorSize));
  return zip::BeginsWithSignature(stream.Read(zip::kSignatureSize), zip::kZip64EndLocatorSignature);
}

}  // namespace

bool ZipArchiveBase::registerEntry(MemoryBlockPtr record, std::string_view rawName,
                                   std::string_view rawExtra, std::string_view rawComment,
                                   std::int32_t memberLimit) {
  // Most members carry no extra field; a locked field cannot change, so they
  // share one empty field instead of holding one each.
  ZipExtraFieldPtr extra = rawExtra.empty() ? sharedEmptyExtra : nullptr;
  if (!extra) {
    extra = std::make_shared<ZipExtraField>(d, rawExtra);
    extra->Lock();
    if (rawExtra.empty()) sharedEmptyExtra = extra;
  }
  EntryPtr entry = ZipEntry::Create(d, std::move(record), rawName, extra, rawComment);
  std::string why;
  if (!d->admitMember(*entry, why, memberLimit)) {
    errmsg = why;
    return false;
  }
  d->entries_1.push_back(std::move(entry));
  return true;
}

void ZipArchiveBase::pairAppleDoubleEntries() {
  // Most archives hold no companion at all; they need no name dictionary.
  const auto& entries = d->entries_1;
  if (std::none_of(entries.begin() + 1, entries.end(),
                   [](const EntryPtr& e) { return e->z_hasDittoName; }))
    return;
  // Keyed by the stored name without one trailing "/"; a later entry of the
  // same key replaces an earlier one.
  ZipArchiveData::NameDictionary names;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    std::string key = entries[i]->z_origEncodedName();
    if (!key.empty() && key.back() == '/') key.pop_back();
    names[key] = entries[i];
  }
  d->mergeDittoEntries(names);
}

void ZipArchiveBase::z_readDirectory(bool scan, bool pairing, bool& stop) {
  struct Release {
    ExtraFieldPtr& field;
    ~Release() { field.reset(); }
  } release{sharedEmptyExtra};
  const platform::BinaryStreamPtr stream = d->zipStream;
  const std::int64_t length = static_cast<std::int64_t>(stream->Length());
  stream->SetPosition(0);
  const std::uint32_t first = length >= zip::kSignatureSize ? stream->ReadUInt32() : 0;
  if (first != zip::kLocalHeaderSignature && first != zip::kEndOfCentralDirSignature) {
    errmsg = "File does not appear to be a Zip file ('PK' header missing)";
    return;
  }
  if (scan) {
    scanLocalHeaders(pairing, stop);
    return;
  }

  // The end record: the signature nearest the end of the file wins. The tail
  // that may hold it is read once and searched in memory.
  const std::int64_t last = length - zip::kEndOfCentralDirSize;
  const std::int64_t floor = std::max<std::int64_t>(last - zip::eocd::kMaxTrailingBytes, 0);
  std::int64_t endRecordAt = -1;
  std::string tail;
  if (last >= 0) {
    stream->SetPosition(static_cast<std::uint64_t>(floor));
    tail = stream->Read(length - floor);
    for (std::int64_t p = last - floor;
         p >= 0 && tail.size() >= static_cast<std::size_t>(p) + zip::kEndOfCentralDirSize; --p) {
      if (zip::GetUInt32(tail, static_cast<std::size_t>(p) + zip::eocd::kSignature) ==
          zip::kEndOfCentralDirSignature) {
        endRecordAt = floor + p;
        break;
      }
    }
  }
  if (endRecordAt < 0) {
    errmsg = "Central Directory not found; probably a damaged Zip file";
    centralDirCorrupted = true;
    return;
  }

  const std::string_view end =
      std::string_view(tail).substr(static_cast<std::size_t>(endRecordAt - floor));
  const std::uint16_t diskNumber = zip::GetUInt16(end, zip::eocd::kDiskNumber);
  const std::uint16_t directoryDisk = zip::GetUInt16(end, zip::eocd::kDirectoryDisk);
  std::int64_t count = zip::GetUInt16(end, zip::eocd::kEntriesOnDisk);
  const std::uint16_t total = zip::GetUInt16(end, zip::eocd::kTotalEntries);
  const auto directorySize =
      static_cast<std::int32_t>(zip::GetUInt32(end, zip::eocd::kDirectorySize));
  const std::int64_t directoryOffset = zip::GetUInt32(end, zip::eocd::kDirectoryOffset);
  const std::uint16_t commentLength = zip::GetUInt16(end, zip::eocd::kCommentLength);
  if (commentLength != 0)
    comment_ = std::string(end.substr(zip::kEndOfCentralDirSize, commentLength));
  if (diskNumber != 0 || directoryDisk != 0 || count != total) {
    errmsg =
        "This is part of a multi-segment archive, which is not supported by the ZipArchive class";
    return;
  }
  startOfDirInArchive = directoryOffset;
  readEndRecordAt = endRecordAt;
  readDirectoryBytes = std::max<std::int32_t>(directorySize, 0);
  if (endRecordInsideAnEarlierComment(tail, endRecordAt - floor))
    readOnlyReason = kReadTwoWays;
  else if (endRecordBehindDirectory(tail, floor,
                                    directoryOffset + zip::GetUInt32(end, zip::eocd::kDirectorySize),
                                    endRecordAt))
    readOnlyReason = kEndRecordBehindDirectory;
  else if (zip64LocatorBeforeEndRecord(*stream, endRecordAt))
    readOnlyReason = kZip64EndLocator;
  if (directorySize < count * zip::kCentralHeaderSize) {
    errmsg = "Central Directory is corrupted.";
    centralDirCorrupted = true;
    return;
  }
  const std::int64_t directoryEnd = directoryOffset + directorySize;
  if (directoryEnd > endRecordAt) {
    errmsg = kCorrupted;
    centralDirCorrupted = true;
    return;
  }
  // Records are read only up to directoryEnd, so this bounds what they keep.
  if (directorySize > kMaxDirectoryBytes) {
    errmsg = DirectoryTooLargeMessage();
    return;
  }

  if (count > 0 || directorySize > 0) {
    d->entries_1.reserve(static_cast<std::size_t>(count) + 1);
    DirectoryCursor cursor(*stream, static_cast<std::uint64_t>(directoryOffset));
    std::string_view bytes;
    std::string name, extra, comment;
    // The next n bytes as a string of their own.
    auto takeField = [&cursor](std::size_t n, std::string& out) {
      std::string_view view;
      if (!cursor.Take(n, view)) return false;
      out.assign(view);
      return true;
    };
    do {
      if (!cursor.Take(zip::kCentralHeaderSize, bytes) ||
          zip::GetUInt32(bytes, zip::central::kSignature) != zip::kCentralHeaderSignature) {
        errmsg = kCorrupted;
        centralDirCorrupted = true;
        return;
      }
      if (zip::GetUInt16(bytes, zip::central::kVersionNeeded) > zip::kMaxVersionNeeded) {
        errmsg =
            "Archive was written in a newer format than what this software supports (it supports "
            "up to v2.0 archives)";
        return;
      }
      auto record = std::make_shared<platform::MemoryBlock>(bytes);
      if (!takeField(record->UInt16Value(zip::central::kNameLength), name) ||
          !takeField(record->UInt16Value(zip::central::kExtraLength), extra) ||
          !takeField(record->UInt16Value(zip::central::kCommentLength), comment)) {
        errmsg = kCorrupted;
        centralDirCorrupted = true;
        return;
      }
      record->SetLittleEndian(true);
      // Records beyond the 65,535 an end record can count are what other
      // writers' archives of more members hold (with ZIP64 records this
      // reader does not use); they open read-only, as damaged, up to a bound
      // of their own.
      if (!registerEntry(std::move(record), name, extra, comment, kMaxReadMembers)) return;
      // More records than the end record announced.
      if (count == 0) centralDirCorrupted = true;
      count = std::max<std::int64_t>(count - 1, 0);
    } while (cursor.Position() < directoryEnd);
  }
  if (pairing) pairAppleDoubleEntries();
  entriesRead = true;
}

}  // namespace archive
