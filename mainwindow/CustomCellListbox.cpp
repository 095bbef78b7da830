/*
 * Keeps each cell's object in that cell's tag as a shared pointer and routes list events to it.
 * Clicks and program starts both go through afterCellTook: when the object took the action it
 * raises CustomCellClick and redraws the cell, and otherwise it asks CellClick. Painting draws a
 * gradient behind a selected row before the object paints itself. Sorting subtracts the two
 * objects' compareValue, and help text comes from the object under the pointer.
 */
#include "mainwindow/CustomCellListbox.h"

#include "platform/Exceptions.h"
#include "platform/gui/Graphics.h"

namespace mainwindow {

namespace {

struct GradientColours {
  platform::Color top;
  platform::Color bottom;
  platform::Color topLine;
};

constexpr GradientColours kActive{{80, 171, 233}, {0, 117, 215}, {15, 145, 224}};
constexpr GradientColours kInactive{{168, 168, 168}, {121, 121, 121}, {145, 145, 145}};

// Mixes linearly by i's place in the band. Example: with top 80, bottom 0, i 25 and height 100, a
// is 0.25 and b is 0.75, giving 60. At i equal to height the result is exactly bottom. The caller
// keeps height above zero.
std::uint8_t blend(std::uint8_t top, std::uint8_t bottom, int i, int height) {
  const double a = static_cast<double>(i) / height;
  const double b = static_cast<double>(height - i) / height;
  return static_cast<std::uint8_t>(a * bottom + b * top);
}

}  // namespace

void CustomCellListbox::customCell(int row, int column, CellPtr cell) {
  setCellTag(row, column, cell);
  if (!cell) throw platform::NilObjectException("no cell object to store");
  cell->owner(this);
}

CellPtr CustomCellListbox::cellObject(int row, int column) const {
  const std::any tag = cellTag(row, column);
  // any_cast on a pointer gives null instead of throwing when the tag holds another type, so a
  // plain text cell reads as no cell object.
  const CellPtr* cell = std::any_cast<CellPtr>(&tag);
  return cell ? *cell : nullptr;
}

bool CustomCellListbox::afterCellTook(bool took, int row, int column, const CellPtr& cell) {
  if (took) {
    if (CustomCellClick) CustomCellClick(cell);
    invalidateCell(row, column);
    return true;
  }
  return CellClick ? CellClick(cell) : false;
}

bool CustomCellListbox::Event_CellClick(int row, int column, int x, int y) {
  // Held here so that the cell outlives its row for the length of the click.
  const CellPtr cell = cellObject(row, column);
  if (!cell) return false;
  return afterCellTook(cell->cellClick(x, y), row, column, cell);
}

bool CustomCellListbox::StartProcess(int row, int column) {
  const std::any tag = cellTag(row, column);
  if (!tag.has_value()) throw platform::NilObjectException("the cell holds no object");
  const CellPtr* held = std::any_cast<CellPtr>(&tag);
  if (!held) throw platform::IllegalCastException("the cell holds no cell object");
  const CellPtr cell = *held;
  if (!cell) throw platform::NilObjectException("the cell holds no object");
  return afterCellTook(cell->cellStart(1, 1), row, column, cell);
}

void CustomCellListbox::cellBackgroundPaint(platform::Graphics& g, int row, int column) {
  // Rows past the last one get neither the gradient nor a cell paint.
  if (row > listCount() - 1) return;
  if (selected(row)) gradient(g);
  if (const CellPtr cell = cellObject(row, column)) cell->cellPaint(g, row);
}

bool CustomCellListbox::Event_CompareRows(int row1, int row2, int column, int& result) {
  const CellPtr first = cellObject(row1, column);
  const CellPtr second = cellObject(row2, column);
  if (!first || !second) return false;
  result = first->compareValue() - second->compareValue();
  return true;
}

std::string CustomCellListbox::Event_CellHelp(int row, int column, int x, int y) {
  const CellPtr cell = cellObject(row, column);
  return cell ? cell->cellHelp(x, y) : std::string();
}

void CustomCellListbox::gradient(platform::Graphics& g) {
  const GradientColours& colours = isActive() && isEnabled() ? kActive : kInactive;
  const int height = g.height();
  const int width = g.width();
  // The height > 0 test keeps blend from dividing by zero. The loop runs up to i equal to height,
  // so the last line drawn is pure bottom colour.
  for (int i = 0; height > 0 && i <= height; ++i) {
    g.setForeColor({blend(colours.top.red, colours.bottom.red, i, height),
                    blend(colours.top.green, colours.bottom.green, i, height),
                    blend(colours.top.blue, colours.bottom.blue, i, height)});
    g.drawLine(0, i, width, i);
  }
  g.setForeColor(colours.topLine);
  g.drawLine(0, 0, width, 0);
}

}  // namespace mainwindow
