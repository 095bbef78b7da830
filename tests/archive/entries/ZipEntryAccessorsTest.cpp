/*
 * Tests ZipEntry's accessors against a 46-byte central record that the entry shares with the test,
 * so patching the block changes what the entry reports and setters write straight into it. Each
 * test gets a fresh ZipArchiveData, whose dirty flag the setters must raise, and an entry for
 * a/b/c.txt built on that record. The derived fixture adds a stream with a local header at offset
 * 100 so the local extra field can be read. Tests without a stream show how each call fails and
 * what text ErrorMessage keeps.
 */
#include <gtest/gtest.h>

#include <string>

#include "EntryFixture.h"
#include "platform/BinaryStream.h"
#include "platform/Date.h"
#include "platform/Exceptions.h"

namespace archive {
namespace {

using testing_support::NewEntry;
using testing_support::NewRecord;

class ZipEntryAccessorsTest : public testing::Test {
 protected:
  std::shared_ptr<ZipArchiveData> d = std::make_shared<ZipArchiveData>();
  std::shared_ptr<platform::MemoryBlock> record = NewRecord();
  ZipEntryPtr entry = NewEntry(d, "a/b/c.txt", record);
};

TEST_F(ZipEntryAccessorsTest, ReadsTheSharedRecordAtEachCall) {
  // The offsets are those the named accessors read: byte 5 for the host, 10 for the method, 20 and
  // 24 for the two sizes, 38 for the external attributes.
  record->SetUInt8Value(5, 3);
  record->SetUInt16Value(10, 8);
  record->SetUInt32Value(20, 0xFFFFFFF0u);  // sizes are unsigned
  record->SetUInt32Value(24, 0x80000001u);
  // A regular file's Unix mode sits in the high half, so the top bit is set and the signed
  // attributes come out negative.
  record->SetUInt32Value(38, 0100644u << 16);
  EXPECT_EQ(entry->z_Header(), record);  // the block itself, not a copy
  EXPECT_EQ(entry->OSMadeBy(), 3);
  EXPECT_EQ(entry->CompressionMethod(), 8);
  EXPECT_EQ(entry->CompressedSize(), 0xFFFFFFF0u);
  EXPECT_EQ(entry->Size(), 0x80000001u);
  EXPECT_EQ(entry->ExternalFileAttributes(), static_cast<std::int32_t>(0x81A40000u));
  EXPECT_LT(entry->ExternalFileAttributes(), 0);
  // The engine patches the record after the entry exists.
  record->SetUInt32Value(24, 7);
  EXPECT_EQ(entry->Size(), 7u);
}

TEST_F(ZipEntryAccessorsTest, CanExtractOnlyPlainStoredOrDeflatedFiles) {
  struct Case {
    const char* name;
    std::uint16_t method, flags;
    bool expected;
  };
  // Methods 0 and 8 extract and the others do not. Flag bit 0 marks encryption and blocks
  // extraction, while 0xFFFE sets every other flag bit and still passes. A name ending in a slash
  // never extracts.
  const Case cases[] = {{"a", 0, 0, true}, {"a", 8, 0, true}, {"a", 12, 0, false}, {"a", 14, 0, false}, {"a", 8, 1, false}, {"a", 8, 0xFFFE, true}, {"a/", 0, 0, false}};
  for (const Case& c : cases) {
    auto r = NewRecord();
    r->SetUInt16Value(10, c.method);
    r->SetUInt16Value(8, c.flags);
    ZipEntryPtr e = NewEntry(d, c.name, r);
    EXPECT_EQ(e->CanExtract(), c.expected) << c.name << " method " << c.method << " flags " << c.flags;
    EXPECT_EQ(e->IsEncrypted(), (c.flags & 1) != 0);
  }
}

TEST_F(ZipEntryAccessorsTest, TimeDecodesMsDosWordsInLocalTime) {
  // With both words zero, Time returns null rather than a date.
  EXPECT_EQ(entry->Time(), nullptr);

  // Offset 12 holds the time word and offset 14 the date word, decoded in local time.
  record->SetUInt16Value(12, 0x6B4F);
  record->SetUInt16Value(14, 0x3C87);
  auto t = entry->Time();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(*t, platform::Date::FromFields(2010, 4, 7, 13, 26, 30));

  record->SetUInt16Value(12, 0);  // midnight of a real date
  t = entry->Time();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(*t, platform::Date::FromFields(2010, 4, 7, 0, 0, 0));

  record->SetUInt16Value(12, 0xBF7D);  // 23:59:58 on the last day the format holds
  record->SetUInt16Value(14, 0xFF9F);
  t = entry->Time();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Year(), 2107);
  EXPECT_EQ(t->Month(), 12);
  EXPECT_EQ(t->Day(), 31);
  // Seconds are stored in two-second steps, so 58 is the highest.
  EXPECT_EQ(t->Second(), 58);
}

TEST_F(ZipEntryAccessorsTest, SettersPatchTheRecordAndMarkTheArchiveModified) {
  struct Case {
    const char* what;
    void (*change)(ZipEntry&);
    std::int32_t offset;
    std::uint32_t expected;
    int width;
  };
  const Case cases[] = {
      {"attributes", [](ZipEntry& e) { e.SetExternalFileAttributes(-2); }, 38, 0xFFFFFFFEu, 4},
      {"host 259 keeps low byte", [](ZipEntry& e) { e.SetOSMadeBy(259); }, 4, 0x0314, 2},
      {"text flag off", [](ZipEntry& e) { e.SetTextFileFlag(false); }, 36, 0x0002, 2},
      {"text flag on", [](ZipEntry& e) { e.SetTextFileFlag(true); }, 36, 0x0003, 2},
  };
  // SetOSMadeBy(259) keeps only the low byte 3 and writes it at offset 5, so with 20 at offset 4
  // the word reads 0x0314. The text flag changes only bit 0 of 0x0003.
  for (const Case& c : cases) {
    auto r = NewRecord();
    r->SetUInt8Value(4, 20);        // version made by, low byte: untouched by SetOSMadeBy
    r->SetUInt16Value(36, 0x0003);  // internal attributes: only bit 0 may change
    ZipEntryPtr e = NewEntry(d, "x", r);
    // Cleared before each change so the check sees only that setter.
    d->dirty = false;
    c.change(*e);
    EXPECT_TRUE(d->dirty) << c.what;
    EXPECT_EQ(c.width == 4 ? r->UInt32Value(c.offset) : r->UInt16Value(c.offset), c.expected) << c.what;
  }
  // The fixture record holds 0 at offset 36, so bit 0 is clear.
  EXPECT_FALSE(entry->IsTextFile());
  record->SetUInt16Value(36, 1);
  EXPECT_TRUE(entry->IsTextFile());
}

TEST_F(ZipEntryAccessorsTest, CommentIsStoredInTheArchiveEncoding) {
  // The UTF-8 é becomes a single byte in the DOS code page, and Comment converts it back.
  d->setArchiveEncoding(platform::Encodings::DOSLatinUS());
  d->dirty = false;
  entry->SetComment(platform::Text("caf\xC3\xA9"));
  EXPECT_TRUE(d->dirty);
  EXPECT_EQ(entry->z_origEncodedComment(), "caf\x82");
  EXPECT_EQ(entry->Comment().Bytes(), "caf\xC3\xA9");
}

TEST_F(ZipEntryAccessorsTest, CentralExtraFieldIsAlwaysLocked) {
  ZipExtraFieldPtr central = entry->ExtraFieldInCentralDir();
  ASSERT_NE(central, nullptr);
  EXPECT_TRUE(central->IsLocked());
  EXPECT_EQ(central->AsData(), "");

  // A four-byte header whose last two bytes announce the 8 data bytes that follow, 12 bytes in
  // all, which is the length written at offset 30.
  auto field = std::make_shared<ZipExtraField>(d, std::string("\x55\x58\x08\x00"
                                                              "12345678",
                                                              12));
  d->dirty = false;
  entry->SetExtraFieldInCentralDir(field);
  EXPECT_TRUE(field->IsLocked());
  EXPECT_TRUE(d->dirty);
  EXPECT_EQ(entry->ExtraFieldInCentralDir(), field);
  EXPECT_EQ(record->UInt16Value(30), 12);

  // Null stands for an empty locked field and sets the length back to 0.
  entry->SetExtraFieldInCentralDir(nullptr);
  EXPECT_EQ(entry->ExtraFieldInCentralDir()->AsData(), "");
  EXPECT_TRUE(entry->ExtraFieldInCentralDir()->IsLocked());
  EXPECT_EQ(record->UInt16Value(30), 0);

  // A field the engine forgot to lock is refused rather than handed out.
  auto unlocked = std::make_shared<ZipExtraField>(d, "");
  ZipEntryPtr careless = ZipEntry::Create(d, NewRecord(), "x", unlocked, "");
  EXPECT_THROW(careless->ExtraFieldInCentralDir(), platform::RuntimeException);
}

TEST_F(ZipEntryAccessorsTest, ConstructorWithoutRecordMakesAnEmptyOne) {
  // A null record is replaced with 46 zero bytes, while null archive data throws instead.
  ZipEntryPtr e = ZipEntry::Create(d, nullptr, "x", nullptr, "");
  ASSERT_NE(e->z_Header(), nullptr);
  EXPECT_EQ(e->z_Header()->ToString(), std::string(46, '\0'));
  EXPECT_EQ(ZipEntryBase::zlib_prefix->ToString(), "\x78\x9C");
  EXPECT_THROW(ZipEntry::Create(nullptr, NewRecord(), "x", nullptr, ""), platform::NilObjectException);
}

TEST_F(ZipEntryAccessorsTest, ErrorMessageKeepsTheLastFailure) {
  // A new entry starts with no message, and the first failed call sets one.
  EXPECT_EQ(entry->ErrorMessage(), "");
  EXPECT_EQ(entry->ExtraField(), nullptr);
  EXPECT_EQ(entry->ErrorMessage(), "Archive is closed");
  // Later calls that do not fail leave the text as it was.
  entry->SetTextFileFlag(true);
  EXPECT_EQ(entry->CompressedSize(), 0u);
  EXPECT_EQ(entry->ErrorMessage(), "Archive is closed");
}

// An archive stream holding a few bytes of something else, then a local header.
class ZipEntryLocalFieldTest : public ZipEntryAccessorsTest {
 protected:
  void SetUp() override {
    const std::string name = "a/b/c.txt";
    // The signature, 22 zero bytes, then the name and extra lengths as little-endian words: 30
    // bytes in all.
    std::string local("\x50\x4B\x03\x04", 4);
    local += std::string(22, '\0');
    local += static_cast<char>(name.size());
    local += '\0';
    local += static_cast<char>(localExtra.size());
    local += '\0';
    // The 100 filler bytes put the local header at offset 100, which is the offset written into
    // the record at 42. Starting the stream at 3 lets the test check that reading puts the
    // position back.
    auto stream = std::make_shared<platform::BinaryStream>(std::string(100, 'z') + local + name + localExtra + "data");
    stream->SetLittleEndian(true);
    stream->SetPosition(3);
    d->zipStream = stream;
    record->SetUInt32Value(42, 100);
  }
  // A four-byte header announcing 24 bytes, then those 24 bytes: 28 in all.
  const std::string localExtra = std::string("\x55\x58\x18\x00", 4) + std::string(24, 'e');
};

TEST_F(ZipEntryLocalFieldTest, ReadsTheLocalFieldAndPutsTheStreamBack) {
  ZipExtraFieldPtr field = entry->ExtraField();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->AsData(), localExtra);
  EXPECT_TRUE(field->IsLocked());
  EXPECT_EQ(d->zipStream->Position(), 3u);
  EXPECT_NE(entry->ExtraField(), field);  // read anew at each call
}

TEST_F(ZipEntryLocalFieldTest, RefusesAnOffsetWithoutLocalHeader) {
  // Offset 0 lands on filler, 101 one byte into the signature, and 0xFFFFFFF0 beyond the end of
  // the stream.
  for (std::uint32_t offset : {0u, 101u, 0xFFFFFFF0u}) {
    record->SetUInt32Value(42, offset);
    EXPECT_EQ(entry->ExtraField(), nullptr) << offset;
    EXPECT_EQ(entry->ErrorMessage(),
              "Invalid Local File Header signature (archive appears to be severely corrupted)");
    EXPECT_EQ(d->zipStream->Position(), 3u);
  }
}

// An entry whose archive has no stream: every form fails with a text, never succeeds.
TEST_F(ZipEntryAccessorsTest, ExtractionWithoutAnOpenArchiveFailsWithAText) {
  // A non-null block, so the check below shows that the failed call sets it to null.
  std::shared_ptr<platform::MemoryBlock> macHeader = NewRecord();
  EXPECT_EQ(entry->Extract(true), nullptr);
  EXPECT_EQ(entry->ErrorMessage(), "Archive is closed");
  EXPECT_FALSE(entry->Extract(true, nullptr, nullptr, macHeader));
  EXPECT_EQ(macHeader, nullptr);
  // A null destination is checked first and fails with its own text.
  EXPECT_FALSE(entry->Extract(nullptr));
  EXPECT_EQ(entry->ErrorMessage(), "No destination given");
  EXPECT_FALSE(entry->Verify());
  // After the destination failure the message reads Archive is closed again, so it holds only the
  // latest failure.
  EXPECT_FALSE(entry->GetMacBinaryHeader(macHeader));
  EXPECT_EQ(entry->ErrorMessage(), "Archive is closed");
}

TEST(ZipEntryClockTest, UtcOffsetIsWholeMinutesEastOfUtc) {
  auto d = std::make_shared<ZipArchiveData>();
  ZipEntryPtr e = NewEntry(d, "x");
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff is seconds east of UTC, so dividing by 60 gives whole minutes; the 14-hour bound
  // covers every zone in use.
  EXPECT_EQ(e->UTCOffsetInMinutes(), local.tm_gmtoff / 60);
  EXPECT_LE(std::abs(e->UTCOffsetInMinutes()), 14 * 60);
}

}  // namespace
}  // namespace archive
