#pragma once

#include <cstdint>
#include <string>

#include "io/SeqDataInputStream.h"

namespace io {

// What the file and link readers share: one held error, code -1 with the
// text "open or read error", then ": " and the system's reason where there
// is one.
class HeldErrorSource : public SeqDataInputStream {
 public:
  void ClearError() override {
    error = false;
    mErrorText.clear();
  }
  void GetErrorDescription(std::int32_t& code, std::string& message) override;
  bool HadError() override { return error; }

 protected:
  static constexpr const char* kOpenOrReadError = "open or read error";
  // The held error's text for the system's reason; empty (the bare text)
  // when the system gave none.
  static std::string errorText(const std::string& reason);

  bool error = false;
  std::string mErrorText;  // the held error's text; empty for the bare one
};

}  // namespace io
