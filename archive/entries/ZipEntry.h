#pragma once

// One member of an archive, as its callers see it. Only the archive engine
// makes entries (ZipEntry::Create); they are held by shared_ptr, never copied,
// and found in the archive's list by identity.
//
// Record readers read the shared central directory record at each call.
// Setters that change the record (attributes, host system, text flag), the
// comment or the central extra field mark the archive modified, so the change
// reaches the file when the archive is closed. On an archive that takes no
// changes they change nothing and leave its answer ("Archive was opened
// read-only", with the reason) in ErrorMessage.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/entries/ZipEntryBase.h"

namespace platform {
class Date;
class OpenFolder;
}  // namespace platform

namespace archive {

class ZipEntry : public ZipEntryBase {
 public:
  using FolderItemPtr = std::shared_ptr<platform::FolderItem>;

  // Makes an entry and runs ZipEntryBase::Constructor on it.
  static std::shared_ptr<ZipEntry> Create(std::shared_ptr<ZipArchiveData> d,
                                          MemoryBlockPtr header, std::string_view rawName,
                                          ZipExtraFieldPtr extra, std::string_view rawComment);

  // Mac metadata and extraction.
  virtual void ApplyMacBinaryInformation(FolderItemPtr target, MemoryBlockPtr header);
  // Method 0 or 8, not encrypted and not a folder.
  virtual bool CanExtract();
  virtual platform::Text Comment();
  virtual std::uint32_t CompressedSize();
  virtual std::int32_t CompressionMethod();
  virtual void EnableFileLocking(bool enable);
  virtual void EnableMacBinary1Detection(bool enable);
  // The text of the entry's last failure; empty when none.
  virtual std::string ErrorMessage();
  // Signed: with a Unix mode in the high 16 bits a regular file's value is negative.
  virtual std::int32_t ExternalFileAttributes();
  // The member's data in memory, or null with ErrorMessage set.
  virtual MemoryBlockPtr Extract(bool decodeMacData);
  virtual bool Extract(bool decodeMacData, OutputPtr dataOut, OutputPtr rsrcOut,
                       MemoryBlockPtr& macHeader);
  virtual bool Extract(FolderItemPtr dest);
  // Makes the member at dest (the item itself): a file, a folder or a link,
  // with its time, permissions (never set-ID or sticky bits), invisibility
  // and Mac metadata. A folder that stood at dest before the extraction
  // began is left as it is; one that an earlier member made (through
  // MakeDestination) is set. A link whose target would leave the folder the
  // archive is extracted into is refused; a link at dest is replaced, never
  // followed.
  // A failed member is removed unless keepOnFailure (an abort always removes it).
  virtual bool Extract(FolderItemPtr dest, bool decodeMacData, bool setExecutable,
                       bool keepOnFailure, bool ignoreBadMacData);
  // Extract(dest) for a member placed levelsAbove folders higher than its
  // path in the archive (a subtree or a single member extracted on its own):
  // its link may climb that much less, so it stays inside the folder
  // actually extracted into. folderMadeForIt: the caller has just made the
  // folder at dest for this member (a folder that was there before keeps
  // its mode, dates and Mac metadata). folder: the folder dest stands in,
  // held open by the caller, which every item of the member is then made,
  // renamed and removed in by its name; without one, the folder dest's path
  // names (or the one MakeDestination last made it in) is opened.
  bool ExtractLifted(FolderItemPtr dest, std::size_t levelsAbove, bool folderMadeForIt = false,
                     std::shared_ptr<platform::OpenFolder> folder = nullptr);
  // False with ErrorMessage set when the member's records alone show that
  // Extract(dest) would refuse it (no local header where they say, headers
  // that disagree, encryption, an unknown method, stored sizes that differ,
  // a damaged companion's records), so that nothing is made for it.
  bool RecordsAllowExtraction();
  // The local extra field, read from the archive at each call (the stream's
  // position is put back); null with ErrorMessage set when the archive is
  // closed or no local header stands at the recorded offset.
  virtual ZipExtraFieldPtr ExtraField();
  // The central extra field itself; raises RuntimeException when it is not locked.
  virtual ZipExtraFieldPtr ExtraFieldInCentralDir();
  virtual bool GetMacBinaryHeader(MemoryBlockPtr& header);
  // Fills components with the path components, outermost first.
  virtual void GetPath(std::vector<platform::Text>& components);
  virtual bool IsDirectory();
  virtual bool IsEncrypted();
  virtual bool IsTextFile();
  // The item the member's path names below base, folders on the way created;
  // null, with ErrorMessage saying why, for a path that would leave base (a
  // ".." component, an absolute name, or a symbolic link on the way) or a
  // folder on the way that could not be made.
  virtual FolderItemPtr MakeDestination(FolderItemPtr base, bool followAliases);
  virtual FolderItemPtr MakeDestinationChild(FolderItemPtr parent,
                                             const platform::Text& component,
                                             bool followAliases);
  // The last path component; empty for an entry with none.
  virtual platform::Text Name();
  // The host system byte of "version made by", 0 to 255.
  virtual std::int32_t OSMadeBy();
  // The stored name as text, components joined by "/".
  virtual platform::Text RawPath();
  // Compares path, in the archive's name encoding, with the stored name,
  // ignoring letter case.
  virtual bool SameRawPath(const platform::Text& path);
  virtual void SetComment(const platform::Text& comment);
  virtual void SetExternalFileAttributes(std::int32_t attributes);
  // Null installs an empty field; the field given becomes locked. A field
  // over 65,535 bytes is refused, with ErrorMessage saying so.
  virtual void SetExtraFieldInCentralDir(ZipExtraFieldPtr field);
  // Stores the low byte as the host system.
  virtual void SetOSMadeBy(std::int32_t os);
  virtual void SetTextFileFlag(bool isText);
  virtual std::uint32_t Size();
  // The modification time in local time; null when time and date are both 0.
  virtual std::shared_ptr<platform::Date> Time();
  // The local time zone's current offset from UTC, east positive.
  virtual std::int32_t UTCOffsetInMinutes();
  virtual bool Verify();

 private:
  ZipEntry() = default;
  // The first Finder information the file system refused while an extracted
  // item was finished (a File Manager result; 0 when all was kept).
  std::int32_t finderInfoRefusal = 0;
  void setHeaderUInt16(std::int32_t offset, std::uint16_t value);
  void setHeaderUInt32(std::int32_t offset, std::uint32_t value);
  // The component as a file name on disk; false when it would leave its
  // folder (".." or a NUL byte), with the reason in why when it is given.
  // Empty for a component that names nothing.
  bool destinationName(const platform::Text& component, std::string& name,
                       std::string* why = nullptr);
  bool recordsAllowExtraction(bool decodeMacData, bool ignoreBadMacData);
  // MakeDestinationChild, with the reason in why when there is no child.
  FolderItemPtr destinationChild(FolderItemPtr parent, const platform::Text& component,
                                 std::string& why);
  // ApplyMacBinaryInformation; a file still under its unfinished name gets
  // its Mac name only once it holds its own.
  void applyMacBinaryInformation(const FolderItemPtr& target, const platform::MemoryBlock& header,
                                 bool withMacName);
  void giveMacBinaryName(const FolderItemPtr& target, const platform::MemoryBlock& header);
  // One run of extractOnto, stage by stage (ZipEntryExtract.cpp).
  class ExtractCall;
  bool extractOnto(FolderItemPtr dest, bool decodeMacData, bool setExecutable,
                   bool keepOnFailure, bool ignoreBadMacData, std::size_t levelsAbove,
                   bool folderMadeForIt, std::shared_ptr<platform::OpenFolder> folder);
};

using ZipEntryPtr = std::shared_ptr<ZipEntry>;

}  // namespace archive
