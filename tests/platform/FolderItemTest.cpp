/*
 * Tests FolderItem against real files in a fresh ScratchFolder per test, covering textual path
 * normalization, child-name rules, folder listings, identity, and the delete, copy, move and
 * rename rules. Several tests probe for user extended attributes or a second file system at
 * /dev/shm and skip when those are absent. Resource forks and Finder info are expected to travel
 * in the file's own attributes, never in "._" companion files. Each operation that fails is
 * expected to leave its target untouched and to record an errno readable through LastErrorCode and
 * LastErrorText.
 */
#include "platform/FolderItem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/ExtendedAttributes.h"
#include "platform/FileManager.h"
#include "AttributeStores.h"
#include "OrdinaryUser.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TempFolder.h"

namespace platform {
namespace {

using testing::ScratchFolder;

TEST(FolderItemTest, PathsNamesAndParents) {
  // Normalization is purely textual: doubled slashes, "." components and a trailing slash are
  // dropped, so "/a//b/./c/" becomes "/a/b/c".
  const auto item = FolderItem::FromPath("/a//b/./c/");
  EXPECT_EQ(item->PosixPath(), "/a/b/c");
  EXPECT_EQ(item->Name(), "c");
  EXPECT_EQ(item->Parent()->PosixPath(), "/a/b");
  EXPECT_EQ(FolderItem::FromPath("/a")->Parent()->PosixPath(), "/");
  // The root has no parent, which ends any walk up the Parent chain.
  EXPECT_EQ(FolderItem::FromPath("/")->Parent(), nullptr);
  // ShellPath single-quotes the whole path and writes each embedded quote as '\'', which closes
  // the quote, adds an escaped quote and reopens it.
  EXPECT_EQ(FolderItem::FromPath("/x/it's")->ShellPath(), "'/x/it'\\''s'");
  EXPECT_FALSE(FolderItem::FromPath("/x/.hidden")->Visible());
  EXPECT_TRUE(FolderItem::FromPath("/x/shown")->Visible());
  // Paths that look normal at a glance but are not, and names with dots
  // that are plain names.
  const std::pair<const char*, const char*> forms[] = {
      {"/./a", "/a"},
      {"/a/.", "/a"},
      {"/.", "/"},
      {"//", "/"},
      {"/a/./", "/a"},
      {"/a/.b", "/a/.b"},
      {"/a/b.", "/a/b."},
      {"/a/../b", "/a/../b"},
      {"/a/..", "/a/.."},
      {"/a/b", "/a/b"},
      {"/a.//b", "/a./b"},
      {"/", "/"},
  };
  // ".." is kept as written, as "/a/../b" shows. Each failure message carries `given`, so a
  // failing case names its input.
  for (const auto& [given, normal] : forms) EXPECT_EQ(FolderItem::FromPath(given)->PosixPath(), normal) << given;
}

TEST(FolderItemTest, ChildRefusesNamesThatLeaveTheFolder) {
  ScratchFolder scratch;
  // Each name that is empty, a dot entry, or holds a slash returns nullptr and records EINVAL on
  // the parent folder.
  for (const char* bad : {"", ".", "..", "a/b", "../etc"}) {
    EXPECT_EQ(scratch.Folder()->Child(bad), nullptr) << bad;
    EXPECT_EQ(scratch.Folder()->LastErrorCode(), EINVAL);
  }
  EXPECT_EQ(scratch.Folder()->Child("ok")->PosixPath(), scratch.Path("ok"));
}

// Names sort by raw bytes, so ".dot" (0x2E) comes before "B" (0x42), which comes before "a-link"
// and "b" (0x61, 0x62), then "sub".
TEST(FolderItemTest, ChildrenInByteOrderWithLinksSeenAsLinks) {
  ScratchFolder scratch;
  const auto folder = scratch.Folder();
  scratch.WriteFile("b", "12345");
  scratch.WriteFile("B", "");
  scratch.WriteFile(".dot", "");
  ASSERT_TRUE(scratch.Item("sub")->CreateAsFolder());
  scratch.Link("sub", "a-link");
  EXPECT_EQ(folder->Count(), 5);
  EXPECT_EQ(folder->ChildNames(), (std::vector<std::string>{".dot", "B", "a-link", "b", "sub"}));
  // ChildAt counts from 1. Both 0 and Count()+1 (6 here) give nullptr.
  EXPECT_EQ(folder->ChildAt(0), nullptr);
  EXPECT_EQ(folder->ChildAt(6), nullptr);

  const auto linkByIndex = folder->ChildAt(3);
  EXPECT_TRUE(linkByIndex->IsSymlink());
  // An item taken from the listing describes the link itself. The walk therefore does not see it
  // as a folder, and its Length is the length of the target text.
  EXPECT_FALSE(linkByIndex->IsFolder());  // a walk does not enter it
  EXPECT_EQ(linkByIndex->Length(), 3u);   // the target text "sub"
  const auto linkByName = folder->Child("a-link");
  EXPECT_TRUE(linkByName->IsSymlink());
  // An item looked up by name still reports IsSymlink, but IsFolder follows the link to "sub".
  EXPECT_TRUE(linkByName->IsFolder());

  EXPECT_EQ(folder->ChildAt(4)->Length(), 5u);
  scratch.WriteFile("c", "");  // the listing notices changes
  // The listing is read again rather than kept. After "c" is added, "sub" moves from index 5 to
  // index 6.
  EXPECT_EQ(folder->Count(), 6);
  EXPECT_EQ(folder->ChildAt(6)->Name(), "sub");
}

TEST(FolderItemTest, IdentityIsDeviceAndInodeNeverTheName) {
  ScratchFolder scratch;
  scratch.WriteFile("File", "");
  scratch.WriteFile("file", "");
  scratch.Link("File", "alias");
  ASSERT_TRUE(scratch.Item("sub")->CreateAsFolder());
  const auto upper = scratch.Item("File");
  // Identity is the device and inode pair. "File" and "file" are two inodes on a case-sensitive
  // file system, while "sub/../File" reaches the same inode.
  EXPECT_FALSE(FolderItem::SameItem(upper, scratch.Item("file")));
  EXPECT_TRUE(FolderItem::SameItem(upper, scratch.Folder()->Child("File")));
  EXPECT_TRUE(FolderItem::SameItem(upper, FolderItem::FromPath(scratch.Path("sub/../File"))));
  EXPECT_FALSE(FolderItem::SameItem(upper, scratch.Item("alias")));  // the link is its own item
  EXPECT_TRUE(FolderItem::SameItem(nullptr, nullptr));
  EXPECT_FALSE(FolderItem::SameItem(upper, nullptr));
  // Items that do not exist compare by their exact path. "new" matches "new", but not "New".
  EXPECT_TRUE(FolderItem::SameItem(scratch.Item("new"), scratch.Item("new")));
  EXPECT_FALSE(FolderItem::SameItem(scratch.Item("new"), scratch.Item("New")));
}

TEST(FolderItemTest, DeleteRemovesLinksNotTheirTargets) {
  ScratchFolder scratch;
  scratch.WriteFile("target", "keep");
  ASSERT_TRUE(scratch.Item("dir")->CreateAsFolder());
  scratch.WriteFile("dir/inside", "x");
  // The link to the folder has an absolute target, while the link to the file has a relative one.
  // Delete must remove only the link in both cases.
  scratch.Link(scratch.Path("dir"), "dir-link");
  scratch.Link("target", "file-link");

  EXPECT_TRUE(scratch.Item("file-link")->Delete());
  EXPECT_EQ(scratch.ReadFile("target"), "keep");
  EXPECT_TRUE(scratch.Item("dir-link")->Delete());
  EXPECT_EQ(scratch.ReadFile("dir/inside"), "x");

  const auto dir = scratch.Item("dir");
  // Delete does not recurse, so a non-empty folder is refused.
  EXPECT_FALSE(dir->Delete());  // not empty
  EXPECT_EQ(dir->LastErrorCode(), ENOTEMPTY);
  EXPECT_FALSE(dir->LastErrorText().empty());
  const auto missing = scratch.Item("missing");
  EXPECT_FALSE(missing->Delete());
  EXPECT_EQ(missing->LastErrorCode(), ENOENT);
}

TEST(FolderItemTest, MoveAndCopyNeverReplaceAndKeepWhatTheyCarry) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.Item("src")->CreateAsFolder());
  ASSERT_TRUE(scratch.Item("dest")->CreateAsFolder());
  scratch.WriteFile("src/page.jpg", "JPEG");
  scratch.Link("page.jpg", "src/link");
  chmod(scratch.Path("src/page.jpg").c_str(), 0640);
  FinderInfo info;
  info.SetType("JPEG");
  ASSERT_EQ(SetFinderInfo(*scratch.Item("src/page.jpg"), info), kNoErr);

  const auto source = scratch.Item("src");
  // CopyTo with a folder destination copies into it under the source's own name, giving dest/src.
  // The copy keeps the link as a link, the permission bits, the Finder type and the modification
  // date.
  ASSERT_TRUE(source->CopyTo(scratch.Item("dest")));
  EXPECT_EQ(scratch.ReadFile("dest/src/page.jpg"), "JPEG");
  EXPECT_TRUE(scratch.Item("dest/src/link")->IsSymlink());
  EXPECT_EQ(scratch.Item("dest/src/page.jpg")->Mode() & 0777, 0640u);
  EXPECT_EQ(scratch.Item("dest/src/page.jpg")->Type(), "JPEG");
  EXPECT_EQ(*scratch.Item("dest/src/page.jpg")->ModificationDate(),
            *scratch.Item("src/page.jpg")->ModificationDate());

  // A second copy would replace dest/src, so it is refused with EEXIST.
  EXPECT_FALSE(source->CopyTo(scratch.Item("dest")));  // already there
  EXPECT_EQ(source->LastErrorCode(), EEXIST);
  // A folder cannot be copied into itself, and the failed attempt leaves nothing at src/inner.
  EXPECT_FALSE(source->CopyTo(scratch.Item("src/inner")));
  EXPECT_FALSE(scratch.Item("src/inner")->Exists());

  scratch.WriteFile("other", "other");
  const auto other = scratch.Item("other");
  // MoveTo onto an existing file fails with EEXIST and leaves that file's contents as they were.
  EXPECT_FALSE(other->MoveTo(scratch.Item("src/page.jpg")));
  EXPECT_EQ(other->LastErrorCode(), EEXIST);
  EXPECT_EQ(scratch.ReadFile("src/page.jpg"), "JPEG");
  ASSERT_TRUE(other->MoveTo(scratch.Item("dest")));
  // A successful move updates the item's own path, so the Rename calls that follow work on
  // dest/other.
  EXPECT_EQ(other->PosixPath(), scratch.Path("dest/other"));
  ASSERT_TRUE(other->Rename("renamed"));
  EXPECT_EQ(scratch.ReadFile("dest/renamed"), "other");
  // Rename takes a bare name, so "../escape" fails the same name check as Child.
  EXPECT_FALSE(other->Rename("../escape"));
  EXPECT_FALSE(other->Rename("src"));  // dest/src exists
  EXPECT_EQ(other->LastErrorCode(), EEXIST);
}

// A "._name" file is an ordinary file, whatever it holds: deleting,
// renaming, moving or copying another file never reads, writes, moves or
// removes it, and the Mac data travels in the file's own attributes.
TEST(FolderItemTest, FilesNamedLikeMacCompanionsAreOrdinaryFiles) {
  // Writes a 32-bit value as four bytes, high byte first.
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  // AppleDouble bytes as a Mac leaves them, with an 18-byte resource fork.
  const std::string appleDouble = be32(0x00051607) + be32(0x00020000) + std::string(16, '\0') +
                                  std::string("\0\1", 2) + be32(2) + be32(38) + be32(18) +
                                  std::string(18, 'u');
  // Reads up to 1 MiB of the resource fork, and gives an empty string when the fork cannot be
  // opened.
  auto fork = [](const FolderItem& item) {
    OSErr result = 0;
    auto opened = ResourceFork::Open(item, ResourceFork::Permission::Read, result);
    std::string bytes;
    if (opened) opened->Read(1 << 20, bytes);
    return bytes;
  };
  // Returns the error from opening, or else the result of Close. A write that goes wrong surfaces
  // through Close.
  auto setFork = [](const FolderItem& item, const std::string& bytes) {
    OSErr result = 0;
    auto opened = ResourceFork::Open(item, ResourceFork::Permission::ReadWrite, result);
    if (!opened) return result;
    opened->Write(bytes);
    return opened->Close();
  };
  // The same steps run twice, once with companions holding AppleDouble bytes and once with plain
  // text. Their contents must make no difference.
  for (const std::string& beside : {appleDouble, std::string("plain text")}) {
    ScratchFolder scratch;
    scratch.WriteFile("._x", beside);
    scratch.WriteFile("._y", beside + "y");
    const auto x = scratch.WriteFile("x", "x data");
    // A failure to store the fork means the file system keeps no user attributes, and the rest of
    // the test would prove nothing.
    if (setFork(*x, "fork") != kNoErr) GTEST_SKIP() << "no user extended attributes here";
    EXPECT_EQ(fork(*x), "fork");

    // After the rename, x names "y". Its fork goes with it, while "._x" and "._y" stay byte for
    // byte.
    ASSERT_TRUE(x->Rename("y"));
    EXPECT_EQ(fork(*x), "fork");
    EXPECT_EQ(scratch.ReadFile("._x"), beside);
    EXPECT_EQ(scratch.ReadFile("._y"), beside + "y");

    ASSERT_TRUE(scratch.Item("sub")->CreateAsFolder());
    scratch.WriteFile("._x", beside);
    ASSERT_TRUE(x->MoveTo(scratch.Item("sub")));
    EXPECT_EQ(fork(*x), "fork");
    // x now lives at sub/y, so copying it into the scratch folder creates a top-level "y" whose
    // fork comes along.
    ASSERT_TRUE(x->CopyTo(scratch.Folder()));
    EXPECT_EQ(fork(*scratch.Item("y")), "fork");
    // The "._x" written just before is at the top level. The move created nothing beside y in sub.
    EXPECT_EQ(scratch.Item("sub")->ChildNames(), std::vector<std::string>{"y"});

    ASSERT_TRUE(x->Delete());
    ASSERT_TRUE(scratch.Item("y")->Delete());
    // Deleting both files leaves the two "._" files and sub, with nothing extra removed.
    EXPECT_EQ(scratch.Folder()->ChildNames(), (std::vector<std::string>{"._x", "._y", "sub"}));
    EXPECT_EQ(scratch.ReadFile("._x"), beside);
    EXPECT_EQ(scratch.ReadFile("._y"), beside + "y");

    // A file becomes "._z" under that name and stays whole.
    const auto z = scratch.WriteFile("z", beside);
    // A file renamed to "._z" is simply renamed. No "._._z" companion appears, and the contents
    // are unchanged.
    ASSERT_TRUE(z->Rename("._z"));
    EXPECT_EQ(scratch.ReadFile("._z"), beside);
    EXPECT_FALSE(scratch.Item("._._z")->Exists());
  }
}

TEST(FolderItemTest, CopyThatCannotCarryTheMacDataFailsWhole) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.Item("src")->CreateAsFolder());
  scratch.WriteFile("src/plain", "p");
  const auto forked = scratch.WriteFile("src/forked", "f");
  FinderInfo info;
  info.SetCreator("ttxt");
  ASSERT_EQ(SetFinderInfo(*forked, info), kNoErr);
  // For as long as `refusing` lives, every attribute write goes to a store that answers ENOTSUP
  // whatever the name.
  ScopedAttributeStore refusing(std::make_shared<testing::RefusingStore>([](std::string_view) { return ENOTSUP; }));
  const auto source = scratch.Item("src");
  // One file in the folder carries Finder info that cannot be stored. The whole copy therefore
  // fails, and no partial "copy" folder is left behind.
  EXPECT_FALSE(source->CopyTo(scratch.Item("copy")));
  EXPECT_EQ(source->LastErrorCode(), ENOTSUP);
  EXPECT_FALSE(scratch.Item("copy")->Exists());
  EXPECT_EQ(scratch.ReadFile("src/forked"), "f");
  // Without Mac data there is nothing to lose, and the copy goes through.
  ASSERT_EQ(SetFinderInfo(*forked, FinderInfo()), kNoErr);
  EXPECT_TRUE(source->CopyTo(scratch.Item("copy")));
}

// A copy gets its mode last, after its data and its Mac data: a read-only
// file with a resource fork copies for its owner, who could not store
// attributes on a copy already read-only. Also when a move to another file
// system copies, where /dev/shm is one that keeps user attributes.
TEST(FolderItemTest, ReadOnlyFilesWithMacDataCopyForAnOrdinaryUser) {
  ScratchFolder scratch;
  // The probe attribute on the scratch folder tells whether this file system keeps user attributes
  // at all.
  if (lsetxattr(scratch.Folder()->PosixPath().c_str(), "user.probe", "x", 1, 0) != 0) {
    GTEST_SKIP() << "no user extended attributes here";
  }
  ASSERT_TRUE(scratch.Item("own")->CreateAsFolder());
  // The process id keeps the /dev/shm path apart from other runs.
  const std::string shm = "/dev/shm/pelmora-copy-test-" + std::to_string(getpid());
  // Failures are collected as text, returned by the lambda and compared with "" at the end, so
  // each failed step shows up by its label.
  const std::string failures = testing::AsOrdinaryUser(scratch.Folder()->PosixPath(), scratch.Path("own"), [&] {
    std::string text;
    // The item's error text is read only after the operation ran.
    auto check = [&](bool ok, const std::string& what, const FolderItemPtr& item = nullptr) {
      if (!ok) text += what + (item ? ": " + item->LastErrorText() : std::string()) + "\n";
    };
    const auto file = scratch.WriteFile("own/file", "data");
    // The fork is set while the file is still writable, and chmod to 0400 comes after it.
    check(lsetxattr(file->PosixPath().c_str(), kResourceForkAttribute, "fork", 4, 0) == 0, "fork set");
    check(chmod(file->PosixPath().c_str(), 0400) == 0, "chmod");
    check(scratch.Item("own/folder")->CreateAsFolder(), "folder made");
    // The copy can store the fork only if it applies the 0400 mode after writing the data and
    // attributes.
    check(file->CopyTo(scratch.Item("own/folder")), "copy into a folder", file);
    const auto copy = scratch.Item("own/folder/file");
    check(copy->ResourceForkLength() == 4 && scratch.ReadFile("own/folder/file") == "data", "copy whole");
    // The mask 07777 also covers the setuid, setgid and sticky bits, so exactly 0400 is required.
    check((copy->Mode() & 07777) == 0400, "copy read-only");
    // A folder at 0500 checks that the folder's copy is still writable while its children and
    // their forks go in.
    check(chmod(scratch.Path("own/folder").c_str(), 0500) == 0, "chmod folder");
    const auto folder = scratch.Item("own/folder");
    check(folder->CopyTo(scratch.Item("own/folder copy")), "copy of the folder", folder);
    check(scratch.Item("own/folder copy/file")->ResourceForkLength() == 4, "fork in the folder's copy");
    const auto elsewhere = FolderItem::FromPath(shm);
    // The cross-file-system move is tried only when /dev/shm exists, the folder can be made there,
    // it sits on another device, and it accepts user attributes.
    const bool otherFileSystem = FolderItem::FromPath("/dev/shm")->IsFolder() && elsewhere->CreateAsFolder() &&
                                 elsewhere->DeviceId() != scratch.Folder()->DeviceId() &&
                                 lsetxattr(shm.c_str(), "user.probe", "x", 1, 0) == 0;
    if (otherFileSystem) {
      check(file->MoveTo(elsewhere), "move to another file system", file);
      const auto moved = FolderItem::FromPath(shm + "/file");
      check(moved->ResourceForkLength() == 4 && (moved->Mode() & 07777) == 0400, "moved whole");
    }
    // Write access comes back to the two read-only folders, since entries cannot be unlinked from
    // a folder without it.
    if (elsewhere->Exists()) elsewhere->DeleteRecursively();
    chmod(scratch.Path("own/folder").c_str(), 0700);
    chmod(scratch.Path("own/folder copy").c_str(), 0700);
    return text;
  });
  EXPECT_EQ(failures, "");
}

// /dev/shm is another file system here, so rename cannot be used.
TEST(FolderItemTest, MoveAcrossFileSystemsCopiesThenDeletes) {
  ScratchFolder scratch;
  const auto shm = FolderItem::FromPath("/dev/shm");
  // Without a second device a move would be a plain rename, and the copy path would go untested.
  if (!shm->IsFolder() || shm->DeviceId() == scratch.Folder()->DeviceId()) {
    GTEST_SKIP() << "no second file system";
  }
  ASSERT_TRUE(scratch.Item("book")->CreateAsFolder());
  scratch.WriteFile("book/001.jpg", std::string(100000, 'p'));
  const testsupport::TempFolder elsewhere("pelmora-move-test", "/dev/shm");
  const auto destination = FolderItem::FromPath(elsewhere / "book");
  // The Mac data goes along in the file's attributes where both file
  // systems keep them.
  ASSERT_TRUE(destination->CreateAsFolder());
  // withFork is true only if both the destination and the source accept user attributes. The probe
  // folder is then deleted, so MoveTo gets a free path.
  const bool withFork = lsetxattr(destination->PosixPath().c_str(), "user.probe", "x", 1, 0) == 0 &&
                        lsetxattr(scratch.Path("book/001.jpg").c_str(), kResourceForkAttribute, "fork", 4, 0) == 0;
  ASSERT_TRUE(destination->DeleteRecursively());
  const auto book = scratch.Item("book");
  // The two paths are on different devices, so the move must copy and then delete the source.
  ASSERT_TRUE(book->MoveTo(destination)) << book->LastErrorText();
  EXPECT_FALSE(scratch.Item("book")->Exists());
  const auto moved = FolderItem::FromPath(destination->PosixPath() + "/001.jpg");
  EXPECT_EQ(moved->Length(), 100000u);
  if (withFork) {
    EXPECT_EQ(moved->ResourceForkLength(), 4u);
    // Only the file arrives in the destination, with no "._" companion carrying its fork.
    EXPECT_EQ(std::vector<std::string>{"001.jpg"}, FolderItem::FromPath(destination->PosixPath())->ChildNames());
  }
  // After the move, book refers to the destination, so this removes the /dev/shm copy.
  EXPECT_TRUE(book->DeleteRecursively());
}

// A rename to an exact path: never into a folder that stands there, never
// over an item, never a copy.
TEST(FolderItemTest, RenameToTakesExactlyTheTargetOrNothing) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.Item("hidden")->CreateAsFolder());
  ASSERT_TRUE(scratch.Item("taken folder")->CreateAsFolder());
  scratch.WriteFile("taken", "mine");
  const struct {
    const char* what;
    bool isFolder;
  } kinds[] = {{"file", false}, {"folder", true}};
  for (const auto& kind : kinds) {
    const auto staged = scratch.Item(std::string("hidden/") + kind.what);
    if (kind.isFolder) {
      ASSERT_TRUE(staged->CreateAsFolder());
      scratch.WriteFile(std::string("hidden/") + kind.what + "/page", "page");
    } else {
      scratch.WriteFile(std::string("hidden/") + kind.what, "archive");
    }
    for (const char* taken : {"taken", "taken folder"}) {
      // The rename is refused even for the empty "taken folder". Plain rename(2) would replace an
      // empty folder with a folder, and would fail with a different errno when moving a file onto
      // a folder.
      EXPECT_FALSE(staged->RenameTo(scratch.Item(taken))) << kind.what << " onto " << taken;
      EXPECT_EQ(staged->LastErrorCode(), EEXIST) << kind.what << " onto " << taken;
    }
    EXPECT_EQ(scratch.ReadFile("taken"), "mine");
    // The staged item was not moved into the folder that stands at the target.
    EXPECT_EQ(scratch.Item("taken folder")->Count(), 0) << kind.what;
    const std::string final = std::string("final ") + kind.what;
    // A rename to a free path takes exactly that path and updates the item's path.
    ASSERT_TRUE(staged->RenameTo(scratch.Item(final))) << kind.what << ": " << staged->LastErrorText();
    EXPECT_EQ(staged->PosixPath(), scratch.Path(final));
    EXPECT_EQ(scratch.ReadFile(kind.isFolder ? final + "/page" : final), kind.isFolder ? "page" : "archive");
  }
  EXPECT_EQ(scratch.Item("hidden")->Count(), 0);

  const auto shm = FolderItem::FromPath("/dev/shm");
  if (!shm->IsFolder() || shm->DeviceId() == scratch.Folder()->DeviceId()) {
    GTEST_SKIP() << "no second file system: the refusal to copy is not tested";
  }
  const testsupport::TempFolder elsewhere("pelmora-rename-test", "/dev/shm");
  const auto away = FolderItem::FromPath(elsewhere / "final file");
  const auto file = scratch.Item("final file");
  // RenameTo does not fall back to copying. It fails with EXDEV and leaves nothing at the target.
  EXPECT_FALSE(file->RenameTo(away));
  EXPECT_EQ(file->LastErrorCode(), EXDEV);
  EXPECT_FALSE(away->Exists());
  EXPECT_EQ(scratch.ReadFile("final file"), "archive");
}

TEST(FolderItemTest, DatesLengthsAndTheCreationDateThatCannotBeSet) {
  ScratchFolder scratch;
  const auto file = scratch.WriteFile("f", "abc");
  EXPECT_EQ(file->Length(), 3u);
  // A folder reports a Length of 0.
  EXPECT_EQ(scratch.Folder()->Length(), 0u);
  ASSERT_NE(file->CreationDate(), nullptr);
  const Date when = Date::FromFields(2001, 2, 3, 4, 5, 6);
  ASSERT_TRUE(file->SetModificationDate(when));
  EXPECT_EQ(*file->ModificationDate(), when);
  // Setting the creation date fails with ENOTSUP, while the modification date can be set.
  EXPECT_FALSE(file->SetCreationDate(when));
  EXPECT_EQ(file->LastErrorCode(), ENOTSUP);
  EXPECT_EQ(scratch.Item("missing")->ModificationDate(), nullptr);
  // For a missing item, ModificationDate is nullptr and Mode is 0.
  EXPECT_EQ(scratch.Item("missing")->Mode(), 0u);
  chmod(file->PosixPath().c_str(), 0444);
  EXPECT_TRUE(file->Locked());
  // Mode also keeps the file-type bits, so 0444 reads back as S_IFREG | 0444.
  EXPECT_EQ(file->Mode(), S_IFREG | 0444u);
}

}  // namespace
}  // namespace platform
