#include "jobs/PublicationLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

// The first bytes of a file that is not a link; `error` is 0 or its errno.
std::string readRecord(const std::string& path, int& error) {
  error = 0;
  const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) {
    error = errno;
    return {};
  }
  std::string text(kMaxRecordBytes, '\0');
  text.resize(platform::ReadWhole(descriptor, text.data(), text.size(), error));
  close(descriptor);
  return text;
}

std::string bootId() {
  int error = 0;
  return std::string(platform::AsciiTrimmed(readRecord("/proc/sys/kernel/random/boot_id", error), "\n "));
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
  const std::string stat = readRecord("/proc/" + std::to_string(pid) + "/stat", error);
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
  const std::string ownBoot = bootId();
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

// The record numbers in `folder`; `error` is 0 or the errno of reading it.
// Items of other names are passed over: they hold nothing.
std::vector<std::uint64_t> recordNumbers(const std::string& folder, int& error) {
  error = 0;
  std::vector<std::uint64_t> numbers;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) {
    error = errno;
    return numbers;
  }
  while (const dirent* entry = readdir(listing)) {
    if (const std::uint64_t number = recordNumberOf(entry->d_name); number > 0) numbers.push_back(number);
  }
  closedir(listing);
  return numbers;
}

// Writes `record` whole to a new file of its own in `folder`, then gives it
// the name `path` by a link, which fails (EEXIST) where something already
// is. The errno of the failure; 0 when the record took the name.
int placeRecord(const std::string& folder, const std::string& path, std::string_view record, bool replace) {
  const std::string written = platform::ChildPath(folder, std::string(kNewPrefix) + Utilities::UniqueTag());
  const int descriptor = open(written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) return errno;
  int error = platform::WriteWhole(descriptor, record);
  if (close(descriptor) != 0 && error == 0) error = errno;
  if (error == 0) {
    const int placed = replace ? rename(written.c_str(), path.c_str()) : link(written.c_str(), path.c_str());
    if (placed != 0) error = errno;
  }
  unlink(written.c_str());
  return error;
}

// Spent: the highest record has the highest number and is free, so no
// number is left to claim.
enum class Claim { Held,
                   Refused,
                   Failed,
                   Spent };

// Claims the next record number in `folder`; on Held, `path` is the record.
Claim claimRecord(const std::string& folder, std::string& path, int& error) {
  const std::string own = ownRecord();
  for (int round = 0; round < kClaimRounds; ++round) {
    std::vector<std::uint64_t> numbers = recordNumbers(folder, error);
    if (error != 0) return Claim::Failed;
    std::uint64_t claimed = 1;
    if (!numbers.empty()) {
      const std::uint64_t highest = *std::max_element(numbers.begin(), numbers.end());
      const std::string highestPath = platform::ChildPath(folder, std::to_string(highest));
      int readError = 0;
      const std::string record = readRecord(highestPath, readError);
      if (readError == ENOENT) continue;  // yielded meanwhile by a job that lost its claim
      if (readError == 0 && namesARunningJob(record, highestPath)) return Claim::Refused;
      if (highest == kHighestNumber) return Claim::Spent;
      claimed = highest + 1;
    }
    path = platform::ChildPath(folder, std::to_string(claimed));
    error = placeRecord(folder, path, own, false);
    if (error == EEXIST) continue;
    if (error != 0) return Claim::Failed;
    numbers = recordNumbers(folder, error);
    if (error != 0) {
      unlink(path.c_str());
      return Claim::Failed;
    }
    if (std::any_of(numbers.begin(), numbers.end(), [claimed](std::uint64_t n) { return n > claimed; })) {
      unlink(path.c_str());
      continue;
    }
    // The records below are of ended jobs, or of claims that yield to this.
    for (const std::uint64_t number : numbers)
      if (number < claimed) unlink(platform::ChildPath(folder, std::to_string(number)).c_str());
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
  int error = 0;
  std::string path;
  const Claim claim = claimRecord(records, path, error);
  if (claim != Claim::Held) {
    close(descriptor);
    conflict = claim == Claim::Refused;
    if (claim == Claim::Spent) failure = "its records have used every number they may have";
    else if (!conflict) failure = platform::SystemErrorText(error);
    return nullptr;
  }
  heldHere().insert(path);
  return std::make_shared<PublicationLock>(descriptor, std::move(path));
}

PublicationLock::PublicationLock(int descriptor, std::string record)
    : descriptor_(descriptor), record_(std::move(record)) {}

PublicationLock::~PublicationLock() {
  // Marked free rather than removed, so that its number is never claimed
  // again; a mark that fails leaves a record of this process, which this
  // process knows for ended (heldHere) and others once it ends.
  const std::size_t slash = record_.rfind('/');
  placeRecord(record_.substr(0, slash), record_, kFreeRecord, true);
  heldHere().erase(record_);
  close(descriptor_);
}

}  // namespace jobs
