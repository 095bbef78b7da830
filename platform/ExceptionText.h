#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace platform {

// text, then ": " and what the exception says, when it says anything: a
// failure caught far from where it arose still tells the user why. Every
// catch site that turns an exception into an error text goes through here.
std::string WithCause(std::string_view text, const std::exception& error);

}  // namespace platform
