#pragma once

// The bounds of what an opened archive may hold, in one place for the reader
// and the writer alike, and the account of an open archive against them.
// The reader refuses an archive past any of them (but for a directory that
// lists more members than its end record can count, which opens read-only
// up to a bound of its own); every way a member enters an archive is counted
// in before its first byte is written, so that no archive closed as done is
// one the engine would then refuse to open.
//
// What is counted is every record of the directory: the listed entries and
// the AppleDouble companions that pairing took out of the list, since an
// archive opened without pairing lists them all. Counting is incremental:
// a member is counted in and out by its own name, and its folders are kept
// with the number of members that make each, so that removing a member gives
// back exactly what it took.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace archive {

// The end record's counts are 16 bits wide (no ZIP64): the most members the
// writer makes and a rebuild from local headers takes.
inline constexpr std::int32_t kMaxMembers = 65535;
std::string TooManyMembersMessage();

// The most members a read directory may list. Other writers put more than
// 65,535 behind ZIP64 records (archives of 133,000 members are about); they
// open read-only. Without a bound of their own, the 64 MiB directory alone
// would let 1.4 million records of short names in, at about 600 bytes of
// memory each with the folder tree; this bound keeps such an archive near
// what the longest names the directory bound allows cost.
inline constexpr std::int32_t kMaxReadMembers = 200000;
std::string TooManyReadMembersMessage();

// The largest directory an opened archive may have, counted as the directory
// records of its members (46 bytes each plus name, extra field and comment;
// for a rebuilt archive, the records its local headers would make). Its
// entries keep what the directory holds, so this bounds their memory; the
// directory of 65,535 members whose records take 1 KiB each (names of 978
// bytes, no extra field or comment) fits.
inline constexpr std::int64_t kMaxDirectoryBytes = std::int64_t{64} << 20;
std::string DirectoryTooLargeMessage();

// The most folders the names of an archive's members may make in its folder
// tree. A folder tree keeps a node for every component of every name, so
// names of many levels would cost memory far beyond the archive's directory
// (a thousand levels for each of a few thousand members: millions of nodes).
// Folders are counted as the tree counts its folder nodes: every component
// above a member's own, and a folder member's own node too.
inline constexpr std::size_t kMaxFolderTreeFolders = 200000;
std::string TooManyFoldersMessage();

// The record fields' own widths, as a refusal tells them: " (the limit is
// 65,535 bytes)" for a name, extra field or comment (zip::kMaxFieldLength)
// and " (the limit is 4 GiB)" for a member's or the archive's size, whose
// offsets and sizes are 32 bits wide (zip::kMaxUInt32).
std::string FieldLengthLimitNote();
std::string ArchiveSizeLimitNote();
// "Archive is too large" with its limit: the next member or the directory
// would start where 32 bits no longer reach.
std::string ArchiveTooLargeMessage();

// A member as the bounds see it: the cleaned names of the folders its name
// makes (outermost first; a folder member's own node last) and the bytes of
// its directory record.
struct MemberShape {
  std::vector<std::string> folders;
  std::int64_t recordBytes = 0;
};

class MemberBounds {
 public:
  // Counts a member in. When that would pass a bound, nothing changes and
  // the bound's message is left in why. A read directory passes its own
  // bound on members (kMaxReadMembers): one that lists more than its end
  // record can count opens read-only.
  bool Admit(const MemberShape& member, std::string& why, std::int32_t memberLimit = kMaxMembers);
  // Counts a member in whatever the bounds say: one that was counted before
  // and comes back (the directory write checks the whole again).
  void Add(const MemberShape& member);
  // Counts out a member that was counted in with the same shape.
  void Release(const MemberShape& member);
  // The directory's bytes as the directory writer found them; a comment or
  // extra field set on an entry changes them behind the account's back.
  void SetDirectoryBytes(std::int64_t bytes) { bytes_ = bytes; }
  void Clear();

  std::int32_t Members() const { return members_; }
  std::int64_t DirectoryBytes() const { return bytes_; }
  std::size_t Folders() const { return folders_.size(); }

 private:
  struct Folder {
    std::uint32_t number;
    std::uint32_t uses;  // members whose names make it
  };
  // The folders that the member's name makes and the account lacks.
  std::size_t newFolders(const MemberShape& member);
  static void keyOf(std::uint32_t parent, const std::string& name, std::string& key);

  // Keyed by the parent folder's number followed by the name, so that no
  // path is ever kept whole (deep names would cost memory by the square of
  // their depth). An ordered map, so that no choice of names can make its
  // lookups slow.
  std::map<std::string, Folder, std::less<>> folders_;
  std::uint32_t nextNumber_ = 1;  // 0 stands for the root
  std::int32_t members_ = 0;
  std::int64_t bytes_ = 0;
  std::string key_;  // scratch
};

}  // namespace archive
