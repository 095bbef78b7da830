#include "platform/ExceptionText.h"

#include <cerrno>
#include <new>

#include "platform/Exceptions.h"

namespace platform {

std::string WithCause(std::string_view text, const std::exception& error) {
  // The library's own words for a failed allocation name a type, not a cause.
  const std::string cause =
      dynamic_cast<const std::bad_alloc*>(&error) ? SystemErrorText(ENOMEM) : error.what();
  std::string result(text);
  if (!cause.empty()) result += ": " + cause;
  return result;
}

}  // namespace platform
