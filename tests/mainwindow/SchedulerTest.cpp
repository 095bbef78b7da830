#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>

#include "FakeCell.h"
#include "TestApplication.h"
#include "jobs/MyComicCell.h"
#include "jobs/NetworkEventPump.h"
#include "mainwindow/CustomCellListbox.h"
#include "mainwindow/HomeWindow.h"
#include "platform/gui/Timer.h"
#include "tests/platform/net/FixtureServer.h"

namespace {

using mainwindow::HomeWindow;

class Scheduler : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication::get();
    window_ = platform::Window::create<HomeWindow>();
  }
  void TearDown() override {
    if (window_) window_->close();
    TestApplication::get().application().setAutoQuit(false);
  }

  // Closes the window from inside a running job and lets the event loop run,
  // as a job waiting on the network does.
  void closeWhileRunning(FakeCell& cell) {
    window_->close();
    window_.reset();
    QCoreApplication::processEvents();
    cell.state = "done";
  }

  std::vector<std::shared_ptr<FakeCell>> rows(const std::vector<std::string>& states) {
    std::vector<std::shared_ptr<FakeCell>> cells;
    auto* list = window_->comicsListbox();
    for (const std::string& state : states) {
      auto cell = std::make_shared<FakeCell>(state);
      list->addRow("");
      list->setRowTag(list->lastIndex(), std::string("new"));
      list->customCell(list->lastIndex(), 0, cell);
      cells.push_back(cell);
    }
    return cells;
  }
  std::string tag(int row) const {
    return std::any_cast<std::string>(window_->comicsListbox()->rowTag(row));
  }

  std::shared_ptr<HomeWindow> window_;
};

TEST_F(Scheduler, AnEmptyListStartsNothing) { EXPECT_NO_THROW(window_->Timer1_Action()); }

TEST_F(Scheduler, EachTickStartsTheFirstWaitingRowOrStopsAtARunningOne) {
  struct Case {
    std::vector<std::string> states;
    int started;  // -1: none
    int lastVisited;
  };
  const std::vector<Case> cases = {
      {{"done", "Failed", "new", "new"}, 2, 2},
      {{"DONE", "FAILED", "NEW"}, 2, 2},
      {{"New"}, 0, 0},
      {{"done", "working", "new"}, -1, 1},
      {{"Working", "new"}, -1, 0},
      {{"DOWNLOADING", "new"}, -1, 0},
      {{"done", "Failed", "done"}, -1, 2},
  };
  for (const Case& c : cases) {
    window_->close();
    window_ = platform::Window::create<HomeWindow>();
    auto cells = rows(c.states);
    window_->Timer1_Action();
    for (size_t i = 0; i < cells.size(); ++i) {
      EXPECT_EQ(cells[i]->starts, static_cast<int>(i) == c.started ? 1 : 0) << "row " << i;
      // Visited rows hold the state read; the rest keep the tag they had.
      EXPECT_EQ(tag(static_cast<int>(i)), static_cast<int>(i) <= c.lastVisited ? c.states[i] : "new")
          << "row " << i;
    }
    if (c.started >= 0) {
      EXPECT_EQ(cells[c.started]->clicks.back(), std::make_pair(1, 1));
    }
  }
}

TEST_F(Scheduler, RowsRunOneAtATimeInListOrder) {
  auto cells = rows({"done", "Failed", "new", "new"});
  for (auto& cell : cells) cell->onStart = [](FakeCell& c) { c.state = "done"; };
  window_->Timer1_Action();
  EXPECT_EQ(cells[2]->starts, 1);
  EXPECT_EQ(cells[3]->starts, 0);
  window_->Timer1_Action();
  EXPECT_EQ(cells[3]->starts, 1);
  window_->Timer1_Action();
  EXPECT_EQ(cells[0]->starts + cells[1]->starts, 0);
}

TEST_F(Scheduler, ATickNestedInARunningJobStartsNothing) {
  auto cells = rows({"done", "new", "new"});
  cells[1]->onStart = [this](FakeCell& c) {
    c.state = "downloading";
    window_->Timer1_Action();  // delivered while the job waits on a page
    c.state = "done";
  };
  window_->Timer1_Action();
  EXPECT_EQ(cells[1]->starts, 1);
  EXPECT_EQ(cells[2]->starts, 0);
  EXPECT_EQ(tag(1), "downloading");  // the nested tick read the running row
}

TEST_F(Scheduler, AnExceptionFromAJobEndsTheTickOnly) {
  auto cells = rows({"new", "new"});
  cells[0]->onStart = [](FakeCell& c) {
    c.state = "Failed";
    throw std::runtime_error("escaped");
  };
  EXPECT_THROW(window_->Timer1_Action(), std::runtime_error);
  window_->Timer1_Action();
  EXPECT_EQ(cells[1]->starts, 1);
}

TEST_F(Scheduler, ClosingTheWindowDuringAJobDestroysNothingUnderIt) {
  auto cells = rows({"new"});
  std::weak_ptr<HomeWindow> watch = window_;
  cells[0]->onStart = [this](FakeCell& c) { closeWhileRunning(c); };
  HomeWindow* raw = window_.get();
  raw->Timer1_Action();
  EXPECT_EQ(cells[0]->starts, 1);
  QCoreApplication::processEvents();
  EXPECT_TRUE(watch.expired());
}

TEST_F(Scheduler, ClosingTheWindowDuringARestartByClickDestroysNothingUnderIt) {
  auto cells = rows({"Failed"});
  std::weak_ptr<HomeWindow> watch = window_;
  cells[0]->onClick = [this](FakeCell& c) { closeWhileRunning(c); };
  QWidget* viewport = window_->comicsListbox()->viewport();
  window_->comicsListbox()->resize(300, 100);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(40, 30), viewport->mapToGlobal(QPointF(40, 30)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &press);
  ASSERT_EQ(cells[0]->clicks.size(), 1u);
  EXPECT_EQ(cells[0]->clicks[0], std::make_pair(40, 30));
  QCoreApplication::processEvents();
  EXPECT_TRUE(watch.expired());
}

// A job that notes what its row showed each time the list painted it while
// the job waited for its first page.
class PaintNotingJob : public jobs::MyComicCell {
 public:
  using jobs::MyComicCell::MyComicCell;

  bool waiting = false;
  int paints = 0;
  std::vector<std::string> paintedWhileWaiting;  // "state: status line"

  void cellPaint(platform::Graphics& g, std::int32_t row) override {
    ++paints;
    if (waiting) paintedWhileWaiting.push_back(cellState + ": " + titleText);
    jobs::MyComicCell::cellPaint(g, row);
  }
  bool getIssuu(const std::string& address) override {
    waiting = true;
    const bool fetched = jobs::MyComicCell::getIssuu(address);
    waiting = false;
    return fetched;
  }
};

// The real timer starts the job; the page it asks for first trickles in from
// the loopback server for about three seconds, and the ticks that fall due
// meanwhile repaint the row with the job's state and status line.
TEST_F(Scheduler, ARunningRowIsRepaintedWhileItsJobWaitsOnTheNetwork) {
  platform::testing::FixtureServer server;
  platform::testing::ProxyThrough proxy(server);
  jobs::installNetworkEventPump();
  const std::string address = "http://issuu.com/slow?gap=0.8";
  platform::Timer* timer = window_->Timer1();
  timer->setMode(platform::Timer::Mode::Off);
  window_->verifyURL(address);  // the row, and the window grown to show it
  auto* list = window_->comicsListbox();
  auto job = std::make_shared<PaintNotingJob>(address, list->width(), list->rowHeight());
  list->customCell(list->lastIndex(), 0, job);
  // The row as it first shows, so that no paint left over from the window's
  // growth falls into the wait.
  QElapsedTimer clock;
  clock.start();
  while (job->paints == 0 && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  ASSERT_GT(job->paints, 0);

  timer->setMode(platform::Timer::Mode::Multiple);
  clock.restart();
  while ((job->getStatus() == "new" || job->getStatus() == "working") && clock.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  EXPECT_EQ(job->getStatus(), "Failed");  // what trickled in is no document page
  const auto& painted = job->paintedWhileWaiting;
  EXPECT_NE(std::find(painted.begin(), painted.end(), "working: Getting ISSUU Data..."), painted.end())
      << painted.size() << " paints while waiting";
}

}  // namespace
