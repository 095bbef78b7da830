// AppleDouble pairing: "._" companions attached to their files when an
// archive is opened with pairing, and taken out of the entry list.

#include <algorithm>
#include <functional>

#include "EngineTestSupport.h"
#include "archive/engine/ZipFolderItem.h"
#include "platform/BinaryStream.h"

using namespace enginetest;

namespace {

// Reads an entry's companion, which only the engine and extraction use.
struct CompanionPeek : archive::ZipEntryBase {
  static std::shared_ptr<archive::ZipEntry> Of(const archive::ZipEntryBase& entry) {
    return entry.*(&CompanionPeek::appleDoubleEntry);
  }
};

// The smallest AppleDouble header (magic, version 2, filler, no entries):
// only a member that holds one is taken for a companion.
const std::string kCompanion = std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + std::string(18, '\0');

bool NamesACompanion(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return name.compare(slash == std::string::npos ? 0 : slash + 1, 2, "._") == 0;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += digits[static_cast<std::uint8_t>(c) >> 4];
    hex += digits[static_cast<std::uint8_t>(c) & 15];
  }
  return hex;
}

std::vector<std::string> Names(archive::ZipArchive& zar) {
  std::vector<std::string> names;
  for (int i = 1; i <= zar.EntryCount(); ++i) names.push_back(zar.Entry(i)->z_origEncodedName());
  return names;
}

}  // namespace

TEST_F(EngineTest, AppleDoublePairing) {
  struct Case {
    const char* what;
    std::vector<std::string> stored;
    std::vector<std::string> listed;
    std::vector<std::pair<std::string, std::string>> companions;  // entry -> companion
    bool ditto;
  } cases[] = {
      {"beside the file", {"x", "._x"}, {"x"}, {{"x", "._x"}}, true},
      {"below __MACOSX",
       {"__MACOSX/", "__MACOSX/dir/", "__MACOSX/dir/._f", "dir/", "dir/f"},
       {"dir/", "dir/f"},
       {{"dir/f", "__MACOSX/dir/._f"}},
       true},
      {"only the __MACOSX folder", {"__MACOSX/", "a.txt"}, {"a.txt"}, {}, false},
      {"companion without a file", {"._x"}, {"._x"}, {}, false},
      {"names differ in case", {"x", "._X"}, {"x", "._X"}, {}, false},
      {"folder partner", {"docs/", "._docs"}, {"docs/"}, {{"docs/", "._docs"}}, true},
      {"second companion stays",
       {"x", "._x", "__MACOSX/._x"},
       {"x", "._x"},
       {{"x", "__MACOSX/._x"}},
       true},
      {"companion of a companion",
       {"x", "._x", "._._x"},
       {"x"},
       {{"x", "._x"}, {"._x", "._._x"}},
       true},
      {"other __MACOSX entries stay",
       {"__MACOSX/readme", "a"},
       {"__MACOSX/readme", "a"},
       {},
       false},
  };
  for (const Case& c : cases) {
    std::vector<Member> members;
    for (const std::string& name : c.stored)
      members.push_back({name, NamesACompanion(name) ? kCompanion : "", false});
    const auto path = Write("ad.zip", members);
    // Keep every entry alive so companions taken out of the list can be checked.
    auto zar = OpenRead(path);
    ASSERT_TRUE(zar->IsOpen()) << c.what;
    EXPECT_EQ(Names(*zar), c.listed) << c.what;
    EXPECT_EQ(zar->UsesAppleDittoFormat(), c.ditto) << c.what;
    for (const auto& [entryName, companionName] : c.companions) {
      std::shared_ptr<archive::ZipEntry> entry;
      for (int i = 1; i <= zar->EntryCount(); ++i)
        if (zar->Entry(i)->z_origEncodedName() == entryName) entry = zar->Entry(i);
      if (!entry && entryName == "._x")  // itself a companion, reached through its partner
        entry = CompanionPeek::Of(*zar->Entry(1));
      ASSERT_NE(entry, nullptr) << c.what << ": " << entryName;
      const auto companion = CompanionPeek::Of(*entry);
      ASSERT_NE(companion, nullptr) << c.what << ": " << entryName;
      EXPECT_EQ(companion->z_origEncodedName(), companionName) << c.what;
    }
    auto unpaired = OpenRead(path, false);
    EXPECT_EQ(Names(*unpaired), c.stored) << c.what << ": pairing not asked for";
    std::filesystem::remove(path);
  }
}

// Companions and "__MACOSX/" folders are out of the list but still members of
// the file: a writable open, edits and compaction write them back unless the
// entry they belong to was removed.
TEST_F(EngineTest, WritableOpenKeepsWhatPairingTookOutOfTheList) {
  const std::vector<Member> stored = {{"x", "data of x", true},
                                      {"._x", kCompanion + "companion of x", false},
                                      {"__MACOSX/", "", false},
                                      {"__MACOSX/._y", kCompanion + std::string(3000, 'm'), true},
                                      {"y", std::string(2000, 'y'), true}};
  const auto made = dir / "made.zip";
  std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w')\n";
  for (const Member& m : stored)
    script += "z.writestr(" + Quote(m.name) + ", bytes.fromhex('" + Hex(m.data) + "'), zipfile." +
              (m.compress ? "ZIP_DEFLATED" : "ZIP_STORED") + ")\n";
  script += "z.close()\n";
  std::string out;
  ASSERT_EQ(Shell("python3 -c " + Quote(script) + " " + Quote(made.string()), &out), 0) << out;
  const std::string original = ReadFile(made);

  struct Case {
    const char* what;
    std::function<void(archive::ZipArchive&)> edit;
    bool compact;
    std::vector<std::string> members;  // as peers list them afterwards
  } cases[] = {
      {"nothing changed", [](archive::ZipArchive&) {}, false, {"x", "._x", "__MACOSX/", "__MACOSX/._y", "y"}},
      {"compacted", [](archive::ZipArchive&) {}, true, {"x", "._x", "__MACOSX/", "__MACOSX/._y", "y"}},
      {"x removed with its companion",
       [](archive::ZipArchive& z) { ASSERT_TRUE(z.RemoveEntry(1)); },
       true,
       {"__MACOSX/", "__MACOSX/._y", "y"}},
      {"y replaced",
       [](archive::ZipArchive& z) {
         ASSERT_EQ(Add(z, {"z", "data of z"}), 3);
         ASSERT_NE(z.ReplaceEntry(2, z.Entry(3)), nullptr);
         ASSERT_TRUE(z.RemoveEntry(3));
       },
       true,
       {"x", "z", "._x", "__MACOSX/"}},
      {"a member added",
       [](archive::ZipArchive& z) { ASSERT_GT(Add(z, {"z", "data of z"}), 0); },
       true,
       {"x", "._x", "__MACOSX/", "__MACOSX/._y", "y", "z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir / "edit.zip";
    WriteFile(path, original);
    {
      auto zar = std::make_shared<archive::ZipArchive>();
      ASSERT_TRUE(zar->Open(platform::FolderItem::FromPath(path.string()), true));
      ASSERT_EQ(Names(*zar), (std::vector<std::string>{"x", "y"}));
      c.edit(*zar);
      if (c.compact) {
        ASSERT_TRUE(zar->Compact()) << zar->ErrorMessage();
      }
      ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();
    }
    if (!c.compact) {
      EXPECT_EQ(ReadFile(path), original) << "the same directory written back";
    }
    EXPECT_EQ(Names(*OpenRead(path, false)), c.members);
    ASSERT_EQ(Shell("unzip -Z1 " + Quote(path.string()), &out), 0) << out;
    std::string expected;
    for (const std::string& name : c.members) expected += name + "\n";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(Shell("unzip -t -qq " + Quote(path.string()), &out), 0) << out;
  }
}

// The format's limit counts every member the file holds, companions out of
// the list included: an entry past it would be written over the old
// directory and leave an archive whose directory cannot be recorded.
TEST_F(EngineTest, CompanionsCountTowardsTheEntryLimit) {
  auto made = std::make_shared<platform::BinaryStream>();
  {
    archive::ZipArchive zar;
    ASSERT_TRUE(zar.Open(made, true, std::nullopt, false, true));
    ASSERT_EQ(Add(zar, {"x", "data"}), 1);
    ASSERT_EQ(Add(zar, {"._x", kCompanion}), 2);
    for (int i = 3; i <= 65534; ++i) ASSERT_EQ(Add(zar, {"e" + std::to_string(i), ""}), i);
    ASSERT_TRUE(zar.Close());
  }
  auto stream = std::make_shared<platform::BinaryStream>(made->Contents());
  archive::ZipArchive zar;
  ASSERT_TRUE(zar.Open(stream, true, std::nullopt, false, true));
  ASSERT_EQ(zar.EntryCount(), 65533);
  EXPECT_EQ(Add(zar, {"last", ""}), 65534);
  EXPECT_EQ(Add(zar, {"one too many", ""}), -2);
  EXPECT_EQ(zar.ErrorMessage(), "The archive holds more than 65,535 entries");
  EXPECT_EQ(zar.AddFakeDuplicate(zar.Entry(1), "dup", nullptr, nullptr), 0);
  EXPECT_EQ(zar.ErrorMessage(), "The archive holds more than 65,535 entries");
  ASSERT_TRUE(zar.RemoveEntry(1)) << "x, and its companion with it";
  EXPECT_EQ(Add(zar, {"room again", ""}), 65534);
  EXPECT_EQ(Add(zar, {"and more", ""}), 65535);
  EXPECT_EQ(Add(zar, {"one too many", ""}), -2);
  ASSERT_TRUE(zar.Flush()) << zar.ErrorMessage();
  const std::string& b = stream->Contents();
  EXPECT_EQ(U16(b, b.size() - 22 + 8), 65535);
}

// What the engine stores from a folder it reads back: a "._" file is a
// companion only when it holds a whole AppleDouble header; a plain one stays
// a member of its own and extracts as the file it was.
TEST_F(EngineTest, StoredDotUnderscoreFilesReadBackAsTheyWereStored) {
  const auto pub = dir / "pub";
  std::filesystem::create_directories(pub);
  WriteFile(pub / "a.txt", "a");
  WriteFile(pub / "._a.txt", "plain text\n");
  WriteFile(pub / "b.txt", "b");
  WriteFile(pub / "._b.txt", kCompanion);
  {
    auto zar = std::make_shared<archive::ZipArchive>();
    ASSERT_TRUE(zar->Open(Item("pub.zip"), true));
    ASSERT_NE(zar->Tree(false)->StoreFolderItem(Item("pub"), true, 0, 0), nullptr);
    ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();
  }
  auto unpaired = OpenRead(dir / "pub.zip", false);
  EXPECT_EQ(unpaired->EntryCount(), 5);
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("pub.zip"), false));
  std::vector<std::string> names = Names(*zar);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"pub/", "pub/._a.txt", "pub/a.txt", "pub/b.txt"}))
      << "a whole header beside its namesake is that file's Mac data";
  auto root = zar->Tree(false);
  ASSERT_TRUE(root->Child("pub")->ExtractInto(Item("out"))) << root->Child("pub")->LastErrorMessage();
  EXPECT_EQ(ReadFile(dir / "out/a.txt"), "a");
  EXPECT_EQ(ReadFile(dir / "out/._a.txt"), "plain text\n");
  EXPECT_EQ(ReadFile(dir / "out/b.txt"), "b");
}
