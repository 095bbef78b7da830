// Every refusal of an edit comes before its first byte is written, and
// nothing writes into an archive that is not writable: the file stays byte
// for byte what it was, and every peer reads it whole.

#include <functional>

#include "EngineTestSupport.h"
#include "archive/entries/ZipExtraField.h"
#include "archive/entries/ZipRecords.h"

using namespace enginetest;

namespace {

// An archive of three members made by Python's zipfile, with the comment
// and the last member's comment; then its bytes d become bytesExpression, in
// which zip64(n) is a ZIP64 end record counting the first n records of the
// directory, with the locator that names it, to stand right before the end
// record (in the place of the last member comment's last 76 bytes).
void PythonArchive(const std::filesystem::path& path, const std::string& commentExpression,
                   const std::string& lastCommentExpression = "b\"\"",
                   const std::string& bytesExpression = "d") {
  const std::string script = R"py(import sys, zipfile, struct
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for n in ("a.txt", "b.txt", "c.txt"): z.writestr(n, n * 600)
    z.comment = COMMENT
    z.infolist()[-1].comment = LAST
d = open(sys.argv[1], "rb").read()
def zip64(n):
    size, offset = struct.unpack("<II", d[-10:-2])
    cd = d[offset:offset + size]
    starts = [i for i in range(len(cd)) if cd.startswith(b"PK\x01\x02", i)]
    if n < len(starts): size = starts[n]
    record = len(d) - 22 - 76
    return (b"PK\x06\x06" + struct.pack("<QHHIIQQQQ", 44, 45, 45, 0, 0, n, n, size, offset)
            + b"PK\x06\x07" + struct.pack("<IQI", 0, record, 1))
open(sys.argv[1], "wb").write(BYTES)
)py";
  std::string filled = script;
  for (const auto& [mark, value] : {std::pair<std::string, std::string>{"COMMENT", commentExpression},
                                    {"LAST", lastCommentExpression},
                                    {"BYTES", bytesExpression}})
    filled.replace(filled.find(mark), mark.size(), value);
  std::string out;
  ASSERT_EQ(Shell("python3 -c " + Quote(filled) + " " + Quote(path.string()), &out), 0) << out;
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

// A last member comment that ends in what readers that honour ZIP64 take for
// the locator of a ZIP64 end record.
platform::Text Zip64LocatorComment() {
  return platform::Text::FromUTF8(std::string(56, 'z') + "PK\x06\x07" + std::string(16, 'z'));
}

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
         z.Entry(3)->SetExtraFieldInCentralDir(z.MakeZipExtraField(std::string(longText)));
       },
       "Internal error (extra field length mismatch)"},
      {"a last member comment ending in a ZIP64 end locator",
       [&](archive::ZipArchive& z) { z.Entry(3)->SetComment(Zip64LocatorComment()); },
       archive::zip::kDirectoryFakesZip64Locator},
  };
  struct Edit {
    const char* what;
    std::function<bool(archive::ZipArchive&)> run;
  } edits[] = {
      {"add", [](archive::ZipArchive& z) { return AddOne(z) > 0; }},
      {"remove and compact", [](archive::ZipArchive& z) { return z.RemoveEntry(2) && z.Compact(); }},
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

// A member whose record, last in the directory, would end it in what
// readers take for a ZIP64 end locator is refused before its first byte.
TEST_F(EngineTest, AMemberWhoseRecordWouldEndInAZip64LocatorIsRefused) {
  const std::string locatorEnd = std::string("PK\x06\x07") + std::string(16, 'z');
  struct Way {
    const char* what;
    std::function<bool(archive::ZipArchive&)> refused;
  } ways[] = {
      {"by its name",
       [&](archive::ZipArchive& z) {
         return z.z_zip(std::make_shared<io::StringReader>("data"), 4, nullptr, 0, nullptr, "n" + locatorEnd,
                        nullptr, nullptr, true) == archive::ZipArchive::kBadParameter;
       }},
      {"by its extra field",
       [&](archive::ZipArchive& z) {
         return z.z_zip(std::make_shared<io::StringReader>("data"), 4, nullptr, 0, nullptr, "n", nullptr,
                        z.MakeZipExtraField("\x99\x99\x14\x00" + locatorEnd), true) ==
                archive::ZipArchive::kBadParameter;
       }},
      {"a duplicate by its name",
       [&](archive::ZipArchive& z) { return z.AddFakeDuplicate(z.Entry(1), "d" + locatorEnd, nullptr, nullptr) == 0; }},
  };
  const auto path = dir / "z64.zip";
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    std::filesystem::remove(path);
    PythonArchive(path, "b\"\"");
    const std::string before = ReadFile(path);
    auto zar = std::make_shared<archive::ZipArchive>();
    ASSERT_TRUE(zar->Open(Item("z64.zip"), true));
    EXPECT_TRUE(way.refused(*zar));
    EXPECT_EQ(zar->ErrorMessage(), archive::zip::kDirectoryFakesZip64Locator);
    EXPECT_EQ(zar->EntryCount(), 3);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_TRUE(zar->Close()) << zar->ErrorMessage();
    EXPECT_TRUE(Unzips(path));
  }
}

// A cause that enters after an edit has written - through a setter, which
// cannot refuse - is refused by the next write before its first byte, and
// the close, which refuses the directory, leaves the archive as it was
// before the edit.
TEST_F(EngineTest, ACauseThatEntersAfterAWriteIsRefusedByTheNextWriteAndTheClose) {
  struct Cause {
    const char* what;
    std::function<void(archive::ZipArchive&)> enter;  // after one member was added
    std::string message;
  } causes[] = {
      {"the added member's comment past 65,535 bytes",
       [](archive::ZipArchive& z) {
         z.Entry(4)->SetComment(platform::Text::FromUTF8(std::string(70000, 'c')));
       },
       "An entry's name or comment is longer than 65,535 bytes"},
      {"an earlier member's comment past 65,535 bytes",
       [](archive::ZipArchive& z) {
         z.Entry(1)->SetComment(platform::Text::FromUTF8(std::string(70000, 'c')));
       },
       "An entry's name or comment is longer than 65,535 bytes"},
      {"an earlier member's central extra field past 65,535 bytes",
       [](archive::ZipArchive& z) {
         z.Entry(2)->SetExtraFieldInCentralDir(z.MakeZipExtraField(std::string(70000, 'e')));
       },
       "Internal error (extra field length mismatch)"},
      {"the added member's comment ending in a ZIP64 end locator",
       [](archive::ZipArchive& z) { z.Entry(4)->SetComment(Zip64LocatorComment()); },
       archive::zip::kDirectoryFakesZip64Locator},
  };
  const auto path = dir / "late.zip";
  for (const Cause& c : causes) {
    for (const bool addAgain : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (addAgain ? ", another add" : ", the close"));
      std::filesystem::remove(path);
      PythonArchive(path, "b\"\"");
      const std::string before = ReadFile(path);
      auto zar = std::make_shared<archive::ZipArchive>();
      ASSERT_TRUE(zar->Open(Item("late.zip"), true));
      ASSERT_EQ(AddOne(*zar), 4);
      c.enter(*zar);
      if (addAgain) {
        const std::string written = ReadFile(path);
        EXPECT_EQ(AddOne(*zar), archive::ZipArchive::kStoreFailed);
        EXPECT_EQ(zar->ErrorMessage(), c.message);
        EXPECT_EQ(ReadFile(path), written) << "refused before the first byte";
      }
      EXPECT_FALSE(zar->Close());
      EXPECT_EQ(zar->ErrorMessage(), c.message);
      EXPECT_EQ(ReadFile(path), before);
      EXPECT_TRUE(Unzips(path));
    }
  }
}

// Opened for writing, an archive whose own directory the writer would
// refuse, or that readers read two ways, opens read-only with the reason;
// no writer then changes it, and closing it cuts nothing.
TEST_F(EngineTest, AnArchiveTheWriterWouldRefuseOpensReadOnlyWithTheReason) {
  const std::string readTwoWays =
      "The archive's comment holds a second end record, so that readers list its members in two "
      "different ways";
  const std::string endBehindDirectory =
      "A second end record stands between the archive's directory and its end record, so that "
      "readers list its members in two different ways";
  const std::string zip64Locator =
      "A ZIP64 end locator stands before the archive's end record, so that readers that go by it "
      "may list other members than the end record does, or refuse the archive";
  struct Case {
    const char* what;
    std::string comment;  // Python bytes expressions, as PythonArchive takes them
    std::string lastComment;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"a comment holding the end record's signature", "b\"note PK\\x05\\x06 inside\"", "b\"\"", "d",
       archive::zip::kCommentFakesEndRecord},
      {"a comment that is an end record", "b\"PK\\x05\\x06\" + bytes(18)", "b\"\"", "d", readTwoWays},
      {"a comment with an end record in its middle", "b\"abc PK\\x05\\x06\" + bytes(18) + b\" xyz\"",
       "b\"\"", "d", readTwoWays},
      {"a comment holding a second directory and its end record", "b\"\"", "b\"\"",
       "d[:-2] + struct.pack(\"<H\", len(d) - struct.unpack(\"<I\", d[-6:-2])[0]) + "
       "d[struct.unpack(\"<I\", d[-6:-2])[0]:-6] + struct.pack(\"<IH\", len(d), 0)",
       readTwoWays},
      // 7-Zip lists the three members of the first, unzip and Python none.
      {"an end record of no members behind the archive's end", "b\"\"", "b\"\"",
       "d + b\"PK\\x05\\x06\" + bytes(18)", endBehindDirectory},
      {"an end record between the directory and the end record", "b\"\"", "b\"\"",
       "d[:-22] + b\"PK\\x05\\x06\" + bytes(18) + d[-22:]", endBehindDirectory},
      // unzip lists three members, 7-Zip and Python the ZIP64 record's two.
      {"a ZIP64 end counting other members, ending the last member's comment", "b\"\"",
       "bytes(76)", "d[:-98] + zip64(2) + d[-22:]", zip64Locator},
      // unzip refuses the archive, 7-Zip and Python list its members.
      {"a ZIP64 end locator without its record, ending the last member's comment", "b\"\"",
       "bytes(76)", "d[:-98] + bytes(56) + zip64(3)[56:] + d[-22:]", zip64Locator},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir / "ro.zip";
    std::filesystem::remove(path);
    PythonArchive(path, c.comment, c.lastComment, c.bytes);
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
