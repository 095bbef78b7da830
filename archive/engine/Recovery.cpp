// Rebuilding the entry list of a damaged archive from its local file headers.
//
// The walk starts at offset 0 and reads one local header after the other:
// the header becomes the entry's record (converted to the central layout,
// with its own offset as the local header offset), the local extra field
// stands in for the central one, and the walk jumps over the data by the
// compressed size the header gives. A streamed member (flag bit 3 with a
// compressed size of 0) does not say how long its data is; its end is found
// by searching for the data descriptor signature behind it. A descriptor is
// only believed when the next local header or central record follows it, or
// when it ends the file; when its compressed size does not fit the member
// being scanned it may fit an earlier member whose end was never confirmed
// (the scan then took entries from inside that member's data, which are
// dropped again).
//
// Every obstacle ends the walk and keeps what was found: a record that is not
// a local header (the central directory of an undamaged archive), a header
// needing a newer version, a header or name cut off by the end of the file,
// or a descriptor search that reaches the end. The scan never reads the
// central directory or the end record, and the archive it opens is flagged
// damaged, so it stays read-only.

#include <algorithm>

#include "archive/engine/ZipArchiveBase.h"
#include "archive/engine/ZipProgressNotifier.h"
#include "archive/engine/ZipRecords.h"
#include "archive/entries/ZipConfig.h"
#include "archive/entries/ZipEntry.h"
#include "platform/BinaryStream.h"
#include "platform/MemoryBlock.h"

namespace archive {

namespace {

constexpr std::uint16_t kMaxVersionNeeded = 20;
constexpr std::int64_t kSearchChunk = 256 * 1024;
// A descriptor and the signature behind it: consecutive search chunks overlap
// by this much, so both always lie whole in one of them.
constexpr std::int64_t kDescriptorWithFollower = zip::kDataDescriptorSize + 4;
constexpr std::uint32_t kOpenEnded = 0xFFFFFFFF;

// Tells the listener, when there is one, how far the scan has come.
void notify(const ZipArchiveData& d, std::int64_t total, std::int64_t done, bool& stop) {
  if (d.monitor) d.monitor->NotifyProgress(nullptr, total, done, stop);
}

std::int64_t dataStart(const platform::MemoryBlock& record) {
  return std::int64_t{record.UInt32Value(zip::central::kLocalHeaderOffset)} +
         zip::kLocalHeaderSize + record.UInt16Value(zip::central::kNameLength) +
         record.UInt16Value(zip::central::kExtraLength) +
         record.UInt16Value(zip::central::kCommentLength);
}

}  // namespace

void ZipArchiveBase::scanLocalHeaders(bool pairing, bool& stop) {
  const platform::BinaryStreamPtr stream = d->zipStream;
  const auto length = static_cast<std::int64_t>(stream->Length());
  centralDirCorrupted = true;
  d->entries_1.assign(1, nullptr);
  notify(*d, length, 0, stop);
  stream->SetPosition(0);

  while (static_cast<std::int64_t>(stream->Position()) + zip::kLocalHeaderSize < length) {
    const std::uint64_t at = stream->Position();
    ZipConfig::ShortFileHeader local;
    local.SetStringValue(true, stream->Read(zip::kLocalHeaderSize));
    ZipConfig::LongFileHeader central = z_convertShortToLongHeader(local);
    central.localHeaderOffset = static_cast<std::uint32_t>(at);
    if (central.signature != zip::kLocalHeaderSignature) break;
    if (central.versionNeeded > kMaxVersionNeeded) break;
    // Name and extra field are at most 64 KiB each; one cut off by the end
    // of the file belongs to no member that could be read.
    const std::string name = stream->Read(central.fileNameLength);
    const std::string extra = stream->Read(central.extraFieldLength);
    if (name.size() != central.fileNameLength || extra.size() != central.extraFieldLength) break;

    auto record = std::make_shared<platform::MemoryBlock>(central.StringValue(true));
    record->SetLittleEndian(true);
    registerEntry(record, name, extra, {});
    if (central.compressedSize == 0 && (central.flags & zip::kFlagDataDescriptor) != 0) {
      if (!z_findEndOfData(stream, record, stop)) break;
    } else {
      stream->SetPosition(stream->Position() + central.compressedSize);
    }
    notify(*d, length, static_cast<std::int64_t>(stream->Position()), stop);
  }

  if (pairing) pairAppleDoubleEntries();
  entriesRead = true;
}

bool ZipArchiveBase::z_findEndOfData(BinaryStreamPtr stream, MemoryBlockPtr block, bool& stop) {
  const auto length = static_cast<std::int64_t>(stream->Length());
  const auto start = static_cast<std::int64_t>(stream->Position());
  for (;;) {
    const auto chunkStart = static_cast<std::int64_t>(stream->Position());
    const std::string chunk = stream->Read(kSearchChunk);
    const auto size = static_cast<std::int64_t>(chunk.size());
    if (size < zip::kDataDescriptorSize) break;
    for (std::int64_t i = 0; i + zip::kDataDescriptorSize <= size; ++i) {
      const auto index = static_cast<std::size_t>(i);
      if (zip::GetUInt32(chunk, index) != zip::kDataDescriptorSignature) continue;
      const std::int64_t position = chunkStart + i;
      const bool endsStream = length - position < kDescriptorWithFollower;
      // Judged in the next chunk, which holds the signature behind it.
      if (!endsStream && size - i < kDescriptorWithFollower) continue;
      if (!endsStream) {
        const std::uint32_t follower = zip::GetUInt32(chunk, index + zip::kDataDescriptorSize);
        if (follower != zip::kLocalHeaderSignature && follower != zip::kCentralHeaderSignature)
          continue;
      }
      const std::uint32_t crc = zip::GetUInt32(chunk, index + 4);
      const std::uint32_t compressed = zip::GetUInt32(chunk, index + 8);
      const std::uint32_t size32 = zip::GetUInt32(chunk, index + 12);
      MemoryBlockPtr target = block;
      if (compressed == position - start || z_findPreviousEntry(compressed, position, target)) {
        target->SetUInt32Value(zip::central::kCrc, crc);
        target->SetUInt32Value(zip::central::kCompressedSize, compressed);
        target->SetUInt32Value(zip::central::kSize, size32);
      } else {
        block->SetUInt32Value(zip::central::kCompressedSize,
                              static_cast<std::uint32_t>(position - start));
        block->SetUInt32Value(zip::central::kSize, kOpenEnded);
      }
      stream->SetPosition(static_cast<std::uint64_t>(position + zip::kDataDescriptorSize));
      return true;
    }
    if (chunkStart + size >= length) break;
    stream->SetPosition(static_cast<std::uint64_t>(chunkStart + size - kDescriptorWithFollower));
    notify(*d, length, static_cast<std::int64_t>(stream->Position()), stop);
  }
  stream->SetPosition(static_cast<std::uint64_t>(length));
  block->SetUInt32Value(zip::central::kCompressedSize, static_cast<std::uint32_t>(length - start));
  block->SetUInt32Value(zip::central::kSize, kOpenEnded);
  return false;
}

bool ZipArchiveBase::z_findPreviousEntry(std::int64_t compressedSize, std::int64_t position,
                                         MemoryBlockPtr& block) {
  for (std::int32_t n = d->EntryCount(); n >= 1; --n) {
    const MemoryBlockPtr record = d->entries_1[static_cast<std::size_t>(n)]->z_Header();
    if (record->UInt32Value(zip::central::kSize) != kOpenEnded) continue;
    if (position - dataStart(*record) != compressedSize) continue;
    d->entries_1.resize(static_cast<std::size_t>(n) + 1);
    block = record;
    return true;
  }
  return false;
}

}  // namespace archive
