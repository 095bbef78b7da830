// Extracts an archive of many small members, made by Python's zipfile, the
// way a caller extracts a whole archive (open read-only, Tree(false),
// ExtractInto a fresh folder) beside Info-ZIP's `unzip -q -o` into another
// fresh folder, and prints the seconds of each (best of the rounds, wall and
// processor), the peak resident memory and the ratio of each round. Both
// results are compared file by file.
//
//   bench_archive_extract [members] [rounds] [stored|deflated] [bytes] [per folder]
//
// The defaults are 60000 3 deflated, members of 50 to 1,500 bytes, 500 to a
// folder. Stored members leave almost nothing but the file system's work, so
// they show what each member's file costs; a size in bytes makes every
// member that large instead (large members show the cost of the copy
// itself; 0 keeps the default sizes). Fewer members to a folder show what
// each folder costs: at 1, each member has a folder of its own.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "archive/engine/ZipArchive.h"
#include "archive/engine/ZipFolderItem.h"
#include "platform/FolderItem.h"

namespace fs = std::filesystem;

namespace {

int ExtractThroughTheTree(const fs::path& archivePath, const fs::path& destination) {
  auto zar = std::make_shared<archive::ZipArchive>();
  if (!zar->Open(platform::FolderItem::FromPath(archivePath.string()), false)) {
    std::fprintf(stderr, "open: %s\n", zar->ErrorMessage().c_str());
    return 1;
  }
  auto root = zar->Tree(false);
  if (!root->ExtractInto(platform::FolderItem::FromPath(destination.string()))) {
    std::fprintf(stderr, "extract: %s\n", root->LastErrorMessage().c_str());
    return 1;
  }
  return zar->Close() ? 0 : 1;
}

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The number of files below a that differ from or are missing in b.
long Differences(const fs::path& a, const fs::path& b) {
  long differences = 0;
  for (const auto& item : fs::recursive_directory_iterator(a)) {
    if (!item.is_regular_file()) continue;
    const fs::path other = b / item.path().lexically_relative(a);
    if (!fs::is_regular_file(other) || Contents(item.path()) != Contents(other)) ++differences;
  }
  return differences;
}

// The best of each figure over the rounds: on a shared machine the least
// disturbed round comes closest to what the work itself costs.
struct Best {
  bench::Run run{1e9, 0, true, 1e9, 1e9};

  void Add(const bench::Run& round) {
    run.ok = run.ok && round.ok;
    run.seconds = std::min(run.seconds, round.seconds);
    run.userSeconds = std::min(run.userSeconds, round.userSeconds);
    run.systemSeconds = std::min(run.systemSeconds, round.systemSeconds);
    run.peakKiB = std::max(run.peakKiB, round.peakKiB);
  }
};

void Print(const char* who, const bench::Run& best) {
  std::printf("  %-28s %s %7.2f s (user %5.2f s, system %5.2f s) %8.1f MB peak RSS\n", who,
              best.ok ? "  " : "!!", best.seconds, best.userSeconds, best.systemSeconds,
              static_cast<double>(best.peakKiB) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int members = argc > 1 ? std::atoi(argv[1]) : 60000;
  const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);
  const bool stored = argc > 3 && std::string(argv[3]) == "stored";
  const long fixedSize = argc > 4 ? std::atol(argv[4]) : 0;
  const int perFolder = std::max(1, argc > 5 ? std::atoi(argv[5]) : 500);

  const fs::path scratch = bench::ScratchFolder("archive-extract");
  if (scratch.empty()) return 1;
  const fs::path archivePath = scratch / "small.zip";

  // Text-like members, perFolder to a folder.
  const std::string make =
      "cd '" + scratch.string() +
      "' && python3 -c '\n"
      "import random, zipfile\n"
      "random.seed(7)\n"
      "words = [\"page\", \"ink\", \"panel\", \"issue\", \"chapter\", \"cover\", \"frame\"]\n"
      "with zipfile.ZipFile(\"small.zip\", \"w\", zipfile." +
      std::string(stored ? "ZIP_STORED" : "ZIP_DEFLATED") +
      ") as z:\n"
      "    for i in range(" +
      std::to_string(members) +
      "):\n"
      "        n = " +
      (fixedSize > 0 ? std::to_string(fixedSize) : std::string("random.randint(50, 1500)")) +
      "\n"
      "        text = \" \".join(random.choice(words) + str(random.randint(0, 999)) for _ in range(min(n, 4096) // 8 + 1))\n"
      "        text = (text * (n // len(text) + 1))[:n]\n"
      "        z.writestr(\"part%06d/member%06d.txt\" % (i // " +
      std::to_string(perFolder) +
      ", i), text)\n"
      "'";
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "python3 could not make the archive\n");
    return 1;
  }
  std::printf("%d %s members, %d to a folder, %.1f MB archive, best of %d:\n", members,
              stored ? "stored" : "deflated", perFolder,
              static_cast<double>(fs::file_size(archivePath)) / 1e6, rounds);

  Best ours;
  Best theirs;
  // Each round runs both, one after the other and each first in turn, so a
  // change of load on the machine touches both; the ratio of each round
  // shows how steady it was. Each run starts on a settled disk: the writing
  // back of the run before, and of the removal of its files, would
  // otherwise fall into the time of whichever ran next.
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    fs::remove_all(scratch / "pelmora");
    fs::remove_all(scratch / "unzip");
    fs::create_directory(scratch / "pelmora");
    fs::create_directory(scratch / "unzip");
    const auto runEngine = [&] {
      sync();
      return bench::InChild([&] { return ExtractThroughTheTree(archivePath, scratch / "pelmora"); });
    };
    const auto runUnzip = [&] {
      sync();
      return bench::InChild([&] {
        execlp("unzip", "unzip", "-q", "-o", archivePath.c_str(), "-d",
               (scratch / "unzip").c_str(), nullptr);
        return 127;
      });
    };
    bench::Run engine;
    bench::Run unzip;
    if (round % 2 == 0) {
      engine = runEngine();
      unzip = runUnzip();
    } else {
      unzip = runUnzip();
      engine = runEngine();
    }
    ours.Add(engine);
    theirs.Add(unzip);
    ratios.push_back(engine.seconds / unzip.seconds);
  }
  Print("pelmora Tree + ExtractInto", ours.run);
  Print("unzip -q -o", theirs.run);
  std::sort(ratios.begin(), ratios.end());
  std::printf("  pelmora / unzip, wall time of each round:");
  for (const double ratio : ratios) std::printf(" %.2f", ratio);
  std::printf(" (median %.2f)\n", ratios[ratios.size() / 2]);
  const long differences = Differences(scratch / "unzip", scratch / "pelmora");
  std::printf("  files that differ from unzip's: %ld\n", differences);
  fs::remove_all(scratch);
  return ours.run.ok && theirs.run.ok && differences == 0 ? 0 : 1;
}
