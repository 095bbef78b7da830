#pragma once

#include <functional>
#include <memory>

class QTimer;

namespace platform {

// A timer that runs onAction once (Single) or every period (Multiple) on the
// user-interface thread, through the dispatcher. Ticks go on while an earlier
// action waits in a nested event loop (a page request that runs the
// interface's events): such a tick's action runs nested in the waiting one.
class Timer {
 public:
  enum class Mode { Off = 0,
                    Single = 1,
                    Multiple = 2 };

  Timer();
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  Mode mode() const { return mode_; }
  void setMode(Mode mode);
  int period() const { return period_; }
  void setPeriod(int milliseconds);
  // Restarts the period from now.
  void reset();

  std::function<void()> onAction;

 private:
  void apply();
  void tick();
  void runAction();

  std::unique_ptr<QTimer> timer_;
  bool actionDue_ = false;  // a tick's action waits to run
  Mode mode_ = Mode::Off;
  int period_ = 1000;
};

}  // namespace platform
