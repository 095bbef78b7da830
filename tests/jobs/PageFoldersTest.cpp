#include "jobs/PageFolders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "jobs/MyComicCell.h"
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

  std::string said() {
    std::string text;
    char c = 0;
    while (read(said_, &c, 1) == 1 && c != '\n') text += c;
    return text;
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

class PageFolders : public ::testing::Test {
 protected:
  DownloadScratch scratch;
  void SetUp() override { platform::GuiRuntime::ensure(); }
  std::string records() const { return scratch.TemporaryPath(jobs::publicationRecordsName(kAddress)); }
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
// publication as any other; once it is free, no further claim can be made,
// and every job fails with the reason instead of two holding the
// publication.
TEST_F(PageFolders, ClaimsStopAtTheHighestNumberARecordMayHave) {
  std::filesystem::create_directories(records());
  std::filesystem::permissions(records(), std::filesystem::perms::owner_all);
  std::ofstream(records() + "/999999999999999998") << "free\n";
  {
    auto job = newJob();
    auto folders = jobs::makePageFolders(*job);
    ASSERT_EQ(outcome(*job, folders), "held");
    EXPECT_TRUE(std::filesystem::exists(records() + "/999999999999999999"));
    StartingGun gun;
    Taker other(gun);
    gun.fire();
    EXPECT_EQ(other.said(), kRefused);
  }
  const std::string spent =
      "the temporary folder of this publication cannot be locked: its records have used every number they may have";
  auto job = newJob();
  auto folders = jobs::makePageFolders(*job);
  EXPECT_EQ(outcome(*job, folders), spent);
  StartingGun gun;
  Taker other(gun);
  gun.fire();
  EXPECT_EQ(other.said(), spent);
}

}  // namespace
