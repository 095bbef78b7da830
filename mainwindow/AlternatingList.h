#pragma once

#include "platform/gui/Color.h"
#include "platform/gui/ListBox.h"

namespace mainwindow {

// A list box that draws selected rows' text bold and white, can fill
// alternate rows with a colour of its own, and hands every cell's background
// on to cellBackgroundPaint; the list itself never draws a background.
class AlternatingList : public platform::ListBox {
  Q_OBJECT

 public:
  using platform::ListBox::ListBox;

 protected:
  bool Event_CellTextPaint(platform::Graphics& g, int row, int column, int x, int y) override;
  bool Event_CellBackgroundPaint(platform::Graphics& g, int row, int column) override;

  // Raised for every cell background after the alternate-row fill, also for
  // row numbers past the last row.
  virtual void cellBackgroundPaint(platform::Graphics&, int /*row*/, int /*column*/) {}

  bool alternateRows = false;
  platform::Color alternateColor;
};

}  // namespace mainwindow
