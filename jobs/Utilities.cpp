#include "jobs/Utilities.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Random.h"

namespace jobs {
namespace {

constexpr std::string_view kStagingPrefix = ".pelmora-";
constexpr std::string_view kArchivePrefix = ".pelmora-archive-";
constexpr std::string_view kStagingSuffix = ".part";

// Folders nested deeper than this in a leftover are left in place: the
// application writes none so deep.
constexpr int kMaxLeftoverDepth = 32;

// Removes the item `name` in `folder` with everything in it, one unit of
// `work` an item; a link is removed itself, never followed. True when it is
// gone.
bool removeAt(int folder, const std::string& name, int& work, int depth) {
  if (work <= 0) return false;
  struct stat info {};
  if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  const bool isFolder = S_ISDIR(info.st_mode);
  if (isFolder) {
    if (depth >= kMaxLeftoverDepth) return false;
    // O_NOFOLLOW: a link put in the folder's place meanwhile is not entered.
    const int inner = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) return false;
    bool whole = true;
    // Named first and removed after, so that no listing reads a folder it
    // is changing.
    std::vector<std::string> children;
    Utilities::ForEachName(inner, [&children, work](const char* child) {
      children.emplace_back(child);
      return children.size() < static_cast<std::size_t>(work);
    });
    for (const std::string& child : children) whole = removeAt(inner, child, work, depth + 1) && whole;
    close(inner);
    if (!whole || work <= 0) return false;
  }
  --work;
  return unlinkat(folder, name.c_str(), isFolder ? AT_REMOVEDIR : 0) == 0 || errno == ENOENT;
}

// A staging folder (or a file under its name) is a leftover once the process
// that made it is gone: one of a running process (another copy of the
// application saving into the same folder) is left alone.
Utilities::Leftover judgeStaging(const std::string& name, int) {
  const pid_t pid = Utilities::TaggedProcess(name, kStagingPrefix, kStagingSuffix);
  if (pid == 0) return Utilities::Leftover::NotOurs;
  return pid != getpid() && Utilities::ProcessEnded(pid) ? Utilities::Leftover::Gone : Utilities::Leftover::Running;
}

void removeLeftoverStaging(const platform::FolderItemPtr& saveFolder) {
  const int folder = open(saveFolder->PosixPath().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;  // the staging folder made next reports why
  Utilities::ClearLeftovers(folder, judgeStaging);
  close(folder);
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
  return TaggedProcess(name, kStagingPrefix, kStagingSuffix) != 0;
}

pid_t Utilities::TaggedProcess(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() < prefix.size() + suffix.size())
    return 0;
  name.remove_prefix(prefix.size());
  name.remove_suffix(suffix.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash > 10) return 0;
  const std::string_view random = name.substr(dash + 1);
  if (random.size() != platform::kRandomTagDigits ||
      random.find_first_not_of("0123456789abcdef") != std::string_view::npos)
    return 0;
  long long pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
  if (error != std::errc() || end != name.data() + dash || !IsProcessId(pid)) return 0;
  return static_cast<pid_t>(pid);
}

bool Utilities::ProcessEnded(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

int Utilities::ForEachName(int folder, const std::function<bool(const char* name)>& each) {
  const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return errno;
  DIR* listing = fdopendir(listed);
  if (listing == nullptr) {
    const int error = errno;
    close(listed);
    return error;
  }
  int error = 0;
  for (;;) {
    // A listing cut by a failed read is no whole listing.
    errno = 0;
    const dirent* entry = readdir(listing);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && !each(entry->d_name)) break;
  }
  closedir(listing);
  return error;
}

void Utilities::ClearLeftovers(int folder, const LeftoverJudge& judge) {
  // Judged first and removed after, so that the listing never reads a
  // folder it is changing; each item judged, and each one removed, is one
  // unit of the run's work, and every item found gone keeps one for itself.
  std::vector<std::string> gone;
  int judged = 0;
  const uid_t user = getuid();
  ForEachName(folder, [&](const char* entry) {
    const std::string name = entry;
    const Leftover verdict = judge(name, folder);
    if (verdict == Leftover::NotOurs) return true;
    ++judged;
    struct stat info {};
    if (verdict == Leftover::Gone && fstatat(folder, entry, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        info.st_uid == user && (S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)))
      gone.push_back(name);
    return judged + static_cast<int>(gone.size()) < kLeftoverWorkPerRun;
  });
  int work = kLeftoverWorkPerRun - judged;
  for (const std::string& name : gone) removeAt(folder, name, work, 0);
}

std::string Utilities::UniqueTag() { return std::to_string(getpid()) + "-" + platform::RandomTag(); }

std::string Utilities::BuildingArchiveName() {
  return std::string(kArchivePrefix) + UniqueTag() + std::string(Utilities::kArchiveExtension);
}

bool Utilities::IsBuildingArchiveName(const std::string& name) {
  return TaggedProcess(name, kArchivePrefix, Utilities::kArchiveExtension) != 0;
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
  // A folder that cannot be made keeps its reason for the check below.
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

}  // namespace jobs
