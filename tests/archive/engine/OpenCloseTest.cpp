// The archive object's states: construction, the opens, flushing, closing,
// the destructor's last close, and reuse of one object for several opens.

#include <functional>

#include "EngineTestSupport.h"
#include "archive/entries/ZipRecords.h"
#include "platform/BinaryStream.h"
#include "platform/Exceptions.h"

using namespace enginetest;

namespace {

// Exercises the life cycle of one ZipArchive object. It checks the state before any open, refused
// opens and their messages, and creating, flushing, growing and closing archives. It also checks
// what the destructor does with an archive left open, and opening again after a failure or a
// close. Several tests break an entry's header so that the final write fails, then check that an
// existing file keeps its bytes and that a file the object created is removed. The last tests
// write archives whose comment, member data or end-record fields hold the end-record signature,
// and compare the names that the engine, unzip and Python's zipfile list; NamesByEveryReader
// gathers those listings.
class ExposedArchive : public archive::ZipArchive {
 public:
  archive::ZipArchiveData& Data() { return *d; }
};

}  // namespace

TEST_F(EngineTest, NewObjectState) {
  auto zar = std::make_shared<ExposedArchive>();
  EXPECT_FALSE(zar->IsOpen());
  EXPECT_FALSE(zar->IsWritable());
  EXPECT_FALSE(zar->IsCorrupted());
  EXPECT_FALSE(zar->UsesAppleDittoFormat());
  EXPECT_EQ(zar->ErrorMessage(), "");
  EXPECT_EQ(zar->Comment(), "");
  EXPECT_EQ(zar->DefaultOSMadeBy(), 0);
  EXPECT_EQ(zar->ProgressMonitor(), nullptr);
  EXPECT_TRUE(zar->AddMacSpecifica());
  EXPECT_DOUBLE_EQ(archive::ZipArchive::Version(), 3.0202);
  EXPECT_EQ(zar->Data().copyChunkSize, 16384);
  EXPECT_EQ(zar->Data().EntryCount(), 0);
  EXPECT_TRUE(zar->Data().ArchiveEncoding() == platform::Encodings::UTF8());
  // With no archive open the object counts as read-only, so SetComment and Flush are refused with
  // that message, while Close succeeds and ArchiveSize reports -1.
  EXPECT_FALSE(zar->SetComment("x"));
  EXPECT_EQ(zar->ErrorMessage(), "Archive was opened read-only");
  EXPECT_TRUE(zar->Close());
  EXPECT_FALSE(zar->Flush());
  EXPECT_EQ(zar->ErrorMessage(), "Archive was opened read-only");
  EXPECT_THROW(zar->EntryCount(), platform::RuntimeException);
  EXPECT_EQ(zar->ArchiveSize(), -1);
}

TEST_F(EngineTest, OpenRefusals) {
  struct Case {
    const char* what;
    std::function<bool(archive::ZipArchive&)> open;
    const char* message;
  } cases[] = {
      {"no file", [](archive::ZipArchive& z) { return z.Open(platform::FolderItemPtr(), true); },
       "No file specified"},
      {"no stream",
       [](archive::ZipArchive& z) {
         // A null stream is refused just like a null file.
         return z.Open(platform::BinaryStreamPtr(), true, std::nullopt, false, true);
       },
       "No stream specified"},
      {"no output",
       [](archive::ZipArchive& z) { return z.OpenForSequentialWriting(nullptr, std::nullopt); },
       "No output stream specified"},
      {"missing file, read-only",
       [this](archive::ZipArchive& z) { return z.Open(Item("missing.zip"), false); },
       "Opening the archive file failed: No such file or directory"},
      {"file in a missing folder",
       [this](archive::ZipArchive& z) { return z.Open(Item("nowhere/new.zip"), true); },
       "Creating the archive file failed: No such file or directory"},
      {"a folder", [this](archive::ZipArchive& z) { return z.Open(Item("."), true); },
       "Opening the archive file failed: Is a directory"},
  };
  // Each case gets a fresh object, so no message carries over from the case before.
  for (const Case& c : cases) {
    archive::ZipArchive zar;
    EXPECT_FALSE(c.open(zar)) << c.what;
    EXPECT_EQ(zar.ErrorMessage(), c.message) << c.what;
    EXPECT_FALSE(zar.IsOpen()) << c.what;
  }
  // The read-only open of a missing file does not create it.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.zip"));
}

TEST_F(EngineTest, CreateAndCloseAtOnce) {
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("new.zip"), true));
  EXPECT_TRUE(zar->IsOpen());
  EXPECT_TRUE(zar->IsWritable());
  EXPECT_EQ(zar->EntryCount(), 0);
  EXPECT_TRUE(zar->Close());
  EXPECT_FALSE(zar->IsOpen());
  // An empty archive holds only the 22-byte end record of the ZIP format, with no members and no
  // comment.
  EXPECT_EQ(std::filesystem::file_size(dir / "new.zip"), 22u);
  EXPECT_EQ(zar->ArchiveSize(), 22);
  EXPECT_TRUE(zar->Close()) << "a second close does nothing";
}

TEST_F(EngineTest, EmptyFileIsNoArchiveButEmptyStreamIsNew) {
  WriteFile(dir / "empty.zip", "");
  archive::ZipArchive zar;
  // A zero-length file opened for writing is not taken as a new archive: it fails the 'PK' check
  // and stays at 0 bytes.
  EXPECT_FALSE(zar.Open(Item("empty.zip"), true));
  EXPECT_EQ(zar.ErrorMessage(), "File does not appear to be a Zip file ('PK' header missing)");
  EXPECT_EQ(std::filesystem::file_size(dir / "empty.zip"), 0u);

  auto stream = std::make_shared<platform::BinaryStream>();
  // The same object then accepts an empty in-memory stream as a new archive.
  ASSERT_TRUE(zar.Open(stream, true, std::nullopt, false, true)) << "the failed open left no trace";
  ASSERT_EQ(Add(zar, {"a", "abc", false}), 1);
  ASSERT_TRUE(zar.Close());
  const std::string bytes = stream->Contents();
  // The stream starts with a local header signature and ends with the 22-byte end record.
  EXPECT_EQ(U32(bytes, 0), 0x04034B50u);
  EXPECT_EQ(U32(bytes, bytes.size() - 22), 0x06054B50u);
}

TEST_F(EngineTest, SecondOpenIsRefusedAndFirstStaysUsable) {
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("a.zip"), true));
  // A second Open on an open object fails with the generic exception message and creates nothing;
  // the first archive remains open for writing.
  EXPECT_FALSE(zar->Open(Item("b.zip"), true));
  EXPECT_EQ(zar->ErrorMessage(), "Unexpected error (exception)");
  EXPECT_FALSE(std::filesystem::exists(dir / "b.zip"));
  EXPECT_EQ(Add(*zar, {"x", "data", true}), 1);
  EXPECT_TRUE(zar->Close());
  auto reread = OpenRead(dir / "a.zip");
  ASSERT_TRUE(reread->IsOpen()) << reread->ErrorMessage();
  EXPECT_EQ(reread->EntryCount(), 1);
}

TEST_F(EngineTest, ReadOnlyArchiveIsNeverWritten) {
  const auto path = Write("ro.zip", {{"a", "1", false}, {"b", "2", false}});
  const std::string before = ReadFile(path);
  auto zar = OpenRead(path);
  ASSERT_TRUE(zar->IsOpen());
  EXPECT_FALSE(zar->IsWritable());
  EXPECT_FALSE(zar->SetComment("c"));
  // An entry change on a read-only archive stays in memory.
  zar->Entry(1)->SetComment("note");
  EXPECT_TRUE(zar->Close());
  // Close writes nothing to a read-only file, so its bytes match the copy taken before.
  EXPECT_EQ(ReadFile(path), before);
}

TEST_F(EngineTest, CommentIsWrittenAndRead) {
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("c.zip"), true));
  EXPECT_TRUE(zar->SetComment("hello comment"));
  EXPECT_EQ(zar->Comment(), "hello comment");
  // 65536 bytes is one more than a 16-bit length can hold; the refusal keeps the earlier comment.
  EXPECT_FALSE(zar->SetComment(std::string(65536, 'x')));
  EXPECT_EQ(zar->ErrorMessage(), "Comment is too long (the limit is 65,535 bytes)");
  EXPECT_EQ(zar->Comment(), "hello comment");
  ASSERT_TRUE(zar->Close());
  const std::string bytes = ReadFile(dir / "c.zip");
  // The comment follows the 22-byte end record directly, hence 22 + 13 bytes.
  EXPECT_EQ(bytes.size(), 22u + 13u);
  EXPECT_EQ(bytes.substr(22), "hello comment");
  EXPECT_EQ(OpenRead(dir / "c.zip")->Comment(), "hello comment");
}

TEST_F(EngineTest, FlushLeavesACompleteArchiveAndWritingGoesOn) {
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("f.zip"), true));
  ASSERT_EQ(Add(*zar, {"one", "first member", true}), 1);
  // Flush writes a complete directory while the archive stays open, so a second object can read
  // the file in the meantime.
  ASSERT_TRUE(zar->Flush());
  EXPECT_TRUE(zar->Flush()) << "nothing dirty: nothing to do";
  EXPECT_EQ(OpenRead(dir / "f.zip")->EntryCount(), 1);
  // Adding after a flush continues with the next index.
  ASSERT_EQ(Add(*zar, {"two", "second member", false}), 2);
  ASSERT_TRUE(zar->Close());
  auto reread = OpenRead(dir / "f.zip");
  ASSERT_EQ(reread->EntryCount(), 2);
  EXPECT_EQ(reread->Entry(2)->RawPath().Bytes(), "two");
}

TEST_F(EngineTest, ExistingArchiveOpenedForWritingGrows) {
  Write("grow.zip", {{"a", "alpha", true}});
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("grow.zip"), true));
  EXPECT_TRUE(zar->IsWritable());
  ASSERT_EQ(Add(*zar, {"b", "beta", true}), 2);
  ASSERT_TRUE(zar->Close());
  auto reread = OpenRead(dir / "grow.zip");
  ASSERT_EQ(reread->EntryCount(), 2);
  std::string out;
  // unzip -t must exit with 0 for the grown archive.
  EXPECT_EQ(Shell("unzip -t " + Quote((dir / "grow.zip").string()), &out), 0) << out;
}

TEST_F(EngineTest, DestructorClosesAForgottenArchive) {
  {
    auto zar = std::make_shared<archive::ZipArchive>();
    ASSERT_TRUE(zar->Open(Item("forgot.zip"), true));
    ASSERT_EQ(Add(*zar, {"kept", "data", true}), 1);
  }
  // Leaving the scope dropped the last reference, and the destructor's close wrote the archive.
  auto reread = OpenRead(dir / "forgot.zip");
  ASSERT_TRUE(reread->IsOpen()) << reread->ErrorMessage();
  EXPECT_EQ(reread->EntryCount(), 1);
}

TEST_F(EngineTest, DestructorDeletesOnlyAFileItCreatedWhenTheLastCloseFails) {
  // The record of an entry replaced by one without its extra field lock
  // cannot be written: the final close fails.
  auto breakDirectory = [](archive::ZipArchive& zar) {
    zar.Entry(1)->z_Header()->SetUInt16Value(30, 7);  // extra length that no field has
  };
  {
    auto zar = std::make_shared<archive::ZipArchive>();
    ASSERT_TRUE(zar->Open(Item("created.zip"), true));
    ASSERT_EQ(Add(*zar, {"x", "data", false}), 1);
    breakDirectory(*zar);
  }
  // When the destructor's close fails, it removes a file that the object created itself.
  EXPECT_FALSE(std::filesystem::exists(dir / "created.zip"));

  const auto path = Write("existing.zip", {{"x", "data", false}});
  {
    auto zar = std::make_shared<archive::ZipArchive>();
    ASSERT_TRUE(zar->Open(Item("existing.zip"), true));
    breakDirectory(*zar);
  }
  // An archive that existed before the open is kept even though its last close fails.
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(EngineTest, FailedCloseReportsTheWriterAndClosesAllTheSame) {
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("bad.zip"), true));
  ASSERT_EQ(Add(*zar, {"x", "data", false}), 1);
  zar->Entry(1)->z_Header()->SetUInt16Value(30, 7);
  // Flush fails with the writer's message but leaves the archive open; Close then fails too and
  // still ends the open state.
  EXPECT_FALSE(zar->Flush());
  EXPECT_EQ(zar->ErrorMessage(), "Internal error (extra field length mismatch)");
  EXPECT_TRUE(zar->IsOpen());
  EXPECT_FALSE(zar->Close());
  EXPECT_FALSE(zar->IsOpen());
}

TEST_F(EngineTest, ARefusedDirectoryLeavesTheOneInTheFileWhole) {
  // An entry that the writer refuses comes after one it could write: the
  // old directory of the existing archive must not be half overwritten.
  struct Case {
    const char* what;
    std::function<void(archive::ZipArchive&)> spoil;
    const char* message;
  } cases[] = {
      {"long comment",
       [](archive::ZipArchive& zar) {
         zar.Entry(2)->SetComment(platform::Text::FromUTF8(std::string(70000, 'c')));
       },
       "An entry's name or comment is longer than 65,535 bytes"},
  };
  for (const Case& c : cases) {
    // The file is removed first, so each case rebuilds kept.zip from scratch.
    std::filesystem::remove(dir / "kept.zip");
    const auto path = Write("kept.zip", {{"one", "1", true}, {"two", "2", true}});
    const std::string before = ReadFile(path);
    auto zar = std::make_shared<archive::ZipArchive>();
    ASSERT_TRUE(zar->Open(Item("kept.zip"), true));
    // A longer comment makes entry 1's directory record grow, so a rewrite would overwrite the old
    // directory from its first record on.
    zar->Entry(1)->SetComment(platform::Text::FromUTF8("a record that grows"));
    c.spoil(*zar);
    EXPECT_FALSE(zar->Close()) << c.what;
    EXPECT_EQ(zar->ErrorMessage(), c.message) << c.what;
    // The file still equals its earlier bytes, so the refusal of entry 2 left no partial directory
    // behind.
    EXPECT_EQ(ReadFile(path), before) << c.what;
  }
}

TEST_F(EngineTest, ObjectOpensAgainAfterAFailureAndAfterAClose) {
  WriteFile(dir / "junk.zip", "PK\x03\x04 not really an archive");
  auto zar = std::make_shared<archive::ZipArchive>();
  // A file that starts with the local signature but holds no readable archive fails to open and
  // marks the object corrupted.
  EXPECT_FALSE(zar->Open(Item("junk.zip"), false));
  EXPECT_TRUE(zar->IsCorrupted());
  EXPECT_FALSE(zar->IsOpen());
  const auto good = Write("good.zip", {{"a", "1", true}}, platform::Encodings::UTF8());
  ASSERT_TRUE(zar->Open(Item("good.zip"), false)) << zar->ErrorMessage();
  EXPECT_FALSE(zar->IsCorrupted()) << "every open starts from a clean object";
  EXPECT_EQ(zar->EntryCount(), 1);
  ASSERT_TRUE(zar->Close());
  // After a close, the same object creates a new archive.
  ASSERT_TRUE(zar->Open(Item("second.zip"), true));
  EXPECT_EQ(zar->EntryCount(), 0) << "nothing of the earlier archive carries over";
  ASSERT_EQ(Add(*zar, {"b", "2", true}), 1);
  ASSERT_TRUE(zar->Close());
  std::string out;
  EXPECT_EQ(Shell("unzip -t " + Quote((dir / "second.zip").string()), &out), 0) << out;
}

TEST_F(EngineTest, ClosingBreaksTheOwnershipCycle) {
  std::weak_ptr<archive::ZipEntry> entry;
  {
    auto zar = std::make_shared<archive::ZipArchive>();
    ASSERT_TRUE(zar->Open(Item("cycle.zip"), true));
    ASSERT_EQ(Add(*zar, {"x", "data", true}), 1);
    // entry is a weak_ptr, so only the archive holds the entry here.
    entry = zar->Entry(1);
    ASSERT_TRUE(zar->Close());
    EXPECT_TRUE(entry.expired()) << "the closed archive keeps no entry alive";
  }
  // The entry keeps working after the temporary archive from OpenRead is gone.
  auto held = OpenRead(Write("held.zip", {{"y", "data", true}}))->Entry(1);
  EXPECT_EQ(held->RawPath().Bytes(), "y") << "an entry outlives its archive object";
}

namespace {

namespace zip = archive::zip;

// An end record that says "no members", as a fake one in a field would.
const std::string kFakeEnd = std::string("PK\x05\x06", 4) + std::string(18, '\0');

// The member names the engine, unzip and Python's zipfile list, each
// joined with "|"; a peer that fails gives its message instead.
std::vector<std::string> NamesByEveryReader(const std::filesystem::path& path,
                                            const std::shared_ptr<archive::ZipArchive>& zar) {
  // A failed open gives "failed: " and the message, so a failure shows up as a mismatch in the
  // comparison.
  std::string engine = zar->IsOpen() ? "" : "failed: " + zar->ErrorMessage();
  // The loop stops at once for a closed archive, because the open state is checked before the
  // count.
  for (std::int32_t i = 1; zar->IsOpen() && i <= zar->EntryCount(); ++i)
    engine += zar->Entry(i)->z_origEncodedName() + "|";
  std::string unzip, python;
  // unzip -Z1 prints one name per line, and tr joins the lines with '|' so the result matches the
  // engine's form.
  Shell("unzip -Z1 " + Quote(path.string()) + " | tr '\\n' '|'", &unzip);
  // With stderr merged and tail -n 1 keeping the last line, a zipfile exception yields the last
  // line of its traceback; Shell's return value is ignored here.
  Shell(
      "python3 -c 'import sys,zipfile; print(\"\".join(n + \"|\" for n in "
      "zipfile.ZipFile(sys.argv[1]).namelist()), end=\"\")' " +
          Quote(path.string()) + " 2>&1 | tail -n 1",
      &python);
  return {engine, unzip, python};
}

}  // namespace

// Readers find the end record by searching the file's tail from its end; a
// second signature behind the record's own start would be taken for it.
// Fields before the end record never are, wherever they hold one; a comment
// that does is refused, so that every reader lists what was written.
TEST_F(EngineTest, NoFieldMakesAFalseEndRecord) {
  struct Case {
    const char* what;
    std::string archiveComment;
    std::string memberComment;
    std::string data;
    bool refused;
    // Only the two length cases override this with kEndRecordFakesEndRecord.
    std::string message = zip::kCommentFakesEndRecord;
  };
  // The comment length sits at bytes 20 and 21 of the end record, little-endian. 0x4B50 is written
  // as "PK", and the comment's first bytes "\x05\x06" complete the signature at offset 20. 0x5000
  // is written as 00 "P", and "K\x05\x06" completes it at offset 21.
  const Case cases[] = {
      {"comment: the signature alone", "PK\x05\x06", "", "", true},
      {"comment: a fake record at its start", kFakeEnd + "tail", "", "", true},
      {"comment: a fake record ending it", "head" + kFakeEnd, "", "", true},
      {"comment: the signature at its end", "head PK\x05\x06", "", "", true},
      // "PK" as the length 0x4B50; then as its high byte, with length 0x5000.
      {"comment: its length and first bytes make the signature", "\x05\x06" + std::string(0x4B50 - 2, 'c'),
       "", "", true, zip::kEndRecordFakesEndRecord},
      {"comment: its length's high byte and first bytes make the signature",
       "K\x05\x06" + std::string(0x5000 - 3, 'c'), "", "", true, zip::kEndRecordFakesEndRecord},
      {"member comment: a fake record", "", "note " + kFakeEnd, "", false},
      {"stored data: a fake record ending it", "", "", "data " + kFakeEnd, false},
      {"stored data and a plain comment", "plain", "", kFakeEnd + kFakeEnd, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir / "f.zip");
    auto zar = std::make_shared<archive::ZipArchive>();
    ASSERT_TRUE(zar->Open(Item("f.zip"), true));
    // Member comments and stored data lie before the end record, so they are accepted, and Close
    // must succeed in every case.
    ASSERT_EQ(Add(*zar, {"first", c.data, false}), 1);
    ASSERT_EQ(Add(*zar, {"second", "2", false}), 2);
    if (!c.memberComment.empty()) zar->Entry(1)->SetComment(platform::Text::FromUTF8(c.memberComment));
    if (!c.archiveComment.empty()) {
      EXPECT_EQ(zar->SetComment(c.archiveComment), !c.refused);
      // A refused comment leaves the archive comment empty.
      if (c.refused) {
        EXPECT_EQ(zar->ErrorMessage(), c.message);
        EXPECT_EQ(zar->Comment(), "");
      }
    }
    ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();
    const std::string expected = "first|second|";
    // All three readers must list both members, whether or not the comment was refused.
    for (const std::string& names : NamesByEveryReader(dir / "f.zip", OpenRead(dir / "f.zip")))
      EXPECT_EQ(names, expected);
  }
}

// The end record's last fields and a comment's first bytes may make the
// signature together: a directory at offset 0x06054B50 puts it in the offset
// field, and a comment behind it has readers take that for the record.
// Without a comment the record ends the file and is found first.
TEST_F(EngineTest, AnEndRecordWhoseFieldsMakeASecondSignatureIsRefused) {
  constexpr std::uint32_t kAtSignature = 0x06054B50;
  // One stored member of zeros reaching to that offset, sparse on disk.
  const std::string name = "a";
  // The 30-byte local header and the 1-byte name come first, so the data ends exactly where the
  // directory starts: size = 0x06054B50 - 31.
  const std::uint32_t size = kAtSignature - 30 - static_cast<std::uint32_t>(name.size());
  std::string local(30, '\0');
  // Local header fields: version needed at 4, compressed and uncompressed sizes at 18 and 22, name
  // length at 26; the method stays 0, stored.
  zip::PutUInt32(local, 0, zip::kLocalHeaderSignature);
  zip::PutUInt16(local, 4, 20);
  zip::PutUInt32(local, 18, size);
  zip::PutUInt32(local, 22, size);
  zip::PutUInt16(local, 26, static_cast<std::uint16_t>(name.size()));
  std::string central(46, '\0');
  // Central header fields: versions at 4 and 6, sizes at 20 and 24, name length at 28; the
  // local-header offset at 42 stays 0.
  zip::PutUInt32(central, 0, zip::kCentralHeaderSignature);
  zip::PutUInt16(central, 4, 20);
  zip::PutUInt16(central, 6, 20);
  zip::PutUInt32(central, 20, size);
  zip::PutUInt32(central, 24, size);
  zip::PutUInt16(central, 28, static_cast<std::uint16_t>(name.size()));
  central += name;
  std::string end(22, '\0');
  // One member on this disk and in total, then the directory size and its offset at 16, whose
  // little-endian bytes read "PK\x05\x06".
  zip::PutUInt32(end, 0, zip::kEndOfCentralDirSignature);
  zip::PutUInt16(end, 8, 1);
  zip::PutUInt16(end, 10, 1);
  zip::PutUInt32(end, 12, static_cast<std::uint32_t>(central.size()));
  zip::PutUInt32(end, 16, kAtSignature);
  // Only the file's tail: its start is a hole of 100 MB.
  const auto tail = [this] {
    // Reads from the directory's offset to the end, so the comparison skips the zeros before it.
    std::ifstream in(dir / "s.zip", std::ios::binary);
    in.seekg(kAtSignature);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const bool withComment : {false, true}) {
    SCOPED_TRACE(withComment);
    {
      // Each pass truncates and rewrites the file; seekp past the written bytes leaves the gap the
      // data fills.
      std::ofstream out(dir / "s.zip", std::ios::binary | std::ios::trunc);
      out << local << name;
      out.seekp(kAtSignature);
      out << central << end;
    }
    auto zar = std::make_shared<archive::ZipArchive>();
    ASSERT_TRUE(zar->Open(Item("s.zip"), true)) << zar->ErrorMessage();
    if (withComment) {
      // Setting the comment succeeds; the check only happens when Close writes the end record.
      ASSERT_TRUE(zar->SetComment("hello"));
    }
    const std::string before = tail();
    // Without a comment the record ends the file and Close succeeds; with "hello" Close refuses
    // with kEndRecordFakesEndRecord.
    EXPECT_EQ(zar->Close(), !withComment);
    if (withComment) {
      EXPECT_EQ(zar->ErrorMessage(), zip::kEndRecordFakesEndRecord);
      EXPECT_EQ(tail(), before)
          << "the directory in the file is left whole";
    } else {
      // Only the case that Close accepted is listed by every reader.
      for (const std::string& names :
           NamesByEveryReader(dir / "s.zip", OpenRead(dir / "s.zip")))
        EXPECT_EQ(names, "a|");
    }
  }
}
