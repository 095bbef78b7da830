#include <cerrno>
#include <string>

#include <QByteArray>

#include "app/settings/PrefValues.h"
#include "archive/engine/ZipArchive.h"
#include "archive/engine/ZipFolderItem.h"
#include "jobs/BundleResources.h"
#include "jobs/MyComicCell.h"
#include "jobs/PageDownloadLoop.h"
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

}  // namespace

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
