// A member takes the name of what stands at its destination only once it is
// whole and finished: damage found while its data is read, Mac data the file
// system refuses, a write refused for room or size, a stop and a killed
// process all leave the user's file as it was, and no unfinished file behind.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ExtractSupport.h"
#include "platform/ExtendedAttributes.h"
#include "tests/platform/AttributeStores.h"
#include "tests/platform/MountedFileSystem.h"
#include "tests/platform/OrdinaryUser.h"

namespace enginetest {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Noise(std::size_t n) {
  std::string s(n, '\0');
  std::uint32_t x = 12345;
  for (char& c : s) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  return s;
}

class ExtractReplaceTest : public ExtractTest {
 protected:
  void SetUp() override {
    ExtractTest::SetUp();
    fs::create_directory(dir / "out");
  }

  // An archive of one member named m whose data is made with z_zip.
  fs::path MacBinary(const std::string& name, std::size_t forkLength) {
    auto zar = std::make_shared<archive::ZipArchive>();
    EXPECT_TRUE(zar->Open(Item(name), true));
    const std::string fork(forkLength, 'R');
    EXPECT_GT(zar->z_zip(std::make_shared<io::StringReader>("DATA"), 4,
                         forkLength ? std::make_shared<io::StringReader>(fork) : nullptr,
                         static_cast<std::int32_t>(forkLength),
                         zar->MakeMacBinaryHeader(4, static_cast<std::int32_t>(forkLength), "m", "TEXT",
                                                  "ttxt", nullptr, nullptr),
                         "m", nullptr, nullptr, true),
              0)
        << zar->ErrorMessage();
    EXPECT_TRUE(zar->Close());
    return dir / name;
  }

  static constexpr std::string_view kKept = "(the file that stood at the destination was kept as it was)";
};

// Each way a member fails once its data is read, over a file of the user's:
// extracted alone, kept on failure, and through the folder tree.
TEST_F(ExtractReplaceTest, DamageFoundWhileReadingLeavesTheUsersFile) {
  const std::string data = Noise(60000);
  // Where the first member's data begin.
  auto dataAt = [](const std::string& bytes) -> std::size_t {
    const std::size_t local = U32(bytes, CentralRecord(bytes, 0) + 42);
    return local + 30 + U16(bytes, local + 26) + U16(bytes, local + 28);
  };
  std::string crc = ReadFile(Write("crc.zip", {{"m", data, true}}));
  for (const std::size_t at : {std::size_t{U32(crc, CentralRecord(crc, 0) + 42)} + 14, CentralRecord(crc, 0) + 16}) {
    Put32(crc, at, U32(crc, at) ^ 1);
  }
  std::string bad = ReadFile(Write("bad.zip", {{"m", data, true}}));
  const std::size_t badData = dataAt(bad);
  for (std::size_t i = 200; i < 400; ++i) bad[badData + i] = static_cast<char>(0xFF);
  // Deflate data that stop half way: the rest of the member is zeros.
  std::string cut = ReadFile(Write("cut.zip", {{"m", data, true}}));
  const std::size_t cutData = dataAt(cut);
  const std::size_t half = U32(cut, CentralRecord(cut, 0) + 20) / 2;
  for (std::size_t i = half; i < 2 * half; ++i) cut[cutData + i] = '\0';
  std::string storedCrc = ReadFile(Write("stored.zip", {{"m", data, false}}));
  storedCrc[dataAt(storedCrc) + 100] ^= 1;
  archive::ZipArchive maker;
  const std::string header =
      maker.MakeMacBinaryHeader(1000, 0, "m", "TEXT", "ttxt", nullptr, nullptr)->ToString();
  const std::string past = ReadFile(Write("past.zip", {{"m", header + "0123456789", false}}));
  // A companion whose data do not match its checksum.
  std::string companion =
      ReadFile(Write("companion.zip", {{"m", "data", true}, {"._m", CompanionBytes(), false}}));
  Put32(companion, U32(companion, CentralRecord(companion, 1) + 42) + 14, 1);
  Put32(companion, CentralRecord(companion, 1) + 16, 1);
  Python(
      "with zipfile.ZipFile('link.zip', 'w') as z:\n"
      "    Add(z, 'm', b'/etc/passwd', mode=0o120777)\n");
  const std::string link = ReadFile(dir / "link.zip");
  struct Case {
    const char* what;
    const std::string& archive;
    std::string message;
    bool stop;           // a monitor asks for a stop
    bool keptOnFailure;  // a kept output would have taken a free name
  };
  const Case cases[] = {
      {"checksum", crc, "Checksum error", false, true},
      {"stored checksum", storedCrc, "Checksum error", false, true},
      {"bad deflate data", bad, "", false, true},
      {"deflate data cut short", cut, "", false, true},
      {"forks past the member's end", past, "Data appears to be corrupted", false, true},
      {"damaged companion", companion, "Mac meta data is damaged: ", false, true},
      {"link leaving the folder", link, "Refused a symbolic link", false, false},
      {"stopped", crc, "Aborted", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "damaged.zip", c.archive);
    auto zar = OpenRead(dir / "damaged.zip");
    ASSERT_EQ(zar->EntryCount(), 1) << zar->ErrorMessage();
    auto arm = [&] {
      if (c.stop) zar->SetProgressMonitor(std::make_shared<StoppingMonitor>(1));
    };
    auto entry = zar->Entry(1);
    WriteFile(dir / "out/m", "mine");
    arm();
    EXPECT_FALSE(entry->Extract(Item("out/m")));
    EXPECT_NE(entry->ErrorMessage().find(c.message), std::string::npos) << entry->ErrorMessage();
    EXPECT_EQ(ReadFile(dir / "out/m"), "mine");
    EXPECT_EQ(Names(dir / "out"), std::vector<std::string>{"m"});

    arm();
    EXPECT_FALSE(entry->Extract(Item("out/m"), true, true, true, false));
    EXPECT_EQ(entry->ErrorMessage().find(kKept) != std::string::npos, c.keptOnFailure)
        << entry->ErrorMessage();
    EXPECT_EQ(ReadFile(dir / "out/m"), "mine");
    EXPECT_EQ(Names(dir / "out"), std::vector<std::string>{"m"});

    arm();
    EXPECT_FALSE(zar->Tree(false)->ExtractInto(Item("out")));
    EXPECT_EQ(ReadFile(dir / "out/m"), "mine");
    EXPECT_EQ(Names(dir / "out"), std::vector<std::string>{"m"});

    // Where nothing stood, a failure leaves nothing either.
    fs::remove(dir / "out/m");
    arm();
    EXPECT_FALSE(entry->Extract(Item("out/m")));
    EXPECT_TRUE(fs::is_empty(dir / "out"));
  }
}

// A whole member replaces a file or a link of the member's name, also at
// the longest name a file system takes, and leaves nothing beside it.
TEST_F(ExtractReplaceTest, AWholeMemberReplacesWhatStoodThere) {
  const std::string name(255, 'n');
  Python(
      "with zipfile.ZipFile('good.zip', 'w') as z:\n"
      "    Add(z, 'f', b'new', mode=0o100444)\n"
      "    Add(z, 'l', b'f', mode=0o120777)\n"
      "    Add(z, '" +
      name + "', b'long')\n");
  WriteFile(dir / "out/f", "mine");
  WriteFile(dir / "out/l", "mine");
  WriteFile(dir / "out" / name, "mine");
  WriteFile(dir / "victim", "untouched");
  fs::create_symlink(dir / "victim", dir / "out/f2");
  auto zar = OpenRead(dir / "good.zip");
  auto root = zar->Tree(false);
  ASSERT_TRUE(root->ExtractInto(Item("out"))) << root->LastErrorMessage();
  EXPECT_EQ(ReadFile(dir / "out/f"), "new");
  EXPECT_EQ(ModeOf(dir / "out/f") & 07777, 0444u);
  EXPECT_EQ(fs::read_symlink(dir / "out/l"), "f");
  EXPECT_EQ(ReadFile(dir / "out" / name), "long");
  ASSERT_TRUE(zar->Entry(1)->Extract(Item("out/f2"))) << zar->Entry(1)->ErrorMessage();
  EXPECT_FALSE(fs::is_symlink(dir / "out/f2")) << "the link itself is replaced";
  EXPECT_EQ(ReadFile(dir / "victim"), "untouched");
  EXPECT_EQ(Names(dir / "out"), (std::vector<std::string>{"f", "f2", "l", name}));
}

// Mac data the file system refuses fails the member while its data stays
// where nothing stood; a file of the user's stays instead, and the failure
// says so.
TEST_F(ExtractReplaceTest, RefusedMacDataNeverTakesTheUsersFile) {
  MacBinary("fork.zip", 300);
  MacBinary("finder.zip", 0);
  platform::ScopedAttributeStore none(std::make_shared<platform::testing::NoAttributes>());
  for (const char* archive : {"fork.zip", "finder.zip"}) {
    SCOPED_TRACE(archive);
    auto zar = OpenRead(dir / archive);
    WriteFile(dir / "out/m", "mine");
    EXPECT_FALSE(zar->Entry(1)->Extract(Item("out/m")));
    EXPECT_NE(zar->Entry(1)->ErrorMessage().find("could not be stored"), std::string::npos);
    EXPECT_NE(zar->Entry(1)->ErrorMessage().find(kKept), std::string::npos) << zar->Entry(1)->ErrorMessage();
    EXPECT_EQ(ReadFile(dir / "out/m"), "mine");
    EXPECT_EQ(Names(dir / "out"), std::vector<std::string>{"m"});
    fs::remove(dir / "out/m");
    EXPECT_FALSE(zar->Entry(1)->Extract(Item("out/m")));
    EXPECT_EQ(ReadFile(dir / "out/m"), "DATA");
    fs::remove(dir / "out/m");
  }
}

// A write refused for room on a small file system, or past the process's
// file size limit, fails the member with the system's reason; a process
// killed for that limit half way leaves nothing of its unfinished file (it
// has no name until it is whole).
TEST_F(ExtractReplaceTest, AWriteRefusedOrKilledHalfWayLeavesTheUsersFile) {
  const std::string big = Noise(1 << 20);
  auto zar = OpenRead(Write("big.zip", {{"m", big, true}}));
  auto small = OpenRead(Write("small.zip", {{"m", "small", true}}));

  std::string missing;
  const auto tmpfs = platform::testing::MountedFileSystem::Tmpfs((dir / "small").string(), 256 * 1024, missing);
  if (tmpfs) {
    const fs::path out = tmpfs->Path();
    WriteFile(out / "m", "mine");
    EXPECT_FALSE(zar->Entry(1)->Extract(platform::FolderItem::FromPath((out / "m").string())));
    EXPECT_EQ(zar->Entry(1)->ErrorMessage(), "File write error (disk full?): No space left on device");
    EXPECT_EQ(ReadFile(out / "m"), "mine");
    EXPECT_EQ(Names(out), std::vector<std::string>{"m"});
    EXPECT_TRUE(small->Entry(1)->Extract(platform::FolderItem::FromPath((out / "m").string())))
        << small->Entry(1)->ErrorMessage();
    EXPECT_EQ(ReadFile(out / "m"), "small");
  }

  // In a child, so that the limit and its signal stay there.
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "refused");
    fs::remove_all(dir / "out");
    fs::create_directory(dir / "out");
    WriteFile(dir / "out/m", "mine");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (!killed) signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit = {64 * 1024, 64 * 1024};
      setrlimit(RLIMIT_FSIZE, &limit);
      const bool ok = zar->Entry(1)->Extract(Item("out/m"));
      _exit(ok ? 0 : zar->Entry(1)->ErrorMessage() == "File write error (disk full?): File too large" ? 3
                                                                                                      : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (killed) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), 3);
    }
    EXPECT_EQ(ReadFile(dir / "out/m"), "mine");
    EXPECT_EQ(Names(dir / "out"), std::vector<std::string>{"m"});
  }
  if (!tmpfs) GTEST_SKIP() << "not shown on a full file system: " << missing;
}

// Where the system refuses to make a member's file or folder, the member's
// failure keeps the system's reason after its own text: in a folder that may
// not be written, and in one that may not even be searched, whether the
// member is extracted onto its own destination, through the destination its
// name makes, or with the whole tree.
TEST_F(ExtractReplaceTest, RefusalsToMakeTheFileOrFolderSayTheSystemsReason) {
  auto zar = OpenRead(Write("r.zip", {{"f", "data", true}, {"d/", "", false}, {"s/g", "data", true}}));
  fs::create_directory(dir / "own");
  struct Case {
    const char* name;
    mode_t mode;
  };
  const Case cases[] = {{"written", 0555}, {"searched", 0666}};
  const std::string result = platform::testing::AsOrdinaryUser(dir.string(), (dir / "own").string(), [&] {
    std::string seen;
    for (const Case& c : cases) {
      const std::string locked = (dir / "own").string() + "/" + c.name;
      if (mkdir(locked.c_str(), c.mode) != 0 || chmod(locked.c_str(), c.mode) != 0) return std::string("no folder");
      seen += std::string(c.name) + "\n";
      for (const int index : {1, 2}) {
        const auto entry = zar->Entry(index);
        entry->Extract(platform::FolderItem::FromPath(locked + (index == 1 ? "/f" : "/d")));
        seen += entry->ErrorMessage() + "\n";
      }
      const auto entry = zar->Entry(3);
      if (!entry->MakeDestination(platform::FolderItem::FromPath(locked), false)) seen += entry->ErrorMessage() + "\n";
      const auto tree = zar->Tree(false);
      tree->ExtractInto(platform::FolderItem::FromPath(locked + "/s"));
      seen += tree->LastErrorMessage() + "\n";
    }
    return seen;
  });
  const std::string denied = platform::SystemErrorText(EACCES);
  std::string expected;
  for (const Case& c : cases) {
    const std::string folder = (dir / "own" / c.name / "s").string();
    expected += std::string(c.name) + "\n";
    expected += "Creating destination file failed: " + denied + "\n";
    expected += "Folder creation failed: " + denied + "\n";
    expected += "Creating the folder \"" + folder + "\" failed: " + denied + "\n";
    expected += "Folder creation failed: " + folder + ": " + denied + "\n";
  }
  EXPECT_EQ(result, expected);
  fs::permissions(dir / "own/searched", fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(dir / "own/written"));
  EXPECT_TRUE(fs::is_empty(dir / "own/searched"));
}

}  // namespace
}  // namespace enginetest
