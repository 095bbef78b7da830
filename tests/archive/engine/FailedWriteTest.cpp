// An edit whose writes fail half way - a file system that fills, or one
// write that fails once - leaves an archive every peer reads: the members it
// listed before, or those the file now holds where they now stand, each byte
// for byte. The failures are real: a small tmpfs filled to a chosen page, and
// one pwrite failing through strace in a child run of this very program.

#include <sys/mount.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "EngineTestSupport.h"
#include "platform/BinaryStream.h"
#include "platform/Exceptions.h"
#include "tests/platform/MountedFileSystem.h"

using namespace enginetest;

namespace {

// The members of the fixture: a gap (a removed member) before three stored
// members of 8,000 bytes, so that compaction has something to move.
const std::vector<Member> kListed = {
    {"one.bin", std::string(8000, '1'), false},
    {"two.bin", std::string(8000, '2'), false},
    {"three.bin", std::string(8000, '3'), false},
};
const Member kAdded = {std::string(200, 'n') + ".bin", std::string(20000, 'N'), false};
const Member kReplacement = {"two.bin", std::string(12000, 'R'), false};

std::int32_t AddMember(archive::ZipArchive& zar, const Member& m) {
  auto source = std::make_shared<io::StringReader>(m.data);
  return zar.z_zip(source, static_cast<std::int32_t>(m.data.size()), nullptr, 0, nullptr, m.name,
                   nullptr, nullptr, m.compress);
}

struct Edit {
  const char* name;
  std::function<bool(archive::ZipArchive&)> run;  // false: the edit reported a failure
  std::vector<std::string> mayLeave;              // listed members the edit may take away
};

const std::vector<Edit>& Edits() {
  static const std::vector<Edit> edits = {
      {"add", [](archive::ZipArchive& z) { return AddMember(z, kAdded) > 0; }, {}},
      {"replace",
       [](archive::ZipArchive& z) {
         return z.RemoveEntry(2) && AddMember(z, kReplacement) > 0;
       },
       {"two.bin"}},
      {"remove and compact",
       [](archive::ZipArchive& z) { return z.RemoveEntry(1) && z.Compact(); },
       {"one.bin"}},
      {"compact", [](archive::ZipArchive& z) { return z.Compact(); }, {}},
      {"comment", [](archive::ZipArchive& z) { return z.SetComment("a new comment"); }, {}},
  };
  return edits;
}

const Edit* EditNamed(const std::string& name) {
  for (const Edit& e : Edits())
    if (name == e.name) return &e;
  return nullptr;
}

// Runs one edit and the close on the archive at path: 0 when both
// succeeded, 3 when either reported a failure, 4 when the archive did not
// open. With endAfterEdit the process ends as soon as the edit returns, as
// one killed then would, without a close: 3 when the edit failed and the
// archive takes no more changes, 6 when it failed and still takes them.
int RunEdit(const std::string& path, const Edit& edit, bool endAfterEdit = false) {
  auto zar = std::make_shared<archive::ZipArchive>();
  if (!zar->Open(platform::FolderItem::FromPath(path), true)) return 4;
  const bool edited = edit.run(*zar);
  if (endAfterEdit) std::_Exit(edited ? 0 : zar->IsWritable() ? 6
                                                              : 3);
  const bool closed = zar->Close();
  return edited && closed ? 0 : 3;
}

class FailedWriteTest : public EngineTest {
 protected:
  // The fixture archive, with its gap, at path.
  void MakeFixture(const std::filesystem::path& path) {
    auto zar = std::make_shared<archive::ZipArchive>();
    ASSERT_TRUE(zar->Open(platform::FolderItem::FromPath(path.string()), true));
    ASSERT_EQ(AddMember(*zar, {"gap.bin", std::string(8000, 'g'), false}), 1);
    for (const Member& m : kListed) ASSERT_GT(AddMember(*zar, m), 0);
    ASSERT_TRUE(zar->RemoveEntry(1));
    ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();
  }

  // Every peer lists the same members, each byte for byte what was written
  // under its name, and none of those the edit may not take away is missing.
  void ExpectEveryPeerReadsIt(const std::filesystem::path& path, const Edit& edit) {
    // Most failures leave one of a few files; each is read by the peers once.
    if (!checked.insert(edit.name + ReadFile(path)).second) return;
    const std::filesystem::path expected = dir / "expected";
    std::filesystem::create_directories(expected);
    for (const Member& m : kListed) WriteFile(expected / m.name, m.data);
    WriteFile(expected / kAdded.name, kAdded.data);
    WriteFile(expected / "gap.bin", std::string(8000, 'g'));
    std::string mayLeave = "two.bin";  // replaced: the old or the new bytes
    for (const std::string& name : edit.mayLeave) mayLeave += " " + name;
    const std::string script = R"(
import os, subprocess, sys, tempfile, zipfile
arc, expected, may_leave = sys.argv[1], sys.argv[2], sys.argv[3].split()
def want(name):
    return open(os.path.join(expected, name), 'rb').read()
names = zipfile.ZipFile(arc).namelist()
for base in ('one.bin', 'two.bin', 'three.bin'):
    if base not in names and base not in may_leave:
        sys.exit('lost ' + base + ' of ' + repr(names))
def same(name, data):
    return data == want(name) or (name == 'two.bin' and data == b'R' * 12000)
with zipfile.ZipFile(arc) as z:
    for n in names:
        if not same(n, z.read(n)): sys.exit('python: ' + n + ' differs')
for tool in ('unzip', '7z'):
    out = tempfile.mkdtemp(dir=os.path.dirname(expected))
    cmd = ['unzip', '-qq', arc, '-d', out] if tool == 'unzip' else ['7z', 'x', '-bd', '-y', '-o' + out, arc]
    r = subprocess.run(cmd, capture_output=True)
    if r.returncode != 0: sys.exit(tool + ' failed: ' + (r.stdout + r.stderr).decode(errors='replace')[-400:])
    got = os.listdir(out)
    # 7-Zip also gives what removed members left in gaps; each must still be
    # what was written under its name.
    if set(names) - set(got) or (tool == 'unzip' and set(got) != set(names)):
        sys.exit(tool + ' lists ' + repr(sorted(got)))
    for n in got:
        if not same(n, open(os.path.join(out, n), 'rb').read()): sys.exit(tool + ': ' + n + ' differs')
print('ok')
)";
    WriteFile(dir / "check.py", script);
    std::string out;
    const int rc = Shell("python3 " + Quote((dir / "check.py").string()) + " " + Quote(path.string()) +
                             " " + Quote(expected.string()) + " " + Quote(mayLeave),
                         &out);
    EXPECT_EQ(rc, 0) << out;
  }

  std::set<std::string> checked;
};

// Leaves room bytes free on the file system of folder by filling it with a
// file, which the caller removes.
bool FillLeaving(const std::filesystem::path& filler, std::size_t room) {
  const int fd = open(filler.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  if (fd < 0) return false;
  const std::string block(4096, 'f');
  off_t written = 0;
  for (;;) {
    const ssize_t n = write(fd, block.data(), block.size());
    if (n <= 0) break;
    written += n;
  }
  const bool ok = ftruncate(fd, std::max<off_t>(written - static_cast<off_t>(room), 0)) == 0;
  close(fd);
  return ok;
}

}  // namespace

// The driver of the injected failures: a child run of this program that
// makes one edit and says by its exit status how it went.
TEST(FailedWriteDriver, RunsOneEdit) {
  const char* edit = std::getenv("PELMORA_FAILED_WRITE_EDIT");
  const char* path = std::getenv("PELMORA_FAILED_WRITE_ARCHIVE");
  if (edit == nullptr || path == nullptr) GTEST_SKIP() << "run by FailedWriteTest only";
  const Edit* e = EditNamed(edit);
  std::_Exit(e ? RunEdit(path, *e, std::getenv("PELMORA_FAILED_WRITE_END_AFTER_EDIT") != nullptr) : 5);
}

TEST_F(FailedWriteTest, AFileSystemThatFillsAtEachWriteLeavesEveryMemberReadable) {
  std::string reason;
  const auto fs = platform::testing::MountedFileSystem::Tmpfs((dir / "small").string(), 192 * 1024, reason);
  if (!fs) GTEST_SKIP() << reason;
  const std::filesystem::path path = std::filesystem::path(fs->Path()) / "a.zip";
  const std::filesystem::path filler = std::filesystem::path(fs->Path()) / "filler";
  for (const Edit& edit : Edits()) {
    SCOPED_TRACE(edit.name);
    int failures = 0;
    bool succeeded = false;
    for (std::size_t room = 0; room <= 48 * 1024 && !succeeded; room += 4096) {
      SCOPED_TRACE("room " + std::to_string(room));
      std::filesystem::remove(filler);
      std::filesystem::remove(path);
      MakeFixture(path);
      ASSERT_TRUE(FillLeaving(filler, room));
      const int rc = RunEdit(path.string(), *EditNamed(edit.name));
      ASSERT_NE(rc, 4) << "the fixture opens";
      succeeded = rc == 0;
      failures += succeeded ? 0 : 1;
      std::filesystem::remove(filler);
      ExpectEveryPeerReadsIt(path, edit);
    }
    EXPECT_TRUE(succeeded) << "enough room lets the edit through";
    if (std::string(edit.name) == "add" || std::string(edit.name) == "replace") {
      EXPECT_GT(failures, 0) << "the edit met a full file system";
    }
  }
}

// The writes of one run, as strace logged them: those that failed and the
// offsets and lengths of those that went through after the first failure.
struct LoggedWrites {
  int failed = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> afterFailure;  // offset, length
};

LoggedWrites ReadWriteLog(const std::filesystem::path& log) {
  LoggedWrites writes;
  std::istringstream lines(ReadFile(log));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("pwrite64(") == std::string::npos) continue;
    if (line.find("= -1 ") != std::string::npos) {
      ++writes.failed;
      continue;
    }
    // pwrite64(fd, "..."..., length, offset) = length
    const std::size_t close = line.rfind(") = ");
    const std::size_t offsetAt = line.rfind(", ", close);
    const std::size_t lengthAt = line.rfind(", ", offsetAt - 1);
    if (writes.failed == 0 || close == std::string::npos || offsetAt == std::string::npos ||
        lengthAt == std::string::npos)
      continue;
    writes.afterFailure.emplace_back(std::stoull(line.substr(offsetAt + 2, close - offsetAt - 2)),
                                     std::stoull(line.substr(lengthAt + 2, offsetAt - lengthAt - 2)));
  }
  return writes;
}

// Each edit with one write failing, at each of its writes in turn: after a
// close, and - since the repair belongs to the call that met the failure -
// with the process ending right after the edit returned, before any other
// call. The failing call also stops the archive, and what the member whose
// data failed would have had patched into its header (its CRC and size, 8
// bytes at the header's offset + 14, which is where the old directory stood)
// is never written.
TEST_F(FailedWriteTest, OneWriteFailingAtEachWriteInTurnLeavesEveryMemberReadable) {
  if (Shell("strace -V") != 0) GTEST_SKIP() << "strace is not installed";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::filesystem::path path = dir / "a.zip";
  const std::filesystem::path log = dir / "writes.log";
  for (const bool endAfterEdit : {false, true}) {
    for (const Edit& edit : Edits()) {
      // A comment is written by the close alone.
      if (endAfterEdit && std::string(edit.name) == "comment") continue;
      SCOPED_TRACE(std::string(edit.name) + (endAfterEdit ? ", the process ending after the edit" : ""));
      bool succeeded = false;
      int failures = 0;
      for (int write = 1; write <= 40 && !succeeded; ++write) {
        SCOPED_TRACE("failing write " + std::to_string(write));
        std::filesystem::remove(path);
        MakeFixture(path);
        const std::string fixture = ReadFile(path);
        const std::uint64_t patchAt = U32(fixture, fixture.size() - 22 + 16) + 14;
        std::string out;
        const int rc = Shell(std::string(endAfterEdit ? "PELMORA_FAILED_WRITE_END_AFTER_EDIT=1 " : "") +
                                 "PELMORA_FAILED_WRITE_EDIT=" + Quote(edit.name) + " PELMORA_FAILED_WRITE_ARCHIVE=" +
                                 Quote(path.string()) + " strace -f -qq -o " + Quote(log.string()) +
                                 " -e trace=pwrite64 -e inject=pwrite64:error=EIO:when=" + std::to_string(write) +
                                 " " + Quote(self) + " --gtest_filter=FailedWriteDriver.RunsOneEdit",
                             &out);
        ASSERT_TRUE(rc == 0 || rc == 3) << "6: the failed edit left the archive taking changes\n"
                                        << out;
        succeeded = rc == 0;
        failures += succeeded ? 0 : 1;
        if (!succeeded && (std::string(edit.name) == "add" || std::string(edit.name) == "replace")) {
          for (const auto& [offset, length] : ReadWriteLog(log).afterFailure)
            EXPECT_FALSE(offset == patchAt && length == 8) << "a failed member's sizes were patched in";
        }
        // A successful edit but compaction leaves its directory to the close.
        if (endAfterEdit && succeeded && std::string(edit.name).find("compact") == std::string::npos) continue;
        ExpectEveryPeerReadsIt(path, edit);
      }
      EXPECT_TRUE(succeeded) << "past its last write the edit goes through";
      EXPECT_GT(failures, 0) << "the edit writes";
    }
  }
}

// An archive whose directory stands before a member, [one][two][directory]
// [end][three]: a compaction whose first write fails (its directory behind
// the last member, written before anything moves, or the cut behind it)
// leaves the file as it stood, every byte. A directory of the edit written
// behind the old one instead would leave the old one between the members,
// where 7-Zip takes it for damaged headers once a member before it is no
// longer listed.
TEST_F(FailedWriteTest, ACompactionFailingAtItsFirstWriteLeavesTheFileAsItStood) {
  if (Shell("strace -V") != 0) GTEST_SKIP() << "strace is not installed";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::filesystem::path path = dir / "before.zip";
  const Layout layout = LayOut({{kListed[0].name, kListed[0].data, false, false, {}},
                                {kListed[1].name, kListed[1].data, false, false, {}},
                                {kListed[2].name, kListed[2].data, true, false, {}}},
                               false);
  WriteFile(path, layout.bytes);
  ExpectEveryPeerReadsIt(path, *EditNamed("compact"));
  for (const char* editName : {"compact", "remove and compact"}) {
    for (const char* call : {"pwrite64", "ftruncate"}) {
      for (const char* error : {"EIO", "ENOSPC"}) {
        SCOPED_TRACE(std::string(editName) + ", " + call + " failing with " + error);
        WriteFile(path, layout.bytes);
        std::string out;
        const int rc = Shell("PELMORA_FAILED_WRITE_END_AFTER_EDIT=1 PELMORA_FAILED_WRITE_EDIT=" + Quote(editName) +
                                 " PELMORA_FAILED_WRITE_ARCHIVE=" + Quote(path.string()) +
                                 " strace -f -qq -o /dev/null -e trace=" + call + " -e inject=" + call +
                                 ":error=" + error + ":when=1 " + Quote(self) +
                                 " --gtest_filter=FailedWriteDriver.RunsOneEdit",
                             &out);
        EXPECT_EQ(rc, 3) << out;
        EXPECT_EQ(ReadFile(path), layout.bytes);
        ExpectEveryPeerReadsIt(path, *EditNamed(editName));
      }
    }
  }
}

// A full disk met while a member's sizes are written back fails that
// member, not the next: it is not listed as stored.
TEST_F(FailedWriteTest, AFullDiskAtAMembersCloseFailsThatMember) {
  std::string reason;
  const auto fs = platform::testing::MountedFileSystem::Tmpfs((dir / "full").string(), 192 * 1024, reason);
  if (!fs) GTEST_SKIP() << reason;
  const std::filesystem::path path = std::filesystem::path(fs->Path()) / "a.zip";
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(platform::FolderItem::FromPath(path.string()), true));
  ASSERT_EQ(AddMember(*zar, {"first.bin", std::string(1000, '1'), false}), 1);
  ASSERT_TRUE(FillLeaving(std::filesystem::path(fs->Path()) / "filler", 0));
  // Smaller than the write buffer: its bytes first reach the file when the
  // sizes are written back into its header.
  EXPECT_LT(AddMember(*zar, {"second.bin", std::string(20000, '2'), false}), 1);
  EXPECT_EQ(zar->ErrorMessage(), "Write error, the archived item may be corrupted: " +
                                     platform::SystemErrorText(ENOSPC));
  EXPECT_EQ(zar->EntryCount(), 1);
  // Made readable by the failing call itself: the archive is still open.
  EXPECT_FALSE(zar->IsWritable());
  std::string out;
  EXPECT_EQ(Shell("unzip -t " + Quote(path.string()), &out), 0) << out;
  EXPECT_NE(out.find("first.bin"), std::string::npos) << out;
  EXPECT_FALSE(zar->Close());
}

namespace {

// The archive read back through one read that fails: a stored and a
// deflated member larger than the stream's read-ahead, so that their data
// take reads of their own, and a small one.
std::vector<Member> ReadFixtureMembers() {
  std::string noise(150000, '\0');
  std::uint32_t x = 7;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  std::string text;
  for (int i = 0; text.size() < 150000; ++i) text += "line " + std::to_string(i * 7919 % 100003) + "\n";
  return {{"stored.bin", noise, false}, {"deflated.txt", text, true}, {"small.txt", "small", false}};
}

// What one run saw, a line for the open and one for each member: "ok" or
// the failure's text.
std::string ReadBack(const std::string& path, const std::string& mode) {
  auto zar = std::make_shared<archive::ZipArchive>();
  if (!zar->Open(platform::FolderItem::FromPath(path), mode == "write", platform::Encodings::UTF8(), mode == "scan",
                 true))
    return "open: " + zar->ErrorMessage() + "\n";
  const std::vector<Member> members = ReadFixtureMembers();
  std::string seen = "open: " + std::to_string(zar->EntryCount()) + " members\n";
  for (std::int32_t i = 1; i <= zar->EntryCount(); ++i) {
    const auto entry = zar->Entry(i);
    const auto data = entry->Extract(false);
    const bool same = data && i <= static_cast<std::int32_t>(members.size()) &&
                      data->ToString() == members[static_cast<std::size_t>(i - 1)].data;
    seen += entry->Name().ToUTF8() + ": " + (same ? std::string("ok") : data ? "differs"
                                                                             : entry->ErrorMessage()) +
            "\n";
  }
  return seen;
}

}  // namespace

// The driver of the injected read failures: a child run of this program that
// reads the archive back and writes what it saw into a report file.
TEST(FailedReadDriver, ReadsTheArchiveBack) {
  const char* path = std::getenv("PELMORA_FAILED_READ_ARCHIVE");
  const char* mode = std::getenv("PELMORA_FAILED_READ_MODE");
  const char* report = std::getenv("PELMORA_FAILED_READ_REPORT");
  if (path == nullptr || mode == nullptr || report == nullptr) GTEST_SKIP() << "run by FailedWriteTest only";
  WriteFile(report, ReadBack(path, mode));
  std::_Exit(0);
}

// A read of the archive that the disk refuses is told as such, with the
// system's reason, wherever it comes: never as a file that is no archive, a
// damaged directory or member, or an archive of fewer members.
TEST_F(FailedWriteTest, OneReadFailingAtEachReadInTurnSaysTheSystemsReason) {
  if (Shell("strace -V") != 0) GTEST_SKIP() << "strace is not installed";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::filesystem::path path = Write("r.zip", ReadFixtureMembers());
  const std::filesystem::path report = dir / "report";
  const std::string openFailed = "open: The archive could not be read: " + platform::SystemErrorText(EIO);
  const std::string memberFailed = ": Incomplete: the archive could not be read: " + platform::SystemErrorText(EIO);
  for (const char* mode : {"read", "write", "scan"}) {
    SCOPED_TRACE(mode);
    int failures = 0;
    bool whole = false;
    for (int read = 1; read <= 40 && !whole; ++read) {
      SCOPED_TRACE("failing read " + std::to_string(read));
      std::filesystem::remove(report);
      std::string out;
      const int rc = Shell("PELMORA_FAILED_READ_ARCHIVE=" + Quote(path.string()) + " PELMORA_FAILED_READ_MODE=" +
                               mode + " PELMORA_FAILED_READ_REPORT=" + Quote(report.string()) +
                               " strace -f -qq -o /dev/null -P " + Quote(path.string()) +
                               " -e trace=pread64 -e inject=pread64:error=EIO:when=" + std::to_string(read) + " " +
                               Quote(self) + " --gtest_filter=FailedReadDriver.ReadsTheArchiveBack",
                           &out);
      ASSERT_EQ(rc, 0) << out;
      const std::string seen = ReadFile(report);
      std::istringstream lines(seen);
      bool failed = false;
      for (std::string line; std::getline(lines, line);) {
        const bool fine = line == "open: 3 members" || line.ends_with(": ok");
        const bool told = line == openFailed || line.ends_with(memberFailed);
        EXPECT_TRUE(fine || told) << seen;
        failed = failed || !fine;
      }
      whole = !failed;
      failures += failed ? 1 : 0;
    }
    EXPECT_TRUE(whole) << "past its last read the archive reads whole";
    EXPECT_GT(failures, 1) << "the reads were met";
  }
}

// A folder walk whose listener goes on past failing items ends at a write
// that stopped the archive: the items left would each be refused, and the
// walk would pass for a whole one though it stored none of them.
TEST_F(FailedWriteTest, AFullDiskEndsAFolderWalkThatItsListenerLetsGoOn) {
  class GoingOn : public archive::ZipProgressNotifier {
   public:
    int errors = 0;
    void NotifyError(std::shared_ptr<platform::FolderItem>, std::int32_t, const std::string&,
                     bool&) override {
      ++errors;
    }
    void NotifyAdding(std::shared_ptr<io::KrolsFolderItem>, bool&) override {}
    void NotifyProgress(archive::ZipEntry*, std::int64_t, std::int64_t, bool&) override {}
  };
  std::string reason;
  const auto fs = platform::testing::MountedFileSystem::Tmpfs((dir / "full").string(), 192 * 1024, reason);
  if (!fs) GTEST_SKIP() << reason;
  const std::filesystem::path path = std::filesystem::path(fs->Path()) / "a.zip";
  MakeFixture(path);
  // Bytes that deflate cannot shrink, three files of them.
  std::filesystem::create_directory(dir / "walk");
  std::string noise(20000, '\0');
  std::uint32_t state = 12345;
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  for (const char* name : {"w1.bin", "w2.bin", "w3.bin"}) WriteFile(dir / "walk" / name, noise);
  ASSERT_TRUE(FillLeaving(std::filesystem::path(fs->Path()) / "filler", 4096));
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(platform::FolderItem::FromPath(path.string()), true));
  const auto listener = std::make_shared<GoingOn>();
  zar->SetProgressMonitor(listener);
  EXPECT_FALSE(zar->AddFolderContents(platform::FolderItem::FromPath((dir / "walk").string()), "",
                                      0, archive::MacAliasHandling::KeepAlias, true));
  EXPECT_NE(zar->ErrorMessage().find(platform::SystemErrorText(ENOSPC)), std::string::npos)
      << zar->ErrorMessage();
  EXPECT_LT(listener->errors, 3) << "the walk ends once the archive takes no more changes";
  EXPECT_FALSE(zar->Close());
  std::filesystem::remove(std::filesystem::path(fs->Path()) / "filler");
  ExpectEveryPeerReadsIt(path, {"walk", nullptr, {}});
}
