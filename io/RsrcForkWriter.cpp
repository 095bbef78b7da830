/*
 * Replaces a file's resource fork with the bytes written, keeping a copy of the old fork from Open
 * so that Close can put it back if any step failed. Open saves and then empties the fork; Write,
 * Skip and Flush stop at the first held error; Close restores the copy when an error is held, then
 * closes the fork and drops the copy.
 */
#include "io/RsrcForkWriter.h"

#include <cerrno>
#include <cstdint>

#include "io/KrolsFolderItem.h"
#include "platform/Exceptions.h"

namespace io {

RsrcForkWriter::RsrcForkWriter(platform::FolderItemPtr file) : f(std::move(file)) {}

RsrcForkWriter::~RsrcForkWriter() {
  Close();
}

bool RsrcForkWriter::Open() {
  if (fork) {
    return true;
  }
  ClearError();
  if (!KrolsFolderItem::FSRefOfFolderItem(f)) {
    return false;
  }
  platform::OSErr result = platform::kNoErr;
  auto opened = platform::ResourceFork::Open(*f, platform::ResourceFork::Permission::ReadWrite, result);
  if (!opened) {
    errCode = result != platform::kNoErr ? result : -1;
    return false;
  }
  // The fork the file had is kept whole before it is emptied, or not emptied.
  std::uint64_t length = 0;
  result = opened->GetEOF(length);
  if (result == platform::kNoErr) result = opened->Read(static_cast<std::int64_t>(length), mOriginal);
  if (result == platform::kNoErr) result = opened->SetEOF(0);
  if (result != platform::kNoErr) {
    opened.reset();  // nothing was changed yet, so nothing is stored
    errCode = result;
    return false;
  }
  fork = std::move(opened);
  return true;
}

bool RsrcForkWriter::Write(const std::string& data) {
  if (errCode != 0) {
    return false;
  }
  if (!fork) {
    throw platform::RuntimeException();
  }
  const platform::OSErr result = fork->Write(data);
  if (result != platform::kNoErr) {
    errCode = result;
    return false;
  }
  return true;
}

bool RsrcForkWriter::Skip(std::uint64_t count) {
  if (errCode != 0) {
    return false;
  }
  if (!fork) {
    throw platform::RuntimeException();
  }
  std::uint64_t position = 0;
  platform::OSErr result = fork->GetPosition(position);
  if (result == platform::kNoErr) {
    // Compared as a distance so position + count cannot wrap; an overflowing count is held as
    // -EINVAL.
    result = count > UINT64_MAX - position ? -EINVAL : fork->SetPosition(position + count);
  }
  if (result != platform::kNoErr) {
    errCode = result;
    return false;
  }
  return true;
}

bool RsrcForkWriter::Flush() {
  if (!fork) {
    throw platform::RuntimeException();
  }
  // Once an error is held, Flush leaves the fork alone and only reports the failure.
  if (errCode == 0) {
    const platform::OSErr result = fork->Flush();
    if (result != platform::kNoErr) {
      errCode = result;
    }
  }
  return errCode == 0;
}

// After a failure on the way the fork the file had is put back, so a
// refused fork is neither cut short nor lost.
bool RsrcForkWriter::Close() {
  if (!fork) {
    // Closed already or never opened: the answer is whether an error is held, so a failed Open
    // answers false here too.
    return errCode == 0;
  }
  if (errCode != 0) {
    // The written bytes are cut away before the saved copy goes back; the results of these two
    // calls do not change errCode.
    fork->SetEOF(0);
    fork->Write(mOriginal);
  }
  const platform::OSErr result = fork->Close();
  fork.reset();
  mOriginal.clear();
  // The first error is kept: a close failure is recorded only when nothing failed before it.
  if (errCode == 0 && result != platform::kNoErr) {
    errCode = result;
  }
  return errCode == 0;
}

void RsrcForkWriter::GetErrorDescription(std::int32_t& code, std::string& message) {
  code = errCode;
  message = errCode != 0 ? "open or write error" : "";
}

std::string RsrcForkWriter::SystemErrorText() const {
  // Codes 0 and -1 have no system text, so both give an empty string.
  return errCode < -1 ? platform::ResultText(errCode) : std::string();
}

}  // namespace io
