#pragma once

#include <functional>
#include <memory>

#include "mainwindow/AlternatingList.h"
#include "platform/gui/CustomListboxCell.h"

namespace mainwindow {

using CellPtr = std::shared_ptr<platform::CustomListboxCell>;

// A list whose cells hold objects that paint themselves, take clicks and can
// be started by the program. The cell object of (row, column) lives in that
// cell's tag, which keeps it alive; a cell without one is a plain text cell.
// A selected row gets a vertical gradient behind its cell objects.
class CustomCellListbox : public AlternatingList {
  Q_OBJECT

 public:
  using AlternatingList::AlternatingList;

  // Stores cell in (row, column) and tells it its owner. A null cell is
  // stored and then refused with NilObjectException.
  void customCell(int row, int column, CellPtr cell);
  // The cell object of (row, column), or nullptr when the cell holds none.
  CellPtr cellObject(int row, int column) const;
  // Starts the cell's work as if it had been clicked at (1, 1). A cell that
  // holds no cell object raises NilObjectException, one that holds another
  // kind of object IllegalCastException.
  bool StartProcess(int row, int column);

  // The events this list raises for the window that places it. CellClick
  // answers false while nobody handles it.
  std::function<void(const CellPtr&)> CustomCellClick;
  std::function<bool(const CellPtr&)> CellClick;

 protected:
  bool Event_CellClick(int row, int column, int x, int y) override;
  void cellBackgroundPaint(platform::Graphics& g, int row, int column) override;
  bool Event_CompareRows(int row1, int row2, int column, int& result) override;
  std::string Event_CellHelp(int row, int column, int x, int y) override;
  void gradient(platform::Graphics& g);

 private:
  bool afterCellTook(bool took, int row, int column, const CellPtr& cell);
};

}  // namespace mainwindow
