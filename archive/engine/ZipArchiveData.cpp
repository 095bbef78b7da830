/*
 * Implements the shared archive record's name handling, lookups and extraction folder bookkeeping.
 * The archive encoding chosen at construction (UTF-8) governs how decodeFromZip tags stored bytes,
 * how encodeForZip converts text and how lookup compares names. isFakeEntry reads the archive
 * stream when the caller has no local flags. folderOfMember takes destinationFolder on every call
 * and reuses or keeps heldFolder only while holdingFolders is positive.
 */
#include "archive/engine/ZipArchiveData.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "archive/entries/ZipConfig.h"
#include "archive/entries/ZipEntry.h"
#include "archive/entries/ZipRecords.h"
#include "platform/AsciiText.h"
#include "platform/BinaryStream.h"
#include "platform/FolderItem.h"
#include "platform/MemoryBlock.h"

namespace archive {

ZipArchiveData::ZipArchiveData()
    : archiveEncoding(platform::Encodings::UTF8()),
      dosLatinUS(platform::Encodings::DOSLatinUS()),
      filenameEncoding(findFileNameEncoding()) {
  setArchiveEncoding(platform::Encodings::UTF8());
}

ZipArchiveData::~ZipArchiveData() = default;

std::string ZipArchiveData::cleanName(std::string_view component) const {
  std::string cleaned(component);
  for (char& c : cleaned) {
    // With the switch off, "a/b\c" becomes "a-b-c"; with it on, "a:b\c", with the backslash kept.
    if (c == '/')
      c = ZipConfig::EmulateOSXRenaming ? ':' : '-';
    else if (c == '\\' && !ZipConfig::EmulateOSXRenaming)
      c = '-';
  }
  return cleaned;
}

platform::Text ZipArchiveData::cleanName(const platform::Text& component) const {
  return platform::Text(cleanName(std::string_view(component.Bytes())), component.Encoding());
}

platform::Text ZipArchiveData::decodeFromZip(std::string_view stored) const {
  return platform::DefineEncoding(std::string(stored), archiveEncoding);
}

std::string ZipArchiveData::encodeForZip(const platform::Text& text) const {
  // Text that carries no encoding is taken as the system default before it is compared or
  // converted.
  const platform::TextEncoding from =
      text.Encoding().value_or(platform::Encodings::SystemDefault());
  // Names read from this archive go back byte for byte, even where they are
  // not valid text in the archive encoding.
  if (from == archiveEncoding) return text.Bytes();
  // Code page 437 is converted to directly: a detour through Windows Latin 1
  // would lose the characters that only code page 437 has.
  return platform::ConvertBytes(text.Bytes(), from, archiveEncoding);
}

std::string ZipArchiveData::encodeUtf8ForZip(std::string_view utf8) const {
  return encodeForZip(platform::Text(std::string(utf8), platform::Encodings::UTF8()));
}

platform::TextEncoding ZipArchiveData::findFileNameEncoding() const {
  return platform::Encodings::UTF8();
}

void ZipArchiveData::setArchiveEncoding(const std::optional<platform::TextEncoding>& encoding) {
  archiveEncoding = encoding.value_or(filenameEncoding);
}

bool ZipArchiveData::archiveEncodingIsUTF8() const {
  return archiveEncoding == platform::Encodings::UTF8();
}

bool ZipArchiveData::isFakeEntry(const MemoryBlockPtr& centralRecord, std::int32_t localFlags) {
  const std::uint16_t flags = centralRecord->UInt16Value(zip::central::kFlags);
  if ((flags & zip::kFlagDataDescriptor) == 0) return false;
  // The two-byte bound check keeps the read inside the file; the stream is left just after the
  // flags.
  if (localFlags == -1) {
    if (!zipStream) return false;
    const std::uint64_t at =
        std::uint64_t{centralRecord->UInt32Value(zip::central::kLocalHeaderOffset)} +
        zip::local::kFlags;
    if (at + 2 > zipStream->Length()) return false;
    zipStream->SetPosition(at);
    localFlags = zipStream->ReadUInt16();
  }
  // Example: central flags 0x0808 (bit 3 set) make a fake entry only when the local flags are
  // 0x0800.
  return localFlags == zip::WithoutDataDescriptor(flags);
}

std::int32_t ZipArchiveData::lastInStr(std::string_view text, std::string_view pattern) {
  if (pattern.empty() || pattern.size() > text.size()) return 0;
  // The index counts down from the last possible start, so the first match found is the last one;
  // for text "abAB" and pattern "ab" the scan starts at 2, matches "AB" and returns 3.
  for (std::size_t at = text.size() - pattern.size() + 1; at-- > 0;)
    if (platform::AsciiEqualsIgnoringCase(text.substr(at, pattern.size()), pattern))
      return static_cast<std::int32_t>(at) + 1;
  return 0;
}

std::int32_t ZipArchiveData::lookup(std::string_view stored, std::int32_t start) const {
  const bool utf8 = archiveEncodingIsUTF8();
  std::string wanted;  // stored converted to UTF-8 once, for case-insensitive comparison
  // A start below 1 is raised to 1, since element 0 of entries_1 is null.
  for (std::int32_t i = std::max(start, 1); i <= EntryCount(); ++i) {
    const std::string name = entries_1[static_cast<std::size_t>(i)]->z_origEncodedName();
    // Exact bytes win before any case-insensitive match, so an exact name later in the list still
    // loses to a case-only match earlier.
    if (name.size() == stored.size() && name == stored) return i;
    if (utf8) {
      if (platform::EqualsIgnoringCase(name, stored)) return i;
      continue;
    }
    // Stored is converted to UTF-8 once, on the first name that needs it; each entry's name is
    // converted on every pass.
    if (wanted.empty())
      wanted = platform::ConvertBytes(stored, archiveEncoding, platform::Encodings::UTF8());
    if (platform::EqualsIgnoringCase(
            platform::ConvertBytes(name, archiveEncoding, platform::Encodings::UTF8()), wanted))
      return i;
  }
  return 0;
}

std::int32_t ZipArchiveData::shiftLeft16(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  // Example: 0x1234 gives mb4 {0x12, 0x34, 0, 0} and returns 0x12340000; a value with bit 15 set
  // comes out negative.
  mb4 = {static_cast<std::uint8_t>((bits >> 8) & 0xFF), static_cast<std::uint8_t>(bits & 0xFF), 0,
         0};
  return static_cast<std::int32_t>((std::uint32_t{mb4[0]} << 24) | (std::uint32_t{mb4[1]} << 16));
}

std::int32_t ZipArchiveData::shiftRight16(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  // Example: 0x12345678 gives 0x1234; the sign bit lands in bit 15, so the result stays 0 to
  // 65535.
  mb4 = {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>((bits >> 16) & 0xFF),
         static_cast<std::uint8_t>((bits >> 8) & 0xFF), static_cast<std::uint8_t>(bits & 0xFF)};
  return static_cast<std::int32_t>((std::uint32_t{mb4[0]} << 8) | mb4[1]);
}

void ZipArchiveData::noteFolderMadeByExtraction(const platform::FolderItem::Identity& folder) {
  // A folder whose identity cannot tell later items apart is not recorded, so
  // folderMadeByExtraction answers false for it.
  if (folder.TellsLaterItemsApart()) foldersMade.insert(folder);
}

std::shared_ptr<platform::OpenFolder> ZipArchiveData::folderOfMember(const platform::FolderItem& item,
                                                                     int& error) {
  error = 0;
  const std::string_view path = item.PosixPath();
  const std::size_t slash = path.rfind('/');
  // Taken by the one extraction that follows MakeDestination and let go
  // then: held on, it would keep a folder the user removed since alive
  // under its old path (and its inode number taken).
  const std::shared_ptr<platform::OpenFolder> made = std::exchange(destinationFolder, nullptr);
  // The match compares the item's path up to its last slash; a path without a slash skips both
  // shortcuts and opens its parent.
  if (made && slash != std::string_view::npos && path.substr(0, slash) == made->PosixPath()) return made;
  if (heldFolder && slash != std::string_view::npos && path.substr(0, slash) == heldFolder->PosixPath()) {
    return heldFolder;
  }
  const auto parent = item.Parent();
  if (!parent) {
    // An item without a parent has no folder to open, so the call fails with EINVAL.
    error = EINVAL;
    return nullptr;
  }
  std::shared_ptr<platform::OpenFolder> folder = platform::OpenFolder::Open(*parent, error);
  // A newly opened folder replaces any held one, and only while a multi-member extraction runs.
  if (holdingFolders > 0 && folder) heldFolder = folder;
  return folder;
}

bool ZipArchiveData::folderMadeByExtraction(const platform::FolderItem::Identity& folder) const {
  return folder.TellsLaterItemsApart() && foldersMade.contains(folder);
}

}  // namespace archive
