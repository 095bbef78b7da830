#pragma once

#include <cstdint>
#include <string>

namespace platform {

class Graphics;
class ListBox;

// An object living in a list cell: it paints itself over the background the
// list drew, answers clicks, reports a state word and can be started by the
// program as if it had been clicked.
class CustomListboxCell {
 public:
  virtual ~CustomListboxCell() = default;

  // x, y: the click in the cell's own coordinates. True: the cell took the
  // click (the list repaints the cell and reports the click handled).
  virtual bool cellClick(std::int32_t x, std::int32_t y) = 0;
  // g spans exactly the cell.
  virtual void cellPaint(Graphics& g, std::int32_t row) = 0;
  // The cell's sort key.
  virtual std::int32_t compareValue() = 0;
  // Told once, when the list stores the cell.
  virtual void owner(ListBox* list) = 0;
  virtual std::string getStatus() = 0;
  // Starts the cell's work without a click; its result means what
  // cellClick's does.
  virtual bool cellStart(std::int32_t x, std::int32_t y) = 0;
  // What the list shows while the pointer rests on (x, y) of the cell;
  // empty for nothing.
  virtual std::string cellHelp(std::int32_t /*x*/, std::int32_t /*y*/) { return {}; }
};

}  // namespace platform
