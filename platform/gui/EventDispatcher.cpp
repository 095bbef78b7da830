/*
 * Catches exceptions from code run through invoke, or handed to report, and passes them to the
 * registered handler. When no handler is set, the handler declines, or the handler itself throws,
 * the message goes to standard error and a running event loop is told to exit with code 1.
 */
#include "platform/gui/EventDispatcher.h"

#include <cstdio>
#include <stdexcept>

#include <QCoreApplication>

namespace platform {
namespace {

EventDispatcher::UnhandledHandler& handlerSlot() {
  static EventDispatcher::UnhandledHandler handler;
  return handler;
}

// No handler, or one that declined: say what happened and end the loop, as
// an application without a handler would end.
void lastResort(const char* what) noexcept {
  std::fprintf(stderr, "Unhandled exception: %s\n", what);
  if (QCoreApplication::instance() != nullptr) QCoreApplication::exit(1);
}

void deliver(const std::exception& error) noexcept {
  try {
    auto& handler = handlerSlot();
    if (handler && handler(error)) return;
    lastResort(error.what());
  } catch (const std::exception& nested) {
    lastResort(nested.what());
  } catch (...) {
    lastResort("unknown exception in the exception handler");
  }
}

}  // namespace

void EventDispatcher::setUnhandledExceptionHandler(UnhandledHandler handler) {
  handlerSlot() = std::move(handler);
}

void EventDispatcher::invoke(const std::function<void()>& fn) noexcept {
  try {
    fn();
  } catch (...) {
    report(std::current_exception());
  }
}

void EventDispatcher::report(std::exception_ptr error) noexcept {
  try {
    // A null exception_ptr rethrows nothing, so nothing is delivered.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    deliver(e);
  } catch (...) {
    // An exception not derived from std::exception is wrapped, so the handler always receives a
    // std::exception.
    deliver(std::runtime_error(""));
  }
}

}  // namespace platform
