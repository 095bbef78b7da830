// Times compaction of archives whose records crowd onto few local headers:
// one member and n - 1 duplicate records of it (all sharing one offset), and
// for comparison n distinct empty members. An early member is removed first,
// so every header moves. Each run opens, compacts and closes in its own child
// process; "open+close" is the same without the compaction, so the
// difference is what the compaction costs. The cost per record should stay
// flat as n grows fourfold.
//
//   bench_archive_compact [records ...]      (default: 16000 64000)

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "archive/engine/ZipArchive.h"
#include "archive/entries/ZipEntry.h"
#include "io/StringReader.h"
#include "platform/Date.h"
#include "platform/FolderItem.h"

namespace {

// Writes "gap" (removed again before the run), a member "page" and then
// either duplicates of "page" or distinct empty members; false on failure.
bool WriteArchive(const std::string& path, int records, bool duplicates) {
  auto zar = std::make_shared<archive::ZipArchive>();
  if (!zar->Open(platform::FolderItem::FromPath(path), true)) return false;
  const auto date = std::make_shared<platform::Date>();
  const std::string gap(4096, 'g');
  const std::string page = "the page";
  if (zar->AddItemByStreams(std::make_shared<io::StringReader>(gap), static_cast<int>(gap.size()),
                            nullptr, 0, nullptr, "gap", nullptr, date) < 1 ||
      zar->AddItemByStreams(std::make_shared<io::StringReader>(page), static_cast<int>(page.size()),
                            nullptr, 0, nullptr, "page", nullptr, date) < 1)
    return false;
  const auto first = zar->Entry(2);
  for (int i = 1; i < records; ++i) {
    const std::string name = "r" + std::to_string(i);
    const std::int32_t index =
        duplicates ? zar->AddFakeDuplicate(first, name, nullptr, nullptr)
                   : zar->AddItemByStreams(nullptr, 0, nullptr, 0, nullptr, name, nullptr, date);
    if (index < 1) {
      std::fprintf(stderr, "%s\n", zar->ErrorMessage().c_str());
      return false;
    }
  }
  return zar->RemoveEntry(1) && zar->Close();
}

bench::Run InChild(const std::string& path, bool compact) {
  return bench::InChild([&] {
    auto zar = std::make_shared<archive::ZipArchive>();
    if (!zar->Open(platform::FolderItem::FromPath(path), true)) return 1;
    if (compact && !zar->Compact()) return 2;
    return zar->Close() ? 0 : 3;
  });
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> counts = bench::NumbersFromArgs(argc, argv, {16000, 64000});
  const std::filesystem::path scratch = bench::ScratchFolder("archive-compact");
  if (scratch.empty()) return 1;
  std::printf("%-12s %8s %12s %12s %16s\n", "records", "n", "open+close s", "+compact s",
              "compact us/rec");
  for (const bool duplicates : {true, false}) {
    for (const int n : counts) {
      const std::string path = (scratch / ("c" + std::to_string(n) + ".zip")).string();
      if (!WriteArchive(path, n, duplicates)) return 1;
      // Opening and closing leaves the gap where it is.
      const bench::Run plain = InChild(path, false);
      const bench::Run compacted = InChild(path, true);
      std::printf("%-12s %8d %12.3f %12.3f %16.2f%s\n", duplicates ? "duplicates" : "distinct", n,
                  plain.seconds, compacted.seconds,
                  (compacted.seconds - plain.seconds) * 1e6 / n,
                  plain.ok && compacted.ok ? "" : "  !! failed");
      std::filesystem::remove(path);
    }
  }
  std::filesystem::remove_all(scratch);
  return 0;
}
