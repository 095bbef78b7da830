/*
 * Reads, builds and writes AppleDouble data, whether held as bytes or as a "._name" companion file
 * beside another file. Build turns Contents into header, descriptors and entry data, and Parse
 * reads them back. The file-level functions go through Load, which opens the companion without
 * following links and reads it only when it is a regular file of companion size. WriteCompanion
 * uses Load's present and ours flags to leave foreign files alone before it removes the companion
 * or replaces it.
 */
#include "platform/AppleDouble.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/ByteOrder.h"

namespace platform::appledouble {

namespace {

// A companion holds at most the fork, the Finder information and a header.
constexpr std::size_t kMaxCompanionSize = kMaxResourceForkSize + 4096;

// Reads four big-endian bytes at offset at; the caller must have checked that at + 4 lies inside
// bytes.
std::uint32_t Big32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(
      LoadUnsigned(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, 4, false));
}

// Appends the low size bytes of value, most significant first, so a count of 2 written with size 2
// becomes 00 02; size may not exceed 4.
void AppendBig(std::string& out, std::uint64_t value, int size) {
  std::uint8_t bytes[4] = {};
  StoreUnsigned(bytes, size, false, value);
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

// Retries after EINTR and stops early at end of file, shrinking bytes to what arrived; a short
// file is not an error, so only a failing read returns its errno.
int ReadAll(int fd, std::size_t size, std::string& bytes) {
  bytes.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, bytes.data() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return 0;
}

// A write may take only part of the bytes, so the loop advances past what was written until
// nothing is left; EINTR is retried.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Reads the file at companion. present: something stands there; ours: it is
// a regular AppleDouble file of a companion's size. Only read errors count.
int Load(const std::string& companion, Contents& contents, bool& present, bool& ours) {
  contents = {};
  present = false;
  ours = false;
  // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps a FIFO or device at
  // that name from blocking the open.
  const int fd = open(companion.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Nothing at that name: present and ours stay false and this is no error.
    if (errno == ENOENT) return 0;
    present = true;
    // A link or something that cannot be opened for reading is no companion of ours.
    return errno == ELOOP || errno == ENXIO ? 0 : errno;
  }
  present = true;
  struct stat info {};
  int rc = fstat(fd, &info) != 0 ? errno : 0;
  std::string bytes;
  // A directory, device or oversized file is present but not ours, and rc stays 0 so callers treat
  // it as a foreign file rather than an error.
  if (rc == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) <= kMaxCompanionSize) {
    rc = ReadAll(fd, static_cast<std::size_t>(info.st_size), bytes);
    ours = rc == 0 && Parse(bytes, contents);
  }
  close(fd);
  // Drops anything Parse filled in before it failed, so callers see empty contents whenever the
  // file is not ours.
  if (!ours) contents = {};
  return rc;
}

}  // namespace

// Only the last path component gets the prefix: "/a/b.txt" gives "/a/._b.txt", and "b.txt" gives
// "._b.txt".
std::string CompanionPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, name) + "._" + path.substr(name);
}

// With both entries the header is 26 bytes and the two descriptors end at 50, so the Finder
// information sits at 50 for 32 bytes and the fork starts at 82; an absent entry gets no
// descriptor and no data.
std::string Build(const Contents& contents) {
  const bool withInfo = !contents.finderInfo.empty();
  const bool withFork = !contents.resourceFork.empty();
  const int count = (withInfo ? 1 : 0) + (withFork ? 1 : 0);
  std::string out;
  AppendBig(out, kMagic, 4);
  AppendBig(out, kVersion, 4);
  out.append(16, '\0');
  AppendBig(out, static_cast<std::uint64_t>(count), 2);
  std::uint64_t at = static_cast<std::uint64_t>(kDescriptorsOffset + kDescriptorSize * count);
  // Pads short Finder information with zeros, or cuts a longer one, to exactly 32 bytes so it
  // matches the length the descriptor states.
  std::string info = contents.finderInfo;
  info.resize(kFinderInfoSize, '\0');
  if (withInfo) {
    AppendBig(out, kFinderInfoId, 4);
    AppendBig(out, at, 4);
    AppendBig(out, kFinderInfoSize, 4);
    at += kFinderInfoSize;
  }
  if (withFork) {
    AppendBig(out, kResourceForkId, 4);
    AppendBig(out, at, 4);
    AppendBig(out, contents.resourceFork.size(), 4);
  }
  // The data follow in the same order as the descriptors, so each offset computed above points at
  // its own bytes.
  if (withInfo) out += info;
  if (withFork) out += contents.resourceFork;
  return out;
}

bool Parse(std::string_view bytes, Contents& contents) {
  contents = {};
  // Needs the full 26-byte header and the magic; the version field is not checked.
  if (bytes.size() < static_cast<std::size_t>(kDescriptorsOffset) || Big32(bytes, 0) != kMagic) {
    return false;
  }
  const auto count = static_cast<std::size_t>(
      LoadUnsigned(reinterpret_cast<const std::uint8_t*>(bytes.data()) + kCountOffset, 2, false));
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = static_cast<std::size_t>(kDescriptorsOffset) + i * kDescriptorSize;
    if (at + kDescriptorSize > bytes.size()) return false;
    const std::uint32_t id = Big32(bytes, at);
    const std::uint64_t offset = Big32(bytes, at + 4);
    const std::uint64_t length = Big32(bytes, at + 8);
    // Offset and length are widened to 64 bits before adding, so two large 32-bit values cannot
    // wrap around and pass the bounds check.
    if (offset + length > bytes.size()) return false;
    if (id == kFinderInfoId) {
      // Finder information shorter than 32 bytes rejects the whole file, and a longer one keeps
      // its first 32 bytes. Unknown ids are skipped, and a repeated id overwrites the earlier
      // entry.
      if (length < kFinderInfoSize) return false;
      contents.finderInfo = std::string(bytes.substr(offset, kFinderInfoSize));
    } else if (id == kResourceForkId) {
      contents.resourceFork = std::string(bytes.substr(offset, length));
    }
  }
  return true;
}

// Returns Load's result. A missing, foreign or oversized companion gives 0 with empty contents, so
// only open and read failures reach the caller.
int ReadCompanion(const std::string& path, Contents& contents) {
  bool present = false;
  bool ours = false;
  return Load(CompanionPath(path), contents, present, ours);
}

int WriteCompanion(const std::string& path, const Contents& contents) {
  // Refused before anything on disk is touched.
  if (contents.resourceFork.size() > kMaxResourceForkSize) return EFBIG;
  const std::string companion = CompanionPath(path);
  Contents existing;
  bool present = false;
  bool ours = false;
  if (const int rc = Load(companion, existing, present, ours); rc != 0) return rc;
  // Anything at that name that Load did not accept is left in place.
  if (present && !ours) return EEXIST;
  if (contents.Empty()) {
    // ENOENT after unlink still counts as success, because the companion being gone is the wanted
    // outcome.
    return !present || unlink(companion.c_str()) == 0 || errno == ENOENT ? 0 : errno;
  }
  // Written whole beside it and renamed over it: a failure on the way never
  // leaves a cut companion, and the old one stays until the new is complete.
  std::string temporary = companion + ".XXXXXX";
  // mkostemp fills in the XXXXXX suffix in temporary and creates the file exclusively, so an
  // existing file is never reused.
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat file {};
  int rc = 0;
  // Copies only the read and write bits of the file at path, taken with lstat, onto the new
  // companion. When path cannot be examined, the temporary file keeps the mode mkostemp gave it.
  if (lstat(path.c_str(), &file) == 0 && fchmod(fd, file.st_mode & 0666) != 0) rc = errno;
  if (rc == 0) rc = WriteAll(fd, Build(contents));
  // An error reported by close means the bytes may not have been stored, so it counts as a failure
  // and prevents the rename.
  if (close(fd) != 0 && rc == 0) rc = errno;
  if (rc == 0 && rename(temporary.c_str(), companion.c_str()) != 0) rc = errno;
  // On any failure the temporary file is removed and the old companion stays as it was.
  if (rc != 0) unlink(temporary.c_str());
  return rc;
}

}  // namespace platform::appledouble
