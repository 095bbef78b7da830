/*
 * Tests the fixed local and central header structures of ZipConfig. SetStringValue loads one from
 * raw bytes and StringValue writes it back; each takes a flag saying whether the bytes are
 * little-endian, so true passes bytes through unchanged and false reverses each field by its own
 * width. Counting bytes make every position distinct, so a wrong width or order shows in the
 * output. The tests also check two static switches, named fields at their record offsets, and zero
 * padding of short input.
 */
#include "archive/entries/ZipConfig.h"

#include <gtest/gtest.h>

#include <string>

namespace archive {
namespace {

// Byte i holds i, so each of the 30 or 46 positions is unique.
std::string countingBytes(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i);
  return bytes;
}

// Builds the expected swap of 0, 1, 2, ... from the widths of the fields.
std::string swappedCounting(std::initializer_list<int> widths) {
  std::string out;
  int at = 0;
  for (int width : widths) {
    // Reverses each field in place: widths {4, 2} give bytes 3, 2, 1, 0, 5, 4.
    for (int i = width - 1; i >= 0; --i) out += static_cast<char>(at + i);
    at += width;
  }
  return out;
}

TEST(ZipConfigTest, SwitchesStartAsTheWriterExpects) {
  EXPECT_FALSE(ZipConfig::EmulateOSXRenaming);
  EXPECT_TRUE(ZipConfig::EnableZipIt2_2_2_UnicodeSupport);
}

TEST(ZipConfigTest, LittleEndianBytesRoundTripUnchanged) {
  const std::string local = countingBytes(30);
  ZipConfig::ShortFileHeader shortHeader;
  shortHeader.SetStringValue(true, local);
  EXPECT_EQ(shortHeader.StringValue(true), local);

  const std::string central = countingBytes(46);
  ZipConfig::LongFileHeader longHeader;
  longHeader.SetStringValue(true, central);
  EXPECT_EQ(longHeader.StringValue(true), central);
}

TEST(ZipConfigTest, FieldsReadTheRecordLayout) {
  // A central record as the engine writes one: version 20 made by Unix.
  std::string record(46, '\0');
  const unsigned char head[] = {0x50, 0x4B, 0x01, 0x02, 20, 3, 20, 0, 8, 0, 8, 0};
  record.replace(0, sizeof head, reinterpret_cast<const char*>(head), sizeof head);
  // Bytes 42 and 45 are the low and high ends of the four bytes read as localHeaderOffset, which
  // therefore comes to 0x01000010.
  record[42] = 0x10;
  record[45] = 0x01;
  ZipConfig::LongFileHeader h;
  h.SetStringValue(true, record);
  // Packed fields are copied out: a reference to one may be misaligned.
  EXPECT_EQ(std::uint32_t{h.signature}, ZipConfig::LongFileHeader::kSignature);
  // Bytes 4 and 5, 20 then 3, read little-endian as 0x0314.
  EXPECT_EQ(std::uint16_t{h.versionMadeBy}, 0x0314);
  EXPECT_EQ(std::uint16_t{h.flags}, 8);
  EXPECT_EQ(std::uint16_t{h.method}, 8);
  EXPECT_EQ(std::uint32_t{h.localHeaderOffset}, 0x01000010u);
}

TEST(ZipConfigTest, BigEndianSwapsEachFieldByItself) {
  // Field widths of the local header, summing to 30.
  const std::string swappedLocal = swappedCounting({4, 2, 2, 2, 2, 2, 4, 4, 4, 2, 2});
  ZipConfig::ShortFileHeader shortHeader;
  shortHeader.SetStringValue(false, countingBytes(30));
  EXPECT_EQ(shortHeader.StringValue(true), swappedLocal);
  EXPECT_EQ(shortHeader.StringValue(false), countingBytes(30));

  // Field widths of the central record, summing to 46.
  const std::string swappedCentral =
      swappedCounting({4, 2, 2, 2, 2, 2, 2, 4, 4, 4, 2, 2, 2, 2, 2, 4, 4});
  ZipConfig::LongFileHeader longHeader;
  longHeader.SetStringValue(true, countingBytes(46));
  EXPECT_EQ(longHeader.StringValue(false), swappedCentral);
  // Reading big-endian bytes leaves the structure itself alone.
  EXPECT_EQ(longHeader.StringValue(true), countingBytes(46));
  // Swapping twice restores every field.
  longHeader.EndianSwap();
  longHeader.EndianSwap();
  EXPECT_EQ(longHeader.StringValue(true), countingBytes(46));
}

TEST(ZipConfigTest, ShortInputLeavesZerosInsteadOfReadingPastIt) {
  ZipConfig::ShortFileHeader h;
  // Only four of the 30 bytes are given.
  h.SetStringValue(true, std::string("PK\x03\x04", 4));
  EXPECT_EQ(std::uint32_t{h.signature}, ZipConfig::ShortFileHeader::kSignature);
  EXPECT_EQ(h.StringValue(true), std::string("PK\x03\x04", 4) + std::string(26, '\0'));
}

}  // namespace
}  // namespace archive
