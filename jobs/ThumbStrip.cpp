#include "jobs/ThumbStrip.h"

#include <algorithm>
#include <any>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "io/ZLibDeflator.h"
#include "io/ZLibInflator.h"
#include "platform/gui/Geometry.h"

namespace jobs {

namespace {

constexpr platform::Color kBlank{255, 255, 255};
// Where a tile gave up its pixels: paler than a page that could not be
// downloaded, which shows its own sign.
constexpr platform::Color kGivenUp{235, 235, 235};
constexpr platform::Color kBand{204, 204, 204};
constexpr platform::Color kBandText{230, 230, 230};
// zlib's fastest level: a tile packs in well under a millisecond, and a
// paint that must unpack one waits no longer.
constexpr int kPackLevel = 1;

int truncated(double value) { return static_cast<int>(value); }

}  // namespace

int tilePictureHeight(int stripHeight) { return truncated((stripHeight / 5.0) * 4); }

void drawNumberBand(platform::Graphics& g, int page) {
  const int pictureHeight = tilePictureHeight(g.height());
  const int bandHeight = g.height() - pictureHeight;
  g.setTextFont("Helvetica");
  g.setTextSize(bandHeight - 3);
  g.setBold(true);
  const std::string number = std::to_string(page);
  const int numberWidth = truncated(g.stringWidth(number));
  g.setForeColor(kBand);
  g.fillRect(0, pictureHeight, g.width(), bandHeight);
  g.setForeColor(kBandText);
  g.drawString(number, truncated((g.width() - numberWidth) / 2.0), g.height() - 2);
  if (page > 1) {
    const int middle = truncated(pictureHeight + bandHeight / 2.0);
    g.setPenWidth(4);
    g.drawLine(0, pictureHeight + 1, 5, middle);
    g.drawLine(5, middle, 0, g.height());
  }
}

// One zlib stream each way, reset for every tile: making a stream per tile
// cost more than packing the tile.
class TileMemory::Packer {
 public:
  Packer()
      : deflator_(
            [this](const std::uint8_t* data, std::uint32_t length, std::any&) {
              packed_.append(reinterpret_cast<const char*>(data), length);
              return true;
            },
            kPackLevel),
        inflator_([this](const std::uint8_t* data, std::uint32_t length, std::any&) {
          // More than the tile holds: not a tile of ours.
          if (length > target_.size() - filled_) return false;
          std::memcpy(target_.data() + filled_, data, length);
          filled_ += length;
          return true;
        }) {}

  QByteArray pack(const uchar* pixels, std::size_t size) {
    packed_.clear();
    deflator_.Reset();
    std::any context;
    deflator_.Deflate(pixels, static_cast<std::uint32_t>(size), io::ZLibStream::FinishFlush, context);
    return QByteArray(packed_.data(), static_cast<qsizetype>(packed_.size()));
  }

  // Whether packed unpacked to exactly the bytes of target.
  bool unpack(const QByteArray& packed, std::span<uchar> target) {
    inflator_.Reset();
    target_ = target;
    filled_ = 0;
    std::uint32_t consumed = 0;
    bool ended = false;
    std::any context;
    const bool inflated = inflator_.Inflate(packed.constData(), static_cast<std::uint32_t>(packed.size()),
                                            consumed, ended, context);
    return inflated && ended && filled_ == target.size();
  }

 private:
  io::ZLibDeflator deflator_;
  io::ZLibInflator inflator_;
  std::string packed_;
  std::span<uchar> target_;
  std::size_t filled_ = 0;
};

TileMemory::Packer& TileMemory::packer() {
  if (!packer_) packer_ = std::make_unique<Packer>();
  return *packer_;
}

TileMemory::TileMemory(std::size_t packedBudget, std::size_t unpackedBudget)
    : packed_{packedBudget, 0, {}}, unpacked_{unpackedBudget, 0, {}} {}

TileMemory::~TileMemory() = default;

TileMemory& TileMemory::shared() {
  // Never destroyed: a row that outlives the others at exit still finds it.
  static TileMemory* const memory = new TileMemory(kPackedBudget, kUnpackedBudget);
  return *memory;
}

void TileMemory::holdWithin(Kept& kept, void (ThumbStrip::*giveUp)(std::size_t)) {
  while (kept.bytes > kept.budget && !kept.uses.empty()) {
    const Use use = kept.uses.front();
    (use.strip->*giveUp)(use.tile);
  }
}

ThumbStrip::ThumbStrip(int width, int height, TileMemory& memory)
    : memory_(memory), blankWidth_(std::max(width, 1)), height_(std::max(height, 1)) {}

ThumbStrip::~ThumbStrip() {
  for (std::size_t index = 0; index < tiles_.size(); ++index) {
    if (!tiles_[index].packed.isEmpty()) givePackedUp(index);
    if (!tiles_[index].unpacked.isNull()) giveUnpackedUp(index);
  }
}

void ThumbStrip::append(const platform::Picture& tile, int page) {
  // Tiles are opaque (drawn on white), so dropping the alpha channel, and
  // for a grey tile two colour channels, loses nothing.
  const QImage& image = tile.image();
  QImage pixels = image.convertToFormat(image.isGrayscale() ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
  // Lines are padded to four bytes, which the conversion leaves unset.
  const auto used = static_cast<std::size_t>(pixels.width() * pixels.depth() / 8);
  const auto padding = static_cast<std::size_t>(pixels.bytesPerLine()) - used;
  for (int y = 0; padding > 0 && y < pixels.height(); ++y) std::memset(pixels.scanLine(y) + used, 0, padding);
  QByteArray packed = memory_.packer().pack(pixels.constBits(), static_cast<std::size_t>(pixels.sizeInBytes()));
  const auto bytes = static_cast<std::size_t>(packed.size());
  TileMemory::Kept& kept = memory_.packed_;
  const auto use = kept.uses.insert(kept.uses.end(), TileMemory::Use{this, tiles_.size()});
  tiles_.push_back(Tile{tilesWidth_, tile.width(), page, pixels.format(), std::move(packed), QImage(), use, {}});
  kept.bytes += bytes;
  heldBytes_ += bytes;
  tilesWidth_ += tile.width();
  TileMemory::holdWithin(kept, &ThumbStrip::givePackedUp);
}

void ThumbStrip::draw(platform::Graphics& g, int x, int y) {
  const platform::Rect visible = g.visibleArea();
  const int from = visible.left - x;
  const int to = visible.right() - x;
  // The first tile that reaches into view: the last one starting at or
  // before its left edge.
  auto tile = std::upper_bound(tiles_.begin(), tiles_.end(), from,
                               [](int left, const Tile& t) { return left < t.left; });
  if (tile != tiles_.begin()) --tile;
  for (auto index = static_cast<std::size_t>(tile - tiles_.begin());
       index < tiles_.size() && tiles_[index].left < to; ++index)
    g.drawImage(unpacked(index), x + tiles_[index].left, y);
  const int blankLeft = std::max(tilesWidth_, from);
  const int blankRight = std::min(width(), to);
  if (blankLeft < blankRight) {
    const platform::Color color = g.foreColor();
    g.setForeColor(kBlank);
    g.fillRect(x + blankLeft, y, blankRight - blankLeft, height_);
    g.setForeColor(color);
  }
}

QImage ThumbStrip::unpacked(std::size_t index) {
  Tile& tile = tiles_[index];
  TileMemory::Kept& kept = memory_.unpacked_;
  if (tile.unpacked.isNull()) {
    tile.unpacked = tile.packed.isEmpty() ? blankTile(tile) : unpack(tile);
    tile.unpackedUse = kept.uses.insert(kept.uses.end(), TileMemory::Use{this, index});
    kept.bytes += static_cast<std::size_t>(tile.unpacked.sizeInBytes());
  } else {
    kept.uses.splice(kept.uses.end(), kept.uses, tile.unpackedUse);
  }
  if (!tile.packed.isEmpty()) memory_.packed_.uses.splice(memory_.packed_.uses.end(), memory_.packed_.uses, tile.packedUse);
  // A copy: the budget may let this very tile's pixels go.
  QImage image = tile.unpacked;
  TileMemory::holdWithin(kept, &ThumbStrip::giveUnpackedUp);
  return image;
}

QImage ThumbStrip::unpack(const Tile& tile) {
  QImage image(tile.width, height_, tile.format);
  const std::span<uchar> pixels(image.bits(), static_cast<std::size_t>(image.sizeInBytes()));
  return memory_.packer().unpack(tile.packed, pixels) ? image : blankTile(tile);
}

QImage ThumbStrip::blankTile(const Tile& tile) const {
  platform::Picture picture(tile.width, height_);
  platform::Graphics g(picture);
  g.setForeColor(kGivenUp);
  g.fillRect(0, 0, tile.width, tilePictureHeight(height_));
  drawNumberBand(g, tile.page);
  return picture.image();
}

void ThumbStrip::givePackedUp(std::size_t index) {
  Tile& tile = tiles_[index];
  const auto bytes = static_cast<std::size_t>(tile.packed.size());
  memory_.packed_.bytes -= bytes;
  heldBytes_ -= bytes;
  memory_.packed_.uses.erase(tile.packedUse);
  tile.packed = QByteArray();
}

void ThumbStrip::giveUnpackedUp(std::size_t index) {
  Tile& tile = tiles_[index];
  memory_.unpacked_.bytes -= static_cast<std::size_t>(tile.unpacked.sizeInBytes());
  memory_.unpacked_.uses.erase(tile.unpackedUse);
  tile.unpacked = QImage();
}

}  // namespace jobs
