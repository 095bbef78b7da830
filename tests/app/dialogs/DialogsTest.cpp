/*
 * Tests the About box, the Help window and the link label through the shell test fixture, whose
 * application object here is HelpApplication and which records the addresses a link opens.
 * HelpApplication keeps at most one Help window: ShowHelp builds one only when none is held, and
 * the window's closing tells the host to drop it, so the next ShowHelp builds a new one. The About
 * box takes its name colour from the random source in platform::System, which one test replaces
 * with fixed draws and then resets to nullptr. LinkWindow and send drive the label with synthetic
 * Qt events in the label widget's own coordinates.
 */
#include <deque>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QWidget>

#include "app/dialogs/AboutBox.h"
#include "app/dialogs/HelpHost.h"
#include "app/dialogs/HelpWindow.h"
#include "app/dialogs/LinkingStaticText.h"
#include "app/settings/AppStrings.h"
#include "app/settings/Preferences.h"
#include "platform/gui/Screen.h"
#include "platform/gui/System.h"
#include "tests/support/ShellTest.h"

namespace {

using app::AboutBox;
using app::HelpWindow;
using app::LinkingStaticText;

// Keeps one Help window, as the application object does.
class HelpApplication : public shelltest::RecordingApplication, public app::HelpHost {
 public:
  // The one Help window: null until ShowHelp, and null again once that window has closed.
  std::shared_ptr<HelpWindow> help;
  // How many Help windows ShowHelp has built, so a test can tell a reused window from a new one.
  int created = 0;
  void ShowHelp() override {
    if (!help) {
      help = platform::Window::create<HelpWindow>();
      ++created;
    }
    help->show();
  }
  void HelpWindowClosed(HelpWindow& window) override {
    // Drops the held window only when it is the one that closed; any other Help window closing
    // leaves it alone.
    if (help.get() == &window) help.reset();
  }
};

class DialogsTest : public shelltest::ShellTest<HelpApplication> {};

TEST_F(DialogsTest, AboutBoxShowsTheTextsAndALightNameColourEachTime) {
  // Taken in order, the draws give the red, green and blue channels 127, 175 and 222 checked
  // below: the bottom, a middle value and the top of the range that the later loop checks.
  std::deque<double> draws{0.0, 0.5, 0.9999999};
  platform::System::setRandomSource([&draws] {
    const double next = draws.front();
    draws.pop_front();
    return next;
  });
  auto box = platform::Window::create<AboutBox>();
  EXPECT_EQ(box->title(), "About Pelmora");
  EXPECT_EQ(box->txtAppName()->text(), "Pelmora");
  EXPECT_EQ(box->txtAppVersion()->text(), "1.0 (3)");
  EXPECT_EQ(box->txtUrl()->text(), app::AppStrings::AppURL);
  EXPECT_EQ(box->txtAppInfo()->text(), app::AppStrings::AppCopyright());
  EXPECT_EQ(box->txtAppName()->textColor(), (platform::Color{127, 175, 222}));
  EXPECT_EQ(box->defaultButton(), box->btnDone());
  box->btnDone()->push();
  EXPECT_FALSE(box->isOpen());

  // With the real random source back, each of forty boxes must keep every channel within 127 to
  // 222.
  platform::System::setRandomSource(nullptr);
  for (int i = 0; i < 40; ++i) {
    auto another = platform::Window::create<AboutBox>();
    const platform::Color c = another->txtAppName()->textColor();
    for (int channel : {c.red, c.green, c.blue}) {
      EXPECT_GE(channel, 127);
      EXPECT_LE(channel, 222);
    }
    another->close();
  }
}

TEST_F(DialogsTest, AboutBoxKeepsItsPlaceAndSize) {
  // The bounds set before closing are the ones the next About box opens with.
  auto box = platform::Window::create<AboutBox>();
  box->setBounds({30, 40, 500, 200});
  box->close();
  auto again = platform::Window::create<AboutBox>();
  EXPECT_EQ(again->bounds(), (platform::Rect{30, 40, 500, 200}));
  // Anchored to the bottom right, the buttons follow the larger box.
  EXPECT_EQ(again->btnDone()->left(), 350 + 60);
  EXPECT_EQ(again->btnDone()->top(), 123 + 37);
  EXPECT_EQ(again->txtAppInfo()->width(), 399 + 60);
}

TEST_F(DialogsTest, HelpButtonShowsTheOneHelpWindowAndClosesTheBox) {
  // A Help window exists before the box's Help button is pushed, so the test shows that the button
  // reuses it and brings it to the front rather than building a second one.
  app->ShowHelp();
  ASSERT_TRUE(app->help);
  auto* first = app->help.get();
  auto box = platform::Window::create<AboutBox>();
  box->btnHelp()->push();
  EXPECT_FALSE(box->isOpen());
  EXPECT_EQ(app->help.get(), first);
  EXPECT_EQ(app->created, 1);
  EXPECT_EQ(app->frontmostWindow().get(), first);

  // Closing the window reaches HelpWindowClosed, which empties app->help, so the next ShowHelp has
  // to build window number two.
  first->close();
  EXPECT_FALSE(app->help);
  app->ShowHelp();
  EXPECT_EQ(app->created, 2);
}

TEST_F(DialogsTest, HelpWindowStandsSixtyPixelsInsideTheScreenUntilMoved) {
  app->ShowHelp();
  HelpWindow& help = *app->help;
  const platform::Rect screen = platform::Screen::bounds(0);
  // The window's left edge lies 290 + 60 pixels to the left of the right edge of screen 0.
  EXPECT_EQ(help.left(), screen.left + screen.width - 290 - 60);
  EXPECT_EQ(help.title(), "Pelmora Help");
  EXPECT_EQ(help.helpText()->text(),
            "Welcome to Pelmora!\n\nThe help for this software is under construction...\n\n"
            "Please send any problems or suggestions to " +
                std::string(app::AppStrings::AppEmail) + ".");
  EXPECT_TRUE(help.helpText()->isReadOnly());
  // A moved and resized window keeps those bounds across its close and the ShowHelp that builds
  // its successor.
  help.setBounds({10, 20, 300, 250});
  help.close();
  app->ShowHelp();
  EXPECT_EQ(app->help->bounds(), (platform::Rect{10, 20, 300, 250}));
}

// A window holding one link label of 100 x 15.
class LinkWindow : public platform::Window {
 public:
  LinkWindow() : Window(platform::WindowLayout{.width = 200, .height = 100}) {
    link = addControl<LinkingStaticText>({"link", {10, 10, 100, 15}}, "https://example.org/");
    link->setTextColor({10, 20, 30});
  }
  LinkingStaticText* link;
};

// Sends one synthetic event straight to the widget. Enter and Leave carry no position, so x and y
// are ignored for them. A mouse event at (x, y) in the widget's coordinates names the left button,
// and lists it as held except on release, when no button is still down.
void send(QWidget* widget, QEvent::Type type, int x, int y) {
  if (type == QEvent::Enter || type == QEvent::Leave) {
    QEvent event(type);
    QCoreApplication::sendEvent(widget, &event);
    return;
  }
  const QPointF at(x, y);
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &event);
}

TEST_F(DialogsTest, LinkLabelFollowsPressDragAndRelease) {
  using T = QEvent::Type;
  struct Step {
    T type;
    int x, y;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
    // Whether the steps should open the label's address exactly once.
    bool opened;
  } cases[] = {
      {"click", {{T::MouseButtonPress, 5, 5}, {T::MouseButtonRelease, 5, 5}}, true},
      {"drag out and release", {{T::MouseButtonPress, 5, 5}, {T::MouseMove, 150, 5}, {T::MouseButtonRelease, 150, 5}}, false},
      {"out and back in", {{T::MouseButtonPress, 5, 5}, {T::MouseMove, 5, -1}, {T::MouseMove, 100, 15}, {T::MouseButtonRelease, 100, 15}}, true},
      {"just past the right edge", {{T::MouseButtonPress, 5, 5}, {T::MouseMove, 101, 5}, {T::MouseButtonRelease, 101, 5}}, false},
      {"hover only", {{T::Enter, 0, 0}, {T::Leave, 0, 0}}, false},
  };
  // Each case gets a fresh window and an empty list of opened addresses. The edge cases show how
  // far the label reaches: (100, 15) still counts as inside the 100 x 15 label, while (101, 5) and
  // (5, -1) are outside. A release opens the address only when the pointer is inside, and in every
  // case the label ends with no underline and in the colour it was given.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openedURLs.clear();
    auto window = platform::Window::create<LinkWindow>();
    LinkingStaticText* link = window->link;
    // mColorOrig holds the colour set in LinkWindow's constructor, the one the label returns to.
    EXPECT_EQ(link->mColorOrig, (platform::Color{10, 20, 30}));
    for (const Step& s : c.steps) send(link->widget(), s.type, s.x, s.y);
    EXPECT_EQ(openedURLs.size(), c.opened ? 1u : 0u);
    if (c.opened) {
      EXPECT_EQ(openedURLs[0], "https://example.org/");
    }
    EXPECT_FALSE(link->isUnderline());
    EXPECT_EQ(link->textColor(), (platform::Color{10, 20, 30}));
    window->close();
  }
}

TEST_F(DialogsTest, LinkLabelTurnsBlueWhileThePointerIsOverIt) {
  auto window = platform::Window::create<LinkWindow>();
  // Entering the label underlines it and turns it blue. Dragging out of it with the button held
  // drops the underline, and dragging back in brings it back.
  send(window->link->widget(), QEvent::Enter, 0, 0);
  EXPECT_TRUE(window->link->isUnderline());
  EXPECT_EQ(window->link->textColor(), (platform::Color{0, 0, 255}));
  send(window->link->widget(), QEvent::MouseButtonPress, 3, 3);
  send(window->link->widget(), QEvent::MouseMove, 200, 3);
  EXPECT_FALSE(window->link->isUnderline());
  send(window->link->widget(), QEvent::MouseMove, 3, 3);
  EXPECT_TRUE(window->link->isUnderline());
}

}  // namespace
