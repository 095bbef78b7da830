#include "jobs/Utilities.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

#include "platform/Random.h"

namespace jobs {
namespace {

constexpr std::string_view kStagingPrefix = ".pelmora-";
constexpr std::string_view kArchivePrefix = ".pelmora-archive-";
constexpr std::string_view kStagingSuffix = ".part";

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
  if (random.size() != platform::kRandomTagDigits ||
      random.find_first_not_of("0123456789abcdef") != std::string_view::npos)
    return 0;
  long long pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
  if (error != std::errc() || end != name.data() + dash || !Utilities::IsProcessId(pid)) return 0;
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

std::string Utilities::UniqueTag() { return std::to_string(getpid()) + "-" + platform::RandomTag(); }

std::string Utilities::BuildingArchiveName() {
  return std::string(kArchivePrefix) + UniqueTag() + std::string(Utilities::kArchiveExtension);
}

bool Utilities::IsBuildingArchiveName(const std::string& name) {
  return taggedProcess(name, kArchivePrefix, Utilities::kArchiveExtension) != 0;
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
