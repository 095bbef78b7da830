#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/settings/PrefValues.h"
#include "jobs/MyComicCell.h"
#include "jobs/NetworkEventPump.h"
#include "jobs/PageDownloadLoop.h"
#include "platform/formats/Json.h"
#include "platform/gui/Application.h"
#include "platform/gui/MessageBox.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Shell.h"
#include "tests/platform/net/FixtureServer.h"

// A job whose output step only records what it was handed, so a test sees
// the pages folder and the page count a fetcher ends with.
class RecordingJob : public jobs::MyComicCell {
 public:
  using jobs::MyComicCell::MyComicCell;

  int outputCalls = 0;
  std::int32_t outputPageCount = -1;
  std::string outputFolder;  // the pages folder's name
  std::vector<std::string> outputFiles;
  // Addresses the YouKioske fetchers handed on; the Issuu fetcher runs
  // unless issuuAnswer holds a result to give instead.
  std::vector<std::string> issuuCalls;
  std::optional<bool> issuuAnswer;
  bool outputThrows = false;
  // What it throws then: a full disk's error, or one that says nothing.
  bool outputThrowsSilently = false;

  bool getResults(const platform::FolderItemPtr& pages, std::int32_t pageCount) override {
    ++outputCalls;
    if (outputThrows && outputThrowsSilently) throw platform::NilObjectException();
    if (outputThrows) throw platform::IOException(28, "No space left on device");
    outputPageCount = pageCount;
    outputFolder = pages ? pages->Name() : "";
    outputFiles = pages ? pages->ChildNames() : std::vector<std::string>();
    return true;
  }
  bool getIssuu(const std::string& address) override {
    issuuCalls.push_back(address);
    return issuuAnswer ? *issuuAnswer : jobs::MyComicCell::getIssuu(address);
  }
};

// Every service host answered by the loopback fixture server from files the
// test writes; the job's temporary folder lies in a scratch folder too. A
// test that hangs is ended by an alarm rather than holding up the run.
class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::GuiRuntime::ensure();
    alarm(240);
    std::filesystem::create_directory(www());
    std::filesystem::create_directory(runtime());
    std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
    setenv("TMPDIR", runtime().c_str(), 1);
    server = std::make_unique<platform::testing::FixtureServer>(www());
    proxy = std::make_unique<platform::testing::ProxyThrough>(*server);
  }
  void TearDown() override {
    platform::MessageBox::setPresenter(nullptr);
    proxy.reset();
    server.reset();
    unsetenv("TMPDIR");
    alarm(0);
  }

  std::shared_ptr<RecordingJob> job(const std::string& address) {
    auto made = std::make_shared<RecordingJob>(address, 430, 100);
    made->cbzTitle = address;  // as the job's dispatch leaves it
    return made;
  }

  // A whole job as the scheduler runs it, saving archives (or, with
  // saveAsArchive false, folders) into save/;
  // message boxes are collected in `messages`. With atPage, `act` runs
  // once (through the real event pump, while a request waits) when the job
  // has reached that page; without an act, the application quits there.
  // Answers held by a "<path>.hold" file (see hold()) wait until the act has
  // run, so the job is still at that page however slowly the machine goes;
  // the holds are back in place for the next job.
  std::shared_ptr<jobs::MyComicCell> runJob(const std::string& address, std::int32_t atPage = 0,
                                            const std::function<void()>& act = {}) {
    std::error_code unmade;  // a save folder a test put out of reach stays so
    std::filesystem::create_directories(scratch.Path("save"), unmade);
    app::PrefValues::SavePath = scratch.Path("save");
    app::PrefValues::SaveAsCBZ = saveAsArchive;
    platform::MessageBox::setPresenter([this](const std::string& text) { messages.push_back(text); });
    auto made = std::make_shared<jobs::MyComicCell>(address, 430, 100);
    if (atPage == 0) {
      made->cellStart(1, 1);
      return made;
    }
    platform::Application application;
    jobs::installNetworkEventPump();
    QTimer watch;
    bool acted = false;
    std::vector<std::filesystem::path> released;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (made->page != atPage) return;
      if (!act) {
        application.quit();
      } else if (!acted) {
        acted = true;  // before it runs: it may pump events itself
        act();
        for (const auto& file : std::filesystem::recursive_directory_iterator(www()))
          if (file.path().extension() == ".hold") released.push_back(file.path());
        for (const auto& hold : released) std::filesystem::remove(hold);
      }
    });
    watch.start(20);
    made->cellStart(1, 1);
    platform::HttpSocket::SetEventPump(nullptr);
    for (const auto& hold : released) std::ofstream(hold) << "";
    return made;
  }
  // Every item in the save folder; an archive is listed by its members
  // ("name.cbz:member"), which are extracted for savedBytes, a folder by its
  // files ("name/file"), or as "name/" when it holds none. Every archive is
  // extracted by one run of Python's zipfile, whose start costs more than
  // its work.
  std::vector<std::string> saved() const {
    std::vector<std::string> listing;
    std::vector<std::pair<std::string, std::string>> archives;  // name, folder extracted into
    std::string command =
        "python3 -c 'import sys, zipfile; [zipfile.ZipFile(a).extractall(d) for a, d in zip(sys.argv[1::2], "
        "sys.argv[2::2])]'";
    for (const auto& item : std::filesystem::directory_iterator(scratch.Path("save"))) {
      const std::string name = item.path().filename().string();
      if (item.is_directory() && !item.is_symlink()) {
        const std::size_t before = listing.size();
        for (const auto& file : std::filesystem::recursive_directory_iterator(item.path()))
          if (!file.is_directory()) listing.push_back(name + "/" + std::filesystem::relative(file.path(), item.path()).string());
        if (listing.size() == before) listing.push_back(name + "/");
        continue;
      }
      if (item.path().extension() != ".cbz") {
        listing.push_back(name);
        continue;
      }
      const std::string into = scratch.Path("unzipped/" + name);
      std::filesystem::remove_all(into);
      command += " " + testsupport::Quote(item.path().string()) + " " + testsupport::Quote(into);
      archives.emplace_back(name, into);
    }
    std::string output;
    if (!archives.empty()) {
      EXPECT_EQ(testsupport::Shell(command, &output), 0) << command << "\n"
                                                         << output;
    }
    for (const auto& [name, into] : archives) {
      for (const auto& member : std::filesystem::recursive_directory_iterator(into))
        if (member.is_regular_file())
          listing.push_back(name + ":" + std::filesystem::relative(member.path(), into).string());
    }
    std::sort(listing.begin(), listing.end());
    return listing;
  }
  // The bytes of a member listed by saved() as "name.cbz:member", or of a
  // file listed as "name/file".
  std::string savedBytes(const std::string& listed) const {
    std::string path = listed;
    const std::size_t member = path.find(".cbz:");
    if (member == std::string::npos) return read(scratch.Path("save/" + path));
    path.replace(member, 5, ".cbz/");
    return read(scratch.Path("unzipped/" + path));
  }
  // What the fixture server gives for http://host/path.
  std::string served(const std::string& host, const std::string& path) const {
    return read(www() + "/" + host + "/" + path);
  }
  static std::string read(const std::string& file) { return testsupport::ReadFile(file); }

  // A file the fixture server gives for http://host/path.
  void put(const std::string& host, const std::string& path, const std::string& body) const {
    const std::filesystem::path file = std::filesystem::path(www()) / host / path;
    std::filesystem::create_directories(file.parent_path());
    testsupport::WriteFile(file, body);
  }
  // Holds the answer for http://host/path until a job's act has run (runJob).
  void hold(const std::string& host, const std::string& path) const { put(host, path + ".hold", ""); }
  // A picture of w x h pixels there (PNG data; the name decides the type).
  void putPicture(const std::string& host, const std::string& path, int w, int h) const {
    put(host, path, "");
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 150));
    const std::string file = www() + "/" + host + "/" + path;
    ASSERT_TRUE(image.save(QString::fromStdString(file), "PNG"));
  }

  // "METHOD host/path?query" of every request so far.
  std::vector<std::string> requests() const {
    std::vector<std::string> seen;
    for (const std::string& line : server->Requests()) {
      const platform::JSONItem entry = platform::JSONItem::Parse(line);
      seen.push_back(entry.Value("method") + " " + entry.Value("host") + entry.Value("path"));
    }
    return seen;
  }
  bool requested(const std::string& request) const {
    const auto seen = requests();
    return std::find(seen.begin(), seen.end(), request) != seen.end();
  }

  // Names in the temporary folder named `name` of the publication at
  // `address`, sorted; empty when it does not exist.
  std::vector<std::string> filesIn(const std::string& name, const std::string& address) const {
    const auto folder = platform::FolderItem::FromPath(temporaryFolder() + "/" +
                                                       jobs::publicationFolderName(address) + "/" + name);
    return folder->Exists() ? folder->ChildNames() : std::vector<std::string>();
  }

  std::string www() const { return scratch.Path("www"); }
  std::string runtime() const { return scratch.Path("run"); }
  // The jobs' temporary folder, which they make in runtime().
  std::string temporaryFolder() const { return runtime() + "/pelmora-" + std::to_string(getuid()); }

  platform::testing::ScratchFolder scratch;
  bool saveAsArchive = true;
  std::vector<std::string> messages;
  std::unique_ptr<platform::testing::FixtureServer> server;
  std::unique_ptr<platform::testing::ProxyThrough> proxy;
};
