/*
 * Checks how an entry splits its stored name into path components and flags it. Empty and "."
 * components are dropped and ".." is kept. A colon becomes "-", or "/" when the renaming switch is
 * on. A trailing slash marks a folder. A ditto name is flagged: a "._" last component, or a first
 * component of exactly "__MACOSX" (case-sensitive). Each entry keeps the switch and archive
 * encoding that held when it was read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EntryFixture.h"
#include "archive/entries/ZipConfig.h"

namespace archive {
namespace {

using testing_support::NewEntry;

// Compares raw bytes only, so an encoding tag on a component cannot make two equal byte strings
// differ.
std::vector<std::string> bytesOf(const std::vector<platform::Text>& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts) out.push_back(t.Bytes());
  return out;
}

// One stored name with the components GetPath should give, whether it is a folder, and whether it
// is a ditto name.
struct PathCase {
  const char* stored;
  std::vector<std::string> components;
  bool folder;
  bool ditto;
};

class ZipEntryPathTest : public testing::TestWithParam<PathCase> {};

// Starting GetPath on a vector that already holds "stale" shows that the call replaces its output
// rather than appending to it. Name is expected to be the last component, or empty when there is
// none.
TEST_P(ZipEntryPathTest, SplitsTheStoredName) {
  const PathCase& c = GetParam();
  auto d = std::make_shared<ZipArchiveData>();
  ZipEntryPtr entry = NewEntry(d, c.stored);
  std::vector<platform::Text> path{platform::Text("stale")};
  entry->GetPath(path);
  EXPECT_EQ(bytesOf(path), c.components) << c.stored;
  EXPECT_EQ(entry->IsDirectory(), c.folder) << c.stored;
  EXPECT_EQ(entry->z_hasDittoName, c.ditto) << c.stored;
  EXPECT_EQ(entry->RawPath().Bytes(), c.stored);
  EXPECT_EQ(entry->z_origEncodedName(), c.stored);
  EXPECT_EQ(entry->Name().Bytes(), c.components.empty() ? "" : c.components.back());
}

// Examples: "./a//b" drops "." and the empty component to give a, b. "//__MACOSX/x" is not a ditto
// name although "./__MACOSX/x" is. "._x/" is a folder and not a ditto name.
INSTANTIATE_TEST_SUITE_P(
    Names, ZipEntryPathTest,
    testing::Values(PathCase{"a/b/c.txt", {"a", "b", "c.txt"}, false, false},
                    PathCase{"a/b/", {"a", "b"}, true, false},
                    // Empty components name nothing: no text is kept for them.
                    PathCase{"./a//b", {"a", "b"}, false, false},
                    PathCase{"/a", {"a"}, false, false},
                    PathCase{"/", {}, true, false},
                    PathCase{"a///b//", {"a", "b"}, true, false},
                    PathCase{"//__MACOSX/x", {"__MACOSX", "x"}, false, false},
                    PathCase{"./__MACOSX/x", {"__MACOSX", "x"}, false, true},
                    PathCase{"", {}, false, false},
                    PathCase{"./", {}, true, false},
                    PathCase{"a/.", {"a", "."}, false, false},
                    PathCase{"a/./b", {"a", "b"}, false, false},
                    PathCase{"../x/../y", {"..", "x", "..", "y"}, false, false},
                    PathCase{"x:y", {"x-y"}, false, false},
                    PathCase{"._x", {"._x"}, false, true},
                    PathCase{"a/._x", {"a", "._x"}, false, true},
                    PathCase{"__MACOSX/a/x", {"__MACOSX", "a", "x"}, false, true},
                    PathCase{"__MACOSX/", {"__MACOSX"}, true, true},
                    PathCase{"__macosx/a/x", {"__macosx", "a", "x"}, false, false},
                    PathCase{"a/__MACOSX/x", {"a", "__MACOSX", "x"}, false, false},
                    PathCase{"._x/", {"._x"}, true, false},
                    PathCase{"a._x", {"a._x"}, false, false},
                    PathCase{"Cap\xC3\xADtulo/1.jpg", {"Cap\xC3\xADtulo", "1.jpg"}, false, false}));

// No matter how many empty components a run of separators makes, none of them is kept.
TEST(ZipEntryPathSwitchTest, ThousandsOfSlashesMakeTwoComponents) {
  auto d = std::make_shared<ZipArchiveData>();
  std::vector<platform::Text> path;
  NewEntry(d, "e1" + std::string(5000, '/') + "x")->GetPath(path);
  EXPECT_EQ(bytesOf(path), (std::vector<std::string>{"e1", "x"}));
}

// The switch is set before the entry is read and reset right away, so later tests see the default.
// A colon then becomes "/" inside its component, so "x:y" stays one component.
TEST(ZipEntryPathSwitchTest, ColonFollowsTheRenamingSwitch) {
  auto d = std::make_shared<ZipArchiveData>();
  ZipConfig::EmulateOSXRenaming = true;
  std::vector<platform::Text> path;
  NewEntry(d, "x:y/z")->GetPath(path);
  ZipConfig::EmulateOSXRenaming = false;
  EXPECT_EQ(bytesOf(path), (std::vector<std::string>{"x/y", "z"}));
}

// The bytes are kept as stored. Only the encoding tag changes what ToUTF8 makes of them.
TEST(ZipEntryPathSwitchTest, ComponentsCarryTheArchiveEncoding) {
  auto d = std::make_shared<ZipArchiveData>();
  d->setArchiveEncoding(platform::Encodings::DOSLatinUS());
  ZipEntryPtr entry = NewEntry(d, "caf\x82/x");
  std::vector<platform::Text> path;
  entry->GetPath(path);
  ASSERT_EQ(path.size(), 2u);
  EXPECT_EQ(path[0].Encoding(), platform::Encodings::DOSLatinUS());
  EXPECT_EQ(path[0].ToUTF8(), "caf\xC3\xA9");  // bytes kept, meaning from the tag
  EXPECT_EQ(entry->RawPath().Encoding(), platform::Encodings::DOSLatinUS());
}

// The components are split again at each call; they must still follow the
// switch and the encoding that held when the entry was read.
TEST(ZipEntryPathSwitchTest, ComponentsKeepTheRulesOfTheirReading) {
  // The switch and the archive encoding are both changed after the entry is read. GetPath still
  // gives "x/y" and the DOSLatinUS tag, and so do Name, RawPath and Comment.
  auto d = std::make_shared<ZipArchiveData>();
  d->setArchiveEncoding(platform::Encodings::DOSLatinUS());
  ZipConfig::EmulateOSXRenaming = true;
  ZipEntryPtr entry = NewEntry(d, "x:y/caf\x82");
  ZipConfig::EmulateOSXRenaming = false;
  d->setArchiveEncoding(platform::Encodings::MacRoman());
  std::vector<platform::Text> path;
  entry->GetPath(path);
  EXPECT_EQ(bytesOf(path), (std::vector<std::string>{"x/y", "caf\x82"}));
  ASSERT_EQ(path.size(), 2u);
  EXPECT_EQ(path[1].Encoding(), platform::Encodings::DOSLatinUS());
  EXPECT_EQ(entry->Name().Encoding(), platform::Encodings::DOSLatinUS());
  EXPECT_EQ(entry->RawPath().Encoding(), platform::Encodings::DOSLatinUS());
  EXPECT_EQ(entry->Comment().Encoding(), platform::Encodings::DOSLatinUS());
}

// Case is ignored across the whole raw path, including its non-ASCII letter. Different text with
// the same folder still fails.
TEST(ZipEntryPathSwitchTest, SameRawPathIgnoresCaseInTheArchiveEncoding) {
  auto d = std::make_shared<ZipArchiveData>();
  ZipEntryPtr entry = NewEntry(d, "Pages/Cap\xC3\xADtulo.JPG");
  EXPECT_TRUE(entry->SameRawPath(platform::Text("pages/CAP\xC3\x8DTULO.jpg")));
  EXPECT_FALSE(entry->SameRawPath(platform::Text("pages/other.jpg")));
}

}  // namespace
}  // namespace archive
