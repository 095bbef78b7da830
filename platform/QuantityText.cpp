/*
 * Formats counts and byte sizes for messages: grouped digits, a noun chosen by count, or an exact
 * binary unit.
 */
#include "platform/QuantityText.h"

namespace platform {

std::string GroupedDigits(std::uint64_t count) {
  const std::string digits = std::to_string(count);
  std::string grouped;
  grouped.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit followed by a multiple of three digits: 1234567 gives
    // 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string CountText(std::uint64_t count, std::string_view one, std::string_view many) {
  return GroupedDigits(count) + " " + std::string(count == 1 ? one : many);
}

std::string SizeText(std::uint64_t bytes) {
  static constexpr struct {
    int shift;
    const char* unit;
  } kUnits[] = {{30, " GiB"}, {20, " MiB"}, {10, " KiB"}};
  for (const auto& unit : kUnits) {
    const std::uint64_t size = std::uint64_t{1} << unit.shift;
    // Only exact multiples qualify: 1,572,864 bytes is 1.5 MiB, so it reads 1536 KiB; zero passes
    // no unit and reads 0 bytes.
    if (bytes >= size && bytes % size == 0) return std::to_string(bytes >> unit.shift) + unit.unit;
  }
  return GroupedDigits(bytes) + " bytes";
}

}  // namespace platform
