#pragma once

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

// Makes this process's writes fail as they do on a full disk, until it is
// dropped: errno() says with which error.
class NoRoom {
 public:
  virtual ~NoRoom() = default;
  virtual int error() const = 0;
};

// Every write past `bytes` into any file fails with EFBIG (SIGXFSZ is ignored
// meanwhile, as the error is what is tested). Works everywhere.
inline std::unique_ptr<NoRoom> fileSizeLimit(rlim_t bytes) {
  class Limit : public NoRoom {
   public:
    explicit Limit(rlim_t bytes) {
      getrlimit(RLIMIT_FSIZE, &old_);
      signal(SIGXFSZ, SIG_IGN);
      const struct rlimit small { bytes, old_.rlim_max };
      setrlimit(RLIMIT_FSIZE, &small);
    }
    ~Limit() override {
      setrlimit(RLIMIT_FSIZE, &old_);
      signal(SIGXFSZ, SIG_DFL);
    }
    int error() const override { return EFBIG; }

   private:
    struct rlimit old_ {};
  };
  return std::make_unique<Limit>(bytes);
}

// A tmpfs of `size` (such as "64k") mounted at `path`, made when missing,
// which answers ENOSPC when full; nullptr where this process may not mount
// one (not root, or no right to mount).
inline std::unique_ptr<NoRoom> smallFileSystem(const std::string& path, const char* size) {
  class Mounted : public NoRoom {
   public:
    explicit Mounted(std::string path) : path_(std::move(path)) {}
    ~Mounted() override { umount2(path_.c_str(), MNT_DETACH); }
    int error() const override { return ENOSPC; }

   private:
    std::string path_;
  };
  mkdir(path.c_str(), 0700);
  const std::string options = std::string("size=") + size + ",mode=0700";
  if (geteuid() != 0 || mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) return nullptr;
  return std::make_unique<Mounted>(path);
}
