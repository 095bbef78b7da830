#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace platform {

// A process-wide service object that tests may replace (a library loader, an
// attribute store). Installing nullptr puts the built-in one back.
template <typename Interface>
class ReplaceableService {
 public:
  explicit ReplaceableService(std::shared_ptr<Interface> builtIn)
      : builtIn_(std::move(builtIn)), current_(builtIn_) {}

  std::shared_ptr<Interface> Current() {
    std::lock_guard lock(mutex_);
    return current_;
  }
  // Returns the service that was installed before.
  std::shared_ptr<Interface> Replace(std::shared_ptr<Interface> service) {
    std::lock_guard lock(mutex_);
    auto previous = std::move(current_);
    current_ = service ? std::move(service) : builtIn_;
    return previous;
  }

 private:
  std::mutex mutex_;
  const std::shared_ptr<Interface> builtIn_;
  std::shared_ptr<Interface> current_;
};

// Installs a service for the lifetime of a scope, then puts back the one
// installed before. Install installs one (nullptr: the built-in one) and
// answers the one it replaced.
template <typename Interface, std::shared_ptr<Interface> (*Install)(std::shared_ptr<Interface>)>
class ScopedService {
 public:
  explicit ScopedService(std::shared_ptr<Interface> service) : previous_(Install(std::move(service))) {}
  ~ScopedService() { Install(previous_); }
  ScopedService(const ScopedService&) = delete;
  ScopedService& operator=(const ScopedService&) = delete;

 private:
  std::shared_ptr<Interface> previous_;
};

}  // namespace platform
