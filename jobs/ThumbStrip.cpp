#include "jobs/ThumbStrip.h"

#include <algorithm>

#include "platform/gui/Geometry.h"

namespace jobs {

namespace {

constexpr platform::Color kBlank{255, 255, 255};

}  // namespace

ThumbStrip::ThumbStrip(int width, int height) : blankWidth_(std::max(width, 1)), height_(std::max(height, 1)) {}

void ThumbStrip::append(const platform::Picture& tile) {
  // Tiles are opaque (drawn on white), so dropping the alpha channel, and
  // for a grey tile two colour channels, loses nothing.
  const QImage& image = tile.image();
  QImage kept = image.convertToFormat(image.isGrayscale() ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
  heldBytes_ += static_cast<std::size_t>(kept.sizeInBytes());
  tiles_.push_back(Tile{tilesWidth_, std::move(kept)});
  tilesWidth_ += tile.width();
}

void ThumbStrip::draw(platform::Graphics& g, int x, int y) const {
  const platform::Rect visible = g.visibleArea();
  const int from = visible.left - x;
  const int to = visible.right() - x;
  // The first tile that reaches into view: the last one starting at or
  // before its left edge.
  auto tile = std::upper_bound(tiles_.begin(), tiles_.end(), from,
                               [](int left, const Tile& t) { return left < t.left; });
  if (tile != tiles_.begin()) --tile;
  for (; tile != tiles_.end() && tile->left < to; ++tile)
    g.drawImage(tile->pixels, x + tile->left, y);
  const int blankLeft = std::max(tilesWidth_, from);
  const int blankRight = std::min(width(), to);
  if (blankLeft < blankRight) {
    const platform::Color color = g.foreColor();
    g.setForeColor(kBlank);
    g.fillRect(x + blankLeft, y, blankRight - blankLeft, height_);
    g.setForeColor(color);
  }
}

}  // namespace jobs
