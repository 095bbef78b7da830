// The memory of a row's thumbnail strip after a long job: adds the tiles of
// N pages (default 10,000, the most a job takes) to a row of the job list,
// shown in a window that repaints after every tile as the main window's list
// does, then prints the bytes the strip holds, its width, and this process's
// peak resident memory (everything: Qt, the list, the page picture and the
// strip). The page's shape chooses the tile:
//
//   portrait  a 1000 x 1500 colour page, a tile 42 pixels wide
//   grey      the same page in grey (a black-and-white publication)
//   widest    a 400 x 50 colour page, shrunk into the widest tile, 320 pixels
//
//   bench_row_strip [portrait|grey|widest] [pages]
//
// Run it under /usr/bin/time -v for a second opinion on the peak.

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "jobs/MainJobList.h"
#include "jobs/MyComicCell.h"
#include "mainwindow/CustomCellListbox.h"
#include "platform/gui/Application.h"
#include "platform/gui/Picture.h"

int main(int argc, char** argv) {
  const std::string shape = argc > 1 ? argv[1] : "portrait";
  const int pages = argc > 2 ? std::atoi(argv[2]) : 10000;
  struct Page {
    int width, height;
    QColor color;
  };
  Page page{1000, 1500, QColor(200, 40, 40)};
  if (shape == "grey") page.color = QColor(120, 120, 120);
  else if (shape == "widest") page = Page{400, 50, QColor(200, 40, 40)};
  else if (shape != "portrait") {
    std::fprintf(stderr, "usage: bench_row_strip [portrait|grey|widest] [pages]\n");
    return 2;
  }

  platform::GuiRuntime::ensure();
  mainwindow::CustomCellListbox list;
  list.resize(600, 400);
  list.show();
  jobs::setMainJobList(&list);
  auto job = std::make_shared<jobs::MyComicCell>("http://submanga.com/bench/1/1", 430, 100);
  job->cellState = "downloading";
  list.addRow("");
  list.customCell(0, 0, job);

  platform::Picture picture(page.width, page.height);
  picture.image().fill(page.color);
  for (job->page = 1; job->page <= pages; ++job->page) job->addThumb(picture);

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const jobs::ThumbStrip& strip = *job->thumbsPicture;
  std::printf("%s, %d pages: strip %d x %d px, holds %.1f MB (%.2f bytes a tile pixel); process peak %.1f MB\n",
              shape.c_str(), pages, strip.width(), strip.height(), static_cast<double>(strip.heldBytes()) / 1e6,
              static_cast<double>(strip.heldBytes()) / (static_cast<double>(job->oldWidth) * strip.height()),
              static_cast<double>(usage.ru_maxrss) * 1024 / 1e6);
  jobs::setMainJobList(nullptr);
  return 0;
}
