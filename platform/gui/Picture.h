#pragma once

#include <memory>
#include <string>

#include <QImage>

namespace platform {

// A picture of 32-bit pixels: made blank at a size, or opened from an image
// file. Draw into it through a Graphics made on it.
class Picture {
public:
  // A blank (opaque white) picture; sizes below 1 become 1, so a picture
  // always has pixels to draw into.
  Picture(int width, int height);
  explicit Picture(QImage image);

  // The picture in the file at path, or nullptr when the file is missing or
  // holds no picture Qt can read.
  static std::shared_ptr<Picture> open(const std::string& path);
  // Like open, but a JPEG, which decodes at a reduced size for less, comes
  // with its width and height divided alike by 8, 4 or 2: the largest
  // divisor that divides both exactly and keeps the height at least
  // leastHeight. Its shape is thus exactly the file's, and a file that holds
  // no picture still gives nullptr.
  static std::shared_ptr<Picture> openReduced(const std::string& path, int leastHeight);

  int width() const { return image_.width(); }
  int height() const { return image_.height(); }

  QImage& image() { return image_; }
  const QImage& image() const { return image_; }

private:
  QImage image_;
};

using PicturePtr = std::shared_ptr<Picture>;

}  // namespace platform
