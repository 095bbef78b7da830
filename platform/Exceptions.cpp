/*
 * Defines the constructors and kind names of the platform exceptions, and turns errno values into
 * text.
 */
#include "platform/Exceptions.h"

#include <cstring>
#include <utility>

namespace platform {

// The base class is built first, from a copy of message, so moving message into message_
// afterwards still leaves what() and Message() with the same text.
RuntimeException::RuntimeException(std::string message)
    : std::runtime_error(message), message_(std::move(message)) {}

RuntimeException::~RuntimeException() = default;

std::string_view RuntimeException::TypeName() const noexcept { return "RuntimeException"; }

#define PELMORA_DEFINE_EXCEPTION(Name) \
  Name::Name(std::string message) : RuntimeException(std::move(message)) {}

PELMORA_DEFINE_EXCEPTION(OutOfBoundsException)
PELMORA_DEFINE_EXCEPTION(NilObjectException)
PELMORA_DEFINE_EXCEPTION(OutOfMemoryException)
PELMORA_DEFINE_EXCEPTION(UnsupportedFormatException)
PELMORA_DEFINE_EXCEPTION(FunctionNotFoundException)
PELMORA_DEFINE_EXCEPTION(KeyNotFoundException)
PELMORA_DEFINE_EXCEPTION(IllegalCastException)

#undef PELMORA_DEFINE_EXCEPTION

IOException::IOException(int errorNumber, std::string message)
    : RuntimeException(std::move(message)), errorNumber_(errorNumber) {}

// The returned pointer, into buffer or to a static string, is copied into the result before buffer
// goes out of scope.
std::string SystemErrorText(int errorNumber) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  return strerror_r(errorNumber, buffer, sizeof buffer);
}

}  // namespace platform
