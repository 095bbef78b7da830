#pragma once

// An archive object: constructed, opened on a file, a binary stream or a
// sequential output, used, and closed. Hold it in a std::shared_ptr (the
// folder tree refers back to it weakly):
//
//   auto zar = std::make_shared<archive::ZipArchive>();
//   if (!zar->Open(file, true)) ... zar->ErrorMessage() ...
//   zar->Tree(false)->StoreFolderItem(folder, true, 0, 0);
//   if (!zar->Close()) ... zar->ErrorMessage() ...
//
// The engine writes ZIP 2.0: stored and deflated entries, 32-bit sizes and
// offsets, at most 65,535 entries; what does not fit is refused with a
// message, never wrapped. Not thread-safe; progress callbacks run inline.
//
// A write past the process's file-size limit (RLIMIT_FSIZE, `ulimit -f`)
// fails like any other refused write ("File too large"), with nothing
// half-written left under a member's or an archive's name, only while the
// process ignores SIGXFSZ; otherwise the system ends the process at that
// write. The application ignores it from its start
// (platform::IgnoreFileSizeSignal); a program that uses the engine as a
// library does the same before its first write, or it may be killed there.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/engine/ZipArchiveBase.h"
#include "archive/entries/ZipProgressNotifier.h"
#include "platform/TextEncoding.h"

namespace io {
class ZipSeqOutputStream;
}  // namespace io

namespace archive {

class ZipFolderItem;

class ZipArchive : public ZipArchiveBase, public std::enable_shared_from_this<ZipArchive> {
 public:
  using MacAliasHandling = archive::MacAliasHandling;
  using EncodingArg = std::optional<platform::TextEncoding>;
  using SeqOutputPtr = std::shared_ptr<io::ZipSeqOutputStream>;

  ZipArchive();
  // Closes an archive still open; deletes the file only when this open
  // created it and that final close failed.
  ~ZipArchive() override;

  // Directory editing: a duplicate central record for entry's data under
  // another name. Returns the new index; 0 when refused; -1 on an unexpected error.
  std::int32_t AddFakeDuplicate(EntryPtr entry, const std::string& path, DatePtr date,
                                ExtraFieldPtr extra);
  bool AddFolderContents(FolderItemPtr folder, const std::string& destPath, std::int32_t macMode,
                         MacAliasHandling aliasHandling, bool includeInvisible);
  std::int32_t AddItemByStreams(SourcePtr data, std::int32_t dataLength, SourcePtr rsrc,
                                std::int32_t rsrcLength, MemoryBlockPtr macBinaryHeader,
                                const std::string& path, ExtraFieldPtr extra, DatePtr date);
  std::int32_t AddItemToRoot(FolderItemPtr item, std::int32_t macMode, bool compress);
  std::int32_t AddItemWithRawPath(FolderItemPtr item, const std::string& rawPath,
                                  std::int32_t macMode);
  // Each entry's raw path, in entry order; empty when closed.
  std::vector<platform::Text> AllEntriesAsRawPaths();
  std::int64_t CalcFolderSize(FolderItemPtr folder, std::int32_t macMode,
                              MacAliasHandling aliasHandling, bool includeInvisible);
  std::int64_t CalcItemSize(FolderItemPtr item, std::int32_t macMode);
  std::string CleanName(const std::string& name);
  // Writes the directory when it changed, closes the stream and returns the
  // object to the not-open state. False when the directory write failed.
  bool Close();
  // The archive comment as raw bytes.
  std::string Comment();
  // Squeezes the data of removed entries out of the file.
  bool Compact();
  std::int32_t DefaultOSMadeBy();
  // The entry at a 1-based index. Raises RuntimeException when not open and
  // OutOfBoundsException for an index outside 1..EntryCount().
  EntryPtr Entry(std::int32_t index);
  std::int32_t EntryCount();
  // The first entry at or after start whose stored name matches path, letter
  // case ignored; 0 when none. start may be EntryCount() + 1.
  std::int32_t EntryIdxByRawPath(const std::string& path, std::int32_t start);
  std::int32_t EntryIdxByRawPath(const platform::Text& path, std::int32_t start);
  std::int32_t EntryIdxByRawPath(const char* path, std::int32_t start) {
    return EntryIdxByRawPath(std::string(path), start);
  }
  std::string ErrorMessage();
  // Writes the directory now and leaves the archive open (not on a
  // sequential output, which cannot take it back).
  bool Flush();
  bool IsCorrupted();
  bool IsOpen();
  bool IsValidName(const std::string& name);
  bool IsWritable();

  // Mac metadata records.
  MemoryBlockPtr MakeMacBinaryHeader(FolderItemPtr file);
  MemoryBlockPtr MakeMacBinaryHeader(FolderItemPtr file, std::uint64_t dataLength,
                                     std::int32_t rsrcLength, const std::string& name);
  MemoryBlockPtr MakeMacBinaryHeader(std::uint64_t dataLength, std::int32_t rsrcLength,
                                     const std::string& name, const std::string& type,
                                     const std::string& creator, DatePtr creationDate,
                                     DatePtr modificationDate);
  ExtraFieldPtr MakeZipExtraField(FolderItemPtr file);
  // Null for a folder, or for a file without type and creator, when name is empty.
  ExtraFieldPtr MakeZipExtraField(FolderItemPtr file, const std::string& name);
  ExtraFieldPtr MakeZipExtraField(const std::string& rawBytes);
  ExtraFieldPtr MakeZipExtraField(const std::string& type, const std::string& creator,
                                  const std::string& name);

  // Savepoint of the directory start and entry count, for Rollback.
  void Mark();

  // Opens (or, writable, creates) an archive on a binary stream that the
  // caller hands over; an empty stream is a new archive.
  bool Open(BinaryStreamPtr stream, bool writable, const EncodingArg& encoding, bool scan,
            bool pairing);
  // Open(file, writable, UTF-8, no scan, pairing).
  bool Open(FolderItemPtr file, bool writable);
  // Creates a new archive file, or opens an existing one and reads its directory.
  bool Open(FolderItemPtr file, bool writable, const EncodingArg& encoding, bool scan,
            bool pairing);
  bool OpenForSequentialWriting(SeqOutputPtr stream, const EncodingArg& encoding);

  ZipProgressNotifierPtr ProgressMonitor();
  // Components cleaned and joined with "/"; no trailing "/".
  std::string RawPath(const std::vector<std::string>& components);
  std::string RawPath(const std::vector<platform::Text>& components);
  // The path of item below base; "" when item is base or lies outside it.
  std::string RawPath(FolderItemPtr base, FolderItemPtr item);
  bool RemoveEntry(std::int32_t index);
  // Puts entry at index and returns the one that was there; null when refused
  // (read-only archive, or no entry given).
  EntryPtr ReplaceEntry(std::int32_t index, EntryPtr entry);
  bool Rollback();
  bool SetComment(const std::string& comment);
  void SetDefaultOSMadeBy(std::int32_t os);
  void SetProgressMonitor(ZipProgressNotifierPtr monitor);
  bool UsesAppleDittoFormat();
  // The root of the folder tree, built from the entries when none is cached
  // or rebuild is asked for. Raises RuntimeException when not open.
  std::shared_ptr<ZipFolderItem> Tree(bool rebuild);
  // Runs extract, an extraction of many members, with the folder of each
  // member held open for the next member of the same folder and the time
  // zone read once; the folder is let go when extract returns.
  bool ExtractHoldingFolders(const std::function<bool()>& extract);
  // Index of entry (by identity); 0 when it is not in the list.
  std::int32_t IndexOfEntry(const EntryPtr& entry);
  // Length of the archive file; -1 when the archive was never opened on a file.
  std::int64_t ArchiveSize();

  bool AddMacSpecifica() const { return mAddMacSpecifica; }
  void SetAddMacSpecifica(bool value) { mAddMacSpecifica = value; }

  static platform::TextEncoding EncodedAsDOSLatinUS();
  static platform::TextEncoding EncodedAsMacDefault();
  static platform::TextEncoding EncodedAsUnicode();
  static platform::TextEncoding EncodedAsWinLatin1();
  // The version of the archive engine.
  static double Version() { return 3.0202; }

 private:
  bool runOpen(bool haveTarget, const char* missingTarget, const std::function<bool()>& body);
  void resetForOpen();
  void abandonOpen();
  bool startNewArchive(BinaryStreamPtr stream, bool writable);
  bool readExistingArchive(BinaryStreamPtr stream, bool writable, bool scan, bool pairing);
  bool finishOpen(bool writable, bool opened);
  // Whether a read of the archive failed while it was opened; errmsg then
  // says the system's reason.
  bool openReadFailed();
  // Moves the directory start behind every member the directory lists.
  void placeWritesBehindMembers();
  // Reads what StandingDirectory keeps of an opened archive; false when the
  // file cannot be read.
  bool keepStandingDirectory();
  // True, with errmsg, when entry's record cannot be listed here: it is
  // another archive's, or its data lies where this archive's next member or
  // directory goes (an entry rolled back), so the record would point at
  // bytes that are not its member.
  bool refusedAsNotHeldHere(const EntryPtr& entry);
  // The stages of Compact, in their order.
  struct CompactMove;
  bool compactionRefused();
  bool planCompaction(std::vector<CompactMove>& moves);
  static std::int64_t compactedEnd(const std::vector<CompactMove>& moves);
  bool writeDirectoryBeforeMoving();
  bool moveMembers(const std::vector<CompactMove>& moves);
  bool writeDirectoryAfterMoving(std::int64_t end);
  // The directory write of Close and Flush; false also after a compaction
  // that may have damaged an entry.
  bool writeDirectoryAndCheck();
};

using ZipArchivePtr = std::shared_ptr<ZipArchive>;

}  // namespace archive
