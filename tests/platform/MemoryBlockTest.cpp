/*
 * Tests MemoryBlock's integer accessors in both byte orders, its bounds checks that raise
 * OutOfBoundsException, and its resizing and fixed-width string fields.
 */
#include "platform/MemoryBlock.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/Exceptions.h"

namespace platform {
namespace {

TEST(MemoryBlockTest, IntegersInBothByteOrders) {
  MemoryBlock block(8);
  // A new block starts little-endian, so 0x11223344 is stored as 44 33 22 11.
  EXPECT_TRUE(block.LittleEndian());
  block.SetUInt32Value(0, 0x11223344);
  EXPECT_EQ(block.StringValue(0, 4), "\x44\x33\x22\x11");
  block.SetLittleEndian(false);
  // Switching the order reads the same bytes big-endian, giving 0x44332211.
  EXPECT_EQ(block.UInt32Value(0), 0x44332211u);
  block.SetUInt16Value(4, 0xABCD);
  EXPECT_EQ(block.Byte(4), 0xAB);
  block.SetInt16Value(6, -2);
  EXPECT_EQ(block.UInt16Value(6), 0xFFFE);
  EXPECT_EQ(block.Int16Value(6), -2);
  block.SetInt32Value(0, -1);
  EXPECT_EQ(block.UInt32Value(0), 0xFFFFFFFFu);
}

TEST(MemoryBlockTest, EveryAccessOutsideTheBlockRaises) {
  MemoryBlock block(4);
  // Each case reaches past byte 3. For example, UInt32Value(1) needs bytes 1 to 4, and
  // UInt64Value(0) needs 8 bytes.
  const std::function<void()> outside[] = {
      [&] { block.Byte(4); },
      [&] { block.Byte(-1); },
      [&] { block.UInt16Value(3); },
      [&] { block.UInt32Value(1); },
      [&] { block.SetUInt32Value(2, 0); },
      [&] { block.UInt64Value(0); },
      [&] { block.StringValue(2, 3); },
      [&] { block.StringValue(0, -1); },
      [&] { block.SetStringValue(4, 1, "x"); },
      [&] { block.SetSize(-1); },
  };
  for (std::size_t i = 0; i < std::size(outside); ++i) {
    EXPECT_THROW(outside[i](), OutOfBoundsException) << "case " << i;
  }
  EXPECT_NO_THROW(block.UInt32Value(0));
  // A zero-length read at offset 4, the end of the block, is allowed.
  EXPECT_NO_THROW(block.StringValue(4, 0));
}

TEST(MemoryBlockTest, ResizingKeepsBytesAndZeroFills) {
  MemoryBlock block(std::string_view("abcd"));
  // Growing the block keeps "abcd" and fills the new bytes with zeros.
  block.SetSize(6);
  EXPECT_EQ(block.ToString(), std::string("abcd\0\0", 6));
  block.SetSize(2);
  EXPECT_EQ(block.ToString(), "ab");
  EXPECT_THROW(block.Byte(2), OutOfBoundsException);
  block.SetSize(4);
  block.SetStringValue(0, 4, "xy");  // shorter: zero-padded within the field
  EXPECT_EQ(block.ToString(), std::string("xy\0\0", 4));
  block.SetStringValue(0, 2, "12345");  // longer: cut to the field
  EXPECT_EQ(block.ToString(), std::string("12\0\0", 4));
}

}  // namespace
}  // namespace platform
