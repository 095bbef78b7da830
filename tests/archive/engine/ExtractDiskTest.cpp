// Extraction onto disk: files, folders and links with their modes, dates and
// invisibility; what may stand at a destination; failures that leave no
// half-written file; and names or link targets that try to leave the folder
// being extracted into.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <functional>

#include "ExtractSupport.h"
#include "io/StringReader.h"
#include "platform/BinaryStream.h"
#include "platform/Exceptions.h"
#include "platform/FileManager.h"
#include "platform/OpenFolder.h"
#include "tests/platform/MountedFileSystem.h"

namespace enginetest {
namespace {

namespace fs = std::filesystem;

mode_t DefaultFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Every file and link below root, as relative paths.
std::vector<std::string> Listing(const fs::path& root) {
  std::vector<std::string> names;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    names.push_back(it->path().lexically_relative(root).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The year of path's modification time, in local time.
int YearOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  std::tm local{};
  localtime_r(&st.st_mtime, &local);
  return local.tm_year + 1900;
}

class ExtractDiskTest : public ExtractTest {
 protected:
  void SetUp() override {
    ExtractTest::SetUp();
    fs::create_directory(dir / "out");
    fs::create_directory(dir / "outside");
    WriteFile(dir / "outside/victim", "untouched");
  }

  // Extracts the first member of archive to out/name with the one-argument form.
  bool ExtractFirst(const fs::path& archive, const std::string& name, std::string* message = nullptr) {
    auto zar = OpenRead(archive);
    EXPECT_TRUE(zar->IsOpen()) << zar->ErrorMessage();
    if (!zar->IsOpen()) return false;
    auto entry = zar->Entry(1);
    const bool ok = entry->Extract(Item("out/" + name));
    if (message != nullptr) *message = entry->ErrorMessage();
    return ok;
  }

  void ExpectOutsideUntouched() {
    EXPECT_EQ(Listing(dir / "outside"), std::vector<std::string>{"victim"});
    EXPECT_EQ(ReadFile(dir / "outside/victim"), "untouched");
  }
};

TEST_F(ExtractDiskTest, APeerArchiveBecomesATree) {
  Python(
      "with zipfile.ZipFile('peer.zip', 'w') as z:\n"
      "    Add(z, 'dir/', b'', attr=(0o40755 << 16) | 0x10)\n"
      "    Add(z, 'dir/exec', b'#!/bin/sh\\n', mode=0o100755)\n"
      "    Add(z, 'dir/plain', b'plain', mode=0o100644)\n"
      "    Add(z, 'dir/setuid', b'x', mode=0o104755)\n"
      "    Add(z, 'dir/link', b'plain', mode=0o120777)\n"
      "    Add(z, 'dir/uplink', b'../top', mode=0o120777)\n"
      "    Add(z, 'top', b'top', mode=0o100600, method=zipfile.ZIP_STORED)\n"
      "    Add(z, 'readonly', b'ro', mode=0o100444)\n"
      "    Add(z, 'caf\\u00e9 \\u65e5\\u672c.txt', b'utf-8 name')\n");
  auto zar = OpenRead(dir / "peer.zip");
  ASSERT_EQ(zar->EntryCount(), 9) << zar->ErrorMessage();
  auto root = zar->Tree(false);
  ASSERT_TRUE(root->ExtractInto(Item("out"))) << root->LastErrorMessage();
  const fs::path out = dir / "out";
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"caf\u00e9 \u65e5\u672c.txt", "dir", "dir/exec",
                                                    "dir/link", "dir/plain", "dir/setuid",
                                                    "dir/uplink", "readonly", "top"}));
  EXPECT_EQ(ReadFile(out / "dir/exec"), "#!/bin/sh\n");
  EXPECT_EQ(ModeOf(out / "dir/exec") & 07777, 0755u);
  EXPECT_EQ(ModeOf(out / "dir/plain") & 07777, 0644u);
  EXPECT_EQ(ModeOf(out / "dir/setuid") & 07777, 0755u) << "set-user-ID is never given";
  EXPECT_EQ(ModeOf(out / "top") & 07777, 0600u);
  EXPECT_EQ(ModeOf(out / "readonly") & 07777, 0444u);
  EXPECT_EQ(ModeOf(out / "dir") & 07777, 0755u);
  ASSERT_TRUE(fs::is_symlink(out / "dir/link"));
  EXPECT_EQ(fs::read_symlink(out / "dir/link"), "plain");
  EXPECT_EQ(ReadFile(out / "dir/uplink"), "top") << "a link may climb to its archive's top";
  EXPECT_EQ(ReadFile(out / "caf\u00e9 \u65e5\u672c.txt"), "utf-8 name");
  // The member's time: 2020-05-17 10:20:30 local time.
  const auto date = platform::Date::FromFields(2020, 5, 17, 10, 20, 30);
  EXPECT_EQ(Item("out/top")->ModificationDate()->ToTimeT(), date.ToTimeT());
}

// Files of one folder are made one after another with the modes their
// members ask for, under a umask that takes bits away: each ends with its
// member's mode, whatever the file before it asked for or was given.
TEST_F(ExtractDiskTest, MembersOfOneFolderEachGetTheirOwnMode) {
  const mode_t modes[] = {0644, 0644, 0444, 0640, 0644, 0600, 0755, 0755, 0644};
  std::string script = "with zipfile.ZipFile('modes.zip', 'w') as z:\n";
  for (std::size_t i = 0; i < std::size(modes); ++i) {
    script += "    Add(z, 'm/f" + std::to_string(i) + "', b'x', mode=0o100" +
              std::to_string(modes[i] / 64) + std::to_string(modes[i] / 8 % 8) +
              std::to_string(modes[i] % 8) + ")\n";
  }
  Python(script);
  const mode_t mask = umask(027);
  auto zar = OpenRead(dir / "modes.zip");
  const bool ok = zar->Tree(false)->ExtractInto(Item("out"));
  umask(mask);
  ASSERT_TRUE(ok);
  for (std::size_t i = 0; i < std::size(modes); ++i) {
    EXPECT_EQ(ModeOf(dir / "out/m" / ("f" + std::to_string(i))) & 07777, modes[i]) << i;
  }
}

TEST_F(ExtractDiskTest, ZipToolArchivesComeBackAsTheyWere) {
  const fs::path src = dir / "src";
  fs::create_directories(src / "sub/deeper");
  WriteFile(src / "sub/a.txt", std::string(70000, 'a'));
  WriteFile(src / "sub/deeper/b.bin", "b");
  WriteFile(src / "t\u00fcr.txt", "non-ASCII");
  fs::permissions(src / "sub/deeper/b.bin", fs::perms(0750));
  fs::create_symlink("sub/a.txt", src / "alink");
  std::string output;
  ASSERT_EQ(Shell("cd " + Quote(src.string()) + " && zip -qry ../tool.zip .", &output), 0) << output;
  auto zar = OpenRead(dir / "tool.zip");
  ASSERT_TRUE(zar->Tree(false)->ExtractInto(Item("out"))) << zar->Tree(false)->LastErrorMessage();
  EXPECT_EQ(Listing(dir / "out"), Listing(src));
  EXPECT_EQ(ReadFile(dir / "out/sub/a.txt"), std::string(70000, 'a'));
  EXPECT_EQ(ModeOf(dir / "out/sub/deeper/b.bin") & 07777, 0750u);
  EXPECT_EQ(fs::read_symlink(dir / "out/alink"), "sub/a.txt");
  EXPECT_EQ(ReadFile(dir / "out/t\u00fcr.txt"), "non-ASCII");
}

TEST_F(ExtractDiskTest, OwnArchivesComeBackAsTheyWere) {
  const fs::path src = dir / "Pages";
  fs::create_directories(src / "sub");
  WriteFile(src / "1.jpg", std::string(50000, '\x01'));
  WriteFile(src / "sub/\u00e9.txt", "e");
  fs::create_symlink("1.jpg", src / "link");
  {
    auto zar = std::make_shared<archive::ZipArchive>();
    ASSERT_TRUE(zar->Open(Item("own.zip"), true));
    ASSERT_NE(zar->Tree(false)->StoreFolderItem(Item("Pages"), true, 0, 0), nullptr);
    ASSERT_TRUE(zar->Close());
  }
  auto zar = OpenRead(dir / "own.zip");
  auto root = zar->Tree(false);
  ASSERT_TRUE(root->ExtractInto(Item("out"))) << root->LastErrorMessage();
  EXPECT_EQ(Listing(dir / "out/Pages"), Listing(src));
  EXPECT_EQ(ReadFile(dir / "out/Pages/1.jpg"), std::string(50000, '\x01'));
  EXPECT_EQ(fs::read_symlink(dir / "out/Pages/link"), "1.jpg");
  EXPECT_EQ(ModeOf(dir / "out/Pages/1.jpg") & 07777, 0644u);
}

TEST_F(ExtractDiskTest, PermissionsByHostSystem) {
  struct Case {
    const char* name;
    int host;
    std::uint32_t attributes;
    bool text;
    mode_t expected;  // 0: the default mode plus execute bits
  };
  const mode_t plain = DefaultFileMode();
  const Case table[] = {
      {"unix755", 3, 0100755u << 16, false, 0755},
      {"mac644", 7, 0100644u << 16, false, 0644},
      {"mac-hidden", 7, (0100644u << 16) | 2, false, 0644},
      {"setgid-sticky", 3, 0103777u << 16, false, 0777},
      {"dos", 0, 0x20, false, plain | 0111},  // the archive bit only: no mode
      {"dos-text", 0, 0x20, true, plain},
      {"unix-no-permissions", 3, 0100000u << 16, false, plain | 0111},
      {"ntfs-hidden", 11, 2, false, plain | 0111},
  };
  std::string script = "with zipfile.ZipFile('modes.zip', 'w') as z:\n";
  for (const Case& c : table) {
    script += "    Add(z, '" + std::string(c.name) + "', b'data', host=" + std::to_string(c.host) +
              ", attr=" + std::to_string(c.attributes) + ", text=" + (c.text ? "True" : "False") + ")\n";
  }
  Python(script);
  auto zar = OpenRead(dir / "modes.zip");
  const bool attributes = platform::SetFinderInfo(*Item("outside/victim"), platform::FinderInfo()) ==
                          platform::kNoErr;
  for (int i = 1; i <= zar->EntryCount(); ++i) {
    const Case& c = table[i - 1];
    ASSERT_TRUE(zar->Entry(i)->Extract(Item(std::string("out/") + c.name))) << c.name;
    EXPECT_EQ(ModeOf(dir / "out" / c.name) & 07777, c.expected) << c.name;
    if (!attributes) continue;
    platform::FinderInfo info;
    platform::GetFinderInfo(*Item(std::string("out/") + c.name), info);
    const bool hidden = (c.attributes & 2) != 0 && c.host != 7;
    EXPECT_EQ((info.FinderFlags() & 0x4000) != 0, hidden) << c.name;
  }
}

TEST_F(ExtractDiskTest, WhatMayStandAtTheDestination) {
  Python(
      "with zipfile.ZipFile('f.zip', 'w') as z:\n"
      "    Add(z, 'f', b'new')\n"
      "with zipfile.ZipFile('d.zip', 'w') as z:\n"
      "    Add(z, 'd/', b'', attr=(0o40700 << 16) | 0x10)\n"
      "with zipfile.ZipFile('h.zip', 'w') as z:\n"
      "    Add(z, 'h', b'new', attr=(0o100644 << 16) | 0x02)\n");
  std::string message;
  // A file is replaced; a link is replaced, never written through.
  WriteFile(dir / "out/f", "old");
  EXPECT_TRUE(ExtractFirst(dir / "f.zip", "f"));
  EXPECT_EQ(ReadFile(dir / "out/f"), "new");
  fs::remove(dir / "out/f");
  fs::create_symlink(dir / "outside/victim", dir / "out/f");
  EXPECT_TRUE(ExtractFirst(dir / "f.zip", "f"));
  EXPECT_FALSE(fs::is_symlink(dir / "out/f"));
  EXPECT_EQ(ReadFile(dir / "out/f"), "new");
  // A folder stays, with what it holds, whether the member meets it before
  // its file is written or only when the file takes its name: kept on
  // failure, or named for its Finder information (a hidden file).
  {
    std::string bytes = ReadFile(dir / "f.zip");
    const std::size_t central = CentralRecord(bytes, 0);
    const std::size_t local = U32(bytes, central + 42);
    for (std::size_t at : {local + 14, central + 16}) Put32(bytes, at, 0x12345678);  // its checksum
    WriteFile(dir / "bad.zip", bytes);
  }
  fs::remove(dir / "out/f");
  const struct {
    const char* archive;
    const char* name;
    bool keepOnFailure;
  } overFolder[] = {{"f.zip", "f", false}, {"bad.zip", "bad", true}, {"h.zip", "h", false}};
  for (const auto& c : overFolder) {
    fs::create_directories(dir / "out" / c.name / "inner");
    auto zar = OpenRead(dir / c.archive);
    EXPECT_FALSE(zar->Entry(1)->Extract(Item(std::string("out/") + c.name), true, false,
                                        c.keepOnFailure, false));
    EXPECT_EQ(zar->Entry(1)->ErrorMessage(),
              "Archive entry is a file but a folder exists at the destination already. Won't "
              "replace that.")
        << c.archive;
    EXPECT_TRUE(fs::is_directory(dir / "out" / c.name / "inner")) << c.archive;
  }
  for (const std::string& name : Listing(dir / "out")) {
    EXPECT_EQ(name.find(".part"), std::string::npos) << name << " was left behind";
  }
  // A folder member over a folder keeps its contents; over a file or a link it fails.
  fs::create_directories(dir / "out/d");
  WriteFile(dir / "out/d/keep", "k");
  fs::permissions(dir / "out/d", fs::perms(0750));
  EXPECT_TRUE(ExtractFirst(dir / "d.zip", "d", &message)) << message;
  EXPECT_EQ(ReadFile(dir / "out/d/keep"), "k");
  EXPECT_EQ(ModeOf(dir / "out/d") & 07777, 0750u) << "a folder that was there keeps its mode";
  const std::string folderOverFile =
      "Archive entry is a folder but a file exists at the destination already. Won't replace that.";
  WriteFile(dir / "out/dfile", "file");
  EXPECT_FALSE(ExtractFirst(dir / "d.zip", "dfile", &message));
  EXPECT_EQ(message, folderOverFile);
  fs::create_directory_symlink(dir / "outside", dir / "out/dlink");
  EXPECT_FALSE(ExtractFirst(dir / "d.zip", "dlink", &message));
  EXPECT_EQ(message, folderOverFile);
  fs::permissions(dir / "out/d", fs::perms(0755));
  ExpectOutsideUntouched();
}

TEST_F(ExtractDiskTest, FailuresLeaveNoHalfWrittenFile) {
  const auto path = Write("bad.zip", {{"first", "x", false}, {"m", std::string(5000, 'm'), true}});
  std::string bytes = ReadFile(path);
  const std::size_t central = CentralRecord(bytes, 1);
  const std::size_t local = U32(bytes, central + 42);
  for (std::size_t at : {local + 14, central + 16}) Put32(bytes, at, 0x12345678);
  WriteFile(path, bytes);
  auto zar = OpenRead(path);
  auto entry = zar->Entry(2);
  EXPECT_FALSE(entry->Extract(Item("out/m")));
  EXPECT_EQ(entry->ErrorMessage(), "Checksum error");
  EXPECT_FALSE(fs::exists(dir / "out/m"));
  EXPECT_FALSE(entry->Extract(Item("out/m"), true, false, true, false));
  EXPECT_EQ(ReadFile(dir / "out/m"), std::string(5000, 'm')) << "kept when asked for";
  EXPECT_FALSE(entry->Extract(nullptr));
  EXPECT_EQ(entry->ErrorMessage(), "No destination given");
  EXPECT_FALSE(entry->Extract(nullptr, true, true, true, false)) << "tests the member only";
  EXPECT_EQ(entry->ErrorMessage(), "Checksum error");

  for (std::size_t at : {local + 6, central + 8}) Put16(bytes, at, 1);
  WriteFile(path, bytes);
  zar = OpenRead(path);
  entry = zar->Entry(2);
  fs::remove(dir / "out/m");
  EXPECT_FALSE(entry->Extract(Item("out/m")));
  EXPECT_EQ(entry->ErrorMessage(), "Unsupported format (encrypted)");
  EXPECT_FALSE(fs::exists(dir / "out/m"));
}

// Damage the records alone show is found before the destination is touched:
// a file of the member's name stays as it was, whichever way the member is
// extracted (on its own, kept on failure, or through the folder tree).
TEST_F(ExtractDiskTest, DamageTheRecordsShowLeavesTheDestinationAlone) {
  std::string link = ReadFile(Write("link.zip", {{"m", std::string(5000, 'x'), false}}));
  Put32(link, CentralRecord(link, 0) + 38, 0120777u << 16);  // a Unix symbolic link
  link[CentralRecord(link, 0) + 5] = 3;
  // m stands behind another member, so that its local header can go missing.
  const std::string plain = ReadFile(Write("plain.zip", {{"a", "a", false}, {"m", "data", false}}));
  const std::string paired = ReadFile(
      Write("paired.zip", {{"m", "data", false}, {"._m", CompanionBytes(), false}}));
  struct Case {
    const char* what;
    const std::string& archive;
    int member;                  // 0-based, whose records are patched
    int width;                   // of the patched field: 2 or 4 bytes; 0 patches nothing
    std::size_t local, central;  // its offsets in the local header and the record (0: none)
    std::uint32_t value;
    std::string message;
  };
  const Case cases[] = {
      {"stored sizes differ", plain, 1, 4, 22, 24, 5,
       "stored sizes differ (4 bytes stored, 5 expected)"},
      {"unknown method", plain, 1, 2, 8, 10, 12, "Unsupported compression method (12)"},
      {"encrypted", plain, 1, 2, 6, 8, 1, "Unsupported format (encrypted)"},
      {"local header disagrees", plain, 1, 4, 14, 0, 0, "File Headers mismatch"},
      {"no local header", plain, 1, 4, 0, 0, 0,
       "Invalid Local File Header signature (archive appears to be severely corrupted)"},
      {"link target too long", link, 0, 0, 0, 0, 0, "The symbolic link's target is too long"},
      // (An encrypted "._m" is no companion but a member of its own.)
      {"companion's local header disagrees", paired, 1, 4, 14, 0, 0,
       "Mac meta data is damaged: File Headers mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = c.archive;
    const std::size_t central = CentralRecord(bytes, c.member);
    const std::size_t local = U32(bytes, central + 42);
    auto patch = [&](std::size_t at) {
      if (c.width == 4) Put32(bytes, at, c.value);
      if (c.width == 2) Put16(bytes, at, static_cast<std::uint16_t>(c.value));
    };
    patch(local + c.local);
    if (c.central != 0) patch(central + c.central);
    WriteFile(dir / "damaged.zip", bytes);
    auto zar = OpenRead(dir / "damaged.zip");
    ASSERT_TRUE(zar->IsOpen()) << zar->ErrorMessage();
    auto entry = zar->Entry(zar->EntryCount());
    WriteFile(dir / "out/m", "mine");
    EXPECT_FALSE(entry->Extract(Item("out/m")));
    EXPECT_NE(entry->ErrorMessage().find(c.message), std::string::npos) << entry->ErrorMessage();
    EXPECT_EQ(ReadFile(dir / "out/m"), "mine");
    EXPECT_FALSE(entry->Extract(Item("out/m"), true, true, true, false)) << "kept on failure";
    EXPECT_EQ(ReadFile(dir / "out/m"), "mine");
    auto root = zar->Tree(false);
    EXPECT_FALSE(root->ExtractInto(Item("out")));
    EXPECT_EQ(ReadFile(dir / "out/m"), "mine");
  }

  // A folder member is refused before its folder is made, and a folder whose
  // companion is refused before anything in it is extracted.
  const std::vector<Member> members = {
      {"a", "a", false}, {"d/", ""}, {"d/f", "new", false}, {"._d", CompanionBytes(), false}};
  std::string folder = ReadFile(Write("folder.zip", members));
  std::size_t central = CentralRecord(folder, 1);
  Put32(folder, U32(folder, central + 42), 0);
  WriteFile(dir / "damaged.zip", folder);
  auto zar = OpenRead(dir / "damaged.zip", false);
  ASSERT_EQ(zar->EntryCount(), 4);
  EXPECT_FALSE(zar->Entry(2)->Extract(Item("out/d"), false, true, true, false));
  EXPECT_FALSE(fs::exists(dir / "out/d"));

  folder = ReadFile(dir / "folder.zip");
  central = CentralRecord(folder, 3);
  Put32(folder, U32(folder, central + 42) + 14, 0);
  WriteFile(dir / "damaged.zip", folder);
  zar = OpenRead(dir / "damaged.zip");
  ASSERT_EQ(zar->EntryCount(), 3);
  fs::create_directory(dir / "out/d");
  WriteFile(dir / "out/d/f", "mine");
  auto root = zar->Tree(false);
  EXPECT_FALSE(root->ExtractInto(Item("out")));
  EXPECT_EQ(root->Child("d")->LastErrorMessage(),
            "Mac meta data is damaged: File Headers mismatch");
  EXPECT_EQ(ReadFile(dir / "out/d/f"), "mine");
}

TEST_F(ExtractDiskTest, LinksStayInsideTheDestination) {
  struct Case {
    const char* name;
    const char* target;
    bool made;
  };
  const Case table[] = {
      {"same", "victim-copy", true},
      {"dot", "./x/y", true},
      {"sub/up", "../x", true},
      {"sub/up2", "../../outside/victim", false},
      {"up", "../outside/victim", false},
      {"abs", "/etc/passwd", false},
      {"name-then-up", "sub/../../outside", false},
      {"./dot-up", "../outside/victim", false},
      {"empty", "", false},
  };
  std::string script = "with zipfile.ZipFile('links.zip', 'w') as z:\n";
  for (const Case& c : table) {
    script += "    Add(z, '" + std::string(c.name) + "', b'" + c.target + "', mode=0o120777)\n";
  }
  script += "    Add(z, 'long', b'a' * 5000, mode=0o120777)\n";
  Python(script);
  fs::create_directory(dir / "out/sub");
  auto zar = OpenRead(dir / "links.zip");
  for (int i = 1; i <= zar->EntryCount(); ++i) {
    auto entry = zar->Entry(i);
    const std::string name = entry->RawPath().Bytes();
    const bool made = i <= static_cast<int>(std::size(table)) && table[i - 1].made;
    EXPECT_EQ(entry->Extract(Item("out/" + name)), made) << name << ": " << entry->ErrorMessage();
    EXPECT_EQ(fs::is_symlink(dir / "out" / name), made) << name;
    if (made) {
      EXPECT_EQ(fs::read_symlink(dir / "out" / name), table[i - 1].target);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "out" / name))) << name;
      EXPECT_FALSE(entry->ErrorMessage().empty()) << name;
    }
  }
  ExpectOutsideUntouched();
}

// A destination the file system refuses says why: the folder on the way that
// could not be made, with the system's reason, or the link not gone through.
TEST_F(ExtractDiskTest, RefusedDestinationsSayWhy) {
  WriteFile(dir / "file", "a file, not a folder");
  fs::create_directory_symlink(dir / "outside", dir / "out/lnk");
  const auto zar = OpenRead(Write("why.zip", {{"sub/f.txt", "f", false}, {"lnk/g.txt", "g", false}}));
  ASSERT_EQ(zar->EntryCount(), 2) << zar->ErrorMessage();
  const auto folderFailed = [&](const char* base, int cause) {
    return "Creating the folder \"" + (dir / base).string() +
           "\" failed: " + platform::SystemErrorText(cause);
  };
  struct Case {
    const char* base;
    int entry;
    std::string why;
  } const cases[] = {
      {"missing/base", 1, folderFailed("missing/base", ENOENT)},
      {"file/base", 1, folderFailed("file/base", ENOTDIR)},
      {"out", 2,
       "The way to the member passes the symbolic link \"" + (dir / "out/lnk").string() +
           "\", which is not followed"},
  };
  for (const Case& c : cases) {
    auto entry = zar->Entry(c.entry);
    EXPECT_EQ(entry->MakeDestination(Item(c.base), false), nullptr) << c.base;
    EXPECT_EQ(entry->ErrorMessage(), c.why) << c.base;
  }
  ExpectOutsideUntouched();
}

TEST_F(ExtractDiskTest, DestinationsStayBelowTheBase) {
  struct Case {
    std::string stored;
    const char* expected;  // relative to out; nullptr: refused
  };
  const Case table[] = {
      {"a/b/c.txt", "a/b/c.txt"},
      {"x//y", "x/y"},
      {"../evil", nullptr},
      {"/abs/evil", nullptr},
      {"a/../../evil", nullptr},
      {"lnk/evil", nullptr},
      {std::string("nul\0/evil", 9), nullptr},
      {"dir/../../x", nullptr},
      {std::string("made/nul\0", 9), nullptr},
  };
  fs::create_directory_symlink(dir / "outside", dir / "out/lnk");
  // zipfile cleans the names it is given, so placeholders of the same
  // length are written and then replaced in the file's bytes.
  std::string script = "names = [";
  for (const Case& c : table) {
    std::string quoted;
    for (char ch : c.stored) quoted += ch == '\0' ? std::string("\\x00") : std::string(1, ch);
    script += "'" + quoted + "', ";
  }
  script +=
      "]\n"
      "with zipfile.ZipFile('names.zip', 'w') as z:\n"
      "    for k, n in enumerate(names):\n"
      "        z.writestr(zipfile.ZipInfo(chr(65 + k) * len(n)), b'evil')\n"
      "data = open('names.zip', 'rb').read()\n"
      "for k, n in enumerate(names):\n"
      "    data = data.replace((chr(65 + k) * len(n)).encode(), n.encode(), 2)\n"
      "open('names.zip', 'wb').write(data)\n";
  Python(script);
  auto zar = OpenRead(dir / "names.zip");
  ASSERT_EQ(zar->EntryCount(), static_cast<int>(std::size(table))) << zar->ErrorMessage();
  for (int i = 1; i <= zar->EntryCount(); ++i) {
    const Case& c = table[i - 1];
    auto entry = zar->Entry(i);
    ASSERT_EQ(entry->RawPath().Bytes(), c.stored);
    const auto dest = entry->MakeDestination(Item("out"), false);
    if (c.expected == nullptr) {
      EXPECT_EQ(dest, nullptr) << c.stored << " -> " << (dest ? dest->PosixPath() : "");
      EXPECT_FALSE(entry->ErrorMessage().empty()) << c.stored << ": the refusal says why";
      continue;
    }
    ASSERT_NE(dest, nullptr) << c.stored;
    EXPECT_EQ(dest->PosixPath(), (dir / "out" / c.expected).string());
    EXPECT_FALSE(dest->Exists()) << "the item itself is not made";
    EXPECT_TRUE(fs::is_directory(fs::path(dest->PosixPath()).parent_path()));
  }
  // Nothing is made on the way for a name refused further on.
  EXPECT_FALSE(fs::exists(dir / "out/dir"));
  EXPECT_FALSE(fs::exists(dir / "out/made"));
  // The tree refuses the same names; whatever it did extract lies inside.
  auto root = zar->Tree(false);
  EXPECT_FALSE(root->ExtractInto(Item("out")));
  ExpectOutsideUntouched();
  for (const auto& name : Listing(dir)) {
    EXPECT_TRUE(name.rfind("out", 0) == 0 || name.rfind("outside", 0) == 0 ||
                name == "names.zip" || name == "make.py")
        << name;
  }

  // The tree, too, judges every name below before it makes anything.
  Python(
      "with zipfile.ZipFile('up.zip', 'w') as z:\n"
      "    Add(z, 'keep', b'k')\n"
      "    Add(z, 'dir/../../x', b'x')\n");
  auto up = OpenRead(dir / "up.zip");
  auto upRoot = up->Tree(false);
  EXPECT_FALSE(upRoot->ExtractInto(Item("tree")));
  EXPECT_EQ(upRoot->Child("dir")->Child("..")->LastErrorMessage(),
            "Refused an item whose name leads outside the destination folder: ..");
  EXPECT_FALSE(fs::exists(dir / "tree")) << "nothing is made";
}

// A link may climb only as far as its depth below the folder actually
// extracted into, which for a subtree is less than its depth in the archive.
TEST_F(ExtractDiskTest, LinksOfASubtreeStayInsideItsDestination) {
  Python(
      "with zipfile.ZipFile('sub.zip', 'w') as z:\n"
      "    Add(z, 'sub/', b'', attr=(0o40755 << 16) | 0x10)\n"
      "    Add(z, 'sub/up', b'../outside/victim', mode=0o120777)\n"
      "    Add(z, 'sub/in', b'../sub/f', mode=0o120777)\n");
  auto zar = OpenRead(dir / "sub.zip");
  auto root = zar->Tree(false);
  auto sub = root->Child("sub");
  ASSERT_NE(sub, nullptr);
  // Alone, each link lands in a folder it would climb out of.
  for (const char* name : {"up", "in"}) {
    auto node = sub->Child(name);
    ASSERT_NE(node, nullptr) << name;
    EXPECT_FALSE(node->ExtractInto(Item(std::string("out/") + name))) << name;
    EXPECT_EQ(node->LastErrorMessage(),
              "Refused a symbolic link that leads outside the destination folder: " +
                  std::string(name == std::string("up") ? "../outside/victim" : "../sub/f"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "out" / name))) << name;
  }
  EXPECT_FALSE(sub->ExtractInto(Item("out/sub")));
  EXPECT_TRUE(fs::is_empty(dir / "out/sub"));
  // Extracted with the whole tree, both stay inside.
  EXPECT_TRUE(root->ExtractInto(Item("whole"))) << sub->Child("up")->LastErrorMessage();
  EXPECT_EQ(fs::read_symlink(dir / "whole/sub/up"), "../outside/victim");
  EXPECT_EQ(fs::read_symlink(dir / "whole/sub/in"), "../sub/f");
  ExpectOutsideUntouched();
}

// Folders that stood before the extraction began (the one extracted into
// above all) keep their mode and dates, whatever folder members land on them.
TEST_F(ExtractDiskTest, FoldersThatWereThereKeepTheirModeAndDates) {
  fs::create_directories(dir / "src/sub");
  WriteFile(dir / "src/a.txt", "a");
  WriteFile(dir / "src/sub/b.txt", "b");
  std::string out;
  ASSERT_EQ(Shell("cd " + Quote((dir / "src").string()) +
                      " && chmod 0777 . sub && touch -d 2001-01-01 sub . && bsdtar -a -cf ../dot.zip .",
                  &out),
            0)
      << out;
  Python(
      "with zipfile.ZipFile('sub.zip', 'w') as z:\n"
      "    Add(z, 'sub/', b'', attr=(0o40777 << 16) | 0x10)\n"
      "    Add(z, 'sub/f', b'f')\n");
  struct Case {
    const char* what;
    const char* archive;
    const char* folder;  // below the destination; "" for the destination itself
  };
  for (const Case& c : {Case{"./ on the destination", "dot.zip", ""},
                        Case{"a member on a folder that was there", "sub.zip", "sub"}}) {
    fs::remove_all(dir / "dest");
    fs::create_directories(dir / "dest" / c.folder);
    fs::permissions(dir / "dest", fs::perms(0750));
    fs::permissions(dir / "dest" / c.folder, fs::perms(0750));
    auto zar = OpenRead(dir / c.archive);
    auto root = zar->Tree(false);
    ASSERT_TRUE(root->ExtractInto(Item("dest"))) << c.what << ": " << root->LastErrorMessage();
    for (const fs::path& folder : {dir / "dest", dir / "dest" / c.folder}) {
      EXPECT_EQ(ModeOf(folder) & 07777, 0750u) << c.what << ": " << folder;
      EXPECT_NE(YearOf(folder), 2001) << c.what << ": " << folder;
      EXPECT_NE(YearOf(folder), 2020) << c.what << ": " << folder;
    }
    // The members' own entries, taken one by one, leave it alone as well.
    for (int i = 1; i <= zar->EntryCount(); ++i) {
      auto entry = zar->Entry(i);
      auto destination = entry->MakeDestination(Item("dest"), false);
      ASSERT_NE(destination, nullptr) << c.what;
      EXPECT_TRUE(entry->Extract(destination)) << c.what << ": " << entry->ErrorMessage();
    }
    EXPECT_EQ(ModeOf(dir / "dest") & 07777, 0750u) << c.what;
    EXPECT_EQ(ModeOf(dir / "dest" / c.folder) & 07777, 0750u) << c.what;
  }
  EXPECT_EQ(ReadFile(dir / "dest/sub/f"), "f");
  // A folder the extraction makes takes the member's mode and date.
  auto zar = OpenRead(dir / "dot.zip");
  ASSERT_TRUE(zar->Tree(false)->ExtractInto(Item("fresh")));
  EXPECT_EQ(ReadFile(dir / "fresh/sub/b.txt"), "b");
  EXPECT_EQ(ModeOf(dir / "fresh/sub") & 07777, 0777u);
  EXPECT_EQ(YearOf(dir / "fresh/sub"), 2001);
}

// Taken one member at a time, a folder member that comes after its contents
// still sets the folder an earlier member of the extraction made; the
// destination and the folders that stood before it began stay as they were.
TEST_F(ExtractDiskTest, FolderMembersAfterTheirContentsSetTheFoldersTheExtractionMade) {
  Python(
      "with zipfile.ZipFile('late.zip', 'w') as z:\n"
      "    Add(z, 'sub/f', b'f')\n"
      "    Add(z, 'sub/', b'', attr=(0o40750 << 16) | 0x10)\n"
      "    Add(z, 'a/b/g', b'g')\n"
      "    Add(z, 'a/b/', b'', attr=(0o40710 << 16) | 0x10)\n"
      "    Add(z, 'a/', b'', attr=(0o40751 << 16) | 0x10)\n"
      "    Add(z, 'old/h', b'h')\n"
      "    Add(z, 'old/', b'', attr=(0o40777 << 16) | 0x10)\n"
      "    Add(z, './', b'', attr=(0o40777 << 16) | 0x10)\n");
  const mode_t mask = umask(0);
  umask(mask);
  for (const bool destinationWasThere : {true, false}) {
    SCOPED_TRACE(destinationWasThere ? "destination there" : "destination made on the way");
    fs::remove_all(dir / "dest");
    if (destinationWasThere) {
      fs::create_directories(dir / "dest");
      fs::permissions(dir / "dest", fs::perms(0700));
    }
    auto zar = OpenRead(dir / "late.zip");
    for (int i = 1; i <= zar->EntryCount(); ++i) {
      if (zar->Entry(i)->z_origEncodedName() == "old/h") {
        fs::create_directories(dir / "dest/old");
        fs::permissions(dir / "dest/old", fs::perms(0700));
      }
      auto entry = zar->Entry(i);
      auto destination = entry->MakeDestination(Item("dest"), false);
      ASSERT_NE(destination, nullptr) << entry->z_origEncodedName();
      EXPECT_TRUE(entry->Extract(destination))
          << entry->z_origEncodedName() << ": " << entry->ErrorMessage();
    }
    EXPECT_EQ(ReadFile(dir / "dest/sub/f"), "f");
    EXPECT_EQ(ReadFile(dir / "dest/a/b/g"), "g");
    EXPECT_EQ(ReadFile(dir / "dest/old/h"), "h");
    struct Made {
      const char* folder;
      mode_t mode;
    };
    for (const Made& made : {Made{"sub", 0750}, Made{"a/b", 0710}, Made{"a", 0751}}) {
      EXPECT_EQ(ModeOf(dir / "dest" / made.folder) & 07777, made.mode) << made.folder;
      EXPECT_EQ(YearOf(dir / "dest" / made.folder), 2020) << made.folder;
    }
    const mode_t destinationMode = destinationWasThere ? 0700 : 0777 & ~mask;
    EXPECT_EQ(ModeOf(dir / "dest") & 07777, destinationMode);
    EXPECT_NE(YearOf(dir / "dest"), 2020);
    EXPECT_EQ(ModeOf(dir / "dest/old") & 07777, 0700u) << "a folder that was there";
    EXPECT_NE(YearOf(dir / "dest/old"), 2020);
  }
}

// A folder the extraction made and that was then removed leaves its inode
// number free; a folder the user makes next may take it (ext2 and ext4 give
// it at once). That folder is the user's: a folder member landing on it gives
// it neither the archive's mode nor its date, whether the file system keeps
// birth times (ext4) or not (ext2 of small inodes, or any file system with
// birth times left out of the identity). Where nothing but the inode number
// is to be had (ramfs), no folder is taken for one the extraction made.
TEST_F(ExtractDiskTest, AFolderMadeLaterUnderAFreedInodeStaysTheUsers) {
  Python(
      "with zipfile.ZipFile('sub.zip', 'w') as z:\n"
      "    Add(z, 'sub/f.txt', b'f')\n"
      "    Add(z, 'sub/', b'', attr=(0o40751 << 16) | 0x10)\n");
  const mode_t mask = umask(0);
  umask(mask);
  const mode_t plainFolder = 0777 & ~mask;
  ASSERT_NE(plainFolder, 0751u) << "the archive's mode must differ from a new folder's";
  using Marks = platform::FolderItem::IdentityMarks;
  struct Where {
    const char* what;
    fs::path base;
    Marks marks;
    bool madeFoldersKnown;
  };
  std::vector<Where> places = {
      {"this file system", dir / "here", {}, true},
      {"this file system without birth times", dir / "unborn", {false, true}, true},
      {"this file system with neither birth times nor handles", dir / "bare", {false, false}, false},
  };
  std::string ext2Missing, ramfsMissing;
  const auto ext2 = platform::testing::MountedFileSystem::Ext2((dir / "ext2").string(),
                                                               (dir / "ext2.img").string(), ext2Missing);
  const auto ramfs = platform::testing::MountedFileSystem::Ramfs((dir / "ramfs").string(), ramfsMissing);
  if (ext2) places.push_back({"ext2 of 128-byte inodes", ext2->Path(), {}, true});
  if (ramfs) places.push_back({"ramfs", ramfs->Path(), {}, false});
  int usersFoldersShown = 0;
  for (const Where& where : places) {
    SCOPED_TRACE(where.what);
    struct Restore {
      Marks previous;
      ~Restore() { platform::FolderItem::UseIdentityMarks(previous); }
    } restore{platform::FolderItem::UseIdentityMarks(where.marks)};
    // A fresh archive object: what one extraction made is its own.
    auto zar = OpenRead(dir / "sub.zip");
    ASSERT_EQ(zar->EntryCount(), 2);
    auto file = zar->Entry(1);
    auto folder = zar->Entry(2);
    auto into = [&](const fs::path& base, archive::ZipEntry& entry) {
      auto destination = entry.MakeDestination(platform::FolderItem::FromPath(base.string()), false);
      EXPECT_NE(destination, nullptr) << entry.z_origEncodedName();
      if (!destination) return;
      EXPECT_TRUE(entry.Extract(destination)) << entry.z_origEncodedName() << ": " << entry.ErrorMessage();
    };
    const fs::path a = where.base / "A", b = where.base / "B";
    fs::create_directories(a);
    fs::create_directories(b);
    into(a, *file);
    ASSERT_EQ(ReadFile(a / "sub/f.txt"), "f");
    const std::uint64_t freed = platform::FolderItem::FromPath((a / "sub").string())->Inode();
    ASSERT_NE(freed, 0u);
    fs::remove_all(a / "sub");
    bool reused = false;
    for (int attempt = 0; attempt < 20 && !reused; ++attempt) {
      ASSERT_EQ(mkdir((b / "sub").c_str(), 0700), 0);
      reused = platform::FolderItem::FromPath((b / "sub").string())->Inode() == freed;
      if (!reused) fs::remove(b / "sub");
    }
    if (reused) {
      ASSERT_EQ(chmod((b / "sub").c_str(), 0700), 0);
      into(b, *folder);
      EXPECT_EQ(ModeOf(b / "sub") & 07777, 0700u) << "the user's folder keeps its mode";
      EXPECT_NE(YearOf(b / "sub"), 2020) << "and its date";
      into(b, *file);
      ASSERT_EQ(ReadFile(b / "sub/f.txt"), "f");
      ++usersFoldersShown;
    }

    // The folder the extraction made itself is still set by its member
    // where the file system tells it apart, and left as it is elsewhere.
    into(a, *file);
    into(a, *folder);
    EXPECT_EQ(ModeOf(a / "sub") & 07777, where.madeFoldersKnown ? 0751u : plainFolder);
    EXPECT_EQ(YearOf(a / "sub") == 2020, where.madeFoldersKnown);
  }
  // Other processes may take a freed inode of a shared file system first
  // (ramfs never gives one again); one place that showed it is enough.
  if (usersFoldersShown == 0) GTEST_SKIP() << "no file system gave the freed inode to the user's folder";
  if (!ext2) GTEST_SKIP() << "not shown on ext2: " << ext2Missing;
  if (!ramfs) GTEST_SKIP() << "not shown on ramfs: " << ramfsMissing;
}

TEST_F(ExtractDiskTest, TreesExtractContentsFirstAndGoOnPastAFailure) {
  Python(
      "with zipfile.ZipFile('tree.zip', 'w') as z:\n"
      "    Add(z, 'ro/', b'', attr=(0o40555 << 16) | 0x10)\n"
      "    Add(z, 'ro/f', b'inside a read-only folder')\n"
      "    Add(z, 'a', b'a')\n"
      "    Add(z, 'b', b'/etc/passwd', mode=0o120777)\n"
      "    Add(z, 'c', b'c')\n");
  auto zar = OpenRead(dir / "tree.zip");
  auto root = zar->Tree(false);
  EXPECT_FALSE(root->ExtractInto(Item("out")));
  EXPECT_EQ(root->LastErrorMessage(), "") << "the text stays on the failing node";
  EXPECT_EQ(root->Child("b")->LastErrorMessage(),
            "Refused a symbolic link that leads outside the destination folder: /etc/passwd");
  EXPECT_EQ(ReadFile(dir / "out/ro/f"), "inside a read-only folder");
  EXPECT_EQ(ModeOf(dir / "out/ro") & 07777, 0555u) << "the folder's own mode comes last";
  EXPECT_EQ(ReadFile(dir / "out/a"), "a");
  EXPECT_EQ(ReadFile(dir / "out/c"), "c") << "a failure costs only its own member";
  fs::permissions(dir / "out/ro", fs::perms(0755));

  WriteFile(dir / "file", "a file");
  EXPECT_FALSE(root->Child("ro")->ExtractInto(Item("file")));
  EXPECT_EQ(root->Child("ro")->LastErrorMessage(),
            "destination exists but is not a folder as required: " + (dir / "file").string());
  EXPECT_EQ(ReadFile(dir / "file"), "a file");

  auto empty = OpenRead(Write("empty.zip", {}));
  EXPECT_TRUE(empty->Tree(false)->ExtractInto(Item("new")));
  EXPECT_TRUE(fs::is_directory(dir / "new"));
  ExpectOutsideUntouched();
}

// Runs a step of the test's own at the first progress report, which comes
// while a member is under way: between the engine's calls on the disk.
class SteppingMonitor : public StoppingMonitor {
 public:
  explicit SteppingMonitor(std::function<void()> step) : StoppingMonitor(-1), step_(std::move(step)) {}
  void NotifyProgress(archive::ZipEntry* entry, std::int64_t total, std::int64_t done, bool& stop) override {
    if (reports == 0) step_();
    StoppingMonitor::NotifyProgress(entry, total, done, stop);
  }

 private:
  std::function<void()> step_;
};

// Whoever can write in the destination while an extraction runs may swap a
// folder the extraction made for a link to a folder outside. Every later
// member of that folder still lands in the folder that was made (now under
// the name it was moved to), or fails with its reason; nothing is written
// through the link: no data, no resource fork or Finder information, and no
// rename to the member's Mac name (a file outside with the member's name
// keeps its own). Both the caller's own walk (MakeDestination, then Extract)
// and the tree's are swapped between the engine's calls.
TEST_F(ExtractDiskTest, AFolderSwappedForALinkMeanwhileIsNeverGoneThrough) {
  Python(
      "with zipfile.ZipFile('swap.zip', 'w') as z:\n"
      "    Add(z, 'd/a.txt', b'first')\n"
      "    Add(z, 'd/e/inner.txt', b'inner')\n");
  {
    // Mac data sends the member down the hidden-name road, and its Mac name
    // "a\b" replaces the cleaned "a-b" once the file is in place.
    auto zar = std::make_shared<archive::ZipArchive>();
    ASSERT_TRUE(zar->Open(Item("swap.zip"), true)) << zar->ErrorMessage();
    const auto header = zar->MakeMacBinaryHeader(4, 4, "a\\b", "TEXT", "ttxt", nullptr, nullptr);
    ASSERT_GT(zar->z_zip(std::make_shared<io::StringReader>("data"), 4, std::make_shared<io::StringReader>("fork"),
                         4, header, "d/a-b", nullptr, nullptr, true),
              0)
        << zar->ErrorMessage();
    ASSERT_TRUE(zar->Close());
  }
  WriteFile(dir / "outside/a-b", "outside's own");
  char probe[8] = {};
  const bool attributesKept = setxattr((dir / "outside/a-b").c_str(), "user.probe", "x", 1, 0) == 0 &&
                              removexattr((dir / "outside/a-b").c_str(), "user.probe") == 0;
  const auto swap = [&] {
    fs::rename(dir / "out/d", dir / "out/moved");
    fs::create_directory_symlink(dir / "outside", dir / "out/d");
  };
  const auto expectLandedInTheMadeFolder = [&](bool ok, const std::string& message, const std::string& landed,
                                               const std::string& content) {
    EXPECT_EQ(Listing(dir / "outside"), (std::vector<std::string>{"a-b", "victim"}));
    EXPECT_EQ(ReadFile(dir / "outside/victim"), "untouched");
    EXPECT_EQ(ReadFile(dir / "outside/a-b"), "outside's own");
    for (const char* name : {"user.com.apple.FinderInfo", "user.com.apple.ResourceFork"}) {
      EXPECT_LT(getxattr((dir / "outside/a-b").c_str(), name, probe, sizeof probe), 0) << name;
    }
    if (!ok) {
      EXPECT_FALSE(message.empty()) << "a failure says why";
      return;
    }
    EXPECT_EQ(ReadFile(dir / "out/moved" / landed), content);
    if (landed == "a\\b" && attributesKept) {
      EXPECT_EQ(getxattr((dir / "out/moved/a\\b").c_str(), "user.com.apple.ResourceFork", probe, sizeof probe), 4);
      platform::FinderInfo info;
      EXPECT_EQ(platform::GetFinderInfo(*Item("out/moved/a\\b"), info), platform::kNoErr);
      EXPECT_EQ(info.Type(), "TEXT");
    }
  };
  const std::pair<std::int32_t, std::pair<std::string, std::string>> members[] = {
      {2, {"e/inner.txt", "inner"}},
      {3, {"a\\b", "data"}},
  };
  // The caller walks in one call, or a step a component; in steps "d" is
  // made by the second one, and swapped before the rest.
  for (const bool inSteps : {false, true}) {
    for (const auto& [index, landed] : members) {
      SCOPED_TRACE(landed.first + (inSteps ? " in steps" : " in one call"));
      fs::remove_all(dir / "out");
      fs::create_directory(dir / "out");
      auto zar = OpenRead(dir / "swap.zip");
      auto entry = zar->Entry(index);
      archive::ZipEntry::FolderItemPtr dest;
      if (inSteps) {
        std::vector<platform::Text> components;
        entry->GetPath(components);
        dest = Item("out");
        for (std::size_t i = 0; i < components.size() && dest; ++i) {
          dest = entry->MakeDestinationChild(dest, components[i], false);
          if (i == 1) swap();
        }
      } else {
        dest = entry->MakeDestination(Item("out"), false);
        swap();
      }
      ASSERT_NE(dest, nullptr) << entry->ErrorMessage();
      const bool ok = entry->Extract(dest);
      EXPECT_TRUE(ok) << entry->ErrorMessage();
      expectLandedInTheMadeFolder(ok, entry->ErrorMessage(), landed.first, landed.second);
    }
  }
  fs::remove_all(dir / "out");
  fs::create_directory(dir / "out");
  {
    auto zar = OpenRead(dir / "swap.zip");
    zar->SetProgressMonitor(std::make_shared<SteppingMonitor>(swap));
    auto root = zar->Tree(false);
    const bool ok = root->ExtractInto(Item("out"));
    EXPECT_TRUE(ok);
    expectLandedInTheMadeFolder(ok, root->LastErrorMessage(), "e/inner.txt", "inner");
    EXPECT_EQ(ReadFile(dir / "out/moved/a.txt"), "first");
    expectLandedInTheMadeFolder(ok, root->LastErrorMessage(), "a\\b", "data");
  }
}

// Where the system refuses to link a file made without a name into its
// folder for another reason than a taken name, the member is written under
// a hidden name and renamed, whole and with its mode, rather than failed.
TEST_F(ExtractDiskTest, AFileThatCannotBeLinkedInIsWrittenByName) {
  Python(
      "with zipfile.ZipFile('link.zip', 'w') as z:\n"
      "    Add(z, 'one.txt', b'one', mode=0o100640)\n"
      "    Add(z, 'sub/two.txt', b'two' * 1000, mode=0o100604)\n");
  WriteFile(dir / "out/one.txt", "the user's");
  for (const int refusal : {EPERM, EXDEV, ENOENT}) {
    SCOPED_TRACE(refusal);
    const int before = platform::UnnamedFile::RefuseLinksForTests(refusal);
    auto zar = OpenRead(dir / "link.zip");
    auto root = zar->Tree(false);
    const bool ok = root->ExtractInto(Item("out"));
    platform::UnnamedFile::RefuseLinksForTests(before);
    EXPECT_TRUE(ok) << root->LastErrorMessage();
    EXPECT_EQ(ReadFile(dir / "out/one.txt"), "one");
    std::string two;
    for (int k = 0; k < 1000; ++k) two += "two";
    EXPECT_EQ(ReadFile(dir / "out/sub/two.txt"), two);
    EXPECT_EQ(ModeOf(dir / "out/one.txt") & 07777, 0640u);
    EXPECT_EQ(ModeOf(dir / "out/sub/two.txt") & 07777, 0604u);
    EXPECT_EQ(Listing(dir / "out"), (std::vector<std::string>{"one.txt", "sub", "sub/two.txt"}))
        << "nothing hidden is left";
  }
}

// Under a file-size limit a member past it fails with the system's reason,
// as a full disk does, instead of the process being ended by SIGXFSZ; the
// file that stood at its name and the members before it stay whole, and
// nothing half-written is left. Run in a child process, whose limit and
// signal disposition are its own.
TEST_F(ExtractDiskTest, AFileSizeLimitFailsTheMemberWithItsReason) {
  Python(
      "with zipfile.ZipFile('big.zip', 'w') as z:\n"
      "    Add(z, 'small.txt', b's' * 1000)\n"
      "    Add(z, 'big.bin', os.urandom(300000), method=zipfile.ZIP_STORED)\n");
  WriteFile(dir / "out/big.bin", "the user's");
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(channel[0]);
    platform::IgnoreFileSizeSignal();
    const struct rlimit limit { 64 * 1024, 64 * 1024 };
    std::string message = "the limit could not be set";
    bool ok = false;
    auto zar = std::make_shared<archive::ZipArchive>();
    if (setrlimit(RLIMIT_FSIZE, &limit) == 0 && zar->Open(Item("big.zip"), false)) {
      auto root = zar->Tree(false);
      ok = root->ExtractInto(Item("out"));
      message = root->Child("big.bin")->LastErrorMessage();
    }
    const ssize_t written = write(channel[1], message.data(), message.size());
    _exit(ok || written < 0 ? 2 : 1);
  }
  close(channel[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<std::size_t>(n));
  close(channel[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 1) << message;
  EXPECT_EQ(message, "File write error (disk full?): File too large");
  EXPECT_EQ(ReadFile(dir / "out/big.bin"), "the user's");
  EXPECT_EQ(ReadFile(dir / "out/small.txt"), std::string(1000, 's'));
  EXPECT_EQ(Listing(dir / "out"), (std::vector<std::string>{"big.bin", "small.txt"})) << "nothing half-written";
}

}  // namespace
}  // namespace enginetest
