#pragma once

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

namespace platform::testing {

// The bytes of a JPEG of that size in a smooth gradient (so it stays small),
// greyscale when grey, in progressive scans when progressive.
inline std::string jpegBytes(int width, int height, bool grey = false, bool progressive = false) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((x / 3 + y / 5) & 255, (x / 7) & 255, (y / 4) & 255));
  if (grey) image.convertTo(QImage::Format_Grayscale8);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setProgressiveScanWrite(progressive);
  writer.write(image);
  return bytes.toStdString();
}

// The bytes of a bitmap (BMP) of that size in one colour: a format no end
// marks, so a cut one still decodes.
inline std::string bmpBytes(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(qRgb(139, 0, 0));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return bytes.toStdString();
}

// The JPEG with its frame header claiming another size: a decoder sizes
// its tables from that claim before it reads the scans.
inline std::string withClaimedSize(std::string jpeg, int width, int height) {
  for (std::size_t at = 2; at + 9 <= jpeg.size();) {
    const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      jpeg[at + 5] = static_cast<char>(height >> 8);
      jpeg[at + 6] = static_cast<char>(height & 0xFF);
      jpeg[at + 7] = static_cast<char>(width >> 8);
      jpeg[at + 8] = static_cast<char>(width & 0xFF);
      return jpeg;
    }
    at += 2 + ((static_cast<unsigned char>(jpeg[at + 2]) << 8) | static_cast<unsigned char>(jpeg[at + 3]));
  }
  return jpeg;
}

// The JPEG with the tables and scan that end it repeated `times` more
// times before its end marker: a decoder runs the scan again each time.
inline std::string withLastScanRepeated(const std::string& jpeg, int times) {
  const auto at = [&jpeg](std::size_t i) { return static_cast<unsigned char>(jpeg[i]); };
  std::size_t groupStart = 2, end = 2;
  bool afterScan = false;
  for (std::size_t i = 2; i + 2 <= jpeg.size();) {
    const unsigned char marker = at(i + 1);
    if (marker == 0xD9) {
      end = i;
      break;
    }
    if (afterScan) groupStart = i;
    afterScan = false;
    if (i + 4 > jpeg.size()) break;
    i += 2 + ((at(i + 2) << 8) | at(i + 3));
    if (marker != 0xDA) continue;
    // The scan's coded data runs to the next marker that is no stuffing or
    // restart.
    while (i + 1 < jpeg.size() && !(at(i) == 0xFF && at(i + 1) != 0 && (at(i + 1) < 0xD0 || at(i + 1) > 0xD7))) ++i;
    afterScan = true;
  }
  const std::string group = jpeg.substr(groupStart, end - groupStart);
  std::string repeated = jpeg.substr(0, end);
  for (int i = 0; i < times; ++i) repeated += group;
  return repeated + jpeg.substr(end);
}

// A PNG chunk: length, type, data and the checksum of type and data.
inline std::string pngChunk(const std::string& type, const std::string& data) {
  std::string chunk;
  for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>((data.size() >> shift) & 0xFF);
  chunk += type + data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), static_cast<uInt>(type.size()));
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>((crc >> shift) & 0xFF);
  return chunk;
}

// A whole PNG of width x height black pixels in that bit depth and colour
// type (2 RGB, 6 RGBA, 0 grey), compressed row by row, so that a picture of
// many megapixels costs little to make and to keep. Each row names `filter`
// (4, Paeth, is the dearest to undo); interlaced, the rows are those of
// Adam7's seven passes. The image data go on for `pastTheRows` zero bytes
// more than the rows, which a decoder unpacks and throws away.
inline std::string pngBytes(std::uint32_t width, std::uint32_t height, int depth, int colourType, int filter = 0,
                            bool interlaced = false, std::size_t pastTheRows = 0) {
  const int channels = colourType == 6 ? 4 : colourType == 2 ? 3
                                         : colourType == 4   ? 2
                                                             : 1;
  std::string header;
  for (const std::uint32_t value : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>((value >> shift) & 0xFF);
  header += {static_cast<char>(depth), static_cast<char>(colourType), 0, 0, static_cast<char>(interlaced ? 1 : 0)};
  struct Pass {
    std::uint32_t x, y, dx, dy;
  };
  const std::vector<Pass> passes = interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                                              : std::vector<Pass>{{0, 0, 1, 1}};
  z_stream zip{};
  deflateInit(&zip, 6);
  std::string data;
  std::vector<Bytef> out(1 << 16);
  const auto compress = [&](const Bytef* bytes, std::size_t count, int flush) {
    zip.next_in = const_cast<Bytef*>(bytes);
    zip.avail_in = static_cast<uInt>(count);
    do {
      zip.next_out = out.data();
      zip.avail_out = static_cast<uInt>(out.size());
      deflate(&zip, flush);
      data.append(reinterpret_cast<const char*>(out.data()), out.size() - zip.avail_out);
    } while (zip.avail_out == 0);
  };
  for (const Pass& pass : passes) {
    const std::uint32_t columns = width > pass.x ? (width - pass.x + pass.dx - 1) / pass.dx : 0;
    const std::uint32_t rows = height > pass.y ? (height - pass.y + pass.dy - 1) / pass.dy : 0;
    if (columns == 0) continue;
    std::vector<Bytef> row(1 + (std::size_t{columns} * channels * depth + 7) / 8, 0);
    row[0] = static_cast<Bytef>(filter);
    for (std::uint32_t y = 0; y < rows; ++y) compress(row.data(), row.size(), Z_NO_FLUSH);
  }
  const std::vector<Bytef> zeros(64 * 1024, 0);
  for (std::size_t left = pastTheRows; left > 0; left -= std::min(left, zeros.size()))
    compress(zeros.data(), std::min(left, zeros.size()), Z_NO_FLUSH);
  compress(nullptr, 0, Z_FINISH);
  deflateEnd(&zip);
  return std::string("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", data) +
         pngChunk("IEND", "");
}

}  // namespace platform::testing
