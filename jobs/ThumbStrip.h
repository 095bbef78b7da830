#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <QImage>

#include "platform/gui/Graphics.h"
#include "platform/gui/Picture.h"

namespace jobs {

// A row's thumbnail strip: page tiles side by side from the left edge, then
// a blank (white) stretch as wide as the row was when the strip began.
//
// The strip keeps each tile's pixels as they were drawn and nothing else: no
// spare room for later tiles and no pixels for the blank stretch. A tile is
// kept at three bytes a pixel, or one where it is grey all over (a
// black-and-white page), both of which draw back exactly what was appended.
// So a strip holds at most three bytes (plus each line's rounding to four)
// for every pixel of its tiles, however many pages came before, and
// appending a tile copies only that tile.
class ThumbStrip {
public:
  // A blank strip; sizes below 1 become 1, as for a picture.
  ThumbStrip(int width, int height);

  int width() const { return tilesWidth_ + blankWidth_; }
  int height() const { return height_; }

  // Appends a tile, as high as the strip, after the last one: the strip
  // grows by the tile's width.
  void append(const platform::Picture& tile);

  // Draws the strip with its top left corner at (x, y), as a picture of it
  // would be drawn, touching only the tiles that g can show.
  void draw(platform::Graphics& g, int x, int y) const;

  // The bytes of pixels the strip holds.
  std::size_t heldBytes() const { return heldBytes_; }

private:
  struct Tile {
    int left;
    QImage pixels;
  };

  std::vector<Tile> tiles_;
  int tilesWidth_ = 0;
  int blankWidth_;
  int height_;
  std::size_t heldBytes_ = 0;
};

using ThumbStripPtr = std::shared_ptr<ThumbStrip>;

}  // namespace jobs
