/*
 * Tests the platform GUI layer over Qt: controls anchored through a resize, tab order, the default
 * button, the application's front-to-back window list, close refusal, deferred destruction,
 * auto-quit, exceptions escaping handlers, and timers. Each test gets a fresh CountingApplication
 * from the fixture and builds windows with Window::create. Tests drive them by sending Qt events
 * directly or by running the event loop, then check state through the platform API.
 */
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QThread>
#include <QWidget>

#include "platform/gui/Application.h"
#include "platform/gui/Controls.h"
#include "platform/gui/EventDispatcher.h"
#include "platform/gui/Timer.h"
#include "platform/gui/Window.h"

namespace {

using namespace platform;

// Keeps the what() text of each exception the application is handed, so tests can count them and
// read their messages.
class CountingApplication : public Application {
 public:
  std::vector<std::string> exceptions;
  bool Event_UnhandledException(const std::exception& e) override {
    exceptions.push_back(e.what());
    return true;
  }
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { app = std::make_unique<CountingApplication>(); }
  // The application goes first, then pending events run, so that windows whose deletion waits on
  // the event loop are gone before the next test.
  void TearDown() override {
    app.reset();
    QCoreApplication::processEvents();
  }
  std::unique_ptr<CountingApplication> app;
};

// A 200 x 100 window with one control per kind of anchoring, and a group box
// whose child keeps to the box's right edge.
class AnchoredWindow : public Window {
 public:
  explicit AnchoredWindow(bool visible = true) : Window(WindowLayout{.width = 200, .height = 100, .visible = visible}) {
    addControl<Label>({"fixed", {10, 10, 50, 20}});
    addControl<Label>({"stretch", {10, 40, 180, 20}, AnchorLeft | AnchorTop | AnchorRight});
    addControl<PushButton>({"corner", {140, 70, 50, 20}, AnchorRight | AnchorBottom});
    addControl<TextArea>({"fill", {60, 10, 70, 50}, AnchorAll});
    addControl<GroupBox>({"box", {0, 60, 120, 40}, AnchorLeft | AnchorRight | AnchorBottom});
    // The trailing "box" puts the check box inside the group box, but its bounds stay in window
    // coordinates, as the left of 90 checked below shows.
    addControl<CheckBox>({"inBox", {90, 70, 20, 20}, AnchorTop | AnchorRight, "box"});
  }
  int closes = 0;
  bool refuse = false;
  // Returning true vetoes the close: close() then answers false and Event_Close is not run.
  bool Event_CancelClose() override { return refuse; }
  void Event_Close() override { ++closes; }
};

// Shown or hidden, the controls stand right as soon as the window is resized.
TEST_F(WindowTest, ControlsKeepTheirAnchoredDistances) {
  for (const bool visible : {true, false}) {
    SCOPED_TRACE(visible ? "shown" : "hidden");
    auto window = Window::create<AnchoredWindow>(visible);
    EXPECT_EQ(window->isVisible(), visible);
    EXPECT_EQ(window->control("inBox")->left(), 90);  // window coordinates inside a box
    // The window grows by 100 wide and 50 high. "stretch" keeps its 10-pixel right margin (180 →
    // 280). "corner" moves by the growth (140,70 → 240,120). "inBox" follows the box down by 50
    // and, anchored right, moves right by the box's 100 of extra width (90,70 → 190,120).
    window->setBounds({0, 0, 300, 150});
    const struct {
      const char* name;
      Rect bounds;
    } expected[] = {
        {"fixed", {10, 10, 50, 20}},
        {"stretch", {10, 40, 280, 20}},
        {"corner", {240, 120, 50, 20}},
        {"fill", {60, 10, 170, 100}},
        {"box", {0, 110, 220, 40}},
        {"inBox", {190, 120, 20, 20}},
    };
    for (const auto& e : expected) {
      Control* c = window->control(e.name);
      EXPECT_EQ((Rect{c->left(), c->top(), c->width(), c->height()}), e.bounds) << e.name;
    }
  }
}

// Focus moves by tab index, through a group box's own controls after the box.
class TabWindow : public Window {
 public:
  // Controls are added out of tab order, so the expected focus order can only come from sorting by
  // tab index, not from the order they were added.
  TabWindow() : Window(WindowLayout{.width = 300, .height = 100}) {
    addControl<TextField>({"second", {0, 0, 50, 20}, AnchorLeft | AnchorTop, {}, {}, 1});
    addControl<GroupBox>({"box", {0, 30, 300, 60}, AnchorLeft | AnchorTop, {}, {}, 2});
    addControl<TextField>({"inner1", {10, 50, 50, 20}, AnchorLeft | AnchorTop, "box", {}, 1});
    addControl<TextField>({"inner0", {70, 50, 50, 20}, AnchorLeft | AnchorTop, "box", {}, 0});
    addControl<TextField>({"first", {60, 0, 50, 20}, AnchorLeft | AnchorTop, {}, {}, 0});
  }
};

TEST_F(WindowTest, FocusFollowsTabIndexes) {
  auto window = Window::create<TabWindow>();
  std::vector<std::string> order;
  QWidget* w = window->control("first")->widget();
  // Walks Qt's focus chain from "first", skipping widgets that take no focus, such as the group
  // box, until four names are collected.
  for (int i = 0; i < 4; ++i, w = w->nextInFocusChain()) {
    while (w->focusPolicy() == Qt::NoFocus) w = w->nextInFocusChain();
    order.push_back(w->objectName().toStdString());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "inner0", "inner1"}));
}

TEST_F(WindowTest, ReturnPressesTheDefaultButtonWhileItIsEnabled) {
  auto window = Window::create<AnchoredWindow>();
  auto* button = window->controlAs<PushButton>("corner");
  int presses = 0;
  button->onAction = [&presses] { ++presses; };
  button->setDefault(true);
  // The same Return event is sent again after the button is disabled; the count must stay at 1.
  QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(window->widget(), &key);
  EXPECT_EQ(presses, 1);
  button->setEnabled(false);
  QCoreApplication::sendEvent(window->widget(), &key);
  EXPECT_EQ(presses, 1);
}

TEST_F(WindowTest, WindowListIsFrontToBackAndAWindowMayRefuseToClose) {
  auto first = Window::create<AnchoredWindow>();
  auto second = Window::create<AnchoredWindow>();
  // The newest window is frontmost until show() raises the other. An index past the last window
  // answers nullptr.
  EXPECT_EQ(app->frontmostWindow(), second);
  first->show();
  EXPECT_EQ(app->frontmostWindow(), first);
  EXPECT_EQ(app->windowAt(1), second);
  EXPECT_EQ(app->windowAt(2), nullptr);

  first->refuse = true;
  EXPECT_FALSE(first->close());
  EXPECT_TRUE(first->isOpen());
  EXPECT_EQ(first->closes, 0);
  first->refuse = false;
  EXPECT_TRUE(first->close());
  // A second close of an already closed window still answers true, but Event_Close does not run
  // again, and only one window is left open.
  EXPECT_TRUE(first->close());  // closing twice runs the close event once
  EXPECT_EQ(first->closes, 1);
  EXPECT_EQ(app->windowCount(), 1);
}

TEST_F(WindowTest, AClosedWindowLivesUntilTheEventLoopRuns) {
  std::weak_ptr<AnchoredWindow> watch;
  {
    auto window = Window::create<AnchoredWindow>();
    watch = window;
    // After close() the last local reference goes, yet the window survives until pending events
    // run.
    window->close();
  }
  EXPECT_FALSE(watch.expired());  // its own handler may still be running
  QCoreApplication::processEvents();
  EXPECT_TRUE(watch.expired());
}

TEST_F(WindowTest, LastWindowClosedQuitsWhenAutoQuitIsOn) {
  auto window = Window::create<AnchoredWindow>();
  app->setAutoQuit(true);
  window->close();
  EXPECT_TRUE(app->isQuitting());
}

TEST_F(WindowTest, DispatcherHandsEscapedExceptionsToTheApplication) {
  auto window = Window::create<AnchoredWindow>();
  auto* button = window->controlAs<PushButton>("corner");
  int reached = 0;
  button->onAction = [&reached] {
    ++reached;
    throw std::runtime_error("handler failed");
  };
  // The exception thrown in onAction does not leave click(); the dispatcher passes it to
  // Event_UnhandledException instead.
  static_cast<QAbstractButton*>(button->widget())->click();  // through Qt's signal
  EXPECT_EQ(reached, 1);
  ASSERT_EQ(app->exceptions.size(), 1u);
  EXPECT_EQ(app->exceptions[0], "handler failed");
  // The first argument is what invokeFor answers when the callable throws, here 7, and the
  // exception is still reported.
  EXPECT_EQ(EventDispatcher::invokeFor(7, []() -> int { throw std::logic_error("x"); }), 7);
  EXPECT_EQ(app->exceptions.size(), 2u);
}

TEST_F(WindowTest, SingleTimerFiresOnceAndSwitchesOff) {
  Timer timer;
  int ticks = 0;
  timer.onAction = [&ticks] { ++ticks; };
  timer.setPeriod(1);
  timer.setMode(Timer::Mode::Single);
  QElapsedTimer waited;
  waited.start();
  while (ticks == 0 && waited.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // One more pass lets a second tick show itself if the single-shot timer failed to switch off.
  QCoreApplication::processEvents();
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(timer.mode(), Timer::Mode::Off);
}

// An action that waits in a nested event loop, as a page request does,
// still sees the ticks that fall due meanwhile, nested in it.
TEST_F(WindowTest, TicksGoOnWhileAnActionWaitsInANestedLoop) {
  Timer timer;
  int depth = 0;
  int nested = 0;
  bool waited = false;
  // Only the first tick waits, spinning a nested event loop for 300 ms. Ticks that fire meanwhile
  // see depth above zero and only count. With a 20 ms period about 15 fall due, and the test asks
  // for at least 5. After the wait, waited makes every later tick return at once.
  timer.onAction = [&] {
    if (depth > 0) {
      ++nested;
      return;
    }
    if (waited) return;
    ++depth;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 300) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(5);
    }
    --depth;
    waited = true;
  };
  timer.setPeriod(20);
  timer.setMode(Timer::Mode::Multiple);
  QElapsedTimer clock;
  clock.start();
  while (!waited && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // The timer is switched off before the checks so no further tick runs the handler.
  timer.setMode(Timer::Mode::Off);
  EXPECT_TRUE(waited);
  EXPECT_GE(nested, 5);
}

}  // namespace
