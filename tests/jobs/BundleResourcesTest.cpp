#include <gtest/gtest.h>

#include <filesystem>

#include "jobs/BundleResources.h"
#include "platform/SpecialFolders.h"
#include "platform/gui/Application.h"

namespace {

namespace fs = std::filesystem;

// The resources folder is the running executable's: this test's build folder.
fs::path resourcesFolder() { return fs::path(platform::ResourcesFolder()->PosixPath()); }

fs::path shipped(const char* name) { return fs::path(PELMORA_SOURCE_DIR) / "resources" / name; }

// Places a shipped resource beside the executable for the length of a test.
class PlacedResource {
public:
  explicit PlacedResource(const char* name) : path_(resourcesFolder() / name) {}
  ~PlacedResource() { remove(); }
  void place() { fs::copy_file(shipped(path_.filename().c_str()), path_, fs::copy_options::overwrite_existing); }
  void remove() { fs::remove(path_); }

private:
  fs::path path_;
};

TEST(BundleResources, ThePictureLoadsOnceFoundAndIsKept) {
  platform::GuiRuntime::ensure();
  PlacedResource picture("20-no@2x.png");
  picture.remove();
  EXPECT_EQ(jobs::no2x(), nullptr);

  picture.place();
  auto first = jobs::no2x();
  ASSERT_NE(first, nullptr);
  EXPECT_GT(first->width(), 0);
  EXPECT_EQ(first->image().devicePixelRatio(), 1.0);  // drawn at its pixel size

  picture.remove();  // not read again
  EXPECT_EQ(jobs::no2x(), first);
  EXPECT_EQ(jobs::no2x(), first);
}

TEST(BundleResources, ASoundIsLookedUpOncePerRun) {
  PlacedResource missing("zippity.wav");
  missing.remove();
  EXPECT_EQ(jobs::zippity(), nullptr);
  missing.place();
  EXPECT_EQ(jobs::zippity(), nullptr);

  PlacedResource present("shuffling.wav");
  present.place();
  auto first = jobs::shuffling();
  ASSERT_NE(first, nullptr);
  present.remove();
  EXPECT_EQ(jobs::shuffling(), first);
}

TEST(BundleResources, ShippedFilesAreWhatTheAccessorsOpen) {
  for (const char* name : {"open_book.wav", "shuffling.wav", "zippity.wav"}) {
    EXPECT_NE(platform::Sound::open(shipped(name).string()), nullptr) << name;
    EXPECT_LT(fs::file_size(shipped(name)), 100u * 1024u) << name;
  }
  EXPECT_NE(platform::Picture::open(shipped("20-no@2x.png").string()), nullptr);
  // Without an audio device a sound stays silent and playing returns at once.
  auto sound = platform::Sound::open(shipped("zippity.wav").string());
  sound->play();
  sound->play();
  // A file that is not a sound is no sound.
  EXPECT_EQ(platform::Sound::open(shipped("20-no@2x.png").string()), nullptr);
  EXPECT_EQ(platform::Picture::open(shipped("zippity.wav").string()), nullptr);
}

}  // namespace
