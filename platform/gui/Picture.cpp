#include "platform/gui/Picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <QIODevice>
#include <QImageIOHandler>
#include <QImageReader>

#include "platform/BinaryStream.h"
#include "platform/FolderItem.h"
#include "platform/PictureHeader.h"

namespace platform {

namespace {
constexpr QImage::Format kFormat = QImage::Format_ARGB32_Premultiplied;

// Qt reads a file through this device, so the file read is the one the
// path's bytes name: a QString made of a name that is not UTF-8 would name
// another file. Unbuffered, so the stream's position is always Qt's.
class StreamDevice : public QIODevice {
 public:
  explicit StreamDevice(BinaryStream& stream) : stream_(stream) {
    stream_.SetPosition(0);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return false; }
  qint64 size() const override { return static_cast<qint64>(stream_.Length()); }
  bool seek(qint64 position) override {
    if (position < 0 || !QIODevice::seek(position)) return false;
    stream_.SetPosition(static_cast<std::uint64_t>(position));
    return true;
  }

 protected:
  qint64 readData(char* data, qint64 most) override {
    const std::string bytes = stream_.Read(most);
    if (stream_.ReadError()) return -1;
    std::memcpy(data, bytes.data(), bytes.size());
    return static_cast<qint64>(bytes.size());
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  BinaryStream& stream_;
};

}  // namespace

Picture::Picture(int width, int height)
    : image_(std::max(width, 1), std::max(height, 1), kFormat), fullSize_(image_.size()) {
  image_.fill(Qt::white);
}

Picture::Picture(QImage image) : image_(std::move(image)) {
  // In place where Qt can (an opaque picture needs only its alpha set), so a
  // page just read costs no second copy of its pixels.
  image_.convertTo(kFormat);
  // Qt reads "name@2x.png" as a high-density image drawn at half its size;
  // here a picture is always drawn pixel for pixel.
  image_.setDevicePixelRatio(1.0);
  fullSize_ = image_.size();
}

std::shared_ptr<Picture> Picture::open(const std::string& path, std::string* refusal) {
  std::string why;
  auto picture = read(path, 0, why);
  if (refusal) *refusal = why;
  return picture;
}

std::shared_ptr<Picture> Picture::openReduced(const std::string& path, int leastHeight, std::string* refusal) {
  std::string why;
  auto picture = read(path, std::max(leastHeight, 1), why);
  if (refusal) *refusal = why;
  return picture;
}

// The framing is checked before Qt sees a byte: Qt decodes a cut file
// without an error, decodes formats nobody bounds (an SVG that unpacks to a
// gigabyte), and a JPEG decoded reduced is no longer guarded by Qt's limit
// on allocations, while its decoder still allocates for the whole frame.
// So the format is the one the bytes show, whatever the file's name or the
// server said, and the limits are the header's alone: Qt's own allocation
// limit, lower for some formats than what the header allows, is lifted
// for the decoding.
std::shared_ptr<Picture> Picture::read(const std::string& path, int reducedHeight, std::string& refusal) {
  const FolderItemPtr file = FolderItem::FromPath(path);
  const auto stream = BinaryStream::Open(file, false);
  if (!stream) {
    refusal = "the picture's file cannot be read: " + file->LastErrorText();
    return nullptr;
  }
  const PictureHeader header = ReadPictureHeader(*stream);
  refusal = header.refusal();
  if (!refusal.empty()) return nullptr;

  using Format = PictureHeader::Format;
  StreamDevice device(*stream);
  QImageReader reader(&device, header.format == Format::Jpeg ? "jpeg" : header.format == Format::Png ? "png"
                                                                                                     : "gif");
  reader.setDecideFormatFromContent(false);
  reader.setAllocationLimit(0);
  // The decoder's reading of the size: a GIF's header may count an image
  // reaching past the screen, which the picture does not show.
  QSize full = reader.size();
  if (!full.isValid()) full = QSize(static_cast<int>(header.width), static_cast<int>(header.height));
  // Only JPEG decodes reduced for less (it skips the fine detail); other
  // formats decode whole and then scale, dearer than the whole picture.
  if (reducedHeight > 0 && full.height() > reducedHeight && header.format == Format::Jpeg &&
      reader.supportsOption(QImageIOHandler::ScaledSize)) {
    const double width = std::round(static_cast<double>(full.width()) * reducedHeight / full.height());
    reader.setScaledSize(QSize(std::max(static_cast<int>(width), 1), reducedHeight));
  }
  QImage image = reader.read();
  if (image.isNull()) {
    refusal = "the picture cannot be decoded: " + reader.errorString().toStdString();
    return nullptr;
  }
  auto picture = std::make_shared<Picture>(std::move(image));
  picture->fullSize_ = full;
  return picture;
}

}  // namespace platform
