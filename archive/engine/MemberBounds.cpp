/*
 * Keeps a running account of an open archive's members against its bounds on member count,
 * directory bytes and folders made by names, and builds the refusal message for each bound.
 * ZipArchiveData turns an entry into a MemberShape, which is its record bytes and the cleaned
 * folder names of its path. Admit checks all three bounds before Add counts the member in, and
 * Release counts it out by the same shape. Folders are kept as numbered nodes, keyed by parent
 * number plus name and carrying a use count, so a folder shared by many members is counted once.
 * Unlisted entries are brought up to date lazily by settleUnlistedBounds before each admission.
 */
#include "archive/engine/MemberBounds.h"

#include <algorithm>

#include "archive/engine/FolderTreeNames.h"
#include "archive/engine/ZipArchiveData.h"
#include "archive/entries/ZipEntry.h"
#include "archive/entries/ZipRecords.h"
#include "platform/MemoryBlock.h"
#include "platform/QuantityText.h"
#include "platform/TextEncoding.h"

namespace archive {

std::string TooManyMembersMessage() {
  return "The archive holds more than " + platform::GroupedDigits(static_cast<std::uint64_t>(kMaxMembers)) + " entries";
}

std::string DirectoryTooLargeMessage() {
  return "The archive's directory is larger than " + platform::SizeText(static_cast<std::uint64_t>(kMaxDirectoryBytes));
}

std::string FieldLengthLimitNote() {
  return " (the limit is " + platform::GroupedDigits(zip::kMaxFieldLength) + " bytes)";
}

std::string ArchiveSizeLimitNote() {
  // The sum is taken in 64 bits so that 4294967295 + 1 becomes 4294967296 instead of wrapping to
  // 0.
  return " (the limit is " + platform::SizeText(static_cast<std::uint64_t>(zip::kMaxUInt32) + 1) + ")";
}

std::string ArchiveTooLargeMessage() { return "Archive is too large" + ArchiveSizeLimitNote(); }

std::string TooManyFoldersMessage() {
  return "The names of the archive's members make more than " +
         platform::GroupedDigits(kMaxFolderTreeFolders) + " folders";
}

void MemberBounds::keyOf(std::uint32_t parent, const std::string& name, std::string& key) {
  // The key is the 4 raw bytes of parent followed by the name. The prefix always has the same
  // width, so two different parent and name pairs never make the same key.
  key.assign(reinterpret_cast<const char*>(&parent), sizeof parent);
  key += name;
}

std::size_t MemberBounds::newFolders(const MemberShape& member) {
  std::uint32_t parent = 0;
  for (std::size_t level = 0; level < member.folders.size(); ++level) {
    keyOf(parent, member.folders[level], key_);
    const auto found = folders_.find(key_);
    // Below a folder the account lacks, every folder is new.
    if (found == folders_.end()) return member.folders.size() - level;
    parent = found->second.number;
  }
  return 0;
}

std::string TooManyReadMembersMessage() {
  return "The archive's directory lists more than " +
         platform::GroupedDigits(static_cast<std::uint64_t>(kMaxReadMembers)) + " entries";
}

bool MemberBounds::Admit(const MemberShape& member, std::string& why, std::int32_t memberLimit) {
  // The check uses the count before this member: with a limit of 65535 and 65535 already counted,
  // the next member is refused.
  if (members_ >= memberLimit) {
    why = memberLimit == kMaxMembers ? TooManyMembersMessage() : TooManyReadMembersMessage();
    return false;
  }
  if (bytes_ + member.recordBytes > kMaxDirectoryBytes) {
    why = DirectoryTooLargeMessage();
    return false;
  }
  // newFolders only looks folders up and inserts nothing, so a refusal here leaves the account as
  // it was.
  if (folders_.size() + newFolders(member) > kMaxFolderTreeFolders) {
    why = TooManyFoldersMessage();
    return false;
  }
  Add(member);
  return true;
}

void MemberBounds::Add(const MemberShape& member) {
  ++members_;
  bytes_ += member.recordBytes;
  std::uint32_t parent = 0;
  for (const std::string& name : member.folders) {
    keyOf(parent, name, key_);
    auto found = folders_.find(key_);
    // Numbers only grow until Clear, so a new folder never takes the number of one that was
    // erased.
    if (found == folders_.end()) found = folders_.emplace(key_, Folder{nextNumber_++, 0}).first;
    ++found->second.uses;
    parent = found->second.number;
  }
}

void MemberBounds::Release(const MemberShape& member) {
  if (members_ > 0) --members_;
  // Clamped at 0 because SetDirectoryBytes may have set bytes_ below the sum of the shapes still
  // counted.
  bytes_ = std::max<std::int64_t>(bytes_ - member.recordBytes, 0);
  std::uint32_t parent = 0;
  for (const std::string& name : member.folders) {
    keyOf(parent, name, key_);
    const auto found = folders_.find(key_);
    // Every deeper key is built from this folder's number, so nothing below it can be found
    // either.
    if (found == folders_.end()) return;
    // The number is read before the erase, which invalidates found.
    parent = found->second.number;
    if (--found->second.uses == 0) folders_.erase(found);
  }
}

void MemberBounds::Clear() {
  folders_.clear();
  nextNumber_ = 1;
  members_ = 0;
  bytes_ = 0;
}

MemberShape ZipArchiveData::boundsShape(ZipEntry& entry) const {
  MemberShape shape;
  const std::string name = entry.z_origEncodedName();
  // Example: a 10-byte name with no extra field and no comment gives 46 + 10 = 56 bytes.
  shape.recordBytes = zip::kCentralHeaderSize + static_cast<std::int64_t>(name.size()) +
                      entry.z_Header()->UInt16Value(zip::central::kExtraLength) +
                      static_cast<std::int64_t>(entry.z_origEncodedComment().size());
  // A name of one component makes no folder unless the member is one: no
  // need to split it (the longest names are mostly such).
  if (name.find('/') == std::string::npos && !entry.IsDirectory()) return shape;
  std::vector<platform::Text> components;
  entry.GetPath(components);
  // The last component is the member's own node, a folder only for a folder
  // member; those above it are folders in any case.
  std::size_t folders = components.size();
  // Example: a file named a/b/c.txt yields components a, b and c.txt, and only a and b count as
  // folders.
  if (folders > 0 && !entry.IsDirectory()) --folders;
  shape.folders.reserve(folders);
  for (std::size_t level = 0; level < folders; ++level)
    shape.folders.push_back(cleanName(FolderTreeText(components[level])));
  return shape;
}

bool ZipArchiveData::admitMember(ZipEntry& entry, std::string& why, std::int32_t memberLimit) {
  // Settling first means the account already includes the unlisted entries when this member is
  // measured.
  settleUnlistedBounds();
  return bounds.Admit(boundsShape(entry), why, memberLimit);
}

// The shape is computed afresh, so it must still match the shape the entry had when it was counted
// in.
void ZipArchiveData::releaseMember(ZipEntry& entry) { bounds.Release(boundsShape(entry)); }

void ZipArchiveData::settleUnlistedBounds() {
  // Pairing takes its companions out of the list after each was read, and
  // so counted.
  if (unlistedCounted.size() < unlisted.size()) unlistedCounted.resize(unlisted.size(), true);
  if (!unlistedBoundsStale) return;
  unlistedBoundsStale = false;
  if (unlisted.empty()) return;
  const std::vector<bool> live = liveUnlisted();
  for (std::size_t u = 0; u < unlisted.size(); ++u) {
    // Only entries whose liveness differs from what the account holds are counted in or out.
    if (live[u] == unlistedCounted[u]) continue;
    const MemberShape shape = boundsShape(*unlisted[u].entry);
    if (live[u])
      bounds.Add(shape);
    else
      bounds.Release(shape);
    unlistedCounted[u] = live[u];
  }
}

void ZipArchiveData::clearBounds() {
  bounds.Clear();
  unlistedCounted.clear();
  unlistedBoundsStale = false;
}

}  // namespace archive
