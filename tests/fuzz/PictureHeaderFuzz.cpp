// Fuzz target of the picture framing check: the input is taken as a
// downloaded picture and its framing read, as before every decode. Whatever
// the bytes, nothing may crash, hang or leak, the reading stays linear in
// the input (libFuzzer's time-out catches a scan that is not), and what it
// reports holds together: a refusal for anything not whole, and none but
// within the limits.
//
// A JPEG it takes is then read by libjpeg, the decoder Qt uses, and every
// scan the decoder starts is counted as the decoder lays it out (its units,
// their blocks and the band it codes) before the decoder goes through it:
// once that passes the check's count, the check undercounted what the
// decoder does, and the target stops. Only pictures the check counts
// cheaply are decoded, so that an input costs milliseconds; a fault of the
// count shows on small pictures as well as on large ones.
//
// Built by script/fuzz with clang's libFuzzer under the sanitizers.

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <jpeglib.h>

#include "platform/BinaryStream.h"
#include "platform/PictureHeader.h"

namespace {

// The most coefficients of a taken JPEG the decoder is run on, and the most
// samples of its components (which it zeroes as it fills them).
constexpr std::int64_t kDecodedCoefficients = 4'000'000;
constexpr std::int64_t kDecodedSamples = 4'000'000;

struct Decoding {
  jpeg_error_mgr errors{};
  jpeg_progress_mgr progress{};
  std::jmp_buf failed{};
  std::int64_t counted = 0;  // the check's count
  std::int64_t work = 0;     // what the decoder's scans so far go through
  int scan = 0;              // the last scan added to `work`
};

Decoding& decodingOf(j_common_ptr info) { return *static_cast<Decoding*>(info->client_data); }

// A decoder's error ends its work: what it went through until then counts.
[[noreturn]] void stop(j_common_ptr info) { std::longjmp(decodingOf(info).failed, 1); }
void quiet(j_common_ptr, int) {}

// Adds the scan the decoder has just set up, before it decodes a block of it.
void addScan(j_decompress_ptr info) {
  Decoding& decoding = *static_cast<Decoding*>(info->client_data);
  if (info->input_scan_number == decoding.scan || info->comps_in_scan == 0) return;
  decoding.scan = info->input_scan_number;
  std::int64_t blocks = 0;
  if (info->comps_in_scan == 1) {
    const jpeg_component_info& component = *info->cur_comp_info[0];
    blocks = std::int64_t{component.width_in_blocks} * component.height_in_blocks;
  } else {
    blocks = std::int64_t{info->MCUs_per_row} * info->MCU_rows_in_scan * info->blocks_in_MCU;
  }
  const std::int64_t band = info->progressive_mode ? info->Se - info->Ss + 1 : 64;
  decoding.work += blocks * band;
  if (decoding.work > decoding.counted) {
    std::fprintf(stderr, "scan %d: the decoder goes through %lld coefficients, the check counted %lld\n",
                 decoding.scan, static_cast<long long>(decoding.work), static_cast<long long>(decoding.counted));
    std::abort();
  }
}

void progressed(j_common_ptr info) {
  if (info->is_decompressor) addScan(reinterpret_cast<j_decompress_ptr>(info));
}

// Runs libjpeg over every scan, keeping the coefficients (buffered image
// mode) and making no pixel.
void decode(const std::uint8_t* data, std::size_t size, std::int64_t counted) {
  jpeg_decompress_struct info{};
  Decoding decoding;
  decoding.counted = counted;
  info.err = jpeg_std_error(&decoding.errors);
  decoding.errors.error_exit = stop;
  decoding.errors.emit_message = quiet;
  info.client_data = &decoding;
  jpeg_create_decompress(&info);
  if (setjmp(decoding.failed) == 0) {
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
      info.buffered_image = TRUE;
      decoding.progress.progress_monitor = progressed;
      info.progress = &decoding.progress;
      jpeg_start_decompress(&info);
      for (;;) {
        addScan(&info);
        const int result = jpeg_consume_input(&info);
        if (result == JPEG_REACHED_EOI || result == JPEG_SUSPENDED) break;
      }
    }
  }
  jpeg_destroy_decompress(&info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::BinaryStream stream(std::string(reinterpret_cast<const char*>(data), size));
  const platform::PictureHeader header = platform::ReadPictureHeader(stream);
  const std::string refusal = header.refusal();
  if (refusal.empty()) {
    const bool holds = header.whole && header.fault.empty() && header.format != platform::PictureHeader::Format::Unknown &&
                       header.pixels() <= header.pixelLimit() && header.scans <= platform::kMaxJpegScans &&
                       header.scanCoefficients <= platform::kMaxJpegScanCoefficients;
    if (!holds) std::abort();
    if (header.format == platform::PictureHeader::Format::Jpeg && header.scanCoefficients <= kDecodedCoefficients &&
        header.pixels() * header.channels <= kDecodedSamples)
      decode(data, size, header.scanCoefficients);
  }
  return 0;
}
