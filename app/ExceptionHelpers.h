#pragma once

#include <exception>
#include <string>

// Turns an exception that reached the top of an event into a message box.
namespace app::ExceptionHelpers {

// The short text of the exception's kind ("nil object", "out of bounds",
// ...), "runtime error" for every kind not listed.
std::string Kind(const std::exception& error);

// The text the message box shows: "Exception: " kind "." two line ends,
// the message (or "No further details available") and ".".
std::string Report(const std::exception& error);

// Shows Report(error) modally; returns once the user has dismissed it.
void ShowException(const std::exception& error);

// Raises a plain RuntimeException carrying message. Nothing in the system
// calls it: the preferences store, a layer below, raises its own.
[[noreturn]] void RaiseException(const std::string& message);

// The system writes no log.
inline void Log(const std::string&) {}

}  // namespace app::ExceptionHelpers
