/*
 * Tests the custom-cell list. Storing a cell tells it its owner, selected rows get a vertical
 * gradient coloured by the list's active and enabled states, and alternate rows can be filled. A
 * cell may take a click before the list selects its row, StartProcess starts a cell, and sorting
 * follows the cells' keys. TestList and TestAlternatingList reach the protected alternate-row
 * settings, and TestList also fixes isActive. Each cell is painted into a 100 x 100 picture
 * prefilled with a sentinel colour, so any pixel left unpainted keeps that colour.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FakeCell.h"
#include "TestApplication.h"
#include "mainwindow/CustomCellListbox.h"
#include "platform/Exceptions.h"
#include "platform/gui/Graphics.h"
#include "platform/gui/Picture.h"

namespace {

using platform::Color;

// Prefill colour: a pixel that still has it after painting was not painted by the list.
constexpr Color kSentinel{10, 200, 10};

// The list with its activity fixed and its protected settings reachable.
class TestList : public mainwindow::CustomCellListbox {
 public:
  // Lets a case choose the active or inactive colours without relying on window focus.
  bool active = true;
  bool isActive() const override { return active; }
  void alternate(Color color) {
    alternateRows = true;
    alternateColor = color;
  }
};

class TestAlternatingList : public mainwindow::AlternatingList {
 public:
  void alternate(Color color) {
    alternateRows = true;
    alternateColor = color;
  }
};

Color pixel(const platform::Picture& picture, int x, int y) {
  return Color::fromQColor(picture.image().pixelColor(x, y));
}

// Paints one cell of the list into a 100 x 100 picture filled with the sentinel.
platform::Picture paint(platform::ListBox& list, int row) {
  platform::Picture picture(100, 100);
  picture.image().fill(kSentinel.toQColor());
  platform::Graphics g(picture);
  // Only column 0 is painted; the fixture's rows are 100 high, the same height as the picture.
  list.paintCell(g, row, 0);
  return picture;
}

class CellList : public ::testing::Test {
 protected:
  void SetUp() override {
    list.setDefaultRowHeight(100);
    for (int i = 0; i < 3; ++i) {
      // Keys 10, 9 and 8, so sorting by key reverses the three rows.
      cells[i] = std::make_shared<FakeCell>("new", 10 - i);
      list.addRow("");
      list.customCell(i, 0, cells[i]);
    }
  }

  // Qt's application object comes first: the list is a widget.
  struct AppReady {
    // ready_ is declared before list, and members are built in declaration order, so the
    // application exists before the widget is made.
    AppReady() { TestApplication::get(); }
  } ready_;
  TestList list;
  std::shared_ptr<FakeCell> cells[3];
};

TEST_F(CellList, StoringACellTellsItItsOwner) {
  EXPECT_EQ(cells[0]->ownerList, &list);
  EXPECT_EQ(list.cellObject(1, 0), cells[1]);

  list.addRow("");
  // Storing a null cell throws NilObjectException and leaves the row without a cell object.
  EXPECT_THROW(list.customCell(3, 0, nullptr), platform::NilObjectException);
  EXPECT_EQ(list.cellObject(3, 0), nullptr);
}

TEST_F(CellList, SelectedRowsGetTheGradientInTheListsActivityColours) {
  struct Case {
    bool active;
    bool enabled;
    int y;
    Color expected;
  };
  const Case cases[] = {
      {true, true, 0, {15, 145, 224}},
      {true, true, 1, {79, 170, 232}},
      {true, true, 50, {40, 144, 224}},
      {true, true, 99, {0, 117, 215}},
      {false, true, 0, {145, 145, 145}},
      {false, true, 1, {167, 167, 167}},
      {false, true, 50, {144, 144, 144}},
      {true, false, 1, {167, 167, 167}},
      {true, false, 50, {144, 144, 144}},
  };
  list.setListIndex(1);
  for (const Case& c : cases) {
    list.active = c.active;
    list.setEnabled(c.enabled);
    EXPECT_EQ(pixel(paint(list, 1), 50, c.y), c.expected)
        << "active " << c.active << " enabled " << c.enabled << " line " << c.y;
  }
  list.setEnabled(true);
  // The cell still paints itself over the selection.
  EXPECT_GT(cells[1]->paints, 0);
}

// Unselected row 0 gets no fill, only the cell's own paint. Row 7 lies past the three rows, so no
// cell is painted for it.
TEST_F(CellList, OnlyTheCellPaintsUnselectedRowsAndNothingPaintsPastTheLast) {
  platform::Picture unselected = paint(list, 0);
  EXPECT_EQ(pixel(unselected, 50, 50), kSentinel);
  EXPECT_EQ(cells[0]->paints, 1);

  platform::Picture past = paint(list, 7);
  EXPECT_EQ(pixel(past, 50, 50), kSentinel);
  for (auto& cell : cells) EXPECT_LE(cell->paints, 1);
}

TEST_F(CellList, AlternateRowsAreFilledWhenSwitchedOn) {
  list.alternate({1, 2, 3});
  EXPECT_EQ(pixel(paint(list, 0), 50, 50), (Color{1, 2, 3}));
  EXPECT_EQ(pixel(paint(list, 1), 50, 50), kSentinel);

  TestAlternatingList plain;
  plain.alternate({1, 2, 3});
  plain.addRow("");
  plain.addRow("");
  plain.setListIndex(0);
  EXPECT_EQ(pixel(paint(plain, 0), 50, 2), (Color{30, 30, 100}));
  EXPECT_EQ(pixel(paint(plain, 1), 50, 2), kSentinel);
}

// A cell that takes the click receives the point and raises CustomCellClick with itself, and
// listIndex stays -1. A cell that refuses, or a row with no cell, lets the list select that row.
TEST_F(CellList, ClicksTheCellTakesLeaveTheSelectionAlone) {
  bool customRaised = false;
  list.CustomCellClick = [&](const mainwindow::CellPtr& cell) { customRaised = cell == cells[0]; };
  cells[0]->takesClicks = true;
  EXPECT_TRUE(list.clickCell(0, 0, 30, 40));
  EXPECT_EQ(cells[0]->clicks.back(), std::make_pair(30, 40));
  EXPECT_TRUE(customRaised);
  EXPECT_EQ(list.listIndex(), -1);

  EXPECT_FALSE(list.clickCell(1, 0, 30, 40));  // refused: the list selects as usual
  EXPECT_EQ(list.listIndex(), 1);

  list.addRow("plain text");
  EXPECT_FALSE(list.clickCell(3, 0, 5, 5));
  EXPECT_EQ(list.listIndex(), 3);
}

// StartProcess calls cellStart at (1,1) and raises CellClick. A row without a cell throws
// NilObjectException, a tag that is not a cell throws IllegalCastException, and row 9 throws
// OutOfBoundsException.
TEST_F(CellList, StartProcessStartsTheCellAtOneOne) {
  bool cellClickRaised = false;
  list.CellClick = [&](const mainwindow::CellPtr&) {
    cellClickRaised = true;
    return false;
  };
  EXPECT_FALSE(list.StartProcess(2, 0));
  EXPECT_EQ(cells[2]->starts, 1);
  EXPECT_EQ(cells[2]->clicks.back(), std::make_pair(1, 1));
  EXPECT_TRUE(cellClickRaised);

  list.addRow("");
  EXPECT_THROW(list.StartProcess(3, 0), platform::NilObjectException);
  list.setCellTag(3, 0, std::string("not a cell"));
  EXPECT_THROW(list.StartProcess(3, 0), platform::IllegalCastException);
  EXPECT_THROW(list.StartProcess(9, 0), platform::OutOfBoundsException);
}

// Ascending by key: the key-8 cell moves to row 0 and the key-10 cell to row 2.
TEST_F(CellList, SortingOrdersRowsByTheCellsKeys) {
  list.sort(0);
  EXPECT_EQ(list.cellObject(0, 0), cells[2]);
  EXPECT_EQ(list.cellObject(2, 0), cells[0]);
}

}  // namespace
