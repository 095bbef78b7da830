#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>

#include <QByteArray>

#include "app/settings/PrefValues.h"
#include "archive/engine/ZipArchive.h"
#include "archive/engine/ZipFolderItem.h"
#include "jobs/BundleResources.h"
#include "jobs/MyComicCell.h"
#include "jobs/PageFolders.h"
#include "jobs/Utilities.h"
#include "platform/gui/Browser.h"
#include "platform/gui/MessageBox.h"

// The end of every job: the pages folder becomes a ".cbz" archive in the
// save folder, or is copied there as a folder. A name already taken in the
// save folder gets a numbered one; nothing of the user's is replaced. Either
// result is first written whole into a hidden staging folder inside the
// save folder and only then renamed to its name, so the name never shows a
// half-written archive or folder, not even when the process is killed
// while a large archive crosses to another file system. The pages and
// thumbs folders stay in the temporary folder, so a job run again finds its
// pages on disk.

namespace jobs {
namespace {

constexpr const char* kNameTaken = " exists. Trying different name....";
// Beyond this many refused renames the pages folder cannot take a free name
// (a temporary folder that cannot be written); give up instead of looping.
constexpr int kRenameAttempts = 10000;

// The box for the user at the screen, and the same words in the row for the
// one who comes back to it later.
bool showError(MyComicCell& job, const std::string& text) {
  platform::MessageBox::show("Error: " + text);
  return job.fail(text);
}

bool taken(const platform::FolderItemPtr& folder, const std::string& name) {
  auto item = folder->Child(name);
  return !item || item->Exists();
}

// The save folder from the settings, or nullptr when it names no folder.
platform::FolderItemPtr saveFolder() {
  const std::string& path = app::PrefValues::SavePath;
  if (path.empty() || path.front() != '/') return nullptr;
  auto folder = platform::FolderItem::FromPath(path);
  return folder->IsFolder() ? folder : nullptr;
}

// Leaves no half-written archive behind for anyone to take as whole.
bool failArchive(MyComicCell& job, std::shared_ptr<archive::ZipArchive>& zar,
                 const platform::FolderItemPtr& file, const std::string& text) {
  zar.reset();
  if (file->Exists()) file->Delete();
  return showError(job, text);
}

constexpr std::string_view kStagingPrefix = ".pelmora-";
constexpr std::string_view kArchivePrefix = ".pelmora-archive-";
constexpr std::string_view kArchiveSuffix = ".cbz";
constexpr std::string_view kStagingSuffix = ".part";
constexpr std::size_t kStagingRandomDigits = 16;

std::string randomHex() {
  unsigned char bytes[kStagingRandomDigits / 2] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    else if (errno != EINTR) break;
  }
  std::string hex;
  char digits[3];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    hex += digits;
  }
  return hex;
}

// The process id in a name made of the prefix, a unique tag and the suffix;
// 0 when the name is not one.
pid_t taggedProcess(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() < prefix.size() + suffix.size())
    return 0;
  name.remove_prefix(prefix.size());
  name.remove_suffix(suffix.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash > 10) return 0;
  const std::string_view random = name.substr(dash + 1);
  if (random.size() != kStagingRandomDigits ||
      random.find_first_not_of("0123456789abcdef") != std::string_view::npos)
    return 0;
  long long pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
  if (error != std::errc() || end != name.data() + dash || pid <= 0 || pid > 0x7fffffff) return 0;
  return static_cast<pid_t>(pid);
}

// A staging folder is ours to remove once the process that made it is gone:
// one of a running process (another copy of the application saving into
// the same folder) is left alone, as is anything not a folder of this user.
void removeLeftoverStaging(const platform::FolderItemPtr& saveFolder) {
  for (const std::string& name : saveFolder->ChildNames()) {
    const pid_t pid = taggedProcess(name, kStagingPrefix, kStagingSuffix);
    if (pid == 0 || pid == getpid()) continue;
    if (kill(pid, 0) == 0 || errno != ESRCH) continue;
    const auto leftover = saveFolder->Child(name);
    struct stat info {};
    if (lstat(leftover->PosixPath().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
      continue;
    // One that cannot be removed costs only space; the save goes on.
    leftover->DeleteRecursively();
  }
}

}  // namespace

Utilities::SaveStaging::SaveStaging(platform::FolderItemPtr saveFolder) : saveFolder_(std::move(saveFolder)) {
  removeLeftoverStaging(saveFolder_);
  // A clash of 64 random bits means something else makes these names.
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto folder = saveFolder_->Child(std::string(kStagingPrefix) + Utilities::UniqueTag() + std::string(kStagingSuffix));
    if (folder->CreateAsFolder(0700)) {
      folder_ = std::move(folder);
      return;
    }
    errorText_ = "A folder for writing cannot be made in the save folder: " + folder->LastErrorText();
    if (folder->LastErrorCode() != EEXIST) return;
  }
}

Utilities::SaveStaging::~SaveStaging() {
  if (folder_) folder_->DeleteRecursively();
}

bool Utilities::SaveStaging::Place(const platform::FolderItemPtr& staged, const std::string& name) const {
  const auto target = saveFolder_->Child(name);
  if (!target) {
    staged->SetLastError(EINVAL, "\"" + name + "\" cannot name an item");
    return false;
  }
  return staged->RenameTo(target);
}

bool Utilities::SaveStaging::IsStagingName(const std::string& name) {
  return taggedProcess(name, kStagingPrefix, kStagingSuffix) != 0;
}

std::string Utilities::UniqueTag() { return std::to_string(getpid()) + "-" + randomHex(); }

std::string Utilities::BuildingArchiveName() {
  return std::string(kArchivePrefix) + UniqueTag() + std::string(kArchiveSuffix);
}

bool Utilities::IsBuildingArchiveName(const std::string& name) {
  return taggedProcess(name, kArchivePrefix, kArchiveSuffix) != 0;
}

bool Utilities::CopyFileorFolder(const platform::FolderItemPtr& source,
                                 const platform::FolderItemPtr& destination, std::string* firstFailure) {
  const auto failed = [firstFailure](const platform::FolderItemPtr& item, const std::string& text) {
    if (firstFailure && firstFailure->empty())
      *firstFailure = "\"" + (item ? item->Name() : std::string("?")) + "\": " + (text.empty() ? "not copied" : text);
    return false;
  };
  if (!source || !destination) return failed(source, "nothing to copy or nowhere to copy it");
  if (!source->IsFolder() || source->IsSymlink())
    return source->CopyTo(destination) || failed(source, source->LastErrorText());
  auto target = destination->Child(source->Name());
  if (!target) return failed(source, destination->LastErrorText());
  if (!target->Exists()) target->CreateAsFolder();
  if (!target->IsFolder()) return failed(source, target->LastErrorText());
  bool whole = true;
  for (std::int64_t i = 1; i <= source->Count(); ++i) {
    auto item = source->ChildAt(i);
    if (!item) whole = failed(source, source->LastErrorText());
    else if (!CopyFileorFolder(item, target, firstFailure)) whole = false;
  }
  return whole;
}

bool MyComicCell::getResults(const platform::FolderItemPtr& pagesFolder, std::int32_t pageCount) {
  const std::string pages = std::to_string(pageCount);
  auto destination = saveFolder();
  if (!destination)
    return showError(*this, "The save folder \"" + app::PrefValues::SavePath + "\" is not a folder.");
  if (!pagesFolder || !pagesFolder->IsFolder())
    return showError(*this, "The pages folder of \"" + cbzTitle + "\" is missing.");

  if (!app::PrefValues::SaveAsCBZ) {
    int n = 0;
    // The pages folder takes the next numbered name (suffixes pile up).
    const auto nextName = [&]() {
      if (++n > kRenameAttempts) return false;
      t(cbzTitle + kNameTaken, false);
      pagesFolder->Rename(pagesFolder->Name() + " - " + std::to_string(n));
      return true;
    };
    // A name shaped like a staging folder's would be removed by a later
    // save as a killed save's leftover.
    while (taken(destination, pagesFolder->Name()) || Utilities::SaveStaging::IsStagingName(pagesFolder->Name()))
      if (!nextName()) return showError(*this, "No free name for \"" + pagesFolder->Name() + "\" in the save folder.");
    const Utilities::SaveStaging staging(destination);
    if (!staging.Made()) return showError(*this, staging.ErrorText());
    std::string failure;
    if (!Utilities::CopyFileorFolder(pagesFolder, staging.Folder(), &failure))
      return showError(*this, "Copying \"" + pagesFolder->Name() + "\" into the save folder failed: " + failure);
    // A name taken while the copy was written is not replaced either.
    const auto copied = staging.Folder()->Child(pagesFolder->Name());
    while (!staging.Place(copied, pagesFolder->Name())) {
      if (copied->LastErrorCode() != EEXIST || !nextName())
        return showError(*this, "\"" + pagesFolder->Name() + "\" cannot be put into the save folder: " +
                         copied->LastErrorText());
    }
    GrowlNote("Completed", cbzTitle, "Completed " + pages + " pages. Copied to destination...",
              nullptr);
    auto copy = destination->Child(pagesFolder->Name());
    // The address carries the path's exact bytes: a name that is not UTF-8
    // (a Latin-1 title) would otherwise name another folder.
    platform::Browser::showURL(
        "file://" + QByteArray::fromStdString(copy->PosixPath()).toPercentEncoding("/").toStdString());
    return true;
  }

  const std::string title = cbzTitle;
  if (!isSafeItemName(title + ".cbz"))
    return showError(*this, "\"" + title + "\" cannot name a file.");
  std::string name = title;
  int n = 0;
  while (taken(destination, name + ".cbz")) {
    t(title + kNameTaken, false);
    name = title + " - " + std::to_string(++n);
  }
  cbzTitle = name;

  // Built under a name no other job uses, so that no job (another row of
  // this address, another copy of the application) ever deletes, adds to or
  // moves away an archive it did not write.
  auto parent = pagesFolder->Parent();
  auto file = parent ? parent->Child(Utilities::BuildingArchiveName()) : nullptr;
  if (!file) return showError(*this, "No file for \"" + name + ".cbz\" can be made beside the pages folder.");
  auto zar = std::make_shared<archive::ZipArchive>();
  if (!zar->Open(file, true)) return failArchive(*this, zar, file, zar->ErrorMessage());
  auto root = zar->Tree(false);
  if (!root) return failArchive(*this, zar, file, zar->ErrorMessage());
  if (!root->StoreFolderItem(pagesFolder, true, 0, 0))
    return failArchive(*this, zar, file, root->LastErrorMessage());
  if (!zar->Close()) return failArchive(*this, zar, file, zar->ErrorMessage());
  zar.reset();
  const Utilities::SaveStaging staging(destination);
  if (!staging.Made()) return showError(*this, staging.ErrorText());
  if (!file->MoveTo(staging.Folder()))
    return showError(*this, "Moving \"" + name + ".cbz\" into the save folder failed: " +
                     file->LastErrorText());
  // A name taken while the archive was written is not replaced either.
  while (!staging.Place(file, name + ".cbz")) {
    if (file->LastErrorCode() != EEXIST || ++n > kRenameAttempts)
      return showError(*this, "\"" + name + ".cbz\" cannot be put into the save folder: " + file->LastErrorText());
    t(title + kNameTaken, false);
    name = title + " - " + std::to_string(n);
    cbzTitle = name;
  }

  GrowlNote("Completed", cbzTitle, "Completed " + pages + " pages. Zipped to destination...",
            nullptr);
  playInterfaceSound(zippity());
  return true;
}

}  // namespace jobs
