#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// The error kinds of the platform layer. Each carries a message (possibly
// empty) and names its own kind, so an unhandled-exception report can say
// what went wrong without RTTI tricks.
class RuntimeException : public std::runtime_error {
 public:
  explicit RuntimeException(std::string message = {});
  ~RuntimeException() override;

  // The message given at construction; empty when none was given.
  const std::string& Message() const noexcept { return message_; }
  // The kind's name, e.g. "RuntimeException" or "OutOfBoundsException".
  virtual std::string_view TypeName() const noexcept;

 private:
  std::string message_;
};

#define PELMORA_DECLARE_EXCEPTION(Name)                                   \
  class Name : public RuntimeException {                                  \
   public:                                                                \
    explicit Name(std::string message = {});                              \
    std::string_view TypeName() const noexcept override { return #Name; } \
  };

// An index, offset or count outside the valid range.
PELMORA_DECLARE_EXCEPTION(OutOfBoundsException)
// A nil reference used where an object is required.
PELMORA_DECLARE_EXCEPTION(NilObjectException)
// Memory could not be allocated.
PELMORA_DECLARE_EXCEPTION(OutOfMemoryException)
// Data is not in the format that was expected.
PELMORA_DECLARE_EXCEPTION(UnsupportedFormatException)
// A function could not be found in a library at run time.
PELMORA_DECLARE_EXCEPTION(FunctionNotFoundException)
// A dictionary key that is not present.
PELMORA_DECLARE_EXCEPTION(KeyNotFoundException)
// An object that is not of the kind a cast asked for.
PELMORA_DECLARE_EXCEPTION(IllegalCastException)

#undef PELMORA_DECLARE_EXCEPTION

// A failed file-system or stream operation, with the errno-style code of the
// cause (0 when there is none) beside the message.
class IOException : public RuntimeException {
 public:
  IOException(int errorNumber, std::string message);
  int ErrorNumber() const noexcept { return errorNumber_; }
  std::string_view TypeName() const noexcept override { return "IOException"; }

 private:
  int errorNumber_;
};

// The system's text for an errno value ("No such file or directory").
std::string SystemErrorText(int errorNumber);

}  // namespace platform
