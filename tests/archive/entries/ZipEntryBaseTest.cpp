#include "archive/entries/ZipEntryBase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "EntryFixture.h"
#include "platform/Exceptions.h"
#include "platform/FolderItem.h"

namespace archive {
namespace {

using testing_support::NewEntry;
using testing_support::NewRecord;

// Opens the internal operations that extraction uses.
class Probe : public ZipEntryBase {
 public:
  using ZipEntryBase::z_adjustMacFilename;
  using ZipEntryBase::z_CRC;
  using ZipEntryBase::z_setError;
  using ZipEntryBase::z_ulongToDouble;
  const std::string& Error() const { return errmsg; }
};

std::shared_ptr<Probe> newProbe(const std::shared_ptr<ZipArchiveData>& d, const std::string& name) {
  auto probe = std::make_shared<Probe>();
  probe->Constructor(d, NewRecord(), name, nullptr, "");
  return probe;
}

TEST(ZipEntryBaseTest, UnsignedReadingOfSignedWords) {
  auto probe = newProbe(std::make_shared<ZipArchiveData>(), "x");
  EXPECT_EQ(probe->z_ulongToDouble(-1), 4294967295.0);
  EXPECT_EQ(probe->z_ulongToDouble(2147483647), 2147483647.0);
  EXPECT_EQ(probe->z_ulongToDouble(INT32_MIN), 2147483648.0);
  EXPECT_EQ(probe->z_ulongToDouble(0), 0.0);
}

TEST(ZipEntryBaseTest, ErrorTextsFromCodes) {
  auto probe = newProbe(std::make_shared<ZipArchiveData>(), "x");
  const std::pair<int, const char*> cases[] = {
      {-1, "Incomplete"}, {-3, "Damaged"}, {-5, "Deflation error: -5"}, {2, "Deflation error: 2"}};
  for (const auto& [code, text] : cases) {
    probe->z_setError(code);
    EXPECT_EQ(probe->Error(), text);
  }
}

TEST(ZipEntryBaseTest, MacBinaryHeaderChecksumIsXmodem) {
  auto probe = newProbe(std::make_shared<ZipArchiveData>(), "x");
  auto block = std::make_shared<platform::MemoryBlock>(std::string_view("123456789"));
  EXPECT_EQ(probe->z_CRC(block, 9), 0x31C3);
}

TEST(ZipEntryBaseTest, AppleDoubleCompanionMustExist) {
  ZipEntryPtr entry = NewEntry(std::make_shared<ZipArchiveData>(), "x");
  EXPECT_THROW(entry->z_setAppleDoubleEntry(nullptr), platform::NilObjectException);
}

TEST(ZipEntryBaseTest, SharedZlibPrefixSurvivesManyEntries) {
  auto d = std::make_shared<ZipArchiveData>();
  for (int i = 0; i < 3; ++i) NewEntry(d, "x" + std::to_string(i));
  ASSERT_NE(ZipEntryBase::zlib_prefix, nullptr);
  EXPECT_EQ(ZipEntryBase::zlib_prefix->ToString(), "\x78\x9C");
}

// The archive breaks the record-entry cycle by emptying its list; nothing an
// entry holds may keep the record or a companion alive beyond that.
TEST(ZipEntryBaseTest, EmptyingTheEntryListReleasesRecordAndCompanions) {
  std::weak_ptr<ZipArchiveData> weakData;
  std::weak_ptr<ZipEntry> weakEntry, weakCompanion;
  {
    auto d = std::make_shared<ZipArchiveData>();
    ZipEntryPtr entry = NewEntry(d, "a/x");
    ZipEntryPtr companion = NewEntry(d, "a/._x");
    entry->z_setAppleDoubleEntry(companion);
    entry->SetExtraFieldInCentralDir(std::make_shared<ZipExtraField>(d, "\x0A\x00\x01\x00z"));
    d->entries_1.push_back(entry);
    d->entries_1.push_back(companion);
    weakData = d;
    weakEntry = entry;
    weakCompanion = companion;
    d->entries_1.resize(1);
  }
  EXPECT_TRUE(weakData.expired());
  EXPECT_TRUE(weakEntry.expired());
  EXPECT_TRUE(weakCompanion.expired());
}

// Renaming an extracted file back to its Mac name, in a private folder.
class MacFilenameTest : public testing::Test {
 protected:
  // Creates a file named current, runs the adjustment and answers the names left.
  std::vector<std::string> adjust(const std::string& entryName, const std::string& current,
                                  const std::string& macName, int script = 0) {
    std::ofstream(folder / current) << "x";
    auto probe = newProbe(std::make_shared<ZipArchiveData>(), entryName);
    probe->z_adjustMacFilename(platform::Text(macName.c_str()), script,
                               platform::FolderItem::FromPath(folder / current));
    auto names = platform::FolderItem::FromPath(folder.path())->ChildNames();
    for (const auto& name : names) std::remove((folder / name).c_str());
    return names;
  }
  testing_support::TempFolder folder;
};

TEST_F(MacFilenameTest, RenamesOnlyAFileThatStillBearsTheCleanedName) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(adjust("d/A-B", "A-B", "A\\B"), Names{"A\\B"});
  EXPECT_EQ(adjust("d/A-B", "a-b", "A\\B"), Names{"A\\B"});  // letter case ignored
  EXPECT_EQ(adjust("d/other", "A-B", "A\\B"), Names{"A-B"});
  EXPECT_EQ(adjust("d/A-B", "A-B", ""), Names{"A-B"});
  EXPECT_EQ(adjust("d/A-B", "A-B", "A-B"), Names{"A-B"});
  EXPECT_EQ(adjust("", "A-B", "A\\B"), Names{"A-B"});  // no last component to compare with
  // Script code with bit 7: the name is in that script's encoding (0 = Mac Roman);
  // a script without a known encoding leaves the file alone.
  EXPECT_EQ(adjust("d/a-\xC3\xA9", "a-\xC3\xA9", "a\\\x8E", 0x80), Names{"a\\\xC3\xA9"});
  EXPECT_EQ(adjust("d/A-B", "A-B", "A\\B", 0x81), Names{"A-B"});
  // A name from the archive never moves the file out of its folder.
  EXPECT_EQ(adjust("d/A-B", "A-B", "A/B"), Names{"A-B"});
  EXPECT_EQ(adjust("d/..-x", "..-x", "../x"), Names{"..-x"});
}

}  // namespace
}  // namespace archive
