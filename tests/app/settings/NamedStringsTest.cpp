/*
 * Tests app::NamedStrings, a store of values kept as tab-separated text fields under names matched
 * in any case, and app::Preferences::PreferencesFile, which names the file such a store lives in.
 * A store can be read from a file given to its constructor, changed through Set and Clear, and
 * read back through typed Get overloads, which return false and leave their output untouched when
 * the name is missing. Save writes the store either to a given file or to the one last used. The
 * ShellTest fixture supplies the home and config folders and collects reported texts in messages,
 * which several tests check.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings/NamedStrings.h"
#include "platform/Exceptions.h"
#include "platform/FolderItem.h"
#include "platform/gui/Window.h"
#include "tests/support/Files.h"
#include "tests/support/ShellTest.h"

namespace {

using app::NamedStrings;
using testsupport::ReadFile;
using testsupport::WriteFile;

class NamedStringsTest : public shelltest::ShellTest<> {
 protected:
  // A store read from a file of the given content.
  NamedStrings storeOf(const std::string& content) {
    // Every call rewrites the same home/prefs.txt, so each store holds only the content just
    // given.
    const auto path = home / "prefs.txt";
    WriteFile(path, content);
    return NamedStrings(platform::FolderItem::FromPath(path.string()));
  }
};

TEST_F(NamedStringsTest, ReadsEveryLineEndAndSkipsBlankAndNamelessLines) {
  struct Case {
    const char* content;
    std::vector<std::pair<std::string, std::string>> entries;
  } cases[] = {
      {"A\tone\r\nB\ttwo\r\n", {{"A", "one"}, {"B", "two"}}},
      {"A\tone\rB\ttwo\r", {{"A", "one"}, {"B", "two"}}},
      {"A\tone\nB\ttwo", {{"A", "one"}, {"B", "two"}}},
      {"A\tone\r\n\r\n\n\rB\ttwo\n", {{"A", "one"}, {"B", "two"}}},
      {"\tnameless\nA\tx\ty\n", {{"A", "x\ty"}}},
      {"SavePath\t/a\nSavePath\t\n", {}},                                    // a later empty value removes the entry
      {"PlaySounds\ttrue\nplaysounds\tfalse\n", {{"PlaySounds", "false"}}},  // later wins, one entry
      {"JustAName\n", {}},
      {"", {}},
  };
  // Any mix of CRLF, CR and LF ends a line, and blank lines are skipped. A line with nothing
  // before its first tab, or with no tab at all, adds nothing, and everything after the first tab
  // is the value, further tabs included. Names match in any case, so a later line for the same
  // name replaces the earlier one, and a later empty value removes it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    NamedStrings store = storeOf(c.content);
    ASSERT_EQ(store.Count(), c.entries.size());
    for (const auto& [key, value] : c.entries) EXPECT_EQ(store.Value(key), value);
  }
}

// A missing file is not an error: the store is empty, and every typed Get returns false and keeps
// the value its output already had.
TEST_F(NamedStringsTest, MissingFileGivesEmptyStoreAndGetsKeepDefaults) {
  NamedStrings store(platform::FolderItem::FromPath((home / "absent").string()));
  EXPECT_EQ(store.Count(), 0u);
  std::string text = "default";
  bool flag = true;
  std::int32_t number = 7;
  platform::Color colour{1, 2, 3};
  std::vector<std::int32_t> numbers{4, 5};
  EXPECT_FALSE(store.Get("x", text));
  EXPECT_FALSE(store.Get("x", flag));
  EXPECT_FALSE(store.Get("x", number));
  EXPECT_FALSE(store.Get("x", colour));
  EXPECT_FALSE(store.Get("x", numbers));
  EXPECT_EQ(text, "default");
  EXPECT_TRUE(flag);
  EXPECT_EQ(number, 7);
  EXPECT_EQ(colour, (platform::Color{1, 2, 3}));
  EXPECT_EQ(numbers, (std::vector<std::int32_t>{4, 5}));
}

TEST_F(NamedStringsTest, EmptyValuesRemoveTheEntry) {
  using Remove = void (*)(NamedStrings&);
  // Each of these must leave no entry named Key: an empty string, no fields, a single empty field,
  // Clear under another spelling of the name, or a null file reference.
  const Remove removals[] = {
      [](NamedStrings& s) { s.Set("Key", std::string()); },
      [](NamedStrings& s) { s.Set("Key", std::vector<std::string>{}); },
      [](NamedStrings& s) { s.Set("Key", std::vector<std::string>{""}); },
      [](NamedStrings& s) { s.Clear("key"); },
      [](NamedStrings& s) { s.Set("KEY", platform::FolderItemPtr()); },
  };
  for (const Remove remove : removals) {
    NamedStrings store;
    store.Set("Key", "value");
    remove(store);
    std::string text = "default";
    EXPECT_FALSE(store.Get("Key", text));
    EXPECT_EQ(text, "default");
    EXPECT_EQ(store.Count(), 0u);
  }
}

// Two empty fields are not an empty value. They are kept, joined by their tab, and read back as
// two fields.
TEST_F(NamedStringsTest, TwoEmptyFieldsAreStoredAsOneTab) {
  NamedStrings store;
  store.Set("Key", std::vector<std::string>{"", ""});
  std::vector<std::string> fields;
  std::string text;
  ASSERT_TRUE(store.Get("key", fields));
  EXPECT_EQ(fields, (std::vector<std::string>{"", ""}));
  ASSERT_TRUE(store.Get("KEY", text));
  EXPECT_EQ(text, "\t");
}

TEST_F(NamedStringsTest, KeysMatchInAnyCase) {
  NamedStrings store;
  store.Set("SaveAsCBZ", "true");
  store.Set("saveascbz", "false");
  EXPECT_EQ(store.Count(), 1u);
  EXPECT_EQ(store.Value("SAVEASCBZ"), "false");
}

TEST_F(NamedStringsTest, RefusesFieldsAndNamesThatWouldBreakTheirLine) {
  struct Case {
    std::string key;
    std::vector<std::string> fields;
    std::string message;
  } cases[] = {
      {"SavePath", {"a\tb"}, "NamedStrings.Set: Separator found in \"SavePath\" string"},
      {"SavePath", {"a\rb"}, "NamedStrings.Set: CR found in \"SavePath\" string"},
      {"SavePath", {"a\r\tb"}, "NamedStrings.Set: Separator found in \"SavePath\" string"},
      {"SavePath", {"a\nb"}, "NamedStrings.Set: LF found in \"SavePath\" string"},
      {"SavePath", {"ok", "a\rb", "c\td"}, "NamedStrings.Set: CR found in \"SavePath\" string"},
      {"Save\tPath", {"x"}, "NamedStrings.Set: Separator found in the name \"Save\tPath\""},
      {"Save\nPath", {"x"}, "NamedStrings.Set: Line end found in the name \"Save\nPath\""},
      {"Save\rPath", {"x"}, "NamedStrings.Set: Line end found in the name \"Save\rPath\""},
  };
  // Each refused Set throws platform::RuntimeException and leaves the earlier SavePath value and
  // the count as they were. Within a field the tab check comes before the CR check, so "a\r\tb" is
  // reported as a separator. Among several fields the first bad one is reported, so the CR in the
  // second field is named ahead of the tab in the third. In a name, both CR and LF are reported as
  // a line end.
  for (const auto& c : cases) {
    NamedStrings store;
    store.Set("SavePath", "/earlier");
    try {
      store.Set(c.key, c.fields);
      ADD_FAILURE() << "accepted " << c.message;
    } catch (const platform::RuntimeException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(store.Value("SavePath"), "/earlier");
    EXPECT_EQ(store.Count(), 1u);
  }
}

TEST_F(NamedStringsTest, BooleansReadTrueOnlyForTrueInAnyCase) {
  const std::pair<const char*, bool> cases[] = {
      {"true", true},
      {"TRUE", true},
      {"True", true},
      {"tRuE", true},
      {"1", false},
      {"yes", false},
      {"false", false},
      {"true ", false},
  };
  for (const auto& [text, expected] : cases) {
    NamedStrings store;
    store.Set("Flag", text);
    // Starting from the opposite of the expected value, a Get that left value untouched would fail
    // the check.
    bool value = !expected;
    ASSERT_TRUE(store.Get("Flag", value));
    EXPECT_EQ(value, expected) << text;
  }
  NamedStrings store;
  store.Set("Flag", true);
  EXPECT_EQ(store.Value("Flag"), "true");
  store.Set("Flag", false);
  EXPECT_EQ(store.Value("Flag"), "false");
}

TEST_F(NamedStringsTest, NumbersReadTheLeadingNumberWithoutFraction) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"12.9", 12},
      {"-12.9", -12},
      {"42", 42},
      {"7px", 7},
      {"abc", 0},
      {"", 0},
      {".5", 0},
      {"inf", 0},
      {"nan", 0},
      {"9999999999", 2147483647},
  };
  // The extra field keeps the empty case from being a single empty field, which would remove the
  // entry. The read keeps the leading integer and cuts any fraction toward zero, so -12.9 gives
  // -12. It ignores trailing text, gives 0 when no digit leads, and clamps 9999999999 to the
  // largest 32-bit value.
  for (const auto& [text, expected] : cases) {
    NamedStrings store;
    store.Set("N", std::vector<std::string>{text, "x"});  // the stored text begins with the case
    std::vector<std::int32_t> numbers;
    ASSERT_TRUE(store.Get("N", numbers));
    EXPECT_EQ(numbers.at(0), expected) << text;
  }
  NamedStrings store;
  // A whole double is written without a fraction, and 2.5 comes back exactly.
  store.Set("N", -5.0);
  EXPECT_EQ(store.Value("N"), "-5");
  store.Set("N", 2.5);
  double back = 0;
  store.Get("N", back);
  EXPECT_EQ(back, 2.5);
}

TEST_F(NamedStringsTest, ColoursAreSixUpperCaseHexDigits) {
  NamedStrings store;
  // Colours are written as six upper-case hex digits, red first. Reading takes hex digits in
  // either case, but exactly six of them, with no sign, prefix or space. A refused text makes Get
  // return false and leaves the colour as it was.
  store.Set("C", platform::Color{255, 0, 128});
  EXPECT_EQ(store.Value("C"), "FF0080");
  const std::pair<const char*, bool> cases[] = {{"ff0080", true}, {"Ff0080", true}, {"FF008", false}, {"FF0G80", false}, {"FF00800", false}, {"-F0080", false}, {"+F0080", false}, {"0x0080", false}, {" F0080", false}};
  for (const auto& [text, valid] : cases) {
    store.Set("C", text);
    platform::Color colour{1, 2, 3};
    EXPECT_EQ(store.Get("C", colour), valid) << text;
    const platform::Color expected = valid ? platform::Color{255, 0, 128} : platform::Color{1, 2, 3};
    EXPECT_EQ(colour, expected) << text;
  }
}

TEST_F(NamedStringsTest, ArraysKeepTheirElements) {
  NamedStrings store;
  store.Set("Ints", std::vector<std::int32_t>{-1, 0, 300});
  EXPECT_EQ(store.Value("Ints"), "-1\t0\t300");
  store.Set("Floats", std::vector<float>{1.0f, 2.0f});
  // reals starts with the single element 9, so equality with {1, 2} shows that the read replaces
  // the contents rather than adding to them.
  std::vector<double> reals{9};
  ASSERT_TRUE(store.Get("Floats", reals));
  EXPECT_EQ(reals, (std::vector<double>{1.0, 2.0}));
  store.Set("Words", std::vector<std::string>{"a", "", "c"});
  std::vector<std::string> words;
  ASSERT_TRUE(store.Get("Words", words));
  EXPECT_EQ(words, (std::vector<std::string>{"a", "", "c"}));
}

TEST_F(NamedStringsTest, FileReferencesResolveOnlyWhileTheItemExists) {
  const auto path = home / "kept.txt";
  WriteFile(path, "x");
  NamedStrings store;
  store.Set("RecentlyOpened", platform::FolderItem::FromPath(path.string()));
  platform::FolderItemPtr file;
  ASSERT_TRUE(store.Get("RecentlyOpened", file));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->PosixPath(), path.string());
  std::filesystem::remove(path);
  // The entry still exists after the file is deleted, so Get returns true, but the reference it
  // hands back is null.
  ASSERT_TRUE(store.Get("RecentlyOpened", file));
  EXPECT_FALSE(file);
}

class PlainWindow : public platform::Window {
 public:
  explicit PlainWindow(bool resizable) : Window(platform::WindowLayout{.width = 300, .height = 200, .resizable = resizable}) {}
};

TEST_F(NamedStringsTest, WindowPositionsMoveAndSizeOnlyResizableWindows) {
  const struct {
    const char* stored;
    bool resizable;
    platform::Rect expected;
  } cases[] = {
      {"10", true, {10, 7, 300, 200}},
      {"10\t20", true, {10, 20, 300, 200}},
      {"10\t20\t400", true, {10, 20, 400, 200}},
      {"10\t20\t400\t250\t99", true, {10, 20, 400, 250}},
      {"10\t20\t400\t250", false, {10, 20, 300, 200}},
      {"-5000\t-5000\t400\t250", true, {-5000, -5000, 400, 250}},  // off every screen, applied as stored
  };
  // The fields are left, top, width and height, stored under the given name plus
  // "_LeftTopWidthHeight". Missing fields keep the current bounds, so "10" moves only the left
  // edge and top stays 7. A fifth field is ignored, a window that is not resizable takes only the
  // position, and a position off every screen is applied unchanged. A null window is accepted, and
  // SetWindowPos writes the four current values back.
  for (const auto& c : cases) {
    NamedStrings store = storeOf(std::string("W_LeftTopWidthHeight\t") + c.stored + "\n");
    auto window = platform::Window::create<PlainWindow>(c.resizable);
    window->setBounds({3, 7, 300, 200});
    store.GetWindowPos("W", window.get());
    EXPECT_EQ(window->bounds(), c.expected) << c.stored;
    store.GetWindowPos("W", nullptr);
    store.SetWindowPos("Back", window.get());
    std::vector<std::int32_t> back;
    ASSERT_TRUE(store.Get("Back_LeftTopWidthHeight", back));
    EXPECT_EQ(back, (std::vector<std::int32_t>{c.expected.left, c.expected.top, c.expected.width, c.expected.height}));
    window->close();
  }
}

TEST_F(NamedStringsTest, SaveWritesOneLinePerEntryAndReadsBack) {
  const auto path = home / "out.txt";
  NamedStrings store;
  // Entries are written in the order they were set, one LF-ended line each, with the name and
  // fields split by tabs.
  store.Set("SaveAsCBZ", true);
  store.Set("Pos", std::vector<std::int32_t>{1, 2, 3, 4});
  store.Save(platform::FolderItem::FromPath(path.string()));
  EXPECT_EQ(ReadFile(path), "SaveAsCBZ\ttrue\nPos\t1\t2\t3\t4\n");
  NamedStrings back(platform::FolderItem::FromPath(path.string()));
  EXPECT_EQ(back.Value("pos"), "1\t2\t3\t4");

  // Save without a file writes to the file last saved to, so clearing and then saving leaves that
  // file empty, with no message and no other file left in the folder.
  store.Clear();
  store.Save();  // to the file last used
  EXPECT_EQ(ReadFile(path), "");
  EXPECT_TRUE(messages.empty());
  // Nothing but the file itself is left in its folder.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(home)) ++files;
  EXPECT_EQ(files, 1u);
}

TEST_F(NamedStringsTest, SaveReplacesAFileWithTheLongestName) {
  // A file whose name is 255 bytes long is still replaced without a message. The entries read from
  // it are written before the new one.
  const auto path = home / std::string(255, 'p');
  WriteFile(path, "Old\tvalue\n");
  NamedStrings store(platform::FolderItem::FromPath(path.string()));
  store.Set("New", "value");
  store.Save();
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(ReadFile(path), "Old\tvalue\nNew\tvalue\n");
}

TEST_F(NamedStringsTest, SaveWithoutAnyFileDoesNothing) {
  // A store never given a file has nowhere to save to, and saving reports nothing.
  NamedStrings store;
  store.Set("A", "b");
  store.Save();
  EXPECT_TRUE(messages.empty());
}

TEST_F(NamedStringsTest, FailedSaveReportsAndKeepsTheOldFileAndTheStore) {
  // A folder stands where the file should go: the new text cannot replace it.
  const auto path = home / "blocked";
  std::filesystem::create_directories(path / "inside");
  NamedStrings store;
  store.Set("A", "b");
  store.Save(platform::FolderItem::FromPath(path.string()));
  // One message names the path. The folder and its content stay, the store keeps its value, and
  // nothing but the folder is left in home.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Can't create the text file \"" + path.string() + "\"");
  EXPECT_TRUE(std::filesystem::is_directory(path / "inside"));
  EXPECT_EQ(store.Value("A"), "b");
  for (const auto& entry : std::filesystem::directory_iterator(home))
    EXPECT_EQ(entry.path().filename(), "blocked") << "left behind: " << entry.path();
}

TEST_F(NamedStringsTest, PreferencesFileNameFitsIn255Bytes) {
  const struct {
    std::size_t nameLength;
    std::size_t fileLength;
    const char* ending;
  } cases[] = {{7, 19, "a Preferences"}, {243, 255, "a Preferences"}, {244, 250, "a Prefs"}, {249, 255, "a Prefs"}, {250, 250, "aaaa"}, {300, 255, "aaaa"}};
  // The name gets " Preferences" (12 bytes) while the result fits in 255, so 7 gives 19 and 243
  // gives 255. From 244 the shorter " Prefs" (6 bytes) is used instead, so 244 gives 250 and 249
  // gives 255. From 250 the name stands alone, and a longer name is cut to 255 bytes.
  for (const auto& c : cases) {
    const std::string name = std::string(c.nameLength, 'a');
    const std::string file = app::Preferences::PreferencesFile(name)->Name();
    EXPECT_EQ(file.size(), c.fileLength) << c.nameLength;
    EXPECT_TRUE(file.ends_with(c.ending)) << file;
  }
  EXPECT_TRUE(messages.empty());
  // An empty name still yields a file name, " Preferences", but it also reports one error message.
  EXPECT_EQ(app::Preferences::PreferencesFile("")->Name(), " Preferences");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Error - Preferences.File was called with an empty application name.");
  // The preferences file lies in the fixture's config folder.
  EXPECT_EQ(app::Preferences::PreferencesFile("Pelmora")->PosixPath(), (config / "Pelmora Preferences").string());
}

}  // namespace
