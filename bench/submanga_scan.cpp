// Times the Submanga page-count scan on crafted reader pages of 50 KB and
// 400 KB: entries without quotes (the scan moves on a few characters at a
// time), a selector with no end, and a plain long page without markers.
// A scan that reads the page once takes about 8 times as long on the larger
// page; one that rereads the rest at every step takes about 64 times.
//
//   bench_submanga_scan

#include <chrono>
#include <cstdio>
#include <string>

#include "jobs/SubmangaFetcher.h"

namespace {

std::string Repeated(const std::string& text, std::size_t bytes) {
  std::string page;
  while (page.size() + text.size() <= bytes) page += text;
  return page;
}

struct Shape {
  const char* name;
  std::string (*make)(std::size_t bytes);
};

const std::string kSelected = "<option selected=\"selected\" value=\"1\">";

const Shape kShapes[] = {
    {"unquoted entries", [](std::size_t bytes) {
       return kSelected + Repeated("<option value=2>", bytes) + "</select>";
     }},
    {"no selector end", [](std::size_t bytes) {
       return kSelected + Repeated("<option value=\"2\">", bytes);
     }},
    {"no markers", [](std::size_t bytes) { return Repeated("<p>option value select</p>", bytes); }},
};

// Seconds per scan, over enough runs to take a measurable time.
double SecondsPerScan(const std::string& page, std::int32_t& count) {
  int runs = 0;
  const auto start = std::chrono::steady_clock::now();
  std::chrono::duration<double> spent{};
  do {
    count = jobs::submanga::pageCount(page);
    ++runs;
    spent = std::chrono::steady_clock::now() - start;
  } while (spent.count() < 0.2);
  return spent.count() / runs;
}

}  // namespace

int main() {
  std::printf("%-18s %12s %12s %8s %10s\n", "page", "50 KB (ms)", "400 KB (ms)", "ratio", "pages");
  for (const Shape& shape : kShapes) {
    std::int32_t small = 0;
    std::int32_t large = 0;
    const double a = SecondsPerScan(shape.make(50 * 1000), small);
    const double b = SecondsPerScan(shape.make(400 * 1000), large);
    std::printf("%-18s %12.3f %12.3f %8.1f %4d/%d\n", shape.name, a * 1000, b * 1000, b / a, small, large);
  }
  return 0;
}
