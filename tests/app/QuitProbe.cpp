// The application as main() starts it, driven through one scenario from
// inside its own event loop, so that a test can check how the process ends
// (QuitTest.cpp runs it as a child process). It lives beside the application
// and so finds the same picture and sounds.
//
//   app_quit_probe <scenario> [address]
//
// Scenarios:
//   idle           Ctrl+Q as soon as the main window is up
//   job-ctrl-q     queue the address, let its job end, then Ctrl+Q
//   job-close      queue the address, let its job end, then close the main window
//   waiting-ctrl-q queue the address and press Ctrl+Q while its job waits
//   help-ctrl-q, about-ctrl-q, preferences-ctrl-q
//                  open that window and press Ctrl+Q in it
//   sound-ctrl-q   play the bundle's sounds as the jobs do, and press Ctrl+Q
//                  at once, while they are still starting
//   job-start-ctrl-q
//                  queue the address and press Ctrl+Q as soon as its job has
//                  played its start sound (steps every millisecond)
//
// It prints "quitting" on its standard output right before the quit command
// and "job <state>" when it stops waiting for the job (the sound scenarios
// print "sounds played: <n>" before quitting); it ends with 3 when
// the scenario cannot go on and with 4 when it is still running after 30 s.

#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "app/Menu.h"
#include "app/Pelmora.h"
#include "app/Startup.h"
#include "app/dialogs/AboutBox.h"
#include "app/dialogs/HelpWindow.h"
#include "app/settings/PreferencesWindow.h"
#include "jobs/BundleResources.h"
#include "mainwindow/CustomCellListbox.h"
#include "mainwindow/HomeWindow.h"

namespace {

std::string gScenario;
std::string gAddress;
int gStep = 0;
std::chrono::steady_clock::time_point gJobStarted;

void fail(const char* why) {
  std::fprintf(stdout, "probe: %s\n", why);
  std::fflush(stdout);
  std::_Exit(3);
}

void say(const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

// Ctrl+Q typed into the window in front, through Qt's shortcut handling.
void pressCtrlQ() {
  QWidget* front = QApplication::activeWindow();
  if (front == nullptr) fail("no active window");
  say("quitting");
  QTest::keyClick(front, Qt::Key_Q, Qt::ControlModifier);
}

std::string jobState(mainwindow::HomeWindow& window) {
  auto* list = window.comicsListbox();
  if (list->listCount() == 0) return {};
  const auto cell = list->cellObject(0, 0);
  return cell ? cell->getStatus() : std::string();
}

// Ctrl+Q in the window that the menu item opens; the About box runs its
// modal loop inside the queued call, and the steps go on meanwhile.
template <class W>
bool quitFrom(const char* itemName) {
  if (gStep++ == 0) {
    const std::string name = itemName;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [name] { app::App().menuBar()->child(name)->action()->trigger(); },
        Qt::QueuedConnection);
    return true;
  }
  const auto front = app::App().frontmostWindow();
  if (dynamic_cast<W*>(front.get()) == nullptr || QApplication::activeWindow() != front->widget())
    return true;  // not in front yet
  pressCtrlQ();
  return false;
}

// One step every 50 ms (every millisecond for job-start-ctrl-q); false once
// the scenario has quit.
bool step() {
  auto window = mainwindow::HomeWindow::existing();
  if (!window || QApplication::activeWindow() == nullptr) return true;  // still starting
  if (gScenario == "idle") {
    pressCtrlQ();
    return false;
  }
  if (gScenario == "help-ctrl-q") return quitFrom<app::HelpWindow>("itemHelp");
  if (gScenario == "about-ctrl-q") return quitFrom<app::AboutBox>("itemAbout");
  if (gScenario == "preferences-ctrl-q") return quitFrom<app::PreferencesWindow>("itemPreferences");
  if (gScenario == "sound-ctrl-q") {
    int played = 0;
    int audible = 0;  // on an audio device; none without one
    for (const auto& sound : {jobs::shuffling(), jobs::open_book(), jobs::zippity()}) {
      jobs::playInterfaceSound(sound);
      played += sound ? sound->timesPlayed() : 0;
      audible += sound && sound->isPlaying() ? 1 : 0;
    }
    say("sounds played: " + std::to_string(played));
    say("sounds audible: " + std::to_string(audible));
    pressCtrlQ();
    return false;
  }
  if (gStep == 0) {
    if (gAddress.empty()) fail("no address");
    window->URLFieldText()->setText(gAddress);
    window->PushButton1()->push();
    gJobStarted = std::chrono::steady_clock::now();
    gStep = 1;
    return true;
  }
  const std::string state = jobState(*window);
  if (gScenario == "job-start-ctrl-q") {
    const auto started = jobs::shuffling();
    const int played = started ? started->timesPlayed() : 0;
    if (played == 0 && (state == "new" || state == "working" || state == "downloading")) return true;
    say("sounds played: " + std::to_string(played));
    say("job " + state);
    pressCtrlQ();
    return false;
  }
  if (gScenario == "waiting-ctrl-q") {
    if (state != "working" || std::chrono::steady_clock::now() - gJobStarted < std::chrono::milliseconds(1500))
      return true;
    say("job " + state);
    pressCtrlQ();
    return false;
  }
  if (state == "new" || state == "working" || state == "downloading") return true;
  say("job " + state);
  if (gScenario == "job-ctrl-q") {
    pressCtrlQ();
  } else if (gScenario == "job-close") {
    say("quitting");
    window->widget()->close();  // as the window's close button does
  } else {
    fail("unknown scenario");
  }
  return false;
}

// Runs while Qt's application object is being made: from here on the steps
// run from its event loop.
void startScenario() {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [] {
        auto* ticker = new QTimer(QCoreApplication::instance());
        QObject::connect(ticker, &QTimer::timeout, ticker, [ticker] {
          if (!step()) ticker->stop();
        });
        ticker->start(gScenario == "job-start-ctrl-q" ? 1 : 50);
      },
      Qt::QueuedConnection);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) fail("no scenario");
  gScenario = argv[1];
  if (argc > 2) gAddress = argv[2];
  alarm(30);
  signal(SIGALRM, [](int) { std::_Exit(4); });
  qAddPreRoutine(startScenario);
  app::RunProcess(argc, argv);
}
