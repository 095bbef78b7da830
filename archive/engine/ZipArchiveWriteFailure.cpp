// What keeps an archive readable while it is edited in place. An edit writes
// its members over the directory in the file and the close writes the new
// directory behind them, so in between the file has no directory of its own.
// Two things make sure it always gets one back:
//
// - before the first byte of an edit goes out, the directory the close will
//   write is checked with every rule of the writer, so that a refusal comes
//   while the file is still as it was;
// - when a write fails (a full disk, an I/O error, a size limit), or the
//   close refuses a directory only it could judge, the file is made readable
//   at once: the directory of the members where they now stand is written,
//   and when that fails too the directory that stood before the edit is put
//   back, which takes no new room. The archive then takes no more changes,
//   and closing it reports the failure.

#include "archive/engine/ZipArchiveBase.h"
#include "platform/BinaryStream.h"

namespace archive {

void ZipArchiveBase::z_noWriteMsg() {
  if (!stoppedBy.empty()) {
    errmsg = "The archive takes no more changes after a failed write: " + stoppedBy;
    return;
  }
  errmsg = "Archive was opened read-only";
  if (!readOnlyReason.empty()) errmsg += ": " + readOnlyReason;
}

void ZipArchiveBase::shareWriteMode() {
  if (writeMode) {
    d->changesRefused.clear();
    return;
  }
  const std::string kept = errmsg;
  z_noWriteMsg();
  d->changesRefused = errmsg;
  errmsg = kept;
}

bool ZipArchiveBase::readyToWrite() {
  if (recoverFromEarlierWriteFailure() || !writeMode) {
    z_noWriteMsg();
    return false;
  }
  // Checked before the edit's first write, and again before the next one
  // when an entry's comment or extra field changed in between: a setter
  // cannot refuse, so the write after it must.
  if ((!editWritten || d->recordFieldsChanged) && !writeSequentially &&
      directoryRefused(startOfDirInArchive))
    return false;
  d->recordFieldsChanged = false;
  editWritten = true;
  return true;
}

bool ZipArchiveBase::recoverFromEarlierWriteFailure() {
  const platform::BinaryStreamPtr stream = d->zipStream;
  if (!stream || !writeMode || writeSequentially || !stream->WriteError()) return false;
  if (errmsg.empty()) errmsg = "Writing the archive failed: " + stream->LastErrorText();
  keepReadableAfterFailedWrite();
  return true;
}

void ZipArchiveBase::keepReadableAfterFailedWrite() {
  const platform::BinaryStreamPtr stream = d->zipStream;
  if (!stream || !writeMode || writeSequentially) return;
  // A refusal before anything was written leaves the file as it was.
  if (!editWritten && !stream->WriteError()) return;
  const std::string cause = errmsg;
  const std::string systemError = stream->LastErrorText();
  stream->ClearErrors();
  d->dirty = true;
  bool readable = z_writeDirectory();
  if (!readable) readable = standing.PutBack(*stream);
  errmsg = cause;
  stoppedBy = cause;
  if (!readable)
    stoppedBy += "; the archive could not be made readable again: " + stream->LastErrorText();
  else if (cause.find(systemError) == std::string::npos && !systemError.empty())
    stoppedBy += ": " + systemError;
  writeMode = false;
  d->dirty = false;
  shareWriteMode();
}

}  // namespace archive
