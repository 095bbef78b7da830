// Times the reading of a YouKioske publication page's provisional title on
// crafted pages up to the limit on a page: lines that each hold the title
// marker and a few thousand quote-brackets but no "</div>" (the expression
// engine backtracks through each such line almost to its limit, and then
// moves to the next line), one long line of them, and a plain page. For
// each, the engine over the whole page (as the fetcher read it before)
// beside the fetcher's reading, which hands the engine only the line that
// holds a match (one on which the engine backtracks up to its own limit is
// the dearest). Processor seconds of one reading each.
//
//   bench_page_scans

#include <ctime>
#include <cstdio>
#include <functional>
#include <string>

#include "jobs/YouKioskeFetchers.h"
#include "platform/formats/RegEx.h"
#include "platform/net/HttpSocket.h"

namespace {

const std::string kMarker = "<div class=\"publication_title\"";

std::string Repeated(const std::string& text, std::size_t bytes) {
  std::string page;
  page.reserve(bytes);
  while (page.size() + text.size() <= bytes) page += text;
  return page;
}

std::string Quotes(int count) { return Repeated("\">", 2 * static_cast<std::size_t>(count)); }

struct Shape {
  const char* name;
  std::function<std::string(std::size_t bytes)> make;
};

const Shape kShapes[] = {
    {"lines of marker + 3000 quotes", [](std::size_t bytes) { return Repeated(kMarker + Quotes(3000) + "\n", bytes); }},
    {"  the same, title on the last line",
     [](std::size_t bytes) {
       const std::string title = kMarker + "\">Abril</div>\n";
       return Repeated(kMarker + Quotes(3000) + "\n", bytes - title.size()) + title;
     }},
    {"one line of marker + quotes", [](std::size_t bytes) { return kMarker + Quotes(static_cast<int>(bytes / 2 - 20)); }},
    // A line that holds a match the engine backtracks to find: the one
    // line the fetcher hands it, bounded by the engine's own limit.
    {"one line with a match, then quotes",
     [](std::size_t bytes) { return kMarker + "\"></div>" + Quotes(static_cast<int>(bytes / 2 - 30)); }},
    {"plain page", [](std::size_t bytes) { return Repeated("<p>div class publication_title</p>\n", bytes); }},
};

// Processor seconds of one reading; "gave up" when the engine did.
double Seconds(const std::function<std::string()>& read, std::string& result) {
  const std::clock_t start = std::clock();
  try {
    result = "\"" + read().substr(0, 12) + "\"";
  } catch (const platform::RegExException&) {
    result = "gave up";
  }
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

}  // namespace

int main() {
  const std::size_t limit = platform::HttpSocket::Limits{}.textBytes;
  std::printf("%-36s %9s %22s %22s\n", "page", "bytes", "engine, whole page (s)", "fetcher (s)");
  for (const Shape& shape : kShapes) {
    for (const std::size_t bytes : {limit / 8, limit}) {
      const std::string page = shape.make(bytes);
      std::string before;
      std::string after;
      const double engine = Seconds(
          [&] {
            platform::RegEx expression;
            expression.SearchPattern = "<div class=\"publication_title\".*\">(.*)</div>";
            const auto match = expression.Search(page);
            return match ? match->SubExpressionString(1) : std::string();
          },
          before);
      const double fetcher = Seconds([&] { return jobs::youkioske::provisionalTitle(page); }, after);
      std::printf("%-36s %9zu %8.3f %-13s %8.3f %-13s\n", shape.name, page.size(), engine, before.c_str(), fetcher,
                  after.c_str());
      std::fflush(stdout);
    }
  }
  return 0;
}
