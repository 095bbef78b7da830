// Byte-level checks of the records the engine writes, and of the small
// conversions behind them (MS-DOS dates, local-to-central header, the
// duplicate-record test, the bit shifts of the attributes).

#include "EngineTestSupport.h"
#include "archive/entries/ZipConfig.h"
#include "archive/entries/ZipRecords.h"
#include "io/ZLibStream.h"

using namespace enginetest;

namespace {

// Makes the protected header conversion public and hands out the archive's internal data object,
// so the tests below can call both directly; the reference from Data() lives only as long as this
// archive.
class ExposedArchive : public archive::ZipArchive {
 public:
  using ZipArchiveBase::z_convertShortToLongHeader;
  archive::ZipArchiveData& Data() { return *d; }
};

}  // namespace

// An archive with no members is just the 22-byte end record: its signature, then zero disk
// numbers, entry counts, directory size, directory offset and comment length.
TEST_F(EngineTest, EmptyArchiveIsOnlyTheEndRecord) {
  const auto path = Write("empty.zip", {});
  const std::string bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), 22u);
  EXPECT_EQ(U32(bytes, 0), 0x06054B50u);
  EXPECT_EQ(bytes.substr(4), std::string(18, '\0'));
}

TEST_F(EngineTest, EmptyFolderEntryLayout) {
  const auto path = Write("folder.zip", {{"pages/", "", true}});
  const std::string b = ReadFile(path);
  // Local header: no data, stored, nothing to patch.
  EXPECT_EQ(U32(b, 0), 0x04034B50u);
  // Local header fields by offset: 4 version needed, 6 flags, 8 method, 14 CRC, 18 compressed
  // size, 22 uncompressed size, 26 name length, 30 the name.
  EXPECT_EQ(U16(b, 4), 20);
  EXPECT_EQ(U16(b, 6), 0);
  EXPECT_EQ(U16(b, 8), 0);
  EXPECT_EQ(U32(b, 14), 0u);
  EXPECT_EQ(U32(b, 18), 0u);
  EXPECT_EQ(U32(b, 22), 0u);
  EXPECT_EQ(U16(b, 26), 6);
  EXPECT_EQ(b.substr(30, 6), "pages/");
  // Central record right behind it.
  const std::size_t c = 36;
  // The central record starts at 36, which is the 30-byte local header plus the 6-byte name, since
  // a folder has no data.
  EXPECT_EQ(U32(b, c), 0x02014B50u);
  EXPECT_EQ(static_cast<std::uint8_t>(b[c + 4]), 20);
  // Byte 5 is the host of version made by; 3 says the high half of the external attributes holds a
  // Unix mode.
  EXPECT_EQ(static_cast<std::uint8_t>(b[c + 5]), 3) << "folders carry a Unix mode";
  EXPECT_EQ(U16(b, c + 6), 20);
  EXPECT_EQ(U16(b, c + 10), 0);
  // Offset 34 is the disk the member starts on, and offset 42 is the local header's offset.
  EXPECT_EQ(U16(b, c + 34), 0);
  // Mode 040755 (a folder, rwxr-xr-x) goes into the upper 16 bits, and the MS-DOS folder bit 0x10
  // and read-only bit 0x01 go into the lower ones.
  EXPECT_EQ(U32(b, c + 38), (040755u << 16) | 0x10u | 0x01u);
  EXPECT_EQ(U32(b, c + 42), 0u);
  // End record.
  const std::size_t e = c + 46 + 6;
  // The end record starts at 88, which is 36 + 46 + 6. Its directory size is 52 (one 46-byte
  // record plus a 6-byte name) and its directory offset is 36.
  ASSERT_EQ(b.size(), e + 22);
  EXPECT_EQ(U32(b, e), 0x06054B50u);
  EXPECT_EQ(U16(b, e + 4), 0);
  EXPECT_EQ(U16(b, e + 6), 0);
  EXPECT_EQ(U16(b, e + 8), 1);
  EXPECT_EQ(U16(b, e + 10), 1);
  EXPECT_EQ(U32(b, e + 12), 52u);
  EXPECT_EQ(U32(b, e + 16), 36u);
}

TEST_F(EngineTest, StoredAndDeflatedMemberLayout) {
  const std::string text(3000, 'x');
  const auto path = Write("two.zip", {{"a.txt", "hello", false}, {"b.txt", text, true}});
  const std::string b = ReadFile(path);
  // Stored: both sizes are the data length, the data follows the header.
  EXPECT_EQ(U16(b, 8), 0);
  EXPECT_EQ(U32(b, 14), io::ZLibStream::CRC32(0, "hello", 5));
  EXPECT_EQ(U32(b, 18), 5u);
  EXPECT_EQ(U32(b, 22), 5u);
  EXPECT_EQ(b.substr(35, 5), "hello");
  // Deflated: raw deflate data, no zlib header, and the next record starts
  // right where the data ends (the zlib trailer is not kept).
  const std::size_t l2 = 40;
  ASSERT_EQ(U32(b, l2), 0x04034B50u);
  EXPECT_EQ(U16(b, l2 + 8), 8);
  EXPECT_EQ(U32(b, l2 + 14), io::ZLibStream::CRC32(0, text.data(), text.size()));
  EXPECT_EQ(U32(b, l2 + 22), 3000u);
  const std::uint32_t compressed = U32(b, l2 + 18);
  EXPECT_GT(compressed, 0u);
  EXPECT_LT(compressed, 100u);
  // 0x78 is the usual first byte of a zlib header, so finding it here would mean the stream was
  // kept in zlib framing.
  EXPECT_NE(static_cast<std::uint8_t>(b[l2 + 35]), 0x78) << "zlib header must be dropped";
  const std::size_t dirStart = l2 + 35 + compressed;
  EXPECT_EQ(U32(b, dirStart), 0x02014B50u);
  // The two central records point at the two local headers.
  EXPECT_EQ(U32(b, dirStart + 42), 0u);
  // The second central record follows the first one's 46 bytes and 5-byte name "a.txt"; its offset
  // field (+42) must be 40 and its compressed size (+20) must match the local header's.
  EXPECT_EQ(U32(b, dirStart + 46 + 5 + 42), static_cast<std::uint32_t>(l2));
  EXPECT_EQ(U32(b, dirStart + 46 + 5 + 20), compressed);
}

// The date packs ((year-1980)<<9)|(month<<5)|day, e.g. 2024-02-29 gives 0x5800|0x40|0x1D = 0x585D.
// The time packs (hour<<11)|(minute<<5)|(second/2), e.g. 13:45:59 gives 0x6800|0x5A0|0x1D =
// 0x6DBD, so odd seconds lose one.
TEST(DosDateTimeTest, ConversionAndClamping) {
  struct Case {
    int year, month, day, hour, minute, second;
    std::uint16_t date, time;
  } cases[] = {
      {1980, 1, 1, 0, 0, 0, 0x0021, 0x0000},
      {2000, 1, 1, 0, 0, 0, 0x2821, 0x0000},
      {2024, 2, 29, 13, 45, 59, 0x585D, 0x6DBD},
      {2107, 12, 31, 23, 59, 58, 0xFF9F, 0xBF7D},
      // Outside the format's range: held at its ends instead of wrapping.
      {1975, 6, 15, 10, 20, 31, 0x0021, 0x0000},
      {2108, 1, 1, 0, 0, 0, 0xFF9F, 0xBF7D},
  };
  for (const Case& c : cases) {
    const auto dt = archive::zip::ToDosDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(dt.date, c.date) << c.year;
    EXPECT_EQ(dt.time, c.time) << c.year;
  }
  // With no date at all, both fields are zero rather than the 1980 minimum.
  const auto none = archive::zip::ToDosDateTime(nullptr);
  EXPECT_EQ(none.date, 0);
  EXPECT_EQ(none.time, 0);
}

TEST_F(EngineTest, DateReachesBothRecords) {
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("dated.zip"), true));
  auto date = std::make_shared<platform::Date>(platform::Date::FromFields(2024, 2, 29, 13, 45, 59));
  ASSERT_EQ(Add(*zar, {"d", "x", false}, date), 1);
  ASSERT_TRUE(zar->Close());
  const std::string b = ReadFile(dir / "dated.zip");
  EXPECT_EQ(U16(b, 10), 0x6DBD);
  EXPECT_EQ(U16(b, 12), 0x585D);
  // The central record starts at 32 (30-byte header, 1-byte name, 1 byte of stored data), and
  // within it the time sits at 12 and the date at 14.
  EXPECT_EQ(U16(b, 32 + 12), 0x6DBD);
  EXPECT_EQ(U16(b, 32 + 14), 0x585D);
}

TEST(RecordConversionTest, LocalHeaderToCentralRecord) {
  archive::ZipConfig::ShortFileHeader local;
  local.signature = 0x04034B50;
  local.versionNeeded = 20;
  local.flags = 8;
  local.method = 8;
  local.modTime = 0x1234;
  local.modDate = 0x5678;
  local.crc32 = 0xDEADBEEF;
  local.compressedSize = 11;
  local.uncompressedSize = 22;
  local.fileNameLength = 3;
  local.extraFieldLength = 4;
  ExposedArchive zar;
  const auto central = zar.z_convertShortToLongHeader(local);
  // The signature is carried over from the local header unchanged, and fields the local header
  // lacks (made-by version, offset, attributes, comment length) come out zero.
  EXPECT_EQ(static_cast<std::uint32_t>(central.signature), 0x04034B50u);
  EXPECT_EQ(static_cast<std::uint32_t>(central.flags), 8u);
  EXPECT_EQ(static_cast<std::uint32_t>(central.versionMadeBy), 0u);
  EXPECT_EQ(static_cast<std::uint32_t>(central.localHeaderOffset), 0u);
  EXPECT_EQ(static_cast<std::uint32_t>(central.externalAttributes), 0u);
  EXPECT_EQ(static_cast<std::uint32_t>(central.fileCommentLength), 0u);
  EXPECT_EQ(static_cast<std::uint32_t>(central.method), 8u);
  EXPECT_EQ(static_cast<std::uint32_t>(central.crc32), 0xDEADBEEFu);
  EXPECT_EQ(static_cast<std::uint32_t>(central.compressedSize), 11u);
  EXPECT_EQ(static_cast<std::uint32_t>(central.uncompressedSize), 22u);
  EXPECT_EQ(static_cast<std::uint32_t>(central.fileNameLength), 3u);
  EXPECT_EQ(static_cast<std::uint32_t>(central.extraFieldLength), 4u);
}

TEST(RecordConversionTest, DuplicateRecordTest) {
  struct Case {
    std::uint16_t central;
    std::int32_t local;
    bool fake;
  } cases[] = {{8, 0, true}, {8, 8, false}, {0, 0, false}, {0, 8, false}, {0x0808, 0x0800, true}, {0x0808, 0x0000, false}};
  ExposedArchive zar;
  for (const Case& c : cases) {
    auto record = std::make_shared<platform::MemoryBlock>(46);
    record->SetUInt16Value(8, c.central);
    EXPECT_EQ(zar.Data().isFakeEntry(record, c.local), c.fake) << c.central << "/" << c.local;
  }
  // Asked to read the local flags of a closed archive: no header, no duplicate.
  auto record = std::make_shared<platform::MemoryBlock>(46);
  record->SetUInt16Value(8, 8);
  // A local flag value of -1 stands for "no local header was read", and it never marks a
  // duplicate.
  EXPECT_FALSE(zar.Data().isFakeEntry(record, -1));
}

TEST(RecordConversionTest, SignatureCountsOnlyWholeAtTheStart) {
  struct Case {
    const char* what;
    std::string bytes;
    bool begins;
  };
  const std::string descriptor("PK\x07\x08", 4);
  const Case cases[] = {
      {"the signature alone", descriptor, true},
      {"the signature and a record", descriptor + std::string(12, '\0'), true},
      {"cut short", descriptor.substr(0, 3), false},
      {"nothing", "", false},
      {"one byte late", "x" + descriptor, false},
      {"another record's", std::string("PK\x03\x04", 4), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only all four signature bytes at offset 0 count, so a short, empty, shifted or different
    // prefix fails.
    EXPECT_EQ(archive::zip::BeginsWithSignature(c.bytes, archive::zip::kDataDescriptorSignature), c.begins);
  }
}

TEST(RecordConversionTest, LocatorRefusalNamesTheLocatorSize) {
  EXPECT_STREQ(archive::zip::kDirectoryFakesZip64Locator,
               "The last entry's name, extra field or comment holds \"PK\\6\\7\" 20 bytes before its end, "
               "which other readers take for a ZIP64 end locator");
}

TEST(RecordConversionTest, BitShiftsAndLastOccurrence) {
  ExposedArchive zar;
  auto& d = zar.Data();
  // 0x81A4 (Unix mode 0100644) shifted left by 16 gives 0x81A40000, read as a signed 32-bit value.
  // Bits above 16 are dropped, as 0x1234ABCD shows.
  EXPECT_EQ(d.shiftLeft16(0x81A4), -2119958528);
  EXPECT_EQ(d.shiftLeft16(0x1234ABCD), -1412628480);
  EXPECT_EQ(d.shiftRight16(0x1234ABCD), 0x1234);
  // The right shift brings in zeros, so -1 gives 65535 rather than -1.
  EXPECT_EQ(d.shiftRight16(-1), 65535);
  // Gives the one-based position of the last match, or 0 when there is none. It matches regardless
  // of case ("ABC" holds "bc" at 2) and can pick an overlapping later match ("aa" in "aaa" is at
  // 2).
  EXPECT_EQ(archive::ZipArchiveData::lastInStr("/a/._b", "/._"), 3);
  EXPECT_EQ(archive::ZipArchiveData::lastInStr("aaa", "aa"), 2);
  EXPECT_EQ(archive::ZipArchiveData::lastInStr("abc", "/"), 0);
  EXPECT_EQ(archive::ZipArchiveData::lastInStr("X/._A/._B", "/._"), 6);
  EXPECT_EQ(archive::ZipArchiveData::lastInStr("ABC", "bc"), 2);
}

TEST_F(EngineTest, DirectoryWriterSetsTheLengthFieldsFromTheBytes) {
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("lengths.zip"), true));
  ASSERT_EQ(Add(*zar, {"ninebytes", "x", false}), 1);
  const auto record = zar->Entry(1)->z_Header();
  // Corrupts the name-length (28) and comment-length (32) fields of the central record, so Flush
  // must recompute them from the actual name and comment: 9 and 0.
  record->SetUInt16Value(28, 5);
  record->SetUInt16Value(32, 3);
  ASSERT_TRUE(zar->Flush());
  EXPECT_EQ(record->UInt16Value(28), 9);
  EXPECT_EQ(record->UInt16Value(32), 0);
  const std::string flushed = ReadFile(dir / "lengths.zip");
  // A second Flush with no change still succeeds and must leave the file byte-for-byte as the
  // first one wrote it.
  EXPECT_TRUE(zar->Flush()) << "nothing changed: nothing written";
  EXPECT_EQ(ReadFile(dir / "lengths.zip"), flushed);
  ASSERT_TRUE(zar->Close());
  std::string out;
  EXPECT_EQ(Shell("unzip -t -qq " + Quote((dir / "lengths.zip").string()), &out), 0) << out;
}
