// The one rule by which a "._" member is an AppleDouble companion.

#include <algorithm>
#include <vector>

#include "archive/entries/AppleDoubleHeader.h"

namespace archive::appledouble {
namespace {

std::uint32_t BigEndian32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

struct Descriptor {
  std::uint32_t id;
  std::uint64_t offset;
  std::uint64_t length;
};

}  // namespace

std::optional<Layout> ReadLayout(std::string_view firstBytes, std::uint64_t memberSize,
                                 std::string& why) {
  const std::uint64_t expected = std::min<std::uint64_t>(memberSize, kHeaderRead);
  if (firstBytes.size() != expected || firstBytes.size() < static_cast<std::size_t>(kDescriptors) ||
      BigEndian32(firstBytes, 0) != kMagic ||
      (BigEndian32(firstBytes, 4) != kVersion1 && BigEndian32(firstBytes, 4) != kVersion2)) {
    why = "Invalid AppleDouble header";
    return std::nullopt;
  }
  const std::size_t count = (std::size_t{static_cast<std::uint8_t>(firstBytes[kEntryCount])} << 8) |
                            static_cast<std::uint8_t>(firstBytes[kEntryCount + 1]);
  const std::uint64_t headerEnd = kDescriptors + count * kDescriptorSize;
  if (headerEnd > firstBytes.size()) {
    why = "Invalid AppleDouble header";
    return std::nullopt;
  }
  std::vector<Descriptor> entries;
  entries.reserve(count);
  Layout layout;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kDescriptors + i * kDescriptorSize;
    const Descriptor entry{BigEndian32(firstBytes, at), BigEndian32(firstBytes, at + 4),
                           BigEndian32(firstBytes, at + 8)};
    // An empty entry holds no bytes, so none of the header's.
    if (entry.length != 0 && entry.offset < headerEnd) {
      why = "AppleDouble entry inside the header";
      return std::nullopt;
    }
    if (entry.offset + entry.length > memberSize) {
      why = entry.id == kEntryResourceFork ? "Inaccessible AppleDouble resource fork entry"
                                           : "Inaccessible AppleDouble entry";
      return std::nullopt;
    }
    for (const Descriptor& other : entries) {
      if (other.id == entry.id) {
        why = "Repeated AppleDouble entry";
        return std::nullopt;
      }
      if (entry.length != 0 && other.length != 0 && entry.offset < other.offset + other.length &&
          other.offset < entry.offset + entry.length) {
        why = "Overlapping AppleDouble entries";
        return std::nullopt;
      }
    }
    if (entry.id == kEntryFinderInfo) {
      if (entry.length < static_cast<std::uint64_t>(kFinderInfoSize)) {
        why = "Invalid AppleDouble FInfo entry";
        return std::nullopt;
      }
      if (entry.offset + kFinderInfoSize > firstBytes.size()) {
        why = "Inaccessible AppleDouble FInfo entry";
        return std::nullopt;
      }
      layout.finderInfoAt = static_cast<std::uint32_t>(entry.offset);
    } else if (entry.id == kEntryResourceFork) {
      layout.forkAt = static_cast<std::uint32_t>(entry.offset);
      layout.forkLength = static_cast<std::uint32_t>(entry.length);
    }
    entries.push_back(entry);
  }
  return layout;
}

}  // namespace archive::appledouble
