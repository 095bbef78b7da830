#include "platform/FolderItem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/Exceptions.h"
#include "platform/FileManager.h"
#include "AttributeStores.h"
#include "ScratchFolder.h"

namespace platform {
namespace {

using testing::ScratchFolder;

TEST(FolderItemTest, PathsNamesAndParents) {
  const auto item = FolderItem::FromPath("/a//b/./c/");
  EXPECT_EQ(item->PosixPath(), "/a/b/c");
  EXPECT_EQ(item->Name(), "c");
  EXPECT_EQ(item->Parent()->PosixPath(), "/a/b");
  EXPECT_EQ(FolderItem::FromPath("/a")->Parent()->PosixPath(), "/");
  EXPECT_EQ(FolderItem::FromPath("/")->Parent(), nullptr);
  EXPECT_EQ(FolderItem::FromPath("/x/it's")->ShellPath(), "'/x/it'\\''s'");
  EXPECT_FALSE(FolderItem::FromPath("/x/.hidden")->Visible());
  EXPECT_TRUE(FolderItem::FromPath("/x/shown")->Visible());
  // Paths that look normal at a glance but are not, and names with dots
  // that are plain names.
  const std::pair<const char*, const char*> forms[] = {
      {"/./a", "/a"},       {"/a/.", "/a"},       {"/.", "/"},           {"//", "/"},
      {"/a/./", "/a"},      {"/a/.b", "/a/.b"},   {"/a/b.", "/a/b."},    {"/a/../b", "/a/../b"},
      {"/a/..", "/a/.."},   {"/a/b", "/a/b"},     {"/a.//b", "/a./b"},   {"/", "/"},
  };
  for (const auto& [given, normal] : forms) EXPECT_EQ(FolderItem::FromPath(given)->PosixPath(), normal) << given;
}

TEST(FolderItemTest, ChildRefusesNamesThatLeaveTheFolder) {
  ScratchFolder scratch;
  for (const char* bad : {"", ".", "..", "a/b", "../etc"}) {
    EXPECT_EQ(scratch.Folder()->Child(bad), nullptr) << bad;
    EXPECT_EQ(scratch.Folder()->LastErrorCode(), EINVAL);
  }
  EXPECT_EQ(scratch.Folder()->Child("ok")->PosixPath(), scratch.Path("ok"));
}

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
  EXPECT_EQ(folder->ChildAt(0), nullptr);
  EXPECT_EQ(folder->ChildAt(6), nullptr);

  const auto linkByIndex = folder->ChildAt(3);
  EXPECT_TRUE(linkByIndex->IsSymlink());
  EXPECT_FALSE(linkByIndex->IsFolder());  // a walk does not enter it
  EXPECT_EQ(linkByIndex->Length(), 3u);   // the target text "sub"
  const auto linkByName = folder->Child("a-link");
  EXPECT_TRUE(linkByName->IsSymlink());
  EXPECT_TRUE(linkByName->IsFolder());

  EXPECT_EQ(folder->ChildAt(4)->Length(), 5u);
  scratch.WriteFile("c", "");  // the listing notices changes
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
  EXPECT_FALSE(FolderItem::SameItem(upper, scratch.Item("file")));
  EXPECT_TRUE(FolderItem::SameItem(upper, scratch.Folder()->Child("File")));
  EXPECT_TRUE(FolderItem::SameItem(upper, FolderItem::FromPath(scratch.Path("sub/../File"))));
  EXPECT_FALSE(FolderItem::SameItem(upper, scratch.Item("alias")));  // the link is its own item
  EXPECT_TRUE(FolderItem::SameItem(nullptr, nullptr));
  EXPECT_FALSE(FolderItem::SameItem(upper, nullptr));
  EXPECT_TRUE(FolderItem::SameItem(scratch.Item("new"), scratch.Item("new")));
  EXPECT_FALSE(FolderItem::SameItem(scratch.Item("new"), scratch.Item("New")));
}

TEST(FolderItemTest, DeleteRemovesLinksNotTheirTargets) {
  ScratchFolder scratch;
  scratch.WriteFile("target", "keep");
  ASSERT_TRUE(scratch.Item("dir")->CreateAsFolder());
  scratch.WriteFile("dir/inside", "x");
  scratch.Link(scratch.Path("dir"), "dir-link");
  scratch.Link("target", "file-link");

  EXPECT_TRUE(scratch.Item("file-link")->Delete());
  EXPECT_EQ(scratch.ReadFile("target"), "keep");
  EXPECT_TRUE(scratch.Item("dir-link")->Delete());
  EXPECT_EQ(scratch.ReadFile("dir/inside"), "x");

  const auto dir = scratch.Item("dir");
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
  ASSERT_TRUE(source->CopyTo(scratch.Item("dest")));
  EXPECT_EQ(scratch.ReadFile("dest/src/page.jpg"), "JPEG");
  EXPECT_TRUE(scratch.Item("dest/src/link")->IsSymlink());
  EXPECT_EQ(scratch.Item("dest/src/page.jpg")->Mode() & 0777, 0640u);
  EXPECT_EQ(scratch.Item("dest/src/page.jpg")->Type(), "JPEG");
  EXPECT_EQ(*scratch.Item("dest/src/page.jpg")->ModificationDate(),
            *scratch.Item("src/page.jpg")->ModificationDate());

  EXPECT_FALSE(source->CopyTo(scratch.Item("dest")));  // already there
  EXPECT_EQ(source->LastErrorCode(), EEXIST);
  EXPECT_FALSE(source->CopyTo(scratch.Item("src/inner")));
  EXPECT_FALSE(scratch.Item("src/inner")->Exists());

  scratch.WriteFile("other", "other");
  const auto other = scratch.Item("other");
  EXPECT_FALSE(other->MoveTo(scratch.Item("src/page.jpg")));
  EXPECT_EQ(other->LastErrorCode(), EEXIST);
  EXPECT_EQ(scratch.ReadFile("src/page.jpg"), "JPEG");
  ASSERT_TRUE(other->MoveTo(scratch.Item("dest")));
  EXPECT_EQ(other->PosixPath(), scratch.Path("dest/other"));
  ASSERT_TRUE(other->Rename("renamed"));
  EXPECT_EQ(scratch.ReadFile("dest/renamed"), "other");
  EXPECT_FALSE(other->Rename("../escape"));
  EXPECT_FALSE(other->Rename("src"));  // dest/src exists
  EXPECT_EQ(other->LastErrorCode(), EEXIST);
}

TEST(FolderItemTest, CopyThatCannotCarryTheMacDataFailsWhole) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.Item("src")->CreateAsFolder());
  scratch.WriteFile("src/plain", "p");
  const auto forked = scratch.WriteFile("src/forked", "f");
  FinderInfo info;
  info.SetCreator("ttxt");
  ASSERT_EQ(SetFinderInfo(*forked, info), kNoErr);
  ScopedAttributeStore refusing(std::make_shared<testing::RefusingStore>([](std::string_view) { return ENOTSUP; }));
  const auto source = scratch.Item("src");
  EXPECT_FALSE(source->CopyTo(scratch.Item("copy")));
  EXPECT_EQ(source->LastErrorCode(), ENOTSUP);
  EXPECT_FALSE(scratch.Item("copy")->Exists());
  EXPECT_EQ(scratch.ReadFile("src/forked"), "f");
  // Without Mac data there is nothing to lose, and the copy goes through.
  ASSERT_EQ(SetFinderInfo(*forked, FinderInfo()), kNoErr);
  EXPECT_TRUE(source->CopyTo(scratch.Item("copy")));
}

// /dev/shm is another file system here, so rename cannot be used.
TEST(FolderItemTest, MoveAcrossFileSystemsCopiesThenDeletes) {
  ScratchFolder scratch;
  const auto shm = FolderItem::FromPath("/dev/shm");
  if (!shm->IsFolder() || shm->DeviceId() == scratch.Folder()->DeviceId()) {
    GTEST_SKIP() << "no second file system";
  }
  ASSERT_TRUE(scratch.Item("book")->CreateAsFolder());
  scratch.WriteFile("book/001.jpg", std::string(100000, 'p'));
  const auto book = scratch.Item("book");
  const auto destination = FolderItem::FromPath("/dev/shm/pelmora-move-test-" + std::to_string(getpid()));
  ASSERT_TRUE(book->MoveTo(destination)) << book->LastErrorText();
  EXPECT_FALSE(scratch.Item("book")->Exists());
  EXPECT_EQ(FolderItem::FromPath(destination->PosixPath() + "/001.jpg")->Length(), 100000u);
  EXPECT_TRUE(book->DeleteRecursively());
}

TEST(FolderItemTest, DatesLengthsAndTheCreationDateThatCannotBeSet) {
  ScratchFolder scratch;
  const auto file = scratch.WriteFile("f", "abc");
  EXPECT_EQ(file->Length(), 3u);
  EXPECT_EQ(scratch.Folder()->Length(), 0u);
  ASSERT_NE(file->CreationDate(), nullptr);
  const Date when = Date::FromFields(2001, 2, 3, 4, 5, 6);
  ASSERT_TRUE(file->SetModificationDate(when));
  EXPECT_EQ(*file->ModificationDate(), when);
  EXPECT_FALSE(file->SetCreationDate(when));
  EXPECT_EQ(file->LastErrorCode(), ENOTSUP);
  EXPECT_EQ(scratch.Item("missing")->ModificationDate(), nullptr);
  EXPECT_EQ(scratch.Item("missing")->Mode(), 0u);
  chmod(file->PosixPath().c_str(), 0444);
  EXPECT_TRUE(file->Locked());
  EXPECT_EQ(file->Mode(), S_IFREG | 0444u);
}

}  // namespace
}  // namespace platform
