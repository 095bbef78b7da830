// Entries of an archive that Python's zipfile wrote, read through the engine:
// the accessors must agree with what the peer put into the records.

#include <gtest/gtest.h>

#include <string>

#include "archive/engine/ZipArchive.h"
#include "archive/entries/ZipEntry.h"
#include "EntryFixture.h"
#include "platform/Date.h"
#include "platform/FolderItem.h"
#include "tests/support/Files.h"
#include "tests/support/Shell.h"

namespace archive {
namespace {

// The script writes three records in this order. First a folder with DOS attribute 0x10. Then a
// stored text member (internal_attr 1) with a comment and a Unix type-1 extra field holding access
// 1000 and modification 2000. Last a deflated member made on system 3 with its Unix mode in the
// high 16 bits of its external attributes. 2107 is the last year a DOS date can hold. DOS dates
// keep seconds in steps of two, so an even second survives the round trip.
constexpr const char* kWriter = R"(
import sys, zipfile
ux = bytes.fromhex('55580800') + (1000).to_bytes(4, 'little') + (2000).to_bytes(4, 'little')
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    d = zipfile.ZipInfo('pages/', (2010, 4, 7, 13, 26, 30))
    d.external_attr = 0x10
    z.writestr(d, b'')
    t = zipfile.ZipInfo('pages/a.txt', (2010, 4, 7, 13, 26, 30))
    t.extra = ux
    t.internal_attr = 1
    t.comment = b'hello'
    z.writestr(t, b'text\n' * 100, zipfile.ZIP_STORED)
    b = zipfile.ZipInfo('pages/b.bin', (2107, 12, 31, 23, 59, 58))
    b.create_system = 3
    b.external_attr = 0o100644 << 16
    z.writestr(b, bytes(range(256)) * 64, zipfile.ZIP_DEFLATED)
)";

class ZipEntryPeerArchiveTest : public testing::Test {
 protected:
  // The script runs through the shell; on failure its output is printed.
  void SetUp() override {
    testsupport::WriteFile(folder / "write.py", kWriter);
    std::string output;
    ASSERT_EQ(testsupport::Shell("python3 " + testsupport::Quote(folder / "write.py") + " " +
                                     testsupport::Quote(folder / "peer.zip"),
                                 &output),
              0)
        << output;
    // Opened without writing.
    ASSERT_TRUE(zar->Open(platform::FolderItem::FromPath(folder / "peer.zip"), false))
        << zar->ErrorMessage();
    // Each of the three records is expected to become an entry.
    ASSERT_EQ(zar->EntryCount(), 3);
  }
  void TearDown() override { zar->Close(); }

  testing_support::TempFolder folder;
  // Each test builds its own archive object; TearDown closes it.
  std::shared_ptr<ZipArchive> zar = std::make_shared<ZipArchive>();
};

TEST_F(ZipEntryPeerArchiveTest, AccessorsMatchThePeersRecords) {
  // Entries are numbered from 1, in the order the script wrote them.
  ZipEntryPtr dir = zar->Entry(1), text = zar->Entry(2), binary = zar->Entry(3);

  EXPECT_TRUE(dir->IsDirectory());
  EXPECT_FALSE(dir->CanExtract());
  EXPECT_EQ(dir->Name().Bytes(), "pages");
  EXPECT_EQ(dir->ExternalFileAttributes(), 0x10);

  EXPECT_EQ(text->RawPath().Bytes(), "pages/a.txt");
  EXPECT_EQ(text->CompressionMethod(), 0);
  // The text is 'text\n' repeated 100 times, so 500 bytes. Because it is stored uncompressed, its
  // compressed size is the same.
  EXPECT_EQ(text->Size(), 500u);
  EXPECT_EQ(text->CompressedSize(), 500u);
  EXPECT_TRUE(text->IsTextFile());
  EXPECT_TRUE(text->CanExtract());
  EXPECT_EQ(text->Comment().Bytes(), "hello");
  ASSERT_NE(text->Time(), nullptr);
  EXPECT_EQ(*text->Time(), platform::Date::FromFields(2010, 4, 7, 13, 26, 30));

  EXPECT_EQ(binary->CompressionMethod(), 8);
  // bytes(range(256)) repeated 64 times is 16384 bytes.
  EXPECT_EQ(binary->Size(), 16384u);
  EXPECT_LT(binary->CompressedSize(), 16384u);
  EXPECT_EQ(binary->OSMadeBy(), 3);
  // 0o100644 is 0x81A4, so shifted left by 16 it is 0x81A40000. That is above INT32_MAX, so the
  // accessor's signed value is compared through a cast.
  EXPECT_EQ(binary->ExternalFileAttributes(), static_cast<std::int32_t>(0x81A40000u));
  ASSERT_NE(binary->Time(), nullptr);
  EXPECT_EQ(*binary->Time(), platform::Date::FromFields(2107, 12, 31, 23, 59, 58));
}

TEST_F(ZipEntryPeerArchiveTest, BothExtraFieldsCarryTheUnixTimes) {
  ZipEntryPtr text = zar->Entry(2);
  std::int32_t access = 0, modification = 0;
  // The central directory copy of the extra field.
  ASSERT_TRUE(text->ExtraFieldInCentralDir()->GetUnixTimes(access, modification));
  EXPECT_EQ(access, 1000);
  EXPECT_EQ(modification, 2000);

  // ExtraField reads the copy in the local header. A null result comes with an error message,
  // which is printed.
  ZipExtraFieldPtr local = text->ExtraField();
  ASSERT_NE(local, nullptr) << text->ErrorMessage();
  EXPECT_EQ(local->AsData(), text->ExtraFieldInCentralDir()->AsData());
  EXPECT_TRUE(local->IsUnixType1Only());

  // A member written without extra data gives an empty field, not a null pointer.
  ZipExtraFieldPtr none = zar->Entry(3)->ExtraField();
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->AsData(), "");
}

}  // namespace
}  // namespace archive
