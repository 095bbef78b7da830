#include "platform/WholeBuffer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/BinaryStream.h"
#include "platform/FolderItem.h"
#include "tests/support/ScratchFolder.h"

namespace platform {
namespace {

using testing::ScratchFolder;

constexpr int kUnsupported = 77;

// Runs `work` in a child process, whose limits and filters stay its own, and
// tells how it ended: "exit N" with what `work` returned, or "hung" when it
// had not ended after a time no working call comes near.
std::string InChild(const std::function<int()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    alarm(30);
    _exit(work());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return "no child";
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGALRM ? "hung" : "killed";
  return "exit " + std::to_string(WEXITSTATUS(status));
}

// The least count of the writes that take nothing: the sanitizers probe
// memory by small writes to a pipe of their own, which must keep working.
constexpr std::uint32_t kLeastRefusedCount = 4096;

// From here on every write of kLeastRefusedCount bytes or more to a file the
// process opened (descriptors from 3 on) takes no byte and gives no error:
// the kernel answers it with 0, as a device or file system that accepts
// nothing may.
bool WritesTakeNothing() {
  constexpr auto kNumber = offsetof(seccomp_data, nr);
  constexpr auto kDescriptor = offsetof(seccomp_data, args[0]);
  constexpr auto kCount = offsetof(seccomp_data, args[2]);
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kNumber),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwrite64, 0, 5),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kDescriptor),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 3, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kCount),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kLeastRefusedCount, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

TEST(WholeBufferTest, AWriteThatTakesNothingFailsWithEioInsteadOfWaitingForEver) {
  ScratchFolder scratch;
  const std::string data(100'000, 'x');
  const auto source = scratch.WriteFile("source", data);
  const struct {
    const char* name;
    std::function<int(const std::string&)> write;  // to the path given; the errno it ends with
  } cases[] = {
      {"WriteWhole", [&](const std::string& target) { return WriteWhole(open(target.c_str(), O_WRONLY | O_CREAT, 0600), data); }},
      {"WriteWholeAt",
       [&](const std::string& target) { return WriteWholeAt(open(target.c_str(), O_WRONLY | O_CREAT, 0600), data, 7); }},
      {"a copied file",
       [&](const std::string& target) { return source->CopyTo(FolderItem::FromPath(target)) ? 0 : source->LastErrorCode(); }},
      {"a binary stream",
       [&](const std::string& target) {
         const auto stream = BinaryStream::Create(FolderItem::FromPath(target), true);
         stream->Write(data);
         return stream->Close() ? 0 : stream->LastErrorCode();
       }},
  };
  for (const auto& c : cases) {
    const std::string ended = InChild([&] { return WritesTakeNothing() ? c.write(scratch.Path(c.name)) : kUnsupported; });
    if (ended == "exit " + std::to_string(kUnsupported)) GTEST_SKIP() << "no system call filter here";
    EXPECT_EQ(ended, "exit " + std::to_string(EIO)) << c.name;
  }
}

// A file-size limit makes the system take the first bytes and refuse the
// rest: the short write is carried on, and the refusal is what the caller
// hears, never a success.
TEST(WholeBufferTest, AShortWriteGoesOnAndTheRefusalAfterItIsReported) {
  ScratchFolder scratch;
  const std::string path = scratch.Path("limited");
  constexpr rlim_t kLimit = 10;
  const struct {
    const char* name;
    std::uint64_t offset;
    std::function<int(int)> write;
  } cases[] = {
      {"WriteWhole", 0, [](int fd) { return WriteWhole(fd, "0123456789abcdefghij"); }},
      {"WriteWholeAt", 4, [](int fd) { return WriteWholeAt(fd, "0123456789abcdefghij", 4); }},
  };
  for (const auto& c : cases) {
    const std::string ended = InChild([&] {
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const rlimit limit{kLimit, kLimit};
      signal(SIGXFSZ, SIG_IGN);
      if (fd < 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) return kUnsupported;
      return c.write(fd);
    });
    EXPECT_EQ(ended, "exit " + std::to_string(EFBIG)) << c.name;
    EXPECT_EQ(scratch.ReadFile("limited"), std::string(c.offset, '\0') + std::string("0123456789").substr(0, kLimit - c.offset))
        << c.name;
  }
}

// A pipe hands its bytes over a little at a time: the reading goes on until
// the count asked for, or until the end where the writer closes its side.
TEST(WholeBufferTest, ReadsGatherShortPiecesUntilTheCountOrTheEnd) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::string sent(1 << 20, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 % 251);
  std::thread writer([&] {
    EXPECT_EQ(WriteWhole(ends[1], sent), 0);
    close(ends[1]);
  });
  std::string got(sent.size() - 3, '\0');
  int error = -1;
  EXPECT_EQ(ReadWhole(ends[0], got.data(), got.size(), error), got.size());
  EXPECT_EQ(error, 0);
  std::string rest(100, '\0');
  EXPECT_EQ(ReadWhole(ends[0], rest.data(), rest.size(), error), 3u);
  EXPECT_EQ(error, 0);
  writer.join();
  close(ends[0]);
  EXPECT_EQ(got + rest.substr(0, 3), sent);

  ScratchFolder scratch;
  scratch.WriteFile("file", "0123456789");
  const int fd = open(scratch.Path("file").c_str(), O_RDONLY);
  char buffer[16] = {};
  EXPECT_EQ(ReadWholeAt(fd, buffer, sizeof buffer, 6, error), 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(error, 0);
  close(fd);
  const int folder = open(scratch.Path("").c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_EQ(ReadWhole(folder, buffer, sizeof buffer, error), 0u);
  EXPECT_EQ(error, EISDIR);
  close(folder);
}

}  // namespace
}  // namespace platform
