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
//   at once, inside the call that met the failure: once members were
//   written, the directory of the members where they now stand is written,
//   and when that fails too, or when nothing but a directory was written,
//   the directory that stood before the edit is put back, which takes no
//   new room where the file system writes in place
//   (see StandingDirectory.h). The archive then takes no more changes, and
//   the call that met the failure and closing it report it.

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
  if (repairAfterFailedWrite() || !writeMode) {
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

bool ZipArchiveBase::repairAfterFailedWrite() {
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
  // When nothing but a directory went out since the one in the file (a
  // close, a flush, or a compaction before its first move), putting that
  // one back leaves the file as it stood, every byte: the edit changes
  // nothing. A directory of what now stands would list the edit's changes
  // behind whatever it left unused in the file - an old directory standing
  // before a member, which 7-Zip then takes for damaged headers. Once members
  // were written, that directory is what keeps them.
  bool readable = !editWritten && standing.PutBack(*stream);
  if (!readable) readable = z_writeDirectory();
  if (!readable && editWritten) readable = standing.PutBack(*stream);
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
