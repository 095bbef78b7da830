/*
 * Four public calls each wrap write, pwrite, read or pread in a lambda that takes the count
 * already moved and hand it to WholeTransfer, which calls it until the size is reached or
 * something stops it. The positioned forms add that count to the start offset, so each later call
 * goes on right after the bytes already moved. Writes drop the returned count and report only the
 * errno.
 */
#include "platform/WholeBuffer.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// `transfer(done)` moves the bytes from `done` on and returns what the
// system call returned.
template <typename Transfer>
std::size_t WholeTransfer(std::size_t size, bool writing, int& error, Transfer transfer) {
  // Reset first, so a zero size, which never enters the loop, reports no error.
  error = 0;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = transfer(done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (n == 0) {
      if (writing) error = EIO;
      break;  // for a read, the end of the file
    }
    // Example: with size 10, a first call returning 4 makes done 4, and the next call asks for 6
    // bytes from buffer + 4.
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace

int WriteWhole(int fd, std::string_view data) {
  int error = 0;
  WholeTransfer(data.size(), true, error,
                [&](std::size_t done) { return ::write(fd, data.data() + done, data.size() - done); });
  return error;
}

int WriteWholeAt(int fd, std::string_view data, std::uint64_t offset) {
  int error = 0;
  WholeTransfer(data.size(), true, error, [&](std::size_t done) {
    return ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
  });
  return error;
}

std::size_t ReadWhole(int fd, char* buffer, std::size_t size, int& error) {
  return WholeTransfer(size, false, error,
                       [&](std::size_t done) { return ::read(fd, buffer + done, size - done); });
}

std::size_t ReadWholeAt(int fd, char* buffer, std::size_t size, std::uint64_t offset, int& error) {
  return WholeTransfer(size, false, error, [&](std::size_t done) {
    return ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
  });
}

}  // namespace platform
