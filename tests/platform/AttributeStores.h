#pragma once

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ExtendedAttributes.h"

namespace platform::testing {

// The system store, except that writes the filter refuses fail with its errno:
// a file system that keeps only small attributes, or none it may write.
class RefusingStore : public AttributeStore {
 public:
  explicit RefusingStore(std::function<int(std::string_view value)> refuse)
      : real_(CurrentAttributeStore()), refuse_(std::move(refuse)) {}
  int Get(const std::string& p, const char* n, std::string& v) override { return real_->Get(p, n, v); }
  int Set(const std::string& p, const char* n, std::string_view v) override {
    const int rc = refuse_(v);
    return rc != 0 ? rc : real_->Set(p, n, v);
  }
  int Remove(const std::string& p, const char* n) override { return real_->Remove(p, n); }
  int Size(const std::string& p, const char* n, std::size_t& s) override { return real_->Size(p, n, s); }

 private:
  std::shared_ptr<AttributeStore> real_;
  std::function<int(std::string_view)> refuse_;
};

// No user attributes at all, as tmpfs before Linux 6.6.
class NoAttributes : public AttributeStore {
 public:
  int Get(const std::string&, const char*, std::string& value) override {
    value.clear();
    return ENOTSUP;
  }
  int Set(const std::string&, const char*, std::string_view) override { return ENOTSUP; }
  int Remove(const std::string&, const char*) override { return ENOTSUP; }
  int Size(const std::string&, const char*, std::size_t& size) override {
    size = 0;
    return ENOTSUP;
  }
};

}  // namespace platform::testing
