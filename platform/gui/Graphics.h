#pragma once

#include <memory>
#include <string>

#include <QFont>

#include "platform/gui/Color.h"
#include "platform/gui/Geometry.h"

class QImage;
class QPainter;

namespace platform {

class Picture;

// A drawing context with the framework's pen model: one current colour used
// both to fill and to stroke, a pen width, and a text style (font, pixel
// size, bold). Coordinates are whole pixels from the top left; text is drawn
// with its baseline at the given y.
class Graphics {
 public:
  // Draws into the picture until this context is destroyed.
  explicit Graphics(Picture& picture);
  // Draws through a painter that the caller has already translated and
  // clipped to an area of width x height (a list cell, for one).
  Graphics(QPainter& painter, int width, int height, const QFont& font);
  ~Graphics();
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  // The part of the context that drawing can still change: within its clip
  // (a list cell scrolled partly out of view, for one), else all of it.
  Rect visibleArea() const;

  Color foreColor() const { return color_; }
  void setForeColor(const Color& color);
  bool bold() const { return font_.bold(); }
  void setBold(bool bold);
  // Text size in pixels; 0 selects the context's default size.
  int textSize() const { return textSize_; }
  void setTextSize(int pixels);
  std::string textFont() const;
  void setTextFont(const std::string& family);
  int penWidth() const { return penWidth_; }
  void setPenWidth(int pixels);

  void fillRect(int x, int y, int width, int height);
  // Corners are arcs of an ellipse arcWidth wide and arcHeight high.
  void fillRoundRect(int x, int y, int width, int height, int arcWidth, int arcHeight);
  void drawLine(int x1, int y1, int x2, int y2);
  // A wrap width of 0 draws one line, cut off where the context ends.
  void drawString(const std::string& text, double x, double y, double wrapWidth = 0);
  double stringWidth(const std::string& text) const;
  int stringHeight(const std::string& text, double wrapWidth) const;
  // Text wrapped to `width` between words, and within a word that is wider
  // than a line (an address): the height of all its lines.
  int wrappedHeight(const std::string& text, int width) const;
  // Draws the text wrapped as wrappedHeight lays it out, its first line's
  // top at y, as many whole lines as maxHeight holds; when more would follow,
  // the last line shown ends in "…". True when the whole text was drawn.
  bool drawWrapped(const std::string& text, int x, int y, int width, int maxHeight);
  void drawPicture(const Picture& picture, int x, int y);
  // Pixels as they are kept, in whatever format: a picture made of them
  // would first convert them all, on every paint.
  void drawImage(const QImage& image, int x, int y);
  // The source rectangle of the picture, scaled into the destination one.
  void drawPicture(const Picture& picture, int x, int y, int width, int height,
                   int sourceX, int sourceY, int sourceWidth, int sourceHeight);

 private:
  void applyFont();
  void applyPen();

  std::unique_ptr<QPainter> ownPainter_;
  QPainter* painter_;
  int width_;
  int height_;
  Color color_;
  QFont baseFont_;
  QFont font_;
  int textSize_ = 0;
  int penWidth_ = 1;
};

}  // namespace platform
