// Runs 30- and 300-page Submanga jobs as a user runs them: the application
// itself (its main window, its menu bar and the window's once-a-second
// scheduler) shown on a real X server (Xvfb, started here) or offscreen,
// against the loopback fixture server (every answer waits 2 ms, as a near
// network would). A job counts from its first request, as the server saw it,
// to its ".cbz" in the save folder. Beside it, one curl process makes the
// same requests (the reader page, then HEAD and GET of every page, each
// saved to its own file) through the same server, followed by "zip -r -6"
// of those pages: the work a job cannot avoid.
//
// Prints seconds, the ratio of job to that peer, the CPU seconds of each
// (steadier than the time on a busy machine; the job's include the X
// server's), the median gap between the end of a picture's answer and the
// next request, the time from the last answer to the archive, and peak
// resident memory. A job's own cost per page shows in the difference between
// the two sizes; the strip's in the last line: the time of one more tile
// added to a strip of 30 and of 3,000 pages, the window painting each.
//
//   bench_download_job [runs] [small|page|all] [window|offscreen]
//     (default: 3 runs of both kinds in the window)
//
// With "check" it runs correctness cases instead, through the same window:
// chapters whose image host refuses HEAD (405, 501, some pages by a
// redirect, beside a host that takes HEAD) must save every page byte for
// byte with one GET each, and one whose GET of a page fails after the
// refusal must fail with the reason and save nothing. One line per case,
// "ok" or what differed; the exit status counts the cases that failed.
//
//   bench_download_job check [window|offscreen]

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "app/Pelmora.h"
#include "app/Startup.h"
#include "app/settings/PrefValues.h"
#include "jobs/MyComicCell.h"
#include "mainwindow/CustomCellListbox.h"
#include "mainwindow/HomeWindow.h"
#include "platform/gui/Application.h"
#include "platform/gui/Controls.h"
#include "platform/gui/MessageBox.h"
#include "tests/platform/net/FixtureServer.h"

namespace fs = std::filesystem;

namespace {

using WallClock = std::chrono::system_clock;

double Now() { return std::chrono::duration<double>(WallClock::now().time_since_epoch()).count(); }

// Peak resident memory of this process so far (the job's side: the main
// window, its rows and the job itself).
double PeakRssMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// User and system seconds of this process, or of its children that have
// ended (curl and zip; the fixture server and the X server run on).
double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// User and system seconds so far of a child that still runs (the X server).
double CpuSecondsOf(pid_t pid) {
  if (pid <= 0) return 0;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  // utime and stime are fields 14 and 15; the text starts at field 3.
  for (int n = 3; n <= 15 && fields >> field; ++n)
    if (n >= 14) ticks += std::atof(field.c_str());
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void Write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// A page picture: "small", a 60 x 90 PNG as the fetcher tests serve, or
// "page", 800 x 1131 JPEG as a scanner gives it (about 131 KB); no side
// divides by 8, as on most pages.
std::string PagePicture(const std::string& kind) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (kind == "small") {
    QImage image(60, 90, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 150));
    image.save(&buffer, "PNG");
    return bytes.toStdString();
  }
  QImage image(800, 1131, QImage::Format_RGB32);
  std::mt19937 random(7);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const int grey = static_cast<int>(random() % 20) + (x / 4 + y / 6) % 192;
      image.setPixel(x, y, qRgb(grey, grey, grey));
    }
  image.save(&buffer, "JPG", 80);
  return bytes.toStdString();
}

std::string ReaderPage(const std::string& chapter, const std::string& title, int pages, const std::string& stem) {
  std::string page = "<html><head><title>" + title + " &mdash; Submanga</title></head>\n<select>" +
                     "<option selected=\"selected\" value=\"1\">1</option>";
  for (int p = 2; p <= pages; ++p) page += "<option value=\"" + std::to_string(p) + "\">" + std::to_string(p) + "</option>";
  page += "</select>\n<div><a href=\"http://submanga.com/c/" + chapter + "/2\"><img src=\"" + stem + "1.jpg\"/></a></div>";
  return page;
}

// A page picture of its own for page p, so that a page saved in another's
// place shows: 400 x 566 JPEG.
std::string DistinctPagePicture(int page) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImage image(400, 566, QImage::Format_RGB32);
  std::mt19937 random(static_cast<unsigned>(page));
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const int grey = static_cast<int>(random() % 40) + (x / 3 + y / 5 + page * 17) % 192;
      image.setPixel(x, y, qRgb(grey, grey, grey));
    }
  image.save(&buffer, "JPG", 80);
  return bytes.toStdString();
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An X server of this run's own: started on a free display number, which it
// names itself; stopped (by its own process id) when the object goes.
class XServer {
 public:
  XServer() {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Goes with the bench however it ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(out[0]);
      // Its notes on the display numbers it tried are no figure of the run.
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
      const std::string fd = std::to_string(out[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    if (pid_ < 0) {
      pid_ = 0;
      close(out[0]);
      return;
    }
    std::string line;
    pollfd wait{out[0], POLLIN, 0};
    char c = 0;
    while (poll(&wait, 1, 10000) == 1 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (!line.empty()) display_ = ":" + line;
  }
  ~XServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& Display() const { return display_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

// When each ".cbz" appeared in the save folder, seen by the kernel's
// notification (no polling that would cost the job's process anything).
class ArchiveWatch {
 public:
  explicit ArchiveWatch(const fs::path& folder) {
    fd_ = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO);
    thread_ = std::thread([this] { watch(); });
  }
  ~ArchiveWatch() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  ArchiveWatch(const ArchiveWatch&) = delete;
  ArchiveWatch& operator=(const ArchiveWatch&) = delete;

  // Seconds since the epoch when the archive of that name appeared; 0 before.
  double Appeared(const std::string& name) {
    std::lock_guard lock(mutex_);
    const auto found = seen_.find(name);
    return found == seen_.end() ? 0 : found->second;
  }

 private:
  void watch() {
    alignas(inotify_event) char buffer[8192];
    while (!stop_) {
      pollfd wait{fd_, POLLIN, 0};
      if (poll(&wait, 1, 100) != 1) continue;
      const ssize_t length = read(fd_, buffer, sizeof buffer);
      const double at = Now();
      for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        if (event->len > 0) {
          const std::string name(event->name);
          std::lock_guard lock(mutex_);
          if (name.ends_with(".cbz") && !seen_.contains(name)) seen_[name] = at;
        }
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::string, double> seen_;
  std::thread thread_;
};

// One request as the server logged it: when it arrived and was answered.
struct Request {
  std::string method;
  std::string path;
  double at = 0;
  double end = 0;
};

std::vector<Request> ServerLog(const platform::testing::FixtureServer& server) {
  std::vector<Request> requests;
  for (const std::string& line : server.Requests()) {
    const QJsonObject entry = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    requests.push_back({entry["method"].toString().toStdString(), entry["path"].toString().toStdString(),
                        entry["at"].toDouble(), entry["end"].toDouble()});
  }
  std::sort(requests.begin(), requests.end(), [](const Request& a, const Request& b) { return a.at < b.at; });
  return requests;
}

// The median milliseconds from the end of a picture's answer to the next
// request: what a client spends on its own between two pages.
double MedianGapAfterPicture(const std::vector<Request>& requests) {
  std::vector<double> gaps;
  for (std::size_t i = 0; i + 1 < requests.size(); ++i)
    if (requests[i].method == "GET" && requests[i].path.ends_with(".jpg"))
      gaps.push_back((requests[i + 1].at - requests[i].end) * 1000);
  if (gaps.empty()) return 0;
  std::sort(gaps.begin(), gaps.end());
  return gaps[gaps.size() / 2];
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Milliseconds per tile added to a job's strip (the median of 100, so that
// a busy machine's pauses do not count), at pages 1 to 100 and at pages
// 2,901 to 3,000, with the main window painting after each tile.
void StripCost() {
  auto job = std::make_shared<jobs::MyComicCell>("http://submanga.com/bench/strip", 430, 100);
  platform::Picture page(800, 1200);
  std::vector<double> first;
  std::vector<double> last;
  for (job->page = 1; job->page <= 3000; ++job->page) {
    const auto start = std::chrono::steady_clock::now();
    job->addThumb(page);
    const double spent = Seconds(start) * 1000;
    if (job->page <= 100) first.push_back(spent);
    if (job->page > 2900) last.push_back(spent);
  }
  for (auto* times : {&first, &last}) std::sort(times->begin(), times->end());
  std::printf("one tile: %.3f ms at pages 1-100, %.3f ms at pages 2901-3000\n", first[50], last[50]);
}

struct Best {
  double job = 1e9, peer = 1e9, jobCpu = 1e9, xCpu = 1e9, peerCpu = 1e9;
  double jobGap = 1e9, peerGap = 1e9, jobTail = 1e9, zip = 1e9;
  double peerPeakKB = 0;
};

// Runs the jobs one after the other inside the application's event loop:
// each is typed into the window and pushed, the window's scheduler starts
// it, and the next step waits until its row says it has ended; curl and zip
// then run while the window is idle.
class Driver {
 public:
  struct Case {
    std::string kind;
    int pages;
    std::vector<std::string> chapters;
    std::string stem;
  };

  Driver(std::vector<Case> cases, const fs::path& work, platform::testing::FixtureServer& server, pid_t xServer)
      : cases_(std::move(cases)), work_(work), server_(server), xServer_(xServer), watch_(work / "save") {
    QObject::connect(&tick_, &QTimer::timeout, [this] { step(); });
    tick_.start(50);
  }

 private:
  void step() {
    if (busy_) return;
    busy_ = true;
    if (!running_) {
      startJob();
    } else if (jobEnded()) {
      finishRun();
    }
    busy_ = false;
  }

  const Case& current() const { return cases_[caseIndex_]; }
  std::string chapter() const { return current().chapters[static_cast<std::size_t>(run_)]; }

  void startJob() {
    if (caseIndex_ == 0 && run_ == 0) {
      app::PrefValues::SavePath = (work_ / "save").string();
      app::PrefValues::SaveAsCBZ = true;
    }
    server_.ForgetRequests();
    auto window = mainwindow::HomeWindow::instance();
    window->URLFieldText()->setText("http://submanga.com/bench/" + chapter());
    window->PushButton1()->push();
    cpuStart_ = CpuSeconds(RUSAGE_SELF);
    xCpuStart_ = CpuSecondsOf(xServer_);
    running_ = true;
  }

  // The row of the job has left "new" and "working" behind: the scheduler's
  // tick that ran it has returned.
  bool jobEnded() {
    auto* list = mainwindow::HomeWindow::instance()->comicsListbox();
    const auto cell = list->cellObject(list->listCount() - 1, 0);
    const std::string state = cell ? cell->getStatus() : std::string();
    return state == "done" || state == "Failed";
  }

  void finishRun() {
    const double cpu = CpuSeconds(RUSAGE_SELF) - cpuStart_;
    const double xCpu = CpuSecondsOf(xServer_) - xCpuStart_;
    const std::vector<Request> requests = ServerLog(server_);
    const double archive = watch_.Appeared("Bench " + chapter() + ".cbz");
    Best& best = best_;
    if (archive == 0 || requests.empty()) {
      auto* list = mainwindow::HomeWindow::instance()->comicsListbox();
      const auto job = std::dynamic_pointer_cast<jobs::MyComicCell>(list->cellObject(list->listCount() - 1, 0));
      std::fprintf(stderr, "the job of %d pages left no archive: %s\n", current().pages,
                   job ? job->failReason.c_str() : "");
    } else {
      best.job = std::min(best.job, archive - requests.front().at);
      best.jobTail = std::min(best.jobTail, archive - requests.back().end);
      best.jobGap = std::min(best.jobGap, MedianGapAfterPicture(requests));
    }
    best.jobCpu = std::min(best.jobCpu, cpu);
    best.xCpu = std::min(best.xCpu, xCpu);
    runPeer();
    running_ = false;
    if (++run_ < static_cast<int>(current().chapters.size())) return;
    report();
    best_ = Best();
    run_ = 0;
    if (++caseIndex_ < cases_.size()) return;
    tick_.stop();
    StripCost();
    app::App().quit();
  }

  void runPeer() {
    const std::string chapter = this->chapter();
    const int pages = current().pages;
    const fs::path config = work_ / ("curl-" + chapter + ".txt");
    const fs::path pagesCopy = work_ / ("curl-" + chapter);
    fs::create_directories(pagesCopy);
    {
      std::ofstream out(config);
      out << "http1.0\nsilent\nurl = \"http://submanga.com/c/" << chapter << "\"\noutput = \"/dev/null\"\n";
      for (int p = 1; p <= pages; ++p) {
        const std::string address = current().stem + std::to_string(p) + ".jpg";
        out << "next\nhttp1.0\nsilent\nhead\nurl = \"" << address << "\"\noutput = \"/dev/null\"\n";
        out << "next\nhttp1.0\nsilent\nurl = \"" << address << "\"\noutput = \""
            << (pagesCopy / (std::to_string(p) + ".jpg")).string() << "\"\n";
      }
    }
    server_.ForgetRequests();
    const fs::path rss = work_ / "curl.rss";
    const fs::path zipRss = work_ / "zip.rss";
    const double start = Now();
    const double childCpuStart = CpuSeconds(RUSAGE_CHILDREN);
    if (std::system(("/usr/bin/time -f %M -o '" + rss.string() + "' curl -K '" + config.string() + "'").c_str()) != 0)
      std::fprintf(stderr, "curl failed\n");
    const double zipStart = Now();
    if (std::system(("cd '" + work_.string() + "' && /usr/bin/time -f %M -o '" + zipRss.string() +
                     "' zip -q -r -6 'curl-" + chapter + ".zip' 'curl-" + chapter + "'")
                        .c_str()) != 0)
      std::fprintf(stderr, "zip failed\n");
    const double end = Now();
    best_.peer = std::min(best_.peer, end - start);
    best_.zip = std::min(best_.zip, end - zipStart);
    best_.peerCpu = std::min(best_.peerCpu, CpuSeconds(RUSAGE_CHILDREN) - childCpuStart);
    best_.peerGap = std::min(best_.peerGap, MedianGapAfterPicture(ServerLog(server_)));
    double curlKB = 0;
    double zipKB = 0;
    std::ifstream(rss) >> curlKB;
    std::ifstream(zipRss) >> zipKB;
    best_.peerPeakKB = std::max({best_.peerPeakKB, curlKB, zipKB});
  }

  void report() const {
    const Best& b = best_;
    std::printf("%-6s %6d %8.3f %9.3f %6.2f %8.3f %7.3f %8.3f %8.2f %8.2f %8.3f %7.3f %8.1f %8.1f\n",
                current().kind.c_str(), current().pages, b.job, b.peer, b.job / b.peer, b.jobCpu, b.xCpu, b.peerCpu,
                b.jobGap, b.peerGap, b.jobTail, b.zip, PeakRssMB(), b.peerPeakKB / 1024.0);
    std::fflush(stdout);
  }

  std::vector<Case> cases_;
  fs::path work_;
  platform::testing::FixtureServer& server_;
  pid_t xServer_;
  ArchiveWatch watch_;
  QTimer tick_;
  std::size_t caseIndex_ = 0;
  int run_ = 0;
  bool running_ = false;
  bool busy_ = false;
  double cpuStart_ = 0;
  double xCpuStart_ = 0;
  Best best_;
};

// The correctness cases: each a chapter typed into the window and run by
// its scheduler, then judged by what the save folder holds and what the
// server was asked.
class CheckDriver {
 public:
  struct Case {
    std::string what;
    std::string chapter;
    int pages = 0;
    // Empty: every page saved byte for byte; otherwise the reason the row
    // must end with, nothing saved.
    std::string failure;
  };

  CheckDriver(std::vector<Case> cases, const fs::path& work, platform::testing::FixtureServer& server)
      : cases_(std::move(cases)), work_(work), server_(server) {
    QObject::connect(&tick_, &QTimer::timeout, [this] { step(); });
    tick_.start(50);
  }
  int Failed() const { return failed_; }

 private:
  void step() {
    if (busy_) return;
    busy_ = true;
    if (!running_) {
      app::PrefValues::SavePath = (work_ / "save").string();
      app::PrefValues::SaveAsCBZ = true;
      server_.ForgetRequests();
      auto window = mainwindow::HomeWindow::instance();
      window->URLFieldText()->setText("http://submanga.com/check/" + cases_[index_].chapter);
      window->PushButton1()->push();
      running_ = true;
    } else if (auto job = lastJob(); job && (job->getStatus() == "done" || job->getStatus() == "Failed")) {
      judge(*job);
      running_ = false;
      if (++index_ == cases_.size()) {
        tick_.stop();
        app::App().quit();
      }
    }
    busy_ = false;
  }

  static std::shared_ptr<jobs::MyComicCell> lastJob() {
    auto* list = mainwindow::HomeWindow::instance()->comicsListbox();
    return std::dynamic_pointer_cast<jobs::MyComicCell>(list->cellObject(list->listCount() - 1, 0));
  }

  void judge(jobs::MyComicCell& job) {
    const Case& c = cases_[index_];
    const std::string title = "Check " + c.chapter;
    const fs::path archive = work_ / "save" / (title + ".cbz");
    std::string wrong;
    if (!c.failure.empty()) {
      if (job.getStatus() != "Failed") wrong = "ended " + job.getStatus() + ", not failed";
      else if (job.failReason != c.failure) wrong = "failed with \"" + job.failReason + "\"";
      else if (fs::exists(archive)) wrong = "saved an archive";
    } else if (job.getStatus() != "done") {
      wrong = "failed: " + job.failReason;
    } else {
      wrong = comparePages(c, title, archive);
    }
    if (!wrong.empty()) ++failed_;
    std::printf("%-58s %s\n", c.what.c_str(), wrong.empty() ? "ok" : wrong.c_str());
    std::fflush(stdout);
  }

  // Every page in the archive, byte for byte as served, nothing else in
  // it, and each picture asked for with one GET.
  std::string comparePages(const Case& c, const std::string& title, const fs::path& archive) const {
    const fs::path into = work_ / ("unzipped-" + c.chapter);
    const std::string unzip = "unzip -qq -o '" + archive.string() + "' -d '" + into.string() + "'";
    if (std::system(unzip.c_str()) != 0) return "unzip refused the archive";
    std::size_t members = 0;
    for (const auto& item : fs::recursive_directory_iterator(into))
      if (item.is_regular_file()) ++members;
    if (members != static_cast<std::size_t>(c.pages))
      return std::to_string(members) + " members for " + std::to_string(c.pages) + " pages";
    const fs::path served = work_ / "www" / "img.submanga.com" / "check" / c.chapter;
    const std::vector<Request> requests = ServerLog(server_);
    for (int p = 1; p <= c.pages; ++p) {
      const std::string name = std::to_string(p) + ".jpg";
      const std::string member = ReadAll(into / title / (title + "-" + name));
      const fs::path source = fs::exists(served / (name + ".get.redirect")) ? served / "moved" / name : served / name;
      if (member != ReadAll(source)) return "page " + std::to_string(p) + " differs from the one served";
      const auto gets = std::count_if(requests.begin(), requests.end(), [&](const Request& r) {
        return r.method == "GET" && r.path == "/check/" + c.chapter + "/" + name;
      });
      if (gets != 1) return "page " + std::to_string(p) + " asked for with " + std::to_string(gets) + " GETs";
    }
    return {};
  }

  std::vector<Case> cases_;
  fs::path work_;
  platform::testing::FixtureServer& server_;
  QTimer tick_;
  std::size_t index_ = 0;
  bool running_ = false;
  bool busy_ = false;
  int failed_ = 0;
};

// The chapters of the correctness cases, written under www: how each page's
// HEAD is answered ("405", "501", "" for as usual) and, for a page of
// `redirected`, a GET that leads elsewhere first; a page of `missing`
// answers its GET with 404.
std::vector<CheckDriver::Case> CheckCases(const fs::path& www) {
  struct Shape {
    std::string what;
    int pages;
    std::function<std::string(int)> head;
    int redirected = 0;
    int missing = 0;
    std::string failure;
  };
  const std::vector<Shape> shapes = {
      {"HEAD answers 405, GET serves every page", 12, [](int) { return std::string("405"); }, 0, 0, ""},
      {"HEAD answers 501, GET serves every page", 12, [](int) { return std::string("501"); }, 0, 0, ""},
      {"HEAD answers 405 and 501 by turns, one page by a redirect", 12,
       [](int p) { return std::string(p % 2 == 1 ? "405" : "501"); }, 5, 0, ""},
      {"HEAD refused for some pages only", 12, [](int p) { return std::string(p % 3 == 0 ? "405" : ""); }, 0, 0,
       ""},
      {"HEAD as usual (control)", 12, [](int) { return std::string(); }, 0, 0, ""},
      {"HEAD answers 405, GET of page 3 answers 404", 6, [](int) { return std::string("405"); }, 0, 3,
       "page 3 of 6: the server refused HEAD (405), and answered 404 to GET"},
  };
  std::vector<CheckDriver::Case> cases;
  int chapter = 900000;
  for (const Shape& shape : shapes) {
    const std::string number = std::to_string(++chapter);
    const std::string stem = "http://img.submanga.com/check/" + number + "/";
    const fs::path folder = www / "img.submanga.com" / "check" / number;
    Write(www / "submanga.com" / "c" / number, ReaderPage(number, "Check " + number, shape.pages, stem) + "\n</html>\n");
    for (int p = 1; p <= shape.pages; ++p) {
      const std::string name = std::to_string(p) + ".jpg";
      const std::string status = shape.head(p);
      if (status == "405") Write(folder / (name + ".head.raw"), "HTTP/1.0 405 Method Not Allowed\r\nAllow: GET\r\n\r\n");
      if (status == "501") Write(folder / (name + ".head.raw"), "HTTP/1.0 501 Not Implemented\r\n\r\n");
      if (p == shape.missing) {
        Write(folder / (name + ".get.raw"), "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html/>");
      }
      if (p == shape.redirected) {
        Write(folder / (name + ".get.redirect"), "302 /check/" + number + "/moved/" + name);
        Write(folder / "moved" / name, DistinctPagePicture(p + 1000));
      }
      Write(folder / name, DistinctPagePicture(p));
    }
    cases.push_back({shape.what, number, shape.pages, shape.failure});
  }
  return cases;
}

// The timed chapters: 30 and 300 pages of each kind, one chapter a run.
std::vector<Driver::Case> TimingCases(const fs::path& www, const std::string& kindArg, int runs) {
  std::vector<Driver::Case> cases;
  const std::vector<std::string> kinds =
      kindArg == "all" ? std::vector<std::string>{"small", "page"} : std::vector<std::string>{kindArg};
  // Chapter numbers and titles differ for every run, so no run resumes another's pages.
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    const std::string picture = PagePicture(kinds[k]);
    for (int pages : {30, 300}) {
      Driver::Case one{kinds[k], pages, {}, "http://img.submanga.com/p/" + kinds[k] + std::to_string(pages) + "/"};
      for (int p = 1; p <= pages; ++p)
        Write(www / "img.submanga.com" / "p" / (kinds[k] + std::to_string(pages)) / (std::to_string(p) + ".jpg"),
              picture);
      for (int run = 1; run <= runs; ++run) {
        const std::string chapter = std::to_string((k + 1) * 100000 + static_cast<std::size_t>(pages) * 100 + run);
        Write(www / "submanga.com" / "c" / chapter, ReaderPage(chapter, "Bench " + chapter, pages, one.stem));
        one.chapters.push_back(chapter);
      }
      cases.push_back(std::move(one));
    }
    std::printf("%s pictures: %zu bytes each\n", kinds[k].c_str(), picture.size());
  }
  return cases;
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc > 1 && std::string(argv[1]) == "check";
  const int runs = argc > 1 && !check ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string kindArg = argc > 2 && !check ? argv[2] : "all";
  const int placeArg = check ? 2 : 3;
  const bool inWindow = argc > placeArg ? std::string(argv[placeArg]) != "offscreen" : true;
  const fs::path work = fs::temp_directory_path() / ("pelmora-bench-job-" + std::to_string(getpid()));
  fs::create_directories(work / "config");
  fs::create_directories(work / "run");
  fs::create_directories(work / "save");
  fs::permissions(work / "run", fs::perms::owner_all);
  setenv("HOME", work.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
  setenv("TMPDIR", (work / "run").c_str(), 1);

  std::unique_ptr<XServer> xServer;
  if (inWindow) {
    xServer = std::make_unique<XServer>();
    if (xServer->Display().empty()) {
      std::fprintf(stderr, "Xvfb did not start (script/packages.txt names it)\n");
      return 1;
    }
    setenv("DISPLAY", xServer->Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  } else {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  {
    platform::GuiRuntime runtime(argc, argv);
    const fs::path www = work / "www";
    std::vector<CheckDriver::Case> checks;
    std::vector<Driver::Case> cases;
    if (check) checks = CheckCases(www);
    else cases = TimingCases(www, kindArg, runs);

    auto server = std::make_unique<platform::testing::FixtureServer>(www.string(), 0.002);
    platform::testing::ProxyThrough proxy(*server);
    const char* place = inWindow ? "the application's window on Xvfb" : "the application offscreen";
    if (check) {
      std::printf("%zu correctness cases, %s\n", checks.size(), place);
    } else {
      std::printf(
          "%s; best of %d runs; a job from its first request to its archive; peak memory of the job's "
          "process so far and of curl or zip\n",
          place, runs);
      std::printf(
          "gap: median ms from a picture's answer to the next request; tail: s from the last answer to the "
          "archive\n");
      std::printf("%-6s %6s %8s %9s %6s %8s %7s %8s %8s %8s %8s %7s %8s %8s\n", "kind", "pages", "job (s)",
                  "peer (s)", "ratio", "job CPU", "X CPU", "peer CPU", "job gap", "peer gap", "job tail", "zip (s)",
                  "job MB", "peer MB");
    }
    platform::MessageBox::setPresenter(
        [](const std::string& text) { std::fprintf(stderr, "message: %s\n", text.c_str()); });
    app::_Startup();
    std::unique_ptr<CheckDriver> checker;
    std::unique_ptr<Driver> driver;
    if (check) checker = std::make_unique<CheckDriver>(std::move(checks), work, *server);
    else driver = std::make_unique<Driver>(std::move(cases), work, *server, xServer ? xServer->Pid() : 0);
    int status = app::App().run();
    if (checker) {
      std::printf("%d of the cases failed\n", checker->Failed());
      status = checker->Failed() == 0 ? 0 : 1;
    }
    std::fflush(stdout);
    checker.reset();
    driver.reset();
    server.reset();
    xServer.reset();
    std::error_code ignored;
    fs::remove_all(work, ignored);
    // The application and Qt are left to the process's end: the figures are
    // out, and nothing they keep needs an orderly release.
    std::_Exit(status);
  }
}
