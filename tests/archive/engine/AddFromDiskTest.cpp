// Adding disk folders: the job's pages folder read back by the peers, entry
// order and attributes, size estimates, and clean failures.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <random>

#include "TreeTestSupport.h"
#include "archive/entries/ZipProgressNotifier.h"
#include "io/KrolsFolderItem.h"
#include "platform/Date.h"
#include "platform/Exceptions.h"
#include "tests/platform/OrdinaryUser.h"

namespace enginetest {
namespace {

// Compares a source folder with an archive (read by Python's zipfile) or with
// an extracted copy: the same items, bytes, link targets and modes. Prints
// "OK" or one line per difference.
constexpr const char* kCompareScript = R"PY(
import os, stat, sys, zipfile
kind_arg, target, source, prefix, hidden = sys.argv[1:6]

def walk(root):
    found = {}
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, root)] = path
    return found

def describe(path):
    st = os.lstat(path)
    if stat.S_ISLNK(st.st_mode):
        return ("link", os.readlink(path).encode(), st.st_mode)
    if stat.S_ISDIR(st.st_mode):
        return ("dir", b"", st.st_mode)
    with open(path, "rb") as f:
        return ("file", f.read(), st.st_mode)

expected = {k: describe(v) for k, v in walk(source).items()
            if hidden == "hidden" or not any(c.startswith(".") for c in k.split(os.sep))}
problems = []
if kind_arg == "zipfile":
    z = zipfile.ZipFile(target)
    if z.testzip() is not None:
        problems.append("bad CRC")
    got = {}
    for info in z.infolist():
        if info.filename == prefix + "/":
            continue
        rel = info.filename[len(prefix) + 1:].rstrip("/")
        mode = info.external_attr >> 16
        kind = "dir" if stat.S_ISDIR(mode) else "link" if stat.S_ISLNK(mode) else "file"
        got[rel] = (kind, b"" if kind == "dir" else z.read(info), mode)
else:
    got = {k: describe(v) for k, v in walk(os.path.join(target, prefix)).items()}
for key in sorted(set(expected) | set(got)):
    if key not in got:
        problems.append("missing " + key)
    elif key not in expected:
        problems.append("extra " + key)
    elif expected[key][:2] != got[key][:2]:
        problems.append("content " + key)
    elif expected[key][2] != got[key][2]:
        problems.append("mode %s %o %o" % (key, expected[key][2], got[key][2]))
print("\n".join(problems) or "OK")
)PY";

class AddFromDiskTest : public TreeTest {
 protected:
  // The job's pages folder: 100 page files of varied size, mode and
  // compressibility (one empty), a subfolder, a hidden file, a link to a page,
  // a link to a folder outside and a link to the folder itself.
  std::filesystem::path MakePages() {
    std::mt19937 random(7);
    const auto pages = Folder("Pages");
    for (int i = 1; i <= 100; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Pages/page-%03d.jpg", i);
      std::string data(i == 50 ? 0 : 500 + random() % 20000, '\0');
      for (auto& byte : data) byte = static_cast<char>(i % 3 == 0 ? 'a' + random() % 4 : random());
      File(name, data, i % 10 == 0 ? 0600 : (i % 7 == 0 ? 0755 : 0644));
    }
    File("Pages/extras/credits.txt", "drawn by hand\n");
    File("Pages/extras/notes.txt", std::string(3000, 'n'), 0640);
    Folder("Pages/extras", 0750);
    File("Pages/.meta", "hidden");
    File("outside/secret.txt", "must stay out");
    symlink("page-001.jpg", (pages / "cover.jpg").c_str());
    symlink((dir / "outside").c_str(), (pages / "outside").c_str());
    symlink(".", (pages / "loop").c_str());  // a cycle, were links followed
    return pages;
  }

  std::string Compare(const std::string& how, const std::filesystem::path& target,
                      const std::filesystem::path& source, const std::string& prefix,
                      bool hidden) {
    WriteFile(dir / "compare.py", kCompareScript);
    std::string out;
    Shell("python3 " + Quote((dir / "compare.py").string()) + " " + how + " " +
              Quote(target.string()) + " " + Quote(source.string()) + " " + Quote(prefix) + " " +
              (hidden ? "hidden" : "visible"),
          &out);
    return out;
  }

  static archive::ZipEntryPtr EntryNamed(archive::ZipArchive& zar, const std::string& name) {
    const std::int32_t index = zar.EntryIdxByRawPath(name, 1);
    return index > 0 ? zar.Entry(index) : nullptr;
  }
};

TEST_F(AddFromDiskTest, JobsPagesFolderIsReadBackByThePeersByteForByte) {
  const auto pages = MakePages();
  auto zar = Create("job.cbz");
  auto root = zar->Tree(false);
  auto node = root->StoreFolderItem(At(pages), true, 0, 0);
  ASSERT_NE(node, nullptr) << root->LastErrorMessage();
  EXPECT_EQ(root->LastErrorMessage(), "");

  // The folder entry, the folder's non-folder items in name order, then the subfolder.
  std::vector<std::string> expected{"Pages/", "Pages/.meta", "Pages/cover.jpg", "Pages/loop",
                                    "Pages/outside"};
  for (int i = 1; i <= 100; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Pages/page-%03d.jpg", i);
    expected.push_back(name);
  }
  for (const char* name : {"Pages/extras/", "Pages/extras/credits.txt", "Pages/extras/notes.txt"}) {
    expected.push_back(name);
  }
  EXPECT_EQ(Listing(*zar), expected);
  EXPECT_EQ(node->Count(), 105);
  EXPECT_EQ(root->TotalItemCount(), 1 + 1 + 105 + 2);  // root, Pages, its items, extras' two

  // Links are stored as links, their target text as data; nothing behind them got in.
  for (const char* name : {"Pages/cover.jpg", "Pages/outside", "Pages/loop"}) {
    auto entry = EntryNamed(*zar, name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ((static_cast<std::uint32_t>(entry->ExternalFileAttributes()) >> 16) & 0xF000, 0xA000u);
    EXPECT_EQ(entry->OSMadeBy(), 3);
  }
  EXPECT_EQ(EntryNamed(*zar, "Pages/cover.jpg")->Size(), std::string("page-001.jpg").size());
  for (const auto& name : Listing(*zar)) EXPECT_EQ(name.find("secret"), std::string::npos);

  // Unix modes in the high half; in the low byte the UTF-8 mark, bit 1 for
  // hidden items and the writer's MS-DOS folder bit.
  struct Attributes {
    const char* name;
    std::uint32_t value;
  };
  for (const Attributes& a : {Attributes{"Pages/page-001.jpg", 0x81A40001},
                              Attributes{"Pages/page-007.jpg", 0x81ED0001},
                              Attributes{"Pages/page-010.jpg", 0x81800001},
                              Attributes{"Pages/.meta", 0x81A40003},
                              Attributes{"Pages/extras/", 0x41E80011}}) {
    auto entry = EntryNamed(*zar, a.name);
    ASSERT_NE(entry, nullptr) << a.name;
    EXPECT_EQ(static_cast<std::uint32_t>(entry->ExternalFileAttributes()), a.value) << a.name;
    EXPECT_EQ(entry->OSMadeBy(), 3) << a.name;
  }
  EXPECT_EQ(EntryNamed(*zar, "Pages/page-001.jpg")->CompressionMethod(), 8);
  EXPECT_EQ(EntryNamed(*zar, "Pages/page-050.jpg")->CompressionMethod(), 0);
  ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();

  const auto cbz = dir / "job.cbz";
  EXPECT_EQ(Compare("zipfile", cbz, pages, "Pages", true), "OK\n");
  std::string out;
  ASSERT_EQ(Shell("unzip -q " + Quote(cbz.string()) + " -d " + Quote((dir / "unzipped").string()), &out), 0)
      << out;
  EXPECT_EQ(Compare("folder", dir / "unzipped", pages, "Pages", true), "OK\n");
}

TEST_F(AddFromDiskTest, InvisibleItemsOnlyWithTheFlag) {
  const auto pages = MakePages();
  auto zar = Create("visible.cbz");
  auto root = zar->Tree(false);
  ASSERT_NE(root->StoreFolderItem(At(pages), false, 0, 0), nullptr) << root->LastErrorMessage();
  EXPECT_EQ(EntryNamed(*zar, "Pages/.meta"), nullptr);
  ASSERT_TRUE(zar->Close());
  EXPECT_EQ(Compare("zipfile", dir / "visible.cbz", pages, "Pages", false), "OK\n");
}

TEST_F(AddFromDiskTest, FolderContentsComeFilesFirstThenEachSubfolderDepthFirst) {
  const auto src = Folder("src");
  File("src/s/b.jpg", "b");
  File("src/c.jpg", "cc");
  File("src/a.jpg", "");
  File("src/t/u/v.jpg", "vvvv");
  Folder("src/s");
  auto zar = Create();
  ASSERT_TRUE(zar->AddFolderContents(At(src), "x", 0, archive::MacAliasHandling::KeepAlias, true))
      << zar->ErrorMessage();
  EXPECT_EQ(Listing(*zar), (std::vector<std::string>{"x/a.jpg", "x/c.jpg", "x/s/", "x/s/b.jpg",
                                                     "x/t/", "x/t/u/", "x/t/u/v.jpg"}));
  EXPECT_EQ(zar->Entry(1)->Size(), 0u);  // a zero-length file is stored
  EXPECT_EQ(static_cast<std::uint32_t>(zar->Entry(3)->ExternalFileAttributes()), 0x41ED0011u);
  EXPECT_EQ(zar->CalcFolderSize(At(src), 0, archive::MacAliasHandling::KeepAlias, true), 7);
  File("src/.hidden", "hhh");
  EXPECT_EQ(zar->CalcFolderSize(At(src), 0, archive::MacAliasHandling::KeepAlias, false), 7);
  EXPECT_EQ(zar->CalcFolderSize(At(src), 0, archive::MacAliasHandling::KeepAlias, true), 10);
  EXPECT_EQ(zar->CalcItemSize(At(src / "s"), 2), 128);
  EXPECT_EQ(zar->CalcItemSize(At(src / "s/b.jpg"), 2), 256);
  EXPECT_EQ(zar->CalcItemSize(At(src / "t/u/v.jpg"), 0), 4);

  // The destination path "" is the root, and an empty folder adds nothing.
  const auto empty = Folder("empty");
  ASSERT_TRUE(zar->AddFolderContents(At(src / "s"), "", 0, archive::MacAliasHandling::KeepAlias, true));
  EXPECT_EQ(Listing(*zar).back(), "b.jpg");
  EXPECT_TRUE(zar->AddFolderContents(At(empty), "e", 0, archive::MacAliasHandling::KeepAlias, true));
  EXPECT_EQ(zar->CalcFolderSize(At(empty), 0, archive::MacAliasHandling::KeepAlias, true), 0);
  EXPECT_EQ(zar->EntryCount(), 8);

  // An empty pages folder gives just its folder entry.
  auto root = zar->Tree(true);
  auto node = root->StoreFolderItem(At(empty), true, 0, 0);
  ASSERT_NE(node, nullptr);
  EXPECT_FALSE(node->HasChildren());
  EXPECT_EQ(Listing(*zar).back(), "empty/");
}

TEST_F(AddFromDiskTest, NumberedNamesComeInTheOrderOfTheirNumbers) {
  // Page files carry no leading zeros; a reader that follows the archive's
  // order must see page 2 after page 1, not after page 199.
  const auto pages = Folder("T");
  for (int p = 120; p >= 1; --p) File("T/T-" + std::to_string(p) + ".jpg", std::to_string(p));
  for (const char* name : {"T/b07", "T/b7", "T/b6", "T/a10x", "T/a9y", "T/a", "T/b", "T/B1"}) File(name, "");
  auto zar = Create();
  auto root = zar->Tree(false);
  ASSERT_NE(root->StoreFolderItem(At(pages), true, 0, 0), nullptr) << root->LastErrorMessage();
  std::vector<std::string> expected{"T/", "T/B1"};
  for (int p = 1; p <= 120; ++p) expected.push_back("T/T-" + std::to_string(p) + ".jpg");
  // The rest byte for byte; equal numbers ("07", "7") in byte order.
  for (const char* name : {"T/a", "T/a9y", "T/a10x", "T/b", "T/b6", "T/b07", "T/b7"}) expected.push_back(name);
  EXPECT_EQ(Listing(*zar), expected);
}

TEST_F(AddFromDiskTest, AddersRefuseAReadOnlyArchive) {
  const auto file = File("f.txt", "f");
  Write("ro.zip", {{"a", "a"}});
  auto zar = OpenRead(dir / "ro.zip");
  EXPECT_FALSE(zar->AddFolderContents(At(dir), "", 0, archive::MacAliasHandling::KeepAlias, true));
  EXPECT_EQ(zar->ErrorMessage(), "Archive was opened read-only");
  EXPECT_EQ(zar->AddItemToRoot(At(file), 0, true), 0);
  EXPECT_EQ(zar->AddItemWithRawPath(At(file), "f", 0), 0);
  EXPECT_EQ(zar->EntryCount(), 1);
  EXPECT_EQ(zar->CalcItemSize(At(file), 0), 1);  // sizing needs no write access
}

TEST_F(AddFromDiskTest, AddItemToRootAndRawPaths) {
  const auto pagesFolder = Folder("Pages");
  File("Pages/in.jpg", "in");
  auto zar = Create();
  EXPECT_EQ(zar->AddItemToRoot(At(pagesFolder), 0, true), 1);
  EXPECT_EQ(zar->AddItemWithRawPath(At(dir / "Pages/in.jpg"), "deep/er/in.jpg", 0), 2);
  EXPECT_EQ(zar->AddItemToRoot(nullptr, 0, true), 0);
  EXPECT_EQ(zar->ErrorMessage(), "no file reference given");
  EXPECT_EQ(zar->AddItemWithRawPath(At(dir / "Pages/in.jpg"), "../in.jpg", 0), -50);
  EXPECT_NE(zar->ErrorMessage().find("Unsafe entry name"), std::string::npos);
  EXPECT_EQ(Listing(*zar), (std::vector<std::string>{"Pages/", "deep/er/in.jpg"}));
  EXPECT_EQ(zar->Entry(1)->Size(), 0u);
  EXPECT_EQ(zar->Entry(1)->ExtraFieldInCentralDir()->AsData(), "");
}

TEST_F(AddFromDiskTest, MacBinaryModesWrapTheResourceFork) {
  const auto withFork = File("forked", std::string(128, 'd'));
  ASSERT_EQ(setxattr(withFork.c_str(), "user.com.apple.ResourceFork", "R", 1, 0), 0);
  const auto plain = File("plain", "p");
  const auto folder = Folder("folder");
  struct Size {
    std::filesystem::path item;
    std::int32_t macMode;
    std::int64_t bytes;
  };
  auto zar = Create();
  for (const Size& s : {Size{folder, 2, 128}, Size{folder, 0, 0}, Size{plain, 2, 256},
                        Size{plain, 1, 1}, Size{withFork, 0, 128}, Size{withFork, 1, 384},
                        Size{withFork, 2, 384}}) {
    EXPECT_EQ(zar->CalcItemSize(At(s.item), s.macMode), s.bytes) << s.item << " " << s.macMode;
  }
  // Stored: the 128-byte header (fork lengths big-endian at 83 and 87), the
  // data fork, the resource fork, each padded to 128 bytes.
  ASSERT_EQ(zar->AddItemToRoot(At(withFork), 1, true), 1) << zar->ErrorMessage();
  EXPECT_EQ(zar->Entry(1)->Size(), 384u);
  const auto header = zar->MakeMacBinaryHeader(At(withFork), 128, 1, "forked");
  EXPECT_THROW(zar->AddItemByStreams(std::make_shared<io::StringReader>(std::string(128, 'd')), 128,
                                     std::make_shared<io::StringReader>("R"), 1, nullptr, "s", nullptr,
                                     nullptr),
               platform::RuntimeException);
  EXPECT_EQ(zar->AddItemByStreams(std::make_shared<io::StringReader>(std::string(128, 'd')), 128,
                                  std::make_shared<io::StringReader>("R"), 1, header, "s", nullptr,
                                  nullptr),
            2)
      << zar->ErrorMessage();
  ASSERT_TRUE(zar->Close());
  WriteFile(dir / "macbinary.py", R"PY(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for name in ("forked", "s"):
    b = z.read(name)
    print(len(b), b[1:7], int.from_bytes(b[83:87], "big"), int.from_bytes(b[87:91], "big"),
          b[128:256] == b"d" * 128, b[256:260])
)PY");
  std::string out;
  Shell("python3 " + Quote((dir / "macbinary.py").string()) + " " + Quote((dir / "t.zip").string()), &out);
  EXPECT_EQ(out,
            "384 b'\\x06forke' 128 1 True b'R\\x00\\x00\\x00'\n"
            "384 b'\\x06forke' 128 1 True b'R\\x00\\x00\\x00'\n");
}

// A listener that records what it is told and answers as it is set up to.
class Listener : public archive::ZipProgressNotifier {
 public:
  bool stopOnError = false;
  bool stopOnAdding = false;
  std::vector<std::string> errors;
  int adding = 0;

  void NotifyError(std::shared_ptr<platform::FolderItem> item, std::int32_t code,
                   const std::string& message, bool& stop) override {
    errors.push_back((item ? item->Name() : "?") + " " + std::to_string(code) + " " + message);
    stop = stopOnError;
  }
  void NotifyAdding(std::shared_ptr<io::KrolsFolderItem>, bool& stop) override {
    ++adding;
    stop = stopOnAdding;
  }
  void NotifyProgress(archive::ZipEntry*, std::int64_t, std::int64_t, bool&) override {}
};

TEST_F(AddFromDiskTest, ASpecialFileFailsTheWalkWithoutAListenerAndIsSkippedWithOne) {
  const auto src = Folder("p");
  File("p/a", "a");
  File("p/z", "z");
  ASSERT_EQ(mkfifo((src / "fifo").c_str(), 0644), 0);

  auto zar = Create();
  auto root = zar->Tree(false);
  EXPECT_EQ(root->StoreFolderItem(At(src), true, 0, 0), nullptr);
  EXPECT_NE(root->LastErrorMessage().find("fifo\" is not a regular file"), std::string::npos)
      << root->LastErrorMessage();
  // The folder node and its entry are gone, and so is what was added before
  // the failure: the archive lists what it listed before the store.
  EXPECT_FALSE(root->HasChildren());
  EXPECT_EQ(Listing(*zar), std::vector<std::string>{});
  // So a store that fails into a node takes back its members too, and a
  // retry lists each name once.
  auto into = root->CreateEmptyFolder("into");
  ASSERT_NE(into, nullptr);
  EXPECT_FALSE(into->StoreFolderContents(At(src), true, 0, archive::MacAliasHandling::KeepAlias));
  EXPECT_EQ(Listing(*zar), std::vector<std::string>{"into/"});
  EXPECT_TRUE(root->DeleteChild("into")) << root->LastErrorMessage();

  auto listener = std::make_shared<Listener>();
  zar->SetProgressMonitor(listener);
  EXPECT_TRUE(zar->AddFolderContents(At(src), "q", 0, archive::MacAliasHandling::KeepAlias, true));
  EXPECT_EQ(Listing(*zar), (std::vector<std::string>{"q/a", "q/z"}));
  ASSERT_EQ(listener->errors.size(), 1u);
  // Its code is a failure's, not the 0 of a stop.
  EXPECT_EQ(listener->errors[0].rfind("fifo -2 ", 0), 0u) << listener->errors[0];
  EXPECT_NE(zar->ErrorMessage().find("fifo"), std::string::npos);  // kept after the success

  listener->stopOnAdding = true;
  EXPECT_FALSE(zar->AddFolderContents(At(src), "r", 0, archive::MacAliasHandling::KeepAlias, true));
  EXPECT_EQ(zar->EntryCount(), 2);

  zar->SetProgressMonitor(nullptr);
  std::filesystem::remove(src / "fifo");
  ASSERT_NE(root->StoreFolderItem(At(src), true, 0, 0), nullptr) << root->LastErrorMessage();
  EXPECT_EQ(Listing(*zar), (std::vector<std::string>{"q/a", "q/z", "p/", "p/a", "p/z"}));
  ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();
  std::string out;
  EXPECT_EQ(Shell("unzip -tq " + Quote((dir / "t.zip").string()), &out), 0) << out;
}

TEST_F(AddFromDiskTest, ItemsThatVanishAfterTheWalkFailCleanly) {
  const auto src = Folder("src");
  File("src/a", "a");
  File("src/b", "b");
  File("src/c", "c");
  File("src/s/t", "t");
  auto zar = Create();
  archive::ZipArchiveBase::KrolsItemList files;
  archive::ZipArchiveBase::KrolsItemList folders;
  zar->z_getAffectedFolderContents(At(src), archive::MacAliasHandling::KeepAlias, true, files, folders);
  ASSERT_EQ(files.size(), 3u);
  ASSERT_EQ(folders.size(), 1u);
  std::filesystem::remove(src / "b");
  EXPECT_EQ(zar->z_addFolderContents(At(src), "x/", archive::MacAliasHandling::KeepAlias, 0, true,
                                     false, true, files, folders),
            -1);
  EXPECT_NE(zar->ErrorMessage().find("src/b\" no longer exists"), std::string::npos)
      << zar->ErrorMessage();
  EXPECT_EQ(Listing(*zar), std::vector<std::string>{"x/a"});

  // A subfolder removed between the walk and its turn.
  files.clear();
  folders.clear();
  zar->z_getAffectedFolderContents(At(src), archive::MacAliasHandling::KeepAlias, true, files, folders);
  std::filesystem::remove_all(src / "s");
  EXPECT_EQ(zar->z_addFolderContents(At(src), "y/", archive::MacAliasHandling::KeepAlias, 0, true,
                                     false, true, files, folders),
            -1);
  EXPECT_NE(zar->ErrorMessage().find("src/s\" no longer exists"), std::string::npos)
      << zar->ErrorMessage();
  EXPECT_EQ(zar->EntryCount(), 3);  // x/a, y/a, y/c

  // A folder that is gone when its walk starts is no empty folder.
  EXPECT_FALSE(zar->AddFolderContents(At(src / "s"), "z", 0, archive::MacAliasHandling::KeepAlias, true));
  EXPECT_NE(zar->ErrorMessage().find("cannot be read"), std::string::npos) << zar->ErrorMessage();
  auto root = zar->Tree(true);
  EXPECT_FALSE(root->StoreFolderContents(At(src / "s"), true, 0, 0));
  EXPECT_NE(root->LastErrorMessage().find("cannot be read"), std::string::npos);
  EXPECT_EQ(zar->EntryCount(), 3);
  ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();
  std::string out;
  EXPECT_EQ(Shell("unzip -tq " + Quote((dir / "t.zip").string()), &out), 0) << out;
}

TEST_F(AddFromDiskTest, APagesFolderThatCannotBeListedIsNoEmptyFolder) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own memory checks open pipes; with no descriptor left they
  // report every object as invalid, so this case runs in the plain build only.
  GTEST_SKIP() << "needs every file descriptor taken";
#endif
  const auto pages = Folder("Pages");
  File("Pages/page-001.jpg", "jpeg");
  auto zar = Create("job.cbz");
  auto root = zar->Tree(false);
  // With every file descriptor taken the folder cannot be opened for listing,
  // which a root user could not arrange through permissions.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowestFree = dup(0);
  ASSERT_GE(lowestFree, 0);
  close(lowestFree);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  auto node = root->StoreFolderItem(At(pages), true, 0, 0);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(node, nullptr);
  EXPECT_NE(root->LastErrorMessage().find("cannot be read"), std::string::npos)
      << root->LastErrorMessage();
  EXPECT_EQ(zar->EntryCount(), 0);
  EXPECT_FALSE(root->HasChildren());
  ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();
}

TEST_F(AddFromDiskTest, FileOfTwoGiBOrMoreIsRefusedNotCut) {
  const auto big = File("big", "");
  std::filesystem::resize_file(big, std::uint64_t{1} << 31);  // sparse
  auto zar = Create();
  EXPECT_EQ(zar->CalcItemSize(At(big), 0), std::int64_t{1} << 31);
  EXPECT_EQ(zar->AddItemToRoot(At(big), 0, true), -2) << "a failure, not the 0 of a stop";
  EXPECT_NE(zar->ErrorMessage().find("too large"), std::string::npos) << zar->ErrorMessage();
  EXPECT_EQ(zar->EntryCount(), 0);
}

TEST_F(AddFromDiskTest, DestinationOverTheNameLimitFailsAndAddsNothing) {
  const auto src = Folder("src");
  File("src/a", "a");
  auto zar = Create();
  EXPECT_FALSE(zar->AddFolderContents(At(src), std::string(70000, 'd'), 0,
                                      archive::MacAliasHandling::KeepAlias, true));
  EXPECT_NE(zar->ErrorMessage().find("too long"), std::string::npos) << zar->ErrorMessage();
  EXPECT_EQ(zar->EntryCount(), 0);
  ASSERT_TRUE(zar->Close());
  std::string out;
  EXPECT_EQ(Shell("python3 -c 'import zipfile,sys; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))' " +
                      Quote((dir / "t.zip").string()),
                  &out),
            0);
  EXPECT_EQ(out, "0\n");
}

std::int32_t AddItemByStreamsOf(archive::ZipArchive& zar, const std::string& data,
                                const std::string& path) {
  return zar.AddItemByStreams(std::make_shared<io::StringReader>(data),
                              static_cast<std::int32_t>(data.size()), nullptr, 0, nullptr, path,
                              nullptr, nullptr);
}

// A source that gives more bytes than its stated length is refused by name,
// never stored cut.
TEST_F(AddFromDiskTest, ASourceWithMoreBytesThanItsStatedLengthIsRefused) {
  auto zar = Create();
  EXPECT_EQ(zar->AddItemByStreams(std::make_shared<io::StringReader>("0123456789"), 4, nullptr, 0,
                                  nullptr, "four", nullptr, nullptr),
            -2);
  EXPECT_EQ(zar->ErrorMessage(),
            "The source holds more bytes than its stated length of 4 bytes, and would be stored "
            "cut: four");
  EXPECT_EQ(zar->AddItemByStreams(std::make_shared<io::StringReader>("x"), 0, nullptr, 0, nullptr,
                                  "empty", nullptr, nullptr),
            -2);
  EXPECT_EQ(zar->ErrorMessage(),
            "The source holds more bytes than its stated length of 0 bytes, and would be stored "
            "cut: empty");
  EXPECT_EQ(zar->EntryCount(), 0);
  ASSERT_GT(AddItemByStreamsOf(*zar, "whole", "whole"), 0) << zar->ErrorMessage();
  ASSERT_TRUE(zar->Close());
  std::string out;
  EXPECT_EQ(Shell("unzip -tq " + Quote((dir / "t.zip").string()), &out), 0) << out;
}

// A file that lists fewer bytes than it gives (under /proc every file lists
// 0) is refused by name, never stored cut.
TEST_F(AddFromDiskTest, AFileThatGivesMoreThanItsListedSizeIsRefusedByName) {
  auto zar = Create();
  for (const char* path : {"/proc/self/status", "/proc/cpuinfo"}) {
    const auto file = platform::FolderItem::FromPath(path);
    EXPECT_EQ(zar->AddItemToRoot(file, 0, true), -2) << path;
    EXPECT_EQ(zar->ErrorMessage(),
              "The source holds more bytes than its stated length of 0 bytes, and would be stored "
              "cut: " +
                  file->Name());
  }
  EXPECT_EQ(zar->EntryCount(), 0);
}

// A folder store that fails on a file it may not read names the file and
// the system's reason; what it added goes again.
TEST_F(AddFromDiskTest, AnUnreadableFileIsNamedWithItsReason) {
  const auto own = Folder("own");
  File("own/w/a.bin", "a");
  const auto locked = File("own/w/b.bin", "b", 0000);
  const std::string failure = platform::testing::AsOrdinaryUser(dir.string(), own.string(), [&] {
    auto zar = std::make_shared<archive::ZipArchive>();
    if (!zar->Open(platform::FolderItem::FromPath((own / "t.zip").string()), true)) return std::string("no archive");
    auto root = zar->Tree(false);
    if (root->StoreFolderItem(At(own / "w"), true, 0, 0) != nullptr) return std::string("stored");
    std::string result = root->LastErrorMessage() + "|" + std::to_string(zar->EntryCount());
    zar->Close();
    return result;
  });
  EXPECT_EQ(failure, "Opening the source data stream failed: w/b.bin (open or read error: " +
                         platform::SystemErrorText(EACCES) + ")|0");
}

// A member given no date is stamped with the time it is stored: DOS date 0
// reads as no valid date.
TEST_F(AddFromDiskTest, AMemberAddedWithoutADateIsStampedNow) {
  auto zar = Create();
  const platform::Date before;
  ASSERT_EQ(AddItemByStreamsOf(*zar, "undated", "undated"), 1) << zar->ErrorMessage();
  const auto stamped = zar->Entry(1)->Time();
  ASSERT_NE(stamped, nullptr);
  EXPECT_GE(stamped->Year(), before.Year());
}

// The driver of an injected failure to read a file's attributes: a child
// run of this program that adds the file with its resource fork and writes
// what the add answered into a report file.
TEST(FailedAttributeReadDriver, AddsTheFileWithItsFork) {
  const char* file = std::getenv("PELMORA_FAILED_XATTR_FILE");
  const char* report = std::getenv("PELMORA_FAILED_XATTR_REPORT");
  if (file == nullptr || report == nullptr) GTEST_SKIP() << "run by AddFromDiskTest only";
  auto zar = std::make_shared<archive::ZipArchive>();
  std::string seen = "no archive";
  if (zar->Open(platform::FolderItem::FromPath(std::string(report) + ".zip"), true)) {
    const std::int32_t index = zar->AddItemToRoot(platform::FolderItem::FromPath(file), 1, true);
    seen = std::to_string(index) + (index > 0 ? " " + std::to_string(zar->Entry(index)->Size()) : ": " + zar->ErrorMessage());
    zar->Close();
  }
  WriteFile(report, seen);
  std::_Exit(0);
}

// A resource fork whose attribute the system refuses to read fails the file
// with the reason, rather than storing the file as if it had no fork.
TEST_F(AddFromDiskTest, AResourceForkThatCannotBeReadFailsTheFileWithItsReason) {
  if (Shell("strace -V") != 0) GTEST_SKIP() << "strace is not installed";
  const auto withFork = File("forked", std::string(128, 'd'));
  if (setxattr(withFork.c_str(), "user.com.apple.ResourceFork", "R", 1, 0) != 0)
    GTEST_SKIP() << "no user extended attributes here";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::filesystem::path report = dir / "report";
  std::string out;
  ASSERT_EQ(Shell("PELMORA_FAILED_XATTR_FILE=" + Quote(withFork.string()) + " PELMORA_FAILED_XATTR_REPORT=" +
                      Quote(report.string()) + " strace -f -qq -o /dev/null -P " + Quote(withFork.string()) +
                      " -e trace=lgetxattr -e inject=lgetxattr:error=EIO:when=1 " + Quote(self) +
                      " --gtest_filter=FailedAttributeReadDriver.AddsTheFileWithItsFork",
                  &out),
            0)
      << out;
  EXPECT_EQ(ReadFile(report), "-2: The resource fork of \"" + withFork.string() +
                                  "\" could not be read: " + platform::SystemErrorText(EIO));
}

}  // namespace
}  // namespace enginetest
