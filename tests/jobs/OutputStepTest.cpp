#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>

#include <QUrl>

#include "app/settings/PrefValues.h"
#include "jobs/MyComicCell.h"
#include "jobs/Utilities.h"
#include "platform/gui/Application.h"
#include "platform/gui/Browser.h"
#include "platform/gui/MessageBox.h"
#include "tests/jobs/DownloadScratch.h"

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
    std::ofstream(scratch.TemporaryPath(name), std::ios::binary) << bytes;
  }
  // The member names of an archive as Python's zipfile reads them, after
  // it has checked every member's CRC; "bad" when it finds a fault.
  std::string peerListing(const std::string& path) {
    std::string command =
        "python3 -c 'import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "print(\"bad\" if z.testzip() else \",\".join(sorted(z.namelist())))' '" + path + "'";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[512];
      while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
      pclose(pipe);
    }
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
      {"archive cannot be created",
       [](OutputStepTest& t) {
         mkdir(t.scratch.TemporaryPath("Title.cbz").c_str(), 0700);
         t.writeTemporary("Title.cbz/in-the-way", "x");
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
    EXPECT_FALSE(job->getResults(pages, 2)) << c.what;
    ASSERT_EQ(messages.size(), 1u) << c.what;
    EXPECT_EQ(messages[0].rfind("Error: ", 0), 0u) << c.what << ": " << messages[0];
    EXPECT_EQ(scratch.Folder()->Child("save")->Count(), 0) << c.what;
  }
}

}  // namespace
