// Writes a generated folder of JPEG-like files into an archive, stored and
// deflated, beside Info-ZIP zip -0 and zip -6 and Python's zipfile on the
// same folder, and opens a 70,000-member archive beside unzip -l. Prints
// seconds, MB/s and peak resident memory.
//
//   bench_archive_write [manyfiles-zip.zip]

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/engine/ZipArchive.h"
#include "archive/entries/ZipEntry.h"
#include "io/FileReader.h"
#include "platform/FolderItem.h"

namespace fs = std::filesystem;

namespace {

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Peak resident memory in MB: of this process, or of the largest child so far.
double PeakRssMB(int who) {
  // ru_maxrss is a high-water mark in kilobytes, so dividing by 1024 gives MB, and for RUSAGE_SELF
  // it never falls: each later report includes every earlier step.
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status != 0) std::fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
}

std::string Quote(const fs::path& p) {
  std::string quoted = "'";
  quoted += p.string();
  quoted += '\'';
  return quoted;
}

// Runs a peer's command under GNU time; returns its peak RSS in MB.
double PeerPeakRssMB(const fs::path& work, const std::string& command) {
  const fs::path script = work / "peer.sh";
  const fs::path rss = work / "peer.rss";
  std::ofstream(script) << command << "\n";
  Shell("/usr/bin/time -f %M -o " + Quote(rss) + " sh " + Quote(script));
  double kilobytes = 0;
  std::ifstream(rss) >> kilobytes;
  return kilobytes / 1024.0;
}

// JPEG-like: a header, entropy-coded noise, and some repeated structure, so
// deflate gains a little and works hard for it.
void MakeFolder(const fs::path& folder, int files, std::size_t bytesEach) {
  fs::create_directories(folder);
  // The fixed seed makes every run produce the same bytes; the generator keeps running across
  // files, so each file still differs.
  std::mt19937 random(42);
  std::string data(bytesEach, '\0');
  for (int f = 0; f < files; ++f) {
    for (std::size_t i = 0; i < bytesEach; i += 4) {
      const std::uint32_t r = random();
      for (std::size_t k = 0; k < 4 && i + k < bytesEach; ++k)
        data[i + k] = static_cast<char>(r >> (8 * k));
    }
    // Puts a 64-byte run of 0x11 every 4096 bytes for deflate to find: a 900 KiB file of 921,600
    // bytes gets 225 runs, the last starting at 917,504.
    for (std::size_t i = 0; i + 64 < bytesEach; i += 4096) data.replace(i, 64, 64, '\x11');
    // The first two bytes are the JPEG start-of-image marker.
    data[0] = '\xFF';
    data[1] = '\xD8';
    char name[32];
    std::snprintf(name, sizeof name, "page%03d.jpg", f + 1);
    std::ofstream(folder / name, std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
  }
}

// Removes any earlier archive first, so each write starts from no file at the output path.
void WriteWithEngine(const fs::path& folder, const fs::path& out, bool compress) {
  fs::remove(out);
  auto zar = std::make_shared<archive::ZipArchive>();
  if (!zar->Open(platform::FolderItem::FromPath(out.string()), true)) {
    std::fprintf(stderr, "open: %s\n", zar->ErrorMessage().c_str());
    return;
  }
  std::vector<fs::path> files;
  for (const auto& item : fs::directory_iterator(folder)) files.push_back(item.path());
  // Sorts the paths so the member order does not depend on directory iteration order, the same
  // order as the sorted listing the Python peer uses.
  std::sort(files.begin(), files.end());
  const std::string base = folder.filename().string() + "/";
  // A call with no reader, zero length and the folder name ending in "/" puts the folder's own
  // entry before its files; its result is not checked.
  zar->z_zip(nullptr, 0, nullptr, 0, nullptr, base, nullptr, nullptr, true);
  for (const fs::path& file : files) {
    auto item = platform::FolderItem::FromPath(file.string());
    // Each page here is at most 1 MiB, so the 32-bit length holds it.
    const auto length = static_cast<std::int32_t>(item->Length());
    // A result below 1 counts as a failed add; the loop reports it and goes on with the next file.
    if (zar->z_zip(std::make_shared<io::FileReader>(item), length, nullptr, 0, nullptr,
                   base + file.filename().string(), item->ModificationDate(), nullptr,
                   compress) < 1)
      std::fprintf(stderr, "add: %s\n", zar->ErrorMessage().c_str());
  }
  if (!zar->Close()) std::fprintf(stderr, "close: %s\n", zar->ErrorMessage().c_str());
}

void Report(const char* what, double seconds, double megabytes, double rssMB) {
  std::printf("%-34s %7.2f s %8.1f MB/s  peak RSS %6.1f MB\n", what, seconds, megabytes / seconds,
              rssMB);
}

}  // namespace

int main(int argc, char** argv) {
  // The default corpus path is built from the source file's location, so it resolves only where
  // that source tree still sits.
  const fs::path corpus = argc > 1 ? fs::path(argv[1])
                                   : fs::path(__FILE__).parent_path() /
                                         "../../shared/data/zip-corpus/libzip/manyfiles-zip.zip";
  // The process id in the folder name keeps two runs from sharing one work folder.
  const fs::path work =
      fs::temp_directory_path() / ("archive-write-bench-" + std::to_string(getpid()));
  fs::create_directories(work);

  // A small run first: peak memory must not grow with the archive.
  const fs::path small = work / "small";
  // Ten 1 MiB files, written before the larger run, so its peak is printed before any bigger work
  // raises the high-water mark.
  MakeFolder(small, 10, 1u << 20);
  WriteWithEngine(small, work / "small.zip", true);
  std::printf("engine, 10 MB deflated: peak RSS %.1f MB\n", PeakRssMB(RUSAGE_SELF));

  const fs::path pages = work / "pages";
  MakeFolder(pages, 100, 900u * 1024);
  // 100 files of 900 KiB is 90,000 KiB, which is 87.9 MB in the units used here.
  const double mb = 100 * 900.0 / 1024;
  std::printf("folder: 100 files, %.1f MB\n", mb);
  for (bool compress : {false, true}) {
    const double s = Seconds([&] { WriteWithEngine(pages, work / "engine.zip", compress); });
    Report(compress ? "engine, deflated" : "engine, stored", s, mb, PeakRssMB(RUSAGE_SELF));
  }
  // Each peer runs in the work folder and archives the relative "pages", the same folder name the
  // engine uses as its prefix.
  const std::string cdWork = "cd " + Quote(work) + " && ";
  struct Peer {
    const char* what;
    std::string command;
  } peers[] = {
      {"zip -0", cdWork + "rm -f z0.zip && zip -q -0 -r z0.zip pages"},
      {"zip -6", cdWork + "rm -f z6.zip && zip -q -6 -r z6.zip pages"},
      {"python zipfile, deflated",
       cdWork + "rm -f py.zip && python3 -c 'import os, zipfile\n"
                "with zipfile.ZipFile(\"py.zip\", \"w\", zipfile.ZIP_DEFLATED) as z:\n"
                "    for f in sorted(os.listdir(\"pages\")): z.write(os.path.join(\"pages\", f))'"},
  };
  for (const Peer& p : peers) {
    double rss = 0;
    // The seconds also cover the start of the shell, time and the script.
    const double seconds = Seconds([&] { rss = PeerPeakRssMB(work, p.command); });
    Report(p.what, seconds, mb, rss);
  }

  // The big directory: libzip's 70,000-member archive, taken out of its wrapper.
  Shell("unzip -q -o " + Quote(corpus) + " manyfiles.zip -d " + Quote(work));
  const fs::path many = work / "manyfiles.zip";
  // Best of three, the directory read and the release of its entries apart.
  int entries = 0;
  double open = 1e9, close = 1e9;
  for (int run = 0; run < 3; ++run) {
    // A fresh archive object each run, so no run reuses entries read by an earlier one.
    archive::ZipArchive zar;
    open = std::min(open, Seconds([&] {
                      // entries changes only when the open succeeds.
                      if (zar.Open(platform::FolderItem::FromPath(many.string()), false))
                        entries = zar.EntryCount();
                      else
                        std::fprintf(stderr, "open: %s\n", zar.ErrorMessage().c_str());
                    }));
    // Close is timed on its own and runs even after a failed open.
    close = std::min(close, Seconds([&] { zar.Close(); }));
  }
  std::printf("%-34s %7.2f s (%d entries), close %.2f s  peak RSS %.1f MB\n",
              "engine, open manyfiles.zip", open, entries, close, PeakRssMB(RUSAGE_SELF));
  double list = 1e9;
  for (int run = 0; run < 3; ++run)
    list = std::min(list, Seconds([&] { Shell("unzip -l " + Quote(many) + " > /dev/null"); }));
  std::printf("%-34s %7.2f s\n", "unzip -l manyfiles.zip", list);
  fs::remove_all(work);
  return 0;
}
