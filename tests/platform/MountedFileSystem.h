#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/Exceptions.h"
#include "tests/support/Shell.h"

namespace platform::testing {

// A file system of another kind mounted on a folder of the test's own for as
// long as the object lives, so that what the kind keeps or refuses (birth
// times, handles, user attributes) is met for real. Mounting takes root and,
// for an image, a loop device and mkfs.ext2: where that is not to be had the
// factories answer nullptr and say why in `reason`, and the test skips.
class MountedFileSystem {
 public:
  ~MountedFileSystem() { umount2(path_.c_str(), MNT_DETACH); }
  MountedFileSystem(const MountedFileSystem&) = delete;
  MountedFileSystem& operator=(const MountedFileSystem&) = delete;
  const std::string& Path() const { return path_; }

  // A ramfs: no user attributes, no birth times, no handles.
  static std::unique_ptr<MountedFileSystem> Ramfs(const std::string& path, std::string& reason) {
    if (!Prepare(path, reason)) return nullptr;
    if (mount("ramfs", path.c_str(), "ramfs", 0, "mode=0700") != 0) {
      reason = "ramfs could not be mounted: " + platform::SystemErrorText(errno);
      return nullptr;
    }
    return std::unique_ptr<MountedFileSystem>(new MountedFileSystem(path));
  }

  // A tmpfs of `bytes` bytes, whose room runs out for real (ENOSPC).
  static std::unique_ptr<MountedFileSystem> Tmpfs(const std::string& path, std::size_t bytes,
                                                  std::string& reason) {
    if (!Prepare(path, reason)) return nullptr;
    const std::string options = "mode=0700,size=" + std::to_string(bytes);
    if (mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      reason = "tmpfs could not be mounted: " + platform::SystemErrorText(errno);
      return nullptr;
    }
    return std::unique_ptr<MountedFileSystem>(new MountedFileSystem(path));
  }

  // An ext2 of 128-byte inodes, which keep no birth time, in the image file
  // `image` (made here, 8 MiB) through a loop device.
  static std::unique_ptr<MountedFileSystem> Ext2(const std::string& path, const std::string& image,
                                                 std::string& reason) {
    if (!Prepare(path, reason)) return nullptr;
    const std::string command = "truncate -s 8M " + testsupport::Quote(image) + " && mkfs.ext2 -q -F -I 128 " +
                                testsupport::Quote(image) + " && mount -o loop " + testsupport::Quote(image) + " " +
                                testsupport::Quote(path);
    if (testsupport::Shell(command) != 0) {
      reason = "no ext2 image could be made and mounted through a loop device (mkfs.ext2, loop)";
      return nullptr;
    }
    return std::unique_ptr<MountedFileSystem>(new MountedFileSystem(path));
  }

 private:
  explicit MountedFileSystem(std::string path) : path_(std::move(path)) {}

  static bool Prepare(const std::string& path, std::string& reason) {
    if (geteuid() != 0) {
      reason = "mounting takes root";
      return false;
    }
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      reason = "no mount point: " + platform::SystemErrorText(errno);
      return false;
    }
    return true;
  }

  std::string path_;
};

}  // namespace platform::testing
