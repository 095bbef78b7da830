// Opening an archive: on a file (created when missing and writing is asked
// for), on a binary stream the caller hands over, or on a sequential output.
// Every open starts from a clean object, so an object whose open failed, or
// that was closed, can open again; a failed open keeps no entries and no
// stream.

#include <algorithm>

#include "archive/engine/ZipArchive.h"
#include "archive/entries/ZipEntry.h"
#include "archive/entries/ZipRecords.h"
#include "io/ZipSeqOutputStream.h"
#include "platform/BinaryStream.h"
#include "platform/ExceptionText.h"
#include "platform/FolderItem.h"
#include "platform/MemoryBlock.h"

namespace archive {

namespace {
constexpr const char* kUnexpected = "Unexpected error (exception)";
// The most a member can take besides its data: the local header with the
// longest name and extra field, and a data descriptor with its signature.
constexpr std::int64_t kMostBesideData =
    zip::kLocalHeaderSize + 2 * static_cast<std::int64_t>(zip::kMaxFieldLength) +
    zip::kDataDescriptorSize;
}  // namespace

void ZipArchive::resetForOpen() {
  d->entries_1.assign(1, nullptr);
  d->clearUnlisted();
  d->clearBounds();
  d->forgetFoldersMadeByExtraction();
  d->dirty = false;
  d->recordFieldsChanged = false;
  d->dittoFormat = false;
  d->zipStream = nullptr;
  // The reader sets entries up; the open decides afterwards what they take.
  d->changesRefused.clear();
  centralDirCorrupted = false;
  comment_.clear();
  compactDamage.clear();
  sequentialDamage.clear();
  entriesRead = false;
  justCreated = false;
  marked = false;
  markDirStart = 0;
  markEntries = 0;
  startOfDirInArchive = 0;
  writeMode = false;
  writeSequentially = false;
  standing.Forget();
  editWritten = false;
  stoppedBy.clear();
  readOnlyReason.clear();
  readDirectoryStart = 0;
  readEndRecordAt = -1;
  readDirectoryBytes = 0;
}

void ZipArchive::abandonOpen() {
  if (d->zipStream) d->zipStream->Close();
  d->zipStream = nullptr;
  d->entries_1.assign(1, nullptr);
  d->clearUnlisted();
  d->clearBounds();
  d->dirty = false;
  entriesRead = false;
  justCreated = false;
  writeMode = false;
  writeSequentially = false;
  shareWriteMode();
}

bool ZipArchive::startNewArchive(BinaryStreamPtr stream, bool writable) {
  stream->SetLittleEndian(true);
  d->zipStream = std::move(stream);
  entriesRead = true;
  justCreated = true;
  return finishOpen(writable, true);
}

bool ZipArchive::readExistingArchive(BinaryStreamPtr stream, bool writable, bool scan,
                                     bool pairing) {
  stream->SetLittleEndian(true);
  stream->SetPosition(0);
  d->zipStream = std::move(stream);
  bool stop = false;
  z_readDirectory(scan, pairing, stop);
  const bool readFailed = openReadFailed();
  return finishOpen(writable, entriesRead && !stop && !readFailed);
}

// A read the system refused is no damage of the archive: the open fails
// with the system's reason, rather than calling the file no archive or its
// directory damaged, listing only the members read before it, or placing
// new members over one whose header it could not read.
bool ZipArchive::openReadFailed() {
  const BinaryStreamPtr& stream = d->zipStream;
  if (!stream || !stream->ReadError()) return false;
  errmsg = "The archive could not be read: " + stream->LastErrorText();
  return true;
}

bool ZipArchive::finishOpen(bool writable, bool opened) {
  if (!opened) {
    abandonOpen();
    return false;
  }
  // A directory the reader found damaged, or one that readers read in two
  // ways, is never written back over.
  writeMode = writable && !centralDirCorrupted && readOnlyReason.empty();
  if (writeMode && !justCreated) {
    placeWritesBehindMembers();
    if (openReadFailed()) {
      abandonOpen();
      return false;
    }
    // The close rewrites the directory even when nothing changed; one the
    // writer would refuse (a comment holding an end record's signature)
    // is refused now, while the file is as it was.
    if (directoryRefused(startOfDirInArchive)) {
      readOnlyReason = errmsg;
      writeMode = false;
    } else if (!keepStandingDirectory()) {
      readOnlyReason = "The archive's directory could not be read again: " + d->zipStream->LastErrorText();
      writeMode = false;
    }
  }
  if (writeMode && justCreated && !writeSequentially) standing.Keep(0);
  if (!readOnlyReason.empty()) errmsg = readOnlyReason;
  // Only what is added needs the account; a read-only archive keeps no
  // memory for it.
  if (!writeMode) d->clearBounds();
  if (writeMode) d->dirty = true;
  shareWriteMode();
  return true;
}

// Keeps what readers of the file need and an edit may write over: the part
// of the directory and the end record (with its comment and whatever
// follows) that lie behind the point where writing begins.
bool ZipArchive::keepStandingDirectory() {
  platform::BinaryStream& stream = *d->zipStream;
  const auto fileLength = static_cast<std::int64_t>(stream.Length());
  const std::int64_t writesFrom = startOfDirInArchive;
  const std::int64_t directoryEnd = readDirectoryStart + readDirectoryBytes;
  const std::int64_t directoryFrom = std::max(readDirectoryStart, writesFrom);
  const std::int64_t endFrom = std::max(std::max(readEndRecordAt, writesFrom), directoryEnd);
  standing.Keep(fileLength);
  return standing.ReadPiece(stream, directoryFrom, directoryEnd - directoryFrom) &&
         standing.ReadPiece(stream, endFrom, fileLength - endFrom);
}

// New members and the directory go to the directory start, which is where
// the members end in an archive laid out the usual way. A directory may also
// stand before members it lists ([a][directory][b][end record]); written
// there, the next member or directory would cover b. So the start moves
// behind the last byte of every member: its local header, name, extra field,
// data (as far as reading and compaction take it) and data descriptor. Only a
// member that could reach past the start has its local header read, which
// costs an ordinary archive a few reads and a crafted one a read per record. Sizes are not trusted beyond the file: a
// member claiming more data than the file holds moves the start to the end
// of the file, not past it, and a record without a local header is no member
// that could be read.
void ZipArchive::placeWritesBehindMembers() {
  readDirectoryStart = startOfDirInArchive;
  const BinaryStreamPtr stream = d->zipStream;
  const auto fileLength = static_cast<std::int64_t>(stream->Length());
  std::int64_t end = startOfDirInArchive;
  for (const EntryPtr& member : d->directoryMembers()) {
    const MemoryBlockPtr record = member->z_Header();
    const std::int64_t offset = record->UInt32Value(zip::central::kLocalHeaderOffset);
    const std::uint32_t dataLength = record->UInt32Value(zip::central::kCompressedSize);
    if (offset + dataLength + kMostBesideData <= end) continue;
    if (offset + zip::kLocalHeaderSize > fileLength) continue;
    stream->SetPosition(static_cast<std::uint64_t>(offset));
    const std::string header = stream->Read(zip::kLocalHeaderSize);
    if (header.size() != zip::kLocalHeaderSize ||
        zip::GetUInt32(header, zip::local::kSignature) != zip::kLocalHeaderSignature)
      continue;
    const std::int64_t dataEnd = offset + zip::MemberLength(header, dataLength);
    std::int64_t memberEnd = dataEnd;
    if ((zip::GetUInt16(header, zip::local::kFlags) & zip::kFlagDataDescriptor) != 0 &&
        dataEnd < fileLength) {
      stream->SetPosition(static_cast<std::uint64_t>(dataEnd));
      const bool signedDescriptor =
          zip::BeginsWithSignature(stream->Read(zip::kSignatureSize), zip::kDataDescriptorSignature);
      memberEnd += signedDescriptor ? zip::kDataDescriptorSize : zip::kUnsignedDataDescriptorSize;
    }
    end = std::max(end, std::min(memberEnd, fileLength));
  }
  startOfDirInArchive = end;
}

bool ZipArchive::Open(FolderItemPtr file, bool writable) {
  return Open(std::move(file), writable, EncodedAsUnicode(), false, true);
}

// The frame every open shares: refused while open, refused without a target,
// and any exception inside becomes a failed open that leaves nothing behind.
bool ZipArchive::runOpen(bool haveTarget, const char* missingTarget,
                         const std::function<bool()>& body) {
  errmsg.clear();
  if (entriesRead) {
    errmsg = kUnexpected;
    return false;
  }
  if (!haveTarget) {
    errmsg = missingTarget;
    return false;
  }
  try {
    resetForOpen();
    return body();
  } catch (const std::exception& error) {
    errmsg = platform::WithCause(kUnexpected, error);
    abandonOpen();
    return false;
  }
}

bool ZipArchive::Open(FolderItemPtr file, bool writable, const EncodingArg& encoding, bool scan,
                      bool pairing) {
  return runOpen(file != nullptr, "No file specified", [&] {
    d->theFile = file;
    d->setArchiveEncoding(encoding);
    if (writable && !file->Exists()) {
      // Created exclusively: an item that appears meanwhile is not overwritten.
      BinaryStreamPtr stream = platform::BinaryStream::Create(file, false);
      if (!stream) {
        errmsg = "Creating the archive file failed: " + file->LastErrorText();
        return finishOpen(writable, false);
      }
      return startNewArchive(std::move(stream), writable);
    }
    BinaryStreamPtr stream = platform::BinaryStream::Open(file, writable);
    if (!stream) {
      errmsg = "Opening the archive file failed: " + file->LastErrorText();
      return finishOpen(writable, false);
    }
    return readExistingArchive(std::move(stream), writable, scan, pairing);
  });
}

bool ZipArchive::Open(BinaryStreamPtr stream, bool writable, const EncodingArg& encoding, bool scan,
                      bool pairing) {
  return runOpen(stream != nullptr, "No stream specified", [&] {
    d->theFile = nullptr;
    d->setArchiveEncoding(encoding);
    if (stream->Length() == 0) return startNewArchive(std::move(stream), writable);
    return readExistingArchive(std::move(stream), writable, scan, pairing);
  });
}

bool ZipArchive::OpenForSequentialWriting(SeqOutputPtr stream, const EncodingArg& encoding) {
  return runOpen(stream != nullptr, "No output stream specified", [&] {
    d->theFile = nullptr;
    d->setArchiveEncoding(encoding);
    writeSequentially = true;
    return startNewArchive(std::move(stream), true);
  });
}

}  // namespace archive
