// Compaction: sliding every entry the directory still lists down towards the
// start of the file, so that the gaps of removed and replaced entries,
// rolled-back writes and old directories disappear.
//
// The entries are handled in the order of their places in the file (the
// directory's own order is kept), each moved to the next free offset in
// pieces of copyChunkSize bytes, so data only ever moves down and memory stays
// flat. Records sharing one local header (duplicates) sort next to each other
// and the header moves once. Nothing writes the directory here: it is marked
// dirty, and the next Close or Flush writes it at the new start and cuts the
// file there.
//
// What a moved member keeps is what its readers go by; each field the engine
// writes, and why:
//   local header    signature, versions, method, time, date and the two
//                   lengths are copied: readers refuse a version they do not
//                   know, and the time can be a password's check byte (below).
//                   Flags are copied, bit 3 cleared in a repaired header only.
//                   CRC and sizes come from the record in a repaired header
//                   and are copied otherwise.
//   name, local extra field and data
//                   copied byte for byte; the local extra field is not the
//                   central one (Info-ZIP writes different time fields in
//                   each), and readers take each from its own record.
//   data descriptor dropped behind a repaired header, which then holds what
//                   the descriptor held; kept byte for byte behind any other.
//   central record  the local header offset becomes the new place; bit 3 is
//                   cleared with the local one, since Python's zipfile goes by
//                   the directory's flags, unzip by the local header's, and
//                   7-Zip takes a difference for damage. Name, extra field and
//                   comment lengths are written again from the same bytes by
//                   the directory writer; nothing else changes.
// A streamed member (bit 3) is repaired (its header takes the record's CRC
// and sizes and loses bit 3) unless it is encrypted. Traditional encryption
// ends its 12-byte header, part of the data, with a check byte: the CRC's
// high byte, or with bit 3 the high byte of the time. Clearing bit 3 would
// make every reader check the password against the CRC and refuse the right
// one, and the check byte itself cannot be rewritten without the password.
// So an encrypted member moves as written, with its descriptor, which must
// then record what its directory record does. Strong encryption and masked
// local headers are kept the same way.
//
// No other edit writes into a member: removing, replacing and rolling back
// change only the list and the directory start, and the write point of an
// opened archive lies behind every member's data and descriptor.
//
// The work goes in stages, so that every refusal comes before the first byte
// moves:
//   1. the archive as a whole: writable, seekable, small enough, sound;
//   2. the plan: every local header read and checked against its record,
//      and its extent against the file and the next listed offset (an entry
//      whose data runs into the next listed one - a record pointing into
//      another entry's data, or an archive stored inside the archive - would
//      drag those bytes along, and the entry after it would have to move
//      upwards, over data still listed). Planned this way every entry moves
//      down or stays, so the bytes of the entries still waiting are never
//      touched;
//   3. the directory the close will write, checked by the writer's rules;
//   4. the directory written as the list stands, so that the file matches
//      the list before anything moves;
//   5. the moves, each record patched as its entry arrives;
//   6. the directory written again at the new start, which cuts the file.
// The file thus holds a directory that matches it at every step but the
// moves. When a write fails during them, the piece is written once more
// from memory (until a move is finished neither the old place nor the new
// one holds the entry whole), and the directory of the entries where they
// now stand is written over the old one, which takes no new room where the
// file system writes in place (see StandingDirectory.h). Only a
// move that cannot be finished leaves an entry damaged; that is remembered,
// and closing or flushing the archive then reports it.

#include <algorithm>
#include <limits>

#include "archive/engine/ZipArchive.h"
#include "archive/entries/ZipEntry.h"
#include "archive/entries/ZipRecords.h"
#include "platform/BinaryStream.h"
#include "platform/ExceptionText.h"
#include "platform/Exceptions.h"
#include "platform/MemoryBlock.h"
#include "platform/QuantityText.h"

namespace archive {

namespace {

constexpr const char* kMismatch = "File Headers mismatch (archive appears to be severely corrupted)";
constexpr const char* kOverlap =
    "Entries overlap or run past the end of the file (archive appears to be severely corrupted)";

// Offsets and lengths move through 32-bit signed values.
constexpr std::int64_t kMaxCompactSize = std::numeric_limits<std::int32_t>::max();

void checkStream(platform::BinaryStream& stream) {
  if (stream.ReadError() || stream.WriteError())
    throw platform::IOException(stream.LastErrorCode(), stream.LastErrorText());
}

// The pieces of a move, each written out before the next is read, so that a
// failed write is known to be that piece's. A piece that fails is tried once
// more: a move half done leaves the entry whole in neither place.
std::string readPiece(platform::BinaryStream& stream, std::int64_t at, std::int32_t n) {
  for (int attempt = 0;; ++attempt) {
    stream.SetPosition(static_cast<std::uint64_t>(at));
    std::string piece = stream.Read(n);
    if (!stream.ReadError() && piece.size() == static_cast<std::size_t>(n)) return piece;
    if (attempt > 0) {
      checkStream(stream);
      throw platform::IOException(0, "the archive file ended early");
    }
    stream.ClearErrors();
  }
}

void writePiece(platform::BinaryStream& stream, std::int64_t at, const std::string& piece) {
  for (int attempt = 0;; ++attempt) {
    stream.SetPosition(static_cast<std::uint64_t>(at));
    stream.Write(piece);
    stream.Flush();
    if (!stream.WriteError()) return;
    if (attempt > 0) checkStream(stream);
    stream.ClearErrors();
  }
}

}  // namespace

// One entry's way down, with the records that share its local header.
struct ZipArchive::CompactMove {
  std::int64_t source = 0;
  std::int64_t destination = 0;
  std::int64_t length = 0;  // header, name, extra field, data and any descriptor kept
  std::string header;       // the local header as it is to be written
  bool repaired = false;    // bit 3 cleared, CRC and sizes from the record
  std::vector<MemoryBlockPtr> records;
};

bool ZipArchive::Compact() {
  if (compactionRefused()) return false;
  bool ok = false;
  std::vector<CompactMove> moves;
  try {
    ok = planCompaction(moves) && !directoryRefused(startOfDirInArchive) &&
         !directoryRefused(compactedEnd(moves)) && writeDirectoryBeforeMoving() &&
         moveMembers(moves) && writeDirectoryAfterMoving(compactedEnd(moves));
  } catch (const std::exception& error) {
    errmsg = platform::WithCause("Compact() encountered an unexpected error", error);
    ok = false;
  }
  compactEntries.clear();
  compactOffset.clear();
  return ok;
}

bool ZipArchive::compactionRefused() {
  if (!writeMode) {
    z_noWriteMsg();
    return true;
  }
  requireEntries();
  // What was sent to a sequential output cannot be read back.
  if (writeSequentially) {
    errmsg = "A sequential archive cannot be compacted";
    return true;
  }
  const platform::BinaryStreamPtr stream = d->zipStream;
  if (static_cast<std::int64_t>(stream->Length()) > kMaxCompactSize) {
    errmsg = "Compacting archives of " + platform::SizeText(static_cast<std::uint64_t>(kMaxCompactSize) + 1) +
             " or more is not supported";
    return true;
  }
  // A stream that already failed cannot be trusted to move data.
  if (repairAfterFailedWrite() || stream->ReadError()) {
    errmsg = "The archive file failed earlier: " + (stoppedBy.empty() ? stream->LastErrorText() : stoppedBy);
    return true;
  }
  return false;
}

bool ZipArchive::planCompaction(std::vector<CompactMove>& moves) {
  const platform::BinaryStreamPtr stream = d->zipStream;
  const auto fileLength = static_cast<std::int64_t>(stream->Length());
  // Members out of the list (AppleDouble companions) move with the rest:
  // the directory written next still holds them.
  const std::vector<EntryPtr> members = d->directoryMembers();
  const std::size_t count = members.size();
  compactEntries.resize(count);
  compactOffset.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    compactEntries[i] = members[i]->z_Header();
    compactOffset[i] = compactEntries[i]->UInt32Value(zip::central::kLocalHeaderOffset);
  }
  z_ArrayQuickSort(0, static_cast<std::int32_t>(count) - 1);

  std::int64_t destination = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t source = compactOffset[i];
    const MemoryBlockPtr& record = compactEntries[i];
    // Records sharing a local header sort right behind the first of them.
    if (!moves.empty() && moves.back().source == source) {
      moves.back().records.push_back(record);
      continue;
    }
    stream->SetPosition(static_cast<std::uint64_t>(source));
    std::string header = stream->Read(zip::kLocalHeaderSize);
    checkStream(*stream);
    if (header.size() != zip::kLocalHeaderSize ||
        zip::GetUInt32(header, zip::local::kSignature) != zip::kLocalHeaderSignature) {
      errmsg = zip::kBadLocalHeaderSignature;
      return false;
    }
    const std::uint16_t flags = zip::GetUInt16(header, zip::local::kFlags);
    const std::uint32_t crc = record->UInt32Value(zip::central::kCrc);
    const std::uint32_t compressedSize = record->UInt32Value(zip::central::kCompressedSize);
    const std::uint32_t size = record->UInt32Value(zip::central::kSize);
    const bool streamed = (flags & zip::kFlagDataDescriptor) != 0;
    const bool encrypted =
        ((flags | record->UInt16Value(zip::central::kFlags)) & zip::kFlagsOfEncryption) != 0;
    const bool repaired = streamed && !encrypted;
    if (repaired) {
      zip::PutUInt32(header, zip::local::kCrc, crc);
      zip::PutUInt32(header, zip::local::kCompressedSize, compressedSize);
      zip::PutUInt32(header, zip::local::kSize, size);
      zip::PutUInt16(header, zip::local::kFlags, zip::WithoutDataDescriptor(flags));
    }
    std::int64_t length = zip::MemberLength(header, compressedSize);
    // A streamed member kept as written takes its descriptor along; its
    // header's own CRC and sizes may be zero, the descriptor's count.
    std::int32_t descriptor = 0;
    if (streamed && !repaired) {
      stream->SetPosition(static_cast<std::uint64_t>(source + length));
      const std::string behind = stream->Read(zip::kDataDescriptorSize);
      checkStream(*stream);
      descriptor = zip::DataDescriptorLength(behind, crc, compressedSize, size);
    }
    const bool sameFields =
        zip::GetUInt16(header, zip::local::kMethod) == record->UInt16Value(zip::central::kMethod) &&
        (streamed && !repaired
             ? descriptor != 0
             : zip::GetUInt32(header, zip::local::kCrc) == crc &&
                   zip::GetUInt32(header, zip::local::kCompressedSize) == compressedSize &&
                   zip::GetUInt32(header, zip::local::kSize) == size);
    if (!sameFields ||
        (flags != record->UInt16Value(zip::central::kFlags) && !d->isFakeEntry(record, flags))) {
      errmsg = kMismatch;
      return false;
    }
    length += descriptor;
    std::size_t next = i + 1;
    while (next < count && compactOffset[next] == source) ++next;
    const std::int64_t limit = next < count ? compactOffset[next] : fileLength;
    if (source + length > limit || destination > source) {
      errmsg = kOverlap;
      return false;
    }
    moves.push_back({source, destination, length, std::move(header), repaired, {record}});
    destination += length;
  }
  return true;
}

std::int64_t ZipArchive::compactedEnd(const std::vector<CompactMove>& moves) {
  return moves.empty() ? 0 : moves.back().destination + moves.back().length;
}

bool ZipArchive::writeDirectoryBeforeMoving() {
  if (z_writeDirectory()) return true;
  keepReadableAfterFailedWrite();
  return false;
}

bool ZipArchive::moveMembers(const std::vector<CompactMove>& moves) {
  const platform::BinaryStreamPtr stream = d->zipStream;
  // From here on the directory in the file no longer matches it until the
  // next one is written.
  marked = false;
  d->dirty = true;
  editWritten = true;
  standing.Forget();
  const CompactMove* moving = nullptr;
  try {
    for (const CompactMove& move : moves) {
      if (move.destination != move.source || move.repaired) {
        moving = &move;
        writePiece(*stream, move.destination, move.header);
        z_copy(static_cast<std::int32_t>(move.source + zip::kLocalHeaderSize),
               static_cast<std::int32_t>(move.destination + zip::kLocalHeaderSize),
               static_cast<std::int32_t>(move.length - zip::kLocalHeaderSize));
        moving = nullptr;
      }
      for (const MemoryBlockPtr& record : move.records) {
        record->SetUInt32Value(zip::central::kLocalHeaderOffset,
                               static_cast<std::uint32_t>(move.destination));
        // The header no longer announces a descriptor, and readers that
        // compare the two records take any difference for damage.
        if (move.repaired)
          record->SetUInt16Value(zip::central::kFlags,
                                 zip::WithoutDataDescriptor(record->UInt16Value(zip::central::kFlags)));
      }
    }
    return true;
  } catch (const std::exception& error) {
    errmsg = platform::WithCause("Compact() encountered an unexpected error", error);
    if (moving) {
      const std::vector<EntryPtr> members = d->directoryMembers();
      const auto entry = std::find_if(members.begin(), members.end(), [&](const EntryPtr& e) {
        return e->z_Header() == moving->records.front();
      });
      const std::string name = entry != members.end() ? (*entry)->z_origEncodedName() : "";
      compactDamage = "Compacting stopped while moving \"" + name +
                      "\"; the archive may be damaged there";
    }
    keepReadableAfterFailedWrite();
    return false;
  }
}

bool ZipArchive::writeDirectoryAfterMoving(std::int64_t end) {
  startOfDirInArchive = end;
  if (z_writeDirectory()) return true;
  keepReadableAfterFailedWrite();
  return false;
}

void ZipArchiveBase::z_copy(std::int32_t source, std::int32_t destination, std::int32_t count) {
  if (source == destination) return;
  platform::BinaryStream& stream = *d->zipStream;
  while (count > 0) {
    const std::int32_t n = std::min(count, d->copyChunkSize);
    writePiece(stream, destination, readPiece(stream, source, n));
    source += n;
    destination += n;
    count -= n;
  }
}

// The two work lists ordered by offset, through a stable merge sort of a
// permutation: it costs n log n comparisons whatever the directory records,
// many records sharing one local header (duplicates of one member) included,
// and records of one offset keep their directory order.
void ZipArchiveBase::z_ArrayQuickSort(std::int32_t low, std::int32_t high) {
  sortWork = 0;
  if (low >= high) return;
  std::vector<std::int32_t> order(static_cast<std::size_t>(high - low) + 1);
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = low + static_cast<std::int32_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [this](std::int32_t a, std::int32_t b) { return z_Compare(a, b) < 0; });
  std::vector<MemoryBlockPtr> entries(order.size());
  std::vector<std::int64_t> offsets(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto from = static_cast<std::size_t>(order[i]);
    entries[i] = std::move(compactEntries[from]);
    offsets[i] = compactOffset[from];
  }
  std::move(entries.begin(), entries.end(), compactEntries.begin() + low);
  std::copy(offsets.begin(), offsets.end(), compactOffset.begin() + low);
}

std::int32_t ZipArchiveBase::z_Compare(std::int32_t a, std::int32_t b) {
  ++sortWork;
  return compactOffset[static_cast<std::size_t>(a)] < compactOffset[static_cast<std::size_t>(b)]
             ? -1
             : 1;
}

}  // namespace archive
