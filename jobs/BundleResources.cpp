#include "jobs/BundleResources.h"

#include <string_view>

#include "platform/FolderItem.h"
#include "platform/SpecialFolders.h"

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

}  // namespace

platform::PicturePtr no2x() {
  static platform::PicturePtr pic;
  if (!pic) {
    const std::string path = resourcePath("20-no@2x.png");
    if (!path.empty()) pic = platform::Picture::open(path);
  }
  return pic;
}

platform::SoundPtr open_book() {
  static CachedSound sound;
  return sound.get("open_book.wav");
}

platform::SoundPtr shuffling() {
  static CachedSound sound;
  return sound.get("shuffling.wav");
}

platform::SoundPtr zippity() {
  static CachedSound sound;
  return sound.get("zippity.wav");
}

}  // namespace jobs
