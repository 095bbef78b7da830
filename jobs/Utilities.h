#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/FolderItem.h"

namespace jobs::Utilities {

// A hidden folder inside a save folder in which a result is written whole
// before it takes its final name by one rename, so that whatever stops the
// process (a kill, a logout, a full disk) the final name holds either
// nothing or the whole result. Its name, ".pelmora-<process id>-<16 hex
// digits>.part", never equals a result's; one that a process which no longer
// runs left behind (a folder, or a file) is removed when the next staging
// folder is made there.
class SaveStaging {
 public:
  // Makes the folder (mode 0700); Made() says whether that worked.
  explicit SaveStaging(platform::FolderItemPtr saveFolder);
  // Removes the folder with whatever is still staged in it.
  ~SaveStaging();
  SaveStaging(const SaveStaging&) = delete;
  SaveStaging& operator=(const SaveStaging&) = delete;

  bool Made() const { return folder_ != nullptr; }
  // Why the folder could not be made.
  const std::string& ErrorText() const { return errorText_; }
  const platform::FolderItemPtr& Folder() const { return folder_; }
  // Gives an item staged in the folder the name `name` in the save folder,
  // never replacing what is there: false with EEXIST in the item's error
  // when the name is taken.
  bool Place(const platform::FolderItemPtr& staged, const std::string& name) const;

  // Whether `name` is one of the staging folders' names.
  static bool IsStagingName(const std::string& name);

 private:
  platform::FolderItemPtr saveFolder_;
  platform::FolderItemPtr folder_;
  std::string errorText_;
};

// The extension of the archives the jobs save.
inline constexpr std::string_view kArchiveExtension = ".cbz";

// Whether a number read from a name or a record can be a process id.
constexpr bool IsProcessId(long long number) { return number > 0 && number <= 0x7fffffff; }

// "<process id>-<16 random hex digits>": a part of a name that no other job,
// in this process or another, makes.
std::string UniqueTag();
// The process id in a name made of `prefix`, a UniqueTag and `suffix`; 0
// when the name is not one.
pid_t TaggedProcess(std::string_view name, std::string_view prefix, std::string_view suffix);
// Whether no process has the id any longer, so that what it wrote under its
// tag has no writer. A process that cannot be looked at is taken as running.
bool ProcessEnded(pid_t pid);

// Hands each name in the folder open as `folder` but "." and ".." to `each`
// until it returns false, read from the folder's start through a
// description of its own (the caller's descriptor stays as it is). 0, or
// the errno of opening or reading the listing.
int ForEachName(int folder, const std::function<bool(const char* name)>& each);

// What ended runs leave behind in a folder the application uses, as the
// next run there judges an item found under one of its names: none of the
// application's names, or one whose writer still runs, or one whose writer
// is gone, which the run clears.
enum class Leftover { NotOurs,
                      Running,
                      Gone };
// Judges the item `name` in the folder open as `folder` (its name first, as
// most names in a shared folder are none of the application's).
using LeftoverJudge = std::function<Leftover(const std::string& name, int folder)>;
// Items judged and removed in one clearing at most: a folder that holds very
// many leftovers is cleared over several runs rather than keep one waiting.
inline constexpr int kLeftoverWorkPerRun = 1024;
// Removes from the folder open as `folder` the folders and regular files of
// this user that `judge` finds Gone, each with everything in it, by names
// relative to the folder and never through a link. What cannot be removed,
// or is left past the work of one run, stays for a later run: it costs only
// space.
void ClearLeftovers(int folder, const LeftoverJudge& judge);

// The name under which the archive way builds an archive beside the pages
// folder before it goes to the save folder: hidden and only this job's.
std::string BuildingArchiveName();
// Whether `name` is such a name (an archive a killed job left, once no job
// of the publication runs).
bool IsBuildingArchiveName(const std::string& name);

// Copies a file or a folder with everything in it into the destination
// folder, under its own name. An item already there is never replaced, and
// one item that cannot be copied does not stop the others. True when every
// item was copied; otherwise `firstFailure`, when given, names the first item
// that was not and says why in the system's words (a full disk).
bool CopyFileorFolder(const platform::FolderItemPtr& source,
                      const platform::FolderItemPtr& destination,
                      std::string* firstFailure = nullptr);

}  // namespace jobs::Utilities
