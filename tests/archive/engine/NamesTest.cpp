// Entry names: cleaning path components, raw paths, the stored form of a
// lookup path, name encodings, and finding entries by path.

#include "EngineTestSupport.h"
#include "archive/entries/ZipConfig.h"
#include "platform/Exceptions.h"

using namespace enginetest;

namespace {

// Tests how the archive turns names and paths into stored entry names and finds entries by them.
// It covers cleaning of path separators, joining components or disk items into relative raw paths,
// the stored form of a lookup path, conversion of names to and from a chosen archive encoding, and
// lookup of entry indices by path. ExposedArchive opens the protected path conversion and the
// shared archive data to the tests. RenamingSwitch turns the process-wide EmulateOSXRenaming
// setting on for the scope of one test. Entry indices are 1-based throughout, and lookups on a
// closed archive throw.
class ExposedArchive : public archive::ZipArchive {
 public:
  using ZipArchiveBase::z_pathToEncName;
  archive::ZipArchiveData& Data() { return *d; }
};

// Restores the process-wide switch however the test ends.
struct RenamingSwitch {
  explicit RenamingSwitch(bool on) { archive::ZipConfig::EmulateOSXRenaming = on; }
  // The switch is set back to false, not to its earlier value, so the tests assume it starts off.
  ~RenamingSwitch() { archive::ZipConfig::EmulateOSXRenaming = false; }
};

}  // namespace

TEST(NamesTest, CleaningAndValidity) {
  archive::ZipArchive zar;
  // By default both slash and backslash become '-', a colon is kept, and an empty name counts as
  // valid.
  EXPECT_EQ(zar.CleanName("a/b\\c"), "a-b-c");
  EXPECT_EQ(zar.CleanName(""), "");
  EXPECT_EQ(zar.CleanName("x:y"), "x:y");
  EXPECT_TRUE(zar.IsValidName(""));
  EXPECT_TRUE(zar.IsValidName("x:y"));
  EXPECT_FALSE(zar.IsValidName("x\\y"));
  EXPECT_FALSE(zar.IsValidName("x/y"));
  // With renaming emulated, '/' maps to ':' and a backslash is kept and becomes valid.
  RenamingSwitch on(true);
  EXPECT_EQ(zar.CleanName("a/b\\c"), "a:b\\c");
  EXPECT_TRUE(zar.IsValidName("x\\y"));
}

TEST(NamesTest, RawPathFromComponents) {
  archive::ZipArchive zar;
  // Each component is cleaned before the join with '/', so "1/2.jpg" becomes "1-2.jpg"; an empty
  // first component leaves a leading slash.
  EXPECT_EQ(zar.RawPath(std::vector<std::string>{"pages", "1/2.jpg"}), "pages/1-2.jpg");
  EXPECT_EQ(zar.RawPath(std::vector<std::string>{}), "");
  EXPECT_EQ(zar.RawPath(std::vector<std::string>{"", "b"}), "/b");
  EXPECT_EQ(zar.RawPath(std::vector<platform::Text>{"a", "b"}), "a/b");
}

TEST_F(EngineTest, RawPathFromDiskItems) {
  std::filesystem::create_directories(dir / "base/first/second");
  WriteFile(dir / "base/file", "x");
  WriteFile(dir / "outside", "x");
  archive::ZipArchive zar;
  const auto base = Item("base");
  // Paths are made relative to base; base itself, an item outside it, or a file used as base all
  // give "".
  EXPECT_EQ(zar.RawPath(base, Item("base/first/second")), "first/second");
  EXPECT_EQ(zar.RawPath(base, Item("base/file")), "file");
  EXPECT_EQ(zar.RawPath(base, base), "");
  EXPECT_EQ(zar.RawPath(base, Item("outside")), "");
  EXPECT_EQ(zar.RawPath(Item("base/file"), Item("base/file")), "") << "a base that is a file";
}

TEST(NamesTest, StoredFormOfALookupPath) {
  ExposedArchive zar;
  const std::pair<std::string, std::string> cases[] = {
      {"", "/"}, {"/", "/"}, {"/a/b", "a/b"}, {"//a", "/a"}, {"a/b/", "a/b/"}};
  for (const auto& [path, stored] : cases) EXPECT_EQ(zar.z_pathToEncName(path), stored) << path;
}

TEST(NamesTest, EncodingsOfStoredNames) {
  struct Case {
    platform::TextEncoding encoding;
    std::string text;    // UTF-8
    std::string stored;  // bytes in the archive
  } cases[] = {
      {archive::ZipArchive::EncodedAsUnicode(), "\xC3\xA9", "\xC3\xA9"},
      {archive::ZipArchive::EncodedAsDOSLatinUS(), "\xC3\xA9", "\x82"},
      // Box drawing exists in code page 437 only: converted directly, it survives.
      {archive::ZipArchive::EncodedAsDOSLatinUS(), "\xE2\x94\x82", "\xB3"},
      {archive::ZipArchive::EncodedAsWinLatin1(), "\xC3\xA9", "\xE9"},
  };
  for (const Case& c : cases) {
    ExposedArchive zar;
    // Each case sets the encoding on a fresh archive; encodeUtf8ForZip converts from UTF-8, so é
    // gives 0x82 in code page 437 and 0xE9 in Latin-1.
    zar.Data().setArchiveEncoding(c.encoding);
    EXPECT_EQ(zar.Data().encodeUtf8ForZip(c.text), c.stored);
    const platform::Text decoded = zar.Data().decodeFromZip(c.stored);
    EXPECT_EQ(decoded.Bytes(), c.stored) << "decoding tags, it does not convert";
    EXPECT_TRUE(decoded.Encoding() == c.encoding);
    EXPECT_EQ(decoded.ToUTF8(), c.text);
    EXPECT_EQ(zar.Data().encodeForZip(decoded), c.stored) << "a stored name goes back unchanged";
  }
  ExposedArchive zar;
  // Passing nullopt falls back to UTF-8.
  zar.Data().setArchiveEncoding(std::nullopt);
  EXPECT_TRUE(zar.Data().ArchiveEncoding() == platform::Encodings::UTF8());
  // Bytes that are not valid in the archive encoding pass through both ways.
  EXPECT_EQ(zar.Data().encodeForZip(zar.Data().decodeFromZip("\xFF\xFE")), "\xFF\xFE");
}

TEST_F(EngineTest, DOSLatinUSNamesRoundTrip) {
  // Both í and the box-drawing bar exist in code page 437, so the name is stored as 0xA1 and 0xB3
  // and decodes back to the same UTF-8.
  const std::string name = "Cap\xC3\xADtulo \xE2\x94\x82 1.txt";
  const auto path =
      Write("cp437.zip", {{name, "x", false}}, archive::ZipArchive::EncodedAsDOSLatinUS());
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(platform::FolderItem::FromPath(path.string()), false,
                        archive::ZipArchive::EncodedAsDOSLatinUS(), false, true));
  EXPECT_EQ(zar->Entry(1)->z_origEncodedName(), "Cap\xA1tulo \xB3 1.txt");
  EXPECT_EQ(zar->Entry(1)->RawPath().ToUTF8(), name);
  // A lookup with the UTF-8 name still finds entry 1 through the archive encoding.
  EXPECT_EQ(zar->EntryIdxByRawPath(name, 1), 1);
}

TEST_F(EngineTest, FindingEntriesByPath) {
  const auto path = Write("lookup.zip", {{"pages/", ""},
                                         {"pages/1.jpg", "1"},
                                         {"dup", "a"},
                                         {"x", "x"},
                                         {"DUP", "b"},
                                         {"\xC3\x89t\xC3\xA9/", ""}});
  auto zar = OpenRead(path);
  ASSERT_EQ(zar->EntryCount(), 6);
  struct Case {
    std::string path;
    std::int32_t start;
    std::int32_t found;
  } cases[] = {
      {"/pages/1.jpg", 1, 2},
      {"PAGES/1.JPG", 1, 2},
      {"pages", 1, 0},
      {"pages/", 1, 1},
      {"pages/", 2, 0},
      {"dup", 1, 3},
      {"dup", 4, 5},
      {"dup", 6, 0},
      {"dup", 7, 0},
      {"\xC3\xA9T\xC3\x89/", 1, 6},
  };
  // The start index is where the search begins, that entry included. "dup" from 4 skips entry 3
  // and finds "DUP" at 5, because matching ignores case, also for é and É. A leading slash is
  // ignored, and "pages" misses the folder "pages/". Start 7, one past the last entry, is allowed
  // and finds nothing.
  for (const Case& c : cases)
    EXPECT_EQ(zar->EntryIdxByRawPath(c.path, c.start), c.found) << c.path << " from " << c.start;
  // Starts 0 and 8 lie outside 1 to count+1 and throw.
  EXPECT_THROW(zar->EntryIdxByRawPath("x", 0), platform::OutOfBoundsException);
  EXPECT_THROW(zar->EntryIdxByRawPath("x", 8), platform::OutOfBoundsException);
  EXPECT_EQ(zar->EntryIdxByRawPath(zar->Entry(2)->RawPath(), 1), 2);
  EXPECT_EQ(zar->IndexOfEntry(zar->Entry(4)), 4);
  // A null entry maps to index 0, like an entry that is not found.
  EXPECT_EQ(zar->IndexOfEntry(nullptr), 0);
  EXPECT_THROW(zar->Entry(0), platform::OutOfBoundsException);
  EXPECT_THROW(zar->Entry(7), platform::OutOfBoundsException);
  const auto paths = zar->AllEntriesAsRawPaths();
  ASSERT_EQ(paths.size(), 6u);
  // The path list is 0-based, so paths[1] is entry 2.
  EXPECT_EQ(paths[1].Bytes(), "pages/1.jpg");

  const auto kept = zar->Entry(1);
  // After Close, count and lookup throw, an entry obtained earlier maps to 0, and the path list is
  // empty.
  ASSERT_TRUE(zar->Close());
  EXPECT_THROW(zar->EntryCount(), platform::RuntimeException);
  EXPECT_THROW(zar->EntryIdxByRawPath("x", 1), platform::RuntimeException);
  EXPECT_EQ(zar->IndexOfEntry(kept), 0);
  EXPECT_TRUE(zar->AllEntriesAsRawPaths().empty());
}

TEST_F(EngineTest, NewArchiveLookups) {
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("new.zip"), true));
  EXPECT_EQ(zar->EntryCount(), 0);
  EXPECT_THROW(zar->Entry(1), platform::OutOfBoundsException);
  // With no entries, start 1 is still allowed and gives 0 while start 2 throws, the same count+1
  // bound.
  EXPECT_EQ(zar->EntryIdxByRawPath("a", 1), 0);
  EXPECT_THROW(zar->EntryIdxByRawPath("a", 2), platform::OutOfBoundsException);
  EXPECT_TRUE(zar->AllEntriesAsRawPaths().empty());
}
