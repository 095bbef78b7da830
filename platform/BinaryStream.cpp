/*
 * Implements BinaryStream over either an in-memory string or a file descriptor held in File. File
 * streams keep at most one buffer filled at a time: Write clears the read-ahead cache and gathers
 * contiguous bytes in pending, and Read first flushes pending so it sees them on disk. Failures
 * are recorded in the read and write error flags and never thrown. Close, which the destructor
 * calls, does the final flush and reports whether every buffered byte and the close itself
 * succeeded.
 */
#include "platform/BinaryStream.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/ByteOrder.h"
#include "platform/Exceptions.h"
#include "platform/WholeBuffer.h"

namespace platform {

namespace {
// Serves both as the size of each buffer and as the threshold above which reads and writes bypass
// the buffers.
constexpr std::size_t kBufferSize = 64 * 1024;
}  // namespace

// The descriptor with a write-behind buffer (pending bytes that belong at
// writeStart) and a read-ahead buffer (a copy of the file at readStart). At
// most one of them holds bytes at any time.
struct BinaryStream::File {
  int fd = -1;
  bool writable = false;
  bool borrowed = false;     // the descriptor is closed by its owner
  // Grows when writes reach the disk and through reads past the listed length; SetLength sets it
  // directly.
  std::uint64_t length = 0;  // on disk, pending writes not counted
  std::string pending;
  // File offset where the first byte of pending belongs; it is only meaningful while pending is
  // non-empty.
  std::uint64_t writeStart = 0;
  std::string cached;
  // File offset of the first byte in cached.
  std::uint64_t readStart = 0;
  // Set only by ReadPastListedLength on read-only streams; it lets Read go beyond length.
  bool pastListedLength = false;

  // With 100 bytes on disk and 10 pending at offset 95, the length is 105.
  std::uint64_t Length() const {
    return pending.empty() ? length : std::max(length, writeStart + pending.size());
  }
};

BinaryStream::BinaryStream(std::string bytes) : memory_(std::move(bytes)) {}

BinaryStream::BinaryStream(std::unique_ptr<File> file) : file_(std::move(file)) {}

// The qualified call avoids virtual dispatch during destruction, and its result is dropped.
BinaryStream::~BinaryStream() {
  if (open_) BinaryStream::Close();
}

BinaryStreamPtr BinaryStream::OpenFile(const FolderItemPtr& item, int flags, bool truncate,
                                       mode_t mode) {
  if (item == nullptr) throw NilObjectException("no file given");
  const std::string& path = item->PosixPath();
  // What O_EXCL made is a new, empty regular file: nothing to check or block on.
  const bool madeHere = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
  // O_NONBLOCK keeps a pipe or device from blocking the open before fstat refuses it.
  const int fd = open(path.c_str(), flags | (madeHere ? 0 : O_NONBLOCK) | O_CLOEXEC, mode);
  if (fd < 0) {
    // With O_NOFOLLOW, ELOOP means the final component was a symbolic link, so the error text says
    // so instead of giving the generic system message.
    if (errno == ELOOP && (flags & O_NOFOLLOW) != 0) {
      item->SetLastError(ELOOP, path + " is a symbolic link; it is not opened for writing");
    } else {
      item->SetLastError(errno);
    }
    return nullptr;
  }
  struct stat info {};
  int rc = 0;
  // A directory is reported as EISDIR and any other non-regular file as EINVAL.
  if (!madeHere) {
    rc = fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR
                                     : !S_ISREG(info.st_mode)  ? EINVAL
                                                               : 0;
    // Truncation happens only after the type check, so it can only affect a regular file.
    if (rc == 0 && truncate && ftruncate(fd, 0) != 0) rc = errno;
    // Restores blocking I/O for the later reads and writes now that the open can no longer hang.
    if (rc == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) rc = errno;
  }
  if (rc != 0) {
    close(fd);
    if (rc == EINVAL) {
      item->SetLastError(rc, path + " is not a regular file");
    } else {
      item->SetLastError(rc);
    }
    return nullptr;
  }
  auto file = std::make_unique<File>();
  file->fd = fd;
  // Only O_RDWR makes the stream writable; a read-only open makes later writes fail with EBADF.
  file->writable = (flags & O_ACCMODE) == O_RDWR;
  // For a file created here the stat record stays zeroed, so its length starts at 0.
  file->length = truncate ? 0 : static_cast<std::uint64_t>(info.st_size);
  item->SetLastError(0);
  return BinaryStreamPtr(new BinaryStream(std::move(file)));
}

// Ignoring SIGXFSZ makes an oversized write fail with EFBIG instead of ending the process.
void IgnoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

BinaryStreamPtr BinaryStream::Create(const FolderItemPtr& file, bool overwrite, mode_t mode) {
  // Without overwrite, O_EXCL turns an existing file into EEXIST; with it, the file is opened and
  // then truncated to empty.
  return OpenFile(file, O_RDWR | O_CREAT | O_NOFOLLOW | (overwrite ? 0 : O_EXCL), overwrite, mode);
}

BinaryStreamPtr BinaryStream::Open(const FolderItemPtr& file, bool readWrite) {
  // Read-only opens do not pass O_NOFOLLOW, so they follow symbolic links.
  return OpenFile(file, readWrite ? O_RDWR | O_NOFOLLOW : O_RDONLY, false);
}

bool BinaryStream::LittleEndian() const { return littleEndian_; }
void BinaryStream::SetLittleEndian(bool value) { littleEndian_ = value; }
bool BinaryStream::IsOpen() const { return open_; }
std::uint64_t BinaryStream::Position() { return position_; }
// No bound is checked: reads past the end return nothing, and writes there fill the gap with
// zeros.
void BinaryStream::SetPosition(std::uint64_t position) { position_ = position; }

std::uint64_t BinaryStream::Length() {
  return file_ != nullptr ? file_->Length() : memory_.size();
}

void BinaryStream::ReadPastListedLength() {
  if (file_ != nullptr && !file_->writable) file_->pastListedLength = true;
}

const std::string& BinaryStream::Contents() {
  static const std::string none;
  return file_ != nullptr ? none : memory_;
}

void BinaryStream::SetReadError(int errorNumber) {
  readError_ = true;
  lastErrorCode_ = errorNumber;
  lastErrorText_ = SystemErrorText(errorNumber);
}

void BinaryStream::SetWriteError(int errorNumber) {
  writeError_ = true;
  lastErrorCode_ = errorNumber;
  lastErrorText_ = SystemErrorText(errorNumber);
}

bool BinaryStream::ReadError() { return readError_; }
bool BinaryStream::WriteError() { return writeError_; }
int BinaryStream::LastErrorCode() const { return lastErrorCode_; }
const std::string& BinaryStream::LastErrorText() const { return lastErrorText_; }

void BinaryStream::ClearErrors() {
  readError_ = writeError_ = false;
  lastErrorCode_ = 0;
  lastErrorText_.clear();
}

bool BinaryStream::Eof() { return !open_ || position_ >= Length(); }

bool BinaryStream::FlushWrites() {
  if (file_ == nullptr || file_->pending.empty()) return true;
  const int rc = WriteWholeAt(file_->fd, file_->pending, file_->writeStart);
  // Bytes that failed are dropped, not retried: the error state says they are lost.
  if (rc == 0) file_->length = file_->Length();
  file_->pending.clear();
  if (rc != 0) SetWriteError(rc);
  return rc == 0;
}

// For a file, pending bytes are flushed first and the cache is cleared so that neither can bring
// back bytes beyond the new length. The position is left unchanged.
void BinaryStream::SetLength(std::uint64_t length) {
  if (!open_ || (file_ != nullptr && !file_->writable)) return SetWriteError(EBADF);
  if (file_ == nullptr) {
    try {
      memory_.resize(length, '\0');
    } catch (const std::exception&) {
      SetWriteError(ENOMEM);
    }
    return;
  }
  FlushWrites();
  file_->cached.clear();
  if (ftruncate(file_->fd, static_cast<off_t>(length)) != 0) return SetWriteError(errno);
  file_->length = length;
}

std::string BinaryStream::Read(std::int64_t count) {
  if (!open_) {
    SetReadError(EBADF);
    return {};
  }
  const std::uint64_t length = Length();
  const bool onward = file_ != nullptr && file_->pastListedLength;
  // Reading at or past the end returns nothing, unless the stream may read beyond the listed
  // length.
  if (count <= 0 || (position_ >= length && !onward)) return {};
  const std::uint64_t listed = position_ < length ? length - position_ : 0;
  // Beyond the listed length the full count is requested; on a /proc file listed as 0 bytes,
  // asking for 100 at position 0 wants all 100.
  const auto wanted = onward ? static_cast<std::uint64_t>(count)
                             : std::min(static_cast<std::uint64_t>(count), listed);
  if (file_ == nullptr) {
    std::string out = memory_.substr(position_, wanted);
    position_ += wanted;
    return out;
  }
  // Pending bytes must be on disk before the reads below can return them.
  if (!FlushWrites()) return {};
  std::string out;
  // The reserve is capped at the listed remainder and at 64 MiB, so a huge count does not allocate
  // memory up front.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>({wanted, listed, 1 << 26})));
  File& f = *file_;
  while (out.size() < wanted) {
    const std::uint64_t left = wanted - out.size();
    // A cache hit copies what it can and loops, so a request that straddles the cache's end
    // fetches the rest from the file.
    if (position_ >= f.readStart && position_ < f.readStart + f.cached.size()) {
      const std::uint64_t offset = position_ - f.readStart;
      const std::uint64_t n = std::min<std::uint64_t>(left, f.cached.size() - offset);
      out.append(f.cached, offset, n);
      position_ += n;
      continue;
    }
    // Large reads go straight into the result; small ones through the cache.
    // Past the listed length only the cache's size is asked at a time.
    const bool direct = left >= kBufferSize && position_ + left <= f.length;
    std::string& target = direct ? out : f.cached;
    const std::size_t before = direct ? out.size() : 0;
    const std::size_t ask = direct ? static_cast<std::size_t>(left) : kBufferSize;
    target.resize(before + ask);
    int rc = 0;
    // got may be smaller than ask at the end of the file; rc carries the errno of a failing read.
    const std::size_t got = ReadWholeAt(f.fd, target.data() + before, ask, position_, rc);
    target.resize(before + got);
    if (direct) {
      position_ += got;
    } else {
      // The cache now holds bytes starting at position_, so the next pass of the loop serves the
      // request from it.
      f.readStart = position_;
    }
    if (rc != 0) SetReadError(rc);
    if (rc != 0 || got == 0) break;  // an error, or the file shrank under us
  }
  // A read beyond the listed length moves length up to what was actually read.
  if (onward) f.length = std::max(f.length, position_);
  return out;
}

void BinaryStream::Write(std::string_view data) {
  if (!open_ || (file_ != nullptr && !file_->writable)) return SetWriteError(EBADF);
  if (data.empty()) return;
  if (file_ == nullptr) {
    try {
      // Grows the string first so that replace can write there, filling any gap before the
      // position with zeros.
      if (memory_.size() < position_ + data.size()) memory_.resize(position_ + data.size(), '\0');
    } catch (const std::exception&) {
      return SetWriteError(ENOMEM);
    }
    memory_.replace(position_, data.size(), data);
    position_ += data.size();
    return;
  }
  File& f = *file_;
  // The write may overlap cached bytes, so the whole cache is dropped rather than patched.
  f.cached.clear();
  // Only bytes that directly follow pending are appended; with 10 bytes pending at offset 0, a
  // write at 10 joins them, while a write at 50 first flushes them.
  if (!f.pending.empty() && position_ != f.writeStart + f.pending.size()) FlushWrites();
  if (f.pending.empty()) f.writeStart = position_;
  // A large write with nothing pending goes straight to the file without copying.
  if (f.pending.empty() && data.size() >= kBufferSize) {
    if (const int rc = WriteWholeAt(f.fd, data, position_); rc != 0) return SetWriteError(rc);
    f.length = std::max(f.length, position_ + data.size());
  } else {
    if (f.pending.capacity() < kBufferSize) f.pending.reserve(kBufferSize);
    f.pending.append(data);
    // Writing as soon as the buffer is full keeps pending from growing beyond about one buffer
    // plus one write.
    if (f.pending.size() >= kBufferSize) FlushWrites();
  }
  position_ += data.size();
}

void BinaryStream::Flush() {
  if (!open_) return SetWriteError(EBADF);
  FlushWrites();
}

bool BinaryStream::Close() {
  // A second call returns the stored outcome of the first close and does nothing else.
  if (!open_) return closeOk_;
  // An earlier write error makes Close return false even if the final flush and close succeed.
  bool ok = !writeError_;
  if (file_ != nullptr) {
    ok = FlushWrites() && ok;
    // A borrowed descriptor stays open for its owner, but buffered bytes are still flushed.
    if (!file_->borrowed && close(file_->fd) != 0) {
      SetWriteError(errno);
      ok = false;
    }
    file_->fd = -1;
  }
  open_ = false;
  closeOk_ = ok;
  return ok;
}

void BinaryStream::WriteInteger(std::uint64_t value, int width) {
  std::uint8_t bytes[8];
  // In big-endian order, WriteUInt16(0x1234) writes 12 then 34.
  StoreUnsigned(bytes, width, littleEndian_, value);
  Write(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(width)));
}

std::uint64_t BinaryStream::ReadInteger(int width) {
  std::string bytes = Read(width);
  bytes.resize(static_cast<std::size_t>(width), '\0');  // missing bytes read as zero
  // With one byte 0xAB left and a big-endian ReadUInt16, the padded bytes AB 00 give 0xAB00.
  return LoadUnsigned(reinterpret_cast<const std::uint8_t*>(bytes.data()), width, littleEndian_);
}

std::uint8_t BinaryStream::ReadUInt8() { return static_cast<std::uint8_t>(ReadInteger(1)); }
std::uint16_t BinaryStream::ReadUInt16() { return static_cast<std::uint16_t>(ReadInteger(2)); }
std::uint32_t BinaryStream::ReadUInt32() { return static_cast<std::uint32_t>(ReadInteger(4)); }
std::uint64_t BinaryStream::ReadUInt64() { return ReadInteger(8); }
// Signed readers reinterpret the unsigned value, so a byte 0xFF read by ReadInt8 gives -1.
std::int8_t BinaryStream::ReadInt8() { return static_cast<std::int8_t>(ReadInteger(1)); }
std::int16_t BinaryStream::ReadInt16() { return static_cast<std::int16_t>(ReadInteger(2)); }
std::int32_t BinaryStream::ReadInt32() { return static_cast<std::int32_t>(ReadInteger(4)); }
std::int64_t BinaryStream::ReadInt64() { return static_cast<std::int64_t>(ReadInteger(8)); }

void BinaryStream::WriteUInt8(std::uint8_t value) { WriteInteger(value, 1); }
void BinaryStream::WriteUInt16(std::uint16_t value) { WriteInteger(value, 2); }
void BinaryStream::WriteUInt32(std::uint32_t value) { WriteInteger(value, 4); }
void BinaryStream::WriteUInt64(std::uint64_t value) { WriteInteger(value, 8); }
void BinaryStream::WriteInt8(std::int8_t value) { WriteInteger(static_cast<std::uint8_t>(value), 1); }
void BinaryStream::WriteInt16(std::int16_t value) { WriteInteger(static_cast<std::uint16_t>(value), 2); }
void BinaryStream::WriteInt32(std::int32_t value) { WriteInteger(static_cast<std::uint32_t>(value), 4); }
void BinaryStream::WriteInt64(std::int64_t value) { WriteInteger(static_cast<std::uint64_t>(value), 8); }

BinaryStreamPtr BinaryStream::OverNewFile(int fd, int& error) {
  // Duplicating the descriptor lets the stream close its own copy, while the caller's descriptor
  // stays valid. The file's length is taken to be 0 without checking.
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) {
    error = errno;
    return nullptr;
  }
  error = 0;
  auto file = std::make_unique<File>();
  file->fd = own;
  file->writable = true;
  return BinaryStreamPtr(new BinaryStream(std::move(file)));
}

BinaryStreamPtr BinaryStream::BorrowingNewFile(int fd) {
  // Length starts at 0 and the descriptor is marked borrowed, so Close flushes buffered bytes but
  // never closes it.
  auto file = std::make_unique<File>();
  file->fd = fd;
  file->writable = true;
  file->borrowed = true;
  return BinaryStreamPtr(new BinaryStream(std::move(file)));
}

}  // namespace platform
