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
// dropped again). Crafted files of many such records cost no more than a few
// reads of the file: the earlier member a descriptor may close is found by
// where its data starts, not by walking the list, and a search reads its
// chunk in growing pieces, so a descriptor close behind costs a short read.
//
// Every obstacle ends the walk and keeps what was found: a record that is not
// a local header (the central directory of an undamaged archive), a header
// needing a newer version, a header or name cut off by the end of the file,
// or a descriptor search that reaches the end. Members past a bound of an
// opened archive (their number, the directory they would make, the folders
// of their names) are no obstacle but a refusal: the open fails as soon as
// one is passed, as for a directory read. The scan never reads the
// central directory or the end record, and the archive it opens is flagged
// damaged, so it stays read-only.

#include <algorithm>

#include "archive/engine/ZipArchiveBase.h"
#include "archive/entries/ZipConfig.h"
#include "archive/entries/ZipEntry.h"
#include "archive/entries/ZipProgressNotifier.h"
#include "archive/entries/ZipRecords.h"
#include "platform/BinaryStream.h"
#include "platform/MemoryBlock.h"

namespace archive {

namespace {

constexpr std::int64_t kSearchChunk = 256 * 1024;
// A chunk is read in pieces that double from this size: a descriptor right
// behind a short member costs a short read, so an archive of many tiny
// streamed members is not read a whole chunk per member.
constexpr std::int64_t kFirstPiece = 64;
// A descriptor and the signature behind it: consecutive search chunks overlap
// by this much, so both always lie whole in one of them.
constexpr std::int64_t kDescriptorWithFollower = zip::kDataDescriptorSize + 4;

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
  scanDataStarts.clear();
  scanWork = 0;
  notify(*d, length, 0, stop);
  stream->SetPosition(0);

  while (static_cast<std::int64_t>(stream->Position()) + zip::kLocalHeaderSize < length) {
    const std::uint64_t at = stream->Position();
    ZipConfig::ShortFileHeader local;
    local.SetStringValue(true, stream->Read(zip::kLocalHeaderSize));
    ZipConfig::LongFileHeader central = z_convertShortToLongHeader(local);
    central.localHeaderOffset = static_cast<std::uint32_t>(at);
    if (central.signature != zip::kLocalHeaderSignature) break;
    if (central.versionNeeded > zip::kMaxVersionNeeded) break;
    // Name and extra field are at most 64 KiB each; one cut off by the end
    // of the file belongs to no member that could be read.
    const std::string name = stream->Read(central.fileNameLength);
    const std::string extra = stream->Read(central.extraFieldLength);
    scanWork += zip::kLocalHeaderSize + static_cast<std::int64_t>(name.size() + extra.size());
    if (name.size() != central.fileNameLength || extra.size() != central.extraFieldLength) break;

    auto record = std::make_shared<platform::MemoryBlock>(central.StringValue(true));
    record->SetLittleEndian(true);
    // Refused as soon as a bound is passed, before the rest is collected.
    if (!registerEntry(record, name, extra, {}, kMaxMembers)) {
      scanDataStarts.clear();
      return;
    }
    scanDataStarts[dataStart(*record)].push_back(d->EntryCount());
    if (central.compressedSize == 0 && (central.flags & zip::kFlagDataDescriptor) != 0) {
      if (!z_findEndOfData(stream, record, stop)) break;
    } else {
      stream->SetPosition(stream->Position() + central.compressedSize);
    }
    notify(*d, length, static_cast<std::int64_t>(stream->Position()), stop);
  }

  scanDataStarts.clear();
  if (pairing) pairAppleDoubleEntries();
  entriesRead = true;
}

bool ZipArchiveBase::z_findEndOfData(BinaryStreamPtr stream, MemoryBlockPtr block, bool& stop) {
  const auto length = static_cast<std::int64_t>(stream->Length());
  const auto start = static_cast<std::int64_t>(stream->Position());
  std::int64_t chunkStart = start;
  std::string chunk;
  for (;;) {
    const std::int64_t chunkSize = std::min(kSearchChunk, length - chunkStart);
    if (chunkSize < zip::kDataDescriptorSize) break;
    chunk.clear();
    std::int64_t want = std::min(kFirstPiece, chunkSize);
    std::int64_t next = 0;  // the first chunk offset not judged yet
    for (;;) {
      const auto asked = want - static_cast<std::int64_t>(chunk.size());
      const std::string piece = stream->Read(asked);
      scanWork += static_cast<std::int64_t>(piece.size());
      chunk += piece;
      const auto size = static_cast<std::int64_t>(chunk.size());
      // A short read ends the chunk where it stands.
      const bool whole = size == chunkSize || static_cast<std::int64_t>(piece.size()) < asked;
      for (; next + zip::kDataDescriptorSize <= size; ++next) {
        const auto index = static_cast<std::size_t>(next);
        if (zip::GetUInt32(chunk, index + zip::descriptor::kSignature) != zip::kDataDescriptorSignature)
          continue;
        const std::int64_t position = chunkStart + next;
        const bool endsStream = length - position < kDescriptorWithFollower;
        if (!endsStream && size - next < kDescriptorWithFollower) {
          if (whole) continue;  // judged in the next chunk, which holds the signature behind it
          break;                // judged once more of this chunk is read
        }
        if (!endsStream) {
          const std::uint32_t follower = zip::GetUInt32(chunk, index + zip::kDataDescriptorSize);
          if (follower != zip::kLocalHeaderSignature && follower != zip::kCentralHeaderSignature)
            continue;
        }
        const std::uint32_t crc = zip::GetUInt32(chunk, index + zip::descriptor::kCrc);
        const std::uint32_t compressed = zip::GetUInt32(chunk, index + zip::descriptor::kCompressedSize);
        const std::uint32_t size32 = zip::GetUInt32(chunk, index + zip::descriptor::kSize);
        MemoryBlockPtr target = block;
        if (compressed == position - start || z_findPreviousEntry(compressed, position, target)) {
          target->SetUInt32Value(zip::central::kCrc, crc);
          target->SetUInt32Value(zip::central::kCompressedSize, compressed);
          target->SetUInt32Value(zip::central::kSize, size32);
        } else {
          block->SetUInt32Value(zip::central::kCompressedSize,
                                static_cast<std::uint32_t>(position - start));
          block->SetUInt32Value(zip::central::kSize, zip::kSizeUnknown);
        }
        stream->SetPosition(static_cast<std::uint64_t>(position + zip::kDataDescriptorSize));
        return true;
      }
      if (whole) break;
      want = std::min(want * 2, chunkSize);
    }
    const auto size = static_cast<std::int64_t>(chunk.size());
    // Nothing more to read, or a read that failed too early to move on.
    if (chunkStart + size >= length || size <= kDescriptorWithFollower) break;
    chunkStart += size - kDescriptorWithFollower;
    stream->SetPosition(static_cast<std::uint64_t>(chunkStart));
    notify(*d, length, chunkStart, stop);
  }
  stream->SetPosition(static_cast<std::uint64_t>(length));
  block->SetUInt32Value(zip::central::kCompressedSize, static_cast<std::uint32_t>(length - start));
  block->SetUInt32Value(zip::central::kSize, zip::kSizeUnknown);
  return false;
}

bool ZipArchiveBase::z_findPreviousEntry(std::int64_t compressedSize, std::int64_t position,
                                         MemoryBlockPtr& block) {
  // Only an entry whose data starts exactly that far before the descriptor
  // can fit it; the index by data start finds it without walking the list.
  const auto found = scanDataStarts.find(position - compressedSize);
  if (found == scanDataStarts.end()) return false;
  std::vector<std::int32_t>& indices = found->second;
  const std::int32_t count = d->EntryCount();
  while (!indices.empty() && indices.back() > count) indices.pop_back();  // cut off since
  for (auto n = indices.rbegin(); n != indices.rend(); ++n) {
    ++scanWork;
    const MemoryBlockPtr record = d->entries_1[static_cast<std::size_t>(*n)]->z_Header();
    // The slot may hold a later entry (offsets are kept in 32 bits).
    if (dataStart(*record) != found->first) continue;
    if (record->UInt32Value(zip::central::kSize) != zip::kSizeUnknown) continue;
    for (std::size_t dropped = static_cast<std::size_t>(*n) + 1; dropped < d->entries_1.size();
         ++dropped)
      d->releaseMember(*d->entries_1[dropped]);
    d->entries_1.resize(static_cast<std::size_t>(*n) + 1);
    block = record;
    return true;
  }
  return false;
}

}  // namespace archive
