#include "jobs/BundleResources.h"

#include <string_view>
#include <utility>

#include "app/settings/PrefValues.h"
#include "platform/FolderItem.h"
#include "platform/SpecialFolders.h"
#include "platform/gui/Application.h"

namespace jobs {

namespace {

// The file's path in the resources folder, or "" when there is no such folder.
std::string resourcePath(std::string_view name) {
  platform::FolderItemPtr folder = platform::ResourcesFolder();
  if (!folder) return {};
  platform::FolderItemPtr file = folder->Child(name);
  return file ? file->PosixPath() : std::string();
}

struct CachedSound {
  bool loaded = false;
  platform::SoundPtr permaSound;

  platform::SoundPtr get(std::string_view name) {
    if (!loaded) {
      loaded = true;
      const std::string path = resourcePath(name);
      if (!path.empty()) permaSound = platform::Sound::open(path);
    }
    return permaSound;
  }
};

struct Bundle {
  platform::PicturePtr pic;
  CachedSound openBook;
  CachedSound shuffling;
  CachedSound zippity;
};

// A sound holds on to the audio system, which is gone by the time the exit
// handlers run: the cache is dropped when the GUI runtime ends instead.
Bundle& bundle() {
  static Bundle* cached = nullptr;
  if (cached == nullptr) {
    cached = new Bundle;
    platform::GuiRuntime::releaseAtShutdown([] { delete std::exchange(cached, nullptr); });
  }
  return *cached;
}

}  // namespace

platform::PicturePtr no2x() {
  platform::PicturePtr& pic = bundle().pic;
  if (!pic) {
    const std::string path = resourcePath("20-no@2x.png");
    if (!path.empty()) pic = platform::Picture::open(path);
  }
  return pic;
}

platform::SoundPtr open_book() { return bundle().openBook.get("open_book.wav"); }
platform::SoundPtr shuffling() { return bundle().shuffling.get("shuffling.wav"); }
platform::SoundPtr zippity() { return bundle().zippity.get("zippity.wav"); }

void playInterfaceSound(const platform::SoundPtr& sound) {
  if (sound && app::PrefValues::PlaySounds) sound->play();
}

}  // namespace jobs
