#include "platform/gui/Picture.h"

#include <algorithm>
#include <utility>

#include <QImageIOHandler>
#include <QImageReader>

namespace platform {

namespace {
constexpr QImage::Format kFormat = QImage::Format_ARGB32_Premultiplied;
}

Picture::Picture(int width, int height)
    : image_(std::max(width, 1), std::max(height, 1), kFormat) {
  image_.fill(Qt::white);
}

Picture::Picture(QImage image) : image_(std::move(image)) {
  // In place where Qt can (an opaque picture needs only its alpha set), so a
  // page just read costs no second copy of its pixels.
  image_.convertTo(kFormat);
  // Qt reads "name@2x.png" as a high-density image drawn at half its size;
  // here a picture is always drawn pixel for pixel.
  image_.setDevicePixelRatio(1.0);
}

std::shared_ptr<Picture> Picture::open(const std::string& path) {
  QImage image;
  if (!image.load(QString::fromStdString(path)) || image.isNull())
    return nullptr;
  return std::make_shared<Picture>(std::move(image));
}

std::shared_ptr<Picture> Picture::openReduced(const std::string& path, int leastHeight) {
  QImageReader reader(QString::fromStdString(path));
  const QSize full = reader.size();
  // Only JPEG decodes reduced for less (it skips the fine detail); other
  // formats decode whole and then scale, dearer than the whole picture.
  if (full.isValid() && reader.format() == "jpeg" && reader.supportsOption(QImageIOHandler::ScaledSize)) {
    for (int divisor : {8, 4, 2}) {
      if (full.width() % divisor == 0 && full.height() % divisor == 0 &&
          full.height() / divisor >= leastHeight) {
        reader.setScaledSize(full / divisor);
        break;
      }
    }
  }
  QImage image = reader.read();
  if (image.isNull()) return nullptr;
  return std::make_shared<Picture>(std::move(image));
}

}  // namespace platform
