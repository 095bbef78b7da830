#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Date.h"
#include "platform/FolderItem.h"

namespace platform {

// A small stand-in for the Mac File Manager over extended attributes.
// Results follow its convention: 0 (kNoErr) for success, a negative number
// for an error. Here an error is the negated errno value (-ENOENT, -EPERM for
// a symbolic link, -ENOTSUP where the file system keeps no user attributes,
// -E2BIG for a fork larger than one attribute may hold, -ENOSPC when full or
// where the file system's room for attributes is used up, about 4 KB on ext4);
// ResultText turns it into the system's text.
using OSErr = std::int32_t;
inline constexpr OSErr kNoErr = 0;
std::string ResultText(OSErr result);

// The largest resource fork an open fork takes in (the Resource Manager's own
// limit). The file system decides at Flush whether it keeps what was taken,
// so a writer learns of a refusal only once it has handed over every byte.
inline constexpr std::size_t kMaxResourceForkSize = 16 * 1024 * 1024;

// An open resource fork. Reads come from a copy taken at Open; writes change
// that copy in memory and reach the file in one step at Flush or Close, so a
// refused or interrupted write never leaves half a fork behind.
class ResourceFork {
 public:
  enum class Permission { Read,
                          ReadWrite };

  // Opens the resource fork of a regular file (a missing fork reads as empty).
  // Refused for a missing item, a folder, or (for writing) a symbolic link;
  // for reading also where the file system keeps no user attributes, for
  // writing there only at Flush.
  // nullptr on failure with the reason in `result`.
  static std::unique_ptr<ResourceFork> Open(const FolderItem& item, Permission permission,
                                            OSErr& result);
  ~ResourceFork();  // closes; a close failure is lost, call Close to see it
  ResourceFork(const ResourceFork&) = delete;
  ResourceFork& operator=(const ResourceFork&) = delete;

  // Reads up to count bytes at the position into out (fewer at the end).
  OSErr Read(std::int64_t count, std::string& out);
  // Writes at the position, extending the fork as needed; -E2BIG beyond
  // kMaxResourceForkSize, -EBADF when opened read-only.
  OSErr Write(std::string_view data);
  OSErr GetEOF(std::uint64_t& length) const;
  OSErr SetEOF(std::uint64_t length);  // pads with zeros or cuts
  OSErr GetPosition(std::uint64_t& position) const;
  OSErr SetPosition(std::uint64_t position);  // from the start; past the end is -EINVAL
  // Stores pending changes (removes the attribute for an empty fork).
  OSErr Flush();
  // Flushes and closes; further calls answer -EBADF.
  OSErr Close();

 private:
  ResourceFork(std::string path, Permission permission, std::string contents);

  std::string path_;
  Permission permission_;
  std::string contents_;
  std::uint64_t position_ = 0;
  bool dirty_ = false;
  bool open_ = true;
};

// The 32 bytes of Finder information: FInfo (type, creator, flags, location,
// folder) then FXInfo, big-endian as on disk.
struct FinderInfo {
  std::array<std::uint8_t, 32> bytes{};

  std::string Type() const;             // 4 bytes
  std::string Creator() const;          // 4 bytes
  void SetType(std::string_view code);  // first 4 bytes, zero-padded
  void SetCreator(std::string_view code);
  std::uint16_t FinderFlags() const;  // bytes 8-9
  void SetFinderFlags(std::uint16_t flags);
  std::uint16_t ExtendedFlags() const;  // bytes 24-25: script code, extended flags
  void SetExtendedFlags(std::uint16_t value);
  bool IsEmpty() const;  // all zero
};

// Reads the Finder information; all zero when the item has none.
OSErr GetFinderInfo(const FolderItem& item, FinderInfo& info);
// Stores it; all-zero information removes the attribute. A symbolic link is refused.
OSErr SetFinderInfo(const FolderItem& item, const FinderInfo& info);

// Finder alias files do not exist on Linux; symbolic links are links, not aliases.
inline bool IsAlias(const FolderItem&) { return false; }

// Dates as the catalogue keeps them. Setting a creation date is impossible
// on Linux: SetCatalogDates sets the modification date and answers -ENOTSUP
// when a creation date was asked for, so the caller knows it was not set.
OSErr SetCatalogDates(FolderItem& item, const Date* creation, const Date* modification);

}  // namespace platform
