#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QImage>

#include "platform/gui/Graphics.h"
#include "platform/gui/Picture.h"

namespace jobs {

class ThumbStrip;

// The memory the tiles of all rows share, bounded by two budgets whatever
// the pages' shapes and however many rows there are.
//
// Every tile is kept packed: its pixels compressed without loss (zlib at its
// fastest level over three bytes a pixel, one for a grey tile). A tile drawn
// lately is also kept unpacked, ready to draw, so repainting the part of the
// list in view unpacks nothing.
//
// Past the packed budget, the tiles least lately drawn or appended, of any
// row, give up their pixels and are drawn from then on as a blank page over
// their number band, until their row starts again. Past the unpacked
// budget, the unpacked copies least lately drawn are let go; they unpack
// again when next in view.
//
// Beside the budgets each tile costs about 200 bytes for where it lies and
// what it shows.
class TileMemory {
 public:
  // The application's budgets: enough for a row of 10,000 pages of
  // photographs in portrait (at most about 8.5 KB a tile packed), and for
  // the tiles in view on any screen (a 4K screen of rows takes about 23 MB).
  static constexpr std::size_t kPackedBudget = 160u << 20;
  static constexpr std::size_t kUnpackedBudget = 24u << 20;

  TileMemory(std::size_t packedBudget, std::size_t unpackedBudget);
  // Every strip of this memory must be gone first.
  ~TileMemory();
  TileMemory(const TileMemory&) = delete;
  TileMemory& operator=(const TileMemory&) = delete;

  // The memory of the application's rows.
  static TileMemory& shared();

  std::size_t packedBytes() const { return packed_.bytes; }
  std::size_t unpackedBytes() const { return unpacked_.bytes; }
  std::size_t packedBudget() const { return packed_.budget; }
  std::size_t unpackedBudget() const { return unpacked_.budget; }

 private:
  friend class ThumbStrip;

  struct Use {
    ThumbStrip* strip;
    std::size_t tile;
  };
  using Uses = std::list<Use>;

  // One budget: the tiles holding its kind of bytes, least lately used
  // first.
  struct Kept {
    std::size_t budget;
    std::size_t bytes = 0;
    Uses uses;
  };

  class Packer;

  // Lets strips give up the least lately used of a budget's bytes until it
  // holds.
  static void holdWithin(Kept& kept, void (ThumbStrip::*giveUp)(std::size_t));
  // Made at the first tile; raises when zlib cannot be reached.
  Packer& packer();

  Kept packed_;
  Kept unpacked_;
  std::unique_ptr<Packer> packer_;
};

// A row's thumbnail strip: page tiles side by side from the left edge, then
// a blank (white) stretch as wide as the row was when the strip began.
//
// The strip keeps its tiles in a TileMemory (see there for what that costs)
// and nothing else: no spare room for later tiles and no pixels for the
// blank stretch. A tile kept draws back exactly the pixels appended.
class ThumbStrip {
 public:
  // A blank strip; sizes below 1 become 1, as for a picture.
  ThumbStrip(int width, int height, TileMemory& memory = TileMemory::shared());
  ~ThumbStrip();
  ThumbStrip(const ThumbStrip&) = delete;
  ThumbStrip& operator=(const ThumbStrip&) = delete;

  int width() const { return tilesWidth_ + blankWidth_; }
  int height() const { return height_; }

  // Appends the tile of page `page`, as high as the strip, after the last
  // one: the strip grows by the tile's width. Tiles are opaque.
  void append(const platform::Picture& tile, int page);

  // Draws the strip with its top left corner at (x, y), as a picture of it
  // would be drawn, touching only the tiles that g can show; those count as
  // used lately.
  void draw(platform::Graphics& g, int x, int y);

  // The packed bytes of this strip's tiles.
  std::size_t heldBytes() const { return heldBytes_; }
  // Whether the tile at index still has its pixels.
  bool keepsPixels(std::size_t tile) const { return !tiles_.at(tile).packed.isEmpty(); }

 private:
  friend class TileMemory;

  struct Tile {
    int left;
    int width;
    int page;
    QImage::Format format;
    // Empty once given up.
    QByteArray packed;
    // Null unless kept unpacked.
    QImage unpacked;
    TileMemory::Uses::iterator packedUse;
    TileMemory::Uses::iterator unpackedUse;
  };

  // The tile ready to draw: unpacked, or drawn blank, when it was not.
  QImage unpacked(std::size_t index);
  QImage unpack(const Tile& tile);
  QImage blankTile(const Tile& tile) const;
  void givePackedUp(std::size_t index);
  void giveUnpackedUp(std::size_t index);

  TileMemory& memory_;
  std::vector<Tile> tiles_;
  int tilesWidth_ = 0;
  int blankWidth_;
  int height_;
  std::size_t heldBytes_ = 0;
};

using ThumbStripPtr = std::shared_ptr<ThumbStrip>;

// Draws the grey number band of page `page` at the foot of a tile as wide
// and high as g, with a mark at its left edge for every page after the
// first.
void drawNumberBand(platform::Graphics& g, int page);

// The height of a tile's picture in a strip that high; the band takes the
// rest.
int tilePictureHeight(int stripHeight);

}  // namespace jobs
