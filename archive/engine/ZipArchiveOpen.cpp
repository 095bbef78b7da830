// Opening an archive: on a file (created when missing and writing is asked
// for), on a binary stream the caller hands over, or on a sequential output.
// Every open starts from a clean object, so an object whose open failed, or
// that was closed, can open again; a failed open keeps no entries and no
// stream.

#include "archive/engine/ZipArchive.h"
#include "archive/entries/ZipEntry.h"
#include "io/ZipSeqOutputStream.h"
#include "platform/BinaryStream.h"
#include "platform/FolderItem.h"

namespace archive {

namespace {
constexpr const char* kUnexpected = "Unexpected error (exception)";
}

void ZipArchive::resetForOpen() {
  d->entries_1.assign(1, nullptr);
  d->clearUnlisted();
  d->dirty = false;
  d->dittoFormat = false;
  d->zipStream = nullptr;
  centralDirCorrupted = false;
  comment_.clear();
  compactDamage.clear();
  entriesRead = false;
  justCreated = false;
  marked = false;
  markDirStart = 0;
  markEntries = 0;
  startOfDirInArchive = 0;
  writeMode = false;
  writeSequentially = false;
}

void ZipArchive::abandonOpen() {
  if (d->zipStream) d->zipStream->Close();
  d->zipStream = nullptr;
  d->entries_1.assign(1, nullptr);
  d->clearUnlisted();
  d->dirty = false;
  entriesRead = false;
  justCreated = false;
  writeMode = false;
  writeSequentially = false;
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
  return finishOpen(writable, entriesRead && !stop);
}

bool ZipArchive::finishOpen(bool writable, bool opened) {
  if (!opened) {
    abandonOpen();
    return false;
  }
  // A directory the reader found damaged is never written back over.
  writeMode = writable && !centralDirCorrupted;
  if (writeMode) d->dirty = true;
  return true;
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
  } catch (const std::exception&) {
    errmsg = kUnexpected;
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
        errmsg = "Creating the archive file failed";
        return finishOpen(writable, false);
      }
      return startNewArchive(std::move(stream), writable);
    }
    BinaryStreamPtr stream = platform::BinaryStream::Open(file, writable);
    if (!stream) {
      errmsg = "Opening the archive file failed";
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
