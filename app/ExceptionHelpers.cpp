/*
 * Classifies an exception by a short kind text and builds the text of the message box shown for an
 * exception that reached the top of an event. Kind walks a fixed table in order. Each row matches
 * either by a class test or by the kind name that a platform RuntimeException reports, and the
 * first row that matches wins; with no match the kind is "runtime error". Report joins that kind
 * with the exception's message, taking what() for exceptions that are not RuntimeException, and
 * ShowException hands the result to a modal message box.
 */
#include "app/ExceptionHelpers.h"

#include <new>
#include <stdexcept>
#include <string_view>
#include <typeinfo>

#include "platform/Exceptions.h"
#include "platform/gui/MessageBox.h"

namespace app::ExceptionHelpers {
namespace {

// True when the dynamic type of error is T or derives from T. Its signature fits the KindRow
// function pointer, so is<T> can serve as a row test on its own.
template <class T>
bool is(const std::exception& error) {
  return dynamic_cast<const T*>(&error) != nullptr;
}

// Kinds this system defines as classes are tested by class; the others go by
// the kind name their class reports, so a layer that adds such a kind (a
// regular-expression or JSON reader) is recognised without being linked here.
struct KindRow {
  bool (*test)(const std::exception&);
  std::string_view typeName;
  const char* text;
};

// The test for rows that are recognised only by the kind name an exception reports.
bool never(const std::exception&) { return false; }

// The first matching row returns, so order matters only where two rows could match. Standard
// library exceptions share a row with their platform counterparts: a std::out_of_range yields "out
// of bounds".
constexpr KindRow kKinds[] = {
    {never, "EndException", "end error"},
    {[](const std::exception& e) { return is<platform::IllegalCastException>(e) || is<std::bad_cast>(e); },
     "IllegalCastException", "illegal cast"},
    {never, "InvalidParentException", "invalid parent"},
    {never, "KeyChainException", "KeyChain error"},
    {is<platform::KeyNotFoundException>, "KeyNotFoundException", "key not found"},
    {is<platform::NilObjectException>, "NilObjectException", "nil object"},
    {never, "NoOpenTransportException", "no open transport"},
    {never, "OLEException", "OLE error"},
    {[](const std::exception& e) { return is<platform::OutOfBoundsException>(e) || is<std::out_of_range>(e); },
     "OutOfBoundsException", "out of bounds"},
    {[](const std::exception& e) { return is<platform::OutOfMemoryException>(e) || is<std::bad_alloc>(e); },
     "OutOfMemoryException", "out of memory"},
    {never, "RegExSearchPatternException", "RegEx search pattern"},
    {never, "RegExException", "RegEx error"},
    {never, "RegistryAccessErrorException", "Registry access error"},
    {never, "ServiceNotAvailableException", "service not available"},
    {never, "ShellNotAvailableException", "shell not available"},
    {never, "ShellNotRunningException", "shell not running"},
    {never, "SOAPException", "SOAP error"},
    {never, "StackOverflowException", "stack overflow"},
    {never, "TypeMismatchException", "type mismatch"},
    {is<platform::UnsupportedFormatException>, "UnsupportedFormatException", "unsupported format"},
    {never, "XMLDOMException", "XML DOM error"},
    {never, "XMLException", "XML error"},
    {never, "XMLReaderException", "XML reader error"},
    {never, "JSONException", "JSON error"},
};

}  // namespace

std::string Kind(const std::exception& error) {
  const auto* runtime = dynamic_cast<const platform::RuntimeException*>(&error);
  // For an exception that is not a RuntimeException the name stays empty. No row has an empty
  // typeName, so only class tests can match such an exception.
  const std::string_view typeName = runtime != nullptr ? runtime->TypeName() : std::string_view();
  for (const KindRow& row : kKinds)
    if (row.test(error) || row.typeName == typeName) return row.text;
  return "runtime error";
}

std::string Report(const std::exception& error) {
  const auto* runtime = dynamic_cast<const platform::RuntimeException*>(&error);
  std::string message = runtime != nullptr ? runtime->Message() : std::string(error.what());
  // Without this, an empty message would leave the box with a bare ".". For example,
  // NilObjectException with no message gives "Exception: nil object.\n\nNo further details
  // available.".
  if (message.empty()) message = "No further details available";
  return "Exception: " + Kind(error) + ".\n\n" + message + ".";
}

void ShowException(const std::exception& error) { platform::MessageBox::show(Report(error)); }

void RaiseException(const std::string& message) { throw platform::RuntimeException(message); }

}  // namespace app::ExceptionHelpers
