// The extraction engine: reads one member out of the open archive and hands
// its bytes to a data output and a resource-fork output.
//
// The copy runs in passes of one chunk each. Without Mac decoding every pass
// goes to the data output. With it, the first pass is a header read (128
// bytes probed for MacBinary, or up to 256 bytes of an AppleDouble companion),
// and when a header is recognised the passes that follow walk the fork
// layout it describes:
//
//   data fork  -> data output
//   gap        -> nowhere (padding up to the resource fork)
//   rsrc fork  -> resource output (the data output is closed first)
//   tail       -> nowhere (padding after the forks)
//
// The header read and the pass after it together make one chunk (the
// adjustment), so reads stay aligned with a plain copy. Every byte read is
// counted and, once the whole member has been read, the count and the CRC-32
// are checked against the headers. Outputs are never deleted here: whoever
// made them decides what a failure means for them.

#include <algorithm>
#include <optional>

#include "archive/engine/ZipArchiveData.h"
#include "archive/entries/AppleDoubleHeader.h"
#include "archive/entries/MacBinaryHeader.h"
#include "archive/entries/ZipEntry.h"
#include "archive/entries/ZipProgressNotifier.h"
#include "archive/entries/ZipRecords.h"
#include "io/FileWriter.h"
#include "io/SeqDataOutputStream.h"
#include "io/ZLibInflator.h"
#include "io/ZLibStream.h"
#include "io/ZipBinaryStreamReader.h"
#include "platform/BinaryStream.h"
#include "platform/Exceptions.h"
#include "platform/MemoryBlock.h"

namespace archive {
namespace {

namespace central = zip::central;
namespace local = zip::local;

constexpr std::int64_t kMinChunk = 2048;
constexpr std::int64_t kMacBinaryProbe = macbinary::kSize;
constexpr std::int64_t kAppleDoubleRead = appledouble::kHeaderRead;
constexpr std::uint64_t kAppleDoubleMinimum = appledouble::kDescriptors;

// The member's local header fields that extraction uses.
struct LocalHeader {
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
};

// Reads the whole local header in one go (a read of every field apart cost
// more than inflating a small member); bytes missing at the end of the
// archive read as zero, so a header cut short fails the comparison with the
// central record. A read the system refused is no header at all: its reason
// is given in readError.
std::optional<LocalHeader> ReadLocalHeader(platform::BinaryStream& stream, std::string& readError) {
  std::string bytes = stream.Read(zip::kLocalHeaderSize);
  if (bytes.size() < zip::kLocalHeaderSize && stream.ReadError()) {
    readError = stream.LastErrorText();
    return std::nullopt;
  }
  bytes.resize(zip::kLocalHeaderSize, '\0');
  if (zip::GetUInt32(bytes, local::kSignature) != zip::kLocalHeaderSignature) return std::nullopt;
  LocalHeader header;
  header.flags = zip::GetUInt16(bytes, local::kFlags);
  header.method = zip::GetUInt16(bytes, local::kMethod);
  header.crc = zip::GetUInt32(bytes, local::kCrc);
  header.compressedSize = zip::GetUInt32(bytes, local::kCompressedSize);
  header.size = zip::GetUInt32(bytes, local::kSize);
  const std::uint16_t nameLength = zip::GetUInt16(bytes, local::kNameLength);
  const std::uint16_t extraLength = zip::GetUInt16(bytes, local::kExtraLength);
  stream.SetPosition(stream.Position() + nameLength + extraLength);
  return header;
}

}  // namespace

// Damaged data read as zlib's code for them and what the damage is.
void ZipEntryBase::setDamaged(const std::string& what) {
  z_setError(io::ZLibInflator::kDataError);
  errmsg = errmsg.str() + ": " + what;
}

bool ZipEntryBase::z_checkRecords(bool decodeMacData, bool headerOnly, bool& nothingToRead) {
  nothingToRead = false;
  const std::shared_ptr<platform::BinaryStream> stream = d->zipStream;
  if (!stream) {
    errmsg = std::string(kArchiveClosedText);
    return false;
  }
  stream->SetPosition(headerUInt32(central::kLocalHeaderOffset));
  std::string readError;
  const std::optional<LocalHeader> found = ReadLocalHeader(*stream, readError);
  if (!found) {
    errmsg = readError.empty() ? std::string(zip::kBadLocalHeaderSignature) : std::string(kArchiveReadFailedText) + readError;
    return false;
  }
  LocalHeader expected = *found;
  const std::uint16_t localFlags = expected.flags;
  const std::uint16_t localMethod = expected.method;
  if ((localFlags & zip::kFlagDataDescriptor) != 0) {
    expected.crc = headerUInt32(central::kCrc);
    expected.compressedSize = headerUInt32(central::kCompressedSize);
    expected.size = headerUInt32(central::kSize);
  }
  // Only the Mac header is asked for, and the member is too short to hold one.
  if (thisIsTheAppleDoubleEntry && expected.size < kAppleDoubleMinimum) {
    if (headerOnly) {
      nothingToRead = true;
      return true;
    }
    errmsg = "The AppleDouble header is too short (<" + std::to_string(kAppleDoubleMinimum) +
             " bytes)";
    return false;
  }
  if (!thisIsTheAppleDoubleEntry && decodeMacData && !appleDoubleEntry && headerOnly &&
      expected.size < static_cast<std::uint64_t>(kMacBinaryProbe)) {
    nothingToRead = true;
    return true;
  }

  if (localMethod != headerUInt16(central::kMethod) || expected.crc != headerUInt32(central::kCrc) ||
      expected.compressedSize != headerUInt32(central::kCompressedSize) ||
      expected.size != headerUInt32(central::kSize) ||
      (localFlags != headerUInt16(central::kFlags) && !d->isFakeEntry(header, localFlags))) {
    errmsg = "File Headers mismatch";
    return false;
  }
  if ((localFlags & zip::kFlagEncrypted) != 0) {
    errmsg = "Unsupported format (encrypted)";
    return false;
  }
  // A stored member's data end after its compressed size, as for every
  // member: reading on to the other size would hand out the bytes after it
  // (the next member's header, the directory), which editing and compaction
  // do not keep with it.
  if (localMethod == zip::kMethodStored && expected.compressedSize != expected.size) {
    setDamaged("stored sizes differ (" + std::to_string(expected.compressedSize) +
               " bytes stored, " + std::to_string(expected.size) + " expected)");
    return false;
  }
  if (localMethod != zip::kMethodDeflated && localMethod != zip::kMethodStored) {
    errmsg = "Unsupported compression method (" + std::to_string(localMethod) + ")";
    return false;
  }
  return true;
}

// One call of z_unzip: its arguments, what the records expect of the
// member, and the copy's working state, with a function for each stage.
class ZipEntryBase::UnzipCall {
 public:
  UnzipCall(ZipEntryBase& entry, OutputPtr dataOutput, OutputPtr rsrcOutput, bool decode,
            bool onlyTheHeader, MemoryBlockPtr& headerFound)
      : e(entry), dataOut(std::move(dataOutput)), rsrcOut(std::move(rsrcOutput)),
        decodeMacData(decode), headerOnly(onlyTheHeader), macHeader(headerFound),
        keep{inflater, entry.d->spareInflater} {}

  bool run(bool ignoreBadMacData, bool& aborted);

 private:
  void setUp();
  bool openDataOutput();
  // false: the resource output could not be opened, and the call ends at once.
  bool copy();
  // The bytes the next pass asks for; 0 with leave set when the copy stops.
  std::int64_t plan(bool& leave, bool& openFailed);
  std::string read(std::int64_t request);
  // The header read of the first pass; false: leave the copy.
  bool takeHeader(std::string& bytes, std::int64_t request, bool& openFailed);
  // false: leave the copy.
  bool deliver(std::string& bytes);
  void checkEnd();
  // Sets the text of a read the system refused (the archive's disk) and
  // answers true, so that it is not taken for damaged or cut data.
  bool noteReadError();
  void closeOutputs();
  void applyCompanion(bool ignoreBadMacData);
  bool result(bool& aborted);
  // ": " and the system's reason when the data output is a file that
  // failed; the resource fork's refusal is told by the caller.
  std::string writeFailureReason() const;
  // Closes the data output and opens the resource output. 0: done; 1: the
  // data output failed to close; 2: the resource output cannot be opened.
  int startResourceFork();

  ZipEntryBase& e;
  const OutputPtr dataOut;
  const OutputPtr rsrcOut;
  const bool decodeMacData;
  const bool headerOnly;
  MemoryBlockPtr& macHeader;

  std::shared_ptr<platform::BinaryStream> stream;
  LocalHeader expected;
  std::shared_ptr<io::ZipBinaryStreamReader> reader;
  std::shared_ptr<io::ZLibInflator> inflater;
  // However the call ends, its inflater is kept for the archive's next member
  // (without its source, which holds the archive stream). A call made while
  // another one runs (a companion's) finds none kept and makes its own.
  struct KeepInflater {
    std::shared_ptr<io::ZLibInflator>& inflater;
    std::shared_ptr<io::ZLibInflator>& spare;
    ~KeepInflater() {
      if (!inflater || spare) return;
      try {
        if (inflater->Restart(nullptr)) spare = std::move(inflater);
      } catch (const platform::RuntimeException&) {
        // zlib could not be reached to reset it: the next member makes a new one.
      }
    }
  } keep;

  OutputPtr current;
  ZipEntry* self = nullptr;
  std::shared_ptr<ZipProgressNotifier> monitor;
  std::int64_t total = 0;
  std::int64_t chunk = 0;
  std::int64_t remaining = 0;
  std::int64_t remainingStart = 0;
  std::int64_t done = 0;
  std::int64_t adjustment = 0;
  bool companionMode = false;
  bool probe = false;
  bool stop = false;
  bool forkMode = false;
  std::int64_t dataLeft = 0;
  std::int64_t forkOffset = 0;
  std::int64_t forkLeft = 0;
  std::string carried;
  bool forkStarted = false;
  bool failed = false;
  bool writeFailed = false;
  bool forkRefused = false;
  // Stored data has no check of its own in the stream, so its CRC-32 is kept
  // here; the inflater keeps the one of deflated data.
  std::uint32_t storedCrc = 0;
};

bool ZipEntryBase::z_unzip(OutputPtr dataOut, OutputPtr rsrcOut, bool decodeMacData,
                           bool headerOnly, MemoryBlockPtr& macHeader, bool ignoreBadMacData,
                           bool& aborted) {
  aborted = false;
  macHeader.reset();
  bool nothingToRead = false;
  if (!z_checkRecords(decodeMacData, headerOnly, nothingToRead)) return false;
  if (nothingToRead) return true;
  UnzipCall call(*this, std::move(dataOut), std::move(rsrcOut), decodeMacData, headerOnly,
                 macHeader);
  return call.run(ignoreBadMacData, aborted);
}

bool ZipEntryBase::UnzipCall::run(bool ignoreBadMacData, bool& aborted) {
  setUp();
  if (!openDataOutput()) return false;
  if (monitor && !headerOnly) monitor->NotifyProgress(self, total, 0, stop);
  if (!copy()) return false;
  checkEnd();
  if (monitor && !headerOnly) monitor->NotifyProgress(self, total, total, stop);
  closeOutputs();
  applyCompanion(ignoreBadMacData);
  if (e.headerUInt32(central::kSize) == zip::kSizeUnknown) {
    e.header->SetUInt32Value(central::kSize, static_cast<std::uint32_t>(done));
  }
  return result(aborted);
}

// The stream stands at the data, and the local header agrees with the record.
void ZipEntryBase::UnzipCall::setUp() {
  stream = e.d->zipStream;
  expected.crc = e.headerUInt32(central::kCrc);
  expected.compressedSize = e.headerUInt32(central::kCompressedSize);
  expected.size = e.headerUInt32(central::kSize);
  companionMode = e.thisIsTheAppleDoubleEntry;
  probe = !companionMode && decodeMacData && !e.appleDoubleEntry &&
          expected.size >= static_cast<std::uint64_t>(kMacBinaryProbe);
  if (e.headerUInt16(central::kMethod) == zip::kMethodDeflated) {
    reader = std::make_shared<io::ZipBinaryStreamReader>(
        stream, static_cast<std::int64_t>(expected.compressedSize), zlib_prefix->ToString(),
        std::string());
    inflater = std::move(e.d->spareInflater);
    if (!inflater || !inflater->Restart(reader)) inflater = std::make_shared<io::ZLibInflator>(reader);
    inflater->EnableCRCCalculation();
  }
  self = dynamic_cast<ZipEntry*>(&e);
  monitor = e.d->monitor;
  total = static_cast<std::int64_t>(expected.compressedSize);
  chunk = std::max<std::int64_t>(kMinChunk, e.d->copyChunkSize);
  remaining = static_cast<std::int64_t>(expected.size);
  remainingStart = remaining;
}

bool ZipEntryBase::UnzipCall::openDataOutput() {
  if (!dataOut || headerOnly) return true;
  if (!dataOut->Open()) {
    e.errmsg = "Opening destination file failed";
    return false;
  }
  // Not pre-allocated by the size the records claim: that is checked only
  // once the data are read, and a few bytes of archive may claim gigabytes.
  // The output grows with what is written.
  current = dataOut;
  return true;
}

int ZipEntryBase::UnzipCall::startResourceFork() {
  forkStarted = true;
  if (dataOut && !dataOut->Close()) {
    writeFailed = true;
    return 1;
  }
  if (rsrcOut) {
    if (!rsrcOut->Open()) {
      e.errmsg = "Opening destination rsrc fork failed";
      return 2;
    }
  }
  current = rsrcOut;
  return 0;
}

bool ZipEntryBase::UnzipCall::copy() {
  while (remaining > 0 && !stop) {
    bool leave = false;
    bool openFailed = false;
    const std::int64_t request = plan(leave, openFailed);
    if (openFailed) return false;
    if (leave) break;
    std::string bytes = read(request);
    if (!failed && (companionMode || probe)) {
      if (!takeHeader(bytes, request, openFailed)) {
        if (openFailed) return false;
        break;
      }
    }
    if (headerOnly) {
      remaining -= static_cast<std::int64_t>(bytes.size());
      break;
    }
    if (!deliver(bytes) || failed) break;
    remaining -= request;
    if (monitor && remaining > 0 && inflater) {
      std::int64_t count = total - reader->Remaining();
      if (count >= total) count = total - 1;
      monitor->NotifyProgress(self, total, count, stop);
    }
  }
  return true;
}

std::int64_t ZipEntryBase::UnzipCall::plan(bool& leave, bool& openFailed) {
  std::int64_t request = 0;
  if (!forkMode) {
    request = std::min(chunk + adjustment, remaining);
  } else if (dataLeft > 0) {
    request = std::min(chunk + adjustment, dataLeft);
    dataLeft -= request;
  } else if (done < forkOffset) {
    // The padding before the resource fork, dropped one chunk at a time so
    // that a fork offset from a damaged header cannot ask for a huge read.
    request = std::min(forkOffset - done, chunk);
    current.reset();
  } else if (forkLeft > 0) {
    if (!forkStarted) {
      const int outcome = startResourceFork();
      leave = outcome == 1;
      openFailed = outcome == 2;
      if (outcome != 0) return 0;
    }
    request = std::min(chunk + adjustment, forkLeft);
    forkLeft -= request;
  } else {
    current.reset();
    request = std::min(chunk + adjustment, remaining);
  }
  adjustment = 0;
  if (companionMode) {
    request = std::min(remaining, kAppleDoubleRead);
  } else if (probe) {
    request = kMacBinaryProbe;
  }
  return request;
}

std::string ZipEntryBase::UnzipCall::read(std::int64_t request) {
  std::string bytes = inflater ? inflater->Read(static_cast<std::int32_t>(request))
                               : stream->Read(request);
  done += static_cast<std::int64_t>(bytes.size());
  if (!inflater) {
    storedCrc = io::ZLibStream::CRC32(storedCrc, bytes.data(), bytes.size());
  }
  if (!failed && static_cast<std::int64_t>(bytes.size()) < request) {
    if (noteReadError()) {
      // The text stands.
    } else if (inflater && inflater->HadDataError()) {
      e.setDamaged(inflater->DataErrorText());
    } else {
      e.errmsg = "Incomplete";
    }
    e.endsPrematurely = true;
    failed = true;
  }
  return bytes;
}

bool ZipEntryBase::UnzipCall::takeHeader(std::string& bytes, std::int64_t request,
                                         bool& openFailed) {
  adjustment = -request;
  forkOffset = 0;
  if (!e.z_unzipMBHdr(companionMode, bytes, macHeader, forkOffset)) {
    failed = true;
    return false;
  }
  if (macHeader) {
    const std::int64_t forkLength = macbinary::BigEndian32(*macHeader, macbinary::kRsrcForkLength);
    if (companionMode && forkOffset > 0 && forkOffset < static_cast<std::int64_t>(bytes.size())) {
      carried = bytes.substr(static_cast<std::size_t>(forkOffset),
                             static_cast<std::size_t>(forkLength));
    }
    bytes.clear();
    forkMode = true;
    dataLeft = macbinary::BigEndian32(*macHeader, macbinary::kDataForkLength);
    forkLeft = forkLength - static_cast<std::int64_t>(carried.size());
    // The whole fork, carried bytes included, must lie inside the member;
    // reading on would hand the archive's next bytes out as the fork.
    if (forkOffset < 0 || remaining < forkOffset + forkLength) {
      if (companionMode) {
        e.errmsg = "Inaccessible AppleDouble resource fork entry";
        failed = true;
      }
      return false;
    }
    if (!carried.empty() && !headerOnly) {
      const int outcome = startResourceFork();
      openFailed = outcome == 2;
      if (outcome != 0) return false;
    }
  }
  companionMode = false;
  probe = false;
  return true;
}

bool ZipEntryBase::UnzipCall::deliver(std::string& bytes) {
  if (!current) return true;
  // Fork bytes that came with the header read go first; mostly there are
  // none, and the pass's bytes are written as they are.
  if (!carried.empty()) {
    bytes.insert(0, carried);
    carried.clear();
  }
  if (bytes.empty() || current->Write(bytes)) return true;
  if (current != rsrcOut) {
    writeFailed = true;
    return false;
  }
  // A refused resource fork costs only the fork: the member is read to its
  // end all the same, so that its data is still checked whole, and the
  // refusal is reported like one that comes when the fork is closed.
  forkRefused = true;
  current.reset();
  return true;
}

bool ZipEntryBase::UnzipCall::noteReadError() {
  const std::string& why = reader                ? reader->ReadErrorText()
                           : stream->ReadError() ? stream->LastErrorText()
                                                 : std::string();
  if (why.empty()) return false;
  e.errmsg = std::string(kArchiveReadFailedText) + why;
  return true;
}

void ZipEntryBase::UnzipCall::checkEnd() {
  const bool readWhole = !(headerOnly && remaining > 0);
  if (stop || failed || writeFailed || !readWhole) return;
  if (inflater) {
    inflater->Read(1);
    if (noteReadError()) {
      failed = true;
    } else if (inflater->HadDataError()) {
      e.setDamaged(inflater->DataErrorText());
      failed = true;
    } else if (!inflater->IsFinished()) {
      e.errmsg = "Compressed stream overflow";
      failed = true;
    } else if (static_cast<std::uint32_t>(inflater->CRC()) != expected.crc) {
      e.errmsg = e.endsPrematurely ? "Incomplete" : "Checksum error";
      failed = true;
    }
  } else if (!headerOnly && done == remainingStart && storedCrc != expected.crc) {
    e.errmsg = "Checksum error";
    failed = true;
  }
}

void ZipEntryBase::UnzipCall::closeOutputs() {
  if (rsrcOut && (!rsrcOut->Close() || forkRefused)) writeFailed = true;
  if (dataOut && !dataOut->Close()) writeFailed = true;
}

void ZipEntryBase::UnzipCall::applyCompanion(bool ignoreBadMacData) {
  if (failed || writeFailed || stop || !decodeMacData || !e.appleDoubleEntry) return;
  const auto& companion = e.appleDoubleEntry;
  if (!companion->z_unzip(nullptr, rsrcOut, true, headerOnly, macHeader, false, stop)) {
    if (ignoreBadMacData) {
      macHeader.reset();
    } else {
      e.errmsg = std::string(kMacDataDamagedText) + companion->errmsg.str();
      failed = true;
    }
  } else if (macHeader) {
    macbinary::SetBigEndian32(*macHeader, macbinary::kDataForkLength,
                              static_cast<std::uint32_t>(expected.size));
  }
}

std::string ZipEntryBase::UnzipCall::writeFailureReason() const {
  const auto file = std::dynamic_pointer_cast<io::FileWriter>(dataOut);
  if (!file || !file->HadError() || file->SystemErrorText().empty()) return {};
  return ": " + file->SystemErrorText();
}

bool ZipEntryBase::UnzipCall::result(bool& aborted) {
  if (stop) {
    e.errmsg = std::string(kAbortedText);
    aborted = true;
    return false;
  }
  if (failed) return false;
  if (!writeFailed && !headerOnly && done != static_cast<std::int64_t>(expected.size)) {
    e.errmsg = "Data appears to be corrupted";
    return false;
  }
  if (writeFailed) {
    e.errmsg = std::string(kWriteFailedText) + writeFailureReason();
    return false;
  }
  return true;
}

}  // namespace archive
