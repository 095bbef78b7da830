// Reopening damaged archives from their local headers: archives cut short,
// without a usable directory, with streamed members (this engine's
// sequential output, the zip tool writing to a pipe, hand-made descriptors),
// junk behind the data, and the corpus archives the directory reader refuses.

#include "EngineTestSupport.h"
#include "archive/entries/ZipRecords.h"

using namespace enginetest;
namespace zip = archive::zip;

namespace {

constexpr std::uint32_t kOpenEnded = 0xFFFFFFFF;

// What the scan made of one entry.
struct Found {
  std::string name;
  std::uint32_t crc = 0;
  std::uint32_t compressed = 0;
  std::uint32_t size = 0;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& f) {
  return out << f.name << " crc " << f.crc << " " << f.compressed << "/" << f.size;
}

std::vector<Found> EntriesOf(archive::ZipArchive& zar) {
  std::vector<Found> found;
  for (std::int32_t i = 1; i <= zar.EntryCount(); ++i) {
    const auto record = zar.Entry(i)->z_Header();
    found.push_back({zar.Entry(i)->z_origEncodedName(), record->UInt32Value(zip::central::kCrc),
                     record->UInt32Value(zip::central::kCompressedSize),
                     record->UInt32Value(zip::central::kSize)});
  }
  return found;
}

// A hand-made local header (stored unless method says otherwise).
std::string Local(const std::string& name, std::uint16_t flags, std::uint32_t compressed,
                  std::uint32_t crc = 0, std::uint32_t size = 0, std::uint16_t version = 20) {
  std::string h(30, '\0');
  zip::PutUInt32(h, zip::local::kSignature, zip::kLocalHeaderSignature);
  zip::PutUInt16(h, zip::local::kVersionNeeded, version);
  zip::PutUInt16(h, zip::local::kFlags, flags);
  zip::PutUInt32(h, zip::local::kCrc, crc);
  zip::PutUInt32(h, zip::local::kCompressedSize, compressed);
  zip::PutUInt32(h, zip::local::kSize, size);
  zip::PutUInt16(h, zip::local::kNameLength, static_cast<std::uint16_t>(name.size()));
  return h + name;
}

std::string Descriptor(std::uint32_t crc, std::uint32_t compressed, std::uint32_t size) {
  std::string d(16, '\0');
  zip::PutUInt32(d, 0, zip::kDataDescriptorSignature);
  zip::PutUInt32(d, 4, crc);
  zip::PutUInt32(d, 8, compressed);
  zip::PutUInt32(d, 12, size);
  return d;
}

// A streamed stored member: header with bit 3 and no sizes, data, descriptor.
std::string Streamed(const std::string& name, const std::string& data, std::uint32_t crc) {
  const auto n = static_cast<std::uint32_t>(data.size());
  return Local(name, zip::kFlagDataDescriptor, 0) + data + Descriptor(crc, n, n);
}

// Reports progress and asks to stop at the first call.
class Stopper : public archive::ZipProgressNotifier {
 public:
  int calls = 0;
  void NotifyError(platform::FolderItemPtr, std::int32_t, const std::string&, bool&) override {}
  void NotifyAdding(std::shared_ptr<io::KrolsFolderItem>, bool&) override {}
  void NotifyProgress(archive::ZipEntry* entry, std::int64_t, std::int64_t, bool& stop) override {
    EXPECT_EQ(entry, nullptr);
    ++calls;
    stop = true;
  }
};

}  // namespace

class RecoveryTest : public EngineTest {
 protected:
  // Opens path with the scan flag; writable is asked for to show it is refused.
  std::shared_ptr<archive::ZipArchive> Scan(const std::filesystem::path& path,
                                            archive::ZipProgressNotifierPtr monitor = nullptr) {
    auto zar = std::make_shared<archive::ZipArchive>();
    if (monitor) zar->SetProgressMonitor(monitor);
    zar->Open(platform::FolderItem::FromPath(path.string()), true, platform::Encodings::UTF8(),
              true, true);
    return zar;
  }

  std::vector<Found> ScanBytes(const std::string& bytes) {
    WriteFile(dir / "s.zip", bytes);
    auto zar = Scan(dir / "s.zip");
    EXPECT_TRUE(zar->IsOpen()) << zar->ErrorMessage();
    return zar->IsOpen() ? EntriesOf(*zar) : std::vector<Found>{};
  }

  // The data of every entry of the last archive ScanBytes opened.
  void ExpectExtracts(const std::vector<std::string>& data) {
    auto zar = Scan(dir / "s.zip");
    ASSERT_EQ(zar->EntryCount(), static_cast<std::int32_t>(data.size()));
    for (std::int32_t i = 1; i <= zar->EntryCount(); ++i) {
      const auto block = zar->Entry(i)->Extract(false);
      ASSERT_NE(block, nullptr) << i << ": " << zar->Entry(i)->ErrorMessage();
      EXPECT_EQ(block->ToString(), data[static_cast<std::size_t>(i - 1)]) << i;
    }
  }

  // The members written through the sequential output: bit 3, descriptors.
  std::string SequentialArchive(const std::vector<Member>& members) {
    auto out = std::make_shared<CapturingOutput>();
    auto zar = std::make_shared<archive::ZipArchive>();
    EXPECT_TRUE(zar->OpenForSequentialWriting(out, std::nullopt));
    for (const Member& m : members) EXPECT_GT(Add(*zar, m), 0) << zar->ErrorMessage();
    EXPECT_TRUE(zar->Close()) << zar->ErrorMessage();
    return out->bytes;
  }
};

TEST_F(RecoveryTest, AnUndamagedArchiveScansLikeItsDirectoryButReadOnly) {
  const std::string big(70000, 'q');
  const auto path = Write("u.zip", {{"dir/", "", false}, {"a.txt", "alpha"}, {"big", big, false}});
  const std::string before = ReadFile(path);
  auto normal = OpenRead(path);
  auto zar = Scan(path);
  ASSERT_TRUE(zar->IsOpen()) << zar->ErrorMessage();
  EXPECT_EQ(EntriesOf(*zar), EntriesOf(*normal));
  EXPECT_TRUE(zar->IsCorrupted());
  EXPECT_FALSE(zar->IsWritable());
  EXPECT_EQ(zar->ErrorMessage(), "");
  for (std::int32_t i = 1; i <= zar->EntryCount(); ++i) {
    const auto record = zar->Entry(i)->z_Header();
    EXPECT_EQ(record->UInt32Value(zip::central::kLocalHeaderOffset),
              normal->Entry(i)->z_Header()->UInt32Value(zip::central::kLocalHeaderOffset));
    EXPECT_EQ(zar->Entry(i)->OSMadeBy(), 0);
    EXPECT_EQ(zar->Entry(i)->ExternalFileAttributes(), 0);
    EXPECT_EQ(zar->Entry(i)->z_origEncodedComment(), "");
  }
  EXPECT_FALSE(zar->RemoveEntry(1));
  EXPECT_EQ(zar->ErrorMessage(), "Archive was opened read-only");
  EXPECT_FALSE(zar->Compact());
  EXPECT_TRUE(zar->Close());
  EXPECT_EQ(ReadFile(path), before) << "a scanned archive is never written";
}

// Cut short inside the data, inside a header, or just before the directory;
// a missing or damaged directory and junk behind the last member.
TEST_F(RecoveryTest, ArchivesCutShortOrWithoutADirectory) {
  const std::string data(3000, 'x');
  const auto path = Write("c.zip", {{"one", "first member"}, {"two", data, false}});
  const std::string whole = ReadFile(path);
  auto normal = OpenRead(path);
  const std::vector<Found> both = EntriesOf(*normal);
  const std::uint32_t second = normal->Entry(2)->z_Header()->UInt32Value(42);
  const std::size_t directory = whole.size() - 22 - 2 * (46 + 3);
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t entries;
  } cases[] = {
      {"directory cut off", whole.substr(0, directory), 2},
      {"directory overwritten", whole.substr(0, directory) + std::string(120, '\x55'), 2},
      {"end record only lost", whole.substr(0, whole.size() - 22), 2},
      {"junk behind the data", whole.substr(0, directory) + "trailing junk, no header", 2},
      {"cut inside the second data", whole.substr(0, second + 30 + 3 + 100), 2},
      {"cut inside the second name", whole.substr(0, second + 31), 1},
      {"cut inside the second header", whole.substr(0, second + 20), 1},
  };
  for (const Case& c : cases) {
    const std::vector<Found> found = ScanBytes(c.bytes);
    ASSERT_EQ(found.size(), c.entries) << c.what;
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i], both[i]) << c.what;
  }
}

TEST_F(RecoveryTest, StreamedMembersOfTheSequentialOutput) {
  const std::string text(200000, 't');
  const std::string whole =
      SequentialArchive({{"a", "alpha alpha alpha"}, {"b", text}, {"c", "x", false}});
  WriteFile(dir / "full.zip", whole);
  const std::vector<Found> expected = EntriesOf(*OpenRead(dir / "full.zip"));
  ASSERT_EQ(expected.size(), 3u);

  EXPECT_EQ(ScanBytes(whole), expected) << "descriptors give crc and sizes";
  // Without its directory: the last descriptor ends the file.
  const std::size_t directory = whole.size() - 22 - (46 + 1) * 3;
  EXPECT_EQ(ScanBytes(whole.substr(0, directory)), expected);
  ExpectExtracts({"alpha alpha alpha", text, "x"});

  // Cut before the last descriptor: the last member runs to the end of the
  // file and its size is unknown; the earlier ones keep theirs.
  const std::string cut = whole.substr(0, directory - 16);
  std::vector<Found> found = ScanBytes(cut);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0], expected[0]);
  EXPECT_EQ(found[1], expected[1]);
  EXPECT_EQ(found[2].compressed, 1u);
  EXPECT_EQ(found[2].size, kOpenEnded);
  auto zar = Scan(dir / "s.zip");
  EXPECT_EQ(zar->Entry(3)->Extract(false), nullptr) << "the size is unknown";
  EXPECT_NE(zar->Entry(3)->ErrorMessage(), "");
}

// The zip tool writing to a pipe streams its members with descriptors.
TEST_F(RecoveryTest, StreamedMembersOfAPeerWithoutDirectory) {
  WriteFile(dir / "a.txt", std::string(50000, 'a') + "end");
  WriteFile(dir / "b.txt", "short");
  std::string out;
  ASSERT_EQ(Shell("cd " + Quote(dir.string()) + " && zip -q - a.txt b.txt | cat > peer.zip", &out),
            0)
      << out;
  const std::string whole = ReadFile(dir / "peer.zip");
  auto normal = OpenRead(dir / "peer.zip");
  ASSERT_TRUE(normal->IsOpen()) << normal->ErrorMessage();
  const std::vector<Found> expected = EntriesOf(*normal);
  ASSERT_EQ(expected.size(), 2u);
  const std::uint32_t directory = zip::GetUInt32(whole, whole.size() - 22 + 16);
  ASSERT_TRUE(zip::GetUInt16(whole, 6) & zip::kFlagDataDescriptor) << "the peer streamed";
  EXPECT_EQ(ScanBytes(whole.substr(0, directory)), expected);
  ExpectExtracts({std::string(50000, 'a') + "end", "short"});
}

// Descriptor search rules over hand-made streamed members.
TEST_F(RecoveryTest, DescriptorSearch) {
  const std::string fake = Descriptor(1, 2, 3);
  const std::string tail = Local("z", 0, 1, 9, 1) + "Z";
  const Found z{"z", 9, 1, 1};
  const std::size_t chunk = 256 * 1024;
  // Stored data of n bytes (no signatures inside).
  auto data = [](std::size_t n) { return std::string(n, 'd'); };
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Found> expected;
  } cases[] = {
      {"a signature inside the data without a follower is passed over",
       Local("a", 8, 0) + "xx" + fake + "yy" + Descriptor(7, 20, 20) + tail,
       {{"a", 7, 20, 20}, z}},
      {"a descriptor in the last 19 bytes of a full chunk is judged in the next",
       Local("a", 8, 0) + data(chunk - 10) + Descriptor(7, chunk - 10, 5) + tail,
       {{"a", 7, chunk - 10, 5}, z}},
      {"a descriptor right at a chunk's end", Streamed("a", data(chunk - 16), 4) + tail, {{"a", 4, chunk - 16, chunk - 16}, z}},
      // A chunk is read in growing pieces, the first of 64 bytes.
      {"a follower behind the first piece", Streamed("a", data(50), 4) + tail, {{"a", 4, 50, 50}, z}},
      {"a descriptor across two pieces", Streamed("a", data(120), 4) + tail, {{"a", 4, 120, 120}, z}},
      {"a descriptor that ends the file needs no follower",
       Local("a", 8, 0) + "abc" + Descriptor(5, 3, 3) + "PK",
       {{"a", 5, 3, 3}}},
      {"a descriptor that fits no entry leaves the entry open-ended",
       Local("a", 8, 0, 6) + "abcd" + Descriptor(5, 99, 99) + tail,
       {{"a", 6, 4, kOpenEnded}, z}},
      {"no descriptor before the end", Local("a", 8, 0, 6) + data(40), {{"a", 6, 40, kOpenEnded}}},
      {"bit 3 with a size skips the data; the descriptor behind it ends the scan",
       Local("a", 8, 3, 1, 3) + "abc" + Descriptor(1, 3, 3) + tail,
       {{"a", 1, 3, 3}}},
      {"a header needing version 2.1 ends the scan quietly",
       Local("a", 0, 1, 2, 1) + "A" + Local("n", 0, 1, 0, 0, 21) + "N" + tail,
       {{"a", 2, 1, 1}}},
      {"an unnamed entry", Local("", 0, 2, 3, 2) + "ab" + tail, {{"", 3, 2, 2}, z}},
  };
  for (const Case& c : cases) EXPECT_EQ(ScanBytes(c.bytes), c.expected) << c.what;
}

// A stored member holding streamed members of its own: the scan takes the
// inner members for its own until the outer descriptor shows where the outer
// member ends, then drops them again.
TEST_F(RecoveryTest, ADescriptorClosesAnEarlierOpenEndedEntry) {
  const std::string inner = Streamed("in1", "first", 11) + Streamed("in2", "second", 12);
  const auto n = static_cast<std::uint32_t>(inner.size());
  const std::string bytes =
      Local("outer", 8, 0) + inner + Descriptor(77, n, n) + Local("z", 0, 1, 9, 1) + "Z";
  EXPECT_EQ(ScanBytes(bytes), (std::vector<Found>{{"outer", 77, n, n}, {"z", 9, 1, 1}}));
}

TEST_F(RecoveryTest, SmallAndForeignFiles) {
  WriteFile(dir / "tiny.zip", Local("", 0, 0));
  auto tiny = Scan(dir / "tiny.zip");
  ASSERT_TRUE(tiny->IsOpen()) << tiny->ErrorMessage();
  EXPECT_EQ(tiny->EntryCount(), 0);
  EXPECT_TRUE(tiny->IsCorrupted());

  WriteFile(dir / "junk.zip", "junk before " + Local("a", 0, 1, 0, 1) + "A");
  auto junk = Scan(dir / "junk.zip");
  EXPECT_FALSE(junk->IsOpen());
  EXPECT_EQ(junk->ErrorMessage(), "File does not appear to be a Zip file ('PK' header missing)");
}

TEST_F(RecoveryTest, AStopAskedForByTheListenerFailsTheOpen) {
  const std::string bytes = Local("a", 8, 0) + std::string(300000, 'd');
  WriteFile(dir / "stop.zip", bytes);
  auto stopper = std::make_shared<Stopper>();
  auto zar = Scan(dir / "stop.zip", stopper);
  EXPECT_FALSE(zar->IsOpen());
  EXPECT_EQ(stopper->calls, 2) << "the scan ran to its end: once at the start, once per chunk";
  EXPECT_EQ(zar->ErrorMessage(), "");
  zar->SetProgressMonitor(nullptr);
  EXPECT_TRUE(zar->Open(Item("stop.zip"), false, std::nullopt, true, true))
      << "a stopped open leaves the object ready for the next";
  EXPECT_EQ(zar->EntryCount(), 1);
}

// The corpus archives the directory reader refuses or reads only in part,
// opened with the scan: each opens read-only or is refused with a message.
TEST_F(RecoveryTest, CorpusArchivesThroughTheScan) {
  const auto corpus = std::filesystem::path(PELMORA_SHARED_DATA_DIR) / "zip-corpus/libzip";
  struct Case {
    const char* file;
    int entries;  // -1 when refused
  } cases[] = {
      {"testfile-truncated.zip", 1},
      {"incons-cdoffset.zip", 1},
      {"incons-eocd-magic-bad.zip", 1},
      {"incons-central-magic-bad.zip", 1},
      {"streamed.zip", 0},
      {"incons-streamed.zip", 0},
      {"junk-at-end.zip", 3},
      {"junk-at-start.zip", -1},
      {"bogus.zip", -1},
      {"gap.zip", 1},
  };
  for (const Case& c : cases) {
    auto zar = Scan(corpus / c.file);
    EXPECT_EQ(zar->IsOpen(), c.entries >= 0) << c.file << ": " << zar->ErrorMessage();
    if (!zar->IsOpen()) continue;
    EXPECT_EQ(zar->EntryCount(), c.entries) << c.file;
    EXPECT_TRUE(zar->IsCorrupted()) << c.file;
    EXPECT_FALSE(zar->IsWritable()) << c.file;
  }
  // Whatever the scan makes of an archive, its entries extract or fail with a text.
  for (const auto& item : std::filesystem::directory_iterator(corpus)) {
    if (item.path().extension() != ".zip") continue;
    auto zar = Scan(item.path());
    if (!zar->IsOpen()) {
      EXPECT_NE(zar->ErrorMessage(), "") << item.path();
      continue;
    }
    EXPECT_FALSE(zar->IsWritable()) << item.path();
    for (std::int32_t i = 1; i <= zar->EntryCount(); ++i) {
      const auto entry = zar->Entry(i);
      if (entry->CanExtract() && entry->Extract(false) == nullptr) {
        EXPECT_NE(entry->ErrorMessage(), "") << item.path() << " " << i;
      }
    }
  }
}

namespace {

// Reads the work counter of the last scan.
class CountingArchive : public archive::ZipArchive {
 public:
  std::int64_t ScanWork() const { return scanWork; }
};

}  // namespace

// Crafted damaged archives of many records: the scan's work (bytes read and
// entries looked at) stays within a small multiple of the file's size, and
// the results are those of the plain rules.
TEST_F(RecoveryTest, TheScanWorksInTimeLinearInTheArchive) {
  constexpr int kRecords = 3000;
  const std::string follower = Local("z", 0, 1, 9, 1) + "Z";
  const Found z{"z", 9, 1, 1};
  auto repeat = [](const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Found> expected;
  } cases[] = {
      {"descriptors that fit no entry",
       repeat(Local("", 8, 0) + Descriptor(0, 1, 1), kRecords) + follower,
       std::vector<Found>(kRecords, Found{"", 0, 0, kOpenEnded})},
      {"tiny streamed members", repeat(Streamed("m", "x", 5), kRecords) + follower,
       std::vector<Found>(kRecords, Found{"m", 5, 1, 1})},
  };
  cases[0].expected.push_back(z);
  cases[1].expected.push_back(z);
  // An open-ended member holding many streamed ones, closed at last by its
  // own descriptor: the inner ones are dropped again.
  const std::string inner = repeat(Streamed("in", "data", 3), kRecords);
  const auto n = static_cast<std::uint32_t>(inner.size());
  const Case nested{"a member closed after many inner ones",
                    Local("outer", 8, 0) + inner + Descriptor(7, n, n) + follower,
                    {{"outer", 7, n, n}, z}};

  for (const Case& c : {cases[0], cases[1], nested}) {
    WriteFile(dir / "many.zip", c.bytes);
    auto zar = std::make_shared<CountingArchive>();
    ASSERT_TRUE(zar->Open(Item("many.zip"), false, std::nullopt, true, true)) << c.what;
    EXPECT_EQ(EntriesOf(*zar), c.expected) << c.what;
    EXPECT_LE(zar->ScanWork(), 3 * static_cast<std::int64_t>(c.bytes.size())) << c.what;
  }
}

// A rebuilt archive keeps what its local headers would make of a directory,
// under the same bound as one read from its directory.
TEST_F(RecoveryTest, LocalHeadersThatWouldMakeTooLargeADirectoryAreRefused) {
  // Each header makes a directory record of 64 KiB: 46 bytes and a name.
  constexpr std::size_t kRecord = 65536;
  constexpr auto kAtTheBound = static_cast<std::size_t>(archive::kMaxDirectoryBytes) / kRecord;
  std::string bytes;
  for (std::size_t i = 0; i < kAtTheBound; ++i) {
    const std::string number = std::to_string(i) + "-";
    bytes += Local(number + std::string(kRecord - 46 - number.size(), 'n'), 0, 0);
  }
  WriteFile(dir / "s.zip", bytes + Local("z", 0, 1, 9, 1) + "Z");
  auto past = Scan(dir / "s.zip");
  EXPECT_FALSE(past->IsOpen());
  EXPECT_EQ(past->ErrorMessage(), "The archive's directory is larger than 64 MiB");
  // One record less (the last header replaced by a small one) opens.
  bytes.resize(bytes.size() - (kRecord - 46 + 30));
  WriteFile(dir / "s.zip", bytes + Local("z", 0, 1, 9, 1) + "Z");
  auto atTheBound = Scan(dir / "s.zip");
  EXPECT_TRUE(atTheBound->IsOpen()) << atTheBound->ErrorMessage();
  EXPECT_EQ(atTheBound->EntryCount(), static_cast<std::int32_t>(kAtTheBound));
}

// A rebuilt list holds no more members than a directory can count, and the
// scan is refused as soon as it passes that bound, not after collecting the
// headers behind it.
TEST_F(RecoveryTest, LocalHeadersOfMoreMembersThanTheBoundAreRefused) {
  const std::string empty = Local("", 0, 0);
  const std::string last = Local("z", 0, 1, 9, 1) + "Z";
  std::string atTheBound;
  for (int i = 1; i < archive::kMaxMembers; ++i) atTheBound += empty;
  WriteFile(dir / "s.zip", atTheBound + last);
  auto opened = Scan(dir / "s.zip");
  ASSERT_TRUE(opened->IsOpen()) << opened->ErrorMessage();
  EXPECT_EQ(opened->EntryCount(), archive::kMaxMembers);
  opened->Close();

  std::string past = atTheBound;
  for (int i = 0; i < 4 * archive::kMaxMembers; ++i) past += empty;
  WriteFile(dir / "s.zip", past + last);
  auto refused = std::make_shared<CountingArchive>();
  EXPECT_FALSE(refused->Open(Item("s.zip"), false, std::nullopt, true, true));
  EXPECT_EQ(refused->ErrorMessage(), "The archive holds more than 65,535 entries");
  EXPECT_LE(refused->ScanWork(), static_cast<std::int64_t>(atTheBound.size() + 2 * empty.size()))
      << "the scan stops where the bound is passed";
}
