// Stores a generated pages folder the way a finished job does (new archive,
// Tree(false), StoreFolderItem(folder, true, 0, 0), Close) beside Info-ZIP's
// `zip -r -6` on the same folder, and prints time, throughput and peak
// memory of each. Every run is its own child process, so each peak is that
// run's own.
//
//   bench_archive_tree [MB ...]      (default: 10 90 200; 100 files each)

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "archive/engine/ZipArchive.h"
#include "archive/engine/ZipFolderItem.h"
#include "platform/FolderItem.h"

namespace {

constexpr int kFiles = 100;

// Bytes that compress about as badly as JPEG data: a JPEG header, then
// pseudo-random bytes with a sprinkling of runs, then the end marker.
void WritePage(const std::filesystem::path& path, std::size_t size, std::uint64_t seed) {
  std::string data(size, '\0');
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    data[i] = static_cast<char>((x & 0xF00) == 0 ? 0 : x);
  }
  const char head[] = "\xFF\xD8\xFF\xE0\x00\x10JFIF";
  data.replace(0, std::min(size, sizeof head - 1), head, std::min(size, sizeof head - 1));
  if (size >= 2) data.replace(size - 2, 2, "\xFF\xD9");
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(size));
}

int StoreLikeTheJob(const std::string& folder, const std::string& archivePath) {
  auto zar = std::make_shared<archive::ZipArchive>();
  if (!zar->Open(platform::FolderItem::FromPath(archivePath), true)) {
    std::fprintf(stderr, "open: %s\n", zar->ErrorMessage().c_str());
    return 1;
  }
  auto root = zar->Tree(false);
  if (!root->StoreFolderItem(platform::FolderItem::FromPath(folder), true, 0, 0)) {
    std::fprintf(stderr, "store: %s\n", root->LastErrorMessage().c_str());
    return 1;
  }
  if (!zar->Close()) {
    std::fprintf(stderr, "close: %s\n", zar->ErrorMessage().c_str());
    return 1;
  }
  return 0;
}

void Print(const char* who, const bench::Run& run, double megabytes, std::uintmax_t archiveBytes) {
  std::printf("  %-10s %s %7.2f s %8.1f MB/s %8.1f MB peak RSS %12ju bytes\n", who,
              run.ok ? "  " : "!!", run.seconds, megabytes / run.seconds, run.peakKiB / 1024.0,
              archiveBytes);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> sizes = bench::NumbersFromArgs(argc, argv, {10, 90, 200});
  const std::filesystem::path scratch = bench::ScratchFolder("archive-tree");
  if (scratch.empty()) return 1;

  for (const int megabytes : sizes) {
    const auto folder = scratch / ("Pages " + std::to_string(megabytes));
    std::filesystem::create_directories(folder);
    const std::size_t total = static_cast<std::size_t>(megabytes) * 1000 * 1000;
    for (int i = 0; i < kFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "page-%03d.jpg", i + 1);
      // Sizes spread from half to one and a half times the mean.
      const std::size_t size = total / kFiles / 2 + total / kFiles * static_cast<std::size_t>(i) / (kFiles - 1);
      WritePage(folder / name, size, static_cast<std::uint64_t>(i + 1));
    }
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) bytes += entry.file_size();
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("%d files, %.1f MB:\n", kFiles, mb);

    const auto ours = scratch / "ours.cbz";
    const auto theirs = scratch / "zip.cbz";
    const bench::Run engine = bench::InChild([&] { return StoreLikeTheJob(folder.string(), ours.string()); });
    Print("pelmora", engine, mb, std::filesystem::file_size(ours));
    const bench::Run zip = bench::InChild([&] {
      if (chdir(scratch.c_str()) != 0) return 1;
      execlp("zip", "zip", "-q", "-r", "-6", theirs.c_str(), folder.filename().c_str(), nullptr);
      return 127;
    });
    Print("zip -r -6", zip, mb, zip.ok ? std::filesystem::file_size(theirs) : 0);
    std::filesystem::remove_all(folder);
    std::filesystem::remove(ours);
    std::filesystem::remove(theirs);
  }
  std::filesystem::remove_all(scratch);
  return 0;
}
