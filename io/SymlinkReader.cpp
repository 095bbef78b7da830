#include "io/SymlinkReader.h"

#include <sys/types.h>

#include <cerrno>

#include "io/KrolsFolderItem.h"
#include "platform/DynamicLibrary.h"
#include "platform/ExceptionText.h"
#include "platform/Exceptions.h"

namespace io {

namespace {

// Link targets are bounded by the system's path limit; this only guards the
// growing buffer against a file system that reports nonsense.
constexpr std::size_t kMaxTarget = 1 << 20;

// The whole target text, whatever its length: readlink fills the buffer
// without saying whether it cut, so a full buffer means try a larger one.
// False with the reason in why.
bool readWholeLink(const std::string& path, std::string& target, std::string& why) {
  auto readlinkFn =
      platform::LoadFunctionAs<ssize_t(const char*, char*, size_t)>(platform::kSystemLibrary, "readlink");
  std::string buffer(2048, '\0');
  for (;;) {
    const ssize_t n = readlinkFn(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) {
      why = platform::SystemErrorText(errno);
      return false;
    }
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      target = std::move(buffer);
      return true;
    }
    if (buffer.size() >= kMaxTarget) {
      why = "the link's target is longer than any path";
      return false;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

SymlinkReader::SymlinkReader(std::shared_ptr<KrolsFolderItem> link) : f(std::move(link)) {}

SymlinkReader::~SymlinkReader() {
  Close();
}

bool SymlinkReader::Open() {
  if (mOpened) {
    return true;
  }
  mErrorText.clear();
  try {
    std::string why = "no item given";
    if (f && readWholeLink(f->UnixPath(), mSymlinkData, why)) {
      mOpened = true;
      mReadOfs = 0;
    } else {
      mErrorText = errorText(why);
    }
  } catch (const std::exception& failure) {
    // readlink missing, or no path: the link cannot be read, and says why.
    mErrorText = platform::WithCause(kOpenOrReadError, failure);
  }
  error = !mOpened;
  return mOpened;
}

void SymlinkReader::Close() {
  mOpened = false;
  mSymlinkData.clear();
  mSymlinkData.shrink_to_fit();
}

bool SymlinkReader::Eof() {
  return !mOpened || mReadOfs >= mSymlinkData.size();
}

std::string SymlinkReader::Read(std::int32_t count) {
  if (!mOpened) {
    throw platform::RuntimeException();
  }
  if (count <= 0) {
    return {};
  }
  const std::uint64_t left = mSymlinkData.size() - mReadOfs;
  const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(count), left);
  std::string out = mSymlinkData.substr(mReadOfs, n);
  mReadOfs += n;
  return out;
}

bool SymlinkReader::Skip(std::uint64_t count) {
  if (!mOpened) {
    throw platform::RuntimeException();
  }
  if (count > mSymlinkData.size() - mReadOfs) {
    return false;
  }
  mReadOfs += count;
  return true;
}

}  // namespace io
