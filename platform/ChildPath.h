#pragma once

#include <string>
#include <string_view>

namespace platform {

// The POSIX path of the item called name inside folder: "/name" in the root,
// "folder/name" elsewhere. The name is taken as it is, so one from outside
// passes IsPlainChildName first.
inline std::string ChildPath(std::string_view folder, std::string_view name) {
  std::string path(folder == "/" ? std::string_view() : folder);
  path += '/';
  path += name;
  return path;
}

}  // namespace platform
