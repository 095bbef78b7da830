#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "jobs/ColorExtends.h"
#include "jobs/MainJobList.h"
#include "jobs/MyComicCell.h"
#include "jobs/TextCut.h"
#include "platform/AsciiText.h"
#include "platform/gui/Graphics.h"
#include "platform/gui/ListBox.h"

namespace jobs {

namespace {

// The reason box's distance from the strip's edges, and its text's from the
// box's: four lines of the list's text fit in the strip.
constexpr int kReasonMargin = 3;
constexpr int kReasonPadding = 4;
constexpr int kWidestTilePerStripHeight = 4;
constexpr int kWidestTitleBar = 4096;
constexpr platform::Color kBlack{0, 0, 0};
constexpr platform::Color kTitleText{230, 230, 230};

int truncated(double value) { return static_cast<int>(value); }

// The overlay that shows while a job waits to start or reads its metadata.
void paintOverlay(platform::Graphics& g, const std::string& text) {
  g.setForeColor(ColorExtends::X11Colour("DimGray", kBlack));
  g.fillRoundRect(30, 40, 250, 40, 15, 15);
  g.setForeColor(ColorExtends::X11Colour("LightGrey", kBlack));
  g.setBold(true);
  const int h = g.stringHeight(text, 2000);
  g.drawString(text, 50, truncated((h + 40) + h / 2.0));
}

// A failed run's reason, wrapped in a box over the strip. The title bar shows
// it after the title, on one line that the row's edge cuts; the box lies in
// the part of the row in view however far the list is scrolled, so the
// reason is read there whole, or as far as four lines go (the rest in the
// row's help).
void paintReason(platform::Graphics& g, const std::string& reason) {
  const platform::Rect visible = g.visibleArea();
  const int left = visible.left + kReasonMargin;
  const int width = visible.width - 2 * kReasonMargin;
  const int textWidth = width - 2 * kReasonPadding;
  if (textWidth <= 0) return;
  g.setBold(false);
  const int room = MyComicCell::kStripHeight - 2 * (kReasonMargin + kReasonPadding);
  const int textHeight = std::min(g.wrappedHeight(reason, textWidth), room);
  const int top = MyComicCell::kTitleHeight + kReasonMargin;
  g.setForeColor(ColorExtends::X11Colour("DimGray", kBlack));
  g.fillRoundRect(left, top, width, textHeight + 2 * kReasonPadding, 15, 15);
  g.setForeColor(ColorExtends::X11Colour("LightGrey", kBlack));
  g.drawWrapped(reason, left + kReasonPadding, top + kReasonPadding, textWidth, room);
}

// Where the list holds the cell, or -1, -1.
std::pair<int, int> cellOf(const platform::ListBox& list, const platform::CustomListboxCell* cell) {
  for (int row = 0; row < list.listCount(); ++row)
    for (int column = 0; column < list.columnCount(); ++column) {
      const std::any tag = list.cellTag(row, column);
      const auto* held = std::any_cast<std::shared_ptr<platform::CustomListboxCell>>(&tag);
      if (held && held->get() == cell) return {row, column};
    }
  return {-1, -1};
}

}  // namespace

void MyComicCell::cellPaint(platform::Graphics& g, std::int32_t) {
  // The cell is as wide as the widest strip of all rows; a title bar that
  // wide would cost each paint more as the strips grow, and no text reaches
  // that far. The black beyond is filled where it shows.
  // Nor need it reach past what the paint can show: a repaint of the part
  // in view costs no more as the strip grows, and the text's pixels there
  // are the same.
  const int titleWidth = std::max(std::min({g.width(), kWidestTitleBar, g.visibleArea().right()}), 1);
  g.drawPicture(*getTitlePic(titleWidth), 0, 0);
  if (titleWidth < g.width()) {
    g.setForeColor(kBlack);
    g.fillRect(titleWidth, 0, g.width() - titleWidth, kTitleHeight);
  }
  getThumbsPic(g.width())->draw(g, 0, kTitleHeight);
  const std::string state = getStatus();
  if (platform::AsciiEqualsIgnoringCase(state, kStateNew)) paintOverlay(g, "Waiting to start...");
  else if (platform::AsciiEqualsIgnoringCase(state, kStateWorking)) paintOverlay(g, "Getting Metadata...");
  else if (platform::AsciiEqualsIgnoringCase(state, kStateFailed) && !failReason.empty()) paintReason(g, failReason);
}

std::string MyComicCell::cellHelp(std::int32_t, std::int32_t) {
  return platform::AsciiEqualsIgnoringCase(cellState, kStateFailed) ? failReason : std::string();
}

platform::PicturePtr MyComicCell::getTitlePic(std::int32_t width) {
  auto picture = std::make_shared<platform::Picture>(width, kTitleHeight);
  platform::Graphics g(*picture);
  g.setForeColor(kBlack);
  g.fillRect(0, 0, picture->width(), picture->height());
  g.setForeColor(kTitleText);
  g.setTextSize(12);
  g.setBold(true);
  g.drawString(titleText, 20, picture->height() - 6);
  titlePicture = picture;
  return picture;
}

ThumbStripPtr MyComicCell::getThumbsPic(std::int32_t) { return thumbsPicture; }

void MyComicCell::addThumb(const platform::Picture& pic) {
  const int stripHeight = thumbsPicture->height();
  const int thumbHeight = tilePictureHeight(stripHeight);
  // The tile's shape comes from the file's size, which a picture decoded
  // reduced keeps exactly; it is then drawn whole into that shape.
  const double scale = pic.fullHeight() / static_cast<double>(thumbHeight);
  const double scaledWidth = pic.fullWidth() / scale;
  // However tall and narrow the page, its tile keeps at least one pixel.
  // However wide, it takes no more than a few strip heights: a wider page is
  // shrunk whole into the widest tile and centred above the band.
  const int widest = kWidestTilePerStripHeight * stripHeight;
  int tileWidth = widest;
  int scaledHeight = 0;
  int top = 0;
  if (scaledWidth <= widest) {
    tileWidth = std::max(truncated(scaledWidth), 1);
    scaledHeight = truncated(pic.fullHeight() / scale);
  } else {
    scaledHeight = std::max(truncated(pic.fullHeight() * (widest / static_cast<double>(pic.fullWidth()))), 1);
    top = (thumbHeight - scaledHeight) / 2;
  }

  platform::Picture tile(tileWidth, stripHeight);
  {
    platform::Graphics g(tile);
    g.drawPicture(pic, 0, top, tileWidth, scaledHeight, 0, 0, pic.width(), pic.height());
    drawNumberBand(g, page);
  }
  thumbsPicture->append(tile, page);
  oldWidth += tile.width();

  platform::ListBox* list = mainJobList();
  if (!list) return;
  const int stripWidth = thumbsPicture->width();
  // The column-widths text starts with the column's width ("472,*"), or with
  // none ("*").
  const bool widened = cut::leadingNumber(list->columnWidths()) < stripWidth;
  if (widened) list->setColumnWidths(std::to_string(stripWidth));
  // A tile changes this row and, where it widened the column, the scroll
  // bar; repainting the other rows or the rest of the window for every tile
  // cost more than the tile itself.
  const auto [row, column] = cellOf(*list, this);
  if (row < 0) {
    list->repaint();
    return;
  }
  list->repaintCell(row, column, widened);
}

}  // namespace jobs
