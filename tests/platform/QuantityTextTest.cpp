/*
 * Checks the text helpers for quantities: GroupedDigits puts commas between groups of three
 * digits, up to the largest 64-bit value; SizeText names a size in the largest binary unit it
 * fills exactly, else in grouped bytes; CountText joins a grouped count with the singular noun
 * only for one.
 */
#include "platform/QuantityText.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Groups are counted from the right, so 65535 becomes 65,535, and zero and counts below 1000 take
// no comma.
TEST(QuantityTextTest, CountsAreGroupedByThrees) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {65535, "65,535"},
      {200000, "200,000"},
      {1234567, "1,234,567"},
      {18446744073709551615u, "18,446,744,073,709,551,615"},
  };
  for (const auto& [count, text] : cases) EXPECT_EQ(GroupedDigits(count), text) << count;
}

// A size that is no whole number of a unit stays in the smaller one: 1536 is no whole KiB, so it
// stays in bytes, and 1 MiB plus 1 KiB is 1025 KiB, with no comma.
TEST(QuantityTextTest, SizesTakeTheLargestWholeUnit) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 bytes"},
      {1000, "1,000 bytes"},
      {1024, "1 KiB"},
      {1536, "1,536 bytes"},
      {std::uint64_t{256} << 10, "256 KiB"},
      {std::uint64_t{64} << 20, "64 MiB"},
      {(std::uint64_t{1} << 20) + 1024, "1025 KiB"},
      {std::uint64_t{4} << 30, "4 GiB"},
      {(std::uint64_t{4} << 30) - 1, "4,294,967,295 bytes"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(SizeText(bytes), text) << bytes;
}

TEST(QuantityTextTest, CountedNounsAgreeWithTheirCount) {
  // Zero takes the plural like any count but one.
  EXPECT_EQ(CountText(1, "second", "seconds"), "1 second");
  EXPECT_EQ(CountText(0, "second", "seconds"), "0 seconds");
  EXPECT_EQ(CountText(10000, "entry", "entries"), "10,000 entries");
}

}  // namespace
}  // namespace platform
