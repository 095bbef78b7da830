// Taking a member out of the archive: into memory, into two outputs of the
// caller's, or onto disk as a file, a folder or a symbolic link with its
// dates, permissions, invisibility and Mac metadata.
//
// Names and link targets come from the archive, so nothing they say may place
// a file outside the folder being extracted into: ".." components and
// absolute names are refused, no existing symbolic link is followed on the
// way or written through at the end, a link is made only when its target
// stays inside, and set-ID and sticky bits are never given to a file. Every
// item is made, renamed and removed by its name in a folder held open, and a
// folder is entered only when it is a real one, so that a folder swapped for
// a link while the extraction runs is never gone through.

#include <algorithm>
#include <climits>
#include <functional>
#include <cerrno>
#include <optional>

#include "archive/engine/ZipArchiveData.h"
#include "archive/entries/MacBinaryHeader.h"
#include "archive/entries/ZipEntry.h"
#include "archive/entries/ZipRecords.h"
#include "io/FileWriter.h"
#include "io/KrolsFolderItem.h"
#include "io/RsrcForkWriter.h"
#include "io/StringWriter.h"
#include "platform/ChildPath.h"
#include "platform/Date.h"
#include "platform/ExceptionText.h"
#include "platform/Exceptions.h"
#include "platform/FileManager.h"
#include "platform/FolderItem.h"
#include "platform/MemoryBlock.h"
#include "platform/OpenFolder.h"
#include "platform/Random.h"
#include "platform/Utf8Boundary.h"

namespace archive {
namespace {

namespace mb = macbinary;

constexpr const char* kInternalError = "Internal error (exception)";
constexpr std::uint16_t kFileTypeMask = 0xF000;
constexpr std::uint16_t kSymlinkType = 0xA000;
constexpr std::uint16_t kPermissionMask = 0xFFF;
// Permissions an extracted item may get: set-user-ID, set-group-ID and
// sticky bits from an archive are dropped.
constexpr std::uint16_t kGrantable = 0777;
constexpr std::uint16_t kExecuteAll = 0111;
constexpr std::uint16_t kWriteAll = 0222;
constexpr std::uint16_t kOwnerReadWrite = 0600;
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

// A member's file or link is made apart from its final name and takes that
// name only once it is whole and finished: damage found while reading, a
// refused write or a stop never leaves a cut file under the member's name,
// nor costs the file that stood there. The one exception is asked for: a
// failed member kept on request (keepOnFailure, not after a stop) takes its
// name as it is, but only where the name is free, and the failure is still
// reported. Where the file system offers it, a
// file is made without a name at all and linked in when finished, which
// costs no more than writing it under its name and leaves nothing behind
// after a kill. Otherwise (and for links, for Mac data kept by name, and to
// replace a file) it has a hidden name beside its final one, which fits the
// 255 bytes a name may have and is made exclusively under a fresh tag, so
// that no user file and no other extraction holds it.
constexpr std::string_view kUnfinishedSuffix = ".part";
constexpr int kUnfinishedAttempts = 16;
constexpr std::string_view kExistingKept = " (the file that stood at the destination was kept as it was)";

std::string UnfinishedName(std::string_view finalName) {
  const std::string tag = platform::NextNameTag();
  // Cut at a character's boundary, so that the name stays UTF-8.
  const std::size_t keep =
      platform::Utf8PrefixLength(finalName, NAME_MAX - 2 - tag.size() - kUnfinishedSuffix.size());
  return "." + std::string(finalName.substr(0, keep)) + "." + tag + std::string(kUnfinishedSuffix);
}

// Makes the unfinished item beside the member's final name with
// make(name), which answers 0 or the errno value; a name found taken is left
// to its owner and another one tried. The name made, or none with the last
// error in error.
template <typename Make>
std::optional<std::string> MakeUnfinished(std::string_view finalName, Make make, int& error) {
  for (int attempt = 0; attempt < kUnfinishedAttempts; ++attempt) {
    std::string name = UnfinishedName(finalName);
    error = make(name);
    if (error == 0) return name;
    if (error != EEXIST) break;
  }
  return std::nullopt;
}

// The item of that name in the folder held open, for what is kept by a
// path (a fork, Finder information, dates, a Mac name): the path reaches the
// folder through its descriptor, so a folder swapped for a link meanwhile
// never sends any of it elsewhere.
io::KrolsFolderItemPtr ItemInFolder(const platform::OpenFolder& folder, std::string_view name) {
  return std::make_shared<io::KrolsFolderItem>(
      platform::FolderItem::FromPath(folder.ChildItemPath(name), false));
}

// The unfinished item in the member's folder, removed there by its name
// unless it took its final name (then released). What is kept by name (a
// fork, Finder information) reaches it through item.
struct UnfinishedItem {
  std::shared_ptr<platform::OpenFolder> folder;
  std::string name;
  io::KrolsFolderItemPtr item;
  UnfinishedItem() = default;
  UnfinishedItem(const UnfinishedItem&) = delete;
  UnfinishedItem& operator=(const UnfinishedItem&) = delete;
  void set(std::shared_ptr<platform::OpenFolder> in, std::string made) {
    folder = std::move(in);
    name = std::move(made);
    item = ItemInFolder(*folder, name);
  }
  ~UnfinishedItem() {
    if (item) folder->Remove(name, false);
  }
};

// The resource output of a file made without a name: the fork is kept by the
// file's name, so the file takes its hidden name when the fork is opened.
class ForkOfUnnamedFile : public io::SeqDataOutputStream {
 public:
  // name() gives the file its hidden name and answers the item, or null.
  ForkOfUnnamedFile(std::function<io::KrolsFolderItemPtr()> name,
                    std::shared_ptr<io::RsrcForkWriter>& writer)
      : name_(std::move(name)), writer_(writer) {}
  void ClearError() override {
    if (writer_) writer_->ClearError();
  }
  bool Close() override { return !writer_ || writer_->Close(); }
  bool Flush() override { return !writer_ || writer_->Flush(); }
  void GetErrorDescription(std::int32_t& code, std::string& message) override {
    code = 0;
    message.clear();
    if (writer_) writer_->GetErrorDescription(code, message);
  }
  bool Open() override {
    if (!writer_) {
      const io::KrolsFolderItemPtr item = name_();
      if (!item) return false;
      writer_ = std::make_shared<io::RsrcForkWriter>(item);
    }
    return writer_->Open();
  }
  bool Skip(std::uint64_t count) override { return writer_ && writer_->Skip(count); }
  bool Write(const std::string& data) override { return writer_ && writer_->Write(data); }
  void PreAllocate(std::uint64_t size) override {
    if (writer_) writer_->PreAllocate(size);
  }

 private:
  std::function<io::KrolsFolderItemPtr()> name_;
  std::shared_ptr<io::RsrcForkWriter>& writer_;
};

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
  } catch (const std::exception& error) {
    errmsg = platform::WithCause(kInternalError, error);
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
  } catch (const std::exception& error) {
    errmsg = platform::WithCause(kInternalError, error);
    return false;
  }
}

bool ZipEntry::Extract(FolderItemPtr dest) {
  return Extract(std::move(dest), true, true, false, false);
}

bool ZipEntry::Extract(FolderItemPtr dest, bool decodeMacData, bool setExecutable,
                       bool keepOnFailure, bool ignoreBadMacData) {
  return extractOnto(std::move(dest), decodeMacData, setExecutable, keepOnFailure,
                     ignoreBadMacData, 0, false, nullptr);
}

bool ZipEntry::ExtractLifted(FolderItemPtr dest, std::size_t levelsAbove, bool folderMadeForIt,
                             std::shared_ptr<platform::OpenFolder> folder) {
  return extractOnto(std::move(dest), true, true, false, false, levelsAbove, folderMadeForIt,
                     std::move(folder));
}

bool ZipEntry::RecordsAllowExtraction() {
  try {
    return recordsAllowExtraction(true, false);
  } catch (const std::exception& error) {
    errmsg = platform::WithCause(kInternalError, error);
    return false;
  }
}

bool ZipEntry::recordsAllowExtraction(bool decodeMacData, bool ignoreBadMacData) {
  bool nothingToRead = false;
  if (!z_checkRecords(decodeMacData, isFolder, nothingToRead)) return false;
  if (nothingToRead || !decodeMacData || !appleDoubleEntry || ignoreBadMacData) return true;
  if (!appleDoubleEntry->z_checkRecords(true, isFolder, nothingToRead)) {
    errmsg = std::string(kMacDataDamagedText) + appleDoubleEntry->errmsg.str();
    return false;
  }
  return true;
}

// One extraction onto disk: the member's shape, the outputs made for it, and
// the item it is made as, with a function for each stage.
class ZipEntry::ExtractCall {
 public:
  ExtractCall(ZipEntry& entry, FolderItemPtr destination, bool decode, bool executable,
              bool keep, bool ignoreBadMac, std::size_t lifted, bool madeForIt,
              std::shared_ptr<platform::OpenFolder> parent)
      : e(entry), dest(std::move(destination)), decodeMacData(decode), setExecutable(executable),
        keepOnFailure(keep), ignoreBadMacData(ignoreBadMac), levelsAbove(lifted),
        folderMadeForIt(madeForIt), folder(std::move(parent)) {}

  bool run();
  // A folder made here for nothing is not left behind; an unfinished file
  // goes with its guard.
  void dropAfterException() {
    if (self && created && !keepOnFailure) removeFolder();
  }

 private:
  void readShape();
  // Damage the records show, and what stands at the destination, refused
  // before anything is made; false with errmsg set.
  bool refuseEarly();
  // The folder the member goes into, held open: the one given, else the
  // one the destination's path names; false with errno's value in error.
  bool openFolderOfMember(int& error);
  bool prepareFolder();
  // The folder made for a folder member goes again (only while empty).
  void removeFolder() { folder->Remove(target->Name(), true); }
  bool prepareFile();
  // Whether a folder stands at the destination (a link is not followed).
  bool destinationIsFolder();
  // false, with the member's refusal of a folder in its place.
  bool refuseFolderInTheWay();
  // The file made without a name in the destination's folder; false where
  // the file system offers none (errmsg untouched) or with errmsg set.
  bool makeUnnamedFile(std::uint16_t fileMode, bool& offered);
  // Gives a file made without a name its hidden name, so that what is kept
  // by name (a fork, Finder information) can be stored and a file standing
  // at the destination replaced; null with errmsg set when none was given.
  io::KrolsFolderItemPtr nameUnfinished();
  // The link is made once its target is known and judged.
  bool makeLink();
  // Dates, Mac data, invisibility and permissions, on the item before it
  // takes the member's name; false when only Finder information was refused.
  void finish(bool& ok);
  // finish for a file still without a name and without Mac data: all on
  // its descriptor.
  void finishUnnamed();
  // The member whole and finished takes its name.
  bool place(bool ok);

  ZipEntry& e;
  const FolderItemPtr dest;
  const bool decodeMacData;
  const bool setExecutable;
  const bool keepOnFailure;
  const bool ignoreBadMacData;
  const std::size_t levelsAbove;
  const bool folderMadeForIt;

  bool isLink = false;
  std::int32_t host = 0;
  std::uint16_t permissions = 0;
  bool keepsMode = false;
  io::KrolsFolderItemPtr target;
  bool created = false;
  UnfinishedItem unfinished;
  // Every item of the member is made, renamed and removed by its name in
  // this folder; a folder member is set through self, the folder itself.
  std::shared_ptr<platform::OpenFolder> folder;
  std::unique_ptr<platform::OpenFolder> self;
  std::unique_ptr<platform::UnnamedFile> unnamed;
  OutputPtr dataOut;
  OutputPtr rsrcOut;
  std::shared_ptr<io::StringWriter> linkText;
  std::shared_ptr<io::FileWriter> fileOut;
  std::shared_ptr<io::RsrcForkWriter> forkOut;
  MemoryBlockPtr macHeader;
  platform::Text macName;
};

bool ZipEntry::extractOnto(FolderItemPtr dest, bool decodeMacData, bool setExecutable,
                           bool keepOnFailure, bool ignoreBadMacData, std::size_t levelsAbove,
                           bool folderMadeForIt, std::shared_ptr<platform::OpenFolder> folder) {
  if (!dest && !keepOnFailure) {
    errmsg = "No destination given";
    return false;
  }
  ExtractCall call(*this, std::move(dest), decodeMacData, setExecutable, keepOnFailure,
                   ignoreBadMacData, levelsAbove, folderMadeForIt, std::move(folder));
  try {
    return call.run();
  } catch (const std::exception& error) {
    errmsg = platform::WithCause(kInternalError, error);
    call.dropAfterException();
    return false;
  }
}

bool ZipEntry::ExtractCall::run() {
  readShape();
  if (dest) {
    if (!refuseEarly()) return false;
    if (e.isFolder ? !prepareFolder() : !prepareFile()) return false;
  }
  bool aborted = false;
  bool ok = e.z_unzip(dataOut, rsrcOut, decodeMacData, e.isFolder, macHeader, ignoreBadMacData,
                      aborted);
  // Closed already unless the engine refused the member before its copy.
  if (fileOut) fileOut->Close();
  if (!dest) return ok;
  // The data arrived whole and checked and only its resource fork was
  // refused (by the file system or by the bound on a fork's size, while it
  // was written or when it was stored): the file is kept, so nothing of the
  // member is lost, and the refusal is still reported. A companion that
  // failed for any other reason (a checksum, a cut member) is that failure,
  // whatever became of its fork.
  const bool onlyTheForkFailed =
      !ok && !aborted && forkOut && forkOut->HadError() && fileOut && !fileOut->HadError() &&
      (e.errmsg == kWriteFailedText ||
       e.errmsg.str() == std::string(kMacDataDamagedText) + std::string(kWriteFailedText));
  if (onlyTheForkFailed) {
    e.errmsg = "The resource fork could not be stored: " + forkOut->SystemErrorText();
  }
  // A folder that was there before belongs to whoever made it: a member
  // such as "./" or "sub/" landing on it neither removes it nor gives it
  // the archive's mode (which could open the user's folder to everyone),
  // dates or Mac metadata.
  if (e.isFolder && !created) return ok;
  if (!ok && !onlyTheForkFailed && (aborted || !keepOnFailure)) {
    // An unfinished file goes with its guard; what stood at its name stays.
    if (e.isFolder) removeFolder();
    return false;
  }
  if (isLink && !makeLink()) return false;
  finish(ok);
  if (e.isFolder) return ok;
  return place(ok);
}

void ZipEntry::ExtractCall::readShape() {
  const auto mode = static_cast<std::uint16_t>(
      static_cast<std::uint32_t>(e.ExternalFileAttributes()) >> 16);
  isLink = !e.isFolder && (mode & kFileTypeMask) == kSymlinkType;
  host = e.OSMadeBy();
  permissions = mode & kPermissionMask;
  keepsMode = permissions != 0 && HostKeepsUnixMode(host);
}

bool ZipEntry::ExtractCall::refuseEarly() {
  if (!e.recordsAllowExtraction(decodeMacData, ignoreBadMacData)) return false;
  if (isLink && e.Size() > kMaxLinkTarget) {
    e.errmsg = "The symbolic link's target is too long";
    return false;
  }
  // What stands at the destination is judged by the item itself: a
  // symbolic link there is replaced, never followed.
  target = std::make_shared<io::KrolsFolderItem>(
      platform::FolderItem::FromPath(dest->PosixPath(), false));
  return true;
}

bool ZipEntry::ExtractCall::openFolderOfMember(int& error) {
  error = 0;
  if (!folder) folder = e.d->folderOfMember(*target, error);
  return folder != nullptr;
}

bool ZipEntry::ExtractCall::prepareFolder() {
  int error = 0;
  bool made = false;
  if (openFolderOfMember(error)) {
    self = platform::OpenFolder::OpenChild(*folder, target->Name(), true, 0777, made, error);
  }
  if (!self) {
    if (error == ENOTDIR) {
      e.errmsg =
          "Archive entry is a folder but a file exists at the destination already. Won't "
          "replace that.";
    } else {
      e.errmsg = "Folder creation failed: " + platform::SystemErrorText(error);
    }
    return false;
  }
  const platform::FolderItem::Identity identity = self->ItemIdentity();
  created = made || folderMadeForIt || e.d->folderMadeByExtraction(identity);
  if (made) e.d->noteFolderMadeByExtraction(identity);
  return true;
}

bool ZipEntry::ExtractCall::prepareFile() {
  // A file or link standing there stays untouched until the member takes
  // its place whole.
  int error = 0;
  if (!openFolderOfMember(error)) {
    e.errmsg = "Creating destination file failed: " + platform::SystemErrorText(error);
    return false;
  }
  if (isLink) {
    if (destinationIsFolder()) return refuseFolderInTheWay();
    linkText = std::make_shared<io::StringWriter>();
    dataOut = linkText;
    return true;
  }
  // Made with its own mode, so that mostly no change of mode is left to do,
  // but always readable and writable by its owner: storing the resource fork
  // and Finder information reads and writes the file's attributes, which a
  // file of mode 0200 or 0400 refuses to anyone but root. The narrower mode
  // comes last.
  const std::uint16_t fileMode = keepsMode ? (permissions & kGrantable) | kOwnerReadWrite : 0666;
  bool offered = false;
  // What stands at the name is looked at only when linking the file in
  // finds the name taken: mostly nothing stands there, and a file without
  // a name changes nothing of the user's meanwhile.
  if (makeUnnamedFile(fileMode, offered)) return true;
  if (offered) return false;
  if (destinationIsFolder()) return refuseFolderInTheWay();
  // Made exclusively, so that nothing another process put there is written
  // into; the engine finds it open.
  platform::BinaryStreamPtr stream;
  const auto name = MakeUnfinished(
      target->Name(),
      [&](const std::string& candidate) {
        int refusal = 0;
        stream = folder->CreateFile(candidate, fileMode, refusal);
        return refusal;
      },
      error);
  if (!name) {
    e.errmsg = "Creating destination file failed: " + platform::SystemErrorText(error);
    return false;
  }
  unfinished.set(folder, *name);
  fileOut = std::make_shared<io::FileWriter>(unfinished.item);
  fileOut->OpenOn(stream);
  created = true;
  dataOut = fileOut;
  if (decodeMacData) {
    forkOut = std::make_shared<io::RsrcForkWriter>(unfinished.item);
    rsrcOut = forkOut;
  }
  return true;
}

bool ZipEntry::ExtractCall::refuseFolderInTheWay() {
  e.errmsg =
      "Archive entry is a file but a folder exists at the destination already. Won't "
      "replace that.";
  return false;
}

bool ZipEntry::ExtractCall::destinationIsFolder() {
  struct stat info {};
  return folder->StatChild(target->Name(), info) == 0 && S_ISDIR(info.st_mode);
}

bool ZipEntry::ExtractCall::makeUnnamedFile(std::uint16_t fileMode, bool& offered) {
  int error = 0;
  unnamed = platform::UnnamedFile::Create(*folder, fileMode, error);
  offered = error != EOPNOTSUPP;
  if (!unnamed) {
    // The same refusal would meet the hidden name: it is reported here.
    if (offered) e.errmsg = "Creating destination file failed: " + platform::SystemErrorText(error);
    return false;
  }
  const platform::BinaryStreamPtr stream = unnamed->Stream(error);
  if (!stream) {
    e.errmsg = "Creating destination file failed: " + platform::SystemErrorText(error);
    return false;
  }
  fileOut = std::make_shared<io::FileWriter>(target);
  fileOut->OpenOn(stream);
  created = true;
  dataOut = fileOut;
  if (decodeMacData) rsrcOut = std::make_shared<ForkOfUnnamedFile>([this] { return nameUnfinished(); }, forkOut);
  return true;
}

io::KrolsFolderItemPtr ZipEntry::ExtractCall::nameUnfinished() {
  if (unfinished.item || !unnamed) return unfinished.item;
  int error = 0;
  const auto name = MakeUnfinished(
      target->Name(),
      [&](const std::string& candidate) {
        const int refusal = unnamed->Link(candidate);
        // Refused for another reason than a taken name (the file system
        // links no such file, or the system lets only some do it): a named
        // copy serves as well.
        return refusal == 0 || refusal == EEXIST ? refusal : unnamed->CopyAs(candidate);
      },
      error);
  if (!name) {
    e.errmsg = "Creating destination file failed: " + platform::SystemErrorText(error);
    return nullptr;
  }
  unfinished.set(folder, *name);
  unnamed.reset();
  return unfinished.item;
}

bool ZipEntry::ExtractCall::makeLink() {
  auto written = linkText->WrittenData();
  const std::string link = written ? written->ToString() : std::string();
  std::size_t depth = 0;
  const std::vector<platform::Text> path = e.pathComponents();
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    if (!path[i].Empty()) ++depth;
  }
  if (!LinkTargetStaysInside(link, depth > levelsAbove ? depth - levelsAbove : 0)) {
    e.errmsg = "Refused a symbolic link that leads outside the destination folder: " + link;
    return false;
  }
  int error = 0;
  const auto name = MakeUnfinished(
      target->Name(), [&](const std::string& candidate) { return folder->CreateSymlink(link, candidate); },
      error);
  if (!name) {
    e.errmsg = "Creating the symbolic link failed: " + platform::SystemErrorText(error);
    return false;
  }
  unfinished.set(folder, *name);
  return true;
}

void ZipEntry::ExtractCall::finish(bool& ok) {
  std::string type;
  std::string creator;
  const bool typeCreatorName =
      !isLink && !macHeader && e.extra && e.extra->GetTypeCreatorName(type, creator, macName);
  const auto attributes = static_cast<std::uint32_t>(e.ExternalFileAttributes());
  const bool hidden = !isLink && HostKnowsHiddenFlag(host) && (attributes & zip::kDOSAttrHidden) != 0;
  if (unnamed && !macHeader && !typeCreatorName && !hidden) {
    finishUnnamed();
    return;
  }
  // Finder information is kept by name.
  if (unnamed && !nameUnfinished()) {
    ok = false;
    return;
  }
  const io::KrolsFolderItemPtr item = e.isFolder ? ItemInFolder(*folder, target->Name()) : unfinished.item;
  if (const auto time = e.Time()) {
    if (self) {
      self->SetModificationDate(*time);
    } else {
      item->SetCreationDate(*time);  // not possible on every system
      item->SetModificationDate(*time);
    }
  }
  e.finderInfoRefusal = platform::kNoErr;
  if (!isLink) {
    if (macHeader) {
      e.applyMacBinaryInformation(item, *macHeader, e.isFolder);
    } else if (typeCreatorName) {
      UpdateFinderInfo(
          *item, [&](platform::FinderInfo& info) {
            info.SetType(type);
            info.SetCreator(creator);
          },
          e.finderInfoRefusal);
      if (e.isFolder && !macName.Empty()) e.z_adjustMacFilename(macName, 0, item);
    }
  }
  if (hidden) {
    // The hidden flag is all this adds, and a file system that keeps no
    // Finder information (vfat, exFAT, ramfs, some network shares) loses
    // nothing of the archive by leaving it out: Windows marks files such
    // as Thumbs.db so, and other tools keep no such flag at all. What the
    // Mac data gave was stored, or its refusal noted, before.
    platform::OSErr dosFlagRefusal = platform::kNoErr;
    UpdateFinderInfo(
        *item, [](platform::FinderInfo& info) {
          info.SetFinderFlags(static_cast<std::uint16_t>(info.FinderFlags() | mb::kFinderInvisible));
        },
        dosFlagRefusal);
  }
  // Like a refused fork: the data stays, and the member says what was lost.
  if (ok && e.finderInfoRefusal != platform::kNoErr) {
    ok = false;
    e.errmsg = "The Finder information could not be stored: " + platform::ResultText(e.finderInfoRefusal);
  }
  if (keepsMode && self) {
    const auto wanted = static_cast<std::uint16_t>(permissions & kGrantable);
    if (self->Permissions() != wanted) self->SetPermissions(wanted);
  } else if (keepsMode) {
    const auto wanted = static_cast<std::uint16_t>(permissions & kGrantable);
    if (item->UnixPermissions() != wanted) item->SetUnixPermissions(wanted);
  } else if (setExecutable && !e.isFolder && !e.IsTextFile()) {
    item->SetUnixPermissions((item->UnixPermissions() | kExecuteAll) & kGrantable);
  }
}

void ZipEntry::ExtractCall::finishUnnamed() {
  if (const auto time = e.Time()) unnamed->SetModificationDate(*time);
  if (keepsMode) {
    const auto wanted = static_cast<std::uint16_t>(permissions & kGrantable);
    if (unnamed->Permissions() != wanted) unnamed->SetPermissions(wanted);
  } else if (setExecutable && !e.IsTextFile()) {
    unnamed->SetPermissions((unnamed->Permissions() | kExecuteAll) & kGrantable);
  }
}

bool ZipEntry::ExtractCall::place(bool ok) {
  if (unnamed) {
    // Mostly nothing stands at the name, and linking the file in is all.
    const int error = unnamed->Link(target->Name());
    if (error == 0) {
      unnamed.reset();
      return ok;
    }
    if (error == EEXIST && destinationIsFolder()) return refuseFolderInTheWay();
    if (!ok && error == EEXIST) {
      e.errmsg = e.errmsg.str() + std::string(kExistingKept);
      return false;
    }
    // A taken name is replaced from the hidden name; a link refused for
    // another reason is made there by a copy.
    if (!nameUnfinished()) return false;
  }
  // A member whole and finished replaces a file or link standing at its
  // name in one step. One that failed and is kept all the same (asked
  // for, or whole but for Mac data the file system refused) takes only a
  // free name: what stood there is the user's and stays.
  if (const int error = folder->Rename(unfinished.name, target->Name(), ok); error != 0) {
    // A file made without a name met what stands at its name only now.
    if ((error == EEXIST || error == EISDIR) && destinationIsFolder()) return refuseFolderInTheWay();
    if (!ok) {
      if (error == EEXIST) e.errmsg = e.errmsg.str() + std::string(kExistingKept);
      return false;
    }
    struct stat info {};
    e.errmsg = std::string(folder->StatChild(target->Name(), info) == 0
                               ? "A file exists already at the destination which can't be deleted: "
                               : "Creating destination file failed: ") +
               platform::SystemErrorText(error);
    return false;
  }
  unfinished.item.reset();
  if (!isLink && (macHeader || !macName.Empty())) {
    const io::KrolsFolderItemPtr placed = ItemInFolder(*folder, target->Name());
    if (macHeader) {
      e.giveMacBinaryName(placed, *macHeader);
    } else {
      e.z_adjustMacFilename(macName, 0, placed);
    }
  }
  return ok;
}

bool ZipEntry::Verify() {
  try {
    MemoryBlockPtr macHeader;
    bool aborted = false;
    return z_unzip(nullptr, nullptr, false, false, macHeader, false, aborted);
  } catch (const std::exception& error) {
    errmsg = platform::WithCause(kInternalError, error);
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
  } catch (const std::exception& error) {
    errmsg = platform::WithCause(kInternalError, error);
    return false;
  }
}

void ZipEntry::ApplyMacBinaryInformation(FolderItemPtr target, MemoryBlockPtr macHeader) {
  if (!target || !macHeader || !target->Exists()) return;
  applyMacBinaryInformation(target, *macHeader, true);
}

void ZipEntry::giveMacBinaryName(const FolderItemPtr& target, const platform::MemoryBlock& h) {
  // A name length past the header's name field is damage, not a longer name.
  const std::int32_t nameLength = std::min<std::int32_t>(h.Byte(mb::kNameLength), mb::kMaxName);
  const platform::Text macName(h.StringValue(mb::kName, nameLength), std::nullopt);
  z_adjustMacFilename(macName, h.Byte(mb::kScript), target);
}

void ZipEntry::applyMacBinaryInformation(const FolderItemPtr& target, const platform::MemoryBlock& h,
                                         bool withMacName) {
  const auto modified = static_cast<std::int32_t>(mb::BigEndian32(h, mb::kModificationDate));
  if (modified != 0) {
    const auto creation = static_cast<std::int32_t>(mb::BigEndian32(h, mb::kCreationDate));
    target->SetCreationDate(MacDate(z_ulongToDouble(creation)));
    target->SetModificationDate(MacDate(z_ulongToDouble(modified)));
  }
  if (withMacName) giveMacBinaryName(target, h);

  const bool folder = target->IsFolder();
  const std::string typeCreator = h.StringValue(mb::kType, 8);
  UpdateFinderInfo(
      *target, [&](platform::FinderInfo& info) {
        if (!folder && typeCreator != std::string(8, '\0')) {
          info.SetType(typeCreator.substr(0, 4));
          info.SetCreator(typeCreator.substr(4, 4));
        }
        // The high byte loses the "on desktop" and "changed" bits, which
        // describe the sender's disk, not this file.
        info.SetFinderFlags(static_cast<std::uint16_t>(((h.Byte(mb::kFinderFlagsHigh) & 0xEE) << 8) +
                                                       h.Byte(mb::kFinderFlagsLow)));
        info.SetExtendedFlags(mb::BigEndian16(h, mb::kScript));
      },
      finderInfoRefusal);
  if (h.Byte(mb::kProtected) != 0 && !folder && lockFiles) {
    io::KrolsFolderItem item(target);
    item.SetUnixPermissions(static_cast<std::uint16_t>(item.UnixPermissions() & ~kWriteAll));
  }
}

ZipEntry::FolderItemPtr ZipEntry::MakeDestination(FolderItemPtr base,
                                                  bool /*followAliases: none here*/) {
  const auto refuse = [this](std::string why) -> FolderItemPtr {
    errmsg = std::move(why);
    return nullptr;
  };
  // An absolute name is refused rather than quietly moved below base.
  if (!zipEncName.empty() && zipEncName.front() == '/') {
    return refuse("The member's name is absolute and would leave the destination folder");
  }
  if (!base) return refuse("No destination given");
  const std::vector<platform::Text> path = pathComponents();
  // The whole name is judged before any folder on its way is made, so that a
  // name refused further on ("dir/../../x") leaves nothing behind.
  std::string name;
  for (const platform::Text& component : path) {
    std::string why;
    if (!destinationName(component, name, &why)) return refuse(std::move(why));
  }
  // The base is the caller's and is taken as its path names it; every
  // folder below is made and entered by its name in the one above, and
  // only a real folder is entered: a link that an earlier member made, or
  // that someone put in the place of a folder just made, is never gone
  // through.
  if (!base->Exists() && !base->CreateAsFolder()) {
    return refuse("Creating the folder \"" + base->PosixPath() +
                  "\" failed: " + platform::SystemErrorText(base->LastErrorCode()));
  }
  int error = 0;
  std::shared_ptr<platform::OpenFolder> folder = platform::OpenFolder::Open(*base, error);
  if (!folder) {
    return refuse("The destination of the member could not be found: " + platform::SystemErrorText(error));
  }
  std::vector<std::string> names;
  for (const platform::Text& component : path) {
    destinationName(component, name, nullptr);
    if (!name.empty()) names.push_back(name);
  }
  FolderItemPtr current = base;
  for (std::size_t i = 0; i < names.size(); ++i) {
    current = platform::FolderItem::FromPath(platform::ChildPath(current->PosixPath(), names[i]), false);
    if (i + 1 == names.size()) break;
    bool made = false;
    std::shared_ptr<platform::OpenFolder> child =
        platform::OpenFolder::OpenChild(*folder, names[i], true, 0777, made, error);
    if (!child && error == ENOTDIR) {
      return refuse("The way to the member passes the symbolic link \"" + current->PosixPath() +
                    "\", which is not followed");
    }
    if (!child) {
      return refuse("Creating the folder \"" + current->PosixPath() +
                    "\" failed: " + platform::SystemErrorText(error));
    }
    // A folder made on the way is the extraction's own, so its folder
    // member may still set it; the base is the caller's and is never noted.
    if (made) d->noteFolderMadeByExtraction(child->ItemIdentity());
    folder = std::move(child);
  }
  d->destinationFolder = std::move(folder);
  return current;
}

bool ZipEntry::destinationName(const platform::Text& component, std::string& name,
                               std::string* why) {
  try {
    name = d->decodeFromZip(d->encodeForZip(component)).ToUTF8();
  } catch (const std::exception& error) {
    if (why) *why = platform::WithCause("The member's name cannot be converted", error);
    return false;
  }
  // ".." would climb out of the folder being extracted into; a NUL byte
  // would cut the path short at another name; "." and a "/" name no single
  // item of the folder, which the folder refuses to give.
  if (name.empty() || platform::IsPlainChildName(name)) return true;
  if (why) {
    *why = name == ".." ? "The member's name climbs out of the destination folder (\"..\")"
                        : "The member's name has a part that names no single item";
  }
  return false;
}

ZipEntry::FolderItemPtr ZipEntry::MakeDestinationChild(FolderItemPtr parent,
                                                       const platform::Text& component,
                                                       bool /*followAliases: none here*/) {
  std::string why;
  return destinationChild(std::move(parent), component, why);
}

ZipEntry::FolderItemPtr ZipEntry::destinationChild(FolderItemPtr parent,
                                                   const platform::Text& component,
                                                   std::string& why) {
  try {
    std::string utf8;
    if (!destinationName(component, utf8, &why)) return nullptr;
    if (utf8.empty()) return parent;
    if (!parent) {
      why = "no folder to look in";
      return nullptr;
    }
    // The parent is held open, so that the member extracted at the child
    // is made in it by its name. A parent held by the step before is taken
    // as it was; one below the folder held then, or one missing, is made or
    // entered by its name in the folder above, never through a link put
    // there; any other one is the caller's and is taken as its path names
    // it, as a base is.
    std::shared_ptr<platform::OpenFolder> held = d->destinationFolder;
    if (!held || held->PosixPath() != parent->PosixPath()) {
      const FolderItemPtr above = parent->Parent();
      const bool belowHeld = held && above && held->PosixPath() == above->PosixPath();
      int error = 0;
      if (!belowHeld && parent->Exists()) {
        held = platform::OpenFolder::Open(*parent, error);
      } else if (const auto folderAbove = d->folderOfMember(*parent, error)) {
        bool made = false;
        held = platform::OpenFolder::OpenChild(*folderAbove, parent->Name(), true, 0777, made, error);
        if (made && held) d->noteFolderMadeByExtraction(held->ItemIdentity());
      }
      if (!held) {
        why = platform::SystemErrorText(error);
        return nullptr;
      }
      d->destinationFolder = held;
    }
    FolderItemPtr child = parent->Child(utf8);
    if (!child) why = parent->LastErrorText();
    return child;
  } catch (const std::exception& error) {
    why = platform::WithCause("an unexpected error", error);
    return nullptr;
  }
}

}  // namespace archive
