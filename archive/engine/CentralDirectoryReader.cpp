// The central directory reader. It checks the signature at the start of the
// file, finds the end record nearest the end of the file, and reads every
// central directory record into an entry. Offsets and lengths from the file
// are checked against the file before anything is read or reserved: a
// directory that lies outside the file, or records cut short by its end, mark
// the archive corrupted instead of being trusted.

#include <algorithm>

#include "archive/engine/ZipArchiveBase.h"
#include "archive/engine/ZipRecords.h"
#include "archive/entries/ZipEntry.h"
#include "archive/entries/ZipExtraField.h"
#include "platform/BinaryStream.h"
#include "platform/MemoryBlock.h"

namespace archive {

namespace {

constexpr const char* kCorrupted = "Central Directory is corrupted";
constexpr std::uint16_t kMaxVersionNeeded = 20;

}  // namespace

void ZipArchiveBase::registerEntry(ZipArchiveData::NameDictionary& names, MemoryBlockPtr record,
                                   const std::string& rawName, const std::string& rawExtra,
                                   const std::string& rawComment) {
  auto extra = std::make_shared<ZipExtraField>(d, rawExtra);
  extra->Lock();
  const EntryPtr entry = ZipEntry::Create(d, std::move(record), rawName, extra, rawComment);
  d->entries_1.push_back(entry);
  std::string key = rawName;
  if (!key.empty() && key.back() == '/') key.pop_back();
  names[key] = entry;
}

void ZipArchiveBase::z_readDirectory(bool scan, bool pairing, bool& /*stop*/) {
  const platform::BinaryStreamPtr stream = d->zipStream;
  const std::int64_t length = static_cast<std::int64_t>(stream->Length());
  stream->SetPosition(0);
  const std::uint32_t first = length >= 4 ? stream->ReadUInt32() : 0;
  if (first != zip::kLocalHeaderSignature && first != zip::kEndOfCentralDirSignature) {
    errmsg = "File does not appear to be a Zip file ('PK' header missing)";
    return;
  }
  if (scan) {
    errmsg = "Rebuilding a damaged archive from its local headers is not supported";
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
      if (zip::GetUInt32(tail, static_cast<std::size_t>(p)) == zip::kEndOfCentralDirSignature) {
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

  ZipArchiveData::NameDictionary names;
  if (count > 0 || directorySize > 0) {
    stream->SetPosition(static_cast<std::uint64_t>(directoryOffset));
    // Reads exactly n bytes, or reports the directory as cut short.
    auto readField = [&](std::int64_t n, std::string& out) {
      out = stream->Read(n);
      return static_cast<std::int64_t>(out.size()) == n;
    };
    std::string bytes, name, extra, comment;
    do {
      if (!readField(zip::kCentralHeaderSize, bytes) ||
          zip::GetUInt32(bytes, zip::central::kSignature) != zip::kCentralHeaderSignature) {
        errmsg = kCorrupted;
        centralDirCorrupted = true;
        return;
      }
      if (zip::GetUInt16(bytes, zip::central::kVersionNeeded) > kMaxVersionNeeded) {
        errmsg =
            "Archive was written in a newer format than what this software supports (it supports "
            "up to v2.0 archives)";
        return;
      }
      if (!readField(zip::GetUInt16(bytes, zip::central::kNameLength), name) ||
          !readField(zip::GetUInt16(bytes, zip::central::kExtraLength), extra) ||
          !readField(zip::GetUInt16(bytes, zip::central::kCommentLength), comment)) {
        errmsg = kCorrupted;
        centralDirCorrupted = true;
        return;
      }
      auto record = std::make_shared<platform::MemoryBlock>(std::string_view(bytes));
      record->SetLittleEndian(true);
      registerEntry(names, std::move(record), name, extra, comment);
      // More records than the end record announced.
      if (count == 0) centralDirCorrupted = true;
      count = std::max<std::int64_t>(count - 1, 0);
    } while (static_cast<std::int64_t>(stream->Position()) < directoryEnd);
  }
  if (pairing) d->mergeDittoEntries(names);
  entriesRead = true;
}

}  // namespace archive
