#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>

#include "FakeJob.h"
#include "jobs/MainJobList.h"
#include "platform/gui/Application.h"
#include "platform/gui/Graphics.h"
#include "platform/gui/ListBox.h"
#include "tests/support/ScratchFolder.h"

namespace {

using platform::Color;

constexpr Color kWhite{255, 255, 255};
constexpr Color kBlack{0, 0, 0};
constexpr Color kRed{255, 0, 0};
constexpr Color kDimGray{105, 105, 105};
constexpr Color kBand{204, 204, 204};
constexpr Color kMark{230, 230, 230};

Color pixel(const platform::Picture& picture, int x, int y) {
  return Color::fromQColor(picture.image().pixelColor(x, y));
}

// The strip as a picture of its whole width shows it.
platform::Picture drawn(jobs::ThumbStrip& strip) {
  platform::Picture picture(strip.width(), strip.height());
  picture.image().fill(Qt::black);  // the blank stretch must be drawn white
  platform::Graphics g(picture);
  strip.draw(g, 0, 0);
  return picture;
}

// Whether any pixel of the area is light (text drawn on a dark ground).
bool hasLightPixel(const platform::Picture& picture, int left, int top, int right, int bottom) {
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      if (pixel(picture, x, y).red > 150) return true;
  return false;
}

class RowPainting : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::GuiRuntime::ensure();
    list_ = std::make_unique<platform::ListBox>();
    list_->setColumnWidths("*");
    jobs::setMainJobList(list_.get());
  }
  void TearDown() override { jobs::setMainJobList(nullptr); }

  static std::shared_ptr<FakeJob> job(int width = 430) {
    return std::make_shared<FakeJob>("http://issuu.com/someone/docs/a-magazine", width, 100);
  }
  static platform::Picture solid(int width, int height, Color color) {
    platform::Picture picture(width, height);
    picture.image().fill(color.toQColor());
    return picture;
  }
  static platform::Picture paintRow(FakeJob& j, int width = 430) {
    platform::Picture row(width, 100);
    platform::Graphics g(row);
    j.cellPaint(g, 0);
    return row;
  }

  std::unique_ptr<platform::ListBox> list_;
};

TEST_F(RowPainting, TitleBarShowsTheStatusLineCutAtTheRightEdge) {
  auto j = job();
  auto title = j->getTitlePic(300);
  EXPECT_EQ(title, j->titlePicture);
  EXPECT_EQ(title->width(), 300);
  EXPECT_EQ(title->height(), 20);
  EXPECT_EQ(pixel(*title, 5, 10), kBlack);  // left of the text
  EXPECT_EQ(pixel(*title, 299, 19), kBlack);
  EXPECT_TRUE(hasLightPixel(*title, 20, 2, 120, 18));

  j->t(std::string(200, 'W'), false);
  auto longTitle = j->getTitlePic(300);
  EXPECT_EQ(longTitle->width(), 300);
  EXPECT_TRUE(hasLightPixel(*longTitle, 290, 2, 300, 18));

  // A row wider than any title bar is black all along its top.
  platform::Picture wide = paintRow(*j, 5000);
  EXPECT_TRUE(hasLightPixel(wide, 20, 2, 300, 18));
  EXPECT_EQ(pixel(wide, 4500, 10), kBlack);
  EXPECT_EQ(pixel(wide, 4999, 19), kBlack);
}

TEST_F(RowPainting, OverlayFollowsTheStateInAnyCase) {
  struct Case {
    const char* state;
    bool overlay;
  };
  const Case cases[] = {{"new", true}, {"New", true}, {"working", true}, {"WORKING", true}, {"downloading", false}, {"done", false}, {"Failed", false}};
  for (const Case& c : cases) {
    auto j = job();
    j->cellState = c.state;
    platform::Picture row = paintRow(*j);
    EXPECT_EQ(pixel(row, 5, 10), kBlack) << c.state;  // title bar
    EXPECT_EQ(pixel(row, 5, 30), kWhite) << c.state;  // empty strip
    EXPECT_EQ(pixel(row, 270, 45), c.overlay ? kDimGray : kWhite) << c.state;
    EXPECT_EQ(pixel(row, 35, 60), c.overlay ? kDimGray : kWhite) << c.state;
    EXPECT_EQ(pixel(row, 290, 60), kWhite) << c.state;  // right of the box
    EXPECT_EQ(hasLightPixel(row, 50, 44, 250, 78) && c.overlay, c.overlay) << c.state;
  }
}

TEST_F(RowPainting, TilesAreScaledToTheThumbnailHeight) {
  struct Case {
    int width, height;
    int tileWidth;
  };
  const Case cases[] = {
      {1000, 1500, 42},
      {1600, 1000, 102},
      {50, 32, 100},    // scaled up
      {500, 100, 320},  // the widest tile
      {1, 5000, 1},     // never narrower than one pixel
  };
  for (const Case& c : cases) {
    auto j = job();
    j->page = 1;
    j->addThumb(solid(c.width, c.height, kRed));
    const platform::Picture strip = drawn(*j->thumbsPicture);
    const std::string label = std::to_string(c.width) + "x" + std::to_string(c.height);
    EXPECT_EQ(strip.width(), 430 + c.tileWidth) << label;
    EXPECT_EQ(strip.height(), 80) << label;
    EXPECT_EQ(j->oldWidth, c.tileWidth) << label;
    EXPECT_EQ(pixel(strip, c.tileWidth - 1, 2), kRed) << label;
    EXPECT_EQ(pixel(strip, c.tileWidth - 1, 63), kRed) << label;
    EXPECT_EQ(pixel(strip, 0, 64), kBand) << label;
    EXPECT_EQ(pixel(strip, c.tileWidth, 30), kWhite) << label;
  }
}

TEST_F(RowPainting, AVeryWidePictureTakesTheWidestTileWhole) {
  platform::testing::ScratchFolder scratch;
  QImage line(20000, 1, QImage::Format_RGB32);
  line.fill(QColor(255, 0, 0));
  ASSERT_TRUE(line.save(QString::fromStdString(scratch.Path("line.png")), "PNG"));
  auto picture = platform::Picture::open(scratch.Path("line.png"));
  ASSERT_TRUE(picture);
  auto j = job();
  for (j->page = 1; j->page <= 2; ++j->page) j->addThumb(*picture);
  const platform::Picture strip = drawn(*j->thumbsPicture);
  EXPECT_EQ(strip.width(), 430 + 2 * 320);
  EXPECT_EQ(strip.height(), 80);
  EXPECT_EQ(j->oldWidth, 640);
  EXPECT_EQ(list_->columnWidths(), "1070");
  // The page keeps its shape: a line across the tile, halfway down.
  EXPECT_EQ(pixel(strip, 319, 31), kRed);
  EXPECT_EQ(pixel(strip, 320, 31), kRed);
  EXPECT_EQ(pixel(strip, 100, 2), kWhite);
  EXPECT_EQ(pixel(strip, 100, 62), kWhite);
}

TEST_F(RowPainting, EveryTileKeepsItsPlaceAsTheStripGrows) {
  auto j = job();
  const Color colors[] = {kRed, Color{0, 0, 255}, Color{0, 160, 0}};
  const jobs::ThumbStripPtr first = j->thumbsPicture;
  for (j->page = 1; j->page <= 200; ++j->page) j->addThumb(solid(1000, 1500, colors[j->page % 3]));
  EXPECT_EQ(j->thumbsPicture, first);  // grown in place, never copied
  const platform::Picture strip = drawn(*j->thumbsPicture);
  EXPECT_EQ(strip.width(), 430 + 200 * 42);
  for (int page = 1; page <= 200; ++page)
    EXPECT_EQ(pixel(strip, (page - 1) * 42 + 20, 10), colors[page % 3]) << page;
  EXPECT_EQ(pixel(strip, 200 * 42, 10), kWhite);
  EXPECT_EQ(pixel(strip, strip.width() - 1, 79), kWhite);
  // Only the tiles' pixels are held, packed: less than their 42 columns of
  // colour at three bytes each, every line rounded up to four bytes.
  EXPECT_GT(j->thumbsPicture->heldBytes(), 0u);
  EXPECT_LT(j->thumbsPicture->heldBytes(), 200u * 128 * 80);

  // A restarted job starts from an empty strip again.
  j->cellState = "Failed";
  j->thumbsPicture = std::make_shared<jobs::ThumbStrip>(430, 80);
  j->oldWidth = 0;
  j->page = 1;
  j->addThumb(solid(1000, 1500, kRed));
  EXPECT_EQ(j->thumbsPicture->width(), 472);
  EXPECT_EQ(pixel(drawn(*j->thumbsPicture), 20, 10), kRed);
  EXPECT_EQ(pixel(drawn(*j->thumbsPicture), 50, 10), kWhite);
}

// A row holds the pixels of its tiles and nothing more, whatever the pages'
// shape and however many came before: packed from three bytes a pixel for
// colour, one for grey, each line rounded up to four bytes; so for these
// flat pages far less than the four bytes a pixel of the picture it shows.
TEST_F(RowPainting, TheStripHoldsOnlyTheBytesOfItsTiles) {
  struct Case {
    const char* label;
    int width, height;
    Color color;
    std::size_t lineBytes;
  };
  constexpr Color kGrey{90, 90, 90};
  const Case cases[] = {
      {"colour portrait", 1000, 1500, kRed, 128},  // 42 pixels
      {"grey portrait", 1000, 1500, kGrey, 44},
      {"colour widest", 400, 50, kRed, 960},  // 320 pixels
      {"grey widest", 400, 50, kGrey, 320},
      {"narrowest", 1, 5000, kRed, 4},  // 1 pixel
  };
  constexpr int kPages = 150;
  for (const Case& c : cases) {
    auto j = job();
    const platform::Picture page = solid(c.width, c.height, c.color);
    for (j->page = 1; j->page <= kPages; ++j->page) j->addThumb(page);
    jobs::ThumbStrip& strip = *j->thumbsPicture;
    EXPECT_GT(strip.heldBytes(), 0u) << c.label;
    EXPECT_LT(strip.heldBytes(), kPages * c.lineBytes * 80 / 4) << c.label;
    const platform::Picture picture = drawn(strip);
    EXPECT_EQ(pixel(picture, j->oldWidth - 1, 32), c.color) << c.label;
    EXPECT_EQ(pixel(picture, j->oldWidth, 32), kWhite) << c.label;
  }
}

// A row scrolled sideways in the list shows the same pixels as the whole row
// drawn at once, tiles cut at either edge of the view included.
TEST_F(RowPainting, AScrolledRowShowsWhatTheWholeRowShows) {
  auto j = job();
  j->cellState = "downloading";
  const Color colors[] = {kRed, Color{0, 0, 255}, Color{0, 160, 0}, Color{90, 90, 90}};
  for (j->page = 1; j->page <= 60; ++j->page) j->addThumb(solid(1000 + 37 * j->page, 1500, colors[j->page % 4]));
  const int rowWidth = j->thumbsPicture->width();
  const platform::Picture whole = paintRow(*j, rowWidth);

  for (const int offset : {0, 1, 1234, 2999, rowWidth - 300}) {
    QImage view(300, 100, QImage::Format_ARGB32_Premultiplied);
    view.fill(Qt::black);
    {
      // As the list paints a cell scrolled by offset into a 300-pixel view.
      QPainter painter(&view);
      painter.setClipRect(0, 0, 300, 100);
      painter.translate(-offset, 0);
      platform::Graphics g(painter, rowWidth, 100, QFont());
      j->cellPaint(g, 0);
    }
    for (int x = 0; x < 300; ++x)
      for (const int y : {5, 30, 70, 90})
        ASSERT_EQ(Color::fromQColor(view.pixelColor(x, y)), pixel(whole, offset + x, y))
            << "offset " << offset << " at " << x << "," << y;
  }
}

TEST_F(RowPainting, TilesFollowEachOtherAndLaterOnesGetTheMark) {
  auto j = job();
  j->page = 1;
  j->addThumb(solid(1000, 1500, kRed));
  EXPECT_EQ(pixel(drawn(*j->thumbsPicture), 1, 67), kBand);  // no mark on the first tile
  EXPECT_EQ(list_->columnWidths(), "472");

  j->page = 2;
  j->addThumb(solid(1000, 1500, Color{0, 0, 255}));
  const platform::Picture strip = drawn(*j->thumbsPicture);
  EXPECT_EQ(strip.width(), 514);
  EXPECT_EQ(j->oldWidth, 84);
  EXPECT_EQ(pixel(strip, 41, 10), kRed);
  EXPECT_EQ(pixel(strip, 42, 10), (Color{0, 0, 255}));
  EXPECT_EQ(pixel(strip, 43, 67), kMark);
  EXPECT_EQ(pixel(strip, 84, 10), kWhite);
  EXPECT_TRUE(hasLightPixel(strip, 42 + 10, 66, 42 + 32, 79));  // the page number
  EXPECT_EQ(list_->columnWidths(), "514");

  // Painting draws the strip below the title bar, cut at the cell.
  j->cellState = "downloading";
  platform::Picture row = paintRow(*j, 60);
  EXPECT_EQ(pixel(row, 10, 30), kRed);
  EXPECT_EQ(pixel(row, 50, 30), (Color{0, 0, 255}));
}

TEST_F(RowPainting, TheColumnWidensButNeverNarrows) {
  auto wide = job();
  wide->page = 1;
  wide->addThumb(solid(1600, 1000, kRed));
  EXPECT_EQ(list_->columnWidths(), "532");

  auto narrow = job(200);
  narrow->page = 1;
  narrow->addThumb(solid(1000, 1500, kRed));
  EXPECT_EQ(narrow->thumbsPicture->width(), 242);
  EXPECT_EQ(list_->columnWidths(), "532");

  // Without a main window the strip still grows.
  jobs::setMainJobList(nullptr);
  narrow->addThumb(solid(1000, 1500, kRed));
  EXPECT_EQ(narrow->thumbsPicture->width(), 284);
}

// A strip draws back every pixel of its tiles as they were appended, colour
// or grey, on a picture and on a window's surface alike, however it keeps
// them.
TEST_F(RowPainting, AStripDrawsBackEveryPixelOfItsTiles) {
  platform::Picture colour(37, 80);
  platform::Picture grey(23, 80);
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < colour.width(); ++x)
      colour.image().setPixelColor(x, y, QColor((x * 7 + y) % 256, (y * 3) % 256, (x * y) % 256));
    for (int x = 0; x < grey.width(); ++x) {
      const int level = (x * 11 + y * 3) % 256;
      grey.image().setPixelColor(x, y, QColor(level, level, level));
    }
  }
  jobs::ThumbStrip strip(10, 80);
  strip.append(colour, 1);
  strip.append(grey, 2);
  for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
    QImage surface(strip.width(), 80, format);
    surface.fill(Qt::black);
    {
      QPainter painter(&surface);
      platform::Graphics g(painter, surface.width(), 80, QFont());
      strip.draw(g, 0, 0);
    }
    for (int y = 0; y < 80; ++y) {
      for (int x = 0; x < colour.width(); ++x)
        ASSERT_EQ(Color::fromQColor(surface.pixelColor(x, y)), pixel(colour, x, y)) << format << " " << x << "," << y;
      for (int x = 0; x < grey.width(); ++x)
        ASSERT_EQ(Color::fromQColor(surface.pixelColor(colour.width() + x, y)), pixel(grey, x, y))
            << format << " grey " << x << "," << y;
    }
  }
}

// However many rows there are, their tiles keep within the memory's budgets:
// the tiles least lately drawn or appended, of any row, give up their pixels
// and show as a blank page over their number band; the others draw back
// every pixel; a row gone gives back all it held.
TEST_F(RowPainting, TheTilesOfAllRowsKeepWithinTheirBudgets) {
  // Noise packs to about its 42 x 80 x 3 bytes, so 25 tiles fill the
  // packed budget and 6 the unpacked one.
  constexpr std::size_t kTileBytes = 42 * 80 * 3;
  constexpr std::size_t kPacked = 25 * kTileBytes + 1000;
  constexpr std::size_t kUnpacked = 6 * 44 * 4 * 80;
  constexpr int kRows = 12;
  constexpr int kPages = 10;
  jobs::TileMemory memory(kPacked, kUnpacked);
  std::mt19937 random(20);
  platform::Picture noise(42, 80);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 42; ++x)
      noise.image().setPixelColor(x, y, QColor(random() % 256, random() % 256, random() % 256));

  std::vector<std::unique_ptr<jobs::ThumbStrip>> rows;
  for (int row = 0; row < kRows; ++row) {
    rows.push_back(std::make_unique<jobs::ThumbStrip>(10, 80, memory));
    for (int page = 1; page <= kPages; ++page) {
      rows.back()->append(noise, page);
      ASSERT_LE(memory.packedBytes(), kPacked) << row << " " << page;
    }
  }
  EXPECT_GT(memory.packedBytes(), kPacked - 2 * kTileBytes);
  for (auto& row : rows) {
    const platform::Picture picture = drawn(*row);
    ASSERT_LE(memory.unpackedBytes(), kUnpacked);
    if (!row->keepsPixels(kPages - 1)) {
      EXPECT_EQ(pixel(picture, 42 * 9 + 5, 30), (Color{235, 235, 235}));
      EXPECT_EQ(pixel(picture, 42 * 9 + 38, 66), kBand);
      EXPECT_TRUE(hasLightPixel(picture, 42 * 9 + 10, 66, 42 * 9 + 32, 79));  // "10"
      continue;
    }
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 42; ++x)
        ASSERT_EQ(pixel(picture, 42 * 9 + x, y), pixel(noise, x, y)) << x << "," << y;
  }
  EXPECT_FALSE(rows.front()->keepsPixels(0));
  EXPECT_TRUE(rows.back()->keepsPixels(0));

  // A row drawn lately keeps its tiles before one only appended to.
  drawn(*rows[kRows - 2]);
  rows.push_back(std::make_unique<jobs::ThumbStrip>(10, 80, memory));
  for (int page = 1; page <= kPages; ++page) rows.back()->append(noise, page);
  for (int tile = 0; tile < kPages; ++tile) EXPECT_TRUE(rows[kRows - 2]->keepsPixels(tile)) << tile;
  EXPECT_FALSE(rows[kRows - 1]->keepsPixels(0));

  std::size_t held = 0;
  for (const auto& row : rows) held += row->heldBytes();
  EXPECT_EQ(held, memory.packedBytes());
  rows.clear();
  EXPECT_EQ(memory.packedBytes(), 0u);
  EXPECT_EQ(memory.unpackedBytes(), 0u);
}

// Counts the paints a widget gets, and keeps what they covered.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  QRegion covered;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
      covered += static_cast<QPaintEvent*>(event)->region();
    }
    return false;
  }
};

// A tile shows at once, before the job goes back to the network: the list
// and its scroll bar (which the widened column changed) are painted while
// the tile is added, without waiting for the event loop.
TEST_F(RowPainting, ATileShowsInTheListAtOnce) {
  list_->resize(300, 120);
  list_->show();
  auto j = job();
  j->page = 1;
  j->addThumb(solid(1000, 1500, kRed));
  QCoreApplication::processEvents();  // the widened column brings the scroll bar
  ASSERT_TRUE(list_->horizontalScrollBar()->isVisible());
  PaintCounter rows;
  PaintCounter bar;
  list_->viewport()->installEventFilter(&rows);
  list_->horizontalScrollBar()->installEventFilter(&bar);
  j->page = 2;
  j->addThumb(solid(4000, 1000, kRed));
  EXPECT_GT(rows.paints, 0);
  EXPECT_GT(bar.paints, 0);
  list_->hide();
}

// A job's own row in the list shows its new tile and status line at once.
TEST_F(RowPainting, TheJobsOwnRowShowsItsTileAtOnce) {
  list_->resize(300, 260);
  list_->setDefaultRowHeight(100);
  for (int i = 0; i < 3; ++i) list_->addRow("");
  auto j = job();
  list_->setCellTag(1, 0, std::shared_ptr<platform::CustomListboxCell>(j));
  list_->show();
  QCoreApplication::processEvents();
  PaintCounter rows;
  list_->viewport()->installEventFilter(&rows);
  j->page = 1;
  j->addThumb(solid(1000, 1500, kRed));
  const QRect row(0, 100, list_->viewport()->width(), 100);
  EXPECT_TRUE((QRegion(row) - rows.covered).isEmpty()) << rows.paints << " paints";
  list_->hide();
}

}  // namespace
