// Compaction: removed entries' data squeezed out, the directory's order kept,
// duplicates placed once, streamed headers repaired, and failures that leave
// every listed entry readable. Peers (unzip, Python's zipfile) check the
// results.

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "EngineTestSupport.h"
#include "archive/entries/ZipRecords.h"
#include "io/ZLibStream.h"
#include "platform/BinaryStream.h"
#include "platform/Exceptions.h"

using namespace enginetest;
namespace zip = archive::zip;

namespace {

std::uint32_t OffsetOf(const archive::ZipArchive::EntryPtr& entry) {
  return entry->z_Header()->UInt32Value(zip::central::kLocalHeaderOffset);
}

// Exposes the work lists of the sort.
class SortProbe : public archive::ZipArchive {
 public:
  using ZipArchiveBase::compactEntries;
  using ZipArchiveBase::compactOffset;
  using ZipArchiveBase::sortWork;
  using ZipArchiveBase::z_ArrayQuickSort;
};

// A stored member's local header and name; crc and sizes are taken as given.
std::string LocalHeader(const std::string& name, std::uint32_t crc, std::uint32_t size,
                        std::uint32_t compressed) {
  std::string h;
  zip::AppendUInt32(h, zip::kLocalHeaderSignature);
  zip::AppendUInt16(h, 20);
  zip::AppendUInt16(h, 0);  // flags
  zip::AppendUInt16(h, zip::kMethodStored);
  zip::AppendUInt32(h, 0);  // time and date
  zip::AppendUInt32(h, crc);
  zip::AppendUInt32(h, compressed);
  zip::AppendUInt32(h, size);
  zip::AppendUInt16(h, static_cast<std::uint16_t>(name.size()));
  zip::AppendUInt16(h, 0);
  return h + name;
}

std::string LocalHeader(const std::string& name, std::uint32_t crc, std::uint32_t size) {
  return LocalHeader(name, crc, size, size);
}

std::string CentralRecord(const std::string& name, std::uint32_t crc, std::uint32_t size,
                          std::uint32_t offset, std::uint32_t compressed) {
  std::string r;
  zip::AppendUInt32(r, zip::kCentralHeaderSignature);
  zip::AppendUInt16(r, 20);
  zip::AppendUInt16(r, 20);
  zip::AppendUInt16(r, 0);
  zip::AppendUInt16(r, zip::kMethodStored);
  zip::AppendUInt32(r, 0);
  zip::AppendUInt32(r, crc);
  zip::AppendUInt32(r, compressed);
  zip::AppendUInt32(r, size);
  zip::AppendUInt16(r, static_cast<std::uint16_t>(name.size()));
  for (int i = 0; i < 4; ++i) zip::AppendUInt16(r, 0);  // extra, comment, disk, attributes
  zip::AppendUInt32(r, 0);
  zip::AppendUInt32(r, offset);
  return r + name;
}

std::string CentralRecord(const std::string& name, std::uint32_t crc, std::uint32_t size,
                          std::uint32_t offset) {
  return CentralRecord(name, crc, size, offset, size);
}

// The directory and end record behind members of the given length.
std::string Directory(const std::string& records, std::uint16_t count, std::size_t membersLength) {
  std::string bytes = records;
  zip::AppendUInt32(bytes, zip::kEndOfCentralDirSignature);
  zip::AppendUInt32(bytes, 0);
  zip::AppendUInt16(bytes, count);
  zip::AppendUInt16(bytes, count);
  zip::AppendUInt32(bytes, static_cast<std::uint32_t>(records.size()));
  zip::AppendUInt32(bytes, static_cast<std::uint32_t>(membersLength));
  zip::AppendUInt16(bytes, 0);
  return bytes;
}

std::uint32_t Crc(const std::string& data) {
  return io::ZLibStream::CRC32(0, data.data(), data.size());
}

// An in-memory archive stream whose reads fail once a budget of bytes is
// spent, as a disk that stops answering in the middle of a compaction.
class FailingReads : public platform::BinaryStream {
 public:
  using platform::BinaryStream::BinaryStream;
  std::int64_t budget = -1;  // bytes still readable; -1 for no limit

  std::string Read(std::int64_t count) override {
    if (budget >= 0) {
      if (count > budget) {
        SetReadError(EIO);
        return {};
      }
      budget -= count;
    }
    return platform::BinaryStream::Read(count);
  }
};

}  // namespace

class CompactTest : public EngineTest {
 protected:
  std::shared_ptr<archive::ZipArchive> OpenWritable(const std::string& name) {
    auto zar = std::make_shared<archive::ZipArchive>();
    EXPECT_TRUE(zar->Open(Item(name), true)) << zar->ErrorMessage();
    return zar;
  }

  // The members as Python's zipfile reads them (after its CRC check), and
  // unzip's test of the whole archive.
  void ExpectPeersRead(const std::filesystem::path& path, const std::vector<Member>& members) {
    std::string out;
    EXPECT_EQ(Shell("unzip -t -qq " + Quote(path.string()), &out), 0) << out;
    const auto peer = dir / "peer";
    std::filesystem::create_directories(peer);
    const std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "for i, n in enumerate(z.namelist()):\n"
        "    open(sys.argv[2] + '/' + str(i), 'wb').write(n.encode() + b'\\0' + z.read(n))\n";
    ASSERT_EQ(Shell("python3 -c " + Quote(script) + " " + Quote(path.string()) + " " +
                        Quote(peer.string()),
                    &out),
              0)
        << out;
    for (std::size_t i = 0; i < members.size(); ++i)
      EXPECT_EQ(ReadFile(peer / std::to_string(i)),
                members[i].name + std::string(1, '\0') + members[i].data);
    EXPECT_FALSE(std::filesystem::exists(peer / std::to_string(members.size())));
    std::filesystem::remove_all(peer);
  }

  const std::vector<Member> members_{{"a", std::string(100, 'a')},
                                     {"b", std::string(3000, 'b'), false},
                                     {"c", "the third member"},
                                     {"d", std::string(40000, 'd') + "end"}};
};

// The archive after removals is as long as one written with the remaining
// members alone, and peers read those members.
TEST_F(CompactTest, RemovalsLeaveNoGap) {
  const std::vector<std::vector<int>> cases = {{2}, {1}, {4}, {1, 3}, {2, 3}, {1, 2, 3, 4}, {}};
  for (const auto& removed : cases) {
    SCOPED_TRACE(::testing::PrintToString(removed));
    const auto path = Write("r.zip", members_);
    std::vector<Member> kept;
    for (int i = 1; i <= 4; ++i)
      if (std::find(removed.begin(), removed.end(), i) == removed.end())
        kept.push_back(members_[static_cast<std::size_t>(i - 1)]);
    const auto reference = Write("ref.zip", kept);

    auto zar = OpenWritable("r.zip");
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) ASSERT_TRUE(zar->RemoveEntry(*it));
    zar->Mark();
    ASSERT_TRUE(zar->Compact()) << zar->ErrorMessage();
    EXPECT_FALSE(zar->Rollback()) << "compaction drops the savepoint";
    std::uint32_t expected = 0;
    for (std::int32_t i = 1; i <= zar->EntryCount(); ++i) {
      EXPECT_EQ(OffsetOf(zar->Entry(i)), expected);
      const auto record = zar->Entry(i)->z_Header();
      expected += 30 + record->UInt32Value(zip::central::kCompressedSize) +
                  record->UInt16Value(zip::central::kNameLength) +
                  record->UInt16Value(zip::central::kExtraLength);
    }
    ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();
    EXPECT_EQ(std::filesystem::file_size(path), std::filesystem::file_size(reference));
    if (kept.empty()) {
      EXPECT_EQ(std::filesystem::file_size(path), 22u) << "just the end record";
      EXPECT_EQ(OpenRead(path)->EntryCount(), 0);
    } else {
      ExpectPeersRead(path, kept);
    }
    std::filesystem::remove(path);
    std::filesystem::remove(reference);
  }
}

TEST_F(CompactTest, AnArchiveWithoutGapsStaysByteForByte) {
  const auto path = Write("same.zip", members_);
  const std::string before = ReadFile(path);
  auto zar = OpenWritable("same.zip");
  ASSERT_TRUE(zar->Compact()) << zar->ErrorMessage();
  ASSERT_TRUE(zar->Close());
  EXPECT_EQ(ReadFile(path), before);
}

// Entries listed in another order than their places, and a duplicate record
// sharing a header: the list keeps its order, the shared header moves once.
TEST_F(CompactTest, DirectoryOrderAndDuplicates) {
  Write("o.zip", members_);
  auto zar = OpenWritable("o.zip");
  const auto a = zar->Entry(1);
  const auto d = zar->Entry(4);
  ASSERT_EQ(zar->ReplaceEntry(1, d), a);
  ASSERT_EQ(zar->ReplaceEntry(4, a), d);
  ASSERT_TRUE(zar->RemoveEntry(2));  // "b"
  ASSERT_EQ(zar->AddFakeDuplicate(zar->Entry(2), "c2", nullptr, nullptr), 4);
  ASSERT_TRUE(zar->Compact()) << zar->ErrorMessage();
  ASSERT_TRUE(zar->Close());

  auto reread = OpenRead(dir / "o.zip");
  ASSERT_EQ(reread->EntryCount(), 4);
  const std::vector<std::string> names = {"d", "c", "a", "c2"};
  for (std::int32_t i = 1; i <= 4; ++i)
    EXPECT_EQ(reread->Entry(i)->z_origEncodedName(), names[static_cast<std::size_t>(i - 1)]);
  EXPECT_EQ(OffsetOf(reread->Entry(3)), 0u);
  EXPECT_EQ(OffsetOf(reread->Entry(2)), OffsetOf(reread->Entry(4)));
  EXPECT_LT(OffsetOf(reread->Entry(2)), OffsetOf(reread->Entry(1)));
  const std::string bytes = ReadFile(dir / "o.zip");
  EXPECT_EQ(bytes.substr(OffsetOf(reread->Entry(2)) + 30, 1), "c");
  EXPECT_EQ(bytes.substr(OffsetOf(reread->Entry(1)) + 30, 1), "d");
}

// Members of the sequential output: their headers get crc and sizes, lose
// bit 3 (and so do their records), and the descriptors stay behind in the
// gaps.
TEST_F(CompactTest, StreamedHeadersAreRepaired) {
  for (const bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "after a removal" : "nothing removed");
    auto out = std::make_shared<CapturingOutput>();
    {
      auto seq = std::make_shared<archive::ZipArchive>();
      ASSERT_TRUE(seq->OpenForSequentialWriting(out, std::nullopt));
      EXPECT_FALSE(seq->Compact());
      EXPECT_EQ(seq->ErrorMessage(), "A sequential archive cannot be compacted");
      for (const Member& m : members_) ASSERT_GT(Add(*seq, m), 0) << seq->ErrorMessage();
      ASSERT_TRUE(seq->Close());
    }
    WriteFile(dir / "s.zip", out->bytes);
    auto zar = OpenWritable("s.zip");
    std::vector<std::string> records;
    for (std::int32_t i = 1; i <= 4; ++i) records.push_back(zar->Entry(i)->z_Header()->ToString());
    std::vector<Member> kept = members_;
    if (remove) {
      ASSERT_TRUE(zar->RemoveEntry(1));
      kept.erase(kept.begin());
      records.erase(records.begin());
    }
    ASSERT_TRUE(zar->Compact()) << zar->ErrorMessage();
    for (std::int32_t i = 1; i <= zar->EntryCount(); ++i) {
      std::string record = zar->Entry(i)->z_Header()->ToString();
      zip::PutUInt32(record, zip::central::kLocalHeaderOffset, 0);
      std::string before = records[static_cast<std::size_t>(i - 1)];
      zip::PutUInt32(before, zip::central::kLocalHeaderOffset, 0);
      zip::PutUInt16(before, zip::central::kFlags,
                     U16(before, zip::central::kFlags) & ~zip::kFlagDataDescriptor);
      EXPECT_EQ(record, before) << "only the offset and the descriptor flag change";
    }
    ASSERT_TRUE(zar->Close());
    const std::string bytes = ReadFile(dir / "s.zip");
    EXPECT_EQ(bytes.find("PK\x07\x08"), std::string::npos) << "no descriptor left";
    auto reread = OpenRead(dir / "s.zip");
    for (std::int32_t i = 1; i <= reread->EntryCount(); ++i) {
      const auto record = reread->Entry(i)->z_Header();
      const std::size_t at = OffsetOf(reread->Entry(i));
      EXPECT_EQ(U16(bytes, at + zip::local::kFlags) & zip::kFlagDataDescriptor, 0);
      EXPECT_EQ(U32(bytes, at + zip::local::kCrc), record->UInt32Value(zip::central::kCrc));
      EXPECT_EQ(U32(bytes, at + zip::local::kCompressedSize),
                record->UInt32Value(zip::central::kCompressedSize));
      EXPECT_EQ(U32(bytes, at + zip::local::kSize), record->UInt32Value(zip::central::kSize));
    }
    ExpectPeersRead(dir / "s.zip", kept);
  }
}

// An encrypted member written streamed moves as it was written: header, data
// and data descriptor, with its signature or without, since its password
// check byte goes by bit 3. One whose descriptor does not record what its
// directory record does is refused and stays where it is, not cut.
TEST_F(CompactTest, AnEncryptedStreamedMemberMovesAsWritten) {
  auto out = std::make_shared<CapturingOutput>();
  {
    auto seq = std::make_shared<archive::ZipArchive>();
    ASSERT_TRUE(seq->OpenForSequentialWriting(out, std::nullopt));
    for (const Member& m : members_) ASSERT_GT(Add(*seq, m), 0) << seq->ErrorMessage();
    ASSERT_TRUE(seq->Close());
  }
  // The last member, "d", takes the encryption flag in both its records; the
  // engine moves its bytes without reading them.
  std::string written = out->bytes;
  const std::size_t directory = U32(written, written.size() - 22 + 16);
  std::size_t record = directory;
  for (int i = 0; i < 3; ++i)
    record += zip::kCentralHeaderSize + U16(written, record + 28) + U16(written, record + 30) +
              U16(written, record + 32);
  const std::size_t local = U32(written, record + zip::central::kLocalHeaderOffset);
  for (const std::size_t flags : {local + zip::local::kFlags, record + zip::central::kFlags})
    zip::PutUInt16(written, flags, 9);
  ASSERT_EQ(U32(written, directory - 16), zip::kDataDescriptorSignature);

  struct Case {
    const char* what;
    std::function<void(std::string&)> change;  // of the descriptor at directory - 16
    bool moves;
  } cases[] = {
      {"with its signature", [](std::string&) {}, true},
      {"without signature",
       [&](std::string& bytes) {
         bytes.erase(directory - 16, 4);
         zip::PutUInt32(bytes, bytes.size() - 22 + 16, static_cast<std::uint32_t>(directory - 4));
       },
       true},
      {"recording another CRC",
       [&](std::string& bytes) { zip::PutUInt32(bytes, directory - 12, 1); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = written;
    c.change(bytes);
    const std::size_t end = U32(bytes, bytes.size() - 22 + 16);
    const std::string member = bytes.substr(local, end - local);
    WriteFile(dir / "e.zip", bytes);
    auto zar = OpenWritable("e.zip");
    ASSERT_TRUE(zar->Entry(4)->IsEncrypted());
    ASSERT_TRUE(zar->RemoveEntry(1));
    EXPECT_EQ(zar->Compact(), c.moves) << zar->ErrorMessage();
    if (!c.moves) {
      EXPECT_EQ(zar->ErrorMessage(),
                "File Headers mismatch (archive appears to be severely corrupted)");
    }
    ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();
    const std::string after = ReadFile(dir / "e.zip");
    auto reread = OpenRead(dir / "e.zip");
    ASSERT_EQ(reread->EntryCount(), 3);
    const std::size_t at = OffsetOf(reread->Entry(3));
    EXPECT_EQ(at < local, c.moves);
    EXPECT_EQ(after.substr(at, member.size()), member) << "the member whole, descriptor included";
    EXPECT_EQ(reread->Entry(3)->z_Header()->UInt16Value(zip::central::kFlags), 9);
    if (c.moves) {
      EXPECT_EQ(at + member.size(), U32(after, after.size() - 22 + 16))
          << "the directory right behind it";
    }
  }
}

// A record that points where no matching header stands stops compaction;
// what was placed before it stays placed, nothing else moves, and after
// closing every other entry is still read by peers.
TEST_F(CompactTest, AFailureLosesNothing) {
  struct Case {
    const char* what;
    std::function<void(archive::ZipArchive&)> tamper;  // on entry 3 ("d") of a, c, d
    const char* message;
  } cases[] = {
      {"offset into data",
       [](archive::ZipArchive& z) {
         z.Entry(3)->z_Header()->SetUInt32Value(zip::central::kLocalHeaderOffset,
                                                OffsetOf(z.Entry(3)) + 40);
       },
       "Invalid Local File Header signature (archive appears to be severely corrupted)"},
      {"crc differs",
       [](archive::ZipArchive& z) { z.Entry(3)->z_Header()->SetUInt32Value(zip::central::kCrc, 1); },
       "File Headers mismatch (archive appears to be severely corrupted)"},
      {"method differs",
       [](archive::ZipArchive& z) {
         z.Entry(3)->z_Header()->SetUInt16Value(zip::central::kMethod, 0);
       },
       "File Headers mismatch (archive appears to be severely corrupted)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("f.zip", members_);
    auto zar = OpenWritable("f.zip");
    ASSERT_TRUE(zar->RemoveEntry(2));
    const std::string original = zar->Entry(3)->z_Header()->ToString();
    const std::uint32_t cAt = OffsetOf(zar->Entry(2));
    c.tamper(*zar);
    const std::uint32_t tamperedAt = OffsetOf(zar->Entry(3));
    EXPECT_FALSE(zar->Compact());
    EXPECT_EQ(zar->ErrorMessage(), c.message);
    EXPECT_EQ(OffsetOf(zar->Entry(1)), 0u);
    EXPECT_EQ(OffsetOf(zar->Entry(2)), cAt) << "refused before anything moved";
    EXPECT_EQ(OffsetOf(zar->Entry(3)), tamperedAt) << "left where it was";
    ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();
    auto reread = OpenRead(dir / "f.zip");
    ASSERT_EQ(reread->EntryCount(), 3);
    EXPECT_EQ(OffsetOf(reread->Entry(3)), tamperedAt);
    // With its record restored, the entry that stopped compaction is whole too.
    auto fix = OpenWritable("f.zip");
    fix->Entry(3)->z_Header()->SetStringValue(0, 46, original);
    ASSERT_TRUE(fix->Close());
    ExpectPeersRead(dir / "f.zip", {members_[0], members_[2], members_[3]});
    std::filesystem::remove(dir / "f.zip");
  }
}

// A record naming a member of an archive stored inside the archive: moving
// the outer member would drag the inner header away, so compaction stops
// before it, and both stay readable.
TEST_F(CompactTest, AHeaderInsideAnotherEntryStopsBeforeItMoves) {
  const auto innerPath = Write("inner.zip", {{"in", "inner data", false}});
  const std::string inner = ReadFile(innerPath);
  Write("n.zip", {{"gap", "short", false}, {"outer.zip", inner, false}});
  auto zar = OpenWritable("n.zip");
  const auto outer = zar->Entry(2);
  const std::int32_t dup = zar->AddFakeDuplicate(outer, "in", nullptr, nullptr);
  ASSERT_EQ(dup, 3);
  const auto innerRecord = OpenRead(innerPath)->Entry(1)->z_Header();
  const auto record = zar->Entry(dup)->z_Header();
  for (const std::int32_t field : {zip::central::kCrc, zip::central::kCompressedSize,
                                   zip::central::kSize})
    record->SetUInt32Value(field, innerRecord->UInt32Value(field));
  const std::uint32_t outerAt = OffsetOf(outer);
  const std::uint32_t outerData =
      outerAt + 30 + 9 + outer->z_Header()->UInt16Value(zip::central::kExtraLength);
  record->SetUInt32Value(zip::central::kLocalHeaderOffset, outerData);
  ASSERT_TRUE(zar->RemoveEntry(1));
  EXPECT_FALSE(zar->Compact());
  EXPECT_EQ(zar->ErrorMessage(),
            "Entries overlap or run past the end of the file (archive appears to be severely "
            "corrupted)");
  EXPECT_EQ(OffsetOf(outer), outerAt);
  ASSERT_TRUE(zar->Close());
  const std::string bytes = ReadFile(dir / "n.zip");
  EXPECT_EQ(bytes.substr(outerData, inner.size()), inner);
  // Peers refuse overlapping members; without the inner record they read the rest.
  auto fix = OpenWritable("n.zip");
  ASSERT_EQ(fix->EntryCount(), 2);
  ASSERT_TRUE(fix->RemoveEntry(2));
  ASSERT_TRUE(fix->Close());
  ExpectPeersRead(dir / "n.zip", {{"outer.zip", inner}});
}

// The sort of the work lists: every order, equal offsets, offsets and
// records kept together.
TEST(CompactSortTest, SortsByOffsetKeepingPairs) {
  std::mt19937 random(7);
  std::vector<std::vector<std::int64_t>> cases = {
      {}, {5}, {1, 2}, {2, 1}, {3, 3, 3}, {9, 1, 9, 1, 5}, {1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1}};
  for (int n : {17, 1000, 5000}) {
    std::vector<std::int64_t> values(static_cast<std::size_t>(n));
    for (auto& v : values) v = random() % (n / 3 + 1);
    cases.push_back(values);
  }
  std::vector<std::int64_t> organ(4000);
  for (std::size_t i = 0; i < organ.size(); ++i)
    organ[i] = static_cast<std::int64_t>(i < 2000 ? i : 4000 - i);
  cases.push_back(organ);
  for (const auto& values : cases) {
    SortProbe probe;
    for (const std::int64_t v : values) {
      auto block = std::make_shared<platform::MemoryBlock>(8);
      block->SetUInt64Value(0, static_cast<std::uint64_t>(v));
      probe.compactEntries.push_back(block);
      probe.compactOffset.push_back(v);
    }
    probe.z_ArrayQuickSort(0, static_cast<std::int32_t>(values.size()) - 1);
    std::vector<std::int64_t> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(probe.compactOffset, sorted);
    for (std::size_t i = 0; i < values.size(); ++i)
      EXPECT_EQ(probe.compactEntries[i]->UInt64Value(0),
                static_cast<std::uint64_t>(probe.compactOffset[i]));
  }
}

// Records sharing one offset (many duplicates of one member) keep their
// directory order, and the sort's comparisons stay within n log n however
// many of them there are.
TEST(CompactSortTest, EqualOffsetsKeepTheirOrderAtNLogNCost) {
  struct Case {
    const char* what;
    std::size_t count;
    std::function<std::int64_t(std::size_t)> offset;
  };
  const Case cases[] = {
      {"one offset", 64000, [](std::size_t) { return 512; }},
      {"two offsets, interleaved", 64000, [](std::size_t i) { return i % 2 ? 30 : 0; }},
      {"a few offsets, descending", 64000, [](std::size_t i) { return 4 - i * 5 / 64000; }},
  };
  for (const Case& c : cases) {
    SortProbe probe;
    for (std::size_t i = 0; i < c.count; ++i) {
      auto block = std::make_shared<platform::MemoryBlock>(8);
      block->SetUInt64Value(0, i);  // the record's place in the directory
      probe.compactEntries.push_back(block);
      probe.compactOffset.push_back(c.offset(i));
    }
    probe.z_ArrayQuickSort(0, static_cast<std::int32_t>(c.count) - 1);
    for (std::size_t i = 0; i < c.count; ++i) {
      const std::uint64_t place = probe.compactEntries[i]->UInt64Value(0);
      ASSERT_EQ(probe.compactOffset[i], c.offset(place)) << c.what << " at " << i;
      if (i == 0) continue;
      ASSERT_LE(probe.compactOffset[i - 1], probe.compactOffset[i]) << c.what << " at " << i;
      if (probe.compactOffset[i - 1] == probe.compactOffset[i]) {
        ASSERT_LT(probe.compactEntries[i - 1]->UInt64Value(0), place) << c.what << " at " << i;
      }
    }
    const double n = static_cast<double>(c.count);
    EXPECT_LE(static_cast<double>(probe.sortWork), 2 * n * std::log2(n)) << c.what;
  }
}

// An entry whose extent runs over the next listed offset stops compaction
// before anything moves, whatever stands at that offset: here a fake local
// header inside "a"'s data, at the place that offset would hold once "a" had
// moved down. Moving "b" from there would have to go upwards, over "c".
TEST_F(CompactTest, AnEntryRunningIntoTheNextListedOneStopsCompactionBeforeAnythingMoves) {
  const std::string unlisted = LocalHeader("u", Crc(std::string(100, 'u')), 100) +
                               std::string(100, 'u');
  ASSERT_EQ(unlisted.size(), 131u);
  const std::uint32_t fakeCrc = 0x12345678;
  std::string aData(1000, 'a');
  aData.replace(269, 31, LocalHeader("b", fakeCrc, 200));
  const std::string cData = "the member c";
  std::string bytes = unlisted + LocalHeader("a", Crc(aData), 1000) + aData;
  ASSERT_EQ(bytes.size(), 1162u);
  bytes += LocalHeader("c", Crc(cData), static_cast<std::uint32_t>(cData.size())) + cData;
  const std::string members = bytes;
  bytes += Directory(
      CentralRecord("a", Crc(aData), 1000, 131) + CentralRecord("b", fakeCrc, 200, 300) +
          CentralRecord("c", Crc(cData), static_cast<std::uint32_t>(cData.size()), 1162),
      3, members.size());
  WriteFile(dir / "crafted.zip", bytes);

  auto zar = OpenWritable("crafted.zip");
  ASSERT_EQ(zar->EntryCount(), 3);
  EXPECT_FALSE(zar->Compact());
  EXPECT_EQ(zar->ErrorMessage(),
            "Entries overlap or run past the end of the file (archive appears to be severely "
            "corrupted)");
  EXPECT_EQ(OffsetOf(zar->Entry(1)), 131u);
  EXPECT_EQ(OffsetOf(zar->Entry(3)), 1162u);
  ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();
  EXPECT_TRUE(ReadFile(dir / "crafted.zip").compare(0, members.size(), members) == 0)
      << "nothing moved";
  auto reread = OpenRead(dir / "crafted.zip");
  ASSERT_EQ(reread->EntryCount(), 3);
  const auto a = reread->Entry(1)->Extract(false);
  ASSERT_NE(a, nullptr) << reread->Entry(1)->ErrorMessage();
  EXPECT_EQ(a->ToString(), aData);
  const auto c = reread->Entry(3)->Extract(false);
  ASSERT_NE(c, nullptr) << reread->Entry(3)->ErrorMessage();
  EXPECT_EQ(c->ToString(), cData);
}

// A compaction that fails while an entry is on its way down may have
// overwritten that entry's header: the directory of the entries where they
// now stand is written at once, the archive takes no more changes, and
// closing reports the damage.
TEST_F(CompactTest, AFailureInTheMiddleOfAMoveFailsTheClose) {
  const auto path = Write("m.zip", {{"gap", std::string(200, 'g'), false},
                                    {"big", std::string(100000, 'b'), false},
                                    {"after", "after data", false}});
  auto stream = std::make_shared<FailingReads>(ReadFile(path));
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(stream, true, std::nullopt, false, true)) << zar->ErrorMessage();
  ASSERT_TRUE(zar->RemoveEntry(1));
  stream->budget = 30 + 16384 + 100;  // the header and the first piece of "big"
  EXPECT_FALSE(zar->Compact());
  EXPECT_EQ(zar->ErrorMessage(), "Compact() encountered an unexpected error: " +
                                     platform::SystemErrorText(EIO));
  EXPECT_FALSE(stream->WriteError()) << "the directory itself was written";
  stream->budget = -1;
  stream->ClearErrors();
  const std::string damaged =
      "Compacting stopped while moving \"big\"; the archive may be damaged there";
  EXPECT_FALSE(zar->Flush());
  EXPECT_EQ(zar->ErrorMessage(),
            "The archive takes no more changes after a failed write: "
            "Compact() encountered an unexpected error: " +
                platform::SystemErrorText(EIO));
  const std::string written = stream->Contents();
  EXPECT_FALSE(zar->Close());
  EXPECT_EQ(zar->ErrorMessage(), damaged);
  EXPECT_EQ(stream->Contents(), written) << "closing writes nothing more";
}

// A stored member whose record says 100 bytes while it holds 60: the 40
// bytes after them are the next member's header. Reading takes its data to
// end where compaction and the write point do, after 60 bytes, so it is
// refused as damaged (as peers refuse it) instead of read whole from bytes
// that no edit keeps with it; compaction moves the 60 bytes, and whatever is
// removed or compacted, the members read as they did before.
TEST_F(CompactTest, AStoredMemberWhoseSizesDifferIsRefusedBeforeAndAfterCompaction) {
  const std::string gapData(50, 'g');
  const std::string shortData(60, 's');
  const std::string tailData = "the member right behind the short one";
  const std::string gap = LocalHeader("gap", Crc(gapData), 50) + gapData;
  const std::string tail =
      LocalHeader("tail", Crc(tailData), static_cast<std::uint32_t>(tailData.size())) + tailData;
  // Read for 100 bytes, the member would pass its checksum.
  const std::uint32_t shortCrc = Crc(shortData + tail.substr(0, 40));
  const std::string members = gap + LocalHeader("short", shortCrc, 100, 60) + shortData + tail;
  const auto shortAt = static_cast<std::uint32_t>(gap.size());
  const auto tailAt = static_cast<std::uint32_t>(shortAt + 35 + 60);
  const std::string records =
      CentralRecord("gap", Crc(gapData), 50, 0) + CentralRecord("short", shortCrc, 100, shortAt, 60) +
      CentralRecord("tail", Crc(tailData), static_cast<std::uint32_t>(tailData.size()), tailAt);
  const char* refusal = "Damaged: stored sizes differ (60 bytes stored, 100 expected)";

  for (const bool removeTail : {false, true}) {
    SCOPED_TRACE(removeTail ? "the short member last" : "the tail member kept");
    WriteFile(dir / "s.zip", members + Directory(records, 3, members.size()));
    {
      auto zar = OpenRead(dir / "s.zip");
      ASSERT_EQ(zar->EntryCount(), 3);
      EXPECT_EQ(zar->Entry(2)->Extract(false), nullptr);
      EXPECT_EQ(zar->Entry(2)->ErrorMessage(), refusal);
      EXPECT_FALSE(zar->Entry(2)->Extract(Item("out-short")));
      EXPECT_FALSE(std::filesystem::exists(dir / "out-short"));
    }
    auto zar = OpenWritable("s.zip");
    if (removeTail) {
      ASSERT_TRUE(zar->RemoveEntry(3));
    }
    ASSERT_TRUE(zar->RemoveEntry(1));
    ASSERT_TRUE(zar->Compact()) << zar->ErrorMessage();
    EXPECT_EQ(OffsetOf(zar->Entry(1)), 0u);
    ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();

    auto reread = OpenRead(dir / "s.zip");
    ASSERT_EQ(reread->EntryCount(), removeTail ? 1 : 2);
    EXPECT_EQ(reread->Entry(1)->Extract(false), nullptr);
    EXPECT_EQ(reread->Entry(1)->ErrorMessage(), refusal);
    if (!removeTail) {
      EXPECT_EQ(OffsetOf(reread->Entry(2)), 35u + 60u) << "right behind the 60 bytes";
      const auto data = reread->Entry(2)->Extract(false);
      ASSERT_NE(data, nullptr) << reread->Entry(2)->ErrorMessage();
      EXPECT_EQ(data->ToString(), tailData);
    }
    // A member added now goes where the short member's data end too.
    auto edit = OpenWritable("s.zip");
    ASSERT_GT(Add(*edit, {"new", "a new member", false}), 0) << edit->ErrorMessage();
    ASSERT_TRUE(edit->Close()) << edit->ErrorMessage();
    auto added = OpenRead(dir / "s.zip");
    const auto fresh = added->Entry(added->EntryCount());
    EXPECT_EQ(OffsetOf(fresh), removeTail ? 35u + 60u : 35u + 60u + tail.size());
    const auto data = fresh->Extract(false);
    ASSERT_NE(data, nullptr) << fresh->ErrorMessage();
    EXPECT_EQ(data->ToString(), "a new member");
  }
}
