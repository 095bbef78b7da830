/*
 * Sets selected rows' text bold and white and, when alternateRows is on, fills even unselected
 * rows with alternateColor and selected rows with dark blue. Every cell then goes on to
 * cellBackgroundPaint.
 */
#include "mainwindow/AlternatingList.h"

#include "platform/gui/Graphics.h"

namespace mainwindow {

namespace {
constexpr platform::Color kSelectedFill{30, 30, 100};
constexpr platform::Color kSelectedText{255, 255, 255};
constexpr platform::Color kText{0, 0, 0};
}  // namespace

bool AlternatingList::Event_CellTextPaint(platform::Graphics& g, int row, int, int, int) {
  const bool isSelected = selected(row);
  g.setBold(isSelected);
  g.setForeColor(isSelected ? kSelectedText : kText);
  return false;
}

bool AlternatingList::Event_CellBackgroundPaint(platform::Graphics& g, int row, int column) {
  if (alternateRows) {
    // This event also comes for row numbers past the last row, so the listCount test keeps
    // selected from being asked about rows that do not exist.
    const bool isSelected = row < listCount() && selected(row);
    if (row % 2 == 0 && !isSelected) {
      g.setForeColor(alternateColor);
      g.fillRect(0, 0, g.width(), g.height());
    } else if (isSelected) {
      g.setForeColor(kSelectedFill);
      g.fillRect(0, 0, g.width(), g.height());
    }
  }
  cellBackgroundPaint(g, row, column);
  return true;
}

}  // namespace mainwindow
