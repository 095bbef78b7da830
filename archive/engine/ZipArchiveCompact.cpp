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
// Before an entry is moved its local header is checked against its record,
// and its extent against the file and the next listed offset: an entry whose
// data runs into the next listed one (a record pointing into another entry's
// data, or an archive stored inside the archive) would drag those bytes along,
// and the entry after it would then have to move upwards, over data that is
// still listed. Checked this way, every entry moves down or stays, so the
// bytes of the entries still waiting are never touched. On such a refusal the
// entries already moved keep their patched records and the others stay where
// they were, so the next directory write records every entry where it lies.
//
// Only a failure of the file itself in the middle of a move can leave an
// entry damaged; that is remembered, and closing or flushing the archive
// then reports it instead of success.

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

}  // namespace

bool ZipArchive::Compact() {
  if (!writeMode) {
    z_noWriteMsg();
    return false;
  }
  requireEntries();
  // What was sent to a sequential output cannot be read back.
  if (writeSequentially) {
    errmsg = "A sequential archive cannot be compacted";
    return false;
  }
  const platform::BinaryStreamPtr stream = d->zipStream;
  const auto fileLength = static_cast<std::int64_t>(stream->Length());
  if (fileLength > kMaxCompactSize) {
    errmsg = "Compacting archives of " + platform::SizeText(static_cast<std::uint64_t>(kMaxCompactSize) + 1) +
             " or more is not supported";
    return false;
  }
  // A stream that already failed cannot be trusted to move data.
  if (stream->ReadError() || stream->WriteError()) {
    errmsg = "The archive file failed earlier: " + stream->LastErrorText();
    return false;
  }

  bool ok = false;
  MemoryBlockPtr moving;  // the record of the entry on its way down
  std::vector<EntryPtr> members;
  try {
    // Members out of the list (AppleDouble companions) move with the rest:
    // the directory written next still holds them.
    members = d->directoryMembers();
    const std::size_t count = members.size();
    compactEntries.resize(count);
    compactOffset.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      compactEntries[i] = members[i]->z_Header();
      compactOffset[i] = compactEntries[i]->UInt32Value(zip::central::kLocalHeaderOffset);
    }
    z_ArrayQuickSort(0, static_cast<std::int32_t>(count) - 1);

    // From here on the file changes: the directory must be written even if a
    // later step fails.
    marked = false;
    d->dirty = true;

    std::int64_t destination = 0;
    std::int64_t lastLength = 0;
    std::int64_t lastSource = -1;
    bool lastRepaired = false;
    ok = true;
    for (std::size_t i = 0; i < count && ok; ++i) {
      const std::int64_t source = compactOffset[i];
      const MemoryBlockPtr& record = compactEntries[i];
      if (source != lastSource) {
        destination += lastLength;
        stream->SetPosition(static_cast<std::uint64_t>(source));
        std::string header = stream->Read(zip::kLocalHeaderSize);
        checkStream(*stream);
        if (header.size() != zip::kLocalHeaderSize ||
            zip::GetUInt32(header, zip::local::kSignature) != zip::kLocalHeaderSignature) {
          errmsg = zip::kBadLocalHeaderSignature;
          ok = false;
          break;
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
            zip::GetUInt16(header, zip::local::kMethod) ==
                record->UInt16Value(zip::central::kMethod) &&
            (streamed && !repaired
                 ? descriptor != 0
                 : zip::GetUInt32(header, zip::local::kCrc) == crc &&
                       zip::GetUInt32(header, zip::local::kCompressedSize) == compressedSize &&
                       zip::GetUInt32(header, zip::local::kSize) == size);
        if (!sameFields || (flags != record->UInt16Value(zip::central::kFlags) &&
                            !d->isFakeEntry(record, flags))) {
          errmsg = kMismatch;
          ok = false;
          break;
        }
        length += descriptor;
        // Records sharing this header sort right behind it.
        std::size_t next = i + 1;
        while (next < count && compactOffset[next] == source) ++next;
        const std::int64_t limit = next < count ? compactOffset[next] : fileLength;
        if (source + length > limit || destination > source) {
          errmsg = kOverlap;
          ok = false;
          break;
        }
        if (destination != source || repaired) {
          moving = record;
          stream->SetPosition(static_cast<std::uint64_t>(destination));
          stream->Write(header);
          checkStream(*stream);
          z_copy(static_cast<std::int32_t>(source + zip::kLocalHeaderSize),
                 static_cast<std::int32_t>(destination + zip::kLocalHeaderSize),
                 static_cast<std::int32_t>(length - zip::kLocalHeaderSize));
          moving = nullptr;
        }
        lastSource = source;
        lastLength = length;
        lastRepaired = repaired;
      }
      record->SetUInt32Value(zip::central::kLocalHeaderOffset,
                             static_cast<std::uint32_t>(destination));
      // The header no longer announces a descriptor, and readers that
      // compare the two records take any difference for damage.
      if (lastRepaired) {
        record->SetUInt16Value(zip::central::kFlags,
                               zip::WithoutDataDescriptor(record->UInt16Value(zip::central::kFlags)));
      }
    }
    if (ok) startOfDirInArchive = destination + lastLength;
  } catch (const std::exception& error) {
    errmsg = platform::WithCause("Compact() encountered an unexpected error", error);
    ok = false;
    if (moving) {
      const auto entry = std::find_if(members.begin(), members.end(),
                                      [&](const EntryPtr& e) { return e->z_Header() == moving; });
      const std::string name = entry != members.end() ? (*entry)->z_origEncodedName() : "";
      compactDamage = "Compacting stopped while moving \"" + name +
                      "\"; the archive may be damaged there";
    }
  }
  compactEntries.clear();
  compactOffset.clear();
  return ok;
}

void ZipArchiveBase::z_copy(std::int32_t source, std::int32_t destination, std::int32_t count) {
  if (source == destination) return;
  const platform::BinaryStreamPtr& stream = d->zipStream;
  while (count > 0) {
    const std::int32_t n = std::min(count, d->copyChunkSize);
    stream->SetPosition(static_cast<std::uint64_t>(source));
    const std::string piece = stream->Read(n);
    checkStream(*stream);
    if (piece.size() != static_cast<std::size_t>(n))
      throw platform::IOException(0, "the archive file ended early");
    stream->SetPosition(static_cast<std::uint64_t>(destination));
    stream->Write(piece);
    checkStream(*stream);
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
