#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/gui/CustomListboxCell.h"

// A list cell that records what the list asks of it.
class FakeCell : public platform::CustomListboxCell {
 public:
  explicit FakeCell(std::string initialState = "new", int key = 0)
      : state(std::move(initialState)), value(key) {}

  std::string state;
  int value;
  bool takesClicks = false;
  int starts = 0;
  int paints = 0;
  std::vector<std::pair<int, int>> clicks;
  platform::ListBox* ownerList = nullptr;
  // Runs inside cellStart, as a job runs inside the start.
  std::function<void(FakeCell&)> onStart;
  // Runs inside cellClick, as a restarted job runs inside the click.
  std::function<void(FakeCell&)> onClick;

  bool cellClick(std::int32_t x, std::int32_t y) override {
    clicks.emplace_back(x, y);
    if (onClick) onClick(*this);
    return takesClicks;
  }
  void cellPaint(platform::Graphics&, std::int32_t) override { ++paints; }
  std::int32_t compareValue() override { return value; }
  void owner(platform::ListBox* list) override { ownerList = list; }
  std::string getStatus() override { return state; }
  bool cellStart(std::int32_t x, std::int32_t y) override {
    clicks.emplace_back(x, y);
    ++starts;
    if (onStart) onStart(*this);
    return false;
  }
};
