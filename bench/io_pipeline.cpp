// Streams a generated folder of JPEG-like page files through the archive
// writer's road (FileReader -> ZLibDeflator -> ZipBinaryStreamWriter into a
// file) and sets its speed beside plain zlib deflate of the same bytes, read
// and written the same way, in the same run. Each size runs in a child
// process so that its peak resident memory is its own.
//
//   bench_io_pipeline            runs 10, 90 and 200 MB
//   bench_io_pipeline <MB> ...   runs the given sizes

#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "io/FileReader.h"
#include "io/ZLibDeflator.h"
#include "io/ZipBinaryStreamWriter.h"
#include "platform/BinaryStream.h"
#include "platform/DynamicLibrary.h"
#include "platform/FolderItem.h"

namespace {

constexpr int kFiles = 100;
constexpr std::int32_t kChunk = 16384;  // the archive engine's copy chunk

using Clock = std::chrono::steady_clock;

// Mostly entropy-coded noise, as in a JPEG's scan data, with the structure a
// real page has: the markers and tables of its header, and now and then a
// run of repeated bytes (flat areas) that deflate finds.
void writeJpegLikeFile(const std::string& path, std::size_t size, std::mt19937& random) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::string header = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x48\x00\x48\x00\x00";
  for (int table = 0; table < 2; ++table) {
    header += "\xFF\xDB\x00\x43";
    for (int i = 0; i < 65; ++i) {
      header += static_cast<char>(1 + (i * 7 + table) % 50);
    }
  }
  std::fwrite(header.data(), 1, header.size(), file);
  std::string block(65536, '\0');
  for (std::size_t written = header.size(); written < size;) {
    for (std::size_t i = 0; i < block.size(); i += 4) {
      const std::uint32_t r = random();
      std::copy_n(reinterpret_cast<const char*>(&r), 4, &block[i]);
    }
    if (random() % 8 == 0) {
      std::fill_n(block.begin() + random() % 32768, 4096, static_cast<char>(random()));
    }
    const std::size_t n = std::min(block.size(), size - written);
    std::fwrite(block.data(), 1, n, file);
    written += n;
  }
  std::fwrite("\xFF\xD9", 1, 2, file);
  std::fclose(file);
}

std::vector<std::string> makePages(const std::string& folder, std::size_t totalBytes) {
  std::mt19937 random(42);
  std::vector<std::string> pages;
  const std::size_t average = totalBytes / kFiles;
  for (int i = 0; i < kFiles; ++i) {
    const std::size_t size = average * (80 + random() % 41) / 100;
    char name[32];
    std::snprintf(name, sizeof name, "/page-%03d.jpg", i + 1);
    pages.push_back(folder + name);
    writeJpegLikeFile(pages.back(), size, random);
  }
  return pages;
}

std::uint64_t fileSize(const std::string& path) {
  return platform::FolderItem(path).Length();
}

// The archive road: every page through the io layer into one output file.
std::uint64_t pipeline(const std::vector<std::string>& pages, const std::string& outPath) {
  const auto out = platform::BinaryStream::Create(platform::FolderItem::FromPath(outPath), true);
  out->SetLittleEndian(true);
  for (const auto& page : pages) {
    io::FileReader reader(platform::FolderItem::FromPath(page));
    reader.Open();
    io::ZipBinaryStreamWriter writer(out, 2);
    io::ZLibDeflator deflator(writer.AsWriteProc(), -1);
    deflator.EnableCRCCalculation();
    for (std::string bytes = reader.Read(kChunk); !bytes.empty(); bytes = reader.Read(kChunk)) {
      deflator.Write(bytes);
    }
    deflator.Finish();
    reader.Close();
  }
  const std::uint64_t length = out->Length();
  out->Close();
  return length;
}

// Plain zlib on the same bytes: read in the same chunks, deflate at level -1,
// write each 64 KiB of output; with crc32 of the input when asked.
std::uint64_t rawZlib(const std::vector<std::string>& pages, const std::string& outPath, bool crc) {
  using DeflateInit = int(z_streamp, int, const char*, int);
  using Deflate = int(z_streamp, int);
  using Crc32 = uLong(uLong, const Bytef*, uInt);
  const auto init = platform::LoadFunctionAs<DeflateInit>(platform::kZLibLibrary, "deflateInit_");
  const auto deflate = platform::LoadFunctionAs<Deflate>(platform::kZLibLibrary, "deflate");
  const auto end = platform::LoadFunctionAs<int(z_streamp)>(platform::kZLibLibrary, "deflateEnd");
  const auto crc32 = platform::LoadFunctionAs<Crc32>(platform::kZLibLibrary, "crc32");
  std::FILE* out = std::fopen(outPath.c_str(), "wb");
  std::vector<unsigned char> in(kChunk);
  std::vector<unsigned char> buffer(65536);
  std::uint64_t total = 0;
  for (const auto& page : pages) {
    std::FILE* file = std::fopen(page.c_str(), "rb");
    z_stream z{};
    init(&z, -1, ZLIB_VERSION, static_cast<int>(sizeof z));
    uLong sum = 0;
    int flush = Z_NO_FLUSH;
    do {
      const std::size_t n = std::fread(in.data(), 1, in.size(), file);
      flush = n < in.size() ? Z_FINISH : Z_NO_FLUSH;
      if (crc) {
        sum = crc32(sum, in.data(), static_cast<uInt>(n));
      }
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(n);
      do {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        deflate(&z, flush);
        const std::size_t produced = buffer.size() - z.avail_out;
        std::fwrite(buffer.data(), 1, produced, out);
        total += produced;
      } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    end(&z);
    std::fclose(file);
  }
  std::fclose(out);
  return total;
}

template <typename Run>
double bestSeconds(Run run, int rounds) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

void runSize(std::size_t megabytes) {
  const std::string folder = bench::ScratchFolder("pelmora-bench").string();
  if (folder.empty()) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  const auto pages = makePages(folder, megabytes << 20);
  std::uint64_t input = 0;
  for (const auto& page : pages) {
    input += fileSize(page);
  }
  const double mb = static_cast<double>(input) / (1 << 20);
  const std::string out = folder + "/out.bin";
  std::uint64_t piped = 0;
  std::uint64_t raw = 0;
  const int rounds = megabytes > 100 ? 1 : 3;
  double tPipe = 1e9, tRaw = 1e9, tRawCrc = 1e9;
  for (int i = 0; i < rounds; ++i) {  // interleaved, so drift hits all alike
    tRaw = std::min(tRaw, bestSeconds([&] { raw = rawZlib(pages, out, false); }, 1));
    tRawCrc = std::min(tRawCrc, bestSeconds([&] { rawZlib(pages, out, true); }, 1));
    tPipe = std::min(tPipe, bestSeconds([&] { piped = pipeline(pages, out); }, 1));
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%4zu MB run: %.1f MB in %d files; output %.1f MB (raw zlib %.1f MB, with the zlib headers)\n",
              megabytes, mb, kFiles, static_cast<double>(piped) / (1 << 20),
              static_cast<double>(raw) / (1 << 20));
  std::printf("  pipeline        %7.1f MB/s\n", mb / tPipe);
  std::printf("  raw zlib        %7.1f MB/s  (pipeline at %.1f%%)\n", mb / tRaw, 100.0 * tRaw / tPipe);
  std::printf("  raw zlib + crc  %7.1f MB/s  (pipeline at %.1f%%)\n", mb / tRawCrc,
              100.0 * tRawCrc / tPipe);
  std::printf("  peak RSS        %7.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024);
  platform::FolderItem(folder).DeleteRecursively();
}

}  // namespace

int main(int argc, char** argv) {
  for (const int number : bench::NumbersFromArgs(argc, argv, {10, 90, 200})) {
    const auto megabytes = static_cast<std::size_t>(number);
    std::fflush(stdout);
    const bench::Run run = bench::InChild([megabytes] {
      runSize(megabytes);
      std::fflush(stdout);
      return 0;
    });
    if (!run.ok) {
      std::fprintf(stderr, "the %zu MB run failed\n", megabytes);
      return 1;
    }
  }
  return 0;
}
