#include <gtest/gtest.h>

#include <filesystem>

#include "app/settings/PrefValues.h"
#include "jobs/BundleResources.h"
#include "jobs/MyComicCell.h"
#include "jobs/PageDownloadLoop.h"
#include "platform/SpecialFolders.h"
#include "platform/gui/Application.h"
#include "tests/jobs/DownloadScratch.h"
#include "tests/jobs/OwnResources.h"

namespace {

namespace fs = std::filesystem;

// The resources folder: the test's own (see BundleResources below).
fs::path resourcesFolder() { return fs::path(platform::ResourcesFolder()->PosixPath()); }

fs::path shipped(const char* name) { return fs::path(PELMORA_SOURCE_DIR) / "resources" / name; }

// Places a shipped resource in the resources folder for the length of a test.
class PlacedResource {
 public:
  explicit PlacedResource(const char* name) : path_(resourcesFolder() / name) {}
  ~PlacedResource() { remove(); }
  void place() { fs::copy_file(shipped(path_.filename().c_str()), path_, fs::copy_options::overwrite_existing); }
  void remove() { fs::remove(path_); }

 private:
  fs::path path_;
};

// Each test places and removes the files in a resources folder of its own.
class BundleResources : public ::testing::Test {
 protected:
  OwnResources resources_;
};

TEST_F(BundleResources, ThePictureLoadsOnceFoundAndIsKept) {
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

TEST_F(BundleResources, ASoundIsLookedUpOncePerRun) {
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

TEST_F(BundleResources, ShippedFilesAreWhatTheAccessorsOpen) {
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

// Every address answers as a picture (a 200 of a picture type).
class PictureHeaders : public platform::HttpSocket {
 public:
  platform::HttpHeaders GetHeaders(const std::string&, std::int32_t) override {
    platform::HttpHeaders headers;
    headers.Add("Content-Type", "image/png");
    return headers;
  }
  std::int32_t HTTPStatusCode() const override { return 200; }
};

// A job whose picture comes from memory and whose output step only says yes.
class InMemoryJob : public jobs::MyComicCell {
 public:
  using jobs::MyComicCell::MyComicCell;
  platform::PicturePtr getPictFromURL(const platform::FolderItemPtr&, const std::string&, bool) override {
    return std::make_shared<platform::Picture>(30, 40);
  }
  bool getResults(const platform::FolderItemPtr&, std::int32_t) override { return true; }
};

// The sounds a job plays at the start and the end of its pages, and the one
// for a finished archive, stay silent while the user has switched interface
// sounds off.
TEST_F(BundleResources, SoundsPlayOnlyWhileInterfaceSoundsAreOn) {
  platform::GuiRuntime::ensure();
  DownloadScratch scratch;
  PlacedResource first("shuffling.wav");
  PlacedResource last("open_book.wav");
  first.place();
  last.place();
  ASSERT_NE(jobs::shuffling(), nullptr);
  ASSERT_NE(jobs::open_book(), nullptr);
  const auto finished = platform::Sound::open(shipped("zippity.wav").string());
  const auto played = [&finished] {
    return jobs::shuffling()->timesPlayed() + jobs::open_book()->timesPlayed() + finished->timesPlayed();
  };
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "sounds on" : "sounds off");
    app::PrefValues::PlaySounds = on;
    const int before = played();
    PictureHeaders client;
    auto job = std::make_shared<InMemoryJob>("http://issuu.example/d", 400, 100);
    job->cbzTitle = "Title";
    jobs::PageLoopSlots setup;
    setup.pageCount = 1;
    setup.client = &client;
    setup.locatePage = [](std::int32_t, const jobs::PageFolders& folders, jobs::PagePicture& picture) {
      picture.address = "http://img.example/1";
      picture.file = folders.pages->Child("Title-1.png");
      return true;
    };
    EXPECT_TRUE(jobs::runPageDownloadLoop(*job, setup));
    jobs::playInterfaceSound(finished);  // as the output step does
    jobs::playInterfaceSound(nullptr);   // a missing sound plays nothing
    EXPECT_EQ(played() - before, on ? 3 : 0);
  }
  app::PrefValues::PlaySounds = false;
}

}  // namespace
