#include "platform/gui/Timer.h"

#include <QTimer>

#include "platform/gui/EventDispatcher.h"

namespace platform {

Timer::Timer() : timer_(std::make_unique<QTimer>()) {
  QObject::connect(timer_.get(), &QTimer::timeout, [this] {
    if (mode_ == Mode::Single) mode_ = Mode::Off;  // a single shot is spent once it fires
    if (onAction) EventDispatcher::invoke(onAction);
  });
}

Timer::~Timer() = default;

void Timer::setMode(Mode mode) {
  mode_ = mode;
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
