// Reading members back: data round trips through memory and caller outputs,
// the header checks and their texts, length and CRC-32 checks, progress and
// stop, refusing outputs, and archives whose sizes follow the data.

#include "ExtractSupport.h"

namespace enginetest {
namespace {

// Builds n bytes from a fixed-seed linear congruential generator, so every call with the same n
// gives the same bytes and a shorter call gives a prefix of a longer one. Most bytes are 'a', 'b'
// or 'c', which keeps the data compressible without being trivial.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  std::uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    // When bits 16 and up of the state are a multiple of 7, the byte is taken from bits 8 to 15
    // and may be any value, NUL included; otherwise it is 'a' plus 0 to 2.
    c = static_cast<char>((x >> 16) % 7 == 0 ? x >> 8 : 'a' + (x >> 16) % 3);
  }
  return s;
}

TEST_F(ExtractTest, MembersComeBackByteForByte) {
  // Covers empty, tiny and large members, both stored and deflated, so both copy paths and the
  // zero-length case are exercised.
  const std::vector<Member> members = {
      {"empty", "", false},
      {"empty-deflated", "", true},
      {"small", "hello", true},
      {"stored", "plain bytes", false},
      {"big", Pattern(100000), true},
      {"big-stored", Pattern(40000), false},
      {"probe-sized", Pattern(128), true},
  };
  const auto zar = OpenRead(Write("r.zip", members));
  ASSERT_EQ(zar->EntryCount(), static_cast<int>(members.size()));
  // Entries are numbered from 1, while the vector is indexed from 0.
  for (int i = 1; i <= zar->EntryCount(); ++i) {
    auto entry = zar->Entry(i);
    const Member& m = members[static_cast<std::size_t>(i - 1)];
    EXPECT_EQ(Extracted(*entry), m.data) << m.name;
    // The second argument asks for MacBinary handling; since none of these members begins with
    // such a header, the bytes must come back unchanged.
    EXPECT_EQ(Extracted(*entry, true), m.data) << m.name << ": no MacBinary header in it";
    EXPECT_TRUE(entry->Verify()) << m.name << ": " << entry->ErrorMessage();
    archive::ZipEntry::MemoryBlockPtr header;
    // With no header to find, the call fails and leaves the out pointer null.
    EXPECT_FALSE(entry->GetMacBinaryHeader(header)) << m.name;
    EXPECT_EQ(header, nullptr);
  }
}

TEST_F(ExtractTest, DamagedHeadersAndDataAreReported) {
  enum Where { kLocal,
               kCentral,
               kBoth };
  struct Patch {
    const char* what;
    bool compress;
    Where where;
    // The same offset is applied at the local header and at two bytes into the central record, so
    // that one number names the same field in both.
    std::size_t offset;  // within the local header (central offsets follow)
    std::uint32_t value;
    int width;
    const char* message;
  };
  // Local offsets: flags 6, method 8, crc 14, sizes 18/22; the central
  // record holds the same fields 2 bytes later.
  const Patch table[] = {
      {"local signature", true, kLocal, 0, 0x04034B51, 4,
       "Invalid Local File Header signature (archive appears to be severely corrupted)"},
      {"methods differ", true, kLocal, 8, 0, 2, "File Headers mismatch"},
      {"flags differ", true, kLocal, 6, 1, 2, "File Headers mismatch"},
      {"encrypted", true, kBoth, 6, 1, 2, "Unsupported format (encrypted)"},
      {"method 12", true, kBoth, 8, 12, 2, "Unsupported compression method (12)"},
      {"crc", true, kBoth, 14, 0xDEADBEEF, 4, "Checksum error"},
      {"stored crc", false, kBoth, 14, 0xDEADBEEF, 4, "Checksum error"},
      {"size one short", true, kBoth, 22, 99, 4, "Compressed stream overflow"},
      {"size one long", true, kBoth, 22, 101, 4, "Incomplete"},
  };
  // Each row builds a fresh two-member archive, so a patch never sees an earlier row's damage.
  for (const Patch& p : table) {
    // The member under test comes second: a file must still begin like an archive.
    const auto path = Write("d.zip", {{"first", "x", false}, {"m", Pattern(100), p.compress}});
    std::string bytes = ReadFile(path);
    // Offset of the second member's central record; the first member is left whole so the archive
    // still opens.
    const std::size_t central = CentralRecord(bytes, 1);
    // Offset 42 of a central record holds the position of that member's local header.
    const std::size_t local = U32(bytes, central + 42);
    for (std::size_t at : {local, central + 2}) {
      // Skips the local header for central-only rows and the central record for local-only rows;
      // kBoth patches both.
      if ((at == local && p.where == kCentral) || (at != local && p.where == kLocal)) continue;
      // Fields are little-endian: four bytes for CRC, sizes and signature, and two bytes for flags
      // and method.
      if (p.width == 4) Put32(bytes, at + p.offset, p.value);
      else Put16(bytes, at + p.offset, static_cast<std::uint16_t>(p.value));
    }
    WriteFile(path, bytes);
    const auto zar = OpenRead(path);
    // Damage must surface only when the member is read, never as a failure to open the archive.
    ASSERT_TRUE(zar->IsOpen()) << p.what << ": " << zar->ErrorMessage();
    auto entry = zar->Entry(2);
    EXPECT_FALSE(entry->Verify()) << p.what;
    EXPECT_EQ(entry->ErrorMessage(), p.message) << p.what;
    // Extracted reports a failure as the error text wrapped in "<failed: " and ">", so the same
    // message must also reach extraction.
    EXPECT_EQ(Extracted(*entry), std::string("<failed: ") + p.message + ">") << p.what;
    std::filesystem::remove(path);
  }
}

// Members are inflated one after the other by the same inflater; the second
// member here is deflate data that refers back to bytes before its start
// (made against the first member's text as a preset dictionary), which must
// be damage, never the first member's bytes.
TEST_F(ExtractTest, AMemberNeverReadsIntoTheDataOfTheOneBefore) {
  // kLayDeflated supplies lay(), which writes each member's raw deflate bytes as given. Window
  // bits of -15 give raw deflate with no zlib wrapper, and member b is compressed against member
  // a's text, so its back-references reach before its own start.
  Python(std::string(kLayDeflated) +
         "first = b'the quick brown fox jumps over the lazy dog ' * 20\n"
         "second = first[:400]\n"
         "def raw(data, zdict=None):\n"
         "    c = zlib.compressobj(9, zlib.DEFLATED, -15, zdict=zdict) if zdict else zlib.compressobj(9, zlib.DEFLATED, -15)\n"
         "    return c.compress(data) + c.flush()\n"
         "members = [(b'a', first, raw(first)), (b'b', second, raw(second, first)), (b'c', first, raw(first))]\n"
         "lay('chain.zip', members)\n");
  const std::string first = [] {
    std::string s;
    for (int i = 0; i < 20; ++i) s += "the quick brown fox jumps over the lazy dog ";
    return s;
  }();
  auto zar = OpenRead(dir / "chain.zip");
  ASSERT_EQ(zar->EntryCount(), 3) << zar->ErrorMessage();
  EXPECT_EQ(Extracted(*zar->Entry(1)), first);
  // rfind with position 0 is a prefix test: the result must be a failure, not text borrowed from
  // member a.
  EXPECT_EQ(Extracted(*zar->Entry(2)).rfind("<failed: ", 0), 0u) << "no bytes from the member before";
  EXPECT_EQ(Extracted(*zar->Entry(3)), first) << "the inflater serves on after damage";
  // Reading member 2 again after member 3 still fails, so no history carries over from one read to
  // the next.
  EXPECT_EQ(Extracted(*zar->Entry(2)).rfind("<failed: ", 0), 0u);
}

// Deflate data that stop before their last block (cut short, or never
// finished), hold no data at all, or go bad are damage, whatever sizes and
// checksum their records give: reading, checking and extraction refuse them
// and name the damage. Data that end with their last block are whole, also
// with a few compressed bytes recorded beyond it.
TEST_F(ExtractTest, DamagedDeflateDataAreRefused) {
  // Z_SYNC_FLUSH ends the stream on a byte boundary without a final block, which yields the
  // unfinished data; the spare zero bytes after a whole stream must be ignored.
  Python(std::string(kLayDeflated) +
         "text = b'the quick brown fox jumps over the lazy dog ' * 40\n"
         "def raw(data, flush):\n"
         "    c = zlib.compressobj(9, zlib.DEFLATED, -15)\n"
         "    return c.compress(data) + c.flush(flush)\n"
         "whole = raw(text, zlib.Z_FINISH)\n"
         "unfinished = raw(text, zlib.Z_SYNC_FLUSH)\n"
         "members = [\n"
         "    (b'whole', text, whole),\n"
         "    (b'whole-with-spare-bytes', text, whole + b'\\0\\0'),\n"
         "    (b'no-last-block', text, unfinished),\n"
         "    (b'no-data', b'', b''),\n"
         "    (b'cut-short', text, whole[:len(whole) // 2]),\n"
         "    (b'bad-block-inside', text + text, unfinished + b'\\x07\\xff\\xff\\xff'),\n"
         "    (b'bad-block-after', text, unfinished + b'\\x07\\xff\\xff\\xff'),\n"
         "]\n"
         "lay('deflate.zip', members)\n");
  std::string text;
  for (int i = 0; i < 40; ++i) text += "the quick brown fox jumps over the lazy dog ";
  const std::string cut = "Damaged: the compressed data end before their last block";
  const std::string bad = "Damaged: invalid block type";
  // Cases must follow the order of the members laid in the archive, because entry i is paired with
  // cases[i - 1].
  const struct {
    const char* name;
    std::string outcome;  // the data, or the refusal
    bool whole;
  } cases[] = {
      {"whole", text, true},
      {"whole-with-spare-bytes", text, true},
      {"no-last-block", cut, false},
      {"no-data", cut, false},
      {"cut-short", cut, false},
      {"bad-block-inside", bad, false},
      {"bad-block-after", bad, false},
  };
  auto zar = OpenRead(dir / "deflate.zip");
  ASSERT_EQ(zar->EntryCount(), 7) << zar->ErrorMessage();
  for (int i = 1; i <= zar->EntryCount(); ++i) {
    const auto& c = cases[i - 1];
    SCOPED_TRACE(c.name);
    auto entry = zar->Entry(i);
    // Guards that order: a mismatch stops the loop before it compares outcomes against the wrong
    // member.
    ASSERT_EQ(entry->z_origEncodedName(), c.name);
    EXPECT_EQ(Extracted(*entry), c.whole ? c.outcome : "<failed: " + c.outcome + ">");
    EXPECT_EQ(entry->Verify(), c.whole);
    // Extraction to a file in dir must succeed exactly when the data are whole, and must report
    // the same damage text as reading.
    EXPECT_EQ(entry->Extract(Item(c.name)), c.whole) << entry->ErrorMessage();
    if (!c.whole) {
      EXPECT_EQ(entry->ErrorMessage(), c.outcome);
    }
    // A refused member must leave no partial file behind.
    EXPECT_EQ(std::filesystem::exists(dir / c.name), c.whole) << "no file left for a refused one";
  }
}

TEST_F(ExtractTest, UnknownSizeIsLearntFromTheData) {
  const auto path = Write("u.zip", {{"m", Pattern(5000), true}});
  std::string bytes = ReadFile(path);
  const std::size_t central = CentralRecord(bytes, 0);
  // Offset 22 of the first local header and offset 24 of its central record both hold the
  // uncompressed size; both are set to all ones.
  for (std::size_t at : {std::size_t{22}, central + 24}) Put32(bytes, at, 0xFFFFFFFF);
  WriteFile(path, bytes);
  auto zar = OpenRead(path);
  auto entry = zar->Entry(1);
  EXPECT_FALSE(entry->Verify());
  // The records still disagree with the data, so checking fails with "Incomplete".
  EXPECT_EQ(entry->ErrorMessage(), "Incomplete");
  // The size reported is the 5000 bytes actually inflated, not the value the records give.
  EXPECT_EQ(entry->Size(), 5000u);
}

TEST_F(ExtractTest, ClosedArchive) {
  auto zar = OpenRead(Write("c.zip", {{"m", "data", true}}));
  auto entry = zar->Entry(1);
  // The entry object outlives the close and must then refuse to read.
  ASSERT_TRUE(zar->Close());
  auto out = std::make_shared<RefusingOutput>();
  archive::ZipEntry::MemoryBlockPtr header;
  EXPECT_FALSE(entry->Extract(false, out, nullptr, header));
  EXPECT_EQ(entry->ErrorMessage(), "Archive is closed");
  // No MacBinary header is produced when nothing is read.
  EXPECT_EQ(header, nullptr);
}

TEST_F(ExtractTest, SizesFromTheDataDescriptor) {
  // A peer writing to a stream it cannot seek puts CRC and sizes after the data.
  Python(
      "class Pipe:\n"
      "    def __init__(s, f): s.f = f\n"
      "    def write(s, b): return s.f.write(b)\n"
      "    def flush(s): pass\n"
      "with open('dd.zip', 'wb') as f:\n"
      "    z = zipfile.ZipFile(Pipe(f), 'w', zipfile.ZIP_DEFLATED)\n"
      "    z.writestr('a.txt', 'abc' * 1000)\n"
      "    z.writestr(zipfile.ZipInfo('b.bin'), b'stored' * 10)\n"
      "    z.close()\n");
  const std::string bytes = ReadFile(dir / "dd.zip");
  // Offset 6 holds the first local header's flags, and 8 is bit 3, the data-descriptor flag.
  ASSERT_NE(U16(bytes, 6) & 8, 0) << "the peer wrote a data descriptor";
  auto zar = OpenRead(dir / "dd.zip");
  ASSERT_EQ(zar->EntryCount(), 2) << zar->ErrorMessage();
  std::string abc;
  for (int i = 0; i < 1000; ++i) abc += "abc";
  EXPECT_EQ(Extracted(*zar->Entry(1)), abc);
  std::string stored;
  for (int i = 0; i < 10; ++i) stored += "stored";
  // b.bin is built from a bare ZipInfo, whose default method is stored, so both a deflated and a
  // stored member are read through descriptors.
  EXPECT_EQ(Extracted(*zar->Entry(2)), stored);
}

// The sizes a member's records claim are checked only once its data are
// read: a few bytes of archive claiming 1.5 GB never have an output sized
// for them first.
TEST_F(ExtractTest, OutputsAreSizedByWhatIsWrittenNotByWhatTheRecordsClaim) {
  const std::filesystem::path path = Write("claim.zip", {{"m", Pattern(3000), true}});
  std::string bytes = ReadFile(path);
  // Finds the last central record signature, which is the only one for a single-member archive.
  const std::size_t central = bytes.rfind(std::string("PK\1\2", 4));
  ASSERT_NE(central, std::string::npos);
  for (const std::size_t at : {std::size_t{22}, central + 24}) {
    const std::uint32_t claim = 1500000000u;
    // Writes the claimed size little-endian, one byte at a time.
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(claim >> (8 * i));
  }
  WriteFile(path, bytes);
  class SizedOutput : public RefusingOutput {
   public:
    std::uint64_t largestSize = 0;
    // Records the largest size the extractor asks to reserve, so the test can compare it with what
    // actually arrives.
    void PreAllocate(std::uint64_t size) override { largestSize = std::max(largestSize, size); }
  };
  auto zar = OpenRead(path);
  auto out = std::make_shared<SizedOutput>();
  archive::ZipEntry::MemoryBlockPtr header;
  EXPECT_FALSE(zar->Entry(1)->Extract(false, out, nullptr, header));
  // Any reservation must stay within the bytes really written, whatever the records claim.
  EXPECT_LE(out->largestSize, out->bytes.size());
  // Extraction to a file fails too and leaves nothing on disk.
  EXPECT_FALSE(zar->Entry(1)->Extract(Item("claimed")));
  EXPECT_FALSE(std::filesystem::exists(dir / "claimed"));
}

TEST_F(ExtractTest, RefusedWritesAndClosesAreWriteErrors) {
  auto zar = OpenRead(Write("w.zip", {{"m", Pattern(50000), true}}));
  // The first pass refuses writes and the second refuses only the close; both must give the same
  // write-error text.
  for (const bool refuseClose : {false, true}) {
    auto out = std::make_shared<RefusingOutput>();
    out->refuseWrite = !refuseClose;
    out->refuseClose = refuseClose;
    archive::ZipEntry::MemoryBlockPtr header;
    EXPECT_FALSE(zar->Entry(1)->Extract(false, out, nullptr, header));
    EXPECT_EQ(zar->Entry(1)->ErrorMessage(), "File write error (disk full?)") << refuseClose;
  }
  archive::ZipEntry::MemoryBlockPtr header;
  // Passing no output at all fails with the internal-error text rather than crashing.
  EXPECT_FALSE(zar->Entry(1)->Extract(false, nullptr, nullptr, header));
  EXPECT_EQ(zar->Entry(1)->ErrorMessage(), "Internal error (exception)") << "nothing to do";
}

TEST_F(ExtractTest, AStopRequestAbortsAndRemovesTheFile) {
  auto zar = OpenRead(Write("p.zip", {{"m", Pattern(100000), true}}));
  // The argument 1 makes the monitor ask to stop; the expectation that follows shows two reports
  // are still made.
  auto monitor = std::make_shared<StoppingMonitor>(1);
  zar->SetProgressMonitor(monitor);
  EXPECT_EQ(Extracted(*zar->Entry(1)), "<failed: Aborted>");
  EXPECT_EQ(monitor->reports, 2) << "the first report stops the copy; the last is still made";
  zar->SetProgressMonitor(std::make_shared<StoppingMonitor>(1));
  auto dest = Item("m");
  EXPECT_FALSE(zar->Entry(1)->Extract(dest, false, false, true, false));
  EXPECT_EQ(zar->Entry(1)->ErrorMessage(), "Aborted");
  // The file is removed on abort, whatever the flags passed to Extract.
  EXPECT_FALSE(std::filesystem::exists(dir / "m")) << "an abort removes even a kept file";

  // With -1 the monitor only counts, and the check passes through it untouched.
  auto counting = std::make_shared<StoppingMonitor>(-1);
  zar->SetProgressMonitor(counting);
  EXPECT_TRUE(zar->Entry(1)->Verify());
  EXPECT_GT(counting->reports, 2) << "deflated data reports progress per chunk";

  auto small = OpenRead(Write("small.zip", {{"s", "short", true}}));
  auto quiet = std::make_shared<StoppingMonitor>(1);
  small->SetProgressMonitor(quiet);
  archive::ZipEntry::MemoryBlockPtr header;
  EXPECT_FALSE(small->Entry(1)->GetMacBinaryHeader(header));
  // A five-byte member is too short for a Mac header, so the lookup reports no progress at all.
  EXPECT_EQ(quiet->reports, 0) << "too short for a Mac header: nothing is read";
}

TEST_F(ExtractTest, DuplicateRecordsShareTheirData) {
  const auto path = Write("dup.zip", {{"m", Pattern(3000), true}});
  {
    auto zar = std::make_shared<archive::ZipArchive>();
    // Opened with the second argument true so that a record can be added and written back on
    // Close.
    ASSERT_TRUE(zar->Open(platform::FolderItem::FromPath(path.string()), true));
    // Adds a central record named "copy" that reuses member 1's data; a positive return means it
    // was added.
    ASSERT_GT(zar->AddFakeDuplicate(zar->Entry(1), "copy", nullptr, nullptr), 0) << zar->ErrorMessage();
    ASSERT_TRUE(zar->Close());
  }
  auto zar = OpenRead(path);
  ASSERT_EQ(zar->EntryCount(), 2);
  EXPECT_EQ(zar->Entry(2)->RawPath().Bytes(), "copy");
  // The duplicate must read back the very bytes of the original member.
  EXPECT_EQ(Extracted(*zar->Entry(2)), Pattern(3000));
}

}  // namespace
}  // namespace enginetest
