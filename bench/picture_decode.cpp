// The dearest picture each taken format allows, opened as a page's picture
// is (reduced to the strip's height): the time it takes and the process's
// peak resident memory, each in a child process of its own, beside the peak
// of a process that only starts Qt. Each shape is at the limits on pixels
// and on bytes together where its format can reach both.
//
//   jpeg-scans    a progressive grey JPEG at the pixel limit whose last scan,
//                 a refinement of every coefficient, is repeated up to the
//                 limits on scans, coefficients and bytes (a smooth picture,
//                 as its scans are then small: the cost of the scans
//                 themselves)
//   jpeg-grey     the same picture as libjpeg writes it (6 scans), for the
//                 cost of the repeated scans alone
//   jpeg-colour   a progressive three-channel JPEG of noise at its pixel
//                 limit without subsampling (the largest table of
//                 coefficients), at the highest quality that keeps it
//                 within the limit on bytes (the most data)
//   jpeg-cmyk     the same with four channels
//   png-8         an 8-bit RGBA PNG at its pixel limit, every row Paeth
//                 filtered (the dearest filter to undo)
//   png-adam7     the same, interlaced
//   png-grey      an 8-bit grey PNG at its pixel limit (decoded grey, then
//                 widened)
//   png-16        a 16-bit RGBA PNG at its pixel limit, Paeth filtered
//   gif           a GIF at its pixel limit with as many codes as the limit
//                 on bytes allows
//   jpeg-same-id  a flat 3160 x 3160 progressive colour JPEG, luma sampled
//                 4 x 4 against each chroma, whose third component takes the
//                 first's id and whose luma refinement scan is repeated 93
//                 times: a count by id would take the chroma's blocks for
//                 the luma's (some 60 million coefficients for the
//                 decoder's 935 million); refused
//   jpeg-ids      the same with three ids: refused for its coefficients
//
//   bench_picture_decode [kind...]
//
// The pictures are made in a scratch folder, by children of their own, so
// that this process stays small. Run it under /usr/bin/time -v for a second
// opinion on a peak.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "BenchSupport.h"
#include "platform/BinaryStream.h"
#include "platform/PictureHeader.h"
#include "platform/gui/Application.h"
#include "platform/gui/Picture.h"
#include "tests/platform/gui/PictureFiles.h"

namespace {

using platform::PictureHeader;

// The side of a square picture of at most `pixels`.
std::uint32_t sideFor(std::int64_t pixels) {
  return static_cast<std::uint32_t>(std::floor(std::sqrt(static_cast<double>(pixels))));
}

// What a JPEG shows: noise (every block full of coefficients: the most
// data a pixel), a smooth gradient (small scans, so that the limit on scans
// is reached well within the limit on answers) or one flat grey.
enum class Fill { Noise,
                  Gradient,
                  Flat };

// A progressive JPEG of side x side pixels in `components` channels, set
// up further by `tune` (sampling, scans, ids).
template <typename Tune>
bool writeJpegWith(const std::string& path, std::uint32_t side, int components, Fill fill, int quality, Tune&& tune) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, out);
  info.image_width = side;
  info.image_height = side;
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB
                                                                          : JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  tune(info);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(std::size_t{side} * static_cast<std::size_t>(components));
  std::minstd_rand noise(7);
  while (info.next_scanline < info.image_height) {
    for (std::size_t i = 0; i < row.size(); ++i)
      row[i] = static_cast<JSAMPLE>(fill == Fill::Noise      ? noise() & 0xFF
                                    : fill == Fill::Gradient ? (i / 7 + info.next_scanline / 5) & 0xFF
                                                             : 128);
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return std::fclose(out) == 0;
}

// Each component at full resolution, in libjpeg's progressive script.
bool writeJpeg(const std::string& path, std::uint32_t side, int components, bool noisy, int quality = 90) {
  return writeJpegWith(path, side, components, noisy ? Fill::Noise : Fill::Gradient, quality, [](jpeg_compress_struct& info) {
    for (int c = 0; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    jpeg_simple_progression(&info);
  });
}

// A flat colour JPEG, luma sampled 4 x 4, each component in scans of its
// own (an interleaved unit of 18 blocks is more than a decoder takes), the
// last of them a refinement of the luma's AC coefficients; the third
// component takes the id `thirdId`.
bool writeSubsampledJpeg(const std::string& path, std::uint32_t side, int thirdId) {
  return writeJpegWith(path, side, 3, Fill::Flat, 75, [thirdId](jpeg_compress_struct& info) {
    info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 4;
    info.comp_info[2].component_id = thirdId;
    static const jpeg_scan_info kScript[] = {
        {1, {0}, 0, 0, 0, 0},
        {1, {1}, 0, 0, 0, 0},
        {1, {2}, 0, 0, 0, 0},
        {1, {0}, 1, 63, 0, 1},
        {1, {1}, 1, 63, 0, 0},
        {1, {2}, 1, 63, 0, 0},
        {1, {0}, 1, 63, 1, 0},
    };
    info.scan_info = kScript;
    info.num_scans = static_cast<int>(std::size(kScript));
  });
}

// A GIF of side x side pixels with as many codes as the limit on bytes
// allows: runs of `chain` codes, a literal and then codes that each stand
// for one pixel more than the last (a code the decoder adds as it reads
// it), so that a code stands for (chain + 1) / 2 pixels on average; a clear
// code before every 250 codes keeps the codes 9 bits.
bool writeGif(const std::string& path, std::uint32_t side, std::uint64_t chain) {
  std::ofstream out(path, std::ios::binary);
  const auto le16 = [&out](std::uint32_t value) { out.put(static_cast<char>(value & 0xFF)).put(static_cast<char>(value >> 8)); };
  out << "GIF89a";
  le16(side);
  le16(side);
  out.put('\xF7').put('\0').put('\0');  // a global table of 256 colours
  for (int i = 0; i < 256; ++i) out.put(static_cast<char>(i)).put(static_cast<char>(i)).put(static_cast<char>(i));
  out.put('\x2C');
  le16(0), le16(0), le16(side), le16(side);
  out.put('\0').put('\x08');
  std::string block;
  std::uint32_t bits = 0;
  int count = 0;
  const auto code = [&](std::uint32_t value) {
    bits |= value << count;
    for (count += 9; count >= 8; count -= 8, bits >>= 8) {
      block += static_cast<char>(bits & 0xFF);
      if (block.size() == 255) {
        out.put(static_cast<char>(255)) << block;
        block.clear();
      }
    }
  };
  const std::uint64_t pixels = std::uint64_t{side} * side;
  std::uint64_t made = 0;
  for (std::uint64_t codes = 0; made < pixels; ++codes) {
    const std::uint64_t inGroup = codes % 250;
    if (inGroup == 0) code(256);
    const std::uint64_t run = inGroup % chain + 1;
    if (run == 1 || made + run > pixels) {
      code(static_cast<std::uint32_t>((codes / chain) % 251));
      made += 1;
    } else {
      // The code the decoder is about to add: the last string and its
      // first pixel, one pixel longer.
      code(static_cast<std::uint32_t>(258 + inGroup - 1));
      made += run;
    }
  }
  code(257);
  if (count > 0) block += static_cast<char>(bits & 0xFF);
  if (!block.empty()) out.put(static_cast<char>(block.size())) << block;
  out.put('\0').put('\x3B');
  return static_cast<bool>(out);
}

// The shortest chain whose GIF keeps within the limit on bytes.
std::uint64_t gifChain(std::uint32_t side) {
  const double pixels = static_cast<double>(side) * side;
  std::uint64_t chain = 1;
  // 9 bits a code, a byte of length for every 255, the colour table.
  while (pixels / ((static_cast<double>(chain) + 1) / 2) * 9 / 8 * 256 / 255 + 1024 >
         static_cast<double>(platform::kMaxPictureBytes))
    ++chain;
  return chain;
}

PictureHeader kindOf(PictureHeader::Format format, int channels, int depth) {
  PictureHeader header;
  header.format = format;
  header.channels = channels;
  header.depth = depth;
  return header;
}

std::int64_t fileSize(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? -1 : static_cast<std::int64_t>(size);
}

bool make(const std::string& kind, const std::string& path) {
  using Format = PictureHeader::Format;
  if (kind == "jpeg-same-id" || kind == "jpeg-ids") {
    if (!writeSubsampledJpeg(path, 3160, kind == "jpeg-same-id" ? 1 : 3)) return false;
    std::ifstream in(path, std::ios::binary);
    const std::string jpeg{std::istreambuf_iterator<char>(in), {}};
    std::ofstream(path, std::ios::binary) << platform::testing::withLastScanRepeated(jpeg, 93);
    return true;
  }
  if (kind.starts_with("jpeg")) {
    const bool grey = kind == "jpeg-scans" || kind == "jpeg-grey";
    const int components = grey ? 1 : kind == "jpeg-colour" ? 3
                                                            : 4;
    const std::uint32_t side = sideFor(kindOf(Format::Jpeg, components, 8).pixelLimit());
    // Noise at the highest quality the limit on bytes takes.
    for (int quality = 95;; quality -= 5) {
      if (quality <= 0 || !writeJpeg(path, side, components, !grey, quality)) return false;
      if (fileSize(path) <= platform::kMaxPictureBytes) break;
    }
    if (kind != "jpeg-scans") return true;
    std::ifstream in(path, std::ios::binary);
    const std::string jpeg{std::istreambuf_iterator<char>(in), {}};
    const auto headerOf = [](const std::string& bytes) {
      platform::BinaryStream stream(bytes);
      return platform::ReadPictureHeader(stream);
    };
    // As many more of the last scan as the limits on scans, coefficients
    // and bytes allow.
    const PictureHeader once = headerOf(jpeg);
    const std::string twice = platform::testing::withLastScanRepeated(jpeg, 1);
    const std::int64_t each = headerOf(twice).scanCoefficients - once.scanCoefficients;
    const auto eachBytes = static_cast<std::int64_t>(twice.size() - jpeg.size());
    const auto times = std::min({std::int64_t{platform::kMaxJpegScans} - once.scans,
                                 (platform::kMaxJpegScanCoefficients - once.scanCoefficients) / each,
                                 (platform::kMaxPictureBytes - static_cast<std::int64_t>(jpeg.size())) / eachBytes});
    std::ofstream(path, std::ios::binary) << platform::testing::withLastScanRepeated(jpeg, static_cast<int>(times));
    return true;
  }
  if (kind == "gif") {
    const std::uint32_t side = sideFor(kindOf(Format::Gif, 0, 8).pixelLimit());
    return writeGif(path, side, gifChain(side));
  }
  const int colourType = kind == "png-grey" ? 0 : 6;
  const int depth = kind == "png-16" ? 16 : 8;
  const int paeth = kind == "png-grey" ? 0 : 4;
  const std::uint32_t side = sideFor(kindOf(Format::Png, colourType == 0 ? 1 : 4, depth).pixelLimit());
  std::ofstream(path, std::ios::binary) << platform::testing::pngBytes(side, side, depth, colourType, paeth,
                                                                       kind == "png-adam7");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> kinds(argv + 1, argv + argc);
  if (kinds.empty())
    kinds = {"jpeg-scans", "jpeg-grey", "jpeg-colour", "jpeg-cmyk", "png-8", "png-adam7", "png-grey", "png-16", "gif",
             "jpeg-same-id", "jpeg-ids"};
  // Shapes made to pass a limit: their refusal is what is measured.
  const auto refused = [](const std::string& kind) { return kind == "jpeg-same-id" || kind == "jpeg-ids"; };
  const std::filesystem::path scratch = bench::ScratchFolder("picture-decode");
  if (scratch.empty()) return 1;
  const bench::Run qt = bench::InChild([] {
    platform::GuiRuntime::ensure();
    return 0;
  });
  std::printf("Qt alone: peak %.1f MB\n", static_cast<double>(qt.peakKiB) * 1024 / 1e6);
  int failures = 0;
  for (const std::string& kind : kinds) {
    const std::string path = (scratch / kind).string();
    if (!bench::InChild([&] { return make(kind, path) ? 0 : 1; }).ok) {
      std::fprintf(stderr, "%s: could not be made\n", kind.c_str());
      ++failures;
      continue;
    }
    const bench::Run run = bench::InChild([&] {
      platform::GuiRuntime::ensure();
      std::string refusal;
      const auto picture = platform::Picture::openReduced(path, 80, &refusal);
      if (!picture) std::fprintf(stderr, "%s: %s\n", kind.c_str(), refusal.c_str());
      return picture ? 0 : 1;
    });
    const bool expected = run.ok != refused(kind);
    std::printf("%-12s %6.1f MB file: %s in %.2f s (user %.2f s), peak %.1f MB\n", kind.c_str(),
                static_cast<double>(std::filesystem::file_size(path)) / 1e6,
                run.ok ? (expected ? "opened" : "OPENED") : expected ? "refused"
                                                                     : "REFUSED",
                run.seconds,
                run.userSeconds, static_cast<double>(run.peakKiB) * 1024 / 1e6);
    failures += expected ? 0 : 1;
    if (!std::getenv("KEEP")) std::filesystem::remove(path);
  }
  if (!std::getenv("KEEP")) std::filesystem::remove_all(scratch);
  return failures == 0 ? 0 : 1;
}
