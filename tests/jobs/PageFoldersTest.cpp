#include "jobs/PageFolders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <vector>

#include "jobs/MyComicCell.h"
#include "jobs/Utilities.h"
#include "platform/gui/Application.h"
#include "tests/jobs/DownloadScratch.h"

// These tests run twice: as they are, and with flock refused by the file
// system as an NFS home without a lock service refuses it (the preload shim
// NoFlock.c; PELMORA_TEST_FLOCK is then set).

namespace {

constexpr const char* kAddress = "http://submanga.com/naruto/1/0123";
const std::string kRefused =
    "another job is downloading this publication (another row of this address, or another copy of the "
    "application); restart this one when that one has ended";

std::shared_ptr<jobs::MyComicCell> newJob() {
  auto job = std::make_shared<jobs::MyComicCell>(kAddress, 400, 100);
  job->cbzTitle = "Naruto 1";
  return job;
}

// "held", or the reason the job's folders were refused.
std::string outcome(jobs::MyComicCell& job, const jobs::PageFolders& folders) {
  return folders.pages ? "held" : job.failReason;
}

// A pipe whose closing lets every Taker waiting on it go at once.
struct StartingGun {
  int ends[2] = {-1, -1};
  StartingGun() { EXPECT_EQ(pipe(ends), 0); }
  ~StartingGun() {
    fire();
    close(ends[0]);
  }
  void fire() {
    if (ends[1] >= 0) close(ends[1]);
    ends[1] = -1;
  }
};

// A process that takes the publication's folders once the test lets it go
// (all such at once), says whether it got them, and keeps them until it is
// killed.
class Taker {
 public:
  explicit Taker(const StartingGun& gun) {
    int said[2];
    if (pipe(said) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(said[0]);
      // Its copy of the gun's end would keep the gun from ever going off.
      close(gun.ends[1]);
      char c = 0;
      [[maybe_unused]] const ssize_t n = read(gun.ends[0], &c, 1);
      auto job = newJob();
      const jobs::PageFolders folders = jobs::makePageFolders(*job);
      const std::string text = outcome(*job, folders) + "\n";
      [[maybe_unused]] const ssize_t w = write(said[1], text.data(), text.size());
      for (;;) pause();
    }
    close(said[1]);
    said_ = said[0];
  }
  ~Taker() {
    kill();
    if (said_ >= 0) close(said_);
  }
  Taker(const Taker&) = delete;
  Taker& operator=(const Taker&) = delete;

  // What it said; "no answer" when it says nothing for a minute, which is
  // no threshold of speed but a watchdog: a taker stuck for good (in an
  // open that never returns) fails the test instead of hanging it.
  std::string said() {
    std::string text;
    char c = 0;
    for (;;) {
      pollfd ready{said_, POLLIN, 0};
      if (poll(&ready, 1, 60'000) != 1) return "no answer";
      if (read(said_, &c, 1) != 1 || c == '\n') return text;
      text += c;
    }
  }
  pid_t pid() const { return pid_; }
  // As a kill -9: the process ends without releasing anything.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int said_ = -1;
};

std::string firstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// The start time the kernel shows for a process.
std::string startOf(pid_t pid) {
  const std::string stat = firstLine("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string field;
  for (int i = 0; i < 20; ++i) fields >> field;
  return field;
}

// A process that has ended, so its number names no running process.
pid_t endedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

class PageFolders : public ::testing::Test {
 protected:
  DownloadScratch scratch;
  void SetUp() override { platform::GuiRuntime::ensure(); }
  std::string records() const { return scratch.TemporaryPath(jobs::publicationRecordsName(kAddress)); }
  // The records folder, empty.
  void freshRecords() const {
    std::filesystem::remove_all(records());
    std::filesystem::create_directories(records());
    std::filesystem::permissions(records(), std::filesystem::perms::owner_all);
  }
  // What a job in another process says of the publication.
  std::string takenElsewhere() const {
    StartingGun gun;
    Taker other(gun);
    gun.fire();
    return other.said();
  }
};

// The run under the shim would show nothing if flock still worked there.
TEST_F(PageFolders, FlockIsRefusedExactlyWhereTheTestsSaySo) {
  const int descriptor = open(scratch.Path("").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(descriptor, 0);
  const int result = flock(descriptor, LOCK_EX | LOCK_NB);
  const int error = errno;
  close(descriptor);
  if (getenv("PELMORA_TEST_FLOCK") != nullptr) {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, ENOLCK);
  } else {
    EXPECT_EQ(result, 0);
  }
}

// A publication is one job's at a time, in this process or another; when
// its job ends, or its process is killed, the next job gets it.
TEST_F(PageFolders, OneJobAtATimeUntilItEndsOrIsKilled) {
  auto first = newJob();
  auto folders = jobs::makePageFolders(*first);
  ASSERT_EQ(outcome(*first, folders), "held");
  auto second = newJob();
  EXPECT_EQ(outcome(*second, jobs::makePageFolders(*second)), kRefused);
  {
    StartingGun gun;
    Taker other(gun);
    gun.fire();
    EXPECT_EQ(other.said(), kRefused);
  }
  folders = {};

  StartingGun gun;
  Taker holder(gun);
  gun.fire();
  ASSERT_EQ(holder.said(), "held");
  EXPECT_EQ(outcome(*second, jobs::makePageFolders(*second)), kRefused);
  holder.kill();
  auto third = newJob();
  EXPECT_EQ(outcome(*third, jobs::makePageFolders(*third)), "held");
}

// Of several processes that take a publication at the same moment, from a
// record of an ended job, exactly one gets it.
TEST_F(PageFolders, OfJobsStartedAtOnceExactlyOneGetsThePublication) {
  for (int round = 0; round < 4; ++round) {
    StartingGun gun;
    std::vector<std::unique_ptr<Taker>> takers;
    for (int i = 0; i < 6; ++i) takers.push_back(std::make_unique<Taker>(gun));
    gun.fire();
    int held = 0;
    for (auto& taker : takers) {
      const std::string said = taker->said();
      if (said == "held") ++held;
      else EXPECT_EQ(said, kRefused) << "round " << round;
    }
    EXPECT_EQ(held, 1) << "round " << round;
    // All killed: the next round starts from a record of an ended job.
  }
}

// A record is taken over only once the process it names has ended: one
// that names this process as started at another time (a reused id), or
// another boot, or that is no record, is an ended job's; one that names a
// running process at its start is not.
TEST_F(PageFolders, ARecordHoldsOnlyWhileItsProcessRuns) {
  StartingGun gun;
  Taker running(gun);  // never let go: it only runs
  const std::string boot = firstLine("/proc/sys/kernel/random/boot_id");
  const std::string self = std::to_string(getpid());
  const struct {
    std::string record;
    bool held;
  } cases[] = {
      {self + " 1 " + boot + "\n", true},
      {self + " " + startOf(getpid()) + " 00000000-0000-0000-0000-000000000000\n", true},
      {"not a record", true},
      {"", true},
      {std::to_string(running.pid()) + " " + startOf(running.pid()) + " " + boot + "\n", false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(records());
    std::filesystem::create_directories(records());
    std::filesystem::permissions(records(), std::filesystem::perms::owner_all);
    std::ofstream(records() + "/7") << c.record;
    auto job = newJob();
    const auto folders = jobs::makePageFolders(*job);
    EXPECT_EQ(outcome(*job, folders), c.held ? "held" : kRefused) << c.record;
  }
}

// Only names the lock writes are records: a number in decimal without a
// leading zero, up to its highest. A file of any other name, even one that
// names a running process, holds nothing and keeps no job from the
// publication; the job's own claim is seen by the next.
TEST_F(PageFolders, OnlyNamesTheLockWritesAreRecords) {
  StartingGun gun;
  Taker running(gun);  // never let go: it only runs
  const std::string boot = firstLine("/proc/sys/kernel/random/boot_id");
  const std::string record = std::to_string(running.pid()) + " " + startOf(running.pid()) + " " + boot + "\n";
  for (const char* name : {"007", "01", "0", "00", "+7", "7 ", " 7", "\xD9\xA7", "1e3", "1000000000000000000",
                           "18446744073709551617", "123456789012345678901234567890"}) {
    std::filesystem::remove_all(records());
    std::filesystem::create_directories(records());
    std::filesystem::permissions(records(), std::filesystem::perms::owner_all);
    std::ofstream(records() + "/" + name) << record;
    auto job = newJob();
    auto folders = jobs::makePageFolders(*job);
    EXPECT_EQ(outcome(*job, folders), "held") << name;
    auto second = newJob();
    EXPECT_EQ(outcome(*second, jobs::makePageFolders(*second)), kRefused) << name;
  }
}

// Claims count up to the highest number a record may have and never past
// it, where no reader would see them: the claim of that number holds the
// publication as any other. Once its job is gone, whether it ended or was
// killed, the numbers start again from 1, held as any other.
TEST_F(PageFolders, ClaimsStartAgainFromOneOnceTheHighestNumberIsFree) {
  const std::string highest = records() + "/999999999999999999";
  std::filesystem::create_directories(records());
  std::filesystem::permissions(records(), std::filesystem::perms::owner_all);
  std::ofstream(records() + "/999999999999999998") << "free\n";
  {
    auto job = newJob();
    auto folders = jobs::makePageFolders(*job);
    ASSERT_EQ(outcome(*job, folders), "held");
    EXPECT_TRUE(std::filesystem::exists(highest));
    EXPECT_EQ(takenElsewhere(), kRefused);
  }
  for (const bool killed : {false, true}) {
    if (killed) {
      freshRecords();
      std::ofstream(records() + "/999999999999999998") << "free\n";
      StartingGun gun;
      Taker holder(gun);
      gun.fire();
      ASSERT_EQ(holder.said(), "held");
      ASSERT_TRUE(std::filesystem::exists(highest));
    }
    auto job = newJob();
    auto folders = jobs::makePageFolders(*job);
    ASSERT_EQ(outcome(*job, folders), "held") << killed;
    EXPECT_FALSE(std::filesystem::exists(highest)) << killed;
    EXPECT_EQ(firstLine(records() + "/1"), std::to_string(getpid()) + " " + startOf(getpid()) + " " +
                                               firstLine("/proc/sys/kernel/random/boot_id"))
        << killed;
    EXPECT_EQ(takenElsewhere(), kRefused) << killed;
  }
}

// An item of a record's name that is no regular file is no record of the
// lock's: it is passed over without being opened for reading, never waited
// on (a FIFO would keep the open waiting for a writer for good), and a job
// claims the number after it. Where it stands at the highest number a
// record may have, the numbers cannot start again; the reason names the
// folder to remove.
TEST_F(PageFolders, AnItemThatIsNoFileIsNoRecordAndNeverWaitedOn) {
  StartingGun gun;
  Taker running(gun);  // never let go: it only runs
  const std::string boot = firstLine("/proc/sys/kernel/random/boot_id");
  std::filesystem::create_directories(scratch.Path("elsewhere"));
  std::ofstream(scratch.Path("elsewhere/record"))
      << std::to_string(running.pid()) + " " + startOf(running.pid()) + " " + boot + "\n";
  const struct {
    const char* kind;
    std::function<int(const std::string&)> make;
  } kinds[] = {
      {"FIFO", [](const std::string& path) { return mkfifo(path.c_str(), 0600); }},
      {"folder", [](const std::string& path) { return mkdir(path.c_str(), 0700); }},
      {"link to a running job's record",
       [this](const std::string& path) { return symlink(scratch.Path("elsewhere/record").c_str(), path.c_str()); }},
  };
  const std::string spent =
      "the temporary folder of this publication cannot be locked: its records have used "
      "every number they may have; remove the folder \"" +
      records() + "\" to download it again";
  for (const auto& kind : kinds) {
    freshRecords();
    ASSERT_EQ(kind.make(records() + "/7"), 0) << kind.kind;
    {
      // In another process: one stuck on the FIFO fails here instead of
      // hanging the tests.
      StartingGun go;
      Taker taker(go);
      go.fire();
      EXPECT_EQ(taker.said(), "held") << kind.kind;
    }
    EXPECT_TRUE(std::filesystem::exists(records() + "/8")) << kind.kind;

    freshRecords();
    ASSERT_EQ(kind.make(records() + "/999999999999999999"), 0) << kind.kind;
    EXPECT_EQ(takenElsewhere(), spent) << kind.kind;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(records() + "/999999999999999999")))
        << kind.kind;
  }
}

// Each job that gets the lock clears the files that claims of ended
// processes left half placed (killed between writing a record and linking
// it): those of a process that no longer runs, or whose record names
// another boot. Those of a running process (this one, init) and items of
// other names stay. A folder of very many is cleared over a few jobs.
TEST_F(PageFolders, HalfPlacedRecordsOfEndedProcessesAreCleared) {
  const std::string boot = firstLine("/proc/sys/kernel/random/boot_id");
  const std::string ended = std::to_string(endedProcess());
  const std::string self = std::to_string(getpid());
  const struct {
    std::string name;
    std::string content;
    bool cleared;
  } cases[] = {
      {"new-" + ended + "-0123456789abcdef", ended + " 1 " + boot + "\n", true},
      {"new-" + ended + "-1123456789abcdef", "free\n", true},
      {"new-" + ended + "-2123456789abcdef", "", true},
      {"new-1-0123456789abcdef", "1 0 00000000-0000-0000-0000-000000000000\n", true},
      {"new-1-1123456789abcdef", "free\n", false},
      {"new-1-2123456789abcdef", "1 " + startOf(1) + " " + boot + "\n", false},
      {"new-" + self + "-0123456789abcdef", "free\n", false},
      {"new-" + ended + "-0123456789ABCDEF", "free\n", false},
      {"new-" + ended + "-0123456789abcdef.bak", "free\n", false},
      {"new-" + ended, "free\n", false},
      {"new-x-0123456789abcdef", "free\n", false},
      {"notes", "mine", false},
  };
  freshRecords();
  for (const auto& c : cases) std::ofstream(records() + "/" + c.name) << c.content;
  // Never a file of the lock's: not its to remove.
  const std::string folderOfThatName = "new-" + ended + "-3123456789abcdef";
  std::filesystem::create_directories(records() + "/" + folderOfThatName);
  {
    auto job = newJob();
    ASSERT_EQ(outcome(*job, jobs::makePageFolders(*job)), "held");
  }
  for (const auto& c : cases)
    EXPECT_EQ(std::filesystem::exists(records() + "/" + c.name), !c.cleared) << c.name << ": " << c.content;
  EXPECT_TRUE(std::filesystem::is_directory(records() + "/" + folderOfThatName));

  freshRecords();
  const int many = jobs::Utilities::kLeftoverWorkPerRun + 100;
  for (int i = 0; i < many; ++i) {
    char tag[17];
    snprintf(tag, sizeof tag, "%016x", i);
    std::ofstream(records() + "/new-" + ended + "-" + tag) << "free\n";
  }
  const auto left = [this] {
    return std::distance(std::filesystem::directory_iterator(records()), std::filesystem::directory_iterator());
  };
  std::vector<long> afterEachJob;
  for (int run = 0; run < 3; ++run) {
    auto job = newJob();
    ASSERT_EQ(outcome(*job, jobs::makePageFolders(*job)), "held");
    afterEachJob.push_back(left() - 1);  // less the job's own record
  }
  EXPECT_GT(afterEachJob.front(), 0);
  EXPECT_EQ(afterEachJob.back(), 0) << afterEachJob[0] << " then " << afterEachJob[1];
}

}  // namespace
