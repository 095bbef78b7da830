// The entry writer: names, empty members, MacBinary framing, failures of the
// sources and the output, the progress listener, the format's limits and
// sequential output.

#include <functional>

#include "EngineTestSupport.h"
#include "archive/entries/ZipProgressNotifier.h"
#include "io/SeqDataInputStream.h"
#include "io/ZLibStream.h"
#include "platform/BinaryStream.h"

using namespace enginetest;

namespace {

// A source that promises more bytes than it has, or that will not open.
class ShortSource : public io::SeqDataInputStream {
 public:
  // The data given here is all the source holds, so a length passed to z_zip above its size makes
  // the source run out early, and canOpen alone decides what Open reports.
  ShortSource(std::string data, bool canOpen) : data_(std::move(data)), opens_(canOpen) {}
  void ClearError() override {}
  // The open and close counters let a test see whether the writer touched the source at all.
  void Close() override { ++closes; }
  bool Eof() override { return at_ >= data_.size(); }
  void GetErrorDescription(std::int32_t& code, std::string& message) override {
    code = 0;
    message.clear();
  }
  bool HadError() override { return false; }
  bool Open() override {
    ++opens;
    return opens_;
  }
  std::string Read(std::int32_t count) override {
    // Reads at most count bytes from the current position; at the end substr returns an empty
    // string, and at_ never moves past the data's size.
    std::string out = data_.substr(at_, static_cast<std::size_t>(count));
    at_ += out.size();
    return out;
  }
  // Skipping is never supported, so any writer path that skips fails on this source.
  bool Skip(std::uint64_t) override { return false; }
  int opens = 0;
  int closes = 0;

 private:
  std::string data_;
  bool opens_;
  std::size_t at_ = 0;
};

// Records every progress report as a (total, done) pair and can ask the writer to stop; errors and
// additions are ignored.
class RecordingMonitor : public archive::ZipProgressNotifier {
 public:
  void NotifyError(std::shared_ptr<platform::FolderItem>, std::int32_t, const std::string&,
                   bool&) override {}
  void NotifyAdding(std::shared_ptr<io::KrolsFolderItem>, bool&) override {}
  void NotifyProgress(archive::ZipEntry*, std::int64_t total, std::int64_t done,
                      bool& stop) override {
    calls.emplace_back(total, done);
    // With stopAt 0 the first call already makes calls.size() 1, which is above 0, so it stops;
    // the default of -1 never stops.
    if (stopAt >= 0 && static_cast<int>(calls.size()) > stopAt) stop = true;
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> calls;
  int stopAt = -1;
};

// Builds the expected 128-byte header with the same name, type and creator as the write lambda in
// MacBinaryFraming, for comparing against the bytes in the file.
std::string mbHeader(archive::ZipArchive& zar, std::uint64_t dataLength, std::int32_t rsrcLength) {
  return zar.MakeMacBinaryHeader(dataLength, rsrcLength, "file", "TEXT", "ttxt", nullptr, nullptr)
      ->ToString();
}

}  // namespace

TEST_F(EngineTest, EntryNames) {
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("names.zip"), true));
  // An empty name is refused with -50 and adds no entry.
  EXPECT_EQ(Add(*zar, {"", "x"}), -50);
  EXPECT_EQ(zar->ErrorMessage(), "Name must not be empty");
  EXPECT_EQ(zar->EntryCount(), 0);
  // One leading slash is stripped: "/lead/name" is stored as "lead/name" and "//double" as
  // "/double", while a name that is only "/" stays as it is.
  ASSERT_EQ(Add(*zar, {"/lead/name", "x"}), 1);
  ASSERT_EQ(Add(*zar, {"/", ""}), 2);
  ASSERT_EQ(Add(*zar, {"//double", "x"}), 3);
  EXPECT_EQ(zar->ErrorMessage(), "Name must not be empty") << "a success keeps the older text";
  EXPECT_EQ(zar->Entry(1)->z_origEncodedName(), "lead/name");
  EXPECT_EQ(zar->Entry(2)->z_origEncodedName(), "/");
  EXPECT_EQ(zar->Entry(3)->z_origEncodedName(), "/double");
  // One byte more than the 65,535 that the 16-bit name length field can hold.
  EXPECT_EQ(Add(*zar, {std::string(65536, 'n'), "x"}), -50);
  EXPECT_EQ(zar->ErrorMessage(), "Name is too long (the limit is 65,535 bytes)");
  EXPECT_TRUE(zar->Close());
}

TEST_F(EngineTest, EmptyMemberIsStoredAndOccupiesOnlyItsHeader) {
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("e.zip"), true));
  auto monitor = std::make_shared<RecordingMonitor>();
  zar->SetProgressMonitor(monitor);
  // A null data source with a declared length of 100 still yields an empty member, entry 1.
  ASSERT_EQ(zar->z_zip(nullptr, 100, nullptr, 0, nullptr, "none", nullptr, nullptr, true), 1);
  ASSERT_EQ(Add(*zar, {"empty", "", true}), 2);
  // Empty members send no progress reports, even when compression is asked for.
  EXPECT_TRUE(monitor->calls.empty());
  for (int i = 1; i <= 2; ++i) {
    const auto e = zar->Entry(i);
    // Both members end up stored (method 0) even though compression was requested.
    EXPECT_EQ(e->CompressionMethod(), 0);
    EXPECT_EQ(e->Size(), 0u);
    EXPECT_EQ(e->CompressedSize(), 0u);
  }
  // Offset 42 of the central record is the local header offset: entry 2 starts after entry 1's
  // 30-byte fixed header and its 4-byte name "none", with no data between.
  EXPECT_EQ(zar->Entry(2)->z_Header()->UInt32Value(42), 30u + 4u);
  ASSERT_TRUE(zar->Close());
  // Two local headers (30+4, 30+5), two central records (46+4, 46+5) and the 22-byte end record,
  // for 187 bytes and no data bytes at all.
  EXPECT_EQ(std::filesystem::file_size(dir / "e.zip"), 30u + 4 + 30 + 5 + 46 + 4 + 46 + 5 + 22);
}

TEST_F(EngineTest, MacBinaryFraming) {
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("mb.zip"), true));
  auto write = [&](const std::string& name, const std::string& data, const std::string& rsrc) {
    auto header = zar->MakeMacBinaryHeader(data.size(), static_cast<std::int32_t>(rsrc.size()),
                                           "file", "TEXT", "ttxt", nullptr, nullptr);
    return zar->z_zip(
        std::make_shared<io::StringReader>(data), static_cast<std::int32_t>(data.size()),
        std::make_shared<io::StringReader>(rsrc), static_cast<std::int32_t>(rsrc.size()), header,
        name, nullptr, nullptr, false);
  };
  ASSERT_EQ(write("ten", "0123456789", ""), 1);
  ASSERT_EQ(write("exact", std::string(128, 'd'), "rsrc"), 2);
  // Ten data bytes framed as a 128-byte header plus the data padded up to 128: 256.
  EXPECT_EQ(zar->Entry(1)->Size(), 256u);
  // 128 data bytes need no padding; the 4 resource bytes are padded to 128, giving 128+128+128.
  EXPECT_EQ(zar->Entry(2)->Size(), 128u + 128 + 128);
  // A header whose fork lengths differ from the sources writes nothing.
  auto header = zar->MakeMacBinaryHeader(5, 0, "file", "TEXT", "ttxt", nullptr, nullptr);
  // The header claims 5 data bytes while the source gives 3, so the member is refused with -2 and
  // the entry count stays at 2.
  EXPECT_EQ(zar->z_zip(std::make_shared<io::StringReader>("abc"), 3, nullptr, 0, header, "bad",
                       nullptr, nullptr, true),
            -2);
  EXPECT_EQ(zar->ErrorMessage(),
            "An unexpected error occured while storing an item: MacBinary header does not match "
            "the fork lengths");
  EXPECT_EQ(zar->EntryCount(), 2);
  // A resource source without a header is never opened.
  auto rsrc = std::make_shared<ShortSource>("rsrc", true);
  // A resource fork is passed without a MacBinary header, so only the 3 data bytes are stored.
  ASSERT_EQ(zar->z_zip(std::make_shared<io::StringReader>("abc"), 3, rsrc, 4, nullptr, "plain",
                       nullptr, nullptr, false),
            3);
  EXPECT_EQ(rsrc->opens, 0);
  EXPECT_EQ(zar->Entry(3)->Size(), 3u);
  ASSERT_TRUE(zar->Close());

  const std::string b = ReadFile(dir / "mb.zip");
  // Entry 1's data begins after its 30-byte local header and the 3-byte name "ten"; this assumes
  // no extra field.
  const std::size_t data1 = 30 + 3;
  const std::string member1 = b.substr(data1, 256);
  EXPECT_EQ(member1.substr(0, 128), mbHeader(*zar, 10, 0));
  EXPECT_EQ(member1.substr(128, 10), "0123456789");
  EXPECT_EQ(member1.substr(138), std::string(118, '\0'));
  // Entry 2's data follows entry 1's 256 bytes plus entry 2's own 30-byte header and 5-byte name
  // "exact".
  const std::size_t data2 = data1 + 256 + 30 + 5;
  EXPECT_EQ(b.substr(data2 + 128, 128), std::string(128, 'd')) << "no padding after 128 bytes";
  EXPECT_EQ(b.substr(data2 + 256, 4), "rsrc");
  // The 4 resource bytes are followed by 124 zero bytes to fill the 128-byte block.
  EXPECT_EQ(b.substr(data2 + 260, 124), std::string(124, '\0'));
}

TEST_F(EngineTest, SourceFailuresDropTheMember) {
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("fail.zip"), true));
  ASSERT_EQ(Add(*zar, {"good", "kept data", true}), 1);
  struct Case {
    const char* what;
    bool opens;
    std::int32_t length;
    std::int32_t result;
    const char* message;
  } cases[] = {
      {"short", true, 10, -2,
       "Read error, the archived item may be corrupted: short (it ended after 3 of 10 bytes)"},
      {"unopenable", false, 3, -38, "Opening the source data stream failed: unopenable"},
      {"negative", true, -1, -2, "Read error, the archived item may be corrupted"},
  };
  // Each failure is tried stored and compressed; every attempt leaves only "good" in the list.
  for (const Case& c : cases) {
    for (bool compress : {false, true}) {
      EXPECT_EQ(zar->z_zip(std::make_shared<ShortSource>("abc", c.opens), c.length, nullptr, 0, nullptr,
                           c.what, nullptr, nullptr, compress),
                c.result)
          << c.what;
      EXPECT_EQ(zar->ErrorMessage(), c.message) << c.what;
      EXPECT_EQ(zar->EntryCount(), 1) << c.what;
    }
  }
  // The next member reuses the place of the failed bytes, and unzip -t then checks that the file
  // is consistent.
  ASSERT_EQ(Add(*zar, {"after", "written over the failures", true}), 2);
  ASSERT_TRUE(zar->Close());
  std::string out;
  EXPECT_EQ(Shell("unzip -t " + Quote((dir / "fail.zip").string()), &out), 0) << out;
  EXPECT_EQ(OpenRead(dir / "fail.zip")->EntryCount(), 2);
}

TEST_F(EngineTest, ClosedArchiveCannotTakeMembers) {
  auto zar = std::make_shared<archive::ZipArchive>();
  // An archive that was never opened refuses members with -2.
  EXPECT_EQ(Add(*zar, {"x", "data"}), -2);
  EXPECT_EQ(zar->ErrorMessage(), "An unexpected error occured while storing an item: archive is not open");
}

TEST_F(EngineTest, ProgressListenerSeesEveryChunkAndCanStop) {
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("progress.zip"), true));
  auto monitor = std::make_shared<RecordingMonitor>();
  zar->SetProgressMonitor(monitor);
  const std::string data(40000, 'p');
  ASSERT_EQ(Add(*zar, {"big", data, true}), 1);
  // Reports come before the first byte, after each 16384-byte chunk and once more at the end: 0,
  // 16384, 32768, 40000.
  const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {
      {40000, 0}, {40000, 16384}, {40000, 32768}, {40000, 40000}};
  EXPECT_EQ(monitor->calls, expected);

  monitor->calls.clear();
  monitor->stopAt = 0;
  // A stopped member returns 0 with "Aborted" and is dropped, so the count stays at 1.
  EXPECT_EQ(Add(*zar, {"stopped", data, true}), 0);
  EXPECT_EQ(zar->ErrorMessage(), "Aborted");
  ASSERT_EQ(monitor->calls.size(), 2u) << "the first call stops, the last still comes";
  EXPECT_EQ(monitor->calls.back(), std::make_pair(std::int64_t{40000}, std::int64_t{40000}));
  EXPECT_EQ(zar->EntryCount(), 1);
  zar->SetProgressMonitor(nullptr);
  ASSERT_TRUE(zar->Close());
  EXPECT_EQ(OpenRead(dir / "progress.zip")->EntryCount(), 1);
}

TEST_F(EngineTest, EntryCountLimit) {
  auto stream = std::make_shared<platform::BinaryStream>();
  archive::ZipArchive zar;
  ASSERT_TRUE(zar.Open(stream, true, std::nullopt, false, true));
  // 65535 is the most that the 16-bit entry counts in the end record can hold.
  for (int i = 1; i <= 65535; ++i) ASSERT_EQ(Add(zar, {"e" + std::to_string(i), ""}), i);
  EXPECT_EQ(Add(zar, {"one too many", ""}), -2);
  EXPECT_EQ(zar.ErrorMessage(), "The archive holds more than 65,535 entries");
  ASSERT_TRUE(zar.Close());
  const std::string& b = stream->Contents();
  // Offset 8 of the 22-byte end record is the entry count for this disk.
  EXPECT_EQ(U16(b, b.size() - 22 + 8), 65535);
}

// The writer keeps the bound the reader puts on the directory, whichever way
// a member comes in: one that would pass it is refused with the reader's
// message before any of its bytes is written, and an archive closed as done
// opens again. Records of 64 KiB make the bound cheap to reach.
TEST_F(EngineTest, EveryWayInKeepsTheDirectoryBound) {
  // The size in bytes of each central record the test builds.
  constexpr std::size_t kRecord = 65536;
  // The number of full records that fit in the directory bound.
  constexpr auto kAtTheBound = static_cast<int>(archive::kMaxDirectoryBytes / kRecord);
  // A name whose record takes exactly `record` bytes.
  const auto name = [](const std::string& tag, std::size_t record) {
    // The 46-byte fixed record plus the tag, the dash and the filler make exactly record bytes:
    // for tag "1" and 65536, the filler is 65488 bytes and the name 65490.
    return tag + "-" + std::string(record - 46 - tag.size() - 1, 'n');
  };
  // In memory: files of this size would cost the test its time in copies.
  const auto made = std::make_shared<platform::BinaryStream>();
  {
    auto zar = std::make_shared<archive::ZipArchive>();
    ASSERT_TRUE(zar->Open(made, true, std::nullopt, false, true));
    // Duplicate records of one member: the directory at a file of half the size.
    ASSERT_EQ(Add(*zar, {name("1", kRecord), ""}), 1);
    // Records 1 to kAtTheBound-1 are written, so exactly one record's worth of room is left.
    for (int i = 2; i < kAtTheBound; ++i)
      ASSERT_EQ(zar->AddFakeDuplicate(zar->Entry(1), name(std::to_string(i), kRecord), nullptr, nullptr), i);
    ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();
  }
  const std::string& before = made->Contents();
  const auto openOn = [](const std::shared_ptr<platform::BinaryStream>& stream, bool writable) {
    auto zar = std::make_shared<archive::ZipArchive>();
    EXPECT_TRUE(zar->Open(stream, writable, std::nullopt, false, true)) << zar->ErrorMessage();
    return zar;
  };
  const std::string refusal = "The archive's directory is larger than 64 MiB";
  WriteFile(dir / "page", "page");
  // The room left: one record.
  auto stream = std::make_shared<platform::BinaryStream>(before);
  auto zar = openOn(stream, true);
  // One byte over a full record, so it is just too large for the room that is left.
  const std::string tooLong = name("past", kRecord + 1);
  struct Way {
    const char* what;
    std::function<bool()> refused;
  } ways[] = {
      {"by name", [&] { return Add(*zar, {tooLong, "data"}) == -2; }},
      {"from disk",
       [&] {
         return zar->AddItemWithRawPath(platform::FolderItem::FromPath((dir / "page").string()),
                                        tooLong, 0) < 0;
       }},
      {"a duplicate", [&] { return zar->AddFakeDuplicate(zar->Entry(1), tooLong, nullptr, nullptr) == 0; }},
  };
  // Each way in is refused with the same message and leaves the entry count unchanged.
  for (const Way& way : ways) {
    EXPECT_TRUE(way.refused()) << way.what;
    EXPECT_EQ(zar->ErrorMessage(), refusal) << way.what;
    EXPECT_EQ(zar->EntryCount(), kAtTheBound - 1) << way.what;
  }
  // A small member replaced by a large one: refused, the small one stays;
  // with the room another member gave back, taken.
  const std::int32_t small = Add(*zar, {"s", ""});
  ASSERT_EQ(small, kAtTheBound);
  // "s" and "t" each take a 47-byte record, both well inside the room that is left.
  ASSERT_EQ(Add(*zar, {"t", ""}), kAtTheBound + 1);
  // Swapping s's 47-byte record for entry 1's 64 KiB one would pass the bound by t's 47 bytes.
  EXPECT_EQ(zar->ReplaceEntry(small, zar->Entry(1)), nullptr);
  EXPECT_EQ(zar->ErrorMessage(), refusal);
  EXPECT_EQ(zar->Entry(small)->z_origEncodedName(), "s");
  ASSERT_TRUE(zar->RemoveEntry(kAtTheBound + 1));
  // With t's room back, the swap brings the directory to exactly the bound.
  ASSERT_NE(zar->ReplaceEntry(small, zar->Entry(1)), nullptr) << zar->ErrorMessage();
  EXPECT_EQ(Add(*zar, {"x", ""}), -2) << "at the bound exactly";
  // Removed and rolled back, members give their room back.
  ASSERT_TRUE(zar->RemoveEntry(small));
  // Marks the state that Rollback returns to; the add after it fills the bound.
  zar->Mark();
  ASSERT_EQ(Add(*zar, {name("last", kRecord), "last"}), kAtTheBound) << zar->ErrorMessage();
  EXPECT_EQ(Add(*zar, {"x", ""}), -2);
  // Rollback undoes the add, so the same full record fits again at the same index.
  ASSERT_TRUE(zar->Rollback());
  EXPECT_EQ(Add(*zar, {name("last", kRecord), "last"}), kAtTheBound) << zar->ErrorMessage();
  ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();
  EXPECT_EQ(openOn(std::make_shared<platform::BinaryStream>(stream->Contents()), false)->EntryCount(),
            kAtTheBound);

  // A comment set on an entry behind the account's back is found when the
  // directory is written: the close fails with the reader's reason and the
  // directory in the file stays whole.
  stream = std::make_shared<platform::BinaryStream>(before);
  zar = openOn(stream, true);
  // Two 40000-byte comments add 80000 bytes to a directory that has room for only 65536 more.
  for (const std::int32_t i : {1, 2})
    zar->Entry(i)->SetComment(platform::Text(std::string(40000, 'c'), platform::Encodings::UTF8()));
  EXPECT_FALSE(zar->Close());
  EXPECT_EQ(zar->ErrorMessage(), refusal);
  // The failed close leaves the stream byte for byte as it was before.
  EXPECT_TRUE(stream->Contents() == before) << "the directory in the file is whole";
}

TEST_F(EngineTest, UnicodeNamesAreMarked) {
  struct Case {
    std::optional<platform::TextEncoding> encoding;
    std::string name;
    std::string stored;
    std::uint16_t flags;
    std::uint32_t attributes;
  } cases[] = {
      {platform::Encodings::UTF8(), "Cap\xC3\xADtulo", "Cap\xC3\xADtulo", 0x800, 0x81A40001},
      {platform::Encodings::UTF8(), "plain", "plain", 0, 0x81A40001},
      // Disk names need not be UTF-8; flagged, they would make peers refuse the archive.
      {platform::Encodings::UTF8(), "caf\xE9", "caf\xE9", 0, 0x81A40001},
      {platform::Encodings::UTF8(), "over\xC0\xAFlong", "over\xC0\xAFlong", 0, 0x81A40001},
      {platform::Encodings::UTF8(), "cut\xE2\x82", "cut\xE2\x82", 0, 0x81A40001},
      {platform::Encodings::UTF8(), "\xF0\x9F\x93\x96 ok", "\xF0\x9F\x93\x96 ok", 0x800, 0x81A40001},
      {archive::ZipArchive::EncodedAsDOSLatinUS(), "Cap\xC3\xADtulo", "Cap\xA1tulo", 0, 0},
  };
  for (const Case& c : cases) {
    auto stream = std::make_shared<platform::BinaryStream>();
    archive::ZipArchive zar;
    ASSERT_TRUE(zar.Open(stream, true, c.encoding, false, true));
    ASSERT_EQ(Add(zar, {c.name, "x", false}), 1);
    const auto record = zar.Entry(1)->z_Header();
    EXPECT_EQ(zar.Entry(1)->z_origEncodedName(), c.stored);
    // Offset 8 of the central record holds the general purpose flags; 0x800 is the UTF-8 name bit,
    // set only for valid UTF-8 that is not plain ASCII.
    EXPECT_EQ(record->UInt16Value(8), c.flags) << c.name;
    // Offset 38 holds the external attributes; for UTF-8 archives the high half is the Unix mode
    // 0100644.
    EXPECT_EQ(record->UInt32Value(38), c.attributes) << c.name;
    ASSERT_TRUE(zar.Close());
    // Offset 6 of the first local header holds the same flags.
    EXPECT_EQ(U16(stream->Contents(), 6), c.flags) << "local header flags too";
  }
}

TEST_F(EngineTest, SequentialOutput) {
  auto out = std::make_shared<CapturingOutput>();
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->OpenForSequentialWriting(out, std::nullopt));
  EXPECT_TRUE(zar->IsWritable());
  const std::string text(5000, 'q');
  ASSERT_EQ(Add(*zar, {"folder/", ""}), 1);
  ASSERT_EQ(Add(*zar, {"folder/one.txt", text, true}), 2);
  ASSERT_EQ(Add(*zar, {"folder/two.txt", text + "2", true}), 3);
  ASSERT_EQ(Add(*zar, {"folder/three.bin", "stored", false}), 4);
  // Flushing a sequential archive is refused, but the archive stays usable and Close still
  // finishes it.
  EXPECT_FALSE(zar->Flush());
  EXPECT_EQ(zar->ErrorMessage(), "A sequential archive cannot be flushed; close it to finish it");
  ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();
  // Close closes the output exactly once.
  EXPECT_EQ(out->closes, 1);

  const std::string& b = out->bytes;
  // Every local header: bit 3, CRC and compressed size 0; a descriptor follows the data.
  std::size_t at = 0;
  for (int i = 1; i <= 4; ++i) {
    ASSERT_EQ(U32(b, at), 0x04034B50u) << i;
    // Bit 3 means sizes and CRC come in a data descriptor, so the header fields at offsets 14 and
    // 18 are 0.
    EXPECT_EQ(U16(b, at + 6) & 8, 8) << i;
    EXPECT_EQ(U32(b, at + 14), 0u) << i;
    EXPECT_EQ(U32(b, at + 18), 0u) << i;
    // Data begins after the 30-byte header, the name (length at offset 26) and the extra field
    // (length at offset 28).
    const std::size_t data = at + 30 + U16(b, at + 26) + U16(b, at + 28);
    const std::size_t descriptor = b.find(std::string("PK\x07\x08", 4), data);
    ASSERT_NE(descriptor, std::string::npos);
    const std::uint32_t compressed = U32(b, descriptor + 8);
    EXPECT_EQ(descriptor, data + compressed) << "the descriptor follows the data directly";
    // A descriptor is 16 bytes: signature, CRC, compressed size and size, so the next local header
    // begins right after it.
    at = descriptor + 16;
  }
  EXPECT_EQ(U32(b, at), 0x02014B50u) << "the directory starts where the last member ends";
  // Offset 16 of the end record is where the directory starts.
  EXPECT_EQ(U32(b, b.size() - 22 + 16), at);

  const auto path = dir / "seq.zip";
  WriteFile(path, b);
  std::string listing;
  EXPECT_EQ(Shell("unzip -t " + Quote(path.string()), &listing), 0) << listing;
  auto reread = OpenRead(path);
  ASSERT_EQ(reread->EntryCount(), 4);
  EXPECT_EQ(reread->Entry(2)->Size(), 5000u);
  // Offset 16 of the central record holds the CRC-32 that the descriptor carried.
  EXPECT_EQ(reread->Entry(2)->z_Header()->UInt32Value(16),
            io::ZLibStream::CRC32(0, text.data(), text.size()));
}

TEST_F(EngineTest, SequentialOutputThatRefusesFailsTheClose) {
  auto out = std::make_shared<CapturingOutput>();
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->OpenForSequentialWriting(out, std::nullopt));
  ASSERT_EQ(Add(*zar, {"a", "first", true}), 1);
  // The output accepts only 10 more bytes, so the second member's write fails partway.
  out->refuseAfter = static_cast<std::int64_t>(out->bytes.size()) + 10;
  EXPECT_EQ(Add(*zar, {"b", std::string(3000, 'b'), true}), -2);
  EXPECT_EQ(zar->ErrorMessage(), "Write error, the archived item may be corrupted");
  // The refused write also fails the close, with its own message.
  EXPECT_FALSE(zar->Close());
  EXPECT_EQ(zar->ErrorMessage(), "Write error, the output stream refused part of the archive");
}

namespace {

class PositionedArchive : public archive::ZipArchive {
 public:
  // Moves startOfDirInArchive so a test can work near 4 GiB without writing gigabytes.
  void SetDirectoryStart(std::int64_t at) { startOfDirInArchive = at; }
};

}  // namespace

// Without ZIP64 no offset may pass 4 GiB: refused, never wrapped. The file is
// sparse, so the test writes only a few bytes near the limit.
TEST_F(EngineTest, ArchiveSizeLimit) {
  auto zar = std::make_shared<PositionedArchive>();
  ASSERT_TRUE(zar->Open(Item("huge.zip"), true));
  // The 37-byte header and 100 data bytes would cross the 32-bit offset range, so the member is
  // refused.
  zar->SetDirectoryStart(0xFFFFFFFFLL - 40);
  EXPECT_EQ(Add(*zar, {"crosses", std::string(100, 'c'), false}), -2);
  EXPECT_EQ(zar->ErrorMessage(), "Archive is too large (the limit is 4 GiB)");
  EXPECT_EQ(zar->EntryCount(), 0);
  // At exactly 2^32 even a one-byte member is refused.
  zar->SetDirectoryStart(0x100000000LL);
  EXPECT_EQ(Add(*zar, {"beyond", "x", false}), -2);
  EXPECT_EQ(zar->ErrorMessage(), "Archive is too large (the limit is 4 GiB)");
  // The directory's offset cannot be recorded in 32 bits, so the close fails too.
  EXPECT_FALSE(zar->Close()) << "the directory cannot be placed there either";
  EXPECT_EQ(zar->ErrorMessage(), "Archive is too large (the limit is 4 GiB)");
}

// The bound is the file's length, directory and end record included: what
// would take the file past 4 GiB is refused before its first byte, though
// the member itself would end below it. The file is sparse: a stored member
// "m" of 100 bytes (a 31-byte header and its data) and its 47-byte record
// with the 22-byte end record end the file at exactly 4 GiB.
TEST_F(EngineTest, TheDirectoryMayNotTakeTheArchivePast4GiB) {
  constexpr std::int64_t kLimit = std::int64_t{1} << 32;
  const Member m = {"m", std::string(100, 'm'), false};
  const std::string tooLarge = "Archive is too large (the limit is 4 GiB)";
  struct Case {
    const char* what;
    std::function<bool(PositionedArchive&)> grow;  // after "m" was added, or on its own
    bool afterM;
  } cases[] = {
      {"a member whose record passes it", [](PositionedArchive& z) { return Add(z, {"mm", std::string(99, 'm'), false}) > 0; }, false},
      {"a stored member one byte longer", [](PositionedArchive& z) { return Add(z, {"m", std::string(101, 'm'), false}) > 0; }, false},
      {"a duplicate record", [](PositionedArchive& z) { return z.AddFakeDuplicate(z.Entry(1), "d", nullptr, nullptr) > 0; }, true},
      {"an archive comment", [](PositionedArchive& z) { return z.SetComment("c"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir / "edge.zip");
    auto zar = std::make_shared<PositionedArchive>();
    ASSERT_TRUE(zar->Open(Item("edge.zip"), true));
    // m's 31-byte header, its 100 bytes, its 47-byte record and the 22-byte end record end exactly
    // at 4 GiB.
    zar->SetDirectoryStart(kLimit - 31 - 100 - 47 - 22);
    if (c.afterM) {
      ASSERT_EQ(Add(*zar, m), 1) << zar->ErrorMessage();
    }
    const auto before = std::filesystem::file_size(dir / "edge.zip");
    EXPECT_FALSE(c.grow(*zar));
    EXPECT_EQ(zar->ErrorMessage(), tooLarge);
    // The size is measured before the attempt, so a refusal must leave it untouched.
    EXPECT_EQ(std::filesystem::file_size(dir / "edge.zip"), before) << "refused before the first byte";
    EXPECT_EQ(zar->EntryCount(), c.afterM ? 1 : 0);
    EXPECT_TRUE(zar->Close()) << zar->ErrorMessage();
    EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(dir / "edge.zip")),
              c.afterM ? kLimit : kLimit - 31 - 100 - 47);
  }
  // An entry's comment, which its setter cannot refuse, fails the close.
  std::filesystem::remove(dir / "edge.zip");
  auto zar = std::make_shared<PositionedArchive>();
  ASSERT_TRUE(zar->Open(Item("edge.zip"), true));
  zar->SetDirectoryStart(kLimit - 31 - 100 - 47 - 22);
  ASSERT_EQ(Add(*zar, m), 1);
  // Adds one byte to m's record, which has no room left, so only the close can report it.
  zar->Entry(1)->SetComment(platform::Text::FromUTF8("c"));
  EXPECT_FALSE(zar->Close());
  EXPECT_EQ(zar->ErrorMessage(), tooLarge);
}

TEST_F(EngineTest, SequentialOutputGoesOnAfterAFailedMember) {
  auto out = std::make_shared<CapturingOutput>();
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->OpenForSequentialWriting(out, std::nullopt));
  ASSERT_EQ(Add(*zar, {"first", "first member", true}), 1);
  auto monitor = std::make_shared<RecordingMonitor>();
  monitor->stopAt = 0;
  zar->SetProgressMonitor(monitor);
  // A stopped member is dropped in sequential output too, while the archive stays usable.
  EXPECT_EQ(Add(*zar, {"stopped", std::string(50000, 's'), true}), 0);
  zar->SetProgressMonitor(nullptr);
  EXPECT_EQ(zar->z_zip(std::make_shared<ShortSource>("abc", true), 10, nullptr, 0, nullptr, "short",
                       nullptr, nullptr, false),
            -2);
  // After the stopped and short members fail, "last" still becomes entry 2 and the file passes
  // unzip -t.
  ASSERT_EQ(Add(*zar, {"last", std::string(3000, 'l'), true}), 2) << zar->ErrorMessage();
  ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();
  WriteFile(dir / "seq.zip", out->bytes);
  std::string listing;
  EXPECT_EQ(Shell("unzip -t -qq " + Quote((dir / "seq.zip").string()), &listing), 0) << listing;
  auto reread = OpenRead(dir / "seq.zip");
  ASSERT_EQ(reread->EntryCount(), 2);
  EXPECT_EQ(reread->Entry(2)->z_origEncodedName(), "last");
}
