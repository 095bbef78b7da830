// Turning disk items (files, folders, symbolic links) into entries: the
// per-item adder and the public adders and size estimators built on it.
//
// The adder decides what the entry writer gets (readers, lengths, MacBinary
// header, extra field, name, date) and then writes the item's Unix mode and
// invisibility into the new entry's central record.

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <unordered_set>

#include "archive/engine/FolderTreeNames.h"
#include "archive/engine/ZipArchive.h"
#include "archive/engine/ZipFolderItem.h"
#include "archive/entries/MacBinaryHeader.h"
#include "archive/entries/ZipEntry.h"
#include "archive/entries/ZipRecords.h"
#include "io/FileReader.h"
#include "io/KrolsFolderItem.h"
#include "io/RsrcForkReader.h"
#include "io/SymlinkReader.h"
#include "platform/Date.h"
#include "platform/ExceptionText.h"
#include "platform/Exceptions.h"
#include "platform/FolderItem.h"
#include "platform/QuantityText.h"

namespace archive {

namespace {

// The entry writer takes a fork's length as a signed 32-bit value.
constexpr std::uint64_t kMaxFileBytes = std::numeric_limits<std::int32_t>::max();

ZipArchiveBase::KrolsItemPtr Wrap(const ZipArchiveBase::FolderItemPtr& item) {
  return item ? std::make_shared<io::KrolsFolderItem>(item) : nullptr;
}

// What the adder needs to know of a disk item, taken once.
struct DiskItem {
  bool isLink = false;
  bool isFolder = false;
  std::uint16_t mode = 0;  // st_mode; of the link itself for a link
  std::uint64_t dataLength = 0;

  explicit DiskItem(io::KrolsFolderItem& item) {
    isLink = item.IsSymlink();
    isFolder = !isLink && item.IsFolder();
    // A folder reached through a link the caller handed over is stored as the
    // folder, so it carries the folder's mode rather than the link's.
    mode = isFolder ? static_cast<std::uint16_t>(item.Mode()) : item.UnixStatMode();
    if (isLink) {
      dataLength = platform::FolderItem(item.PosixPath(), false).Length();  // the link's own
    } else if (!isFolder) {
      dataLength = item.Length();
    }
  }

  bool isSpecial() const { return !isLink && !isFolder && !S_ISREG(mode); }
};

}  // namespace

std::int64_t ZipArchiveBase::z_addItem(KrolsItemPtr item, const std::string& rawPath,
                                       std::int32_t macMode, bool sizeOnly, bool compress) {
  try {
    if (!sizeOnly && !writeMode) {
      z_noWriteMsg();
      return 0;
    }
    if (!item) {
      errmsg = "no file reference given";
      return 0;
    }
    if (!sizeOnly && !item->Exists()) {
      // Gone since the walk listed it: an empty entry would pass for the file.
      errmsg = "The item \"" + item->PosixPath() + "\" no longer exists";
      return kStoreFailed;
    }
    const DiskItem disk(*item);
    if (!sizeOnly && disk.isSpecial()) {
      // Reading a FIFO or a device could block or never end.
      errmsg = "The item \"" + item->PosixPath() +
               "\" is not a regular file, folder or symbolic link and cannot be stored";
      return kStoreFailed;
    }
    if (!sizeOnly && disk.dataLength > kMaxFileBytes) {
      errmsg = "The file \"" + item->PosixPath() + "\" is too large for this archive (" +
               platform::SizeText(kMaxFileBytes + 1) + " or more)";
      return kStoreFailed;
    }
    if (!sizeOnly && !FolderTreeIsSafePath(rawPath)) {
      errmsg = FolderTreeUnsafeNameMessage(rawPath);
      return kBadParameter;
    }

    const auto dataLength = static_cast<std::int64_t>(disk.dataLength);
    std::int64_t rsrcLength = 0;
    SourcePtr dataReader;
    SourcePtr rsrcReader;
    if (!disk.isFolder) {
      if (!sizeOnly) {
        dataReader = disk.isLink ? SourcePtr(std::make_shared<io::SymlinkReader>(item))
                                 : SourcePtr(std::make_shared<io::FileReader>(item));
      }
      if (macMode >= 1) {
        const auto fork = static_cast<std::int64_t>(item->ResourceForkLength());
        // A file system without user attributes holds no fork; any other
        // refusal would store the file as if it had none.
        const int refusal = item->LastErrorCode();
        if (!sizeOnly && refusal != 0 && refusal != ENOTSUP) {
          errmsg = "The resource fork of \"" + item->PosixPath() +
                   "\" could not be read: " + platform::SystemErrorText(refusal);
          return kStoreFailed;
        }
        if (fork > 0) {
          rsrcLength = fork;
          if (!sizeOnly) rsrcReader = std::make_shared<io::RsrcForkReader>(item);
        }
      }
    }
    const bool macBinary = macMode == 2 || (macMode == 1 && rsrcLength > 0);
    if (sizeOnly) return macBinary ? macbinary::StreamLength(dataLength, rsrcLength) : dataLength;

    auto& archive = static_cast<ZipArchive&>(*this);
    MemoryBlockPtr header;
    ExtraFieldPtr extra;
    if (macBinary) {
      header = archive.MakeMacBinaryHeader(item, disk.dataLength,
                                           static_cast<std::int32_t>(rsrcLength), item->Name());
      extra = archive.MakeZipExtraField(item);
    } else if (mAddMacSpecifica) {
      extra = archive.MakeZipExtraField(item, std::string());
    }
    const std::int32_t index =
        z_zip(dataReader, static_cast<std::int32_t>(dataLength), rsrcReader,
              static_cast<std::int32_t>(rsrcLength), header, rawPath, item->ModificationDate(),
              extra, compress);
    if (index > 0) {
      const EntryPtr entry = archive.Entry(index);
      if (disk.mode != 0) {
        entry->SetOSMadeBy(zip::kHostUnix);
        const std::int32_t low = entry->ExternalFileAttributes() & 0xFFFF;
        entry->SetExternalFileAttributes(d->shiftLeft16(disk.mode) | low);
      }
      if (!item->Visible()) {
        entry->SetExternalFileAttributes(entry->ExternalFileAttributes() |
                                         static_cast<std::int32_t>(zip::kDOSAttrHidden));
      }
    }
    return index;
  } catch (const std::exception& error) {
    errmsg = platform::WithCause(kStoreUnexpected, error);
    return kItemUnexpected;
  }
}

bool ZipArchive::AddFolderContents(FolderItemPtr folder, const std::string& destPath,
                                   std::int32_t macMode, MacAliasHandling aliasHandling,
                                   bool includeInvisible) {
  if (!writeMode) {
    z_noWriteMsg();
    return false;
  }
  // "docs" and "docs/" both name the folder docs/; "" names the root.
  const std::string appended = FolderTreeFolderName(destPath);
  std::string path;
  for (std::size_t i = 0; i < appended.size(); ++i) {
    path += appended[i];
    if (appended[i] == '/' && i + 1 < appended.size() && appended[i + 1] == '/') ++i;
  }
  return z_addFolderContents(folder, path, aliasHandling, macMode, includeInvisible, false, true) ==
         0;
}

std::int64_t ZipArchive::CalcFolderSize(FolderItemPtr folder, std::int32_t macMode,
                                        MacAliasHandling aliasHandling, bool includeInvisible) {
  return z_addFolderContents(folder, std::string(), aliasHandling, macMode, includeInvisible, true,
                             false);
}

std::int64_t ZipArchive::CalcItemSize(FolderItemPtr item, std::int32_t macMode) {
  return z_addItem(Wrap(item), std::string(), macMode, true, false);
}

std::int32_t ZipArchive::AddItemToRoot(FolderItemPtr item, std::int32_t macMode, bool compress) {
  std::string path;
  if (item) {
    path = CleanName(item->Name());
    if (item->IsFolder() && !item->IsSymlink()) path = FolderTreeFolderName(path);
  }
  return static_cast<std::int32_t>(z_addItem(Wrap(item), path, macMode, false, compress));
}

std::int32_t ZipArchive::AddItemWithRawPath(FolderItemPtr item, const std::string& rawPath,
                                            std::int32_t macMode) {
  return static_cast<std::int32_t>(z_addItem(Wrap(item), rawPath, macMode, false, true));
}

std::int32_t ZipArchive::AddItemByStreams(SourcePtr data, std::int32_t dataLength, SourcePtr rsrc,
                                          std::int32_t rsrcLength, MemoryBlockPtr macBinaryHeader,
                                          const std::string& path, ExtraFieldPtr extra,
                                          DatePtr date) {
  if (rsrc && !macBinaryHeader) {
    throw platform::RuntimeException("A resource stream needs a MacBinary header");
  }
  if (!writeMode) {
    z_noWriteMsg();
    return 0;
  }
  if (!FolderTreeIsSafePath(path)) {
    errmsg = FolderTreeUnsafeNameMessage(path);
    return kBadParameter;
  }
  // A member of no date would read as 1980-00-00, which is no date at all:
  // it is stamped with the time it is stored.
  if (!date) date = std::make_shared<platform::Date>();
  return z_zip(std::move(data), dataLength, std::move(rsrc), rsrcLength, std::move(macBinaryHeader),
               path, std::move(date), std::move(extra), true);
}

ZipArchiveBase::StoreSavepoint ZipArchiveBase::z_storeSavepoint() const {
  return {startOfDirInArchive, d->EntryCount()};
}

bool ZipArchiveBase::z_rollbackTo(const StoreSavepoint& savepoint) {
  // An archive opened read-only has added nothing to go back from. One
  // stopped by a failed write still lets its store drop what it added.
  if (!writeMode && stoppedBy.empty()) {
    z_noWriteMsg();
    return false;
  }
  if (savepoint.dirStart > startOfDirInArchive || savepoint.entries > d->EntryCount()) return false;
  startOfDirInArchive = savepoint.dirStart;
  std::unordered_set<const ZipEntry*> dropped;
  for (auto at = static_cast<std::size_t>(savepoint.entries) + 1; at < d->entries_1.size(); ++at) {
    d->releaseMember(*d->entries_1[at]);
    dropped.insert(d->entries_1[at].get());
  }
  d->entries_1.resize(static_cast<std::size_t>(savepoint.entries) + 1);
  d->entryLeftList();
  d->dirty = true;
  if (d->tree && !dropped.empty()) d->tree->forgetEntries(dropped);
  return true;
}

}  // namespace archive
