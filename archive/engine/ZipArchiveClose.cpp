// Closing, flushing and destroying an archive object.

#include "archive/engine/ZipArchive.h"
#include "archive/entries/ZipEntry.h"
#include "io/ZipSeqOutputStream.h"
#include "platform/BinaryStream.h"
#include "platform/FolderItem.h"

namespace archive {

// The directory is written even after a compaction that failed in the middle
// of a move, so that the entries it placed are found where they now lie; but
// an archive that may hold a damaged entry is not reported as sound. A
// directory that cannot be written leaves the file readable all the same.
bool ZipArchive::writeDirectoryAndCheck() {
  if (repairAfterFailedWrite()) return false;
  if (!z_writeDirectory()) {
    keepReadableAfterFailedWrite();
    return false;
  }
  const std::string& damage = compactDamage.empty() ? sequentialDamage : compactDamage;
  if (damage.empty()) return true;
  errmsg = damage;
  return false;
}

bool ZipArchive::Close() {
  const BinaryStreamPtr stream = d->zipStream;
  if (!stream) return true;
  const bool createdHere = justCreated;
  const FolderItemPtr file = d->theFile;
  // Only an archive open for writing has a directory to write: an entry
  // changed on a read-only archive stays a change in memory.
  bool ok = !writeMode || writeDirectoryAndCheck();
  if (!stoppedBy.empty()) {
    errmsg = compactDamage.empty() ? stoppedBy : compactDamage;
    ok = false;
  }
  const auto sequential = std::dynamic_pointer_cast<io::ZipSeqOutputStream>(stream);
  if (writeSequentially && sequential) {
    sequential->Close();
    if (sequential->SeqStreamHadError() && ok) {
      errmsg = "Write error, the output stream refused part of the archive";
      ok = false;
    }
  } else if (!stream->Close() && ok) {
    errmsg = "Closing the archive file failed: " + stream->LastErrorText();
    ok = false;
  }
  d->zipStream = nullptr;
  d->entries_1.assign(1, nullptr);
  d->clearUnlisted();
  d->clearBounds();
  d->forgetFoldersMadeByExtraction();
  d->heldFolder.reset();
  entriesRead = false;
  justCreated = false;
  marked = false;
  writeMode = false;
  writeSequentially = false;
  standing.Forget();
  shareWriteMode();
  // A new archive that could not be finished is not left behind to pass for
  // a whole one.
  if (!ok && createdHere && file) file->Delete();
  return ok;
}

bool ZipArchive::Flush() {
  if (!writeMode) {
    z_noWriteMsg();
    return false;
  }
  // A directory sent to a sequential output cannot be taken back; the next
  // member would follow it and the archive would end up unreadable.
  if (writeSequentially) {
    errmsg = "A sequential archive cannot be flushed; close it to finish it";
    return false;
  }
  requireEntries();
  return writeDirectoryAndCheck();
}

ZipArchive::~ZipArchive() {
  try {
    Close();
  } catch (...) {
    // A destructor has no one to report to; the archive is gone either way.
  }
  // The cached tree holds entries, which hold the record: let go of both so
  // that the record does not keep itself alive.
  d->tree = nullptr;
  d->entries_1.assign(1, nullptr);
  d->clearUnlisted();
}

}  // namespace archive
