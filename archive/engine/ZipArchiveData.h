#pragma once

// The record that an open archive shares with everything that belongs to it:
// the archive object, every entry and every extra field hold the same record.
// It carries the archive stream and file, the entry list, the name encoding,
// the progress listener, the copy chunk size, the "directory must be
// rewritten" flag and the cached root of the folder tree.
//
// Ownership: the record holds its entries (entries_1) and the cached tree
// root; entries hold the record in turn. ZipArchive::Close empties the entry
// list, and destroying the archive object also drops the cached tree, so no
// ownership cycle outlives the archive object. Entries and tree nodes that a
// caller still holds keep the record alive on their own.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/engine/MemberBounds.h"
#include "platform/FolderItem.h"
#include "platform/OpenFolder.h"
#include "platform/TextEncoding.h"

namespace platform {
class BinaryStream;
class FolderItem;
class MemoryBlock;
}  // namespace platform

namespace io {
class ZLibInflator;
}  // namespace io

namespace archive {

class ZipEntry;
class ZipFolderItem;
class ZipProgressNotifier;

class ZipArchiveData {
 public:
  using EntryPtr = std::shared_ptr<ZipEntry>;
  using MemoryBlockPtr = std::shared_ptr<platform::MemoryBlock>;
  // Stored name bytes (one trailing "/" removed) to entry, as the directory
  // reader finds them; compared byte for byte, so names that differ only in
  // letter case stay apart.
  using NameDictionary = std::unordered_map<std::string, EntryPtr>;

  ZipArchiveData();
  ~ZipArchiveData();
  ZipArchiveData(const ZipArchiveData&) = delete;
  ZipArchiveData& operator=(const ZipArchiveData&) = delete;

  // Attaches AppleDouble companions ("._name", also below "__MACOSX/") to the
  // entries they describe and takes them and the "__MACOSX/" folders out of
  // the entry list; sets dittoFormat when it attached one.
  void mergeDittoEntries(NameDictionary& names);

  // One path component made storable: "/" becomes "-" (":" while
  // ZipConfig::EmulateOSXRenaming is on) and, with the switch off, "\" too.
  std::string cleanName(std::string_view component) const;
  std::string cleanName(const char* component) const {
    return cleanName(std::string_view(component));
  }
  platform::Text cleanName(const platform::Text& component) const;

  // Stored bytes tagged with the archive encoding; nothing is converted.
  platform::Text decodeFromZip(std::string_view stored) const;
  // Text converted to the archive encoding: the stored form. Text without an
  // encoding is taken as the system's default (UTF-8).
  std::string encodeForZip(const platform::Text& text) const;
  // Program text (UTF-8) converted to the archive encoding.
  std::string encodeUtf8ForZip(std::string_view utf8) const;

  // The default name encoding: UTF-8.
  platform::TextEncoding findFileNameEncoding() const;
  const platform::TextEncoding& ArchiveEncoding() const { return archiveEncoding; }
  // Sets the archive encoding; no encoding stands for UTF-8.
  void setArchiveEncoding(const std::optional<platform::TextEncoding>& encoding);
  // True when names are stored as UTF-8 (the ZipIt mark and flag bit 11 apply).
  bool archiveEncodingIsUTF8() const;

  // A central record that describes another entry's data: bit 3 set in its
  // flags and the local header's flags equal to them without bit 3. With
  // localFlags -1 the local flags are read from the archive stream (which is
  // left after them); a header outside the archive gives false.
  bool isFakeEntry(const MemoryBlockPtr& centralRecord, std::int32_t localFlags);

  // 1-based position of the last occurrence of pattern in text, letter case
  // ignored, overlapping hits counted; 0 when none.
  static std::int32_t lastInStr(std::string_view text, std::string_view pattern);
  // Index of the first entry at or after start whose stored name equals
  // stored, letter case ignored; 0 when none.
  std::int32_t lookup(std::string_view stored, std::int32_t start) const;

  // The low 16 bits of value moved into the high half (as a signed pattern).
  std::int32_t shiftLeft16(std::int32_t value);
  // The high half of value's 32-bit pattern, 0 to 65535. The engine itself
  // never needs it; it stays as shiftLeft16's counterpart for callers.
  std::int32_t shiftRight16(std::int32_t value);

  // Entries at indices 1 to size()-1; element 0 is never used and stays
  // null, every other element holds an entry.
  std::vector<EntryPtr> entries_1{nullptr};
  std::int32_t EntryCount() const { return static_cast<std::int32_t>(entries_1.size()) - 1; }

  // A member that pairing took out of the list but that the file still
  // holds: a companion (owner: the entry it describes, which may itself be an
  // unlisted companion) or a "__MACOSX/" folder (no owner). next is the listed
  // entry it stood before in the directory (null at the end), so that a
  // directory written back keeps the order it had. Owner and next are held,
  // not merely pointed to: an entry removed meanwhile must not be taken for a
  // new one made at the same address.
  struct UnlistedMember {
    EntryPtr entry;
    EntryPtr owner;
    EntryPtr next;
  };
  // Every member the directory holds, in directory order: the listed entries
  // and each unlisted member whose owner is still in the list, in the place
  // it had before the listed entry that followed it. A member whose owner was
  // removed or replaced goes with it.
  std::vector<EntryPtr> directoryMembers() const;
  // Called whenever an entry leaves the list (removed, replaced, rolled back).
  void entryLeftList() { unlistedBoundsStale = true; }
  // Drops the unlisted members (closing, opening again).
  void clearUnlisted() {
    unlisted.clear();
    unlistedCounted.clear();
    unlistedBoundsStale = false;
  }

  // The account of the members against the bounds an opened archive keeps.
  // Counted in as each record is read or each member is added, counted out
  // as it leaves; a read-only archive drops it once opened.
  MemberBounds bounds;
  // The member as the bounds see it.
  MemberShape boundsShape(ZipEntry& entry) const;
  // Counts entry in (false, with the bound's message in why, when it would
  // pass one; memberLimit as for MemberBounds::Admit) and out again.
  bool admitMember(ZipEntry& entry, std::string& why, std::int32_t memberLimit = kMaxMembers);
  void releaseMember(ZipEntry& entry);
  // Counts out the companions that left the directory with their owner (and
  // in again those whose owner came back); due after an entry left the list.
  void settleUnlistedBounds();
  void clearBounds();

  // Folders that extraction made while the archive is open. A folder member
  // extracted onto one of them (sub/ after sub/f, one member at a time)
  // still gives it its mode and dates; a folder that stood before the
  // extraction began is left as its owner made it.
  void noteFolderMadeByExtraction(const platform::FolderItem::Identity& folder);
  bool folderMadeByExtraction(const platform::FolderItem::Identity& folder) const;
  void forgetFoldersMadeByExtraction() {
    foldersMade.clear();
    destinationFolder.reset();
  }

  // The folder item's member goes into, opened. While an extraction of many
  // members runs (holdingFolders), the folder of the last member is kept
  // open for the next one of the same folder, which then neither opens it
  // again nor has the system walk its whole path. Let go when that
  // extraction ends: held longer, it could outlive a folder the user
  // replaced in the meantime. Null with the errno value in error.
  // The folder MakeDestination last reached, by descriptors from its base,
  // is taken by the next call for a member of that folder, before any of
  // these: the member then lands in the folder that was made, even if a
  // link took its path since. Any next call lets it go.
  std::shared_ptr<platform::OpenFolder> folderOfMember(const platform::FolderItem& item, int& error);
  int holdingFolders = 0;
  std::shared_ptr<platform::OpenFolder> heldFolder;
  std::shared_ptr<platform::OpenFolder> destinationFolder;

  std::int32_t copyChunkSize = 0;    // bytes per copy step; 16384 once the archive is set up
  std::int32_t defaultOSMadeBy = 0;  // host system byte for new entries
  bool dirty = false;                // the central directory must be rewritten
  // An entry's comment or central extra field changed since the directory
  // the close will write was last checked: the next edit checks it again
  // before its first byte.
  bool recordFieldsChanged = false;
  // Empty while the archive takes changes (and while an open reads it);
  // otherwise the text its changing operations answer. An entry's setters,
  // which have no result to refuse with, leave the entry as it is and give
  // this text as its error.
  std::string changesRefused;
  bool dittoFormat = false;  // AppleDouble companions were merged
  std::shared_ptr<ZipProgressNotifier> monitor;
  std::shared_ptr<platform::FolderItem> theFile;
  // Little-endian; non-null exactly while the archive is open.
  std::shared_ptr<platform::BinaryStream> zipStream;
  // The cached root of the folder tree (ZipArchive::Tree).
  std::shared_ptr<ZipFolderItem> tree;
  // An inflater that has finished a member, kept without a source for the
  // next one: making zlib's state and 32 KiB window anew for every small
  // member cost more than inflating it.
  std::shared_ptr<io::ZLibInflator> spareInflater;

 private:
  platform::TextEncoding archiveEncoding;
  // Kept with the record's other encodings, though no operation reads it.
  platform::TextEncoding dosLatinUS;
  platform::TextEncoding filenameEncoding;
  std::array<std::uint8_t, 4> mb4{};     // big-endian scratch of the bit shifts
  std::vector<UnlistedMember> unlisted;  // in directory order
  // Which unlisted members the bounds count; members pairing added are
  // counted from their read.
  std::vector<bool> unlistedCounted;
  bool unlistedBoundsStale = false;
  // By device and inode, so that any path to a folder finds it, and by birth
  // time or handle, so that a folder made later under a freed inode number
  // is not taken for one of them. A folder on a file system that gives
  // neither is not noted: it is left as the user's rather than risk giving
  // a user's folder the archive's mode.
  std::set<platform::FolderItem::Identity> foldersMade;

  // For each unlisted member, whether its owner chain ends in the list.
  std::vector<bool> liveUnlisted() const;
};

using ZipArchiveDataPtr = std::shared_ptr<ZipArchiveData>;

}  // namespace archive
