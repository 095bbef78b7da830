#pragma once

// The state of an archive object and the engine's internal operations (those
// whose names begin with z_). ZipArchive is the public face built on it.
//
// Error convention of the whole engine: an operation reports failure through
// its result (false, null, 0 or a negative code) and leaves a text in errmsg,
// which ZipArchive::ErrorMessage returns; a success does not clear an older
// text. An exception inside an operation that catches (the adders, the entry
// writer, the directory writer, opening, compaction, extraction) becomes
// that operation's text followed by ": " and the exception's own message, so
// the cause is kept. Misuse of the other operations (an archive that must be
// open and is not, an index out of range) raises platform::RuntimeException
// or OutOfBoundsException to the caller.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/engine/MemberBounds.h"
#include "archive/engine/StandingDirectory.h"
#include "archive/engine/ZipArchiveData.h"

namespace platform {
class BinaryStream;
class Date;
class FolderItem;
class MemoryBlock;
}  // namespace platform

namespace io {
class KrolsFolderItem;
class SeqDataInputStream;
}  // namespace io

namespace archive {

class ZipEntry;
class ZipExtraField;

namespace ZipConfig {
struct LongFileHeader;
struct ShortFileHeader;
}  // namespace ZipConfig

// What a folder walk does with Finder aliases.
enum class MacAliasHandling : std::int32_t {
  KeepAlias = 0,
  SkipAlias = 1,
  FollowAliasSkipFolders = 2,
  FollowAliasKeepFolders = 3,
};

class ZipArchiveBase {
 public:
  using BinaryStreamPtr = std::shared_ptr<platform::BinaryStream>;
  using DatePtr = std::shared_ptr<platform::Date>;
  using EntryPtr = std::shared_ptr<ZipEntry>;
  using ExtraFieldPtr = std::shared_ptr<ZipExtraField>;
  using FolderItemPtr = std::shared_ptr<platform::FolderItem>;
  using KrolsItemPtr = std::shared_ptr<io::KrolsFolderItem>;
  using KrolsItemList = std::vector<KrolsItemPtr>;
  using MemoryBlockPtr = std::shared_ptr<platform::MemoryBlock>;
  using SourcePtr = std::shared_ptr<io::SeqDataInputStream>;

  // z_zip's failure codes, the numbers its callers have always been given.
  static constexpr std::int32_t kBadParameter = -50;     // name or extra field refused
  static constexpr std::int32_t kSourceNotOpened = -38;  // a data or resource source
  static constexpr std::int32_t kStoreFailed = -2;       // reading, writing or a limit
  // z_addItem's code for an exception while an item was added.
  static constexpr std::int32_t kItemUnexpected = -1;
  // What an exception while a member is stored reads as, before its cause.
  static constexpr const char* kStoreUnexpected = "An unexpected error occured while storing an item";

  virtual ~ZipArchiveBase();
  ZipArchiveBase(const ZipArchiveBase&) = delete;
  ZipArchiveBase& operator=(const ZipArchiveBase&) = delete;

  // Adding from disk (folder walk and per-item adder).

  // Adds every item of folder below destPath (a raw path, "" for the root).
  // Returns the bytes added (or, with sizeOnly, the bytes that would be), or
  // -1 when the walk was stopped or the archive takes no changes.
  std::int64_t z_addFolderContents(FolderItemPtr folder, const std::string& destPath,
                                   MacAliasHandling aliasHandling, std::int32_t macMode,
                                   bool includeInvisible, bool sizeOnly, bool compress);
  // Adds one file, folder or symbolic link under rawPath.
  std::int64_t z_addItem(KrolsItemPtr item, const std::string& rawPath, std::int32_t macMode,
                         bool sizeOnly, bool compress);
  // The worker of z_addFolderContents over a walk that the caller already made.
  std::int64_t z_addFolderContents(FolderItemPtr folder, const std::string& destPath,
                                   MacAliasHandling aliasHandling, std::int32_t macMode,
                                   bool includeInvisible, bool sizeOnly, bool compress,
                                   KrolsItemList& files, KrolsItemList& folders);
  // Lists the files and the folders of folder, in name order.
  void z_getAffectedFolderContents(FolderItemPtr folder, MacAliasHandling aliasHandling,
                                   bool includeInvisible, KrolsItemList& files,
                                   KrolsItemList& folders);

  // Writes one member at the directory start: the local header, then the
  // data of data (dataLength bytes) - or, with a MacBinary header, the header,
  // the data fork and the resource fork, each padded to 128 bytes - stored or
  // deflated. Returns the new entry's index; 0 when the listener stopped it
  // ("Aborted"); kBadParameter, kSourceNotOpened or kStoreFailed on failure,
  // with errmsg set.
  std::int32_t z_zip(SourcePtr data, std::int32_t dataLength, SourcePtr rsrc,
                     std::int32_t rsrcLength, MemoryBlockPtr macBinaryHeader,
                     const std::string& name, DatePtr date, ExtraFieldPtr extra, bool compress);

  // Where the entry writer stands: a store of several members that fails
  // goes back to it, so that the archive lists what it listed before.
  struct StoreSavepoint {
    std::int64_t dirStart = 0;
    std::int32_t entries = 0;
  };
  StoreSavepoint z_storeSavepoint() const;
  // Drops the entries added since the savepoint (the next member or the
  // directory is written over their bytes) and the folder tree's nodes that
  // held only them. False, changing nothing, when the archive lists fewer
  // entries than then or its directory start lies before the savepoint's,
  // and on an archive opened read-only ("Archive was opened read-only").
  bool z_rollbackTo(const StoreSavepoint& savepoint);

 protected:
  ZipArchiveBase();

  // Reports a failing item of a folder walk to the listener; true to stop.
  bool z_abort(FolderItemPtr item, std::int32_t code, const std::string& message, bool mayContinue);
  // True, with errmsg, when a walk that adds would find every item refused:
  // the archive takes no changes.
  bool refusesWalk(bool sizeOnly);

  // Compaction.
  void z_ArrayQuickSort(std::int32_t low, std::int32_t high);
  std::int32_t z_Compare(std::int32_t a, std::int32_t b);
  void z_copy(std::int32_t source, std::int32_t destination, std::int32_t count);

  // A new block with the same bytes and byte order; null for an empty block.
  // A null block raises platform::NilObjectException.
  MemoryBlockPtr z_cloneMB(const MemoryBlockPtr& block);
  // The central directory record that a local file header stands for; the
  // caller sets the local header offset.
  ZipConfig::LongFileHeader z_convertShortToLongHeader(const ZipConfig::ShortFileHeader& local);
  // Seconds to the 32-bit field of a MacBinary date (low 32 bits).
  std::int32_t z_dblToLong(double value);

  // Recovery of damaged archives.
  bool z_findEndOfData(BinaryStreamPtr stream, MemoryBlockPtr block, bool& stop);
  bool z_findPreviousEntry(std::int64_t compressedSize, std::int64_t position,
                           MemoryBlockPtr& block);

  // The 128-byte MacBinary III header (big-endian). An empty name raises
  // platform::RuntimeException.
  MemoryBlockPtr z_makeMBHdr(std::uint64_t dataLength, std::int32_t rsrcLength,
                             const std::string& name, const std::string& type,
                             const std::string& creator, DatePtr creationDate,
                             DatePtr modificationDate, FolderItemPtr file);

  // Sets errmsg to "Archive was opened read-only" (with the reason, when the
  // archive opened read-only although writing was asked for), or, after a
  // failed write, to that failure.
  void z_noWriteMsg();
  // Hands the entries the archive's answer to a change, as writeMode and
  // the reason of a read-only open or a failed write now give it.
  void shareWriteMode();

  // Whether the entry writer may write into the archive now: it is writable,
  // no earlier write failed, and - before the first bytes of an edit go over
  // the directory in the file - the directory the close will write is one
  // the writer accepts. Otherwise errmsg says why and nothing was written.
  bool readyToWrite();
  // Assembles the directory and end record that the writer would put at
  // start, with every check the writer makes; false, with errmsg, when it
  // would refuse them.
  bool buildDirectory(std::int64_t start, std::string& bytes);
  // True, with errmsg, when the writer would refuse a directory at start.
  bool directoryRefused(std::int64_t start);
  // True, with errmsg, when a directory of directoryBytes at start, with the
  // end record and an archive comment of commentBytes, would end the file
  // past 4 GiB: without ZIP64 records an archive stays within what the
  // format's 32-bit sizes and offsets describe.
  bool passesArchiveSize(std::int64_t start, std::int64_t directoryBytes, std::size_t commentBytes);
  // After a write that failed, or a directory refused once an edit had
  // written: makes the file an archive every reader reads again - the
  // directory of the members where they now stand, or the directory that
  // stood before the edit when nothing but a directory was written since
  // (or when the other cannot be written) - and takes no further changes.
  void keepReadableAfterFailedWrite();
  // Runs keepReadableAfterFailedWrite when a write of the archive stream
  // failed; true when one did. Every operation that writes calls it before
  // it returns, so that the caller never holds a file without a directory.
  bool repairAfterFailedWrite();
  // The misuse that raises: an operation that needs the entry list on an
  // archive that is not open (RuntimeException), an entry index outside
  // 1..last (OutOfBoundsException).
  void requireEntries() const;
  static void requireEntryIndex(std::int32_t index, std::int32_t last);
  // A lookup path to its stored form: one leading "/" dropped, "" becomes "/".
  std::string z_pathToEncName(const std::string& path);
  // The bytes of a lookup path as stored, before any encoding: the same
  // rule for paths in UTF-8 and for those already in the archive's encoding.
  static std::string_view z_storedPath(std::string_view path);
  // Loads the entries: from the central directory, or with scan from the
  // local file headers. entriesRead tells whether it worked.
  void z_readDirectory(bool scan, bool pairing, bool& stop);
  void z_setup();
  // Writes the central directory and the end record when dirty and cuts the
  // stream behind them.
  bool z_writeDirectory();
  // The write position: bytes accepted so far on a sequential output,
  // otherwise the stream position.
  std::uint64_t z_zipStreamPos();

  bool centralDirCorrupted = false;
  std::string comment_;  // raw bytes, no encoding
  std::vector<MemoryBlockPtr> compactEntries;
  std::vector<std::int64_t> compactOffset;
  // Set when a compaction failed in the middle of moving an entry, which may
  // be damaged since: closing and flushing report it.
  std::string compactDamage;
  // Set when a member failed on a sequential output and its bytes there
  // could not be ended: a streaming reader stops at them, so closing reports
  // the archive as broken.
  std::string sequentialDamage;
  ZipArchiveDataPtr d;
  bool entriesRead = false;  // open, with the entry list loaded
  std::string errmsg;
  bool justCreated = false;  // this open created the archive
  bool mAddMacSpecifica = true;
  std::int64_t markDirStart = 0;
  bool marked = false;
  std::int32_t markEntries = 0;
  std::int64_t startOfDirInArchive = 0;  // where the next entry and the directory go
  bool writeMode = false;
  bool writeSequentially = false;
  // The directory and end record the file holds, to be put back when an
  // edit fails half way (file and stream archives only).
  StandingDirectory standing;
  // Bytes went into the file since its directory was last read or written.
  bool editWritten = false;
  // Set when a write failed: the file was made readable again and the
  // archive takes no more changes; closing reports it.
  std::string stoppedBy;
  // Why an archive opened for writing opened read-only.
  std::string readOnlyReason;
  // Where the reader found the directory and the end record.
  std::int64_t readDirectoryStart = 0;
  std::int64_t readEndRecordAt = -1;
  std::int64_t readDirectoryBytes = 0;
  // Work of the last recovery scan: bytes read and entries looked at. It
  // stays within a small multiple of the archive's size, whatever it holds.
  std::int64_t scanWork = 0;
  // Comparisons of the last sort of compaction's work lists: n log n at
  // most, whatever offsets the directory records.
  std::int64_t sortWork = 0;

 private:
  // z_zip's work, without the repair of a failed write.
  std::int32_t zipMember(SourcePtr data, std::int32_t dataLength, SourcePtr rsrc,
                         std::int32_t rsrcLength, MemoryBlockPtr macBinaryHeader,
                         const std::string& name, DatePtr date, ExtraFieldPtr extra, bool compress);
  // Appends one entry read from the archive (directory reader and scan);
  // false, with the reason, when it would pass a bound of an opened archive
  // (memberLimit: the most members its way of reading takes).
  bool registerEntry(MemoryBlockPtr record, std::string_view rawName, std::string_view rawExtra,
                     std::string_view rawComment, std::int32_t memberLimit);
  // Joins AppleDouble companions to their entries once the list is read.
  void pairAppleDoubleEntries();
  // Rebuilds the entry list from the local file headers (damaged archives).
  void scanLocalHeaders(bool pairing, bool& stop);
  // During a scan: the indices of the entries whose data starts at a given
  // offset, oldest first, for the descriptor that closes an earlier entry.
  std::unordered_map<std::int64_t, std::vector<std::int32_t>> scanDataStarts;
  // The empty central extra field that the members of one directory read
  // share; held only during the read, as it refers to that open's data.
  ExtraFieldPtr sharedEmptyExtra;
};

}  // namespace archive
