/*
 * Implements the list box as a scroll area that paints its own viewport. Every row keeps one text
 * and one tag per column, resized whenever the column count changes. Column pixel widths are
 * recomputed from the column-widths text on each use, and the scroll bar values are the content's
 * offset against the viewport. Paints, clicks and tooltips go through deliver, which calls the
 * overridable Event_ methods while ownerKeeper's result is held. Each cell is painted through a
 * Graphics translated and clipped to that cell.
 */
#include "platform/gui/ListBox.h"

#include <algorithm>
#include <numeric>
#include <sstream>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include "platform/Exceptions.h"
#include "platform/gui/EventDispatcher.h"
#include "platform/gui/Graphics.h"

namespace platform {

namespace {

constexpr Color kGridColor{222, 222, 222};
constexpr Color kSelectionColor{56, 117, 215};
constexpr Color kWhite{255, 255, 255};
constexpr Color kBlack{0, 0, 0};

[[noreturn]] void throwOutOfBounds(const std::string& what) {
  throw OutOfBoundsException("list box " + what);
}

// One entry of a column-widths text: pixels, a percentage of the list's
// width, or a share ("*", "2*") of what the others leave.
struct WidthSpec {
  enum Kind { Pixels,
              Percent,
              Share } kind = Share;
  double amount = 1;
};

// Spaces are dropped. An empty token, or a bare "*" or "%", counts as an amount of 1. Examples:
// "2*" is a share of 2, "25%" a quarter of the width, "472" is 472 pixels. atof reads text without
// a leading number as 0.
WidthSpec parseWidth(std::string token) {
  token.erase(std::remove(token.begin(), token.end(), ' '), token.end());
  WidthSpec spec;
  if (token.empty()) return spec;
  char unit = token.back();
  std::string number = (unit == '*' || unit == '%') ? token.substr(0, token.size() - 1) : token;
  double amount = number.empty() ? 1 : std::atof(number.c_str());
  if (unit == '*') spec = {WidthSpec::Share, amount};
  else if (unit == '%') spec = {WidthSpec::Percent, amount};
  else spec = {WidthSpec::Pixels, amount};
  return spec;
}

}  // namespace

ListBox::ListBox(QWidget* parent) : QAbstractScrollArea(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFocusPolicy(Qt::StrongFocus);
  // paintEvent fills the viewport itself.
  viewport()->setAutoFillBackground(false);
}

ListBox::~ListBox() = default;

void ListBox::checkRow(int row) const {
  if (row < 0 || row >= listCount())
    throwOutOfBounds("row " + std::to_string(row) + " of " + std::to_string(listCount()));
}

void ListBox::checkColumn(int column) const {
  if (column < 0 || column >= columnCount_)
    throwOutOfBounds("column " + std::to_string(column) + " of " + std::to_string(columnCount_));
}

void ListBox::checkCell(int row, int column) const {
  checkRow(row);
  checkColumn(column);
}

void ListBox::addRow(const std::string& text) {
  Row row;
  // New rows get an empty text and an empty tag for every column; the text passed goes into column
  // 0.
  row.texts.assign(static_cast<size_t>(columnCount_), std::string());
  row.tags.resize(static_cast<size_t>(columnCount_));
  row.texts[0] = text;
  rows_.push_back(std::move(row));
  // lastIndex_ is the index of the row just added.
  lastIndex_ = listCount() - 1;
  updateScrollBars();
  viewport()->update();
}

void ListBox::setColumnCount(int count) {
  // At least one column is kept. Existing rows are padded with empty texts and tags, or cut to the
  // new count.
  columnCount_ = std::max(count, 1);
  for (Row& row : rows_) {
    row.texts.resize(static_cast<size_t>(columnCount_));
    row.tags.resize(static_cast<size_t>(columnCount_));
  }
  updateScrollBars();
  viewport()->update();
}

std::string ListBox::cell(int row, int column) const {
  checkCell(row, column);
  return rows_[static_cast<size_t>(row)].texts[static_cast<size_t>(column)];
}

void ListBox::setCell(int row, int column, const std::string& text) {
  checkCell(row, column);
  rows_[static_cast<size_t>(row)].texts[static_cast<size_t>(column)] = text;
  invalidateCell(row, column);
}

std::any ListBox::cellTag(int row, int column) const {
  checkCell(row, column);
  return rows_[static_cast<size_t>(row)].tags[static_cast<size_t>(column)];
}

void ListBox::setCellTag(int row, int column, std::any tag) {
  checkCell(row, column);
  rows_[static_cast<size_t>(row)].tags[static_cast<size_t>(column)] = std::move(tag);
}

std::any ListBox::rowTag(int row) const {
  checkRow(row);
  return rows_[static_cast<size_t>(row)].tag;
}

void ListBox::setRowTag(int row, std::any tag) {
  checkRow(row);
  rows_[static_cast<size_t>(row)].tag = std::move(tag);
}

bool ListBox::selected(int row) const {
  checkRow(row);
  return rows_[static_cast<size_t>(row)].selected;
}

void ListBox::setSelected(int row, bool selected) {
  checkRow(row);
  // Selecting a row clears every other first; deselecting touches only that row.
  if (selected)
    for (Row& other : rows_) other.selected = false;
  rows_[static_cast<size_t>(row)].selected = selected;
  viewport()->update();
}

int ListBox::listIndex() const {
  // Linear scan, returning the first selected row.
  for (int i = 0; i < listCount(); ++i)
    if (rows_[static_cast<size_t>(i)].selected) return i;
  return -1;
}

void ListBox::setListIndex(int row) {
  // Any negative row clears the selection.
  if (row < 0) {
    for (Row& other : rows_) other.selected = false;
    viewport()->update();
    return;
  }
  setSelected(row, true);
}

void ListBox::setColumnWidths(const std::string& widths) {
  columnWidths_ = widths;
  updateScrollBars();
  viewport()->update();
}

void ListBox::setDefaultRowHeight(int height) {
  rowHeight_ = std::max(height, 1);
  updateScrollBars();
  viewport()->update();
}

std::vector<int> ListBox::columnPixelWidths() const {
  // Specs default to a share of 1, so columns the text leaves out split the space equally. Entries
  // beyond the column count are never read.
  std::vector<WidthSpec> specs(static_cast<size_t>(columnCount_));
  std::stringstream list(columnWidths_);
  std::string token;
  for (size_t i = 0; i < specs.size() && std::getline(list, token, ','); ++i)
    specs[i] = parseWidth(token);

  // Taken from the list's own size: the viewport is laid out only once the
  // list is shown, but rows are sized (and painted into pictures) before.
  const QSize view = maximumViewportSize();
  // A vertical scroll bar is assumed when the rows are taller than the view, and its width is
  // taken from the space.
  const bool verticalBar = listCount() * rowHeight_ > view.height();
  const int available = view.width() - (verticalBar ? verticalScrollBar()->sizeHint().width() : 0);
  std::vector<int> widths(specs.size(), 0);
  double shares = 0;
  int used = 0;
  // First pass: pixel and percentage columns are fixed, negatives raised to 0, while the shares
  // are summed.
  for (size_t i = 0; i < specs.size(); ++i) {
    if (specs[i].kind == WidthSpec::Share) {
      shares += specs[i].amount;
      continue;
    }
    widths[i] = specs[i].kind == WidthSpec::Pixels
                    ? static_cast<int>(specs[i].amount)
                    : static_cast<int>(available * specs[i].amount / 100);
    widths[i] = std::max(widths[i], 0);
    used += widths[i];
  }
  // Shares split what the fixed columns leave. At 400 pixels, "100,*,25%" gives 100, 200, 100, and
  // "*,2*" at 300 gives 100 and 200. Truncating to int can leave a pixel unused.
  const int rest = std::max(available - used, 0);
  for (size_t i = 0; i < specs.size(); ++i)
    if (specs[i].kind == WidthSpec::Share && shares > 0)
      widths[i] = static_cast<int>(rest * specs[i].amount / shares);
  return widths;
}

int ListBox::columnWidthActual(int column) const {
  checkColumn(column);
  return columnPixelWidths()[static_cast<size_t>(column)];
}

int ListBox::contentWidth() const {
  std::vector<int> widths = columnPixelWidths();
  return std::accumulate(widths.begin(), widths.end(), 0);
}

void ListBox::updateScrollBars() {
  const QSize view = viewport()->size();
  // Content narrower or shorter than the viewport gives a range of 0, so nothing scrolls.
  horizontalScrollBar()->setRange(0, std::max(contentWidth() - view.width(), 0));
  horizontalScrollBar()->setPageStep(std::max(view.width(), 1));
  horizontalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setRange(0, std::max(listCount() * rowHeight_ - view.height(), 0));
  verticalScrollBar()->setPageStep(std::max(view.height(), 1));
  verticalScrollBar()->setSingleStep(std::max(rowHeight_ / 4, 1));
}

int ListBox::rowFromXY(int x, int y) const {
  if (x < 0 || y < 0) return -1;
  // The scroll offset is added before dividing: with rows 20 high, scrolled by 35, y 10 lands on
  // row 45 / 20 = 2.
  const int row = (y + verticalScrollBar()->value()) / rowHeight_;
  // Points below the last row give -1. x is checked only for being negative.
  return row < listCount() ? row : -1;
}

QRect ListBox::cellRect(int row, int column) const {
  std::vector<int> widths = columnPixelWidths();
  // The row is not checked against the count, so rows past the end still get an area.
  if (row < 0 || column < 0 || column >= static_cast<int>(widths.size())) return {};
  // A column's left edge is the sum of the widths before it.
  const int left = std::accumulate(widths.begin(), widths.begin() + column, 0);
  return QRect(left - horizontalScrollBar()->value(), row * rowHeight_ - verticalScrollBar()->value(),
               widths[static_cast<size_t>(column)], rowHeight_);
}

void ListBox::invalidateCell(int row, int column) {
  const QRect area = cellRect(row, column);
  // A zero-width column has an empty area and queues no paint.
  if (!area.isEmpty()) viewport()->update(area);
}

void ListBox::repaintCell(int row, int column, bool withHorizontalScrollBar) {
  // Limited to the viewport; repaint paints before returning.
  const QRect area = cellRect(row, column).intersected(viewport()->rect());
  if (!withHorizontalScrollBar) {
    if (!area.isEmpty()) viewport()->repaint(area);
    return;
  }
  // Two repaints would each send the window's pixels to the display and wait
  // for it once more; one pass paints both and sends them together.
  if (!area.isEmpty()) viewport()->update(area);
  horizontalScrollBar()->update();
  QEvent paintNow(QEvent::UpdateRequest);
  QCoreApplication::sendEvent(window(), &paintNow);
}

void ListBox::sort(int column) {
  // A column out of range is ignored, unlike the cell accessors, which throw.
  if (column < 0 || column >= columnCount_) return;
  // Indices are sorted, not rows, so Event_CompareRows still sees the rows at their old places
  // while the sort runs. A stable sort keeps equal rows in their order.
  std::vector<int> order(rows_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    int result = 0;
    if (Event_CompareRows(a, b, column, result)) return result < 0;
    // Falls back to comparing the texts byte by byte.
    return cell(a, column) < cell(b, column);
  });
  std::vector<Row> sorted;
  sorted.reserve(rows_.size());
  // Rows move whole, so tags and selection follow them.
  for (int index : order) sorted.push_back(std::move(rows_[static_cast<size_t>(index)]));
  rows_ = std::move(sorted);
  viewport()->update();
}

bool ListBox::isActive() const { return isActiveWindow(); }

// The defaults below decline, so the list's own behaviour applies.
bool ListBox::Event_CellClick(int, int, int, int) { return false; }
bool ListBox::Event_CellBackgroundPaint(Graphics&, int, int) { return false; }
bool ListBox::Event_CellTextPaint(Graphics&, int, int, int, int) { return false; }
bool ListBox::Event_CompareRows(int, int, int, int&) { return false; }
std::string ListBox::Event_CellHelp(int, int, int, int) { return {}; }

void ListBox::paintCell(Graphics& g, int row, int column) {
  // Row numbers past the end arrive while the empty part of the view is painted.
  const bool exists = row >= 0 && row < listCount();
  const bool isSelected = exists && rows_[static_cast<size_t>(row)].selected;
  if (!Event_CellBackgroundPaint(g, row, column)) {
    g.setForeColor(isSelected ? kSelectionColor : kWhite);
    g.fillRect(0, 0, g.width(), g.height());
  }
  // Rows past the end get only a background.
  if (!exists) return;
  g.setForeColor(isSelected ? kWhite : kBlack);
  g.setBold(false);
  const int textX = 2;
  // The baseline sits a third of a text height below the middle. A cell 20 high with text 15 high
  // gives 10 + 5 = 15.
  const int textY = g.height() / 2 + g.stringHeight("X", 0) / 3;
  if (!Event_CellTextPaint(g, row, column, textX, textY))
    g.drawString(rows_[static_cast<size_t>(row)].texts[static_cast<size_t>(column)], textX, textY);
}

void ListBox::paintRows(QPainter& painter, const QRect& dirty) {
  const std::vector<int> widths = columnPixelWidths();
  const int offsetX = horizontalScrollBar()->value();
  const int offsetY = verticalScrollBar()->value();
  const QRect view = viewport()->rect();
  // Covers from the first row in view to the row at the bottom edge, even past the last row, so
  // the empty area is painted as cells too.
  const int first = offsetY / rowHeight_;
  const int last = (offsetY + view.height()) / rowHeight_;
  for (int row = first; row <= last; ++row) {
    const int top = row * rowHeight_ - offsetY;
    int left = -offsetX;
    for (int column = 0; column < columnCount_; ++column) {
      const int width = widths[static_cast<size_t>(column)];
      const QRect area(left, top, width, rowHeight_);
      left += width;
      // A cell outside what needs painting would be drawn only to be clipped away.
      if (width <= 0 || !area.intersects(view) || !area.intersects(dirty)) continue;
      painter.save();
      // Each cell's Graphics draws from (0, 0) and cannot spill into its neighbours; save and
      // restore undo both steps for the next cell.
      painter.setClipRect(area.intersected(view));
      painter.translate(area.topLeft());
      // The context gets the whole cell's size even when it is clipped; visibleArea reports the
      // clipped part.
      Graphics g(painter, area.width(), area.height(), font());
      paintCell(g, row, column);
      painter.restore();
    }
    // Rows that exist get a grid line on their bottom pixel, across the whole view.
    if (row < listCount()) {
      painter.setPen(kGridColor.toQColor());
      painter.drawLine(0, top + rowHeight_ - 1, view.width(), top + rowHeight_ - 1);
    }
  }
}

void ListBox::deliver(const std::function<void()>& handler) {
  EventDispatcher::invoke([&] {
    // The held object is released only after the handler returns.
    const std::shared_ptr<void> hold = ownerKeeper ? ownerKeeper() : nullptr;
    handler();
  });
}

void ListBox::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  // The whole viewport is filled white before the rows are painted over it.
  painter.fillRect(viewport()->rect(), Qt::white);
  deliver([&] { paintRows(painter, event->rect()); });
}

bool ListBox::clickCell(int row, int column, int x, int y) {
  if (Event_CellClick(row, column, x, y)) return true;
  // Not handled: the clicked row becomes the selection.
  setListIndex(row);
  return false;
}

bool ListBox::cellAt(const QPoint& at, int& row, int& column, QPoint& inCell) const {
  row = rowFromXY(at.x(), at.y());
  if (row < 0) return false;
  const std::vector<int> widths = columnPixelWidths();
  int left = -horizontalScrollBar()->value();
  for (column = 0; column < columnCount_; ++column) {
    const int width = widths[static_cast<size_t>(column)];
    // The first column whose right edge lies past x. A point right of the last column finds no
    // cell.
    if (at.x() < left + width) {
      inCell = QPoint(at.x() - left, at.y() - (row * rowHeight_ - verticalScrollBar()->value()));
      return true;
    }
    left += width;
  }
  return false;
}

void ListBox::mousePressEvent(QMouseEvent* event) {
  // Only the left button acts.
  if (event->button() != Qt::LeftButton) return;
  int row = -1;
  int column = -1;
  QPoint inCell;
  const bool onCell = cellAt(event->position().toPoint(), row, column, inCell);
  deliver([&] {
    // A click below the last row clears the selection; one right of the columns does nothing.
    if (row < 0) {
      setListIndex(-1);
      return;
    }
    if (onCell) clickCell(row, column, inCell.x(), inCell.y());
  });
}

bool ListBox::viewportEvent(QEvent* event) {
  // Every event but the tooltip request goes to the base class.
  if (event->type() != QEvent::ToolTip) return QAbstractScrollArea::viewportEvent(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  int row = -1;
  int column = -1;
  QPoint inCell;
  std::string text;
  if (cellAt(help->pos(), row, column, inCell))
    deliver([&] { text = Event_CellHelp(row, column, inCell.x(), inCell.y()); });
  // No help: any tip shown is hidden.
  if (text.empty()) {
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  // As rich text the tip wraps a long text to lines the screen holds; the
  // text itself may come from anywhere and is shown as it is, never as markup.
  const QString shown = "<p>" + QString::fromStdString(text).toHtmlEscaped() + "</p>";
  // Passing the cell's area makes Qt hide the tip once the pointer leaves that cell.
  QToolTip::showText(help->globalPos(), shown, viewport(), cellRect(row, column));
  return true;
}

void ListBox::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // Ranges are recomputed after the base class has resized the viewport, so they use its new size.
  updateScrollBars();
}

// Painting reads the offsets from the scroll bars, so the whole viewport is repainted rather than
// its pixels moved.
void ListBox::scrollContentsBy(int, int) { viewport()->update(); }

ListBoxControl::ListBoxControl(Window& window, const ControlLayout& layout, ListBox* list)
    : Control(window, layout, list), list_(list) {}

}  // namespace platform
