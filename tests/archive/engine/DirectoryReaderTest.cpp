// The central directory reader over hand-made files: the first check, the
// search for the end record, the record checks, and the damage it must
// refuse without trusting the file's offsets and lengths.

#include "EngineTestSupport.h"
#include "archive/entries/ZipRecords.h"

using namespace enginetest;
namespace zip = archive::zip;

namespace {

constexpr const char* kCorrupted = "Central Directory is corrupted";

// A 30-byte local header that no one reads; the directory follows it.
std::string Prefix() { return std::string("PK\x03\x04", 4) + std::string(26, '\0'); }

std::string Central(const std::string& name, std::uint16_t versionNeeded = 20,
                    std::uint32_t signature = zip::kCentralHeaderSignature) {
  std::string r(46, '\0');
  zip::PutUInt32(r, 0, signature);
  zip::PutUInt16(r, 6, versionNeeded);
  zip::PutUInt16(r, 28, static_cast<std::uint16_t>(name.size()));
  return r + name;
}

struct End {
  std::uint16_t count = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
  std::string comment;
  std::uint16_t disk = 0;
  std::uint16_t directoryDisk = 0;
  std::optional<std::uint16_t> total;

  std::string Bytes() const {
    std::string r(22, '\0');
    zip::PutUInt32(r, 0, zip::kEndOfCentralDirSignature);
    zip::PutUInt16(r, 4, disk);
    zip::PutUInt16(r, 6, directoryDisk);
    zip::PutUInt16(r, 8, count);
    zip::PutUInt16(r, 10, total.value_or(count));
    zip::PutUInt32(r, 12, size);
    zip::PutUInt32(r, 16, offset);
    zip::PutUInt16(r, 20, static_cast<std::uint16_t>(comment.size()));
    return r + comment;
  }
};

// Local-header prefix, the given records, and an end record describing them.
std::string ArchiveOf(const std::vector<std::string>& records, End end = {}) {
  std::string directory;
  for (const std::string& r : records) directory += r;
  if (end.count == 0 && end.size == 0) {
    end.count = static_cast<std::uint16_t>(records.size());
    end.size = static_cast<std::uint32_t>(directory.size());
  }
  if (end.offset == 0) end.offset = 30;
  return Prefix() + directory + end.Bytes();
}

struct Outcome {
  bool opened;
  std::string message;
  bool corrupted;
  std::int32_t entries;  // -1 when not open
};

}  // namespace

class DirectoryReaderTest : public EngineTest {
 protected:
  Outcome OpenBytes(const std::string& bytes, bool writable = false) {
    WriteFile(dir / "t.zip", bytes);
    archive::ZipArchive zar;
    const bool opened = zar.Open(Item("t.zip"), writable);
    return {opened, zar.ErrorMessage(), zar.IsCorrupted(), opened ? zar.EntryCount() : -1};
  }
};

TEST_F(DirectoryReaderTest, TableOfFiles) {
  const std::string record = Central("a.txt");
  std::string longName = record;  // claims a name that runs past the end of the file
  zip::PutUInt16(longName, 28, 60000);
  const std::string threeWithBadThird =
      ArchiveOf({Central("one"), Central("two"), Central("three", 20, 0x12345678)});
  End multiDisk;
  multiDisk.disk = 1;
  End countsDiffer;
  countsDiffer.count = 1;
  countsDiffer.total = 2;
  countsDiffer.size = 51;
  End negativeSize;
  negativeSize.count = 1;
  negativeSize.size = 0x80000000u;
  End beyondFile;
  beyondFile.count = 1;
  beyondFile.size = 51;
  beyondFile.offset = 100000;
  End cutShort;  // claims two records, holds one
  cutShort.count = 2;
  cutShort.size = 2 * 51;
  End unannounced;  // count 0 over a directory with a record
  unannounced.size = 51;
  unannounced.total = 0;
  End commented;
  commented.comment = "a comment";

  struct Case {
    const char* what;
    std::string bytes;
    Outcome expected;
  } cases[] = {
      {"end record only, with comment",
       End{.comment = "note", .total = {}}.Bytes(),
       {true, "", false, 0}},
      {"one record", ArchiveOf({record}), {true, "", false, 1}},
      {"empty name", ArchiveOf({Central("")}), {true, "", false, 1}},
      {"too short for an end record",
       std::string("PK\x03\x04", 4) + "abc",
       {false, "Central Directory not found; probably a damaged Zip file", true, -1}},
      {"stub before the archive",
       "MZ" + ArchiveOf({record}),
       {false, "File does not appear to be a Zip file ('PK' header missing)", false, -1}},
      {"no end record",
       Prefix() + record,
       {false, "Central Directory not found; probably a damaged Zip file", true, -1}},
      {"multi-disk",
       ArchiveOf({record}, multiDisk),
       {false,
        "This is part of a multi-segment archive, which is not supported by the ZipArchive class",
        false, -1}},
      {"counts differ",
       ArchiveOf({record}, countsDiffer),
       {false,
        "This is part of a multi-segment archive, which is not supported by the ZipArchive class",
        false, -1}},
      {"size of 2^31 or more",
       ArchiveOf({record}, negativeSize),
       {false, "Central Directory is corrupted.", true, -1}},
      {"version 20", ArchiveOf({Central("v", 20)}), {true, "", false, 1}},
      {"version 21",
       ArchiveOf({Central("v", 21)}),
       {false,
        "Archive was written in a newer format than what this software supports (it supports up to "
        "v2.0 archives)",
        false, -1}},
      {"third record damaged", threeWithBadThird, {false, kCorrupted, true, -1}},
      {"directory beyond the file", ArchiveOf({record}, beyondFile), {false, kCorrupted, true, -1}},
      {"directory cut short", ArchiveOf({record}, cutShort), {false, kCorrupted, true, -1}},
      {"record name cut by the end of the file",
       ArchiveOf({longName}),
       {false, kCorrupted, true, -1}},
      {"more records than announced", ArchiveOf({record}, unannounced), {true, "", true, 1}},
      {"comment after the end record", ArchiveOf({record}, commented), {true, "", false, 1}},
  };
  for (const Case& c : cases) {
    const Outcome got = OpenBytes(c.bytes);
    EXPECT_EQ(got.opened, c.expected.opened) << c.what;
    EXPECT_EQ(got.message, c.expected.message) << c.what;
    EXPECT_EQ(got.corrupted, c.expected.corrupted) << c.what;
    EXPECT_EQ(got.entries, c.expected.entries) << c.what;
  }
}

TEST_F(DirectoryReaderTest, CommentAndEmptyNames) {
  WriteFile(dir / "c.zip", End{.comment = "hello", .total = {}}.Bytes());
  auto zar = OpenRead(dir / "c.zip");
  ASSERT_TRUE(zar->IsOpen());
  EXPECT_EQ(zar->Comment(), "hello");
  EXPECT_EQ(zar->EntryCount(), 0);

  WriteFile(dir / "n.zip", ArchiveOf({Central("")}));
  auto named = OpenRead(dir / "n.zip");
  ASSERT_EQ(named->EntryCount(), 1);
  EXPECT_EQ(named->Entry(1)->z_origEncodedName(), "");
  EXPECT_EQ(named->Entry(1)->z_origEncodedComment(), "");
}

TEST_F(DirectoryReaderTest, EndRecordNearestTheEndWins) {
  // An end record inside the comment of a real one: the later one is taken,
  // whatever it says (here: another disk).
  End inner;
  inner.disk = 7;
  End outer;
  outer.comment = inner.Bytes();
  const Outcome got = OpenBytes(ArchiveOf({Central("x")}, outer));
  EXPECT_FALSE(got.opened);
  EXPECT_EQ(
      got.message,
      "This is part of a multi-segment archive, which is not supported by the ZipArchive class");
}

TEST_F(DirectoryReaderTest, EndRecordSearchReach) {
  const std::string end = End{}.Bytes();
  EXPECT_TRUE(OpenBytes(end + std::string(65560, 'j')).opened);
  const Outcome beyond = OpenBytes(end + std::string(65561, 'j'));
  EXPECT_FALSE(beyond.opened);
  EXPECT_EQ(beyond.message, "Central Directory not found; probably a damaged Zip file");
}

TEST_F(DirectoryReaderTest, DamagedDirectoryOpensReadOnly) {
  End unannounced;
  unannounced.size = 51;
  unannounced.total = 0;
  const Outcome got = OpenBytes(ArchiveOf({Central("a.txt")}, unannounced), true);
  ASSERT_TRUE(got.opened);
  EXPECT_TRUE(got.corrupted);
  archive::ZipArchive zar;
  ASSERT_TRUE(zar.Open(Item("t.zip"), true));
  EXPECT_FALSE(zar.IsWritable());
  EXPECT_FALSE(zar.SetComment("x"));
  EXPECT_EQ(zar.ErrorMessage(), "Archive was opened read-only");
}

// The scan walks the one local header (unnamed, empty) and stops at the
// first central record; the archive it opens is read-only.
TEST_F(DirectoryReaderTest, ScanRebuildsEntriesFromLocalHeaders) {
  WriteFile(dir / "t.zip", ArchiveOf({Central("a")}));
  archive::ZipArchive zar;
  EXPECT_TRUE(zar.Open(Item("t.zip"), true, std::nullopt, true, true));
  EXPECT_EQ(zar.ErrorMessage(), "");
  EXPECT_TRUE(zar.IsCorrupted());
  EXPECT_FALSE(zar.IsWritable());
  ASSERT_EQ(zar.EntryCount(), 1);
  EXPECT_EQ(zar.Entry(1)->z_origEncodedName(), "");
  EXPECT_TRUE(zar.Close());
}

// What the entries keep follows the directory's size: a directory at the
// bound opens, one record more is refused before any record is read, for
// reading and for writing alike.
TEST_F(DirectoryReaderTest, ADirectoryPastItsBoundIsRefused) {
  // Records of 64 KiB each: 46 bytes and a name.
  constexpr std::size_t kRecord = 65536;
  constexpr auto kAtTheBound = static_cast<std::size_t>(archive::kMaxDirectoryBytes) / kRecord;
  std::vector<std::string> records;
  for (std::size_t i = 0; i <= kAtTheBound; ++i) {
    const std::string number = std::to_string(i) + "-";
    records.push_back(Central(number + std::string(kRecord - 46 - number.size(), 'n')));
  }
  const std::string past = ArchiveOf(records);
  records.pop_back();
  const Outcome atTheBound = OpenBytes(ArchiveOf(records));
  EXPECT_TRUE(atTheBound.opened) << atTheBound.message;
  EXPECT_EQ(atTheBound.entries, static_cast<std::int32_t>(kAtTheBound));
  records.clear();
  for (const bool writable : {false, true}) {
    const Outcome refused = OpenBytes(past, writable);
    EXPECT_FALSE(refused.opened) << writable;
    EXPECT_EQ(refused.message, "The archive's directory is larger than 64 MiB") << writable;
    EXPECT_FALSE(refused.corrupted) << "nothing in it is damaged";
  }
}

// A directory may list more members than its end record counts (other
// writers' ZIP64 archives); it opens read-only up to a bound of its own, and
// one past it is refused at the record that passes it, not after the rest.
TEST_F(DirectoryReaderTest, ADirectoryOfMoreMembersThanItsBoundIsRefused) {
  const std::string record = Central("");
  std::string directory;
  directory.reserve(record.size() * (archive::kMaxReadMembers + 2));
  for (std::int32_t i = 0; i < archive::kMaxReadMembers; ++i) directory += record;
  End end;
  end.count = static_cast<std::uint16_t>(archive::kMaxReadMembers & 0xFFFF);
  end.offset = 30;
  end.size = static_cast<std::uint32_t>(directory.size());
  const Outcome atTheBound = OpenBytes(Prefix() + directory + end.Bytes(), true);
  EXPECT_TRUE(atTheBound.opened) << atTheBound.message;
  EXPECT_TRUE(atTheBound.corrupted) << "more records than counted: read-only";
  EXPECT_EQ(atTheBound.entries, archive::kMaxReadMembers);

  // The record past the bound, then one that would end the read as damaged
  // were the records behind the bound still read.
  directory += record + Central("x", 20, 0x12345678);
  end.size = static_cast<std::uint32_t>(directory.size());
  const Outcome past = OpenBytes(Prefix() + directory + end.Bytes());
  EXPECT_FALSE(past.opened);
  EXPECT_EQ(past.message, archive::TooManyReadMembersMessage());
  EXPECT_EQ(past.message, "The archive's directory lists more than 200,000 entries");
}
