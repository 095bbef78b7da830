#pragma once

#include <string>
#include <string_view>

#include "platform/FolderItem.h"

namespace jobs::Utilities {

// A hidden folder inside a save folder in which a result is written whole
// before it takes its final name by one rename, so that whatever stops the
// process (a kill, a logout, a full disk) the final name holds either
// nothing or the whole result. Its name, ".pelmora-<process id>-<16 hex
// digits>.part", never equals a result's; one that a process which no longer
// runs left behind is removed when the next staging folder is made there.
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
