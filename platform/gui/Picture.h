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

  // The picture in the file at path (its exact bytes, whatever their
  // encoding), or nullptr when the file is missing, is no JPEG, PNG or GIF
  // (decided by its bytes), is cut before its format's end, passes a limit
  // of PictureHeader::refusal, or does not decode; `refusal`, when given,
  // then says which.
  static std::shared_ptr<Picture> open(const std::string& path, std::string* refusal = nullptr);
  // Like open, but a JPEG taller than leastHeight, which decodes at a
  // reduced size for less, comes scaled to leastHeight rows (its width in
  // proportion); fullWidth and fullHeight keep the file's size.
  static std::shared_ptr<Picture> openReduced(const std::string& path, int leastHeight,
                                              std::string* refusal = nullptr);

  int width() const { return image_.width(); }
  int height() const { return image_.height(); }
  // The size of the picture in its file: width and height unless opened
  // reduced.
  int fullWidth() const { return fullSize_.width(); }
  int fullHeight() const { return fullSize_.height(); }

  QImage& image() { return image_; }
  const QImage& image() const { return image_; }

 private:
  static std::shared_ptr<Picture> read(const std::string& path, int reducedHeight, std::string& refusal);

  QImage image_;
  QSize fullSize_;
};

using PicturePtr = std::shared_ptr<Picture>;

}  // namespace platform
