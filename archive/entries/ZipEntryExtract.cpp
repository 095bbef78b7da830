// Taking a member out of the archive: into memory, into two outputs of the
// caller's, or onto disk as a file, a folder or a symbolic link with its
// dates, permissions, invisibility and Mac metadata.
//
// Names and link targets come from the archive, so nothing they say may place
// a file outside the folder being extracted into: ".." components and
// absolute names are refused, no existing symbolic link is followed on the
// way or written through at the end, a link is made only when its target
// stays inside, and set-ID and sticky bits are never given to a file.

#include <algorithm>
#include <new>
#include <optional>

#include "archive/engine/ZipArchiveData.h"
#include "archive/entries/MacBinaryHeader.h"
#include "archive/entries/ZipEntry.h"
#include "archive/entries/ZipRecords.h"
#include "io/FileWriter.h"
#include "io/KrolsFolderItem.h"
#include "io/RsrcForkWriter.h"
#include "io/StringWriter.h"
#include "platform/Date.h"
#include "platform/Exceptions.h"
#include "platform/FileManager.h"
#include "platform/FolderItem.h"
#include "platform/MemoryBlock.h"

namespace archive {
namespace {

namespace mb = macbinary;

constexpr const char* kInternalError = "Internal error (exception)";
// The engine's texts for a refused write, of the member or of its companion.
constexpr std::string_view kWriteFailed = "File write error (disk full?)";
constexpr std::string_view kCompanionWriteFailed = "Mac meta data is damaged: File write error (disk full?)";
constexpr std::uint16_t kFileTypeMask = 0xF000;
constexpr std::uint16_t kSymlinkType = 0xA000;
constexpr std::uint16_t kPermissionMask = 0xFFF;
// Permissions an extracted item may get: set-user-ID, set-group-ID and
// sticky bits from an archive are dropped.
constexpr std::uint16_t kGrantable = 0777;
constexpr std::uint16_t kExecuteAll = 0111;
constexpr std::uint16_t kWriteAll = 0222;
constexpr std::uint16_t kOwnerReadWrite = 0600;
constexpr std::uint16_t kFinderInvisible = 0x4000;
// A link target longer than the system takes is no link text.
constexpr std::uint32_t kMaxLinkTarget = 4095;

bool HostKeepsUnixMode(std::int32_t host) {
  return host == zip::kHostMSDOS || host == zip::kHostUnix || host == zip::kHostMacintosh ||
         host == zip::kHostNTFS;
}

bool HostKnowsHiddenFlag(std::int32_t host) {
  return host == zip::kHostMSDOS || host == zip::kHostUnix || host == zip::kHostNTFS;
}

// A link target stays inside the folder the archive is extracted into when it
// is relative and climbs no higher than the link's own depth below that
// folder. Every ".." must come before the first name: past a name that is
// itself a link, a later ".." would climb from wherever that link leads.
bool LinkTargetStaysInside(std::string_view target, std::size_t depth) {
  if (target.empty() || target.front() == '/' || target.find('\0') != std::string_view::npos) {
    return false;
  }
  bool descending = false;
  std::size_t climbs = 0;
  while (!target.empty()) {
    const std::size_t slash = target.find('/');
    const std::string_view component = target.substr(0, slash);
    target = slash == std::string_view::npos ? std::string_view() : target.substr(slash + 1);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (descending || ++climbs > depth) return false;
    } else {
      descending = true;
    }
  }
  return true;
}

// Changes the Finder information of item. Where the file system keeps none
// (no user attributes, or no room left for them) the first refusal of
// information that was to be kept is noted in refusal, so that the
// extraction can say what it could not keep.
template <typename Change>
void UpdateFinderInfo(const platform::FolderItem& item, Change change, platform::OSErr& refusal) {
  platform::FinderInfo info;
  platform::OSErr result = platform::GetFinderInfo(item, info);
  if (result != platform::kNoErr) info = platform::FinderInfo();
  change(info);
  if (result == platform::kNoErr) result = platform::SetFinderInfo(item, info);
  if (result != platform::kNoErr && !info.IsEmpty() && refusal == platform::kNoErr) refusal = result;
}

platform::Date MacDate(double seconds) {
  platform::Date date;
  date.SetTotalSeconds(seconds);
  return date;
}

}  // namespace

ZipEntry::MemoryBlockPtr ZipEntry::Extract(bool decodeMacData) {
  try {
    auto writer = std::make_shared<io::StringWriter>();
    MemoryBlockPtr macHeader;
    if (!Extract(decodeMacData, writer, nullptr, macHeader)) return nullptr;
    return writer->WrittenData();
  } catch (const platform::RuntimeException&) {
    errmsg = kInternalError;
    return nullptr;
  }
}

bool ZipEntry::Extract(bool decodeMacData, OutputPtr dataOut, OutputPtr rsrcOut,
                       MemoryBlockPtr& macHeader) {
  macHeader.reset();
  try {
    if (!dataOut && !rsrcOut && !decodeMacData) {
      errmsg = kInternalError;
      return false;
    }
    bool aborted = false;
    MemoryBlockPtr found;
    const bool ok = z_unzip(std::move(dataOut), std::move(rsrcOut), decodeMacData, isFolder,
                            found, false, aborted);
    macHeader = std::move(found);
    return ok;
  } catch (const platform::RuntimeException&) {
    errmsg = kInternalError;
    return false;
  } catch (const std::bad_alloc&) {
    errmsg = kInternalError;
    return false;
  }
}

bool ZipEntry::Extract(FolderItemPtr dest) {
  return Extract(std::move(dest), true, true, false, false);
}

bool ZipEntry::Extract(FolderItemPtr dest, bool decodeMacData, bool setExecutable,
                       bool keepOnFailure, bool ignoreBadMacData) {
  return extractOnto(std::move(dest), decodeMacData, setExecutable, keepOnFailure,
                     ignoreBadMacData, 0, false);
}

bool ZipEntry::ExtractLifted(FolderItemPtr dest, std::size_t levelsAbove, bool folderMadeForIt) {
  return extractOnto(std::move(dest), true, true, false, false, levelsAbove, folderMadeForIt);
}

bool ZipEntry::RecordsAllowExtraction() {
  try {
    return recordsAllowExtraction(true, false);
  } catch (const platform::RuntimeException&) {
    errmsg = kInternalError;
    return false;
  }
}

bool ZipEntry::recordsAllowExtraction(bool decodeMacData, bool ignoreBadMacData) {
  bool nothingToRead = false;
  if (!z_checkRecords(decodeMacData, isFolder, nothingToRead)) return false;
  if (nothingToRead || !decodeMacData || !appleDoubleEntry || ignoreBadMacData) return true;
  if (!appleDoubleEntry->z_checkRecords(true, isFolder, nothingToRead)) {
    errmsg = "Mac meta data is damaged: " + appleDoubleEntry->errmsg.str();
    return false;
  }
  return true;
}

bool ZipEntry::extractOnto(FolderItemPtr dest, bool decodeMacData, bool setExecutable,
                           bool keepOnFailure, bool ignoreBadMacData, std::size_t levelsAbove,
                           bool folderMadeForIt) {
  if (!dest && !keepOnFailure) {
    errmsg = "No destination given";
    return false;
  }
  io::KrolsFolderItemPtr target;
  bool created = false;
  auto failInternally = [&]() {
    errmsg = kInternalError;
    // A file begun here and not finished is not left behind as if whole.
    if (target && created && !keepOnFailure) target->Delete();
    return false;
  };
  try {
    const auto mode = static_cast<std::uint16_t>(
        static_cast<std::uint32_t>(ExternalFileAttributes()) >> 16);
    const bool isLink = !isFolder && (mode & kFileTypeMask) == kSymlinkType;
    const std::int32_t host = OSMadeBy();
    const std::uint16_t permissions = mode & kPermissionMask;
    const bool keepsMode = permissions != 0 && HostKeepsUnixMode(host);
    OutputPtr dataOut;
    OutputPtr rsrcOut;
    std::shared_ptr<io::StringWriter> linkText;
    std::shared_ptr<io::FileWriter> fileOut;
    std::shared_ptr<io::RsrcForkWriter> forkOut;
    if (dest) {
      // Damage the records show is refused before the destination is
      // touched: a file standing there is replaced only by a member that
      // may be read.
      if (!recordsAllowExtraction(decodeMacData, ignoreBadMacData)) return false;
      if (isLink && Size() > kMaxLinkTarget) {
        errmsg = "The symbolic link's target is too long";
        return false;
      }
      // What stands at the destination is judged by the item itself: a
      // symbolic link there is replaced, never followed.
      target = std::make_shared<io::KrolsFolderItem>(
          platform::FolderItem::FromPath(dest->PosixPath(), false));
      if (isFolder) {
        created = folderMadeForIt || d->folderMadeByExtraction(*target);
        if (!target->Exists() && target->CreateAsFolder()) {
          created = true;
          d->noteFolderMadeByExtraction(*target);
        }
        if (!target->Exists()) {
          errmsg = "Folder creation failed";
          return false;
        }
        if (!target->IsFolder()) {
          errmsg =
              "Archive entry is a folder but a file exists at the destination already. Won't "
              "replace that.";
          return false;
        }
      } else {
        // One look at what stands there: most destinations are new.
        if (target->Exists()) {
          if (target->IsFolder()) {
            errmsg =
                "Archive entry is a file but a folder exists at the destination already. Won't "
                "replace that.";
            return false;
          }
          target->Delete();
          if (target->Exists()) {
            errmsg = "A file exists already at the destination which can't be deleted";
            return false;
          }
        }
        if (isLink) {
          linkText = std::make_shared<io::StringWriter>();
          dataOut = linkText;
        } else {
          // Made exclusively, so that nothing another process put there in
          // the meantime is written into; the engine finds it open.
          fileOut = std::make_shared<io::FileWriter>(target);
          // Made with its own mode, so that mostly no change of mode is left
          // to do, but always readable and writable by its owner: storing
          // the resource fork and Finder information reads and writes the
          // file's attributes, which a file of mode 0200 or 0400 refuses to
          // anyone but root. The narrower mode comes last.
          if (!fileOut->OpenNew(keepsMode ? (permissions & kGrantable) | kOwnerReadWrite : 0666)) {
            errmsg = "Creating destination file failed";
            return false;
          }
          created = true;
          dataOut = fileOut;
          if (decodeMacData) {
            forkOut = std::make_shared<io::RsrcForkWriter>(target);
            rsrcOut = forkOut;
          }
        }
      }
    }

    MemoryBlockPtr macHeader;
    bool aborted = false;
    bool ok =
        z_unzip(dataOut, rsrcOut, decodeMacData, isFolder, macHeader, ignoreBadMacData, aborted);
    // Closed already unless the engine refused the member before its copy.
    if (fileOut) fileOut->Close();
    if (!dest) return ok;
    // The data arrived whole and checked and only its resource fork was
    // refused (by the file system or by the bound on a fork's size, while it
    // was written or when it was stored): the file stays, so nothing of the
    // member is lost, and the refusal is still reported. A companion that
    // failed for any other reason (a checksum, a cut member) is that failure,
    // whatever became of its fork.
    const bool onlyTheForkFailed =
        !ok && !aborted && forkOut && forkOut->HadError() && fileOut && !fileOut->HadError() &&
        (errmsg == kWriteFailed || errmsg == kCompanionWriteFailed);
    if (onlyTheForkFailed) {
      errmsg = "The resource fork could not be stored: " + forkOut->SystemErrorText();
    }
    // A folder that was there before belongs to whoever made it: a member
    // such as "./" or "sub/" landing on it neither removes it nor gives it
    // the archive's mode (which could open the user's folder to everyone),
    // dates or Mac metadata.
    if (isFolder && !created) return ok;
    if (!ok && !onlyTheForkFailed && (aborted || !keepOnFailure)) {
      target->Delete();
      return false;
    }

    if (isLink) {
      auto written = linkText->WrittenData();
      const std::string link = written ? written->ToString() : std::string();
      std::size_t depth = 0;
      const std::vector<platform::Text> path = pathComponents();
      for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        if (!path[i].Empty()) ++depth;
      }
      if (!LinkTargetStaysInside(link, depth > levelsAbove ? depth - levelsAbove : 0)) {
        errmsg = "Refused a symbolic link that leads outside the destination folder: " + link;
        return false;
      }
      target->CreateSymlink(link);
      if (!target->IsSymlink()) {
        errmsg = "Creating the symbolic link failed: " +
                 platform::SystemErrorText(target->LastErrorCode());
        return false;
      }
    }
    if (const auto time = Time()) {
      target->SetCreationDate(*time);  // not possible on every system
      target->SetModificationDate(*time);
    }
    finderInfoRefusal = platform::kNoErr;
    if (!isLink) {
      std::string type;
      std::string creator;
      platform::Text macName;
      if (macHeader) {
        ApplyMacBinaryInformation(target, macHeader);
      } else if (extra && extra->GetTypeCreatorName(type, creator, macName)) {
        UpdateFinderInfo(*target, [&](platform::FinderInfo& info) {
          info.SetType(type);
          info.SetCreator(creator);
        }, finderInfoRefusal);
        if (!macName.Empty()) z_adjustMacFilename(macName, 0, target);
      }
    }
    const auto attributes = static_cast<std::uint32_t>(ExternalFileAttributes());
    if (!isLink && HostKnowsHiddenFlag(host) && (attributes & zip::kDOSAttrHidden) != 0) {
      // The hidden flag is all this adds, and a file system that keeps no
      // Finder information (vfat, exFAT, ramfs, some network shares) loses
      // nothing of the archive by leaving it out: Windows marks files such
      // as Thumbs.db so, and other tools keep no such flag at all. What the
      // Mac data gave was stored, or its refusal noted, before.
      platform::OSErr dosFlagRefusal = platform::kNoErr;
      UpdateFinderInfo(*target, [](platform::FinderInfo& info) {
        info.SetFinderFlags(static_cast<std::uint16_t>(info.FinderFlags() | kFinderInvisible));
      }, dosFlagRefusal);
    }
    // Like a refused fork: the data stays, and the member says what was lost.
    if (ok && finderInfoRefusal != platform::kNoErr) {
      ok = false;
      errmsg = "The Finder information could not be stored: " + platform::ResultText(finderInfoRefusal);
    }
    if (keepsMode) {
      const auto wanted = static_cast<std::uint16_t>(permissions & kGrantable);
      if (target->UnixPermissions() != wanted) target->SetUnixPermissions(wanted);
    } else if (setExecutable && !isFolder && !IsTextFile()) {
      target->SetUnixPermissions((target->UnixPermissions() | kExecuteAll) & kGrantable);
    }
    return ok;
  } catch (const platform::RuntimeException&) {
    return failInternally();
  } catch (const std::bad_alloc&) {
    return failInternally();
  }
}

bool ZipEntry::Verify() {
  try {
    MemoryBlockPtr macHeader;
    bool aborted = false;
    return z_unzip(nullptr, nullptr, false, false, macHeader, false, aborted);
  } catch (const platform::RuntimeException&) {
    errmsg = kInternalError;
    return false;
  }
}

bool ZipEntry::GetMacBinaryHeader(MemoryBlockPtr& macHeader) {
  macHeader.reset();
  try {
    bool aborted = false;
    MemoryBlockPtr found;
    if (!z_unzip(nullptr, nullptr, true, true, found, false, aborted)) return false;
    errmsg.clear();
    macHeader = std::move(found);
    return macHeader != nullptr;
  } catch (const platform::RuntimeException&) {
    errmsg = kInternalError;
    return false;
  }
}

void ZipEntry::ApplyMacBinaryInformation(FolderItemPtr target, MemoryBlockPtr macHeader) {
  if (!target || !macHeader || !target->Exists()) return;
  const platform::MemoryBlock& h = *macHeader;
  const auto modified = static_cast<std::int32_t>(mb::BigEndian32(h, mb::kModificationDate));
  if (modified != 0) {
    const auto creation = static_cast<std::int32_t>(mb::BigEndian32(h, mb::kCreationDate));
    target->SetCreationDate(MacDate(z_ulongToDouble(creation)));
    target->SetModificationDate(MacDate(z_ulongToDouble(modified)));
  }
  // A name length past the header's name field is damage, not a longer name.
  const std::int32_t nameLength = std::min<std::int32_t>(h.Byte(mb::kNameLength), 63);
  const platform::Text macName(h.StringValue(mb::kNameLength + 1, nameLength), std::nullopt);
  z_adjustMacFilename(macName, h.Byte(mb::kScript), target);

  const bool folder = target->IsFolder();
  const std::string typeCreator = h.StringValue(mb::kType, 8);
  UpdateFinderInfo(*target, [&](platform::FinderInfo& info) {
    if (!folder && typeCreator != std::string(8, '\0')) {
      info.SetType(typeCreator.substr(0, 4));
      info.SetCreator(typeCreator.substr(4, 4));
    }
    // The high byte loses the "on desktop" and "changed" bits, which
    // describe the sender's disk, not this file.
    info.SetFinderFlags(static_cast<std::uint16_t>(((h.Byte(mb::kFinderFlagsHigh) & 0xEE) << 8) +
                                                   h.Byte(mb::kFinderFlagsLow)));
    info.SetExtendedFlags(mb::BigEndian16(h, mb::kScript));
  }, finderInfoRefusal);
  if (h.Byte(mb::kProtected) != 0 && !folder && lockFiles) {
    io::KrolsFolderItem item(target);
    item.SetUnixPermissions(static_cast<std::uint16_t>(item.UnixPermissions() & ~kWriteAll));
  }
}

ZipEntry::FolderItemPtr ZipEntry::MakeDestination(FolderItemPtr base, bool followAliases) {
  // An absolute name is refused rather than quietly moved below base.
  if (!zipEncName.empty() && zipEncName.front() == '/') return nullptr;
  const std::vector<platform::Text> path = pathComponents();
  // The whole name is judged before any folder on its way is made, so that a
  // name refused further on ("dir/../../x") leaves nothing behind.
  std::string name;
  for (const platform::Text& component : path) {
    if (!destinationName(component, name)) return nullptr;
  }
  FolderItemPtr current = base;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // A folder made on the way is the extraction's own, so its folder member
    // may still set it; the base is the caller's and is never noted.
    if (current != base && !current->Exists() && current->CreateAsFolder())
      d->noteFolderMadeByExtraction(*current);
    current = MakeDestinationChild(current, path[i], followAliases);
    if (!current) return nullptr;
    // An earlier member may have made a symbolic link on the way; going
    // through it could lead anywhere.
    if (i + 1 < path.size() && current != base && current->IsSymlink()) return nullptr;
  }
  return current;
}

bool ZipEntry::destinationName(const platform::Text& component, std::string& name) {
  try {
    name = d->decodeFromZip(d->encodeForZip(component)).ToUTF8();
  } catch (const platform::RuntimeException&) {
    return false;
  }
  // ".." would climb out of the folder being extracted into; a NUL byte
  // would cut the path short at another name; "." and a "/" name no single
  // item of the folder, which the folder refuses to give.
  return name.empty() || platform::IsPlainChildName(name);
}

ZipEntry::FolderItemPtr ZipEntry::MakeDestinationChild(FolderItemPtr parent,
                                                       const platform::Text& component,
                                                       bool /*followAliases: none here*/) {
  try {
    std::string utf8;
    if (!destinationName(component, utf8)) return nullptr;
    if (utf8.empty()) return parent;
    if (!parent) return nullptr;
    if (!parent->Exists()) parent->CreateAsFolder();
    return parent->Child(utf8);
  } catch (const platform::RuntimeException&) {
    return nullptr;
  }
}

}  // namespace archive
