/*
 * Implements the drawing context on top of a QPainter: one it creates over a picture's image and
 * owns, or one a caller lends already translated and clipped. Each style setter stores its value
 * and at once pushes it to the painter through applyPen or applyFont, so the painter carries the
 * current colour, pen and font. Text is measured and drawn with the current font. Wrapped text
 * goes through a QTextLayout broken into lines by wrapLines, and drawWrapped cuts that layout to a
 * height, ending it with an ellipsis.
 */
#include "platform/gui/Graphics.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "platform/gui/Picture.h"

namespace platform {

namespace {

// A context without a size of its own draws text at the size a desktop
// application shows by default.
constexpr int kDefaultTextPixels = 12;

QString toQt(const std::string& text) { return QString::fromStdString(text); }

// Line breaks in the text stay line breaks; a layout would draw them as
// characters.
QString layoutText(const std::string& text) {
  // Each line end becomes one separator; the layout would otherwise draw it as a character.
  QString laid = toQt(text);
  // "\r\n" is replaced first so it yields one separator. Replacing '\n' first would leave its '\r'
  // to become a second separator and an empty line.
  laid.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
  laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
  laid.replace(QLatin1Char('\r'), QChar::LineSeparator);
  return laid;
}

// Lays the layout's text out in lines of `width`, one below the other from 0.
void wrapLines(QTextLayout& layout, int width) {
  QTextOption option;
  // Breaks between words, and inside a word only when the word alone is wider than the line.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  double top = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, top));
    top += line.height();
  }
  layout.endLayout();
}

QFont pictureFont() {
  QFont font;
  // Set in pixels, so text sizes do not depend on the screen's resolution.
  font.setPixelSize(kDefaultTextPixels);
  return font;
}

}  // namespace

// ownPainter_ is declared before painter_, so it exists when painter_ takes its address. The
// painter works on the picture's image until this context, and with it ownPainter_, is destroyed.
Graphics::Graphics(Picture& picture)
    : ownPainter_(std::make_unique<QPainter>(&picture.image())),
      painter_(ownPainter_.get()),
      width_(picture.width()),
      height_(picture.height()),
      baseFont_(pictureFont()),
      font_(baseFont_) {
  // Without these the painter would keep its own default pen and font, not the context's.
  applyFont();
  applyPen();
}

// The painter is only borrowed: ownPainter_ stays empty and the caller keeps ownership.
Graphics::Graphics(QPainter& painter, int width, int height, const QFont& font)
    : painter_(&painter), width_(width), height_(height), baseFont_(font), font_(font) {
  // A font sized in points reports a pixel size of -1. It is given the default pixel size, so
  // baseFont_ can serve as setTextSize's fallback.
  if (baseFont_.pixelSize() <= 0) {
    baseFont_.setPixelSize(kDefaultTextPixels);
    font_.setPixelSize(kDefaultTextPixels);
  }
  applyFont();
  applyPen();
}

Graphics::~Graphics() = default;

Rect Graphics::visibleArea() const {
  QRect area(0, 0, width_, height_);
  // The clip is in the painter's translated coordinates, rounded outwards. A 100x20 cell with only
  // its lower 8 rows in view gives (0, 12, 100, 8).
  if (painter_->hasClipping()) area &= painter_->clipBoundingRect().toAlignedRect();
  return Rect{area.left(), area.top(), std::max(area.width(), 0), std::max(area.height(), 0)};
}

void Graphics::setForeColor(const Color& color) {
  color_ = color;
  applyPen();
}

void Graphics::setBold(bool bold) {
  font_.setBold(bold);
  applyFont();
}

void Graphics::setTextSize(int pixels) {
  textSize_ = pixels;
  // textSize_ keeps the value passed, but 0 or less draws at the base size: 12 in a picture's
  // context.
  font_.setPixelSize(pixels > 0 ? pixels : baseFont_.pixelSize());
  applyFont();
}

std::string Graphics::textFont() const { return font_.family().toStdString(); }

void Graphics::setTextFont(const std::string& family) {
  font_.setFamily(toQt(family));
  applyFont();
}

void Graphics::setPenWidth(int pixels) {
  // Widths below 1 are drawn 1 pixel wide.
  penWidth_ = pixels < 1 ? 1 : pixels;
  applyPen();
}

void Graphics::applyFont() { painter_->setFont(font_); }

// The pen is rebuilt from colour and width on each call. It also clears the brush and turns
// antialiasing off, so strokes fall on whole pixels.
void Graphics::applyPen() {
  QPen pen(color_.toQColor());
  pen.setWidth(penWidth_);
  pen.setCapStyle(Qt::SquareCap);
  pen.setJoinStyle(Qt::MiterJoin);
  painter_->setPen(pen);
  painter_->setBrush(Qt::NoBrush);
  painter_->setRenderHint(QPainter::Antialiasing, false);
}

void Graphics::fillRect(int x, int y, int width, int height) {
  painter_->fillRect(x, y, width, height, color_.toQColor());
}

void Graphics::fillRoundRect(int x, int y, int width, int height, int arcWidth, int arcHeight) {
  QPainterPath path;
  // Qt takes corner radii, so the arc sizes are halved: an arcWidth of 10 is a radius of 5.
  path.addRoundedRect(QRectF(x, y, width, height), arcWidth / 2.0, arcHeight / 2.0);
  painter_->fillPath(path, color_.toQColor());
}

void Graphics::drawLine(int x1, int y1, int x2, int y2) { painter_->drawLine(x1, y1, x2, y2); }

void Graphics::drawString(const std::string& text, double x, double y, double wrapWidth) {
  if (wrapWidth <= 0) {
    // With a point, Qt draws the text's baseline at y.
    painter_->drawText(QPointF(x, y), toQt(text));
    return;
  }
  QFontMetricsF metrics(font_);
  // The box is raised by the ascent so the first line's baseline still lands at y. With y 30 and
  // ascent 10 its top is 20. The huge height keeps any line from being cut.
  QRectF box(x, y - metrics.ascent(), wrapWidth, 1e6);
  painter_->drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, toQt(text));
}

double Graphics::stringWidth(const std::string& text) const {
  return QFontMetricsF(font_).horizontalAdvance(toQt(text));
}

int Graphics::stringHeight(const std::string& text, double wrapWidth) const {
  QFontMetricsF metrics(font_);
  if (wrapWidth <= 0) return static_cast<int>(metrics.height());
  QRectF box = metrics.boundingRect(QRectF(0, 0, wrapWidth, 1e6),
                                    Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, toQt(text));
  // Empty text still measures one line high.
  return static_cast<int>(std::max(box.height(), metrics.height()));
}

int Graphics::wrappedHeight(const std::string& text, int width) const {
  // Measured with the same layoutText and wrapLines that drawWrapped uses, so both agree on the
  // lines. Three lines of 14.5 give 43.5, rounded up to 44.
  QTextLayout layout(layoutText(text), font_);
  wrapLines(layout, std::max(width, 1));
  return static_cast<int>(std::ceil(layout.boundingRect().height()));
}

bool Graphics::drawWrapped(const std::string& text, int x, int y, int width, int maxHeight) {
  QTextLayout layout(layoutText(text), font_);
  wrapLines(layout, std::max(width, 1));
  int shown = 0;
  while (shown < layout.lineCount() && layout.lineAt(shown).rect().bottom() <= maxHeight) ++shown;
  const QPointF origin(x, y);
  if (shown == layout.lineCount()) {
    layout.draw(painter_, origin);
    return true;
  }
  // Not even the first line fits: nothing is drawn.
  if (shown == 0) return false;
  // All lines shown but the last are drawn as laid out.
  for (int i = 0; i + 1 < shown; ++i) layout.lineAt(i).draw(painter_, origin);
  const QTextLine last = layout.lineAt(shown - 1);
  // The last shown line is replaced by all the rest of the text, with its line breaks as spaces,
  // cut to the width with an ellipsis.
  QString rest = layout.text().mid(last.textStart());
  rest.replace(QChar::LineSeparator, QLatin1Char(' '));
  const QString cut = QFontMetricsF(font_).elidedText(rest, Qt::ElideRight, width);
  // drawText with a point takes a baseline, so the line's ascent is added to its top.
  painter_->drawText(QPointF(x, y + last.y() + last.ascent()), cut);
  return false;
}

void Graphics::drawPicture(const Picture& picture, int x, int y) {
  painter_->drawImage(QPoint(x, y), picture.image());
}

void Graphics::drawImage(const QImage& image, int x, int y) { painter_->drawImage(QPoint(x, y), image); }

void Graphics::drawPicture(const Picture& picture, int x, int y, int width, int height,
                           int sourceX, int sourceY, int sourceWidth, int sourceHeight) {
  // save and restore keep the smooth-scaling hint from outlasting this call.
  painter_->save();
  painter_->setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter_->drawImage(QRect(x, y, width, height), picture.image(),
                      QRect(sourceX, sourceY, sourceWidth, sourceHeight));
  painter_->restore();
}

}  // namespace platform
