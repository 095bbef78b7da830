/*
 * Turns the one held error into a code, -1 or 0, and its message for readers.
 */
#include "io/HeldErrorSource.h"

namespace io {

void HeldErrorSource::GetErrorDescription(std::int32_t& code, std::string& message) {
  code = error ? -1 : 0;
  message = !error ? "" : mErrorText.empty() ? kOpenOrReadError
                                             : mErrorText;
}

std::string HeldErrorSource::errorText(const std::string& reason) {
  // An empty reason gives empty text, which GetErrorDescription then shows as the bare text.
  return reason.empty() ? std::string() : std::string(kOpenOrReadError) + ": " + reason;
}

}  // namespace io
