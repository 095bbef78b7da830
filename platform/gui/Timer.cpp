#include "platform/gui/Timer.h"

#include <QTimer>

#include "platform/gui/EventDispatcher.h"

namespace platform {

Timer::Timer() : timer_(std::make_unique<QTimer>()) {
  QObject::connect(timer_.get(), &QTimer::timeout, [this] { tick(); });
}

Timer::~Timer() = default;

// Qt holds back a timer's next timeout for as long as its handler runs, so
// an action run from here would stop its own timer while it waits. The
// action runs from a queued call instead, and the timer's event is over at
// once.
void Timer::tick() {
  if (mode_ == Mode::Single) mode_ = Mode::Off;  // a single shot is spent once it fires
  if (actionDue_) return;                        // one waiting action is enough
  actionDue_ = true;
  QMetaObject::invokeMethod(
      timer_.get(), [this] { runAction(); }, Qt::QueuedConnection);
}

void Timer::runAction() {
  if (!actionDue_) return;  // switched off meanwhile
  actionDue_ = false;
  if (onAction) EventDispatcher::invoke(onAction);
}

void Timer::setMode(Mode mode) {
  mode_ = mode;
  if (mode == Mode::Off) actionDue_ = false;
  apply();
}

void Timer::setPeriod(int milliseconds) {
  period_ = milliseconds < 0 ? 0 : milliseconds;
  apply();
}

void Timer::reset() { apply(); }

void Timer::apply() {
  if (mode_ == Mode::Off) return timer_->stop();
  timer_->setSingleShot(mode_ == Mode::Single);
  timer_->start(period_);
}

}  // namespace platform
