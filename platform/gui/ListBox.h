#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractScrollArea>

#include "platform/gui/Controls.h"

namespace platform {

class Graphics;

// The framework's list box as one custom-painted widget: rows of text cells
// with a tag per cell and per row, single selection, a row hit test and the
// events a subclass overrides: cell click, cell background and text painting,
// and row comparison. Every row has the same height. Columns are sized by a
// column-widths text such as "*", "472" or "100,*,25%".
class ListBox : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit ListBox(QWidget* parent = nullptr);
  ~ListBox() override;

  // Rows. Row and column numbers count from 0; a number outside the list
  // raises OutOfBoundsException.
  void addRow(const std::string& text);
  int listCount() const { return static_cast<int>(rows_.size()); }
  int lastIndex() const { return lastIndex_; }
  int columnCount() const { return columnCount_; }
  void setColumnCount(int count);
  std::string cell(int row, int column) const;
  void setCell(int row, int column, const std::string& text);
  std::any cellTag(int row, int column) const;
  void setCellTag(int row, int column, std::any tag);
  std::any rowTag(int row) const;
  void setRowTag(int row, std::any tag);

  // Selection (single): listIndex is -1 when no row is selected.
  bool selected(int row) const;
  void setSelected(int row, bool selected);
  int listIndex() const;
  void setListIndex(int row);

  std::string columnWidths() const { return columnWidths_; }
  void setColumnWidths(const std::string& widths);
  // The column's width in pixels as the column-widths text resolves it now.
  int columnWidthActual(int column) const;
  int defaultRowHeight() const { return rowHeight_; }
  void setDefaultRowHeight(int height);
  int rowHeight() const { return rowHeight_; }

  // The row under (x, y) in the list's coordinates, or -1 where no row is.
  int rowFromXY(int x, int y) const;
  void invalidateCell(int row, int column);
  // Paints the cell now, and nothing else of the list; with
  // withHorizontalScrollBar that scroll bar too, in the same pass (with
  // anything else of the window already due).
  void repaintCell(int row, int column, bool withHorizontalScrollBar = false);
  // Orders the rows by Event_CompareRows on the column, or by their texts where
  // that declines.
  void sort(int column);

  // Called before each event the list delivers; what it returns is held
  // until the event is over. A window sets it to keep itself (and so this
  // list) alive while a click or a paint runs long work inside the event.
  std::function<std::shared_ptr<void>()> ownerKeeper;

  // Whether the list is in the active window.
  virtual bool isActive() const;

  // The rows' cell areas in list coordinates: paints one cell (or the empty
  // part of the list past the last row) into g, as a paint event would.
  void paintCell(Graphics& g, int row, int column);
  // Delivers a click on (row, column) at (x, y) in the cell, as a mouse
  // press there would; returns the cell-click result.
  bool clickCell(int row, int column, int x, int y);

 protected:
  // True: the click was handled; the list then leaves the selection alone.
  virtual bool Event_CellClick(int row, int column, int x, int y);
  // True: the list draws no background of its own for the cell. Also called
  // for row numbers past the last row while the empty part is painted.
  virtual bool Event_CellBackgroundPaint(Graphics& g, int row, int column);
  // False: the list draws the cell's text with g's colour and boldness.
  virtual bool Event_CellTextPaint(Graphics& g, int row, int column, int x, int y);
  // True: rows ordered by result (negative: row1 first).
  virtual bool Event_CompareRows(int row1, int row2, int column, int& result);
  // The help the list shows while the pointer rests on (x, y) of the cell;
  // empty for none.
  virtual std::string Event_CellHelp(int row, int column, int x, int y);

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;

 private:
  struct Row {
    std::vector<std::string> texts;
    std::vector<std::any> tags;
    std::any tag;
    bool selected = false;
  };

  void checkRow(int row) const;
  void checkColumn(int column) const;
  void checkCell(int row, int column) const;
  std::vector<int> columnPixelWidths() const;
  int contentWidth() const;
  void updateScrollBars();
  // The cell's area in the viewport, scrolled; empty for no such cell.
  QRect cellRect(int row, int column) const;
  // The cell under a point of the viewport, with the point in the cell's
  // own coordinates; false where no cell is.
  bool cellAt(const QPoint& at, int& row, int& column, QPoint& inCell) const;
  // Paints the rows' cells that reach into dirty.
  void paintRows(QPainter& painter, const QRect& dirty);
  void deliver(const std::function<void()>& handler);

  std::vector<Row> rows_;
  int columnCount_ = 1;
  int lastIndex_ = -1;
  int rowHeight_ = 20;
  std::string columnWidths_;
};

// A list box placed in its window from a layout row; the window owns the
// list through its container widget.
class ListBoxControl : public Control {
 public:
  ListBoxControl(Window& window, const ControlLayout& layout, ListBox* list);
  ListBox* list() const { return list_; }

 private:
  ListBox* list_;
};

}  // namespace platform
