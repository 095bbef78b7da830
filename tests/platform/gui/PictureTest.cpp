#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>
#include <string>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include "platform/gui/Application.h"
#include "platform/gui/Graphics.h"
#include "platform/gui/Picture.h"
#include "tests/platform/GifFiles.h"
#include "tests/support/ScratchFolder.h"
#include "tests/platform/gui/PictureFiles.h"

namespace {

using platform::Color;
using platform::Graphics;
using platform::Picture;
using platform::testing::jpegBytes;
using platform::testing::ScratchFolder;
using platform::testing::withClaimedSize;

constexpr Color kWhite{255, 255, 255};
constexpr Color kRed{255, 0, 0};

Color pixelOf(const Picture& picture, int x, int y) {
  return Color::fromQColor(picture.image().pixelColor(x, y));
}

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::GuiRuntime::ensure(); }
};

TEST_F(PictureTest, NewPicturesAreBlankAndNeverEmpty) {
  Picture picture(40, 20);
  EXPECT_EQ(picture.width(), 40);
  EXPECT_EQ(picture.height(), 20);
  EXPECT_EQ(pixelOf(picture, 39, 19), kWhite);
  Picture degenerate(0, -5);
  EXPECT_EQ(degenerate.width(), 1);
  EXPECT_EQ(degenerate.height(), 1);
}

TEST_F(PictureTest, OpeningSomethingThatIsNoPictureGivesNone) {
  EXPECT_EQ(Picture::open("/nonexistent/picture.png"), nullptr);
  EXPECT_EQ(Picture::open(PELMORA_SOURCE_DIR "/CMakeLists.txt"), nullptr);
}

// Only a format that decodes reduced for less is reduced, to the least
// height asked for, and the picture keeps the file's size for the tile's
// shape; a file that holds no picture still gives none.
TEST_F(PictureTest, AReducedPictureKeepsTheFilesSizeAndItsCheck) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto file = [&](int width, int height, const char* format) {
    const std::string path = dir.filePath(QString("%1x%2.%3").arg(width).arg(height).arg(format)).toStdString();
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    EXPECT_TRUE(image.save(QString::fromStdString(path), format));
    return path;
  };
  const struct {
    std::string path;
    int leastHeight;
    int width;
    int height;
  } cases[] = {
      {file(800, 1200, "jpg"), 80, 53, 80},
      {file(800, 1200, "jpg"), 200, 133, 200},
      {file(800, 1200, "jpg"), 1200, 800, 1200},
      {file(800, 1200, "jpg"), 5000, 800, 1200},
      {file(800, 1131, "jpg"), 80, 57, 80},  // no side divides by 8
      {file(801, 1200, "jpg"), 80, 53, 80},
      {file(1200, 300, "jpg"), 80, 320, 80},
      {file(800, 1200, "png"), 80, 800, 1200},
  };
  for (const auto& c : cases) {
    const auto picture = Picture::openReduced(c.path, c.leastHeight);
    ASSERT_NE(picture, nullptr) << c.path;
    EXPECT_EQ(picture->width(), c.width) << c.path << " " << c.leastHeight;
    EXPECT_EQ(picture->height(), c.height) << c.path << " " << c.leastHeight;
    const QImage whole(QString::fromStdString(c.path));
    EXPECT_EQ(picture->fullWidth(), whole.width()) << c.path;
    EXPECT_EQ(picture->fullHeight(), whole.height()) << c.path;
  }
  EXPECT_EQ(Picture::openReduced("/nonexistent/picture.jpg", 80), nullptr);
  EXPECT_EQ(Picture::openReduced(PELMORA_SOURCE_DIR "/CMakeLists.txt", 80), nullptr);
}

// A decoder shows a cut file as a picture with a grey end, and sizes its
// tables for a progressive JPEG from the frame header, whatever the scale
// it is asked for: both are refused before decoding.
TEST_F(PictureTest, ACutPictureOrOneClaimingTooManyPixelsIsNone) {
  ScratchFolder scratch;
  const std::string jpeg = jpegBytes(160, 240);
  QImage image(160, 240, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  const struct {
    const char* name;
    std::string bytes;
    bool opens;
  } cases[] = {
      {"whole.jpg", jpeg, true},
      {"half.jpg", jpeg.substr(0, jpeg.size() / 2), false},
      {"noend.jpg", jpeg.substr(0, jpeg.size() - 2), false},
      {"whole.png", png.toStdString(), true},
      {"half.png", png.toStdString().substr(0, static_cast<std::size_t>(png.size()) - 12), false},
      // Past the limit: 8000 x 5008 greyscale, some 80 MB of tables.
      {"claims.jpg", withClaimedSize(jpegBytes(16, 16, true, true), 8000, 5008), false},
      {"claims2000.jpg", withClaimedSize(jpegBytes(16, 16, true, true), 2000, 2000), true},
  };
  for (const auto& c : cases) {
    scratch.WriteFile(c.name, c.bytes);
    EXPECT_EQ(Picture::open(scratch.Path(c.name)) != nullptr, c.opens) << c.name;
    EXPECT_EQ(Picture::openReduced(scratch.Path(c.name), 80) != nullptr, c.opens) << c.name;
  }
}

// GIFs as encoders write them open to exactly their pixels, whatever the
// size of their table and however far their codes widen (noise fills the
// table again and again; a smooth picture makes long strings): the count
// of what their codes stand for, which refuses a GIF whose codes go on past
// its pixels, reads the codes as the decoder does.
TEST_F(PictureTest, AGifOpensToThePixelsItsCodesStandFor) {
  ScratchFolder scratch;
  std::minstd_rand random(5);
  const struct {
    std::uint32_t width, height;
    int least;
    bool noisy;
  } cases[] = {{1, 1, 2, true}, {13, 7, 2, true}, {301, 207, 8, true}, {640, 480, 4, false}, {500, 400, 8, false}};
  for (const auto& c : cases) {
    const std::uint32_t colours = 1u << c.least;
    std::vector<std::uint8_t> indices;
    for (std::uint32_t y = 0; y < c.height; ++y)
      for (std::uint32_t x = 0; x < c.width; ++x)
        indices.push_back(static_cast<std::uint8_t>(c.noisy ? random() % colours : (x / 9 + y / 5) % colours));
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + ".gif";
    scratch.WriteFile(name, platform::testing::gifBytes(c.width, c.height, indices, c.least));
    std::string refusal;
    const auto picture = Picture::open(scratch.Path(name), &refusal);
    ASSERT_NE(picture, nullptr) << name << ": " << refusal;
    ASSERT_EQ(picture->width(), static_cast<int>(c.width));
    int wrong = 0;
    for (std::uint32_t y = 0; y < c.height; ++y)
      for (std::uint32_t x = 0; x < c.width; ++x)
        wrong += qRed(picture->image().pixel(static_cast<int>(x), static_cast<int>(y))) !=
                 static_cast<int>(indices[y * c.width + x] * 255 / (colours - 1));
    EXPECT_EQ(wrong, 0) << name;
  }
}

// A name is bytes: one that is not UTF-8 (a Latin-1 title) opens the file
// it names, not one a text conversion made of it.
TEST_F(PictureTest, APictureOpensByTheExactBytesOfItsName) {
  ScratchFolder scratch;
  const std::string name = "Cap\xEDtulo 5-1.jpg";
  scratch.WriteFile(name, jpegBytes(40, 60));
  const auto picture = Picture::openReduced(scratch.Path(name), 20);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->fullHeight(), 60);
  EXPECT_NE(Picture::open(scratch.Path(name)), nullptr);
}

TEST_F(PictureTest, FillsAndLinesCoverExactlyTheirPixels) {
  Picture picture(50, 50);
  {
    Graphics g(picture);
    g.setForeColor(kRed);
    g.fillRect(10, 10, 5, 5);
    g.drawLine(0, 30, 49, 30);
    g.fillRoundRect(20, 35, 30, 15, 10, 10);
  }
  EXPECT_EQ(pixelOf(picture, 10, 10), kRed);
  EXPECT_EQ(pixelOf(picture, 14, 14), kRed);
  EXPECT_EQ(pixelOf(picture, 15, 15), kWhite);
  EXPECT_EQ(pixelOf(picture, 25, 30), kRed);
  EXPECT_EQ(pixelOf(picture, 25, 29), kWhite);
  EXPECT_EQ(pixelOf(picture, 35, 42), kRed);
  EXPECT_EQ(pixelOf(picture, 20, 35), kWhite);  // a rounded corner
}

TEST_F(PictureTest, PicturesDrawUnscaledOrScaledIntoARectangle) {
  Picture source(10, 10);
  source.image().fill(kRed.toQColor());
  Picture target(40, 40);
  {
    Graphics g(target);
    g.drawPicture(source, 0, 0);
    g.drawPicture(source, 20, 20, 20, 5, 0, 0, 10, 10);
  }
  EXPECT_EQ(pixelOf(target, 9, 9), kRed);
  EXPECT_EQ(pixelOf(target, 10, 10), kWhite);
  EXPECT_EQ(pixelOf(target, 39, 24), kRed);
  EXPECT_EQ(pixelOf(target, 39, 25), kWhite);
}

TEST_F(PictureTest, TextMeasuresGrowWithTextSizeAndWrapping) {
  Picture picture(10, 10);
  Graphics g(picture);
  const double small = g.stringWidth("Getting Metadata...");
  g.setTextSize(24);
  g.setBold(true);
  EXPECT_GT(g.stringWidth("Getting Metadata..."), small);
  const int line = g.stringHeight("word", 0);
  EXPECT_GT(g.stringHeight("many words that cannot fit on one short line", 60), line);
  EXPECT_EQ(g.stringHeight("one", 2000), line);
}

}  // namespace
