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
// Then what a page's picture address costs a job when every page's address
// is built on it (Submanga's stem, Issuu's document id): the processor time
// of one header request to a loopback listener that answers at once, for an
// address at the limit the client takes and for one just under the 1 MiB
// libcurl builds, which a 4 MiB page could name beside 10,000 pages.
//
// Last, what a failed row's reason costs at each repaint: laying out a
// text as long as a reason could quote (a document's encoding name, a
// Content-Type) beside one cut to what a row shows.
//
//   bench_page_scans

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "jobs/Services.h"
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

// A loopback listener that answers every request with an empty 404 as soon
// as its header has come; its port.
int StartListener() {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 16) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 0;
  std::thread([listener] {
    for (;;) {
      const int connection = accept(listener, nullptr, nullptr);
      if (connection < 0) continue;
      std::string request;
      char buffer[65536];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = read(connection, buffer, sizeof buffer);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      const char answer[] = "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 0\r\n\r\n";
      if (write(connection, answer, sizeof answer - 1) < 0) std::perror("write");
      close(connection);
    }
  }).detach();
  return ntohs(address.sin_port);
}

void MeasureAddresses() {
  unsetenv("http_proxy");  // the listener is asked directly
  const int port = StartListener();
  if (port == 0) return;
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  const std::size_t most = platform::HttpSocket::Limits{}.addressBytes;
  std::printf("\n%-36s %9s %14s %24s\n", "address of a header request", "bytes", "CPU (s) each", "10,000 pages (s)");
  for (const std::size_t bytes : {most, std::size_t{1000} << 10}) {
    platform::HttpSocket client;
    client.limits.addressBytes = bytes;  // as the client was before it had the limit
    const std::string address = base + std::string(bytes - base.size(), 'a');
    constexpr int kRequests = 20;
    const std::clock_t start = std::clock();
    for (int i = 0; i < kRequests; ++i) client.GetHeaders(address, 10);
    const double each = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC / kRequests;
    std::printf("%-36s %9zu %14.4f %24.1f   (answer %d)\n", bytes == most ? "at the limit" : "under libcurl's 1 MiB",
                bytes, each, each * 10000, client.HTTPStatusCode());
  }
}

void MeasureReasons() {
  std::printf("\n%-36s %9s %14s\n", "failed row's reason drawn", "bytes", "seconds");
  const std::size_t limit = platform::HttpSocket::Limits{}.textBytes;
  QImage row(430, 100, QImage::Format_ARGB32);
  QPainter painter(&row);
  painter.drawText(QPointF(20, 94), QStringLiteral("fonts loaded"));
  for (const std::size_t bytes : {jobs::services::kMaxReasonBytes, std::size_t{256} << 10, limit}) {
    const QString reason(static_cast<qsizetype>(bytes), QLatin1Char('x'));
    const std::clock_t start = std::clock();
    painter.drawText(QPointF(20, 94), reason);
    std::printf("%-36s %9zu %14.3f\n", bytes == jobs::services::kMaxReasonBytes ? "as a row shows it" : "whole", bytes,
                static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
  }
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const QGuiApplication application(argc, argv);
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
  MeasureAddresses();
  MeasureReasons();
  return 0;
}
