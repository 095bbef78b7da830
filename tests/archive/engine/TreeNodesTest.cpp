// The folder tree as built from an archive's entries, and its queries.

#include "TreeTestSupport.h"
#include "archive/engine/FolderTreeNames.h"
#include "platform/Exceptions.h"

namespace enginetest {
namespace {

using archive::ZipFolderItem;

TEST_F(TreeTest, NewArchiveGivesAnEmptyFolderRootThatIsCached) {
  auto zar = Create();
  auto root = zar->Tree(false);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Name(), "");
  EXPECT_EQ(root->Parent(), nullptr);
  EXPECT_EQ(root->Entry(), nullptr);
  EXPECT_TRUE(root->Path().empty());
  EXPECT_EQ(root->RawPath(), "");
  EXPECT_TRUE(root->Directory());
  EXPECT_EQ(root->Length(), 0);
  EXPECT_EQ(root->ModificationDate(), nullptr);
  EXPECT_TRUE(root->PreviousVersions().empty());
  EXPECT_EQ(root->Count(), 0);
  EXPECT_FALSE(root->HasChildren());
  EXPECT_EQ(root->TotalItemCount(), 1);
  EXPECT_EQ(zar->Tree(false), root);
  auto rebuilt = zar->Tree(true);
  EXPECT_NE(rebuilt, root);
  EXPECT_EQ(zar->Tree(false), rebuilt);
}

TEST_F(TreeTest, TreeNeedsAnOpenArchiveAndSurvivesCloseAndReopen) {
  auto zar = std::make_shared<archive::ZipArchive>();
  EXPECT_THROW(zar->Tree(false), platform::RuntimeException);
  ASSERT_TRUE(zar->Open(Item("t.zip"), true));
  auto root = zar->Tree(false);
  ASSERT_NE(root->StoreStringAsFile("abc", "a.txt", nullptr), nullptr) << root->LastErrorMessage();
  ASSERT_TRUE(zar->Close());
  EXPECT_THROW(zar->Tree(false), platform::RuntimeException);
  EXPECT_EQ(root->Child("a.txt")->Length(), 3);  // still readable after the close
  // Changes fail as the closed archive's own operations do.
  EXPECT_FALSE(root->Child("a.txt")->Delete());
  EXPECT_EQ(root->Child("a.txt")->LastErrorMessage(), "Archive was opened read-only");
  EXPECT_EQ(root->StoreStringAsFile("x", "b.txt", nullptr), nullptr);
  EXPECT_EQ(root->LastErrorMessage(), "Archive was opened read-only");

  ASSERT_TRUE(zar->Open(Item("t.zip"), false));
  EXPECT_EQ(zar->Tree(false), root);
  auto fresh = zar->Tree(true);
  EXPECT_NE(fresh, root);
  EXPECT_EQ(Dump(*zar, *fresh), "/(a.txt=1)");
}

// How entry lists become trees.
TEST_F(TreeTest, BuildsOneNodePerPathComponent) {
  struct Case {
    std::vector<std::string> names;
    std::string tree;
  };
  const Case cases[] = {
      {{"a/b/c.txt"}, "/(a/(b/(c.txt=1)))"},
      {{"a/", "a/x"}, "/(a/=1(x=2))"},
      {{"a/x", "a/"}, "/(a/=2(x=1))"},
      {{"p/x", "p/x"}, "/(p/(x=2<1))"},
      // Names are compared byte for byte, as the file systems here compare them.
      {{"Pages/A.jpg", "pages/a.JPG"}, "/(Pages/(A.jpg=1) pages/(a.JPG=2))"},
      {{"A.txt", "a.txt", "A.txt"}, "/(A.txt=3<1 a.txt=2)"},
      {{"x", "x/"}, "/(x/=2<1)"},
      {{"x/", "x"}, "/(x/=2<1)"},
      {{"a\\b.txt"}, "/(a-b.txt=1)"},
      {{"a//b"}, "/(a/(b=1))"},
      {{"../x"}, "/(../(x=1))"},
      {{"z", "a", "m/"}, "/(z=1 a=2 m/=3)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    auto zar = CreateWith(c.names, std::to_string(++n) + ".zip");
    EXPECT_EQ(Dump(*zar, *zar->Tree(true)), c.tree) << c.names.front();
  }
}

TEST_F(TreeTest, FoldersWithoutEntriesAndLookupsByName) {
  auto zar = CreateWith({"a/b/c.txt", "a\\b.txt"});
  auto root = zar->Tree(false);
  EXPECT_EQ(root->Child("A"), nullptr);
  auto a = root->Child("a");
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->Directory());
  EXPECT_EQ(a->Entry(), nullptr);
  EXPECT_EQ(a->Length(), 0);
  EXPECT_EQ(a->ModificationDate(), nullptr);
  EXPECT_EQ(a->Path(), std::vector<std::string>{"a"});
  auto c = a->Child("b")->Child("c.txt");
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->Directory());
  EXPECT_EQ(c->RawPath(), "a/b/c.txt");
  EXPECT_EQ(c->Parent()->Parent(), a);
  // Names are cleaned before the lookup: "/" and "\" both become "-".
  EXPECT_TRUE(root->HasChild("a\\b.txt"));
  EXPECT_TRUE(root->HasChild("a/b.txt"));
  EXPECT_FALSE(root->HasChild("A/B.TXT"));
  EXPECT_TRUE(root->HasChild("a-b.txt"));
  EXPECT_FALSE(root->HasChild("b"));
  EXPECT_EQ(root->LastErrorMessage(), "");
}

// Two members whose names differ only in letter case are two files on the
// disks here: both get their node, both are found by name, both extract.
TEST_F(TreeTest, NamesDifferingInCaseAreTwoNodesAndTwoFiles) {
  std::vector<std::string> names = {"A.txt", "a.txt", "Dir/x", "dir/y"};
  // Enough children for the folder to look its children up in a table.
  for (int i = 0; i < 12; ++i) names.push_back("many/n" + std::to_string(i));
  names.push_back("many/N5");
  auto zar = CreateWith(names);
  auto root = zar->Tree(false);
  ASSERT_EQ(root->Count(), 5);
  EXPECT_EQ(root->Child("A.txt")->Entry(), zar->Entry(1));
  EXPECT_EQ(root->Child("a.txt")->Entry(), zar->Entry(2));
  EXPECT_EQ(root->Child("A.TXT"), nullptr);
  auto many = root->Child("many");
  ASSERT_EQ(many->Count(), 13);
  EXPECT_EQ(many->Child("N5")->RawPath(), "many/N5");
  EXPECT_EQ(many->Child("n5")->RawPath(), "many/n5");
  EXPECT_EQ(many->Child("N6"), nullptr);
  EXPECT_TRUE(many->DeleteChild("n5"));
  EXPECT_EQ(many->Child("n5"), nullptr);
  EXPECT_NE(many->Child("N5"), nullptr);
  EXPECT_EQ(many->Count(), 12);
  EXPECT_EQ(root->StoreStringAsFile("upper", "DIR", nullptr)->RawPath(), "DIR");
  EXPECT_NE(root->Child("dir"), nullptr) << "a store replaces only the same name";

  ASSERT_TRUE(root->ExtractInto(Item("out"))) << root->LastErrorMessage();
  EXPECT_EQ(ReadFile(dir / "out/A.txt"), "A.txt");
  EXPECT_EQ(ReadFile(dir / "out/a.txt"), "a.txt");
  EXPECT_EQ(ReadFile(dir / "out/Dir/x"), "Dir/x");
  EXPECT_EQ(ReadFile(dir / "out/dir/y"), "dir/y");
  EXPECT_EQ(ReadFile(dir / "out/DIR"), "upper");
  EXPECT_EQ(ReadFile(dir / "out/many/N5"), "many/N5");
  EXPECT_FALSE(std::filesystem::exists(dir / "out/many/n5"));
}

TEST_F(TreeTest, CountsSizesAndTotals) {
  auto zar = Create();
  ASSERT_GT(Add(*zar, {"a/", ""}), 0);
  ASSERT_GT(Add(*zar, {"a/b.txt", "bbb"}), 0);
  ASSERT_GT(Add(*zar, {"a/c.txt", std::string(5000, 'c')}), 0);
  auto root = zar->Tree(false);
  EXPECT_EQ(root->TotalItemCount(), 4);
  EXPECT_EQ(root->TotalItemLength(), 5003);
  const std::int64_t compressed = zar->Entry(2)->CompressedSize() + zar->Entry(3)->CompressedSize();
  EXPECT_EQ(root->TotalCompressedBytes(), compressed);
  EXPECT_LT(compressed, 5003);
  auto a = root->Item(0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Count(), 2);
  EXPECT_EQ(a->Item(0)->Name(), "b.txt");
  EXPECT_EQ(a->Item(2), nullptr);
  EXPECT_EQ(a->Item(-1), nullptr);
  EXPECT_EQ(a->Item(0)->RawPath(), "a/b.txt");
  EXPECT_EQ(a->RawPath(), "a");
  EXPECT_EQ(a->Length(), 0);
  EXPECT_EQ(a->Item(1)->Length(), 5000);
  EXPECT_EQ(a->Item(1)->TotalItemCount(), 1);
}

TEST_F(TreeTest, NewerEntryOfAPathHidesTheOlderOne) {
  auto zar = Create();
  ASSERT_GT(Add(*zar, {"p/x", "old"}), 0);
  ASSERT_GT(Add(*zar, {"p/x", "newer"}, std::make_shared<platform::Date>(platform::Date::FromFields(2020, 5, 6, 7, 8, 10))),
            0);
  auto x = zar->Tree(false)->Child("p")->Child("x");
  EXPECT_EQ(x->Length(), 5);
  ASSERT_NE(x->ModificationDate(), nullptr);
  EXPECT_EQ(x->ModificationDate()->Year(), 2020);
  ASSERT_EQ(x->PreviousVersions().size(), 1u);
  EXPECT_EQ(x->PreviousVersions()[0]->Size(), 3u);
  EXPECT_EQ(zar->Tree(false)->TotalItemLength(), 5);
  EXPECT_EQ(zar->Tree(false)->TotalItemCount(), 3);
}

TEST_F(TreeTest, EntryWithoutDateHasNoModificationDate) {
  auto zar = CreateWith({"undated"});
  EXPECT_EQ(zar->Tree(false)->Child("undated")->ModificationDate(), nullptr);
}

TEST_F(TreeTest, ChangesMadeBesideTheTreeShowOnlyInARebuiltTree) {
  auto zar = CreateWith({"a", "b"});
  auto root = zar->Tree(false);
  ASSERT_TRUE(zar->RemoveEntry(1));
  EXPECT_TRUE(root->HasChild("a"));
  EXPECT_EQ(Dump(*zar, *zar->Tree(true)), "/(b=1)");
  // The stale node's entry is gone: deleting it fails cleanly.
  auto stale = root->Child("a");
  EXPECT_FALSE(stale->Delete());
  EXPECT_EQ(stale->LastErrorMessage(), ZipFolderItem::kEntryGone);
  EXPECT_EQ(zar->EntryCount(), 1);
}

TEST_F(TreeTest, RollbackTakesTheNodesOfTheEntriesItDrops) {
  auto zar = CreateWith({"a/one"});
  auto root = zar->Tree(false);
  zar->Mark();
  ASSERT_NE(root->StoreStringAsFile("b", "b", nullptr), nullptr);
  ASSERT_NE(root->Child("a")->StoreStringAsFile("two", "two", nullptr), nullptr);
  ASSERT_NE(root->CreateEmptyFolder("c"), nullptr);
  ASSERT_TRUE(zar->Rollback());
  EXPECT_EQ(Dump(*zar, *root), "/(a/(one=1))");
  // What is left can be changed again, and a name rolled back can be stored anew.
  ASSERT_NE(root->StoreStringAsFile("b again", "b", nullptr), nullptr) << root->LastErrorMessage();
  EXPECT_TRUE(root->Child("a")->DeleteChild("one")) << root->Child("a")->LastErrorMessage();
  EXPECT_EQ(Listing(*zar), std::vector<std::string>{"b"});
}

TEST_F(TreeTest, NodeThatOutlivesItsArchiveFailsWithAText) {
  auto zar = CreateWith({"d/x"});
  auto root = zar->Tree(false);
  auto d = root->Child("d");
  auto x = d->Child("x");
  zar.reset();
  // Reading still works; what needs the archive fails with a text.
  EXPECT_EQ(x->Name(), "x");
  EXPECT_EQ(x->Length(), 3);
  EXPECT_EQ(d->Count(), 1);
  EXPECT_EQ(d->Child("x"), nullptr);
  EXPECT_EQ(d->LastErrorMessage(), ZipFolderItem::kArchiveGone);
  EXPECT_EQ(root->StoreStringAsFile("t", "n.txt", nullptr), nullptr);
  EXPECT_EQ(root->LastErrorMessage(), ZipFolderItem::kArchiveGone);
  EXPECT_EQ(root->CreateEmptyFolder("f"), nullptr);
  EXPECT_FALSE(root->DeleteChild("d"));
  EXPECT_EQ(root->LastErrorMessage(), ZipFolderItem::kArchiveGone);
  EXPECT_FALSE(x->Delete());
  EXPECT_EQ(x->LastErrorMessage(), ZipFolderItem::kArchiveGone);
  EXPECT_EQ(d->Count(), 1);
}

TEST_F(TreeTest, NodeWhoseFolderIsGoneCannotStore) {
  auto zar = CreateWith({"d/e/x"});
  auto e = zar->Tree(false)->Child("d")->Child("e");
  zar->Tree(true);  // the old tree above e is released
  EXPECT_EQ(e->Parent(), nullptr);
  EXPECT_FALSE(e->StoreFolderContents(At(Folder("empty")), true, 0, 0));
  EXPECT_EQ(e->LastErrorMessage(), ZipFolderItem::kTreeGone);
}

// Names made mostly of "/" cost nothing for their empty components: the
// tree has one node per non-empty component, as the entries hold one text,
// whatever the number of slashes.
TEST_F(TreeTest, EmptyPathComponentsMakeNoNodes) {
  constexpr int kEntries = 1000;
  auto zar = Create();
  for (int i = 0; i < kEntries; ++i) {
    const std::string name = "e" + std::to_string(i) + std::string(5000, '/') + "x";
    ASSERT_GT(Add(*zar, {name, "x"}), 0) << zar->ErrorMessage();
  }
  ASSERT_TRUE(zar->Close());
  auto reread = OpenRead(dir / "t.zip");
  ASSERT_EQ(reread->EntryCount(), kEntries);
  std::vector<platform::Text> path;
  reread->Entry(kEntries)->GetPath(path);
  EXPECT_EQ(path.size(), 2u);
  auto root = reread->Tree(false);
  EXPECT_EQ(root->TotalItemCount(), 1 + 2 * kEntries);
  auto x = root->Child("e7")->Child("x");
  EXPECT_EQ(x->RawPath(), "e7/x");
  EXPECT_EQ(x->Entry()->z_origEncodedName(), "e7" + std::string(5000, '/') + "x");
  ASSERT_TRUE(root->Child("e7")->ExtractInto(Item("out"))) << root->LastErrorMessage();
  EXPECT_EQ(ReadFile(dir / "out/x"), "x");
}

// The longest name a member can have, "a/a/.../x", makes a tree 32,768
// levels deep; every walk through it goes without recursion, so none runs
// out of stack.
TEST_F(TreeTest, TheDeepestNamesMakeTreesThatEveryOperationWalks) {
  auto zar = Create();
  std::string name;
  for (int k = 0; k < 32767; ++k) name += "a/";
  name += "x";
  ASSERT_EQ(name.size(), 65535u);
  ASSERT_GT(Add(*zar, {name, "x"}), 0) << zar->ErrorMessage();
  ASSERT_GT(Add(*zar, {"b" + name.substr(1), "y"}), 0) << zar->ErrorMessage();
  auto root = zar->Tree(true);
  EXPECT_EQ(root->TotalItemCount(), 1 + 2 * 32768);
  EXPECT_EQ(root->TotalItemLength(), 2);
  EXPECT_GT(root->TotalCompressedBytes(), 0);
  auto node = root->Child("a");
  for (int k = 0; k < 30000; ++k) node = node->Child("a");
  EXPECT_EQ(node->RawPath().size(), 60001u);
  auto stored = node->StoreStringAsFile("z", "z", nullptr);
  ASSERT_NE(stored, nullptr) << node->LastErrorMessage();
  EXPECT_EQ(stored->RawPath(), node->RawPath() + "/z");
  EXPECT_EQ(zar->EntryCount(), 3);
  EXPECT_FALSE(root->ExtractInto(Item("out"))) << "no file system holds the path";
  EXPECT_TRUE(root->Delete()) << root->LastErrorMessage();
  EXPECT_EQ(zar->EntryCount(), 0);
  EXPECT_FALSE(root->HasChildren());
}

// A tree keeps a node for every folder its names make, so an archive whose
// names make more folders than the bound is not opened, for reading or for
// writing, and no member that would pass it is written; one at the bound
// opens and gives its whole tree. Folders are counted as the tree counts
// them: shared ones once, case apart.
TEST_F(TreeTest, NamesThatMakeTooManyFoldersKeepTheArchiveClosed) {
  constexpr int kLevels = 1000;
  static_assert(archive::kMaxFolderTreeFolders % kLevels == 0);
  constexpr int kAtTheBound = static_cast<int>(archive::kMaxFolderTreeFolders / kLevels);
  std::string deep;
  for (int k = 1; k < kLevels; ++k) deep += "a/";
  auto zar = Create();
  for (int i = 0; i < kAtTheBound; ++i) {
    ASSERT_GT(Add(*zar, {"e" + std::to_string(i) + "/" + deep + "x", "x"}), 0) << zar->ErrorMessage();
  }
  // Shared and empty components make no more folders; "E0" is another one.
  ASSERT_GT(Add(*zar, {"e0//" + deep + "y", "y"}), 0) << zar->ErrorMessage();
  const std::string refusal = "The names of the archive's members make more than 200,000 folders";
  EXPECT_EQ(Add(*zar, {"E0/x", "x"}), -2);
  EXPECT_EQ(zar->ErrorMessage(), refusal);
  ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();
  auto atTheBound = OpenRead(dir / "t.zip");
  ASSERT_EQ(atTheBound->EntryCount(), kAtTheBound + 1) << atTheBound->ErrorMessage();
  EXPECT_EQ(atTheBound->Tree(false)->TotalItemCount(),
            1 + static_cast<int>(archive::kMaxFolderTreeFolders) + kAtTheBound + 1);
  atTheBound->Close();

  // Opened for writing, the archive keeps the bound for what comes in.
  zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("t.zip"), true)) << zar->ErrorMessage();
  const auto length = std::filesystem::file_size(dir / "t.zip");
  EXPECT_EQ(Add(*zar, {"E0/x", "x"}), -2);
  EXPECT_EQ(zar->ErrorMessage(), refusal);
  ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();
  EXPECT_EQ(std::filesystem::file_size(dir / "t.zip"), length);

  // Another writer's archive past the bound: the last name made to begin
  // with "E0", a thousand folders more.
  std::string bytes = ReadFile(dir / "t.zip");
  for (std::size_t at = bytes.find("e0//"); at != std::string::npos; at = bytes.find("e0//", at))
    bytes[at] = 'E';
  WriteFile(dir / "t.zip", bytes);
  for (const bool writable : {false, true}) {
    auto past = std::make_shared<archive::ZipArchive>();
    EXPECT_FALSE(past->Open(Item("t.zip"), writable)) << writable;
    EXPECT_EQ(past->ErrorMessage(), refusal) << writable;
    EXPECT_THROW(past->Tree(false), platform::RuntimeException) << "nothing was opened";
  }
}

// A folder member is a folder node of the tree, whether or not another name
// passes through it, and counts as one; a file's node does not. A member
// removed gives its folders back.
TEST_F(TreeTest, FolderMembersCountTowardsTheFolderBound) {
  constexpr int kLevels = 1000;
  constexpr int kMembers = static_cast<int>(archive::kMaxFolderTreeFolders / kLevels);
  std::string deep;
  for (int k = 1; k < kLevels; ++k) deep += "a/";
  auto zar = Create();
  for (int i = 0; i + 1 < kMembers; ++i) {
    ASSERT_GT(Add(*zar, {"e" + std::to_string(i) + "/" + deep + "x", "x"}), 0) << zar->ErrorMessage();
  }
  // A thousand folders from one folder member: 999 above it and its own.
  const std::int32_t last = Add(*zar, {"f/" + deep, ""});
  ASSERT_GT(last, 0) << zar->ErrorMessage();
  EXPECT_EQ(Add(*zar, {"e0/", ""}), last + 1) << "a folder already counted";
  EXPECT_EQ(Add(*zar, {"g", "g"}), last + 2) << "a file's node is no folder";
  EXPECT_EQ(Add(*zar, {"h/", ""}), -2);
  EXPECT_EQ(zar->ErrorMessage(), "The names of the archive's members make more than 200,000 folders");
  EXPECT_EQ(Add(*zar, {"g/", ""}), -2) << "g's node would become a folder";
  ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();

  auto read = OpenRead(dir / "t.zip");
  ASSERT_TRUE(read->IsOpen()) << read->ErrorMessage();
  // The root, the folders, and the files' nodes.
  EXPECT_EQ(read->Tree(false)->TotalItemCount(),
            1 + static_cast<int>(archive::kMaxFolderTreeFolders) + kMembers - 1 + 1);
  read->Close();

  zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("t.zip"), true)) << zar->ErrorMessage();
  ASSERT_TRUE(zar->RemoveEntry(last));
  EXPECT_GT(Add(*zar, {"h/", ""}), 0) << zar->ErrorMessage();
  ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();
  EXPECT_TRUE(OpenRead(dir / "t.zip")->IsOpen());
}

}  // namespace
}  // namespace enginetest
