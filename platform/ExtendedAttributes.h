#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ReplaceableService.h"

namespace platform {

// Where the Mac metadata of a file lives on Linux.
inline constexpr char kResourceForkAttribute[] = "user.com.apple.ResourceFork";
inline constexpr char kFinderInfoAttribute[] = "user.com.apple.FinderInfo";

// Access to extended attributes of a path, never through a symbolic link (the
// l* calls). Each call returns 0 or an errno value. A missing attribute is not
// an error for reads and removals: it reads as empty. Tests install their own
// store to act as a file system without user attributes.
class AttributeStore {
 public:
  virtual ~AttributeStore();
  // value := the attribute's bytes ("" when absent).
  virtual int Get(const std::string& path, const char* name, std::string& value) = 0;
  virtual int Set(const std::string& path, const char* name, std::string_view value) = 0;
  virtual int Remove(const std::string& path, const char* name) = 0;
  // size := the attribute's length (0 when absent).
  virtual int Size(const std::string& path, const char* name, std::size_t& size) = 0;
};

// The store in use; never null.
std::shared_ptr<AttributeStore> CurrentAttributeStore();
// Installs a store; nullptr restores the system one. Returns the previous one.
std::shared_ptr<AttributeStore> SetAttributeStore(std::shared_ptr<AttributeStore> store);

// Installs a store for the lifetime of a scope, then puts the old one back.
using ScopedAttributeStore = ScopedService<AttributeStore, SetAttributeStore>;

// Copies the Mac attributes the source has to the destination; 0 or the first
// errno (ENOTSUP when the destination cannot keep one the source has).
int CopyMacAttributes(const std::string& from, const std::string& to);

}  // namespace platform
