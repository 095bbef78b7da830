/*
 * Tests KrolsFolderItem and SymlinkReader against real files in a scratch folder. It covers file
 * modes and permissions, creating and deleting symlinks, identity by device and inode, and reading
 * a link's target text. Items are built without following links, so a link is examined itself.
 * Several tests install a ScopedLibraryLoader whose MissingLibraryLoader hides one libc function
 * for its scope, to check behaviour on a system without that function.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "TestSupport.h"
#include "io/KrolsFolderItem.h"
#include "io/SymlinkReader.h"
#include "platform/Exceptions.h"

namespace io {
namespace {

class UnixItems : public ::testing::Test {
 protected:
  testing::ScratchFolder scratch;

  // Wraps the scratch item for name without following links, so a symlink is the item, not its
  // target.
  KrolsFolderItemPtr item(const std::string& name) const {
    return std::make_shared<KrolsFolderItem>(scratch.Item(name, false));
  }
};

TEST_F(UnixItems, ModesOfFilesFoldersAndLinks) {
  scratch.WriteFile("plain", "x");
  // Modes are set with chmod after creation, so the umask applied at creation does not change the
  // expected values.
  chmod(scratch.Path("plain").c_str(), 0755);
  scratch.WriteFile("setuid", "x");
  chmod(scratch.Path("setuid").c_str(), 04755);
  scratch.Link("plain", "link");
  mkdir(scratch.Path("dir").c_str(), 0750);

  const struct {
    const char* name;
    std::uint16_t mode;
    bool symlink;
  } cases[] = {
      {"plain", 0100755, false},
      {"setuid", 0104755, false},
      {"dir", 040750, false},
  };
  // Expected modes include the file-type bits, 0100000 for a regular file and 040000 for a folder.
  // UnixPermissions keeps the low 12 bits, setuid included: 0104755 & 07777 = 04755.
  for (const auto& c : cases) {
    auto it = item(c.name);
    EXPECT_EQ(it->UnixStatMode(), c.mode) << c.name;
    EXPECT_EQ(it->UnixPermissions(), c.mode & 07777) << c.name;
    EXPECT_EQ(it->IsSymlink(), c.symlink) << c.name;
    EXPECT_FALSE(it->IsMacAlias()) << c.name;
    EXPECT_EQ(it->UnixPath(), scratch.Path(c.name)) << c.name;
  }
  auto link = item("link");
  EXPECT_TRUE(link->IsSymlink());
  EXPECT_FALSE(link->IsMacAlias());
  // 0xA000 in the type bits marks a symlink, so this is the link's own mode, not its target's.
  EXPECT_EQ(link->UnixStatMode() & 0xF000, 0xA000);
  EXPECT_EQ(link->UnixPath(), scratch.Path("link"));
}

TEST_F(UnixItems, MissingItemStaysStaleUntilCreated) {
  auto it = item("later");
  EXPECT_EQ(it->UnixPath(), scratch.Path("later"));
  // With nothing at the path the mode is 0, and that result is not kept: once the file exists, the
  // same item reports a regular file (0x8000).
  EXPECT_EQ(it->UnixStatMode(), 0);
  EXPECT_FALSE(it->IsSymlink());
  scratch.WriteFile("later", "now");
  EXPECT_EQ(it->UnixStatMode() & 0xF000, 0x8000);
}

TEST_F(UnixItems, CacheIsReadOnceUntilAChange) {
  scratch.WriteFile("f", "x");
  chmod(scratch.Path("f").c_str(), 0600);
  auto it = item("f");
  EXPECT_EQ(it->UnixPermissions(), 0600);
  chmod(scratch.Path("f").c_str(), 0644);  // behind the item's back
  EXPECT_EQ(it->UnixPermissions(), 0600) << "the cached mode serves every query";
  // Constructing from another item carries over its cached mode, so the copy also misses the
  // outside change.
  auto copy = std::make_shared<KrolsFolderItem>(it);
  EXPECT_EQ(copy->UnixPermissions(), 0600) << "a copy takes over the cache";
  // Passing file-type bits is allowed; only the permission part is applied and read back.
  it->SetUnixPermissions(0100640);
  EXPECT_EQ(it->LastErrorCode(), 0);
  EXPECT_EQ(it->UnixPermissions(), 0640) << "a change refreshes; the file-type bits are dropped";
}

// Permissions are never changed through a link: the target keeps its mode,
// with or without lchmod.
TEST_F(UnixItems, PermissionsOfALinkNeverReachItsTarget) {
  scratch.WriteFile("target", "x");
  chmod(scratch.Path("target").c_str(), 0600);
  scratch.Link("target", "link");
  struct stat info {};
  // The scoped loader hiding lchmod lives for one pass only, so the first pass runs with the
  // system's lchmod and the second runs without it.
  for (const bool withLchmod : {true, false}) {
    std::unique_ptr<platform::ScopedLibraryLoader> missing;
    if (!withLchmod) {
      missing = std::make_unique<platform::ScopedLibraryLoader>(
          std::make_shared<testing::MissingLibraryLoader>("libc.so.6", "lchmod"));
    }
    auto link = item("link");
    link->SetUnixPermissions(0777);
    if (!withLchmod) {
      // Only the pass without lchmod checks the error code; the pass with it does not examine the
      // call's result.
      EXPECT_EQ(link->LastErrorCode(), 0) << "without lchmod a link is left as it is";
    }
    EXPECT_TRUE(link->IsSymlink());
    ASSERT_EQ(stat(scratch.Path("target").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << withLchmod;

    auto plain = item("target");
    plain->SetUnixPermissions(0640);
    EXPECT_EQ(plain->LastErrorCode(), 0);
    EXPECT_EQ(plain->UnixPermissions(), 0640) << withLchmod;
    // Restores the target's 0600 so the next pass starts from the same mode.
    chmod(scratch.Path("target").c_str(), 0600);
  }
  // Called once the hidden lchmod is out of scope, so later tests do not start from the lookup
  // state of the pass without it.
  KrolsFolderItem::ForgetMissingFunctionsForTesting();
}

TEST_F(UnixItems, CreateSymlinkAndDelete) {
  scratch.WriteFile("target", "data");
  auto link = item("link");
  link->CreateSymlink("target");
  EXPECT_EQ(link->LastErrorCode(), 0);
  EXPECT_TRUE(link->IsSymlink());

  auto again = item("link");
  // A second item for the same name finds the link in place and reports EEXIST rather than
  // replacing it.
  again->CreateSymlink("elsewhere");
  EXPECT_EQ(again->LastErrorCode(), EEXIST);

  EXPECT_TRUE(link->Delete());
  EXPECT_FALSE(scratch.Item("link", false)->Exists());
  EXPECT_EQ(scratch.ReadFile("target"), "data") << "the target stays";

  auto file = item("target");
  EXPECT_TRUE(file->Delete());
  EXPECT_FALSE(scratch.Item("target")->Exists());
  // Deleting what no longer exists answers false.
  EXPECT_FALSE(item("target")->Delete());
}

TEST_F(UnixItems, DeletingALinkWithoutUnlinkFailsVisibly) {
  // The link points at a target that was never created, so deleting it can touch only the link.
  scratch.Link("target", "link");
  platform::ScopedLibraryLoader missing(
      std::make_shared<testing::MissingLibraryLoader>("libc.so.6", "unlink"));
  auto link = item("link");
  // With unlink hidden, the delete answers false, sets a nonzero error code and leaves the link in
  // place.
  EXPECT_FALSE(link->Delete());
  EXPECT_NE(link->LastErrorCode(), 0);
  EXPECT_TRUE(scratch.Item("link", false)->Exists());
}

// Identity is the device and inode of the items, never their names.
TEST_F(UnixItems, SameFolderItemComparesDeviceAndInode) {
  scratch.WriteFile("Page", "a");
  scratch.WriteFile("page", "b");
  // A hard link shares device and inode with Page; the symlink made next has its own inode.
  link(scratch.Path("Page").c_str(), scratch.Path("hard").c_str());
  scratch.Link("Page", "soft");
  const auto page = scratch.Item("Page");
  EXPECT_TRUE(KrolsFolderItem::SameFolderItem(nullptr, nullptr));
  EXPECT_FALSE(KrolsFolderItem::SameFolderItem(page, nullptr));
  EXPECT_TRUE(KrolsFolderItem::SameFolderItem(page, page));
  EXPECT_TRUE(KrolsFolderItem::SameFolderItem(page, scratch.Item("Page")));
  // Page and page are separate files here, even though their names differ only in case.
  EXPECT_FALSE(KrolsFolderItem::SameFolderItem(page, scratch.Item("page")));
  EXPECT_TRUE(KrolsFolderItem::SameFolderItem(page, scratch.Item("hard")));
  // Not following the link compares the link's own inode, which differs from Page's.
  EXPECT_FALSE(KrolsFolderItem::SameFolderItem(page, scratch.Item("soft", false)));
}

TEST_F(UnixItems, FileSystemReference) {
  scratch.WriteFile("f", "x");
  const auto ref = KrolsFolderItem::FSRefOfFolderItem(scratch.Item("f"));
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->ToString(), scratch.Path("f"));
  // A missing file gives a null reference, while a null item raises NilObjectException, as does
  // constructing an item from null.
  EXPECT_EQ(KrolsFolderItem::FSRefOfFolderItem(scratch.Item("missing")), nullptr);
  EXPECT_THROW(KrolsFolderItem::FSRefOfFolderItem(nullptr), platform::NilObjectException);
  EXPECT_THROW(KrolsFolderItem(nullptr), platform::NilObjectException);
}

TEST_F(UnixItems, SymlinkReaderDeliversTheTargetText) {
  scratch.Link("../a", "link");
  SymlinkReader reader(item("link"));
  // Reading before Open raises.
  EXPECT_THROW(reader.Read(1), platform::RuntimeException);
  ASSERT_TRUE(reader.Open());
  EXPECT_EQ(reader.Read(100), "../a");
  EXPECT_TRUE(reader.Eof());
  EXPECT_EQ(reader.Read(100), "");
  reader.Close();
  // Close leaves Eof true.
  EXPECT_TRUE(reader.Eof());

  ASSERT_TRUE(reader.Open());
  // Reopening starts again at 0. Skipping 5 over the 4-byte target fails and leaves the position;
  // after one byte is read, Skip(3) ends exactly at the end.
  EXPECT_FALSE(reader.Skip(5));
  EXPECT_EQ(reader.Read(1), ".") << "a failed Skip leaves the position";
  EXPECT_TRUE(reader.Skip(3));
  EXPECT_TRUE(reader.Eof());
  EXPECT_FALSE(reader.HadError());

  reader.Close();
  unlink(scratch.Path("link").c_str());
  scratch.Link("/elsewhere/entirely", "link");
  ASSERT_TRUE(reader.Open());
  // The link was replaced while the reader was closed, and Open reads the new target.
  EXPECT_EQ(reader.Read(100), "/elsewhere/entirely") << "each Open asks the system again";
}

// A target longer than any fixed buffer comes back whole, not cut.
TEST_F(UnixItems, SymlinkReaderReturnsLongTargetsWhole) {
  std::string target;
  // Appends the 24-character piece 125 times, giving exactly 3000 characters.
  while (target.size() < 3000) {
    target += "folder-with-a-long-name/";
  }
  scratch.Link(target, "long");
  SymlinkReader reader(item("long"));
  ASSERT_TRUE(reader.Open());
  // Asking for far more than the target still returns its 3000 characters and no more.
  EXPECT_EQ(reader.Read(100000), target);
}

TEST_F(UnixItems, SymlinkReaderRefusesWhatIsNoLink) {
  scratch.WriteFile("plain", "x");
  mkdir(scratch.Path("dir").c_str(), 0700);
  scratch.Link("target", "link");
  // readlink on a regular file or a folder fails with EINVAL, and on a missing path with ENOENT;
  // the reader reports code -1 and the system's text for that errno.
  const std::pair<const char*, int> cases[] = {{"plain", EINVAL}, {"dir", EINVAL}, {"missing", ENOENT}};
  for (const auto& [name, cause] : cases) {
    SymlinkReader reader(item(name));
    EXPECT_FALSE(reader.Open()) << name;
    EXPECT_TRUE(reader.HadError());
    std::int32_t code = 0;
    std::string message;
    reader.GetErrorDescription(code, message);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(message, "open or read error: " + platform::SystemErrorText(cause)) << name;
  }
  platform::ScopedLibraryLoader missing(
      std::make_shared<testing::MissingLibraryLoader>("libc.so.6", "readlink"));
  SymlinkReader reader(item("link"));
  EXPECT_FALSE(reader.Open());
  EXPECT_TRUE(reader.HadError());
  std::int32_t code = 0;
  std::string message;
  reader.GetErrorDescription(code, message);
  EXPECT_EQ(message.rfind("open or read error: ", 0), 0u) << message;
  EXPECT_NE(message.find("readlink"), std::string::npos) << "the missing function is named: " << message;
}

}  // namespace
}  // namespace io
