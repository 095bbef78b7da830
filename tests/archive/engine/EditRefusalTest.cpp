// Every refusal of an edit comes before its first byte is written, and
// nothing writes into an archive that is not writable: the file stays byte
// for byte what it was, and every peer reads it whole.

#include <sys/mount.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "EngineTestSupport.h"
#include "io/KrolsFolderItem.h"
#include "tests/platform/MountedFileSystem.h"
#include "archive/engine/ZipFolderItem.h"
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

// A listener that lets a folder walk go on past every failing item.
class GoingOn : public archive::ZipProgressNotifier {
 public:
  void NotifyError(std::shared_ptr<platform::FolderItem>, std::int32_t, const std::string&,
                   bool&) override {}
  void NotifyAdding(std::shared_ptr<io::KrolsFolderItem>, bool&) override {}
  void NotifyProgress(archive::ZipEntry*, std::int64_t, std::int64_t, bool&) override {}
};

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

// A central extra field past 65,535 bytes does not fit its record's length
// field: the setter refuses it as the adders do, and the entry keeps the
// field it had, so that every edit after it and the close go through.
TEST_F(EngineTest, ACentralExtraFieldPastTheFieldLengthIsRefusedByItsSetter) {
  struct Edit {
    const char* what;
    std::function<bool(archive::ZipArchive&)> run;
  } edits[] = {
      {"add", [](archive::ZipArchive& z) { return AddOne(z) > 0; }},
      {"compact", [](archive::ZipArchive& z) { return z.Compact(); }},
      {"close alone", [](archive::ZipArchive&) { return true; }},
  };
  const auto path = dir / "x.zip";
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    std::filesystem::remove(path);
    PythonArchive(path, "b\"\"");
    auto zar = std::make_shared<archive::ZipArchive>();
    ASSERT_TRUE(zar->Open(Item("x.zip"), true));
    const auto entry = zar->Entry(2);
    const std::string kept = entry->ExtraFieldInCentralDir()->AsData();
    entry->SetExtraFieldInCentralDir(zar->MakeZipExtraField(std::string(65536, 'e')));
    EXPECT_EQ(entry->ErrorMessage(), "Extra field is too long (the limit is 65,535 bytes)");
    EXPECT_EQ(entry->ExtraFieldInCentralDir()->AsData(), kept);
    EXPECT_TRUE(e.run(*zar)) << zar->ErrorMessage();
    EXPECT_TRUE(zar->Close()) << zar->ErrorMessage();
    EXPECT_TRUE(Unzips(path));
  }
  // The longest field that fits is taken.
  std::filesystem::remove(path);
  PythonArchive(path, "b\"\"");
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("x.zip"), true));
  const std::string longest = "\x99\x99\xfb\xff" + std::string(65531, 'e');
  zar->Entry(2)->SetExtraFieldInCentralDir(zar->MakeZipExtraField(longest));
  EXPECT_TRUE(zar->Close()) << zar->ErrorMessage();
  EXPECT_TRUE(Unzips(path));
  EXPECT_NE(ReadFile(path).find(longest), std::string::npos);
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

// The file's length and a hash of its bytes, read a block at a time: the
// archive of many members is looked at after every operation.
std::string Digest(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  std::size_t hash = 0;
  std::size_t length = 0;
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    const auto got = static_cast<std::size_t>(in.gcount());
    hash = hash * 1000003u ^ std::hash<std::string_view>()(std::string_view(block.data(), got));
    length += got;
  }
  return std::to_string(length) + ":" + std::to_string(hash);
}

// What a caller can see of an archive: its comment, its entry list (the
// first entries in full), and the folder tree it has cached.
std::string Listing(archive::ZipArchive& zar) {
  std::ostringstream out;
  out << "comment " << zar.Comment() << "; " << zar.EntryCount() << " entries";
  for (std::int32_t i = 1; i <= std::min(zar.EntryCount(), 4); ++i) {
    const auto entry = zar.Entry(i);
    out << "; " << entry->RawPath().ToUTF8() << " [" << entry->Comment().ToUTF8() << "] "
        << entry->ExternalFileAttributes() << " " << entry->OSMadeBy() << " "
        << entry->IsTextFile() << " " << entry->ExtraFieldInCentralDir()->AsData().size() << " "
        << entry->CompressedSize();
  }
  const auto root = zar.Tree(false);
  out << "; tree of " << root->TotalItemCount();
  for (std::int32_t i = 0; i < std::min(root->Count(), 4); ++i) out << " " << root->Item(i)->Name();
  return out.str();
}

// Every public operation that would change the bytes or the listing of an
// archive refuses on one that is not writable - asked for read-only, or
// fallen back to it although writing was asked for - with the reason of
// the fall where the open gave one (a damaged archive tells it through
// IsCorrupted); the listing stays, the close writes nothing, and the file stays
// byte for byte what it was. A setter without a result refuses through the
// entry's own error text.
TEST_F(EngineTest, NoPublicOperationChangesAnArchiveThatIsNotWritable) {
  const auto path = Write("w.zip", {{"a", "alpha", false}, {"b", "beta", false}, {"c", "gamma", false}});
  // The end record counts two of its three records: damaged, so read-only.
  std::string miscounted = ReadFile(path);
  miscounted[miscounted.size() - 22 + 8] = 2;
  miscounted[miscounted.size() - 22 + 10] = 2;
  WriteFile(dir / "miscounted.zip", miscounted);
  PythonArchive(dir / "two-ways.zip", "b\"PK\\x05\\x06\" + bytes(18)");
  PythonArchive(dir / "signature.zip", "b\"note PK\\x05\\x06 inside\"");
  std::string out;
  ASSERT_EQ(Shell("python3 -c 'import sys, zipfile\n"
                  "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
                  "    for i in range(65536): z.writestr(\"m%d\" % i, b\"\")' " +
                      Quote((dir / "many.zip").string()),
                  &out),
            0)
      << out;
  WriteFile(dir / "src.txt", "from disk");
  std::filesystem::create_directory(dir / "srcdir");
  WriteFile(dir / "srcdir" / "inner.txt", "inner");

  const std::string readOnly = "Archive was opened read-only";
  struct Kind {
    const char* what;
    const char* file;
    std::function<bool(archive::ZipArchive&, const platform::FolderItemPtr&)> open;
    std::string message;
    // Opened once for every operation, each refusal leaving it as it was:
    // an archive of many members takes long to open.
    bool openOnce = false;
  };
  std::vector<Kind> kinds = {
      {"opened read-only", "w.zip",
       [](archive::ZipArchive& z, const platform::FolderItemPtr& f) { return z.Open(f, false); },
       readOnly},
      {"an end record that counts fewer records", "miscounted.zip",
       [](archive::ZipArchive& z, const platform::FolderItemPtr& f) { return z.Open(f, true); },
       readOnly},
      // Python writes their count in a ZIP64 end record, which readers go by.
      {"more members than the writer takes", "many.zip",
       [](archive::ZipArchive& z, const platform::FolderItemPtr& f) { return z.Open(f, true); },
       readOnly +
           ": A ZIP64 end locator stands before the archive's end record, so that readers that go "
           "by it may list other members than the end record does, or refuse the archive",
       true},
      {"rebuilt from its local headers", "w.zip",
       [](archive::ZipArchive& z, const platform::FolderItemPtr& f) {
         return z.Open(f, true, std::nullopt, true, true);
       },
       readOnly},
      {"an end record inside the comment", "two-ways.zip",
       [](archive::ZipArchive& z, const platform::FolderItemPtr& f) { return z.Open(f, true); },
       readOnly +
           ": The archive's comment holds a second end record, so that readers list its members "
           "in two different ways"},
      {"a comment holding the end record's signature", "signature.zip",
       [](archive::ZipArchive& z, const platform::FolderItemPtr& f) { return z.Open(f, true); },
       readOnly + ": " + archive::zip::kCommentFakesEndRecord},
  };
  // On a read-only mount the open for writing fails; opened for reading,
  // the archive refuses as any other.
  std::string reason;
  const auto mount = platform::testing::MountedFileSystem::Tmpfs((dir / "ro").string(), 1 << 20, reason);
  if (mount) {
    std::filesystem::copy_file(path, dir / "ro" / "w.zip");
    ASSERT_EQ(::mount("tmpfs", mount->Path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
    kinds.push_back({"on a read-only mount", "ro/w.zip",
                     [](archive::ZipArchive& z, const platform::FolderItemPtr& f) {
                       return !z.Open(f, true) && z.Open(f, false);
                     },
                     readOnly});
  }

  // Each answers the refusal's text, or nothing when it reported success.
  using Answer = std::optional<std::string>;
  const auto text = [](archive::ZipArchive& z, bool refused) {
    return refused ? Answer(z.ErrorMessage()) : std::nullopt;
  };
  const auto entryText = [](const archive::ZipEntryPtr& entry) {
    const std::string message = entry->ErrorMessage();
    return message.empty() ? std::nullopt : Answer(message);
  };
  const auto nodeText = [](const archive::ZipFolderItem& node, bool refused) {
    return refused ? Answer(node.LastErrorMessage()) : std::nullopt;
  };
  const auto file = [this] { return Item("src.txt"); };
  const auto folder = [this] { return Item("srcdir"); };
  const auto keep = archive::MacAliasHandling::KeepAlias;
  struct Mutator {
    const char* what;
    bool onMembers;  // changes a member: not for an archive that lists none
    std::function<Answer(archive::ZipArchive&)> run;
  } mutators[] = {
      {"SetComment", false, [&](auto& z) { return text(z, !z.SetComment("new")); }},
      {"RemoveEntry", false, [&](auto& z) { return text(z, !z.RemoveEntry(1)); }},
      {"ReplaceEntry", true, [&](auto& z) { return text(z, !z.ReplaceEntry(1, z.Entry(2))); }},
      {"Mark, Rollback", false,
       [&](auto& z) {
         z.Mark();
         return text(z, !z.Rollback());
       }},
      {"AddFakeDuplicate", true, [&](auto& z) { return text(z, z.AddFakeDuplicate(z.Entry(1), "dup", nullptr, nullptr) <= 0); }},
      {"AddItemByStreams", false,
       [&](auto& z) {
         return text(z, z.AddItemByStreams(std::make_shared<io::StringReader>("abc"), 3, nullptr, 0,
                                           nullptr, "s.txt", nullptr, nullptr) <= 0);
       }},
      {"AddItemToRoot", false, [&](auto& z) { return text(z, z.AddItemToRoot(file(), 0, true) <= 0); }},
      {"AddItemWithRawPath", false, [&](auto& z) { return text(z, z.AddItemWithRawPath(file(), "r.txt", 0) <= 0); }},
      {"AddFolderContents", false, [&](auto& z) { return text(z, !z.AddFolderContents(folder(), "d", 0, keep, true)); }},
      {"Compact", false, [&](auto& z) { return text(z, !z.Compact()); }},
      {"Flush", false, [&](auto& z) { return text(z, !z.Flush()); }},
      {"z_zip", false, [&](auto& z) { return text(z, AddOne(z) <= 0); }},
      {"z_addItem", false,
       [&](auto& z) {
         return text(z, z.z_addItem(std::make_shared<io::KrolsFolderItem>(file()), "k.txt", 0,
                                    false, true) <= 0);
       }},
      {"z_addFolderContents", false,
       [&](auto& z) {
         return text(z, z.z_addFolderContents(folder(), "d/", keep, 0, true, false, true) != 0);
       }},
      {"z_rollbackTo", false, [&](auto& z) { return text(z, !z.z_rollbackTo({0, 1})); }},
      {"entry SetComment", true,
       [&](auto& z) {
         z.Entry(1)->SetComment(platform::Text::FromUTF8("note"));
         return entryText(z.Entry(1));
       }},
      {"entry SetExternalFileAttributes", true,
       [&](auto& z) {
         z.Entry(1)->SetExternalFileAttributes(0x7);
         return entryText(z.Entry(1));
       }},
      {"entry SetOSMadeBy", true,
       [&](auto& z) {
         z.Entry(1)->SetOSMadeBy(42);
         return entryText(z.Entry(1));
       }},
      {"entry SetTextFileFlag", true,
       [&](auto& z) {
         z.Entry(1)->SetTextFileFlag(!z.Entry(1)->IsTextFile());
         return entryText(z.Entry(1));
       }},
      {"entry SetExtraFieldInCentralDir", true,
       [&](auto& z) {
         z.Entry(1)->SetExtraFieldInCentralDir(z.MakeZipExtraField(std::string("\x34\x12\x02\x00xy", 6)));
         return entryText(z.Entry(1));
       }},
      {"entry Constructor", true,
       [&](auto& z) {
         const auto entry = z.Entry(1);
         entry->Constructor(std::make_shared<archive::ZipArchiveData>(), nullptr, "renamed",
                            nullptr, "");
         return entryText(entry);
       }},
      {"entry z_setAppleDoubleEntry", true,
       [&](auto& z) {
         z.Entry(1)->z_setAppleDoubleEntry(z.Entry(2));
         return entryText(z.Entry(1));
       }},
      {"tree CreateEmptyFolder", false,
       [&](auto& z) {
         auto root = z.Tree(false);
         return nodeText(*root, root->CreateEmptyFolder("nf") == nullptr);
       }},
      {"tree DeleteChild", true,
       [&](auto& z) {
         // The refusal is on the node that held the entry.
         auto root = z.Tree(false);
         auto child = root->Item(0);
         return nodeText(*child, !root->DeleteChild(child->Name()));
       }},
      {"tree Delete", true,
       [&](auto& z) {
         auto child = z.Tree(false)->Item(0);
         return nodeText(*child, !child->Delete());
       }},
      {"tree StoreFile", false,
       [&](auto& z) {
         auto root = z.Tree(false);
         return nodeText(*root, root->StoreFile(file(), "", 0) == nullptr);
       }},
      {"tree StoreStringAsFile", false,
       [&](auto& z) {
         auto root = z.Tree(false);
         return nodeText(*root, root->StoreStringAsFile("data", "s.txt", nullptr) == nullptr);
       }},
      {"tree StoreFolderItem", false,
       [&](auto& z) {
         auto root = z.Tree(false);
         return nodeText(*root, root->StoreFolderItem(folder(), true, 0, keep) == nullptr);
       }},
      {"tree StoreFolderContents", false,
       [&](auto& z) {
         auto root = z.Tree(false);
         return nodeText(*root, !root->StoreFolderContents(folder(), true, 0, keep));
       }},
      {"tree forgetEntries", true,
       [&](auto& z) {
         z.Tree(false)->forgetEntries({z.Entry(1).get()});
         return Answer(readOnly);  // no answer of its own: the listing tells
       }},
  };

  for (const Kind& k : kinds) {
    const std::string original = Digest(dir / k.file);
    std::shared_ptr<archive::ZipArchive> opened;
    for (const Mutator& m : mutators) {
      SCOPED_TRACE(std::string(k.what) + ", " + m.what);
      if (!opened) {
        opened = std::make_shared<archive::ZipArchive>();
        ASSERT_TRUE(k.open(*opened, Item(k.file))) << opened->ErrorMessage();
        ASSERT_FALSE(opened->IsWritable());
        // A walk whose every item is refused must not pass for a whole one.
        opened->SetProgressMonitor(std::make_shared<GoingOn>());
      }
      archive::ZipArchive& zar = *opened;
      if (!m.onMembers || zar.EntryCount() > 0) {
        const std::string before = Listing(zar);
        const Answer answer = m.run(zar);
        EXPECT_TRUE(answer.has_value()) << "reported success";
        if (answer && std::string(m.what) != "tree forgetEntries") {
          EXPECT_EQ(*answer, k.message);
        }
        EXPECT_EQ(Listing(zar), before);
      }
      if (!k.openOnce) {
        EXPECT_TRUE(zar.Close()) << zar.ErrorMessage();
        opened.reset();
      }
      EXPECT_EQ(Digest(dir / k.file), original) << "the file changed";
    }
    if (opened) {
      SCOPED_TRACE(k.what);
      EXPECT_TRUE(opened->Close()) << opened->ErrorMessage();
      EXPECT_EQ(Digest(dir / k.file), original) << "the file changed";
    }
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
