// Storing texts, files and empty folders through the tree, deleting nodes
// with their entries, and the refusals with their texts.

#include <sys/stat.h>

#include <functional>

#include "TreeTestSupport.h"
#include "platform/Exceptions.h"

namespace enginetest {
namespace {

using archive::ZipFolderItem;

// Members of a closed archive as Python's zipfile reads them: "name=data;".
std::string PeerContents(const std::filesystem::path& archivePath) {
  // Runs Python's zipfile on the closed archive: testzip checks every member's CRC, then each
  // member is printed as name=data; in infolist order, with no trailing newline.
  std::string out;
  const int status = Shell(
      "python3 -c 'import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "print(\"\".join(i.filename + \"=\" + z.read(i).decode() + \";\" for i in z.infolist()), end=\"\")' " +
          Quote(archivePath.string()),
      &out);
  // On a failed run the output is kept after the prefix, so a mismatching EXPECT_EQ shows Python's
  // own message instead of an empty string.
  return status == 0 ? out : "python3 failed: " + out;
}

TEST_F(TreeTest, StoresTextsAndEmptyFoldersAtTheirPaths) {
  auto zar = Create();
  auto root = zar->Tree(false);
  // An empty folder gets its own entry whose raw path ends in a slash, and it is dated even though
  // no date is passed.
  auto docs = root->CreateEmptyFolder("docs");
  ASSERT_NE(docs, nullptr) << root->LastErrorMessage();
  EXPECT_TRUE(docs->Directory());
  EXPECT_EQ(docs->Entry()->RawPath().Bytes(), "docs/");
  EXPECT_NE(docs->ModificationDate(), nullptr);

  const auto date = std::make_shared<platform::Date>(platform::Date::FromFields(2021, 3, 4, 5, 6, 8));
  // The slash in the given name does not make a path: it becomes a dash, so the text lands as one
  // child of docs named a-b.txt, and no folder a is made.
  auto note = docs->StoreStringAsFile("hello", "a/b.txt", date);
  ASSERT_NE(note, nullptr) << docs->LastErrorMessage();
  EXPECT_EQ(note->Name(), "a-b.txt");
  EXPECT_EQ(note->RawPath(), "docs/a-b.txt");
  EXPECT_EQ(note->Length(), 5);
  EXPECT_EQ(*note->ModificationDate(), *date);
  // A null date stamps the current time, and zero bytes of text still make a member.
  auto empty = root->StoreStringAsFile("", "empty", nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->Length(), 0);
  EXPECT_NE(empty->ModificationDate(), nullptr);  // stamped now

  EXPECT_EQ(Listing(*zar), (std::vector<std::string>{"docs/", "docs/a-b.txt", "empty"}));
  // Entries are numbered from one in the order stored: docs 1, a-b.txt 2, empty 3. The tree from
  // Tree(true) must show the same shape and numbers.
  EXPECT_EQ(Dump(*zar, *root), "/(docs/=1(a-b.txt=2) empty=3)");
  EXPECT_EQ(Dump(*zar, *zar->Tree(true)), "/(docs/=1(a-b.txt=2) empty=3)");
  ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();
  // The folder and the empty file read back as empty data; only a-b.txt carries bytes.
  EXPECT_EQ(PeerContents(dir / "t.zip"), "docs/=;docs/a-b.txt=hello;empty=;");
}

TEST_F(TreeTest, StoresADiskFileUnderItsOwnOrAGivenName) {
  const auto file = File("disk/photo.jpg", "jpegdata");
  auto zar = Create();
  auto root = zar->Tree(false);
  // An empty name stores the disk file at the root under its own leaf name.
  auto own = root->StoreFile(At(file), "", 0);
  ASSERT_NE(own, nullptr) << root->LastErrorMessage();
  EXPECT_EQ(own->RawPath(), "photo.jpg");
  auto named = root->StoreFile(At(file), "x/y.jpg", 0);
  ASSERT_NE(named, nullptr);
  // As with texts, the slash in x/y.jpg becomes a dash; the length 8 is the byte count of
  // jpegdata.
  EXPECT_EQ(named->Name(), "x-y.jpg");
  EXPECT_EQ(named->Length(), 8);
  // These misuses throw rather than return null: a disk folder handed to StoreFile, a null item,
  // and an empty name for a text, which has no name of its own to fall back on.
  EXPECT_THROW(root->StoreFile(At(dir / "disk"), "", 0), platform::RuntimeException);
  EXPECT_THROW(root->StoreFile(nullptr, "", 0), platform::NilObjectException);
  EXPECT_THROW(root->StoreStringAsFile("x", "", nullptr), platform::RuntimeException);
  EXPECT_THROW(root->StoreFolderItem(nullptr, true, 0, 0), platform::NilObjectException);
  ASSERT_TRUE(zar->Close());
  // Both members hold the same disk bytes, in the order stored.
  EXPECT_EQ(PeerContents(dir / "t.zip"), "photo.jpg=jpegdata;x-y.jpg=jpegdata;");
}

TEST_F(TreeTest, ContentsGoBelowTheStoredNameOfAFolderWithAColon) {
  // Reading shows a stored ":" as "-"; what is stored below such a folder
  // must still go below the folder's own entry.
  const auto disk = Folder("Vol: 1");
  File("Vol: 1/p.jpg", "page");
  File("Vol: 1/sub:x/f.txt", "f");
  auto zar = Create();
  auto root = zar->Tree(false);
  auto node = root->StoreFolderItem(At(disk), true, 0, 0);
  ASSERT_NE(node, nullptr) << root->LastErrorMessage();
  ASSERT_NE(node->StoreStringAsFile("n", "notes.txt", nullptr), nullptr) << node->LastErrorMessage();
  ASSERT_NE(node->CreateEmptyFolder("empty"), nullptr) << node->LastErrorMessage();
  // Entry names keep the colons; the text and the empty folder stored later go below Vol: 1/,
  // after the members the folder store added.
  EXPECT_EQ(Listing(*zar), (std::vector<std::string>{"Vol: 1/", "Vol: 1/p.jpg", "Vol: 1/sub:x/",
                                                     "Vol: 1/sub:x/f.txt", "Vol: 1/notes.txt",
                                                     "Vol: 1/empty/"}));
  EXPECT_EQ(root->Count(), 1);
  // Four children: p.jpg, sub:x, notes.txt and empty.
  EXPECT_EQ(node->Count(), 4);
  // Seven in all, one more than the six entries listed.
  EXPECT_EQ(root->TotalItemCount(), 1 + 1 + 4 + 1);
}

TEST_F(TreeTest, StoringOverAChildOfTheSameNameReplacesItsWholeSubtree) {
  // Pages differs from pages only in letter case, so it is a separate child; pages/sub has no
  // entry of its own.
  auto zar = CreateWith({"keep", "Pages", "pages/", "pages/1.jpg", "pages/sub/2.jpg"});
  auto root = zar->Tree(false);
  // The text takes the folder's name pages, so pages/, pages/1.jpg and pages/sub/2.jpg all go, and
  // one new entry is added at the end.
  auto replaced = root->StoreStringAsFile("new", "pages", nullptr);
  ASSERT_NE(replaced, nullptr) << root->LastErrorMessage();
  EXPECT_EQ(replaced->Name(), "pages");
  EXPECT_EQ(Listing(*zar), (std::vector<std::string>{"keep", "Pages", "pages"}));
  EXPECT_EQ(Dump(*zar, *root), "/(keep=1 Pages=2 pages=3)");
  auto folder = root->CreateEmptyFolder("keep");
  ASSERT_NE(folder, nullptr);
  // Replacing keep with a folder drops its entry and appends keep/, so Pages and pages move up to
  // 1 and 2 and the new node comes last.
  EXPECT_EQ(Dump(*zar, *root), "/(Pages=1 pages=2 keep/=3)");
}

// A store that would replace a child of the same name and fails leaves the
// child and its members where they were, whichever way it stores.
TEST_F(TreeTest, AFailedReplacingStoreKeepsTheChildItWouldReplace) {
  File("disk/page.jpg", "new page");
  File("disk/pages/1.jpg", "new 1");
  // Named pipes on disk: each of the three stores below meets one and must fail.
  mkfifo((dir / "disk/pages/pipe").c_str(), 0600);
  mkfifo((dir / "disk/pipe").c_str(), 0600);
  auto zar = CreateWith({"keep", "page.jpg", "pages/", "pages/1.jpg", "pipe"});
  auto root = zar->Tree(false);
  // The tree picture before any attempt, compared after each failed one.
  const std::string before = Dump(*zar, *root);
  struct Way {
    const char* what;
    std::function<bool()> store;
  } ways[] = {
      {"file", [&] { return root->StoreFile(At(dir / "disk/pipe"), "page.jpg", 0) != nullptr; }},
      {"folder", [&] { return root->StoreFolderItem(At(dir / "disk/pages"), true, 0, 0) != nullptr; }},
      {"contents", [&] { return root->StoreFolderContents(At(dir / "disk"), true, 0, 0); }},
  };
  // Each way targets names the archive already holds: StoreFile aims at page.jpg, the folder store
  // at pages, and the contents store at every item of disk.
  for (const Way& way : ways) {
    EXPECT_FALSE(way.store()) << way.what;
    EXPECT_NE(root->LastErrorMessage(), "") << way.what;
    EXPECT_EQ(Listing(*zar), (std::vector<std::string>{"keep", "page.jpg", "pages/", "pages/1.jpg", "pipe"}))
        << way.what;
    EXPECT_EQ(Dump(*zar, *root), before) << way.what;
  }
  // With the pipe gone from disk/pages, the folder store succeeds: the old pages/ and pages/1.jpg
  // are removed and the new pair is appended after pipe.
  std::filesystem::remove(dir / "disk/pages/pipe");
  ASSERT_NE(root->StoreFolderItem(At(dir / "disk/pages"), true, 0, 0), nullptr) << root->LastErrorMessage();
  EXPECT_EQ(Listing(*zar), (std::vector<std::string>{"keep", "page.jpg", "pipe", "pages/", "pages/1.jpg"}));
  ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();
  // keep, page.jpg and pipe still hold their own names as data, so the failed attempts wrote
  // nothing over them.
  EXPECT_EQ(PeerContents(dir / "t.zip"), "keep=keep;page.jpg=page.jpg;pipe=pipe;pages/=;pages/1.jpg=new 1;");
}

TEST_F(TreeTest, FolderContentsStoredIntoANodeReplaceChildrenOfTheSameNames) {
  File("disk/A.jpg", "new a");
  File("disk/sub/b.jpg", "new b");
  File("disk/.hidden", "h");
  auto zar = CreateWith({"A.jpg", "sub/", "sub/old.jpg", "SUB/", "other"});
  auto root = zar->Tree(false);
  // .hidden does not appear in the listing after this call. A.jpg, sub/ and sub/old.jpg are
  // replaced by entries appended at the end.
  ASSERT_TRUE(root->StoreFolderContents(At(dir / "disk"), false, 0, 0)) << root->LastErrorMessage();
  // On the root the items become top-level entries, hung directly below it;
  // a name in other letter case is another item and stays.
  EXPECT_EQ(Listing(*zar),
            (std::vector<std::string>{"SUB/", "other", "A.jpg", "sub/", "sub/b.jpg"}));
  // SUB/ and other become entries 1 and 2 once the three replaced ones are gone.
  EXPECT_EQ(Dump(*zar, *root), "/(SUB/=1 other=2 A.jpg=3 sub/=4(b.jpg=5))");
  EXPECT_EQ(Dump(*zar, *zar->Tree(true)), "/(SUB/=1 other=2 A.jpg=3 sub/=4(b.jpg=5))");

  // A file handed to StoreFolderItem is stored as it is, hidden or not.
  auto hidden = zar->Tree(false)->Child("sub")->StoreFolderItem(At(dir / "disk/.hidden"), false, 0, 0);
  ASSERT_NE(hidden, nullptr);
  // The stored file goes below the sub node's entry path.
  EXPECT_EQ(hidden->RawPath(), "sub/.hidden");
}

TEST_F(TreeTest, DeletesChildrenAndSubtreesWithTheirEntries) {
  // The second b is a newer entry of the same name, and a/y has no folder entry of its own.
  auto zar = CreateWith({"a/", "a/x", "a/y/z", "b", "b"});
  auto root = zar->Tree(false);
  // A path that finds no child fails, and the message names that path.
  EXPECT_FALSE(root->DeleteChild("nope/x"));
  EXPECT_EQ(root->LastErrorMessage(), "item not found: nope/x");
  // Lookup is case-sensitive, so A does not find a.
  EXPECT_FALSE(root->DeleteChild("A"));
  // Deleting a removes a/, a/x and a/y/z, and it clears the message left by the failed calls.
  EXPECT_TRUE(root->DeleteChild("a"));
  EXPECT_EQ(root->LastErrorMessage(), "");
  EXPECT_EQ(Listing(*zar), (std::vector<std::string>{"b", "b"}));
  auto b = root->Child("b");
  EXPECT_TRUE(b->Delete());  // the entry and its previous version
  // Both b entries are gone, and the node no longer refers to an entry.
  EXPECT_EQ(zar->EntryCount(), 0);
  EXPECT_EQ(b->Entry(), nullptr);
  EXPECT_FALSE(root->HasChildren());

  auto again = CreateWith({"r/s/t", "u"}, "2.zip");
  auto newRoot = again->Tree(false);
  // Deleting the root removes every entry below it but keeps the root node itself, which
  // Tree(false) still returns.
  EXPECT_TRUE(newRoot->Delete());
  EXPECT_EQ(again->EntryCount(), 0);
  EXPECT_EQ(again->Tree(false), newRoot);
  EXPECT_FALSE(newRoot->HasChildren());
}

TEST_F(TreeTest, ReadOnlyArchiveRefusesEveryChangeAndKeepsItsFile) {
  // A finished archive on disk, opened read-only; its bytes are kept so the test can check that
  // Close leaves the file as it was.
  Write("ro.zip", {{"f/", ""}, {"f/x", "x"}});
  const std::string before = ReadFile(dir / "ro.zip");
  auto zar = OpenRead(dir / "ro.zip");
  auto root = zar->Tree(false);
  // Each kind of store is refused with the same message and returns null.
  EXPECT_EQ(root->CreateEmptyFolder("new"), nullptr);
  EXPECT_EQ(root->LastErrorMessage(), "Archive was opened read-only");
  EXPECT_EQ(root->StoreStringAsFile("t", "t.txt", nullptr), nullptr);
  EXPECT_EQ(root->LastErrorMessage(), "Archive was opened read-only");
  EXPECT_EQ(root->StoreFile(At(File("d.txt", "d")), "", 0), nullptr);
  EXPECT_EQ(root->LastErrorMessage(), "Archive was opened read-only");
  // The refusal of a removal is on the node that held the entry.
  EXPECT_FALSE(root->DeleteChild("f"));
  EXPECT_EQ(root->LastErrorMessage(), "");
  EXPECT_EQ(root->Child("f")->Child("x")->LastErrorMessage(), "Archive was opened read-only");
  // The refused removal left both nodes and their entries in place.
  EXPECT_EQ(Dump(*zar, *root), "/(f/=1(x=2))");
  EXPECT_TRUE(zar->Close());
  // Closing a read-only archive writes nothing to its file.
  EXPECT_EQ(ReadFile(dir / "ro.zip"), before);
}

TEST_F(TreeTest, RefusesNamesThatWouldExtractOutsideTheDestination) {
  // An entry named ../x can still be read, and it gives the root a child named ..
  auto zar = CreateWith({"../x", "keep"});
  auto root = zar->Tree(false);
  EXPECT_EQ(root->CreateEmptyFolder(".."), nullptr);
  EXPECT_NE(root->LastErrorMessage().find("Unsafe entry name"), std::string::npos);
  EXPECT_EQ(root->CreateEmptyFolder(""), nullptr);  // would be the entry "/"
  EXPECT_NE(root->LastErrorMessage().find("Unsafe entry name"), std::string::npos);
  // Storing over the .. child is refused before that child is replaced, so ../x stays.
  EXPECT_EQ(root->StoreStringAsFile("x", "..", nullptr), nullptr);
  auto up = root->Child("..");
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->StoreStringAsFile("x", "y", nullptr), nullptr);
  // The refusal quotes the full entry path the store would have made.
  EXPECT_NE(up->LastErrorMessage().find("\"../y\""), std::string::npos);
  // Nothing was deleted or added on the way.
  EXPECT_EQ(Listing(*zar), (std::vector<std::string>{"../x", "keep"}));
}

TEST_F(TreeTest, NameOverTheLimitFailsAndLeavesAValidArchive) {
  auto zar = Create();
  auto root = zar->Tree(false);
  ASSERT_NE(root->StoreStringAsFile("k", "keep", nullptr), nullptr);
  // 70000 bytes are more than the 16-bit name length of a ZIP record can hold; the failure must
  // leave no half-written entry behind.
  EXPECT_EQ(root->StoreStringAsFile("x", std::string(70000, 'n'), nullptr), nullptr);
  EXPECT_NE(root->LastErrorMessage().find("too long"), std::string::npos) << root->LastErrorMessage();
  EXPECT_EQ(root->CreateEmptyFolder(std::string(70000, 'f')), nullptr);
  EXPECT_NE(root->LastErrorMessage().find("too long"), std::string::npos) << root->LastErrorMessage();
  EXPECT_EQ(Dump(*zar, *root), "/(keep=1)");
  ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();
  // Python still reads the archive, and keep is its only member.
  EXPECT_EQ(PeerContents(dir / "t.zip"), "keep=k;");
}

TEST_F(TreeTest, ExtractIntoWritesTheSubtreeBelowTheDestination) {
  auto zar = CreateWith({"a", "d/", "d/b"});
  auto root = zar->Tree(false);
  // The root's subtree is written into out, with d becoming a folder on disk.
  ASSERT_TRUE(root->ExtractInto(At(Folder("out")))) << root->LastErrorMessage();
  EXPECT_EQ(root->LastErrorMessage(), "");
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "out" / "a"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "out" / "d" / "b"));
  // The size is three bytes because CreateWith gives each member its own name as data, here d/b.
  EXPECT_EQ(std::filesystem::file_size(dir / "out" / "d" / "b"), 3u);
}

}  // namespace
}  // namespace enginetest
