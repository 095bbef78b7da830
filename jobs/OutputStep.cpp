#include <string>

#include <QUrl>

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
// save folder gets a numbered one; nothing of the user's is replaced. The
// pages and thumbs folders stay in the temporary folder, so a job run again
// finds its pages on disk.

namespace jobs {
namespace {

constexpr const char* kNameTaken = " exists. Trying different name....";
// Beyond this many refused renames the pages folder cannot take a free name
// (a temporary folder that cannot be written); give up instead of looping.
constexpr int kRenameAttempts = 10000;

bool showError(const std::string& text) {
  platform::MessageBox::show("Error: " + text);
  return false;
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
bool failArchive(std::shared_ptr<archive::ZipArchive>& zar, const platform::FolderItemPtr& file,
                 const std::string& text) {
  zar.reset();
  if (file->Exists()) file->Delete();
  return showError(text);
}

}  // namespace

bool Utilities::CopyFileorFolder(const platform::FolderItemPtr& source,
                                 const platform::FolderItemPtr& destination) {
  if (!source || !destination) return false;
  if (!source->IsFolder() || source->IsSymlink()) return source->CopyTo(destination);
  auto target = destination->Child(source->Name());
  if (!target) return false;
  if (!target->Exists()) target->CreateAsFolder();
  if (!target->IsFolder()) return false;
  bool whole = true;
  for (std::int64_t i = 1; i <= source->Count(); ++i) {
    auto item = source->ChildAt(i);
    if (!item || !CopyFileorFolder(item, target)) whole = false;
  }
  return whole;
}

bool MyComicCell::getResults(const platform::FolderItemPtr& pagesFolder, std::int32_t pageCount) {
  const std::string pages = std::to_string(pageCount);
  auto destination = saveFolder();
  if (!destination)
    return showError("The save folder \"" + app::PrefValues::SavePath + "\" is not a folder.");
  if (!pagesFolder || !pagesFolder->IsFolder())
    return showError("The pages folder of \"" + cbzTitle + "\" is missing.");

  if (!app::PrefValues::SaveAsCBZ) {
    for (int n = 1; taken(destination, pagesFolder->Name()); ++n) {
      if (n > kRenameAttempts)
        return showError("No free name for \"" + pagesFolder->Name() + "\" in the save folder.");
      t(cbzTitle + kNameTaken, false);
      pagesFolder->Rename(pagesFolder->Name() + " - " + std::to_string(n));
    }
    if (!Utilities::CopyFileorFolder(pagesFolder, destination)) {
      // The name was free, so what stands there now is this half copy alone:
      // it must not pass for the publication.
      if (auto copy = destination->Child(pagesFolder->Name())) copy->DeleteRecursively();
      return showError("Copying \"" + pagesFolder->Name() + "\" into the save folder failed.");
    }
    GrowlNote("Completed", cbzTitle, "Completed " + pages + " pages. Copied to destination...",
              nullptr);
    auto copy = destination->Child(pagesFolder->Name());
    platform::Browser::showURL(QUrl::fromLocalFile(QString::fromStdString(copy->PosixPath()))
                                   .toString()
                                   .toStdString());
    return true;
  }

  const std::string title = cbzTitle;
  if (!isSafeItemName(title + ".cbz"))
    return showError("\"" + title + "\" cannot name a file.");
  std::string name = title;
  for (int n = 1; taken(destination, name + ".cbz"); ++n) {
    t(title + kNameTaken, false);
    name = title + " - " + std::to_string(n);
  }
  cbzTitle = name;

  auto parent = pagesFolder->Parent();
  auto file = parent ? parent->Child(name + ".cbz") : nullptr;
  if (!file) return showError("\"" + name + ".cbz\" cannot name a file.");
  // An older archive would otherwise be opened and added to.
  if (file->Exists() && !file->Delete())
    return showError("\"" + name + ".cbz\" of an earlier attempt cannot be deleted: " +
                     file->LastErrorText());
  auto zar = std::make_shared<archive::ZipArchive>();
  if (!zar->Open(file, true)) return failArchive(zar, file, zar->ErrorMessage());
  auto root = zar->Tree(false);
  if (!root) return failArchive(zar, file, zar->ErrorMessage());
  if (!root->StoreFolderItem(pagesFolder, true, 0, 0))
    return failArchive(zar, file, root->LastErrorMessage());
  if (!zar->Close()) return failArchive(zar, file, zar->ErrorMessage());
  zar.reset();
  if (!file->MoveTo(destination))
    return showError("Moving \"" + name + ".cbz\" into the save folder failed: " +
                     file->LastErrorText());

  GrowlNote("Completed", cbzTitle, "Completed " + pages + " pages. Zipped to destination...",
            nullptr);
  playInterfaceSound(zippity());
  return true;
}

}  // namespace jobs
