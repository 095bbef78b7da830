/*
 * Reads a file's resource fork in order, using its length from Open and the count of bytes read to
 * bound each Read and Skip. Open must succeed before Read or Skip, which otherwise raise. Once
 * errCode is set, Read and Skip stop short until ClearError or a new Open.
 */
#include "io/RsrcForkReader.h"

#include "io/KrolsFolderItem.h"
#include "platform/Exceptions.h"

namespace io {

RsrcForkReader::RsrcForkReader(platform::FolderItemPtr file) : f(std::move(file)) {}

RsrcForkReader::~RsrcForkReader() {
  Close();
}

bool RsrcForkReader::Open() {
  if (fork) {
    return true;
  }
  ClearError();
  length = 0;
  bytesRead = 0;
  if (!KrolsFolderItem::FSRefOfFolderItem(f)) {
    return false;
  }
  platform::OSErr result = platform::kNoErr;
  auto opened = platform::ResourceFork::Open(*f, platform::ResourceFork::Permission::Read, result);
  if (!opened) {
    // -1 marks a failed open that came with no result code, so HadError still turns true.
    errCode = result != platform::kNoErr ? result : -1;
    return false;
  }
  result = opened->GetEOF(length);
  if (result != platform::kNoErr) {
    opened->Close();
    errCode = result;
    return false;
  }
  fork = std::move(opened);
  return true;
}

void RsrcForkReader::Close() {
  if (fork) {
    fork->Close();
    fork.reset();
  }
}

bool RsrcForkReader::Eof() {
  return !fork || bytesRead >= length;
}

void RsrcForkReader::GetErrorDescription(std::int32_t& code, std::string& message) {
  code = errCode;
  if (errCode == 0) {
    message.clear();
    return;
  }
  // The code says which failure it was; its text says why, for the user.
  message = "open or read error (" + std::to_string(errCode) + ")";
  // Only codes below -1 carry a system result; -1 is the short-transfer code and has no text of
  // its own.
  if (errCode < -1) message += ": " + platform::ResultText(errCode);
}

std::string RsrcForkReader::Read(std::int32_t count) {
  if (errCode != 0) {
    return {};
  }
  if (!fork) {
    throw platform::RuntimeException();
  }
  // Guarded so that bytesRead past length gives zero left rather than wrapping the unsigned
  // difference.
  const std::uint64_t left = length > bytesRead ? length - bytesRead : 0;
  if (count < 1 || left == 0) {
    return {};
  }
  const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(count), left);
  std::string bytes;
  const platform::OSErr result = fork->Read(static_cast<std::int64_t>(n), bytes);
  // A transfer shorter than n fails with -1 and its partial bytes are dropped; asking 100 with 40
  // left asks the fork for exactly 40.
  if (result != platform::kNoErr || bytes.size() < n) {
    errCode = result != platform::kNoErr ? result : -1;
    return {};
  }
  bytesRead += n;
  return bytes;
}

bool RsrcForkReader::Skip(std::uint64_t count) {
  if (errCode != 0) {
    return false;
  }
  if (!fork) {
    throw platform::RuntimeException();
  }
  // A skip past the end leaves the fork at its length and answers false, so Eof then turns true.
  if (bytesRead > length || count > length - bytesRead) {
    fork->SetPosition(length);
    bytesRead = length;
    return false;
  }
  bytesRead += count;
  const platform::OSErr result = fork->SetPosition(bytesRead);
  if (result < 0) {
    errCode = result;
    return false;
  }
  return true;
}

}  // namespace io
