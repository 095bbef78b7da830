#pragma once

#include <exception>
#include <functional>
#include <utility>

namespace platform {

// The one road from Qt into the system's code. Every event, slot and callback
// that Qt delivers runs through invoke(), so no exception ever unwinds through
// a Qt frame: an escaped exception goes to the unhandled-exception handler
// (the application's, once one is registered) and the event loop goes on.
// The handler abandons the event at the point of the exception; whatever the
// handler had changed before stays changed.
class EventDispatcher {
 public:
  // Receives an escaped exception; true means the program goes on. When it
  // answers false (or none is set) the last-resort handler reports the
  // exception on the standard error stream and ends the event loop.
  using UnhandledHandler = std::function<bool(const std::exception&)>;

  static void setUnhandledExceptionHandler(UnhandledHandler handler);

  // Runs fn; never throws.
  static void invoke(const std::function<void()>& fn) noexcept;

  // Runs fn and returns its result, or fallback when it raised.
  template <class R, class F>
  static R invokeFor(R fallback, F&& fn) noexcept {
    R result = fallback;
    invoke([&] { result = std::forward<F>(fn)(); });
    return result;
  }

  // Hands the exception in flight (or the given one) to the handler.
  static void report(std::exception_ptr error) noexcept;
};

}  // namespace platform
