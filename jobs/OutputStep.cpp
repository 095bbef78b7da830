#include <cerrno>
#include <functional>
#include <string>
#include <utility>

#include <QByteArray>

#include "app/settings/PrefValues.h"
#include "archive/engine/ZipArchive.h"
#include "archive/engine/ZipFolderItem.h"
#include "jobs/BundleResources.h"
#include "jobs/MyComicCell.h"
#include "jobs/Utilities.h"
#include "platform/FolderItem.h"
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
// Beyond this many taken names something other than the user's files fills
// the numbers (or a rename cannot take); give up instead of looping.
constexpr int kRenameAttempts = 10000;

// The box for the user at the screen, and the same words in the row for the
// one who comes back to it later.
bool showError(MyComicCell& job, const std::string& text) {
  platform::MessageBox::show("Error: " + text);
  return job.fail(text);
}

std::string archiveName(const std::string& title) { return title + std::string(Utilities::kArchiveExtension); }

bool taken(const platform::FolderItemPtr& folder, const std::string& name) {
  auto item = folder->Child(name);
  return !item || item->Exists();
}

// The one rule for a result whose name is taken: it moves on to the next
// number, the row says so, and after kRenameAttempts numbers the save gives
// up rather than loop. `step` gives the result number n's name: Moved, or
// Taken when that name is taken as well (the next number is tried), or
// Failed with the reason in its second argument.
class NextFreeName {
 public:
  enum class Step { Moved,
                    Taken,
                    Failed };
  using Stepper = std::function<Step(int, std::string&)>;

  NextFreeName(MyComicCell& job, std::string title, Stepper step)
      : job_(job), title_(std::move(title)), step_(std::move(step)) {}

  // False, with failure() saying why, when the result has no next name.
  bool advance() {
    while (++n_ <= kRenameAttempts) {
      job_.t(title_ + kNameTaken, false);
      switch (step_(n_, failure_)) {
        case Step::Moved: return true;
        case Step::Failed: return false;
        case Step::Taken: break;
      }
    }
    failure_ = "No free name for \"" + title_ + "\" in the save folder.";
    return false;
  }
  const std::string& failure() const { return failure_; }

 private:
  MyComicCell& job_;
  std::string title_;
  Stepper step_;
  int n_ = 0;
  std::string failure_;
};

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
    // The pages folder takes the next numbered name (suffixes pile up). A
    // name taken beside it in the temporary folder passes to the next number;
    // any other refusal ends the save, which would otherwise copy the folder
    // under the name it cannot leave.
    NextFreeName names(*this, cbzTitle, [&](int n, std::string& failure) {
      const std::string next = pagesFolder->Name() + " - " + std::to_string(n);
      if (pagesFolder->Rename(next)) return NextFreeName::Step::Moved;
      if (pagesFolder->LastErrorCode() == EEXIST) return NextFreeName::Step::Taken;
      failure = "The pages folder cannot be renamed \"" + next + "\": " + pagesFolder->LastErrorText();
      return NextFreeName::Step::Failed;
    });
    // A name shaped like a staging folder's would be removed by a later
    // save as a killed save's leftover.
    while (taken(destination, pagesFolder->Name()) || Utilities::SaveStaging::IsStagingName(pagesFolder->Name()))
      if (!names.advance()) return showError(*this, names.failure());
    const Utilities::SaveStaging staging(destination);
    if (!staging.Made()) return showError(*this, staging.ErrorText());
    std::string failure;
    if (!Utilities::CopyFileorFolder(pagesFolder, staging.Folder(), &failure))
      return showError(*this, "Copying \"" + pagesFolder->Name() + "\" into the save folder failed: " + failure);
    // A name taken while the copy was written is not replaced either.
    const auto copied = staging.Folder()->Child(pagesFolder->Name());
    while (!staging.Place(copied, pagesFolder->Name())) {
      if (copied->LastErrorCode() != EEXIST)
        return showError(*this, "\"" + pagesFolder->Name() + "\" cannot be put into the save folder: " +
                                    copied->LastErrorText());
      if (!names.advance()) return showError(*this, names.failure());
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
  if (!platform::IsPlainChildName(archiveName(title)))
    return showError(*this, "\"" + title + "\" cannot name a file.");
  std::string name = title;
  // Numbered on the title itself: suffixes never pile up here.
  NextFreeName names(*this, title, [&](int n, std::string&) {
    name = title + " - " + std::to_string(n);
    return NextFreeName::Step::Moved;
  });
  while (taken(destination, archiveName(name)))
    if (!names.advance()) return showError(*this, names.failure());
  cbzTitle = name;

  // Built under a name no other job uses, so that no job (another row of
  // this address, another copy of the application) ever deletes, adds to or
  // moves away an archive it did not write.
  auto parent = pagesFolder->Parent();
  auto file = parent ? parent->Child(Utilities::BuildingArchiveName()) : nullptr;
  if (!file)
    return showError(*this, "No file for \"" + archiveName(name) + "\" can be made beside the pages folder.");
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
    return showError(*this, "Moving \"" + archiveName(name) + "\" into the save folder failed: " +
                                file->LastErrorText());
  // A name taken while the archive was written is not replaced either.
  while (!staging.Place(file, archiveName(name))) {
    if (file->LastErrorCode() != EEXIST)
      return showError(*this, "\"" + archiveName(name) + "\" cannot be put into the save folder: " +
                                  file->LastErrorText());
    if (!names.advance()) return showError(*this, names.failure());
    cbzTitle = name;
  }

  GrowlNote("Completed", cbzTitle, "Completed " + pages + " pages. Zipped to destination...",
            nullptr);
  playInterfaceSound(zippity());
  return true;
}

}  // namespace jobs
