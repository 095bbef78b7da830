#include "jobs/PublicationLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <set>
#include <sstream>
#include <vector>

#include "jobs/Utilities.h"
#include "platform/AsciiText.h"
#include "platform/ChildPath.h"
#include "platform/Exceptions.h"
#include "platform/WholeBuffer.h"

namespace jobs {
namespace {

// Claims lost to other jobs in a row before this one gives up as refused.
constexpr int kClaimRounds = 16;
// Record numbers are written in decimal without leading zeros, from 1 to the
// highest of 18 digits (well inside 63 bits). No claim goes past it, so every
// record a job writes is one each reader reads.
constexpr std::size_t kMaxNumberDigits = 18;
constexpr std::uint64_t kHighestNumber = 999'999'999'999'999'999;
constexpr std::size_t kMaxRecordBytes = 256;
constexpr std::string_view kFreeRecord = "free\n";
constexpr std::string_view kNewPrefix = "new-";

// The records this process holds now, by path: a record that names this
// process but is not among them was left by a job of this process that
// ended without marking it free.
std::set<std::string>& heldHere() {
  static std::set<std::string> held;
  return held;
}

// The first bytes of the regular file `name` in the folder open as `folder`
// (AT_FDCWD for a whole path); `error` is 0, or the errno, or kNotAFile for
// an item that is no regular file. Nothing else is opened for reading, nor
// is a link followed: a FIFO put in a record's place would keep the open
// waiting for a writer for good, and with it the job's start.
constexpr int kNotAFile = -1;  // no errno is negative
std::string readFileAt(int folder, const std::string& name, int& error) {
  error = 0;
  struct stat info {};
  // Looked at before it is opened, as opening a device may act on it.
  if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    error = errno;
    return {};
  }
  if (!S_ISREG(info.st_mode)) {
    error = kNotAFile;
    return {};
  }
  const int descriptor = openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) {
    error = errno;
    return {};
  }
  std::string text;
  // What was opened may have taken the looked-at file's place meanwhile.
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = kNotAFile;
  } else {
    text.resize(kMaxRecordBytes);
    text.resize(platform::ReadWhole(descriptor, text.data(), text.size(), error));
  }
  close(descriptor);
  return text;
}

// Read once: a process never changes boots.
const std::string& bootId() {
  static const std::string boot = [] {
    int error = 0;
    return std::string(
        platform::AsciiTrimmed(readFileAt(AT_FDCWD, "/proc/sys/kernel/random/boot_id", error), "\n "));
  }();
  return boot;
}

// A process as the kernel shows it: whether it exists, and if so whether it
// still runs (a zombie runs nothing) and when it started (clock ticks after
// boot). `unknown`: it may exist, but cannot be looked at.
struct ProcessState {
  bool exists = false;
  bool unknown = false;
  bool running = false;
  std::string started;
};

ProcessState processState(long long pid) {
  ProcessState state;
  int error = 0;
  const std::string stat = readFileAt(AT_FDCWD, "/proc/" + std::to_string(pid) + "/stat", error);
  if (error == ENOENT || error == ESRCH) return state;
  state.exists = true;
  // The command name in parentheses may hold anything: the fields follow
  // its last ')'. The state is the first of them, the start time the 20th.
  const std::size_t close = stat.rfind(')');
  std::istringstream fields(close == std::string::npos ? std::string() : stat.substr(close + 1));
  std::vector<std::string> after;
  for (std::string field; after.size() < 20 && fields >> field;) after.push_back(field);
  if (error != 0 || after.size() < 20) {
    state.unknown = true;
    return state;
  }
  state.running = after[0] != "Z" && after[0] != "X";
  state.started = after[19];
  return state;
}

// "<process id> <start time> <boot id>"; where the kernel shows neither of
// the last two, a mark that readers who cannot look either take for running.
std::string ownRecord() {
  const std::string started = processState(getpid()).started;
  const std::string boot = bootId();
  return std::to_string(getpid()) + " " + (started.empty() ? "0" : started) + " " + (boot.empty() ? "-" : boot) +
         "\n";
}

// Whether the record at `path`, as read, names a process that may still run
// its job. A record that cannot be read as one names none: records are
// written whole before they take a number, so it is none of a job's.
bool namesARunningJob(const std::string& record, const std::string& path) {
  if (record == kFreeRecord) return false;
  std::istringstream words(record);
  long long pid = 0;
  std::string started;
  std::string boot;
  if (!(words >> pid >> started >> boot) || !Utilities::IsProcessId(pid)) return false;
  const std::string& ownBoot = bootId();
  if (!ownBoot.empty() && boot != ownBoot) return false;
  if (pid == getpid() && started == processState(pid).started) return heldHere().contains(path);
  const ProcessState state = processState(pid);
  if (!state.exists) return false;
  if (state.unknown) return true;
  return state.running && state.started == started;
}

// The number a record's name stands for; 0 for a name no record has. Only
// the names claims write count: a name read another way ("007" as 7) would
// stand for a record whose file is not there, or for another's.
std::uint64_t recordNumberOf(std::string_view name) {
  if (name.empty() || name.size() > kMaxNumberDigits || name.front() == '0' ||
      name.find_first_not_of("0123456789") != name.npos)
    return 0;
  std::uint64_t number = 0;
  std::from_chars(name.data(), name.data() + name.size(), number);
  return number;
}

// The record numbers in the folder open as `folder`; `error` is 0 or the
// errno of reading it. Items of other names are passed over: they hold
// nothing.
std::vector<std::uint64_t> recordNumbers(int folder, int& error) {
  std::vector<std::uint64_t> numbers;
  error = Utilities::ForEachName(folder, [&numbers](const char* name) {
    if (const std::uint64_t number = recordNumberOf(name); number > 0) numbers.push_back(number);
    return true;
  });
  return numbers;
}

// Writes `record` whole to a new file of its own in the folder open as
// `folder`, then gives it the name `name` there by a link, which fails
// (EEXIST) where something already is, or by a rename that replaces. The
// errno of the failure; 0 when the record took the name. A process killed
// meanwhile leaves the new file, which a later job clears (judgeWritten).
int placeRecord(int folder, const std::string& name, std::string_view record, bool replace) {
  const std::string written = std::string(kNewPrefix) + Utilities::UniqueTag();
  const int descriptor = openat(folder, written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) return errno;
  int error = platform::WriteWhole(descriptor, record);
  if (close(descriptor) != 0 && error == 0) error = errno;
  if (error == 0) {
    const int placed = replace ? renameat(folder, written.c_str(), folder, name.c_str())
                               : linkat(folder, written.c_str(), folder, name.c_str(), 0);
    if (placed != 0) error = errno;
  }
  unlinkat(folder, written.c_str(), 0);
  return error;
}

// A file that placeRecord wrote is left over once its writer is gone: its
// process has ended, or, where it holds a record, the record names no
// running process (another boot, a reused id). This process's own are
// removed by the call that wrote them.
Utilities::Leftover judgeWritten(const std::string& name, int folder) {
  const pid_t pid = Utilities::TaggedProcess(name, kNewPrefix, "");
  if (pid == 0) return Utilities::Leftover::NotOurs;
  if (pid == getpid()) return Utilities::Leftover::Running;
  int error = 0;
  const std::string record = readFileAt(folder, name, error);
  if (error == ENOENT || error == kNotAFile) return Utilities::Leftover::NotOurs;
  if (error != 0) return Utilities::Leftover::Running;
  std::istringstream words(record);
  long long named = 0;
  std::string started;
  std::string boot;
  if (words >> named >> started >> boot && named == pid)
    return namesARunningJob(record, {}) ? Utilities::Leftover::Running : Utilities::Leftover::Gone;
  return Utilities::ProcessEnded(pid) ? Utilities::Leftover::Gone : Utilities::Leftover::Running;
}

// Spent: the highest record has the highest number and cannot be removed
// (it is no record the lock wrote, or the removal failed), so no number is
// left to claim.
enum class Claim { Held,
                   Refused,
                   Failed,
                   Spent };

// Claims the next record number in the folder open as `folder`, whose path
// is `folderPath`; on Held, `name` is the record's.
Claim claimRecord(int folder, const std::string& folderPath, std::string& name, int& error) {
  const std::string own = ownRecord();
  for (int round = 0; round < kClaimRounds; ++round) {
    std::vector<std::uint64_t> numbers = recordNumbers(folder, error);
    if (error != 0) return Claim::Failed;
    std::uint64_t claimed = 1;
    if (!numbers.empty()) {
      const std::uint64_t highest = *std::max_element(numbers.begin(), numbers.end());
      const std::string highestName = std::to_string(highest);
      int readError = 0;
      const std::string record = readFileAt(folder, highestName, readError);
      if (readError == ENOENT) continue;  // yielded meanwhile by a job that lost its claim
      if (readError == 0 && namesARunningJob(record, platform::ChildPath(folderPath, highestName)))
        return Claim::Refused;
      if (highest == kHighestNumber) {
        // Its job is gone, and no record below is held (none is claimed
        // past a held one): the numbers start again from the lowest once
        // it goes. Anything but a record the lock wrote stays for the user.
        if (readError != 0) return Claim::Spent;
        if (unlinkat(folder, highestName.c_str(), 0) != 0 && errno != ENOENT) {
          error = errno;
          return Claim::Spent;
        }
        continue;
      }
      claimed = highest + 1;
    }
    name = std::to_string(claimed);
    error = placeRecord(folder, name, own, false);
    if (error == EEXIST) continue;
    if (error != 0) return Claim::Failed;
    const std::vector<std::uint64_t> read = std::move(numbers);
    numbers = recordNumbers(folder, error);
    if (error != 0) {
      unlinkat(folder, name.c_str(), 0);
      return Claim::Failed;
    }
    // A higher number is another job's claim, which this one yields to. So
    // is a claim whose number was free only because the numbers started
    // again after it read the records: the record it counted on is gone
    // then, and the lowest numbers may be held.
    const bool passed = !read.empty() && std::find(numbers.begin(), numbers.end(), claimed - 1) == numbers.end();
    if (passed || std::any_of(numbers.begin(), numbers.end(), [claimed](std::uint64_t n) { return n > claimed; })) {
      unlinkat(folder, name.c_str(), 0);
      continue;
    }
    // The records below are of ended jobs, or of claims that yield to this.
    for (const std::uint64_t number : numbers)
      if (number < claimed) unlinkat(folder, std::to_string(number).c_str(), 0);
    error = 0;
    return Claim::Held;
  }
  return Claim::Refused;
}

}  // namespace

std::shared_ptr<PublicationLock> PublicationLock::take(const std::string& publication, const std::string& records,
                                                       bool& conflict, std::string& failure) {
  conflict = false;
  failure.clear();
  const int descriptor = open(publication.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) {
    failure = platform::SystemErrorText(errno);
    return nullptr;
  }
  while (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      close(descriptor);
      conflict = true;
      return nullptr;
    }
    break;  // refused by the file system: the record alone holds the publication
  }
  // Every record is read and written by its name in this folder, so that
  // a link put in the folder's place meanwhile leads nowhere.
  const int folder = open(records.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) {
    failure = platform::SystemErrorText(errno);
    close(descriptor);
    return nullptr;
  }
  int error = 0;
  std::string name;
  const Claim claim = claimRecord(folder, records, name, error);
  if (claim != Claim::Held) {
    close(folder);
    close(descriptor);
    conflict = claim == Claim::Refused;
    if (claim == Claim::Spent)
      failure = "its records have used every number they may have" +
                (error != 0 ? " (" + platform::SystemErrorText(error) + ")" : std::string()) +
                "; remove the folder \"" + records + "\" to download it again";
    else if (!conflict)
      failure = platform::SystemErrorText(error);
    return nullptr;
  }
  Utilities::ClearLeftovers(folder, judgeWritten);
  std::string path = platform::ChildPath(records, name);
  heldHere().insert(path);
  return std::make_shared<PublicationLock>(descriptor, folder, std::move(path));
}

PublicationLock::PublicationLock(int descriptor, int records, std::string record)
    : descriptor_(descriptor), records_(records), record_(std::move(record)) {}

PublicationLock::~PublicationLock() {
  // Marked free rather than removed, so that the next claim counts on from
  // its number, and one that read it finds it still there; a mark that
  // fails leaves a record of this process, which this process knows for
  // ended (heldHere) and others once it ends.
  placeRecord(records_, record_.substr(record_.rfind('/') + 1), kFreeRecord, true);
  heldHere().erase(record_);
  close(records_);
  close(descriptor_);
}

}  // namespace jobs
