// Editing the directory: removal, replacement, savepoints and duplicate
// records, and what the next directory write makes of them.

#include <functional>

#include "EngineTestSupport.h"
#include "archive/engine/ZipFolderItem.h"
#include "platform/Exceptions.h"

using namespace enginetest;

TEST_F(EngineTest, RemovingEntriesShortensTheDirectory) {
  const auto path = Write("rm.zip", {{"a", "alpha"}, {"b", "beta"}, {"c", "gamma"}});
  const auto before = std::filesystem::file_size(path);
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("rm.zip"), true));
  EXPECT_THROW(zar->RemoveEntry(0), platform::OutOfBoundsException);
  EXPECT_THROW(zar->RemoveEntry(4), platform::OutOfBoundsException);
  ASSERT_TRUE(zar->RemoveEntry(2));
  EXPECT_EQ(zar->Entry(2)->z_origEncodedName(), "c");
  ASSERT_TRUE(zar->Close());
  EXPECT_EQ(std::filesystem::file_size(path), before - 46 - 1) << "cut behind the new end record";
  std::string out;
  EXPECT_EQ(Shell("unzip -t -qq " + Quote(path.string()), &out), 0) << out;
  auto reread = OpenRead(path);
  ASSERT_EQ(reread->EntryCount(), 2);
  EXPECT_FALSE(reread->RemoveEntry(1));
  EXPECT_EQ(reread->ErrorMessage(), "Archive was opened read-only");
}

TEST_F(EngineTest, ReplacingAnEntry) {
  Write("rp.zip", {{"a", "alpha"}, {"b", "beta"}});
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("rp.zip"), true));
  const auto second = zar->Entry(2);
  const auto old = zar->ReplaceEntry(1, second);
  EXPECT_EQ(old->z_origEncodedName(), "a");
  EXPECT_EQ(zar->Entry(1), second);
  ASSERT_TRUE(zar->Close());
  auto reread = OpenRead(dir / "rp.zip");
  ASSERT_EQ(reread->EntryCount(), 2);
  EXPECT_EQ(reread->Entry(1)->z_origEncodedName(), "b");
}

TEST_F(EngineTest, RollingBackToASavepoint) {
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("mark.zip"), true));
  ASSERT_EQ(Add(*zar, {"kept", "kept data"}), 1);
  zar->Mark();
  ASSERT_EQ(Add(*zar, {"dropped", std::string(5000, 'd')}), 2);
  ASSERT_TRUE(zar->Rollback());
  EXPECT_EQ(zar->EntryCount(), 1);
  EXPECT_TRUE(zar->Rollback()) << "the savepoint stays";
  ASSERT_EQ(Add(*zar, {"after", "after data"}), 2);
  ASSERT_TRUE(zar->RemoveEntry(2));
  EXPECT_FALSE(zar->Rollback()) << "removal drops the savepoint";
  ASSERT_TRUE(zar->Close());
  auto reread = OpenRead(dir / "mark.zip");
  ASSERT_EQ(reread->EntryCount(), 1);
  std::string out;
  EXPECT_EQ(Shell("unzip -t -qq " + Quote((dir / "mark.zip").string()), &out), 0) << out;
}

TEST_F(EngineTest, DuplicateRecordSharesTheData) {
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("dup.zip"), true));
  ASSERT_EQ(Add(*zar, {"original.txt", "shared bytes", true}), 1);
  EXPECT_EQ(zar->AddFakeDuplicate(nullptr, "x", nullptr, nullptr), 0);
  EXPECT_EQ(zar->ErrorMessage(), "no entry reference given");
  ASSERT_EQ(zar->AddFakeDuplicate(zar->Entry(1), "copy.txt", nullptr, nullptr), 2);
  const auto copy = zar->Entry(2)->z_Header();
  EXPECT_EQ(copy->UInt32Value(42), zar->Entry(1)->z_Header()->UInt32Value(42));
  EXPECT_EQ(copy->UInt16Value(8) & 8, 8);
  EXPECT_TRUE(zar->Entry(2)->z_Header() != zar->Entry(1)->z_Header());
  ASSERT_TRUE(zar->Close());
  const std::string b = ReadAll(dir / "dup.zip");
  const std::size_t dirStart = U32(b, b.size() - 22 + 16);
  EXPECT_EQ(U32(b, dirStart + 46 + 12 + 42), 0u) << "both records point at one local header";
  auto reread = OpenRead(dir / "dup.zip");
  ASSERT_EQ(reread->EntryCount(), 2);
  EXPECT_EQ(reread->Entry(2)->z_origEncodedName(), "copy.txt");
}

TEST_F(EngineTest, CompactionNeedsAWritableArchive) {
  auto zar = std::make_shared<archive::ZipArchive>();
  EXPECT_FALSE(zar->Compact());
  EXPECT_EQ(zar->ErrorMessage(), "Archive was opened read-only");
  ASSERT_TRUE(zar->Open(Item("c.zip"), true));
  EXPECT_TRUE(zar->Compact()) << zar->ErrorMessage();
  EXPECT_TRUE(zar->Close());
}

// An empty slot is refused, so whatever is called afterwards finds the list
// as it was.
TEST_F(EngineTest, AnEmptyEntryIsRefusedAndEveryLaterCallSeesTheListWhole) {
  struct Case {
    const char* what;
    std::function<void(archive::ZipArchive&)> call;
    std::int32_t entriesAfterClose;
    bool peerReads = true;  // unzip refuses two records sharing one member's data
  } cases[] = {
      {"lookup by path", [](archive::ZipArchive& z) { EXPECT_EQ(z.EntryIdxByRawPath("B", 1), 2); },
       3},
      {"raw paths",
       [](archive::ZipArchive& z) {
         const auto paths = z.AllEntriesAsRawPaths();
         ASSERT_EQ(paths.size(), 3u);
         EXPECT_EQ(paths[1].Bytes(), "b");
       },
       3},
      {"entry and its index",
       [](archive::ZipArchive& z) {
         EXPECT_EQ(z.Entry(2)->z_origEncodedName(), "b");
         EXPECT_EQ(z.IndexOfEntry(z.Entry(2)), 2);
         EXPECT_EQ(z.IndexOfEntry(nullptr), 0);
       },
       3},
      {"tree", [](archive::ZipArchive& z) { EXPECT_EQ(z.Tree(true)->Count(), 3); }, 3},
      {"tree deletion",
       [](archive::ZipArchive& z) { EXPECT_TRUE(z.Tree(true)->DeleteChild("b")); }, 2},
      {"compaction", [](archive::ZipArchive& z) { EXPECT_TRUE(z.Compact()) << z.ErrorMessage(); },
       3},
      {"duplicate",
       [](archive::ZipArchive& z) {
         EXPECT_EQ(z.AddFakeDuplicate(z.Entry(2), "b2", nullptr, nullptr), 4);
       },
       4, false},
      {"flush", [](archive::ZipArchive& z) { EXPECT_TRUE(z.Flush()) << z.ErrorMessage(); }, 3},
      {"removal", [](archive::ZipArchive& z) { EXPECT_TRUE(z.RemoveEntry(2)); }, 2},
      {"member added", [](archive::ZipArchive& z) { EXPECT_EQ(Add(z, {"d", "delta"}), 4); }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = Write("e.zip", {{"a", "alpha"}, {"b", "beta"}, {"c", "gamma"}});
    {
      auto zar = std::make_shared<archive::ZipArchive>();
      ASSERT_TRUE(zar->Open(Item("e.zip"), true));
      const auto second = zar->Entry(2);
      zar->Mark();
      EXPECT_EQ(zar->ReplaceEntry(2, nullptr), nullptr);
      EXPECT_EQ(zar->ErrorMessage(), "no entry reference given");
      EXPECT_EQ(zar->Entry(2), second);
      EXPECT_TRUE(zar->Rollback()) << "a refused replacement keeps the savepoint";
      c.call(*zar);
      ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();
    }
    EXPECT_EQ(OpenRead(path)->EntryCount(), c.entriesAfterClose);
    std::string out;
    if (c.peerReads) {
      EXPECT_EQ(Shell("unzip -t -qq " + Quote(path.string()), &out), 0) << out;
    }
    std::filesystem::remove(path);
  }
}
