#include <gtest/gtest.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <utility>

#include <QUrl>

#include "app/settings/PrefValues.h"
#include "jobs/MyComicCell.h"
#include "jobs/Utilities.h"
#include "platform/Exceptions.h"
#include "platform/gui/Application.h"
#include "platform/gui/Browser.h"
#include "platform/gui/MessageBox.h"
#include "tests/jobs/DownloadScratch.h"
#include "tests/jobs/NoRoom.h"
#include "tests/support/Files.h"
#include "tests/support/Shell.h"
#include "tests/support/TempFolder.h"

namespace {

using platform::FolderItemPtr;

constexpr const char* kTaken = "Title exists. Trying different name....";

class OutputStepTest : public ::testing::Test {
 public:  // the failure table arranges its cases through the fixture
  DownloadScratch scratch;
  std::shared_ptr<jobs::MyComicCell> job =
      std::make_shared<jobs::MyComicCell>("http://issuu.example/d", 400, 100);
  FolderItemPtr pages;
  std::vector<std::string> messages;
  std::vector<std::string> opened;
  // Puts back what a case changed for the whole process.
  std::function<void()> undo;

  void SetUp() override {
    platform::GuiRuntime::ensure();
    mkdir(scratch.Path("save").c_str(), 0755);
    app::PrefValues::SavePath = scratch.Path("save");
    app::PrefValues::SaveAsCBZ = true;
    platform::MessageBox::setPresenter([this](const std::string& text) { messages.push_back(text); });
    platform::Browser::setOpener([this](const std::string& url) { opened.push_back(url); });
    job->cbzTitle = "Title";
    pages = scratch.Temporary()->Child("Title");
    pages->CreateAsFolder();
    writeTemporary("Title/Title-1.jpg", "first page");
    writeTemporary("Title/Title-2.jpg", "second page");
  }
  void TearDown() override {
    platform::MessageBox::setPresenter(nullptr);
    platform::Browser::setOpener(nullptr);
  }

  void writeTemporary(const std::string& name, const std::string& bytes) {
    testsupport::WriteFile(scratch.TemporaryPath(name), bytes);
  }
  // The member names of an archive as Python's zipfile reads them, after
  // it has checked every member's CRC; "bad" when it finds a fault.
  std::string peerListing(const std::string& path) {
    std::string command =
        "python3 -c 'import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "print(\"bad\" if z.testzip() else \",\".join(sorted(z.namelist())))' " +
        testsupport::Quote(path);
    std::string out;
    testsupport::Shell(command, &out);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
};

TEST_F(OutputStepTest, ArchiveGoesToTheSaveFolderAndReadsInAPeer) {
  ASSERT_TRUE(job->getResults(pages, 2));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(peerListing(scratch.Path("save/Title.cbz")), "Title/,Title/Title-1.jpg,Title/Title-2.jpg");
  EXPECT_FALSE(scratch.Temporary()->Child("Title.cbz")->Exists());
  EXPECT_TRUE(pages->Child("Title-1.jpg")->Exists());  // the pages stay for a later run
  EXPECT_EQ(job->cbzTitle, "Title");
}

// Another job (another row, another copy of the application) may be
// writing an archive beside the same pages folder: this one is built under
// a name of its own, so neither deletes, adds to nor takes the other's.
TEST_F(OutputStepTest, AnArchiveAnotherJobWritesBesideThePagesIsLeftAlone) {
  writeTemporary("Title.cbz", "another job's archive, half written");
  ASSERT_TRUE(job->getResults(pages, 2)) << (messages.empty() ? "" : messages[0]);
  EXPECT_EQ(scratch.ReadFile("tmp/pelmora-" + std::to_string(getuid()) + "/Title.cbz"),
            "another job's archive, half written");
  EXPECT_EQ(peerListing(scratch.Path("save/Title.cbz")), "Title/,Title/Title-1.jpg,Title/Title-2.jpg");
  // Nothing of this job's is left beside the pages.
  EXPECT_EQ(scratch.Temporary()->ChildNames(), (std::vector<std::string>{"Title", "Title.cbz"}));
}

TEST_F(OutputStepTest, TakenArchiveNamesGetTheNextNumberAndStayUntouched) {
  scratch.WriteFile("save/Title.cbz", "mine");
  mkdir(scratch.Path("save/Title - 1.cbz").c_str(), 0755);  // a folder clashes as well
  writeTemporary("Title - 2.cbz", "stale archive of an earlier attempt");
  ASSERT_TRUE(job->getResults(pages, 2));
  EXPECT_EQ(job->cbzTitle, "Title - 2");
  EXPECT_EQ(job->titleText, kTaken);
  EXPECT_EQ(scratch.ReadFile("save/Title.cbz"), "mine");
  EXPECT_EQ(peerListing(scratch.Path("save/Title - 2.cbz")), "Title/,Title/Title-1.jpg,Title/Title-2.jpg");
}

TEST_F(OutputStepTest, AnEmptyPagesFolderGivesAnArchiveOfTheFolderAlone) {
  ASSERT_TRUE(pages->DeleteRecursively() && pages->CreateAsFolder());
  ASSERT_TRUE(job->getResults(pages, 0));
  EXPECT_EQ(peerListing(scratch.Path("save/Title.cbz")), "Title/");
}

TEST_F(OutputStepTest, FolderCopyRenamesThePagesFolderUntilItsNameIsFree) {
  app::PrefValues::SaveAsCBZ = false;
  scratch.WriteFile("save/Title", "a file of the same name");
  mkdir(scratch.Path("save/Title - 1").c_str(), 0755);
  scratch.WriteFile("save/Title - 1/keep", "mine");
  ASSERT_TRUE(job->getResults(pages, 2));
  EXPECT_EQ(pages->Name(), "Title - 1 - 2");
  EXPECT_EQ(job->titleText, kTaken);
  EXPECT_EQ(scratch.ReadFile("save/Title - 1 - 2/Title-1.jpg"), "first page");
  EXPECT_EQ(scratch.ReadFile("save/Title - 1 - 2/Title-2.jpg"), "second page");
  EXPECT_EQ(scratch.ReadFile("save/Title"), "a file of the same name");
  EXPECT_EQ(scratch.ReadFile("save/Title - 1/keep"), "mine");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(QUrl(QString::fromStdString(opened[0])).toLocalFile().toStdString(),
            scratch.Path("save/Title - 1 - 2"));
  EXPECT_TRUE(scratch.Temporary()->Child("Title - 1 - 2")->IsFolder());
}

// A title read from a Latin-1 page names the folder by bytes that are not
// UTF-8; the address handed to the browser still names that very folder.
// The pages folder is renamed in the temporary folder: a name taken there
// passes to the next number, and a rename the system refuses for any other
// reason ends the save with that reason instead of trying on.
TEST_F(OutputStepTest, APagesFolderRenameTheSystemRefusesFailsTheSaveWithItsReason) {
  const std::string longTitle(253, 'a');  // plus " - 1" passes the 255 bytes of a name
  struct Case {
    std::string title;
    std::string inTemporary;  // an item beside the pages folder
    std::string savedAs;      // empty: the save fails
    std::string reason;
  };
  const Case cases[] = {
      {"Title", "Title - 1", "Title - 2", ""},
      {longTitle, "", "", platform::SystemErrorText(ENAMETOOLONG)},
  };
  for (const Case& c : cases) {
    SetUp();
    app::PrefValues::SaveAsCBZ = false;
    messages.clear();
    job->cbzTitle = c.title;
    const auto named = scratch.Temporary()->Child(c.title);
    if (c.title != "Title") {
      ASSERT_TRUE(pages->RenameTo(named));
    }
    if (!c.inTemporary.empty()) {
      ASSERT_TRUE(scratch.Temporary()->Child(c.inTemporary)->CreateAsFolder());
    }
    scratch.WriteFile("save/" + c.title, "mine");
    const bool saved = job->getResults(named, 2);
    EXPECT_EQ(saved, !c.savedAs.empty()) << c.savedAs;
    if (saved) {
      EXPECT_EQ(scratch.ReadFile("save/" + c.savedAs + "/Title-1.jpg"), "first page");
    } else {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_NE(messages[0].find(c.reason), std::string::npos) << messages[0];
      EXPECT_NE(job->failReason.find(c.reason), std::string::npos) << job->failReason;
      EXPECT_EQ(named->Name(), c.title);
    }
    EXPECT_EQ(scratch.ReadFile("save/" + c.title), "mine");
    EXPECT_EQ(scratch.Folder()->Child("save")->Count(), saved ? 2 : 1);
    ASSERT_TRUE(scratch.Item("save")->DeleteRecursively() && scratch.Item("save")->CreateAsFolder());
    ASSERT_TRUE(named->DeleteRecursively());
    if (!c.inTemporary.empty()) {
      ASSERT_TRUE(scratch.Temporary()->Child(c.inTemporary)->DeleteRecursively());
    }
  }
}

TEST_F(OutputStepTest, TheCopiedFolderIsShownByItsExactBytes) {
  app::PrefValues::SaveAsCBZ = false;
  const std::string name = "Caf\xE9 50%";
  job->cbzTitle = name;
  const auto latin = scratch.Temporary()->Child(name);
  ASSERT_TRUE(latin->CreateAsFolder());
  writeTemporary(name + "/" + name + "-1.jpg", "first page");
  ASSERT_TRUE(job->getResults(latin, 1));
  EXPECT_EQ(scratch.ReadFile("save/" + name + "/" + name + "-1.jpg"), "first page");
  ASSERT_EQ(opened.size(), 1u);
  const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(opened[0]), QUrl::StrictMode);
  ASSERT_TRUE(url.isValid()) << opened[0];
  EXPECT_EQ(url.scheme(), "file");
  EXPECT_EQ(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString(),
            scratch.Path("save/" + name));
}

TEST_F(OutputStepTest, RecursiveCopyNeverReplacesAndReportsWhatItCouldNotCopy) {
  writeTemporary("Title/sub", "");
  ASSERT_TRUE(scratch.Temporary()->Child("Title")->Child("sub")->Delete());
  ASSERT_TRUE(scratch.Temporary()->Child("Title")->Child("sub")->CreateAsFolder());
  writeTemporary("Title/sub/deep.jpg", "deep");
  mkdir(scratch.Path("save/Title").c_str(), 0755);
  scratch.WriteFile("save/Title/Title-1.jpg", "mine");
  EXPECT_FALSE(jobs::Utilities::CopyFileorFolder(pages, scratch.Folder()->Child("save")));
  EXPECT_EQ(scratch.ReadFile("save/Title/Title-1.jpg"), "mine");
  EXPECT_EQ(scratch.ReadFile("save/Title/Title-2.jpg"), "second page");
  EXPECT_EQ(scratch.ReadFile("save/Title/sub/deep.jpg"), "deep");
}

TEST_F(OutputStepTest, AnArchiveThatFailsHalfWayIsNotLeftBehind) {
  // Storing refuses a pipe: reading it could block for ever.
  ASSERT_EQ(mkfifo(scratch.TemporaryPath("Title/Title-3.jpg").c_str(), 0600), 0);
  EXPECT_FALSE(job->getResults(pages, 3));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Title-3.jpg"), std::string::npos) << messages[0];
  EXPECT_FALSE(scratch.Temporary()->Child("Title.cbz")->Exists());
  EXPECT_EQ(scratch.Folder()->Child("save")->Count(), 0);
}

// Every name in a folder that is no staging folder's.
std::vector<std::string> visibleNames(const FolderItemPtr& folder) {
  std::vector<std::string> names;
  for (const std::string& name : folder->ChildNames())
    if (!jobs::Utilities::SaveStaging::IsStagingName(name)) names.push_back(name);
  return names;
}

// A process that has ended, so its number names no running process.
pid_t endedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// What a killed save left behind is no result: it never takes a name, and
// the next save removes it, folder or file (a kill in the middle of a copy
// across file systems), unless its process still runs. A link of that name
// is no leftover of a save and stays, as does what it leads to.
TEST_F(OutputStepTest, StagingLeftoversNeverTakeANameAndGoWhenTheirProcessHasEnded) {
  const std::string ended = std::to_string(endedProcess());
  const std::string dead = ".pelmora-" + ended + "-0123456789abcdef.part";
  const std::string deadFile = ".pelmora-" + ended + "-1123456789abcdef.part";
  const std::string deadLink = ".pelmora-" + ended + "-2123456789abcdef.part";
  const std::string running = ".pelmora-1-0123456789abcdef.part";  // init runs as long as the system
  const std::vector<std::string> notOurs{".pelmora-1-0123456789ABCDEF.part", ".pelmora-x-0123456789abcdef.part",
                                         ".pelmora--0123456789abcdef.part", ".pelmora-1-0123456789abcdef.partial"};
  for (const auto& name : notOurs) EXPECT_FALSE(jobs::Utilities::SaveStaging::IsStagingName(name)) << name;
  EXPECT_TRUE(jobs::Utilities::SaveStaging::IsStagingName(dead));
  scratch.WriteFile("kept", "not the save's");
  for (const bool asArchive : {true, false}) {
    for (const auto& name : notOurs) mkdir(scratch.Path("save/" + name).c_str(), 0700);
    for (const auto& name : {dead, running}) {
      mkdir(scratch.Path("save/" + name).c_str(), 0700);
      scratch.WriteFile("save/" + name + "/Title.cbz", "half");
    }
    mkdir(scratch.Path("save/" + dead + "/Title").c_str(), 0700);
    scratch.WriteFile("save/" + dead + "/Title/Title-1.jpg", "half");
    scratch.WriteFile("save/" + deadFile, "half an archive");
    ASSERT_EQ(symlink(scratch.Path("kept").c_str(), scratch.Path("save/" + deadLink).c_str()), 0);
    app::PrefValues::SaveAsCBZ = asArchive;
    ASSERT_TRUE(job->getResults(pages, 2)) << asArchive;
    const std::string saved = asArchive ? "Title.cbz" : "Title";
    EXPECT_TRUE(scratch.Item("save/" + saved)->Exists()) << saved;
    EXPECT_FALSE(scratch.Item("save/" + dead)->Exists()) << saved;
    EXPECT_FALSE(scratch.Item("save/" + deadFile)->Exists()) << saved;
    EXPECT_EQ(scratch.ReadFile("save/" + running + "/Title.cbz"), "half") << saved;
    for (const auto& name : notOurs) EXPECT_TRUE(scratch.Item("save/" + name)->IsFolder()) << name;
    EXPECT_EQ(scratch.ReadFile("kept"), "not the save's") << saved;
    // Nothing else of this save stays behind, staged or not.
    std::vector<std::string> expected = notOurs;
    expected.push_back(running);
    expected.push_back(deadLink);
    expected.push_back(saved);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(scratch.Folder()->Child("save")->ChildNames(), expected) << saved;
    ASSERT_TRUE(scratch.Item("save")->DeleteRecursively() && scratch.Item("save")->CreateAsFolder());
  }
}

// A title from a page may look like a staging folder's name; saved under
// it, the folder would be taken for a killed save's leftover and removed by
// the next save. It gets the next numbered name instead.
TEST_F(OutputStepTest, AFolderNamedLikeAStagingFolderIsSavedUnderAnotherName) {
  const std::string title = ".pelmora-" + std::to_string(endedProcess()) + "-0123456789abcdef.part";
  app::PrefValues::SaveAsCBZ = false;
  job->cbzTitle = title;
  const auto named = scratch.Temporary()->Child(title);
  ASSERT_TRUE(pages->RenameTo(named));
  ASSERT_TRUE(job->getResults(named, 2));
  EXPECT_EQ(named->Name(), title + " - 1");
  EXPECT_EQ(job->titleText, title + " exists. Trying different name....");
  EXPECT_EQ(scratch.Folder()->Child("save")->ChildNames(), std::vector<std::string>{title + " - 1"});
  // The next save leaves it in place.
  app::PrefValues::SaveAsCBZ = true;
  job->cbzTitle = "Title";
  ASSERT_TRUE(job->getResults(named, 2));
  EXPECT_EQ(scratch.ReadFile("save/" + title + " - 1/Title-1.jpg"), "first page");
}

// The staging folder is private and hidden, never gives a staged item a
// taken name, and goes with everything still in it.
TEST_F(OutputStepTest, StagingPlacesWithoutReplacingAndLeavesNothingBehind) {
  const auto save = scratch.Folder()->Child("save");
  scratch.WriteFile("save/Taken.cbz", "mine");
  std::string stagingPath;
  {
    const jobs::Utilities::SaveStaging staging(save);
    ASSERT_TRUE(staging.Made()) << staging.ErrorText();
    stagingPath = staging.Folder()->PosixPath();
    EXPECT_TRUE(jobs::Utilities::SaveStaging::IsStagingName(staging.Folder()->Name())) << stagingPath;
    EXPECT_EQ(staging.Folder()->Mode() & 0777, 0700u);
    EXPECT_FALSE(staging.Folder()->Visible());
    const auto staged = staging.Folder()->Child("Taken.cbz");
    std::ofstream(staged->PosixPath()) << "new";
    EXPECT_FALSE(staging.Place(staged, "Taken.cbz"));
    EXPECT_EQ(staged->LastErrorCode(), EEXIST);
    EXPECT_EQ(scratch.ReadFile("save/Taken.cbz"), "mine");
    ASSERT_TRUE(staging.Place(staged, "Taken - 1.cbz")) << staged->LastErrorText();
    EXPECT_EQ(scratch.ReadFile("save/Taken - 1.cbz"), "new");
    std::ofstream(staging.Folder()->PosixPath() + "/unplaced") << "half";
  }
  EXPECT_FALSE(platform::FolderItem::FromPath(stagingPath)->Exists());
  EXPECT_EQ(save->ChildNames(), (std::vector<std::string>{"Taken - 1.cbz", "Taken.cbz"}));
}

// A child process saving is killed in the middle of writing, as at a kill -9
// or a logout: it is stopped where its write first passes the file-size
// limit, then killed by the signal. `save` runs in the child.
int killWhileWriting(int signal, rlim_t limit, const std::function<void()>& save) {
  static int notify = -1;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    notify = pipeEnds[1];
    struct sigaction stop {};
    stop.sa_handler = [](int) {
      const char reached = 'k';
      [[maybe_unused]] const ssize_t n = write(notify, &reached, 1);
      for (;;) pause();
    };
    sigaction(SIGXFSZ, &stop, nullptr);
    const struct rlimit small { limit, RLIM_INFINITY };
    setrlimit(RLIMIT_FSIZE, &small);
    save();
    _exit(0);
  }
  close(pipeEnds[1]);
  char reached = 0;
  const bool stopped = read(pipeEnds[0], &reached, 1) == 1;
  close(pipeEnds[0]);
  if (stopped) kill(child, signal);
  int status = 0;
  waitpid(child, &status, 0);
  return stopped && WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

// Pages larger than the limit at which the child is stopped.
void writeLargePages(OutputStepTest& t) {
  for (int page = 1; page <= 3; ++page)
    t.writeTemporary("Title/Title-" + std::to_string(page) + ".jpg",
                     std::string(200000, static_cast<char>('a' + page)));
}

TEST_F(OutputStepTest, AFolderCopyKilledHalfWayLeavesNoFolderUnderItsName) {
  writeLargePages(*this);
  app::PrefValues::SaveAsCBZ = false;
  for (const int signal : {SIGKILL, SIGTERM}) {
    ASSERT_EQ(killWhileWriting(signal, 65536, [this] { job->getResults(pages, 3); }), signal);
    EXPECT_EQ(visibleNames(scratch.Folder()->Child("save")), std::vector<std::string>{}) << signal;

    ASSERT_TRUE(job->getResults(pages, 3)) << signal;
    EXPECT_EQ(scratch.Folder()->Child("save")->ChildNames(), std::vector<std::string>{"Title"}) << signal;
    for (int page = 1; page <= 3; ++page)
      EXPECT_TRUE(scratch.ReadFile("save/Title/Title-" + std::to_string(page) + ".jpg") ==
                  std::string(200000, static_cast<char>('a' + page)))
          << "page " << page << " is not whole";
    ASSERT_TRUE(scratch.Item("save/Title")->DeleteRecursively());
  }
}

// A child process saving is killed while it copies a file, as at a kill -9
// or a logout: a seccomp filter holds its second read of a 64 KiB chunk (a
// file copy reads in such chunks; the archive engine reads with pread), so
// the copy has written exactly one chunk when the signal comes. -2 where
// this process cannot install such a filter.
int killAtSecondCopyRead(int signal, const std::function<void()>& save) {
#if defined(__x86_64__)
  int channel[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, channel) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_read, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 65536, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
    };
    const struct sock_fprog program { static_cast<unsigned short>(std::size(filter)), filter };
    int listener = -1;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0)
      listener = static_cast<int>(
          syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
    // The listener goes to the parent, or a plain byte saying there is none.
    char byte = listener >= 0 ? 'l' : 'n';
    struct iovec data {
      &byte, 1
    };
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    struct msghdr message {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    if (listener >= 0) {
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      struct cmsghdr* header = CMSG_FIRSTHDR(&message);
      header->cmsg_level = SOL_SOCKET;
      header->cmsg_type = SCM_RIGHTS;
      header->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(header), &listener, sizeof(int));
    }
    if (sendmsg(channel[1], &message, 0) != 1 || listener < 0) _exit(3);
    close(listener);
    save();
    _exit(0);
  }
  close(channel[1]);
  char byte = 0;
  struct iovec data {
    &byte, 1
  };
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  struct msghdr message {};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  int listener = -1;
  if (recvmsg(channel[0], &message, 0) == 1 && byte == 'l')
    if (const struct cmsghdr* header = CMSG_FIRSTHDR(&message))
      std::memcpy(&listener, CMSG_DATA(header), sizeof(int));
  close(channel[0]);
  int reads = 0;
  while (listener >= 0) {
    struct pollfd waiting {
      listener, POLLIN, 0
    };
    if (poll(&waiting, 1, -1) != 1 || (waiting.revents & POLLIN) == 0) break;  // the child has ended
    struct seccomp_notif request {};
    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) continue;
    if (++reads == 2) {
      kill(child, signal);
      break;
    }
    struct seccomp_notif_resp answer {};
    answer.id = request.id;
    answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer);
  }
  if (listener >= 0) close(listener);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return -2;
  return reads == 2 && WIFSIGNALED(status) ? WTERMSIG(status) : -1;
#else
  (void)signal;
  (void)save;
  return -2;
#endif
}

// The archive is built in the temporary folder; a save folder on another
// file system (/dev/shm) gets it by a copy, which a kill can cut short.
TEST_F(OutputStepTest, AnArchiveKilledWhileItCrossesFileSystemsLeavesNoFileUnderItsName) {
  const auto shm = platform::FolderItem::FromPath("/dev/shm");
  if (!shm->IsFolder() || shm->DeviceId() == scratch.Temporary()->DeviceId())
    GTEST_SKIP() << "no second file system beside the temporary folder";
  const testsupport::TempFolder saveFolder("pelmora-save-test", "/dev/shm");
  const auto save = platform::FolderItem::FromPath(saveFolder.path());
  app::PrefValues::SavePath = save->PosixPath();
  std::mt19937 random(3);
  std::string noise(200000, '\0');  // does not compress: the archive is many chunks long
  for (int page = 1; page <= 3; ++page) {
    for (char& byte : noise) byte = static_cast<char>(random());
    writeTemporary("Title/Title-" + std::to_string(page) + ".jpg", noise);
  }
  job->cbzTitle = "Big Pub";
  for (const int signal : {SIGKILL, SIGTERM}) {
    const int ended = killAtSecondCopyRead(signal, [this] { job->getResults(pages, 3); });
    if (ended == -2) GTEST_SKIP() << "no seccomp filter can hold the copy here";
    ASSERT_EQ(ended, signal);
    EXPECT_EQ(visibleNames(save), std::vector<std::string>{}) << signal;
  }
  // The next save takes the name and removes what the killed ones left.
  ASSERT_TRUE(job->getResults(pages, 3)) << (messages.empty() ? "" : messages[0]);
  EXPECT_EQ(save->ChildNames(), std::vector<std::string>{"Big Pub.cbz"});
  EXPECT_EQ(peerListing(save->PosixPath() + "/Big Pub.cbz"),
            "Title/,Title/Title-1.jpg,Title/Title-2.jpg,Title/Title-3.jpg");
}

// A save that cannot be written whole, as an archive in the temporary
// folder or as a folder copy in the save folder, says why in the system's
// words: past the file-size limit, and on a full file system (a small tmpfs;
// only where this test may mount one).
TEST_F(OutputStepTest, ASaveWithoutRoomFailsWithTheSystemsReason) {
  std::mt19937 random(7);
  std::string noise(60000, '\0');  // does not compress
  const std::string small = scratch.Path("small");
  const struct {
    const char* what;
    // nullptr: cannot be arranged here
    std::function<std::unique_ptr<NoRoom>(OutputStepTest&, bool asArchive)> arrange;
  } cases[] = {
      {"file-size limit", [](OutputStepTest&, bool) { return fileSizeLimit(50000); }},
      {"full file system",
       [&](OutputStepTest& t, bool asArchive) {
         auto full = smallFileSystem(small, asArchive ? "256k" : "64k");
         if (full && asArchive) {
           // The archive is built beside the pages folder.
           t.pages = platform::FolderItem::FromPath(small + "/Title");
           if (!t.scratch.Temporary()->Child("Title")->CopyTo(t.pages)) ADD_FAILURE() << "pages not copied";
         }
         if (full && !asArchive) app::PrefValues::SavePath = small;
         return full;
       }},
  };
  for (const auto& c : cases) {
    for (const bool asArchive : {true, false}) {
      const std::string what = std::string(c.what) + (asArchive ? ", archive" : ", folder");
      SetUp();
      messages.clear();
      app::PrefValues::SaveAsCBZ = asArchive;
      for (int page = 1; page <= 3; ++page) {
        for (char& byte : noise) byte = static_cast<char>(random());
        std::ofstream(scratch.TemporaryPath("Title/Title-" + std::to_string(page) + ".jpg"), std::ios::binary) << noise;
      }
      auto noRoom = c.arrange(*this, asArchive);
      if (!noRoom) {
        std::cout << "skipped (" << what << "): this test cannot arrange it here\n";
        continue;
      }
      const bool saved = job->getResults(pages, 3);
      const bool archiveLeft = pages->Parent()->Child("Title.cbz")->Exists();
      const auto left = platform::FolderItem::FromPath(app::PrefValues::SavePath)->ChildNames();
      const int error = noRoom->error();
      noRoom.reset();
      EXPECT_FALSE(saved) << what;
      ASSERT_EQ(messages.size(), 1u) << what;
      EXPECT_NE(messages[0].find(platform::SystemErrorText(error)), std::string::npos) << what << ": " << messages[0];
      EXPECT_NE(job->failReason.find(platform::SystemErrorText(error)), std::string::npos) << what << ": " << job->failReason;
      EXPECT_FALSE(archiveLeft) << what;
      EXPECT_EQ(left, std::vector<std::string>{}) << what;
    }
  }
}

TEST_F(OutputStepTest, FailuresAreShownAndReportedAsFailures) {
  struct Case {
    const char* what;
    std::function<void(OutputStepTest&)> arrange;
  };
  const Case cases[] = {
      {"no save path", [](OutputStepTest&) { app::PrefValues::SavePath.clear(); }},
      {"relative save path", [](OutputStepTest&) { app::PrefValues::SavePath = "save"; }},
      {"missing save folder",
       [](OutputStepTest& t) { app::PrefValues::SavePath = t.scratch.Path("gone"); }},
      {"save path names a file",
       [](OutputStepTest& t) {
         t.scratch.WriteFile("plain", "x");
         app::PrefValues::SavePath = t.scratch.Path("plain");
       }},
      {"missing pages folder",
       [](OutputStepTest& t) { t.pages = t.scratch.Temporary()->Child("Nothing"); }},
      // No file can be opened any more: the archive is the first the step opens.
      {"archive cannot be created",
       [](OutputStepTest& t) {
         struct rlimit old {};
         getrlimit(RLIMIT_NOFILE, &old);
         const int lowest = dup(0);
         close(lowest);
         const struct rlimit none { static_cast<rlim_t>(lowest), old.rlim_max };
         setrlimit(RLIMIT_NOFILE, &none);
         t.undo = [old] { setrlimit(RLIMIT_NOFILE, &old); };
       }},
      // Last: the pipe stays for the cases after it.
      {"folder copy fails half way",
       [](OutputStepTest& t) {
         app::PrefValues::SaveAsCBZ = false;
         ASSERT_EQ(mkfifo(t.scratch.TemporaryPath("Title/Title-3.jpg").c_str(), 0600), 0);
       }},
  };
  for (const Case& c : cases) {
    SetUp();
    messages.clear();
    c.arrange(*this);
    const bool saved = job->getResults(pages, 2);
    if (undo) std::exchange(undo, nullptr)();
    EXPECT_FALSE(saved) << c.what;
    ASSERT_EQ(messages.size(), 1u) << c.what;
    EXPECT_EQ(messages[0].rfind("Error: ", 0), 0u) << c.what << ": " << messages[0];
    // The failed row says the same.
    EXPECT_EQ("Error: " + job->failReason, messages[0]) << c.what;
    EXPECT_EQ(scratch.Folder()->Child("save")->Count(), 0) << c.what;
    job->failReason.clear();
  }
}

}  // namespace
