// The documents the services answer in, as large and as crafted as the
// limits on answers allow: the seconds and peak memory of reading each XML
// and JSON shape (each in a child process of its own), and the peak memory
// of a whole YouKioske job (publication page, player page, Issuu document
// page with its data model, and document description) whose every document
// is just under the limit, beside the same job with small documents. Run it
// under /usr/bin/time -v for the figure of the whole program.
//
//   bench_documents [xml|json|job]     (default: all three)
//
// The jobs visit the description's top level; "tree" is the whole tree,
// which no job builds.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include "app/settings/PrefValues.h"
#include "bench/BenchSupport.h"
#include "jobs/MyComicCell.h"
#include "platform/formats/Json.h"
#include "platform/formats/Xml.h"
#include "platform/gui/Application.h"
#include "platform/gui/MessageBox.h"
#include "platform/net/HttpSocket.h"
#include "tests/platform/net/FixtureServer.h"

namespace fs = std::filesystem;

namespace {

const std::size_t kLimit = platform::HttpSocket::Limits{}.textBytes;

// Repeats `unit` between head and tail up to the limit.
std::string Filled(const std::string& head, const std::string& unit, const std::string& tail) {
  std::string text = head;
  text.reserve(kLimit);
  while (text.size() + unit.size() + tail.size() <= kLimit) text += unit;
  return text + tail;
}

// An element with `count` attributes of distinct short names.
std::string ManyAttributes(const std::string& name, std::size_t count, const std::string& prefix = "") {
  std::string element = "<" + name;
  for (std::size_t i = 0; i < count; ++i) element += " " + prefix + "a" + std::to_string(i) + "=\"\"";
  return element + "/>";
}

struct Shape {
  std::string name;
  std::function<std::string()> make;
};

std::vector<Shape> XmlShapes() {
  const std::size_t most = platform::XmlDocument::kMaxAttributes;
  std::string namespaces;
  for (std::size_t i = 0; i < platform::XmlDocument::kMaxNamespaces; ++i)
    namespaces += " xmlns:p" + std::to_string(i) + "=\"u" + std::to_string(i) + "\"";
  std::string deep;
  // Below the root and the innermost element: the deepest nesting allowed.
  for (std::size_t i = 2; i < platform::XmlDocument::kMaxDepth; ++i) deep += "<e>";
  std::string undeep;
  for (std::size_t i = 2; i < platform::XmlDocument::kMaxDepth; ++i) undeep += "</e>";
  return {
      {"elements of the most attributes", [=] { return Filled("<d>", ManyAttributes("p", most), "</d>"); }},
      {"one element of 400,000 attributes (refused)",
       [] { return "<d>" + ManyAttributes("p", 400000) + "</d>"; }},
      {"the most namespaces, prefixed attributes",
       [=] { return Filled("<d" + namespaces + ">", ManyAttributes("p", most, "p0:"), "</d>"); }},
      {"the most namespaces, deepest nesting",
       [=] { return Filled("<d" + namespaces + ">", deep + ManyAttributes("p0:e", most / 2, "p0:") + undeep, "</d>"); }},
      {"tiny elements", [] { return Filled("<d>", "<p/>", "</d>"); }},
      {"character references", [] { return Filled("<d>", "&amp;&#x41;", "</d>"); }},
      {"one attribute of the whole size", [] { return Filled("<document pageCount=\"2\" a=\"", "x", "\"/>"); }},
      {"comments", [] { return Filled("<d>", "<!---->", "</d>"); }},
      {"an encoding name of the whole size (refused)",
       [] { return Filled("<?xml version=\"1.0\" encoding=\"", "x", "\"?><d/>"); }},
  };
}

std::vector<Shape> JsonShapes() {
  const std::size_t most = platform::JSONItem::kMaxValues;
  return {
      {"an object of the most keys",
       [=] {
         std::string text = "{";
         for (std::size_t i = 0; i + 1 < most; ++i) text += "\"k" + std::to_string(i) + "\":0,";
         return text + "\"last\":0}";
       }},
      {"the most values, long strings",
       [=] {
         const std::string value(kLimit / most - 8, 's');
         std::string text = "{\"a\":[";
         for (std::size_t i = 0; i + 2 < most; ++i) text += "\"" + value + "\",";
         return text + "0]}";
       }},
      {"one string of the whole size", [] { return Filled("{\"a\":\"", "x", "\"}"); }},
      {"one string of escapes", [] { return Filled("{\"a\":\"", "\\u00e9", "\"}"); }},
      {"one number of the whole size", [] { return Filled("{\"a\":0.", "7", "1}"); }},
      {"one key the most times",
       [=] {
         std::string text = "{";
         for (std::size_t i = 0; i + 1 < most; ++i) text += "\"a\":0,";
         return text + "\"a\":1}";
       }},
      {"keys sharing a 4 KB start",
       [] {
         const std::string start(4000, 'k');
         std::string text = "{";
         for (int i = 0; text.size() + start.size() + 16 < kLimit; ++i) text += "\"" + start + std::to_string(i) + "\":0,";
         return text + "\"a\":1}";
       }},
  };
}

void Measure(const std::string& kind, const Shape& shape, const std::function<void(const std::string&)>& read) {
  const std::string text = shape.make();
  std::fflush(stdout);  // or the child prints it again
  const bench::Run run = bench::InChild([&] {
    try {
      read(text);
      return 0;
    } catch (const std::exception& error) {
      std::printf("    refused: %.100s\n", error.what());
      std::fflush(stdout);
      return 0;
    }
  });
  // Processor seconds beside the wall time: steadier on a busy machine.
  std::printf("%-5s %-48s %9zu bytes %7.3f s (%.3f s CPU) %7.1f MB peak%s\n", kind.c_str(), shape.name.c_str(),
              text.size(), run.seconds, run.userSeconds + run.systemSeconds,
              static_cast<double>(run.peakKiB) / 1024.0, run.ok ? "" : " (failed)");
}

void Write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// A YouKioske job against the fixture server; with `large`, every document
// is padded to just under the limit. Exits 0 when the job ended done.
int RunJob(const fs::path& scratch, bool large) {
  const fs::path www = scratch / "www";
  const auto padded = [large](const std::string& head, const std::string& tail) {
    return large ? Filled(head, " ", tail) : head + tail;
  };
  Write(www / "www.youkioske.com/revistas/abril.html",
        padded("<html><div class=\"publication_title\" id=\"t\">Abril</div>\n<a id=\"id_story-4711\">x</a>\n",
               "</html>\n"));
  Write(www / "www.youkioske.com/modules/video_plus/video_plus.php",
        padded("<html><iframe frameborder=\"0\" src=\"http://issuu.com/someone/docs/abril?e=1\"></iframe>\n",
               "</html>\n"));
  // The data model holds a text as long as the page allows.
  Write(www / "issuu.com/someone/docs/abril",
        large ? Filled("<html><script>x.server.model = {\"loadingInfoText\":\"Abril\",\"documentId\":\"doc-9\",\"pad\":\"",
                       "x", "\"};</script></html>\n")
              : "<html><script>x.server.model = {\"loadingInfoText\":\"Abril\",\"documentId\":\"doc-9\"};</script></html>\n");
  Write(www / "document.issuu.com/doc-9/document.xml",
        large ? Filled("<document pageCount=\"2\" pad=\"", "x", "\"/>") : "<document pageCount=\"2\"/>");
  for (int p = 1; p <= 2; ++p) {
    for (const auto& [suffix, width] : {std::pair{"_thumb_small.jpg", 30}, std::pair{".jpg", 300}}) {
      QImage image(width, width * 4 / 3, QImage::Format_RGB32);
      image.fill(QColor(30, 90, 150));
      const fs::path file = www / ("image.issuu.com/doc-9/jpg/page_" + std::to_string(p) + suffix);
      fs::create_directories(file.parent_path());
      image.save(QString::fromStdString(file.string()), "PNG");
    }
  }
  fs::create_directories(scratch / "save");
  fs::create_directories(scratch / "run");
  fs::permissions(scratch / "run", fs::perms::owner_all);
  setenv("TMPDIR", (scratch / "run").c_str(), 1);
  platform::testing::FixtureServer server(www.string());
  platform::testing::ProxyThrough proxy(server);
  platform::GuiRuntime::ensure();
  app::PrefValues::SavePath = (scratch / "save").string();
  app::PrefValues::SaveAsCBZ = true;
  platform::MessageBox::setPresenter([](const std::string& text) { std::printf("    message: %s\n", text.c_str()); });
  auto job = std::make_shared<jobs::MyComicCell>("http://www.youkioske.com/revistas/abril.html", 430, 100);
  job->cellStart(1, 1);
  if (job->getStatus() != "done") std::printf("    job: %s\n", job->titleText.c_str());
  return job->getStatus() == "done" ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  setenv("QT_QPA_PLATFORM", "offscreen", 0);  // the job needs no screen
  std::printf("limit on a document: %zu bytes\n", kLimit);
  // The jobs visit the top level; a whole tree costs more memory.
  if (only.empty() || only == "xml")
    for (const Shape& shape : XmlShapes()) {
      Measure("visit", shape, [](const std::string& text) {
        platform::XmlDocument::VisitTopLevel(text, [](const platform::XmlNode&) {});
      });
      Measure("tree", shape, [](const std::string& text) { (void)platform::XmlDocument::Parse(text); });
    }
  if (only.empty() || only == "json")
    for (const Shape& shape : JsonShapes())
      Measure("json", shape, [](const std::string& text) { (void)platform::JSONItem::Parse(text).HasKey("a"); });
  if (only.empty() || only == "job") {
    for (const bool large : {false, true}) {
      const fs::path scratch = bench::ScratchFolder("pelmora-bench-documents");
      const bench::Run run = bench::InChild([&] { return RunJob(scratch, large); });
      std::printf("job   %-48s %7.3f s %7.1f MB peak%s\n",
                  large ? "YouKioske, every document at the limit" : "YouKioske, small documents", run.seconds,
                  static_cast<double>(run.peakKiB) / 1024.0, run.ok ? "" : " (failed)");
      fs::remove_all(scratch);
    }
  }
  return 0;
}
