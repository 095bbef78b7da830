/*
 * Checks how ZipExtraField parses raw extra-field bytes. The bytes are a run of records, each a
 * little-endian 16-bit id, a 16-bit data size, then the data. The helpers build ZipIt records (id
 * 0x2605 carries a name, 0x2705 does not) and Unix type-1 records. Each parameter case states what
 * GetTypeCreatorName, IsUnixType1Only and GetUnixTimes should answer. A last test checks that
 * locking is one-way.
 */
#include "archive/entries/ZipExtraField.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/engine/ZipArchiveData.h"

namespace archive {
namespace {

// Low byte first: le16(0x2705) gives 05 27.
std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
// Low half first: le32(1000) gives e8 03 00 00.
std::string le32(unsigned v) { return le16(v & 0xFFFF) + le16(v >> 16); }
std::string record(unsigned id, const std::string& data) { return le16(id) + le16(static_cast<unsigned>(data.size())) + data; }
// A ZipIt record without a name has 12 data bytes: "ZPIT", type, creator. With a name, a length
// byte and the name come before the type. So zipIt("abc", "TEXT", "ttxt") has 4+1+3+4+4 = 16 data
// bytes and 20 bytes in all.
std::string zipIt(const std::string& name, const std::string& type, const std::string& creator) {
  if (name.empty()) return record(0x2705, "ZPIT" + type + creator);
  return record(0x2605, "ZPIT" + std::string(1, static_cast<char>(name.size())) + name + type + creator);
}
std::string unixType1(unsigned access, unsigned modification) {
  return record(0x5855, le32(access) + le32(modification));
}

// One input, what it should parse to, and the test name taken from what.
struct Case {
  const char* what;
  std::string bytes;
  bool hasZipIt;
  std::string type, creator, name;
  bool unixOnly;
  bool hasTimes;
  int access, modification;
};

class ZipExtraFieldTest : public testing::TestWithParam<Case> {
 protected:
  std::shared_ptr<ZipArchiveData> d = std::make_shared<ZipArchiveData>();
};

TEST_P(ZipExtraFieldTest, ReadsTheRecordsItKnows) {
  const Case& c = GetParam();
  // AsData must return the bytes exactly as given.
  ZipExtraField field(d, c.bytes);
  EXPECT_EQ(field.AsData(), c.bytes);

  // The "-" and -7 sentinels show whether a failing call left its outputs untouched.
  std::string type = "-", creator = "-";
  platform::Text name("-");
  EXPECT_EQ(field.GetTypeCreatorName(type, creator, name), c.hasZipIt);
  if (c.hasZipIt) {
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(creator, c.creator);
    EXPECT_EQ(name.Bytes(), c.name);
    // The name carries the archive's encoding.
    EXPECT_EQ(name.Encoding(), d->ArchiveEncoding());
  } else {
    EXPECT_EQ(type, "-");  // outputs untouched on failure
    EXPECT_EQ(name.Bytes(), "-");
  }

  EXPECT_EQ(field.IsUnixType1Only(), c.unixOnly);
  std::int32_t access = -7, modification = -7;
  EXPECT_EQ(field.GetUnixTimes(access, modification), c.hasTimes);
  EXPECT_EQ(access, c.hasTimes ? c.access : -7);
  EXPECT_EQ(modification, c.hasTimes ? c.modification : -7);
}

// A Unix record that also carries uid and gid (12 data bytes). The cases expect it to give no
// times and not to count as type-1 only.
const std::string kUxUidGid = record(0x5855, le32(1000) + le32(2000) + le16(501) + le16(20));
// A record with an unrelated id and 8 data bytes, used to put something before or after the
// others.
const std::string kOther = record(0x000A, std::string(8, 'x'));

// "unix_zero_access" shows a zero access time yields no times yet still counts as type-1 only.
// 0xFFFFFFFF reads back as -1. "size_zero_hides_later" shows a zero-size record ends the scan, so
// the ZipIt after it goes unseen. The last ZipIt record decides, even when it is unusable.
// "runs_past_end" keeps 15 of the 16 bytes. In "name_past_field" the length byte claims 200 name
// bytes in a 13-byte record. "truncated_header" has 3 bytes, less than one record header.
INSTANTIATE_TEST_SUITE_P(
    Records, ZipExtraFieldTest,
    testing::Values(
        Case{"empty", "", false, "", "", "", false, false, 0, 0},
        Case{"unix_only", unixType1(1000, 2000), false, "", "", "", true, true, 1000, 2000},
        Case{"unix_zero_access", unixType1(0, 2000), false, "", "", "", true, false, 0, 0},
        Case{"unix_negative_times", unixType1(0xFFFFFFFF, 0x80000000), false, "", "", "", true,
             true, -1, INT32_MIN},
        Case{"unix_with_ids", kUxUidGid, false, "", "", "", false, false, 0, 0},
        Case{"unix_then_other", unixType1(1000, 2000) + kOther, false, "", "", "", false, false,
             0, 0},
        Case{"zipit_no_name", zipIt("", "TEXT", "ttxt"), true, "TEXT", "ttxt", "", false, false,
             0, 0},
        Case{"zipit_named", zipIt("abc", "TEXT", "ttxt"), true, "TEXT", "ttxt", "abc", false,
             false, 0, 0},
        Case{"zipit_after_unknown", kOther + zipIt("abc", "JPEG", "8BIM"), true, "JPEG", "8BIM",
             "abc", false, false, 0, 0},
        Case{"last_zipit_wins", zipIt("one", "AAAA", "aaaa") + zipIt("two", "BBBB", "bbbb"), true,
             "BBBB", "bbbb", "two", false, false, 0, 0},
        Case{"unusable_last_zipit_wins", zipIt("one", "AAAA", "aaaa") + record(0x2605, "ZPITTEXTttxt"),
             false, "", "", "", false, false, 0, 0},
        Case{"named_id_too_short", record(0x2605, "ZPITTEXTttxt"), false, "", "", "", false,
             false, 0, 0},
        Case{"zipit_too_short", record(0x2705, "ZPITTEXTttx"), false, "", "", "", false, false,
             0, 0},
        Case{"wrong_tag", record(0x2705, "ZPIXTEXTttxt"), false, "", "", "", false, false, 0, 0},
        Case{"size_zero_hides_later", record(0x000A, "") + zipIt("", "TEXT", "ttxt"), false, "",
             "", "", false, false, 0, 0},
        Case{"runs_past_end", zipIt("", "TEXT", "ttxt").substr(0, 15), false, "", "", "", false,
             false, 0, 0},
        // A name length byte that points past the field makes the record unusable.
        Case{"name_past_field", record(0x2605, "ZPIT\xC8TEXTttxt"), false, "", "", "", false,
             false, 0, 0},
        Case{"truncated_header", std::string("\x55\x58\x08", 3), false, "", "", "", false,
             false, 0, 0}),
    [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.what); });

// Locking leaves the data as it was, and nothing tested here unlocks.
TEST(ZipExtraFieldLockTest, LockIsOneWay) {
  ZipExtraField field(std::make_shared<ZipArchiveData>(), "");
  EXPECT_FALSE(field.IsLocked());
  field.Lock();
  EXPECT_TRUE(field.IsLocked());
  EXPECT_EQ(field.AsData(), "");
}

}  // namespace
}  // namespace archive
