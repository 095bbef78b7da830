// Runs a 30- and a 300-page Submanga job through the main window against the
// loopback fixture server (every answer waits 2 ms, as a near network
// would), from the start of the job to its ".cbz" in the save folder, beside
// one curl process making the same requests (the reader page, then HEAD and
// GET of every page, each saved to its own file) through the same server
// followed by "zip -r -6" of those pages: the work a job cannot avoid.
// Prints seconds, the ratio of job to that peer, the CPU seconds of each
// (steadier than the time on a busy machine), and peak resident memory. A job's own cost per page shows in
// the difference between the two sizes, the strip's in the last column: the
// time of one more tile added to a strip of 30 and of 3,000 pages.
//
//   bench_download_job [runs] [small|page]     (default: 3 runs of both kinds)

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QBuffer>
#include <QImage>

#include "app/settings/PrefValues.h"
#include "jobs/MyComicCell.h"
#include "jobs/NetworkEventPump.h"
#include "mainwindow/HomeWindow.h"
#include "platform/gui/Application.h"
#include "platform/gui/Controls.h"
#include "platform/gui/MessageBox.h"
#include "tests/platform/net/FixtureServer.h"

namespace fs = std::filesystem;

namespace {

// Peak resident memory of this process so far (the job's side: the main
// window, its rows and the job itself).
double PeakRssMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// User and system seconds of this process, or of its children that have
// ended (curl and zip; the fixture server runs on).
double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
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

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const fs::path work = fs::temp_directory_path() / ("pelmora-bench-job-" + std::to_string(getpid()));
  fs::create_directories(work / "config");
  fs::create_directories(work / "run");
  fs::permissions(work / "run", fs::perms::owner_all);
  setenv("HOME", work.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
  setenv("TMPDIR", (work / "run").c_str(), 1);
  platform::GuiRuntime::ensure();
  auto application = std::make_unique<platform::Application>();
  platform::MessageBox::setPresenter([](const std::string& text) { std::fprintf(stderr, "message: %s\n", text.c_str()); });
  jobs::installNetworkEventPump();

  const std::vector<std::string> kinds = argc > 2 ? std::vector<std::string>{argv[2]}
                                                 : std::vector<std::string>{"small", "page"};
  const fs::path www = work / "www";
  const int sizes[] = {30, 300};
  // Chapter numbers and titles differ for every run, so no run resumes another's pages.
  auto chapterOf = [](std::size_t kindIndex, int pages, int run) {
    return std::to_string((kindIndex + 1) * 100000 + static_cast<std::size_t>(pages) * 100 + run);
  };
  auto stemOf = [](const std::string& kind, int pages) {
    return "http://img.submanga.com/p/" + kind + std::to_string(pages) + "/";
  };
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    const std::string picture = PagePicture(kinds[k]);
    for (int pages : sizes) {
      for (int p = 1; p <= pages; ++p)
        Write(www / "img.submanga.com" / "p" / (kinds[k] + std::to_string(pages)) / (std::to_string(p) + ".jpg"),
              picture);
      for (int run = 1; run <= runs; ++run) {
        const std::string chapter = chapterOf(k, pages, run);
        Write(www / "submanga.com" / "c" / chapter,
              ReaderPage(chapter, "Bench " + chapter, pages, stemOf(kinds[k], pages)));
      }
    }
    std::printf("%s pictures: %zu bytes each\n", kinds[k].c_str(), picture.size());
  }

  platform::testing::FixtureServer server(www.string(), 0.002);
  platform::testing::ProxyThrough proxy(server);
  auto window = platform::Window::create<mainwindow::HomeWindow>();
  app::PrefValues::SavePath = (work / "save").string();
  app::PrefValues::SaveAsCBZ = true;
  fs::create_directories(work / "save");

  std::printf("best of %d runs; peak memory of the job's process so far and of curl\n", runs);
  std::printf("%-6s %6s %10s %14s %7s %12s %12s %14s %15s\n", "kind", "pages", "job (s)", "curl+zip (s)", "ratio",
              "job CPU (s)", "peer CPU (s)", "job peak (MB)", "peer peak (MB)");
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    for (int pages : sizes) {
      double bestJob = 1e9;
      double bestCurl = 1e9;
      double curlPeakKB = 0;
      double bestJobCpu = 1e9;
      double bestCurlCpu = 1e9;
      for (int run = 1; run <= runs; ++run) {
        const std::string chapter = chapterOf(k, pages, run);
        window->URLFieldText()->setText("http://submanga.com/bench/" + chapter);
        window->PushButton1()->push();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = CpuSeconds(RUSAGE_SELF);
        window->Timer1_Action();  // starts the new row and returns when its job has ended
        const double job = Seconds(start);
        bestJobCpu = std::min(bestJobCpu, CpuSeconds(RUSAGE_SELF) - cpuStart);
        if (!fs::exists(work / "save" / ("Bench " + chapter + ".cbz")))
          std::fprintf(stderr, "the job of %d pages left no archive\n", pages);
        bestJob = std::min(bestJob, job);

        const fs::path config = work / ("curl-" + chapter + ".txt");
        const fs::path pagesCopy = work / ("curl-" + chapter);
        fs::create_directories(pagesCopy);
        {
          std::ofstream out(config);
          out << "http1.0\nsilent\nurl = \"http://submanga.com/c/" << chapter << "\"\noutput = \"/dev/null\"\n";
          for (int p = 1; p <= pages; ++p) {
            const std::string address = stemOf(kinds[k], pages) + std::to_string(p) + ".jpg";
            out << "next\nhttp1.0\nsilent\nhead\nurl = \"" << address << "\"\noutput = \"/dev/null\"\n";
            out << "next\nhttp1.0\nsilent\nurl = \"" << address << "\"\noutput = \""
                << (pagesCopy / (std::to_string(p) + ".jpg")).string() << "\"\n";
          }
        }
        const fs::path rss = work / "curl.rss";
        const fs::path zipRss = work / "zip.rss";
        const auto curlStart = std::chrono::steady_clock::now();
        const double childCpuStart = CpuSeconds(RUSAGE_CHILDREN);
        if (std::system(("/usr/bin/time -f %M -o '" + rss.string() + "' curl -K '" + config.string() + "'").c_str()) !=
            0)
          std::fprintf(stderr, "curl failed\n");
        if (std::system(("cd '" + work.string() + "' && /usr/bin/time -f %M -o '" + zipRss.string() +
                         "' zip -q -r -6 'curl-" + chapter + ".zip' 'curl-" + chapter + "'")
                            .c_str()) != 0)
          std::fprintf(stderr, "zip failed\n");
        bestCurl = std::min(bestCurl, Seconds(curlStart));
        bestCurlCpu = std::min(bestCurlCpu, CpuSeconds(RUSAGE_CHILDREN) - childCpuStart);
        double curlKB = 0;
        double zipKB = 0;
        std::ifstream(rss) >> curlKB;
        std::ifstream(zipRss) >> zipKB;
        curlPeakKB = std::max({curlPeakKB, curlKB, zipKB});
      }
      std::printf("%-6s %6d %10.3f %14.3f %7.2f %12.3f %12.3f %14.1f %15.1f\n", kinds[k].c_str(), pages, bestJob,
                  bestCurl, bestJob / bestCurl, bestJobCpu, bestCurlCpu, PeakRssMB(), curlPeakKB / 1024.0);
      std::fflush(stdout);
    }
  }
  StripCost();
  window->close();
  window.reset();
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return 0;
}
