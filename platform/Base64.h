#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Standard Base64 (RFC 4648) with padding. With lineLength > 0 a CR LF pair
// follows every lineLength characters (none after the last line).
std::string EncodeBase64(std::string_view data, int lineLength = 0);

// Decodes Base64, ignoring whitespace and line breaks. Returns nothing for
// text that is not Base64 (a foreign character, bad padding or length).
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace platform
