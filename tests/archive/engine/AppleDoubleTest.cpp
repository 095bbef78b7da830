// AppleDouble pairing: "._" companions attached to their files when an
// archive is opened with pairing, and taken out of the entry list.

#include "EngineTestSupport.h"

using namespace enginetest;

namespace {

// Reads an entry's companion, which only the engine and extraction use.
struct CompanionPeek : archive::ZipEntryBase {
  static std::shared_ptr<archive::ZipEntry> Of(const archive::ZipEntryBase& entry) {
    return entry.*(&CompanionPeek::appleDoubleEntry);
  }
};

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
    for (const std::string& name : c.stored) members.push_back({name, "", false});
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
