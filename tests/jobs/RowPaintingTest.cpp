#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include "FakeJob.h"
#include "jobs/MainJobList.h"
#include "platform/gui/Application.h"
#include "platform/gui/Graphics.h"
#include "platform/gui/ListBox.h"
#include "tests/platform/ScratchFolder.h"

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
  const Case cases[] = {{"new", true},          {"New", true},   {"working", true},
                        {"WORKING", true},      {"downloading", false}, {"done", false},
                        {"Failed", false}};
  for (const Case& c : cases) {
    auto j = job();
    j->cellState = c.state;
    platform::Picture row = paintRow(*j);
    EXPECT_EQ(pixel(row, 5, 10), kBlack) << c.state;       // title bar
    EXPECT_EQ(pixel(row, 5, 30), kWhite) << c.state;       // empty strip
    EXPECT_EQ(pixel(row, 270, 45), c.overlay ? kDimGray : kWhite) << c.state;
    EXPECT_EQ(pixel(row, 35, 60), c.overlay ? kDimGray : kWhite) << c.state;
    EXPECT_EQ(pixel(row, 290, 60), kWhite) << c.state;     // right of the box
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
      {50, 32, 100},  // scaled up
      {500, 100, 320},  // the widest tile
      {1, 5000, 1},   // never narrower than one pixel
  };
  for (const Case& c : cases) {
    auto j = job();
    j->page = 1;
    j->addThumb(solid(c.width, c.height, kRed));
    const platform::Picture& strip = *j->thumbsPicture;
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
  const platform::Picture& strip = *j->thumbsPicture;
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
  std::vector<platform::PicturePtr> strips;
  for (j->page = 1; j->page <= 200; ++j->page) {
    j->addThumb(solid(1000, 1500, colors[j->page % 3]));
    strips.push_back(j->thumbsPicture);
  }
  const platform::Picture& strip = *j->thumbsPicture;
  EXPECT_EQ(strip.width(), 430 + 200 * 42);
  for (int page = 1; page <= 200; ++page)
    EXPECT_EQ(pixel(strip, (page - 1) * 42 + 20, 10), colors[page % 3]) << page;
  EXPECT_EQ(pixel(strip, 200 * 42, 10), kWhite);
  EXPECT_EQ(pixel(strip, strip.width() - 1, 79), kWhite);
  // An earlier strip still shows its own tiles.
  EXPECT_EQ(strips[0]->width(), 472);
  EXPECT_EQ(pixel(*strips[0], 20, 10), colors[1]);

  // A restarted job starts from an empty strip again.
  j->cellState = "Failed";
  j->thumbsPicture = std::make_shared<platform::Picture>(430, 80);
  j->oldWidth = 0;
  j->page = 1;
  j->addThumb(solid(1000, 1500, kRed));
  EXPECT_EQ(j->thumbsPicture->width(), 472);
  EXPECT_EQ(pixel(*j->thumbsPicture, 20, 10), kRed);
  EXPECT_EQ(pixel(*j->thumbsPicture, 50, 10), kWhite);
}

TEST_F(RowPainting, TilesFollowEachOtherAndLaterOnesGetTheMark) {
  auto j = job();
  j->page = 1;
  j->addThumb(solid(1000, 1500, kRed));
  EXPECT_EQ(pixel(*j->thumbsPicture, 1, 67), kBand);  // no mark on the first tile
  EXPECT_EQ(list_->columnWidths(), "472");

  j->page = 2;
  j->addThumb(solid(1000, 1500, Color{0, 0, 255}));
  const platform::Picture& strip = *j->thumbsPicture;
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

}  // namespace
