// The memory of the rows' thumbnail strips after long jobs, and what a paint
// of the list then costs: adds the tiles of N pages (default 10,000, the
// most a job takes) to each of R rows (default 1) of a job list shown in a
// window, which repaints after every tile as the main window's list does.
// Then it prints the bytes the rows hold (packed and unpacked), their width,
// the cost of repainting the list in view with it scrolled to the start,
// the middle and the end of the rows (the first paint there, which unpacks
// the tiles in view, and the median of the next 201), and this process's peak
// resident memory (everything: Qt, the list, the page picture and the
// strips). The page's shape chooses the tile:
//
//   portrait  a 1000 x 1500 colour page, a tile 42 pixels wide
//   grey      the same page in grey (a black-and-white publication)
//   widest    a 400 x 50 colour page, shrunk into the widest tile, 320 pixels
//
// Flat pages pack to almost nothing; "-noise" after a shape (widest-noise)
// fills the page with random colours instead, which pack worst of all, so
// the rows reach the memory's budget.
//
//   bench_row_strip [shape[-noise]] [pages] [rows]
//
// Run it under /usr/bin/time -v for a second opinion on the peak.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QScrollBar>

#include "jobs/MainJobList.h"
#include "jobs/MyComicCell.h"
#include "mainwindow/CustomCellListbox.h"
#include "platform/gui/Application.h"
#include "platform/gui/Picture.h"

namespace {

struct PaintCost {
  double firstMs;
  double medianMs;
};

// Repaints the list's rows in view with it scrolled to position: the first
// paint there, then the median of the next ones (on a busy machine a mean
// follows the other processes more than the paint).
PaintCost paintAt(mainwindow::CustomCellListbox& list, int position) {
  using Clock = std::chrono::steady_clock;
  constexpr int kPaints = 201;
  const auto timed = [&list] {
    const auto start = Clock::now();
    list.viewport()->repaint();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  list.horizontalScrollBar()->setValue(position);
  const double first = timed();
  std::vector<double> paints;
  for (int i = 0; i < kPaints; ++i) paints.push_back(timed());
  std::nth_element(paints.begin(), paints.begin() + kPaints / 2, paints.end());
  return {first, paints[kPaints / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  std::string shape = argc > 1 ? argv[1] : "portrait";
  const int pages = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int rows = argc > 3 ? std::atoi(argv[3]) : 1;
  const std::string noiseSuffix = "-noise";
  const bool noise = shape.size() > noiseSuffix.size() &&
                     shape.compare(shape.size() - noiseSuffix.size(), noiseSuffix.size(), noiseSuffix) == 0;
  const std::string base = noise ? shape.substr(0, shape.size() - noiseSuffix.size()) : shape;
  struct Page {
    int width, height;
    QColor color;
  };
  Page page{1000, 1500, QColor(200, 40, 40)};
  if (base == "grey") page.color = QColor(120, 120, 120);
  else if (base == "widest") page = Page{400, 50, QColor(200, 40, 40)};
  else if (base != "portrait" || pages < 1 || rows < 1) {
    std::fprintf(stderr, "usage: bench_row_strip [portrait|grey|widest][-noise] [pages] [rows]\n");
    return 2;
  }

  platform::GuiRuntime::ensure();
  mainwindow::CustomCellListbox list;
  list.setDefaultRowHeight(100);
  list.resize(600, 400);
  list.show();
  jobs::setMainJobList(&list);

  platform::Picture picture(page.width, page.height);
  picture.image().fill(page.color);
  if (noise) {
    std::mt19937 random(1);
    for (int y = 0; y < page.height; ++y)
      for (int x = 0; x < page.width; ++x) {
        const int level = static_cast<int>(random() % 256);
        picture.image().setPixelColor(x, y, base == "grey" ? QColor(level, level, level) : QColor(level, static_cast<int>(random() % 256), static_cast<int>(random() % 256)));
      }
  }

  std::vector<std::shared_ptr<jobs::MyComicCell>> jobs;
  for (int row = 0; row < rows; ++row) {
    auto job = std::make_shared<jobs::MyComicCell>("http://submanga.com/bench/1/" + std::to_string(row), 430, 100);
    job->cellState = "downloading";
    list.addRow("");
    list.customCell(row, 0, job);
    for (job->page = 1; job->page <= pages; ++job->page) job->addThumb(picture);
    jobs.push_back(job);
  }

  QCoreApplication::processEvents();
  const PaintCost atStart = paintAt(list, 0);
  const PaintCost atMiddle = paintAt(list, list.horizontalScrollBar()->maximum() / 2);
  const PaintCost atEnd = paintAt(list, list.horizontalScrollBar()->maximum());

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const jobs::TileMemory& memory = jobs::TileMemory::shared();
  const jobs::ThumbStrip& strip = *jobs.front()->thumbsPicture;
  std::printf(
      "%s, %d rows of %d pages: strips %d x %d px; tiles packed %.1f MB (budget %.0f MB), unpacked %.1f MB "
      "(budget %.0f MB)\n",
      shape.c_str(), rows, pages, strip.width(), strip.height(), static_cast<double>(memory.packedBytes()) / 1e6,
      static_cast<double>(memory.packedBudget()) / 1e6, static_cast<double>(memory.unpackedBytes()) / 1e6,
      static_cast<double>(memory.unpackedBudget()) / 1e6);
  std::printf("paint of the list in view, first / median ms: start %.2f / %.3f, middle %.2f / %.3f, end %.2f / %.3f\n",
              atStart.firstMs, atStart.medianMs, atMiddle.firstMs, atMiddle.medianMs, atEnd.firstMs, atEnd.medianMs);
  std::printf("process peak %.1f MB\n", static_cast<double>(usage.ru_maxrss) * 1024 / 1e6);
  jobs::setMainJobList(nullptr);
  return 0;
}
