// Every refusal of an edit comes before its first byte is written, and
// nothing writes into an archive that is not writable: the file stays byte
// for byte what it was, and every peer reads it whole.

#include <functional>

#include "EngineTestSupport.h"
#include "archive/entries/ZipExtraField.h"
#include "archive/entries/ZipRecords.h"

using namespace enginetest;

namespace {

// An archive of three members made by Python's zipfile, with the comment.
void PythonArchive(const std::filesystem::path& path, const std::string& commentExpression) {
  std::string out;
  ASSERT_EQ(Shell("python3 -c 'import sys, zipfile\n"
                  "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
                  "    for n in (\"a.txt\", \"b.txt\", \"c.txt\"): z.writestr(n, n * 600)\n"
                  "    z.comment = " +
                      commentExpression + "' " + Quote(path.string()),
                  &out),
            0)
      << out;
}

std::int32_t AddOne(archive::ZipArchive& zar) {
  const std::string data(3000, 'x');
  return zar.z_zip(std::make_shared<io::StringReader>(data), static_cast<std::int32_t>(data.size()),
                   nullptr, 0, nullptr, "added.txt", nullptr, nullptr, true);
}

bool Unzips(const std::filesystem::path& path) {
  std::string out;
  return Shell("unzip -tqq " + Quote(path.string()), &out) == 0;
}

}  // namespace

TEST_F(EngineTest, ARefusalComesBeforeTheEditWritesAByte) {
  const std::string longText(70000, 'c');
  struct Refusal {
    const char* what;
    std::function<void(archive::ZipArchive&)> cause;  // after the open
    std::string message;
  } refusals[] = {
      {"an entry comment past 65,535 bytes",
       [&](archive::ZipArchive& z) { z.Entry(1)->SetComment(platform::Text::FromUTF8(longText)); },
       "An entry's name or comment is longer than 65,535 bytes"},
      {"a central extra field past 65,535 bytes",
       [&](archive::ZipArchive& z) {
         z.Entry(2)->SetExtraFieldInCentralDir(z.MakeZipExtraField(std::string(longText)));
       },
       "Internal error (extra field length mismatch)"},
  };
  struct Edit {
    const char* what;
    std::function<bool(archive::ZipArchive&)> run;
  } edits[] = {
      {"add", [](archive::ZipArchive& z) { return AddOne(z) > 0; }},
      {"remove and compact", [](archive::ZipArchive& z) { return z.RemoveEntry(3) && z.Compact(); }},
      {"compact", [](archive::ZipArchive& z) { return z.Compact(); }},
  };
  const auto path = dir / "r.zip";
  for (const Refusal& r : refusals) {
    for (const Edit& e : edits) {
      SCOPED_TRACE(std::string(r.what) + ", " + e.what);
      std::filesystem::remove(path);
      PythonArchive(path, "b\"\"");
      const std::string before = ReadFile(path);
      auto zar = std::make_shared<archive::ZipArchive>();
      ASSERT_TRUE(zar->Open(Item("r.zip"), true));
      r.cause(*zar);
      EXPECT_FALSE(e.run(*zar));
      EXPECT_EQ(zar->ErrorMessage(), r.message);
      EXPECT_EQ(ReadFile(path), before) << "refused before the first byte";
      EXPECT_FALSE(zar->Close());
      EXPECT_EQ(ReadFile(path), before);
    }
  }
}

// A refusal that only the close can make - a cause that entered after the
// edit had written - leaves the archive as it was before the edit.
TEST_F(EngineTest, ADirectoryRefusedAtTheCloseLeavesTheArchiveAsItWas) {
  const auto path = dir / "late.zip";
  PythonArchive(path, "b\"\"");
  const std::string before = ReadFile(path);
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("late.zip"), true));
  ASSERT_EQ(AddOne(*zar), 4);
  zar->Entry(4)->SetComment(platform::Text::FromUTF8(std::string(70000, 'c')));
  EXPECT_FALSE(zar->Close());
  EXPECT_EQ(zar->ErrorMessage(), "An entry's name or comment is longer than 65,535 bytes");
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_TRUE(Unzips(path));
}

// Opened for writing, an archive whose own directory the writer would
// refuse, or that readers read two ways, opens read-only with the reason;
// no writer then changes it, and closing it cuts nothing.
TEST_F(EngineTest, AnArchiveTheWriterWouldRefuseOpensReadOnlyWithTheReason) {
  struct Case {
    const char* what;
    std::string comment;  // a Python bytes expression
    std::string reason;
  } cases[] = {
      {"a comment holding the end record's signature", "b\"note PK\\x05\\x06 inside\"",
       archive::zip::kCommentFakesEndRecord},
      {"a comment that is an end record", "b\"PK\\x05\\x06\" + bytes(18)",
       "The archive's comment holds a second end record, so that readers list its members in two "
       "different ways"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir / "ro.zip";
    std::filesystem::remove(path);
    PythonArchive(path, c.comment);
    const std::string before = ReadFile(path);
    auto zar = std::make_shared<archive::ZipArchive>();
    ASSERT_TRUE(zar->Open(Item("ro.zip"), true));
    EXPECT_FALSE(zar->IsWritable());
    EXPECT_EQ(zar->ErrorMessage(), c.reason);
    EXPECT_EQ(AddOne(*zar), archive::ZipArchive::kStoreFailed);
    EXPECT_EQ(zar->ErrorMessage(), "Archive was opened read-only: " + c.reason);
    EXPECT_FALSE(zar->Compact());
    EXPECT_TRUE(zar->Close());
    EXPECT_EQ(ReadFile(path), before);
  }
}

// The entry writer is public: on an archive that opened read-only it
// refuses as every other writer does, and writes nothing.
TEST_F(EngineTest, TheEntryWriterRefusesAnArchiveThatIsNotWritable) {
  const auto path = Write("w.zip", {{"a", "alpha", false}, {"b", "beta", false}, {"c", "gamma", false}});
  // The end record counts two of its three records: damaged, so read-only.
  std::string miscounted = ReadFile(path);
  miscounted[miscounted.size() - 22 + 8] = 2;
  miscounted[miscounted.size() - 22 + 10] = 2;
  WriteFile(dir / "miscounted.zip", miscounted);
  struct Case {
    const char* what;
    std::function<bool(archive::ZipArchive&)> open;
  } cases[] = {
      {"opened read-only", [this](archive::ZipArchive& z) { return z.Open(Item("w.zip"), false); }},
      {"damaged", [this](archive::ZipArchive& z) { return z.Open(Item("miscounted.zip"), true); }},
      {"rebuilt from its local headers",
       [this](archive::ZipArchive& z) { return z.Open(Item("w.zip"), true, std::nullopt, true, true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = ReadFile(dir / "w.zip");
    const std::string beforeMiscounted = ReadFile(dir / "miscounted.zip");
    auto zar = std::make_shared<archive::ZipArchive>();
    ASSERT_TRUE(c.open(*zar)) << zar->ErrorMessage();
    ASSERT_FALSE(zar->IsWritable());
    EXPECT_EQ(AddOne(*zar), archive::ZipArchive::kStoreFailed);
    EXPECT_EQ(zar->ErrorMessage(), "Archive was opened read-only");
    EXPECT_TRUE(zar->Close());
    EXPECT_EQ(ReadFile(dir / "w.zip"), before);
    EXPECT_EQ(ReadFile(dir / "miscounted.zip"), beforeMiscounted);
  }
}

// A new archive whose close fails is not left to pass for a whole one.
TEST_F(EngineTest, ANewArchiveWhoseCloseFailsIsRemoved) {
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("new.zip"), true));
  ASSERT_EQ(AddOne(*zar), 1);
  zar->Entry(1)->SetComment(platform::Text::FromUTF8(std::string(70000, 'c')));
  EXPECT_FALSE(zar->Close());
  EXPECT_FALSE(std::filesystem::exists(dir / "new.zip"));
}
