// Times the recovery scan (an open with the scan flag) on damaged archives
// whose streamed members all end in a descriptor that fits no member: the
// record pair is a 30-byte local header with flag bit 3 and no sizes, then a
// descriptor claiming a compressed size of 1. Each count runs in its own
// child process, so its peak memory is its own. The time per pair should stay
// flat as the count grows fourfold.
//
//   bench_archive_recovery [pairs ...]      (default: 10000 40000 160000)

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "archive/engine/ZipArchive.h"
#include "archive/entries/ZipRecords.h"
#include "platform/FolderItem.h"

namespace {

namespace zip = archive::zip;

std::string CraftedPairs(int pairs) {
  std::string header(zip::kLocalHeaderSize, '\0');
  zip::PutUInt32(header, zip::local::kSignature, zip::kLocalHeaderSignature);
  zip::PutUInt16(header, zip::local::kVersionNeeded, 20);
  zip::PutUInt16(header, zip::local::kFlags, zip::kFlagDataDescriptor);
  std::string descriptor(zip::kDataDescriptorSize, '\0');
  zip::PutUInt32(descriptor, 0, zip::kDataDescriptorSignature);
  zip::PutUInt32(descriptor, 8, 1);
  zip::PutUInt32(descriptor, 12, 1);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(pairs) * (header.size() + descriptor.size()) + 4);
  for (int i = 0; i < pairs; ++i) bytes += header + descriptor;
  // The last descriptor needs a follower to be believed, as every other has.
  bytes += header.substr(0, 4);
  return bytes;
}

// Opens path with the scan flag in a child process; the child fails unless
// the scan found every pair.
bench::Run ScanInChild(const std::string& path, int pairs) {
  return bench::InChild([&] {
    auto zar = std::make_shared<archive::ZipArchive>();
    if (!zar->Open(platform::FolderItem::FromPath(path), false, std::nullopt, true, true)) return 1;
    return zar->EntryCount() == pairs ? 0 : 2;
  });
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> counts = bench::NumbersFromArgs(argc, argv, {10000, 40000, 160000});
  const std::filesystem::path scratch = bench::ScratchFolder("archive-recovery");
  if (scratch.empty()) return 1;
  const auto path = scratch / "crafted.zip";

  std::printf("%10s %12s %9s %12s %14s\n", "pairs", "bytes", "seconds", "us per pair",
              "peak RSS MB");
  for (const int pairs : counts) {
    const std::string bytes = CraftedPairs(pairs);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const bench::Run run = ScanInChild(path.string(), pairs);
    std::printf("%10d %12zu %9.3f %12.3f %14.1f%s\n", pairs, bytes.size(), run.seconds,
                run.seconds * 1e6 / pairs, run.peakKiB / 1024.0, run.ok ? "" : "  !! scan failed");
  }
  std::filesystem::remove_all(scratch);
  return 0;
}
