/*
 * Encodes and decodes standard Base64. Encoding packs each three input bytes into a 24-bit chunk,
 * writes it as four alphabet characters with '=' for missing bytes, and then optionally wraps the
 * result with CR LF. Decoding maps each character through a 256-entry table built at compile time,
 * collects 6 bits per symbol and emits a byte whenever 8 are available, then checks the symbol and
 * padding counts.
 */
#include "platform/Base64.h"

#include <array>
#include <cstdint>

namespace platform {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Marks every byte with -1 except the 64 alphabet characters, which map to their positions, so a
// single lookup both validates and decodes.
constexpr std::array<std::int8_t, 256> DecodeTable() {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
}  // namespace

// For "Ma" the chunk is 0x4D6100; its top three 6-bit groups are 19, 22 and 4, giving "TWE", and
// the missing third byte adds "=", so the result is "TWE=".
std::string EncodeBase64(std::string_view data, int lineLength) {
  std::string plain;
  plain.reserve((data.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < data.size(); i += 3) {
    std::uint32_t chunk = static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 16;
    if (i + 1 < data.size()) chunk |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8;
    if (i + 2 < data.size()) chunk |= static_cast<unsigned char>(data[i + 2]);
    plain += kAlphabet[(chunk >> 18) & 63];
    plain += kAlphabet[(chunk >> 12) & 63];
    plain += i + 1 < data.size() ? kAlphabet[(chunk >> 6) & 63] : '=';
    plain += i + 2 < data.size() ? kAlphabet[chunk & 63] : '=';
  }
  // No wrapping is done when lineLength is zero or negative or when the whole text fits on one
  // line.
  if (lineLength <= 0 || plain.size() <= static_cast<std::size_t>(lineLength)) return plain;
  const auto width = static_cast<std::size_t>(lineLength);
  std::string wrapped;
  wrapped.reserve(plain.size() + plain.size() / width * 2);
  // With width 4, ten characters become "abcd", CR LF, "efgh", CR LF, "ij", with no break at the
  // end.
  for (std::size_t i = 0; i < plain.size(); i += width) {
    if (i != 0) wrapped += "\r\n";
    wrapped.append(plain, i, width);
  }
  return wrapped;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  static constexpr auto kTable = DecodeTable();
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t chunk = 0;
  int bits = 0;
  std::size_t symbols = 0;
  std::size_t padding = 0;
  // Whitespace is skipped anywhere, while '=' is only counted, so any later alphabet character
  // makes the text invalid.
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const std::int8_t value = kTable[static_cast<unsigned char>(c)];
    if (value < 0 || padding != 0) return std::nullopt;  // foreign character, or data after '='
    chunk = (chunk << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    ++symbols;
    // The chunk keeps shifting left and old high bits fall off the 32-bit value; only the low bits
    // still to be emitted matter. Bits left over after the last byte are dropped.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((chunk >> bits) & 0xFF);
    }
  }
  // A lone symbol cannot carry a byte; padding must complete the last group.
  if (symbols % 4 == 1 || padding > 2 || (padding != 0 && (symbols + padding) % 4 != 0)) {
    return std::nullopt;
  }
  return out;
}

}  // namespace platform
