#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::testing {

// A GIF of one width x height image whose data are `indices` (into a grey
// table of 2^least entries, least 2 to 8), compressed as encoders do: LZW
// codes that widen as the table grows, and a clear code when it is full.
// More or fewer indices than pixels make data that stand for more or fewer.
inline std::string gifBytes(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& indices,
                            int least = 8) {
  std::string out = "GIF89a";
  const auto le16 = [&out](std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
  };
  le16(width);
  le16(height);
  out += static_cast<char>(0x80 | (least - 1));  // a global table of 2^least entries
  out += '\0';
  out += '\0';
  for (int i = 0; i < (1 << least); ++i) out += std::string(3, static_cast<char>(i * 255 / ((1 << least) - 1)));
  out += '\x2C';
  le16(0);
  le16(0);
  le16(width);
  le16(height);
  out += '\0';
  out += static_cast<char>(least);

  std::string data;
  std::uint32_t bits = 0;
  int count = 0;
  const std::uint32_t clear = 1u << least;
  std::uint32_t size = least + 1, last = clear + 1;  // the last code the table holds
  const auto put = [&](std::uint32_t code) {
    bits |= code << count;
    for (count += static_cast<int>(size); count >= 8; count -= 8, bits >>= 8) data += static_cast<char>(bits & 0xFF);
  };
  std::unordered_map<std::uint32_t, std::uint32_t> table;  // (code << 8 | index) -> code
  put(clear);
  if (!indices.empty()) {
    std::uint32_t current = indices[0];
    for (std::size_t i = 1; i < indices.size(); ++i) {
      const std::uint32_t key = current << 8 | indices[i];
      if (const auto found = table.find(key); found != table.end()) {
        current = found->second;
        continue;
      }
      put(current);
      table[key] = ++last;
      if (last >= (1u << size)) ++size;
      if (last == 4095) {
        put(clear);
        table.clear();
        size = least + 1;
        last = clear + 1;
      }
      current = indices[i];
    }
    put(current);
  }
  put(clear + 1);
  if (count > 0) data += static_cast<char>(bits & 0xFF);
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::string block = data.substr(at, 255);
    out += static_cast<char>(block.size());
    out += block;
  }
  out += '\0';
  out += '\x3B';
  return out;
}

}  // namespace platform::testing
