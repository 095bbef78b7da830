#pragma once

#include <cstdint>

#include <QColor>

namespace platform {

// An opaque RGB colour, 8 bits a channel.
struct Color {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  // From the packed form 0xRRGGBB; bits above bit 23 are ignored.
  static constexpr Color fromRgb(std::uint32_t rgb) {
    return {static_cast<std::uint8_t>((rgb >> 16) & 0xFF), static_cast<std::uint8_t>((rgb >> 8) & 0xFF),
            static_cast<std::uint8_t>(rgb & 0xFF)};
  }
  constexpr std::uint32_t rgb() const {
    return (std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) | std::uint32_t{blue};
  }
  QColor toQColor() const { return QColor(red, green, blue); }
  static Color fromQColor(const QColor& c) {
    return {static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
            static_cast<std::uint8_t>(c.blue())};
  }

  friend constexpr bool operator==(const Color&, const Color&) = default;
};

}  // namespace platform
