/*
 * Implements the attribute store with the Linux extended-attribute calls, kept as a process-wide
 * service that tests can replace. Each method turns a failed call into its errno. ENODATA on a
 * read, a size or a removal counts as an empty attribute, not an error. CopyMacAttributes reads
 * the two Mac attributes through the current store and writes each non-empty one to the
 * destination.
 */
#include "platform/ExtendedAttributes.h"

#include <sys/xattr.h>

#include <cerrno>

#include "platform/ReplaceableService.h"

namespace platform {

namespace {
bool Missing(int error) { return error == ENODATA; }

// The l* calls, so that a symbolic link's target is never read or changed.
class SystemAttributeStore : public AttributeStore {
 public:
  // The size is asked for first, then the bytes are read into a buffer of that size. If the
  // attribute grew in between, the read fails with ERANGE and the loop starts over with the new
  // size.
  int Get(const std::string& path, const char* name, std::string& value) override {
    value.clear();
    for (;;) {
      const ssize_t size = lgetxattr(path.c_str(), name, nullptr, 0);
      if (size < 0) return Missing(errno) ? 0 : errno;
      value.resize(static_cast<std::size_t>(size));
      const ssize_t got = lgetxattr(path.c_str(), name, value.data(), value.size());
      if (got >= 0) {
        value.resize(static_cast<std::size_t>(got));
        return 0;
      }
      if (errno != ERANGE) {  // ERANGE: it grew in between; ask again
        value.clear();
        return Missing(errno) ? 0 : errno;
      }
    }
  }
  int Set(const std::string& path, const char* name, std::string_view value) override {
    return lsetxattr(path.c_str(), name, value.data(), value.size(), 0) == 0 ? 0 : errno;
  }
  int Remove(const std::string& path, const char* name) override {
    return lremovexattr(path.c_str(), name) == 0 || Missing(errno) ? 0 : errno;
  }
  // A missing attribute gives size 0 and result 0, the same as an empty one.
  int Size(const std::string& path, const char* name, std::size_t& size) override {
    const ssize_t n = lgetxattr(path.c_str(), name, nullptr, 0);
    size = n < 0 ? 0 : static_cast<std::size_t>(n);
    return n >= 0 || Missing(errno) ? 0 : errno;
  }
};

ReplaceableService<AttributeStore>& Stores() {
  static ReplaceableService<AttributeStore> stores(std::make_shared<SystemAttributeStore>());
  return stores;
}
}  // namespace

AttributeStore::~AttributeStore() = default;

std::shared_ptr<AttributeStore> CurrentAttributeStore() { return Stores().Current(); }

std::shared_ptr<AttributeStore> SetAttributeStore(std::shared_ptr<AttributeStore> store) {
  return Stores().Replace(std::move(store));
}

int CopyMacAttributes(const std::string& from, const std::string& to) {
  const auto store = CurrentAttributeStore();
  for (const char* name : {kResourceForkAttribute, kFinderInfoAttribute}) {
    std::string value;
    const int rc = store->Get(from, name, value);
    // Any other read error stops the copy before the second attribute is tried.
    if (rc == ENOTSUP) continue;  // the source cannot hold any
    if (rc != 0) return rc;
    if (value.empty()) continue;
    if (const int set = store->Set(to, name, value); set != 0) return set;
  }
  return 0;
}

}  // namespace platform
