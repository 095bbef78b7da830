// MacBinary III headers and ZipIt extra-field records.

#include "EngineTestSupport.h"
#include "archive/entries/ZipExtraField.h"
#include "io/clsCRC16.h"
#include "platform/Exceptions.h"
#include "platform/FileManager.h"

using namespace enginetest;

namespace {

// Checks the two kinds of Mac metadata the archive builds: 128-byte MacBinary III headers and
// ZipIt extra-field records. Header builds a header from the fixed sizes 10 and 3, type TEXT and
// creator ttxt for a given name, and BigEndian32 reads its multi-byte fields back. The disk-item
// tests let the archive take names, lengths and Finder information from real files instead. The
// last test needs user extended attributes to store Finder information and skips itself where
// setting them fails.
std::string Header(archive::ZipArchive& zar, const std::string& name,
                   platform::DatePtr modified = nullptr) {
  return zar.MakeMacBinaryHeader(10, 3, name, "TEXT", "ttxt", nullptr, std::move(modified))
      ->ToString();
}

// Reads four bytes most significant first, so bytes 00 00 00 0A give 10; the caller keeps at+4
// within the string.
std::uint32_t BigEndian32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
  return v;
}

}  // namespace

TEST(MacMetadataTest, MacBinaryHeaderWithoutAFile) {
  archive::ZipArchive zar;
  const auto modified = std::make_shared<platform::Date>(platform::Date::FromFields(2000, 1, 1));
  // Byte 1 holds the name length and the name starts at byte 2; type and creator follow at 65,
  // after a fixed name area, whatever the name's length.
  const std::string h = Header(zar, "file.txt", modified);
  ASSERT_EQ(h.size(), 128u);
  EXPECT_EQ(h[0], 0);
  EXPECT_EQ(h[1], 8);
  EXPECT_EQ(h.substr(2, 8), "file.txt");
  EXPECT_EQ(h.substr(65, 8), "TEXTttxt");
  EXPECT_EQ(h[73], 0);
  EXPECT_EQ(h[81], 0);
  EXPECT_EQ(h[101], 0);
  EXPECT_EQ(h[106], 0);
  EXPECT_EQ(BigEndian32(h, 83), 10u);
  EXPECT_EQ(BigEndian32(h, 87), 3u);
  EXPECT_EQ(BigEndian32(h, 91), 0u) << "no creation date";
  // Only the modified date passed in fills offset 95; the creation field at 91 stays zero because
  // Header passes nullptr for it.
  EXPECT_EQ(BigEndian32(h, 95), 0xB492F400u);
  EXPECT_EQ(h.substr(102, 4), "mBIN");
  EXPECT_EQ(static_cast<std::uint8_t>(h[122]), 0x82);
  EXPECT_EQ(static_cast<std::uint8_t>(h[123]), 0x81);
  // The CRC covers bytes 0 to 123 and is stored high byte first at 124 and 125; the last two bytes
  // stay zero.
  const std::uint16_t crc = io::clsCRC16::CCITT(std::string_view(h).substr(0, 124));
  EXPECT_EQ(static_cast<std::uint8_t>(h[124]), crc >> 8);
  EXPECT_EQ(static_cast<std::uint8_t>(h[125]), crc & 0xFF);
  EXPECT_EQ(h.substr(126), std::string(2, '\0'));

  // A 70-character name is cut to 63, so the length byte says 63 and the type still starts at 65;
  // an empty name throws instead.
  const std::string longName = Header(zar, std::string(70, 'n'));
  EXPECT_EQ(longName[1], 63);
  EXPECT_EQ(longName.substr(2, 63), std::string(63, 'n'));
  EXPECT_EQ(longName[65], 'T');
  EXPECT_THROW(Header(zar, ""), platform::RuntimeException);
}

TEST_F(EngineTest, MacBinaryHeaderOfAnInvisibleFile) {
  WriteFile(dir / ".hidden", "0123456789");
  archive::ZipArchive zar;
  // The header takes the data length from the file, which holds 10 bytes of content here.
  const std::string h = zar.MakeMacBinaryHeader(Item(".hidden"))->ToString();
  EXPECT_EQ(h.substr(2, 7), ".hidden");
  EXPECT_EQ(static_cast<std::uint8_t>(h[73]), 0x40) << "no Finder information: invisible by name";
  EXPECT_EQ(h[101], 0);
  EXPECT_EQ(BigEndian32(h, 83), 10u);
}

TEST(MacMetadataTest, ZipItRecords) {
  archive::ZipArchive zar;
  // The length field 0x0C = 12 counts "ZPIT", type and creator at 4 bytes each; with an empty
  // name, the name byte is left out and the header ID differs.
  EXPECT_EQ(zar.MakeZipExtraField("TEXT", "ttxt", "")->AsData(),
            std::string("\x05\x27\x0C\x00ZPITTEXTttxt", 16));
  // With the name "ab" the length becomes 15 (4 signature + 1 length byte + 2 name + 8 type and
  // creator), and the name comes before type and creator.
  EXPECT_EQ(zar.MakeZipExtraField("TEXT", "ttxt", "ab")->AsData(),
            std::string("\x05\x26\x0F\x00ZPIT\x02"
                        "abTEXTttxt",
                        19));
  std::string type, creator;
  platform::Text name;
  ASSERT_TRUE(zar.MakeZipExtraField("TEXT", "ttxt", "ab")->GetTypeCreatorName(type, creator, name));
  EXPECT_EQ(type, "TEXT");
  EXPECT_EQ(creator, "ttxt");
  EXPECT_EQ(name.Bytes(), "ab");
  const std::string longName(300, 'l');
  // A 300-byte name is stored as 255 bytes behind its length byte: 16 + 1 + 255 = 272.
  EXPECT_EQ(zar.MakeZipExtraField("TEXT", "ttxt", longName)->AsData().size(), 16u + 1 + 255)
      << "the one-byte length holds at most 255";
}

TEST_F(EngineTest, ZipItRecordsOfDiskItems) {
  std::filesystem::create_directories(dir / "folder");
  WriteFile(dir / "plain", "x");
  archive::ZipArchive zar;
  // A folder with an empty name and a file with neither type nor creator give no record at all.
  EXPECT_EQ(zar.MakeZipExtraField(Item("folder"), ""), nullptr);
  EXPECT_EQ(zar.MakeZipExtraField(Item("plain"), ""), nullptr) << "no type and no creator";
  // With the default name the folder's own name is used: length 19 = 4 + 1 + 6 + 8, with type and
  // creator as eight zero bytes.
  const auto named = zar.MakeZipExtraField(Item("folder"));
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->AsData(),
            std::string("\x05\x26\x13\x00ZPIT\x06", 9) + "folder" + std::string(8, '\0'));
}

TEST_F(EngineTest, MacBinaryHeaderTakesTheFinderInformation) {
  WriteFile(dir / "Doc", "0123456789");
  platform::FinderInfo info;
  info.SetType("TEXT");
  info.SetCreator("ttxt");
  // Flags 0x4321 split over two bytes: the high byte 0x43 goes to offset 73 with bit 0 cleared
  // (0x42), and the low byte 0x21 goes to 101.
  info.SetFinderFlags(0x4321);
  info.bytes[24] = 7;  // the name's script
  if (platform::SetFinderInfo(*Item("Doc"), info) != platform::kNoErr)
    GTEST_SKIP() << "no user extended attributes here";
  archive::ZipArchive zar;
  const std::string h = zar.MakeMacBinaryHeader(Item("Doc"))->ToString();
  EXPECT_EQ(h.substr(65, 8), "TEXTttxt");
  EXPECT_EQ(static_cast<std::uint8_t>(h[73]), 0x42) << "bit 0 of the high byte cleared";
  EXPECT_EQ(static_cast<std::uint8_t>(h[101]), 0x21);
  // Byte 24 of the Finder information reaches offset 106 only while the header keeps the file's
  // own name.
  EXPECT_EQ(h[106], 7);
  EXPECT_EQ(zar.MakeMacBinaryHeader(Item("Doc"), 10, 0, "other")->ToString()[106], 0)
      << "another name has no script";
  // With an empty name a typed file gives the short 16-byte record, with type and creator read
  // from its Finder information.
  const auto record = zar.MakeZipExtraField(Item("Doc"), "");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->AsData(), std::string("\x05\x27\x0C\x00ZPITTEXTttxt", 16));
}
