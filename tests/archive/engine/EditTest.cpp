// Editing the directory: removal, replacement, savepoints and duplicate
// records, and what the next directory write makes of them.

#include <functional>
#include <optional>

#include "EngineTestSupport.h"
#include "archive/engine/ZipFolderItem.h"
#include "archive/entries/ZipRecords.h"
#include "io/ZLibStream.h"
#include "platform/Exceptions.h"

using namespace enginetest;

TEST_F(EngineTest, RemovingEntriesShortensTheDirectory) {
  const auto path = Write("rm.zip", {{"a", "alpha"}, {"b", "beta"}, {"c", "gamma"}});
  const auto before = std::filesystem::file_size(path);
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("rm.zip"), true));
  // Entry indices are 1-based, so with three entries both 0 and 4 fall outside 1..3 and throw
  // rather than return false.
  EXPECT_THROW(zar->RemoveEntry(0), platform::OutOfBoundsException);
  EXPECT_THROW(zar->RemoveEntry(4), platform::OutOfBoundsException);
  // Removing slot 2 ("b") shifts later entries down, so "c" now answers at index 2.
  ASSERT_TRUE(zar->RemoveEntry(2));
  EXPECT_EQ(zar->Entry(2)->z_origEncodedName(), "c");
  ASSERT_TRUE(zar->Close());
  // The file shrinks by exactly one central record: 46 fixed bytes plus the one-byte name "b". The
  // removed member's local header and data stay in place, and the file is cut behind the rewritten
  // end record.
  EXPECT_EQ(std::filesystem::file_size(path), before - 46 - 1) << "cut behind the new end record";
  std::string out;
  EXPECT_EQ(Shell("unzip -t -qq " + Quote(path.string()), &out), 0) << out;
  auto reread = OpenRead(path);
  ASSERT_EQ(reread->EntryCount(), 2);
  // An archive opened read-only refuses removal by returning false with a message, unlike the
  // out-of-range case, which throws.
  EXPECT_FALSE(reread->RemoveEntry(1));
  EXPECT_EQ(reread->ErrorMessage(), "Archive was opened read-only");
}

TEST_F(EngineTest, ReplacingAnEntry) {
  Write("rp.zip", {{"a", "alpha"}, {"b", "beta"}});
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("rp.zip"), true));
  const auto second = zar->Entry(2);
  // ReplaceEntry hands back the entry that held slot 1. The slot then holds the very object taken
  // from slot 2, and it is written under "b" at close.
  const auto old = zar->ReplaceEntry(1, second);
  EXPECT_EQ(old->z_origEncodedName(), "a");
  EXPECT_EQ(zar->Entry(1), second);
  ASSERT_TRUE(zar->Close());
  auto reread = OpenRead(dir / "rp.zip");
  ASSERT_EQ(reread->EntryCount(), 2);
  EXPECT_EQ(reread->Entry(1)->z_origEncodedName(), "b");
}

// A record placed by replacing or duplicating points at its entry's data:
// an entry of another archive, or one rolled back whose bytes the next
// member took, would list a member of foreign bytes, and is refused.
TEST_F(EngineTest, AnEntryWhoseDataThisArchiveDoesNotHoldIsNotListed) {
  Write("other.zip", {{"o1", std::string(3000, 'o'), true}, {"o2", std::string(7000, 'p'), false}});
  struct Source {
    const char* what;
    // The entry is produced only after the archive under test is open, so a source may edit that
    // archive first.
    std::function<archive::ZipArchive::EntryPtr(archive::ZipArchive&)> entry;  // after the open
    std::string message;
  } sources[] = {
      {"an entry of another archive",
       [this](archive::ZipArchive&) {
         // The entry comes from a separately opened read-only archive, so its data lives in
         // other.zip, not in held.zip.
         auto other = OpenRead(dir / "other.zip");
         return other->Entry(2);
       },
       "The entry belongs to another archive"},
      {"an entry rolled back, its bytes taken by the next member",
       [](archive::ZipArchive& z) {
         // x is added after the savepoint and kept by pointer. After the rollback, y takes index 3
         // again and, per the comment above, the bytes x had.
         z.Mark();
         EXPECT_EQ(Add(z, {"x", std::string(4000, 'x'), false}), 3);
         auto rolledBack = z.Entry(3);
         EXPECT_TRUE(z.Rollback());
         EXPECT_EQ(Add(z, {"y", std::string(4000, 'y'), false}), 3);
         return rolledBack;
       },
       "The entry's data is no longer in the archive"},
  };
  struct Placing {
    const char* what;
    std::function<bool(archive::ZipArchive&, const archive::ZipArchive::EntryPtr&)> place;
  } placings[] = {
      {"replaced", [](archive::ZipArchive& z, const auto& e) { return z.ReplaceEntry(1, e) != nullptr; }},
      {"duplicated", [](archive::ZipArchive& z, const auto& e) { return z.AddFakeDuplicate(e, "dup", nullptr, nullptr) > 0; }},
  };
  for (const Source& source : sources) {
    for (const Placing& placing : placings) {
      SCOPED_TRACE(std::string(source.what) + ", " + placing.what);
      // held.zip is rewritten on every pass so each source and placing pair starts from the same
      // two members.
      const auto path = Write("held.zip", {{"a", std::string(5000, 'a'), false}, {"b", "beta"}});
      auto zar = std::make_shared<archive::ZipArchive>();
      ASSERT_TRUE(zar->Open(Item("held.zip"), true));
      const auto entry = source.entry(*zar);
      // The count is taken after the source ran, so a member the source added is included in what
      // must stay unchanged.
      const std::int32_t count = zar->EntryCount();
      // Both placings fail the same way: ReplaceEntry returns null, and AddFakeDuplicate returns
      // 0, which is not greater than 0.
      EXPECT_FALSE(placing.place(*zar, entry));
      EXPECT_EQ(zar->ErrorMessage(), source.message);
      EXPECT_EQ(zar->EntryCount(), count);
      // The refusal leaves slot 1 holding the original "a" rather than the foreign entry.
      EXPECT_EQ(zar->Entry(1)->z_origEncodedName(), "a");
      EXPECT_TRUE(zar->Close()) << zar->ErrorMessage();
      std::string out;
      EXPECT_EQ(Shell("unzip -t -qq " + Quote(path.string()), &out), 0) << out;
      std::filesystem::remove(path);
    }
  }
}

TEST_F(EngineTest, RollingBackToASavepoint) {
  auto zar = std::make_shared<archive::ZipArchive>();
  // Opening a name not yet written succeeds for writing, and the first Add yields index 1.
  ASSERT_TRUE(zar->Open(Item("mark.zip"), true));
  ASSERT_EQ(Add(*zar, {"kept", "kept data"}), 1);
  zar->Mark();
  ASSERT_EQ(Add(*zar, {"dropped", std::string(5000, 'd')}), 2);
  ASSERT_TRUE(zar->Rollback());
  EXPECT_EQ(zar->EntryCount(), 1);
  // A rollback with nothing added since the savepoint still succeeds, because the savepoint
  // survives the first rollback.
  EXPECT_TRUE(zar->Rollback()) << "the savepoint stays";
  ASSERT_EQ(Add(*zar, {"after", "after data"}), 2);
  ASSERT_TRUE(zar->RemoveEntry(2));
  // After a removal, Rollback returns false, so the savepoint cannot undo a removal.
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
  // A null entry gives 0, never a valid index, and sets the message below.
  EXPECT_EQ(zar->AddFakeDuplicate(nullptr, "x", nullptr, nullptr), 0);
  EXPECT_EQ(zar->ErrorMessage(), "no entry reference given");
  ASSERT_EQ(zar->AddFakeDuplicate(zar->Entry(1), "copy.txt", nullptr, nullptr), 2);
  const auto copy = zar->Entry(2)->z_Header();
  // Offset 42 of a central record holds the local header offset, so equal values mean the
  // duplicate points at the original's local header.
  EXPECT_EQ(copy->UInt32Value(42), zar->Entry(1)->z_Header()->UInt32Value(42));
  // Offset 8 is the general purpose flag; bit 3 (value 8) marks sizes carried in a data
  // descriptor.
  EXPECT_EQ(copy->UInt16Value(8) & 8, 8);
  // The duplicate gets its own header object even though its offset matches.
  EXPECT_TRUE(zar->Entry(2)->z_Header() != zar->Entry(1)->z_Header());
  ASSERT_TRUE(zar->Close());
  const std::string b = ReadFile(dir / "dup.zip");
  // The end record is 22 bytes with no comment, and its offset 16 holds the central directory's
  // start.
  const std::size_t dirStart = U32(b, b.size() - 22 + 16);
  // The first central record is 46 fixed bytes plus the 12-byte name "original.txt", so dirStart +
  // 58 begins the second record. Its offset field, 42 bytes in, reads 0: the member at the file's
  // start.
  EXPECT_EQ(U32(b, dirStart + 46 + 12 + 42), 0u) << "both records point at one local header";
  auto reread = OpenRead(dir / "dup.zip");
  ASSERT_EQ(reread->EntryCount(), 2);
  EXPECT_EQ(reread->Entry(2)->z_origEncodedName(), "copy.txt");
}

TEST_F(EngineTest, CompactionNeedsAWritableArchive) {
  auto zar = std::make_shared<archive::ZipArchive>();
  // An archive never opened counts as read-only, so compaction fails with the read-only message.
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
    // The duplicate case turns peerReads off, because its two records share one member's data.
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
         // A null entry maps to index 0, the value no real slot has.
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
  // The archive is rewritten for every case, so one case's edits cannot leak into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = Write("e.zip", {{"a", "alpha"}, {"b", "beta"}, {"c", "gamma"}});
    {
      auto zar = std::make_shared<archive::ZipArchive>();
      ASSERT_TRUE(zar->Open(Item("e.zip"), true));
      const auto second = zar->Entry(2);
      zar->Mark();
      // A null replacement is refused with null and leaves slot 2 as the same object it was
      // before.
      EXPECT_EQ(zar->ReplaceEntry(2, nullptr), nullptr);
      EXPECT_EQ(zar->ErrorMessage(), "no entry reference given");
      EXPECT_EQ(zar->Entry(2), second);
      // Rolling back here undoes nothing but proves the refused call left the savepoint standing
      // for the case's call.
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

// Members the directory lists behind itself keep every byte they cover
// through any edit: new members and the new directory go behind the last of
// them, and the members read back as before. A stored member whose sizes
// differ covers as much data as its compressed size says, and is refused
// before and after.
TEST_F(EngineTest, MembersListedBehindTheDirectoryOutliveEveryEdit) {
  const Laid a{"a", "the first member", false, false, {}};
  const Laid b{"b", "the member behind the directory", true, false, {}};
  Laid described = b;
  described.descriptor = true;
  Laid claiming = b;  // its recorded size runs far past the end of the file
  // 0xFFFFFF00 is 4294967040, the figure in the refusal text. The expected 31 is the length of
  // "the member behind the directory".
  claiming.claimedCompressed = 0xFFFFFF00;
  Laid understated = b;  // covers no data
  understated.claimedCompressed = 0;
  struct Shape {
    const char* what;
    std::vector<Laid> members;
    bool endRecordLast;
    // For the member recording no data, its 31 bytes are covered by no record, so the prefix check
    // stops short of them.
    std::size_t uncovered;  // bytes at the end of the members that none of them covers
    const char* bRefusal;   // b's text when it is damaged
  };
  const Shape shapes[] = {
      {"[a][directory][b][end]", {a, b}, true, 0, nullptr},
      {"[a][directory][end][b]", {a, b}, false, 0, nullptr},
      {"[a][directory][b, descriptor][end]", {a, described}, true, 0, nullptr},
      {"[a][directory][b claiming 4 GiB][end]", {a, claiming}, true, 0, "Damaged: stored sizes differ (4294967040 bytes stored, 31 expected)"},
      {"[a][directory][b recording no data][end]", {a, understated}, true, b.data.size(), "Damaged: stored sizes differ (0 bytes stored, 31 expected)"},
  };
  struct Edit {
    const char* what;
    std::function<void(archive::ZipArchive&)> run;
    bool removesFirst;
    std::vector<Member> added;
  };
  const Edit edits[] = {
      {"open and close", [](archive::ZipArchive&) {}, false, {}},
      {"remove the first", [](archive::ZipArchive& z) { EXPECT_TRUE(z.RemoveEntry(1)); }, true, {}},
      {"add a member",
       [](archive::ZipArchive& z) { EXPECT_GT(Add(z, {"n", "a new member"}), 0); },
       false,
       {{"n", "a new member"}}},
      {"add, flush, add",
       [](archive::ZipArchive& z) {
         EXPECT_GT(Add(z, {"n", "a new member"}), 0);
         EXPECT_TRUE(z.Flush()) << z.ErrorMessage();
         EXPECT_GT(Add(z, {"m", std::string(3000, 'm')}), 0);
       },
       false,
       {{"n", "a new member"}, {"m", std::string(3000, 'm')}}},
  };
  for (const Shape& shape : shapes) {
    for (const Edit& edit : edits) {
      SCOPED_TRACE(std::string(shape.what) + ", " + edit.what);
      // LayOut returns the archive bytes and membersEnd, the offset where the last member's
      // covered bytes end.
      const Layout layout = LayOut(shape.members, shape.endRecordLast);
      WriteFile(dir / "l.zip", layout.bytes);
      auto zar = std::make_shared<archive::ZipArchive>();
      ASSERT_TRUE(zar->Open(Item("l.zip"), true)) << zar->ErrorMessage();
      ASSERT_EQ(zar->EntryCount(), static_cast<std::int32_t>(shape.members.size()));
      edit.run(*zar);
      ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();

      const std::string bytes = ReadFile(dir / "l.zip");
      // Every byte up to membersEnd, less any uncovered tail, must survive the edit unchanged.
      EXPECT_TRUE(bytes.starts_with(layout.bytes.substr(0, layout.membersEnd - shape.uncovered)))
          << "nothing written over the members";
      // Growth stays below 4000 bytes, room for the 3000-byte added member plus headers and a
      // rewritten directory, so nothing is placed far behind the members.
      EXPECT_LT(bytes.size(), layout.bytes.size() + 4000) << "nothing written far behind them";
      std::vector<Member> expected;
      // Expected entries are the laid members, skipping "a" when the first is removed, followed by
      // added members in the order they were added.
      for (std::size_t i = edit.removesFirst ? 1 : 0; i < shape.members.size(); ++i)
        expected.push_back({shape.members[i].name, shape.members[i].data});
      expected.insert(expected.end(), edit.added.begin(), edit.added.end());
      auto reread = OpenRead(dir / "l.zip");
      ASSERT_EQ(reread->EntryCount(), static_cast<std::int32_t>(expected.size()))
          << reread->ErrorMessage();
      for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto entry = reread->Entry(static_cast<std::int32_t>(i) + 1);
        EXPECT_EQ(entry->z_origEncodedName(), expected[i].name);
        const auto data = entry->Extract(false);
        // A damaged "b" must fail to extract with the exact message, while the members around it
        // are still checked.
        if (shape.bRefusal && expected[i].name == "b") {
          EXPECT_EQ(data, nullptr);
          EXPECT_EQ(entry->ErrorMessage(), shape.bRefusal);
          continue;
        }
        ASSERT_NE(data, nullptr) << expected[i].name << ": " << entry->ErrorMessage();
        EXPECT_EQ(data->ToString(), expected[i].data);
      }
    }
  }
}
