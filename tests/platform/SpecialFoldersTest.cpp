#include "platform/SpecialFolders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/Exceptions.h"
#include "tests/support/ScratchFolder.h"

namespace platform {
namespace {

using testing::ScratchFolder;

// Points the XDG variables and HOME at a scratch folder for one test.
class SpecialFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "TMPDIR"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    setenv("HOME", scratch_.Path("").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  ScratchFolder scratch_;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(SpecialFoldersTest, TemporaryFolderIsPrivateAndRefusedOtherwise) {
  // The runtime folder is memory on most desktops: never used, even when set.
  ASSERT_TRUE(scratch_.Item("run")->CreateAsFolder());
  setenv("XDG_RUNTIME_DIR", scratch_.Path("run").c_str(), 1);
  setenv("TMPDIR", scratch_.Path("").c_str(), 1);
  const std::string own = "pelmora-" + std::to_string(getuid());
  const auto folder = TemporaryFolder();
  EXPECT_EQ(folder->PosixPath(), scratch_.Path(own));
  EXPECT_EQ(folder->Mode() & 0777, 0700u);
  EXPECT_EQ(scratch_.Item("run")->Count(), 0);

  // Each refusal names the folder and what is wrong with it.
  const auto refusal = [&]() -> std::string {
    try {
      TemporaryFolder();
    } catch (const IOException& refused) {
      const std::string text = refused.what();
      EXPECT_NE(text.find(scratch_.Path(own)), std::string::npos) << text;
      return text;
    }
    return "taken";
  };
  chmod(folder->PosixPath().c_str(), 0755);
  EXPECT_NE(refusal().find("is open to other users"), std::string::npos);
  ASSERT_TRUE(folder->DeleteRecursively());

  ASSERT_TRUE(scratch_.Item("elsewhere")->CreateAsFolder());
  chmod(scratch_.Path("elsewhere").c_str(), 0700);
  scratch_.Link(scratch_.Path("elsewhere"), own);
  EXPECT_NE(refusal().find("is a symbolic link"), std::string::npos);
  ASSERT_TRUE(scratch_.Item(own)->Delete());

  scratch_.WriteFile(own, "a file");
  EXPECT_NE(refusal().find("is not a folder"), std::string::npos);
  ASSERT_TRUE(scratch_.Item(own)->Delete());

  if (geteuid() == 0) {  // only root can give a folder to another user
    ASSERT_EQ(mkdir(scratch_.Path(own).c_str(), 0700), 0);
    ASSERT_EQ(chown(scratch_.Path(own).c_str(), 65534, 65534), 0);
    EXPECT_NE(refusal().find("belongs to another user"), std::string::npos);
  }

  unsetenv("TMPDIR");
  EXPECT_EQ(TemporaryFolder()->PosixPath(), "/tmp/" + own);
  setenv("TMPDIR", "relative", 1);
  EXPECT_EQ(TemporaryFolder()->PosixPath(), "/tmp/" + own);
}

TEST_F(SpecialFoldersTest, DesktopPreferencesAndApplicationFolders) {
  EXPECT_EQ(PreferencesFolder()->PosixPath(), scratch_.Path(".config"));
  EXPECT_EQ(DesktopFolder()->PosixPath(), scratch_.Folder()->PosixPath());  // no desktop: home
  ASSERT_TRUE(scratch_.Item("Desktop")->CreateAsFolder());
  EXPECT_EQ(DesktopFolder()->PosixPath(), scratch_.Path("Desktop"));

  ASSERT_TRUE(scratch_.Item(".config")->CreateAsFolder());
  ASSERT_TRUE(scratch_.Item("Schreibtisch")->CreateAsFolder());
  scratch_.WriteFile(".config/user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  EXPECT_EQ(DesktopFolder()->PosixPath(), scratch_.Path("Schreibtisch"));
  setenv("XDG_CONFIG_HOME", scratch_.Path("cfg").c_str(), 1);
  EXPECT_EQ(PreferencesFolder()->PosixPath(), scratch_.Path("cfg"));

  EXPECT_TRUE(ApplicationFolder()->IsFolder());
  EXPECT_TRUE(ApplicationFolder()->Child("platform_tests")->Exists());

  EXPECT_EQ(ResourcesFolder()->PosixPath(), ApplicationFolder()->PosixPath());
  ResourcesFolderOverride() = scratch_.Path("resources");
  EXPECT_EQ(ResourcesFolder()->PosixPath(), scratch_.Path("resources"));
  ResourcesFolderOverride().clear();
  EXPECT_EQ(ResourcesFolder()->PosixPath(), ApplicationFolder()->PosixPath());
}

}  // namespace
}  // namespace platform
