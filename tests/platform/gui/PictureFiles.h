#pragma once

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <string>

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

}  // namespace platform::testing
