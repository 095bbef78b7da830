/*
 * Checks the CRC-16 calculator built with polynomial 0x1021 in three ways: against the check
 * values of four variants, against its own input-reflection switch, and through the static CCITT
 * over a range of a MemoryBlock, including that range's bounds. The last test builds a 128-byte
 * header, has Python's binascii.crc_hqx checksum the same bytes, and compares the two results.
 */
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "io/clsCRC16.h"
#include "platform/Exceptions.h"
#include "platform/MemoryBlock.h"

namespace io {
namespace {

// The catalogued check values of "123456789" for the CRC-16 variants the
// calculator's switches reach with polynomial 0x1021.
TEST(clsCRC16, CatalogueCheckValues) {
  const struct {
    const char* name;
    std::uint16_t start;
    bool reflect;
    std::uint16_t finalXor;
    std::uint16_t expected;
  } cases[] = {
      {"XMODEM", 0x0000, false, 0x0000, 0x31C3},
      {"KERMIT", 0x0000, true, 0x0000, 0x2189},
      {"X-25", 0xFFFF, true, 0xFFFF, 0x906E},
      {"CCITT-FALSE", 0xFFFF, false, 0x0000, 0x29B1},
  };
  // One calculator serves every case; only the start value, the reflection and the final XOR
  // change per call.
  const clsCRC16 crc(0x1021);
  for (const auto& c : cases) {
    // Input and output reflection are passed the same flag, since each variant listed turns both
    // or neither.
    EXPECT_EQ(crc.CRC16("123456789", c.start, c.reflect, c.reflect, c.finalXor), c.expected)
        << c.name;
  }
}

TEST(clsCRC16, InputReflectionTurnsTheBitsOfEachByte) {
  const clsCRC16 crc(0x1021);
  // Reflecting the byte 0x01 gives 0x80, so with output reflection off both calls must agree.
  EXPECT_EQ(crc.CRC16("\x01", 0, true, false, 0), crc.CRC16("\x80", 0, false, false, 0));
}

TEST(clsCRC16, CcittOverABlockRange) {
  platform::MemoryBlock block(std::string("xx123456789yy"));
  // Offset 2 and length 9 select "123456789" out of the padding, and the expected value is the
  // XMODEM case above.
  EXPECT_EQ(clsCRC16::CCITT(block, 2, 9), 0x31C3);
  // A zero-length range gives 0.
  EXPECT_EQ(clsCRC16::CCITT(block, 0, 0), 0);
  // 8 + 9 = 17 runs past the 13-byte block, and a negative offset is refused the same way.
  EXPECT_THROW(clsCRC16::CCITT(block, 8, 9), platform::OutOfBoundsException);
  EXPECT_THROW(clsCRC16::CCITT(block, -1, 2), platform::OutOfBoundsException);
}

// A MacBinary III header checked against Python's binascii.crc_hqx, an
// independent CRC-16/XMODEM.
TEST(clsCRC16, MacBinaryHeaderChecksumMatchesThePeer) {
  platform::MemoryBlock header(128);
  // Integer fields are stored big-endian.
  header.SetLittleEndian(false);
  const std::string name = "Page 001.jpg";
  header.SetUInt8Value(1, static_cast<std::uint8_t>(name.size()));
  header.SetStringValue(2, static_cast<std::int32_t>(name.size()), name);
  header.SetStringValue(65, 4, "JPEG");
  header.SetStringValue(69, 4, "ogle");
  header.SetUInt32Value(83, 123456);
  header.SetUInt32Value(91, 3600000000u);
  header.SetStringValue(102, 4, "mBIN");
  header.SetUInt8Value(122, 130);
  header.SetUInt8Value(123, 129);

  testing::ScratchFolder scratch;
  // Only the first 124 of the 128 bytes are checksummed, both here and on the Python side.
  scratch.WriteFile("header.bin", header.StringValue(0, 124));
  // The script writes the CRC in decimal to crc.txt, which is read back with stoi.
  ASSERT_TRUE(testing::RunPython(
      "import sys,binascii; open(sys.argv[2],\"w\").write(str(binascii.crc_hqx(open(sys.argv[1],\"rb\").read(), 0)))",
      scratch.Path("header.bin"), scratch.Path("crc.txt")));
  EXPECT_EQ(clsCRC16::CCITT(header, 0, 124), std::stoi(scratch.ReadFile("crc.txt")));
}

}  // namespace
}  // namespace io
