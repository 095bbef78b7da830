// Mac metadata on the way out: MacBinary members split into data and
// resource fork with their header recognised by generation and checksum, and
// AppleDouble companions turned into a MacBinary header plus a resource fork.

#include <algorithm>
#include <array>
#include <functional>
#include <optional>

#include "ExtractSupport.h"
#include "io/clsCRC16.h"
#include "platform/ExtendedAttributes.h"
#include "tests/platform/AttributeStores.h"
#include "tests/platform/MountedFileSystem.h"
#include "tests/platform/OrdinaryUser.h"
#include "platform/FileManager.h"

namespace enginetest {
namespace {

// Rounds the length up to the next multiple of 128 with zero bytes, the padding the raw member is
// expected to carry after each fork. For example, 10 bytes become 128 and 129 become 256; 0 and
// 128 stay as they are.
std::string Padded(std::string s) {
  s.resize((s.size() + 127) / 128 * 128, '\0');
  return s;
}

// Each byte is seed plus i modulo 31, so neighbouring bytes differ and a fork shifted by a byte no
// longer compares equal. The pattern repeats every 31 bytes: with seed 'a', bytes 0 and 31 are
// both 'a'.
std::string Filled(std::size_t n, char seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + static_cast<char>(i % 31));
  return s;
}

// Writes the most significant byte first. For example, 0x00051607 becomes 00 05 16 07, which is
// how every header field is laid out below.
std::string BE32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

std::string BE16(std::uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }

// Fixture that adds header builders and a fork-splitting helper on top of ExtractTest's archive
// and file helpers.
class ExtractMacTest : public ExtractTest {
 protected:
  // A MacBinary III header as the archive writer makes it.
  static std::string Header(std::size_t dataLength, std::size_t rsrcLength) {
    // Builds the header with a fixed name "Doc", type TEXT, creator ttxt and no dates, so only the
    // two fork lengths vary between calls.
    archive::ZipArchive maker;
    return maker
        .MakeMacBinaryHeader(dataLength, static_cast<std::int32_t>(rsrcLength), "Doc", "TEXT",
                             "ttxt", nullptr, nullptr)
        ->ToString();
  }

  // Recomputes the CCITT CRC over bytes 0 to 123 and stores it big-endian at bytes 124 and 125.
  // Without this, a case that edits a field would also fail the checksum, and the case would no
  // longer test the edited field alone.
  static void FixCrc(std::string& header) {
    const std::uint16_t crc = io::clsCRC16::CCITT(std::string_view(header).substr(0, 124));
    header.replace(124, 2, BE16(crc));
  }

  // Extracts entry into two recording outputs; returns the result.
  static bool Split(archive::ZipEntry& entry, RefusingOutput& data, RefusingOutput& rsrc,
                    std::string& header) {
    // Receives the 128-byte header the entry found, if it found one.
    archive::ZipEntry::MemoryBlockPtr block;
    // The no-op deleters let Extract hold stack-owned outputs through shared pointers without
    // deleting them when it is done.
    const bool ok = entry.Extract(true, std::shared_ptr<io::SeqDataOutputStream>(&data, [](auto*) {}),
                                  std::shared_ptr<io::SeqDataOutputStream>(&rsrc, [](auto*) {}), block);
    // An empty string stands for "no header block was returned".
    header = block ? block->ToString() : "";
    return ok;
  }

  // A "._" member that is no whole AppleDouble header, or whose entries do
  // not lie within it, is no companion: an ordinary member beside its
  // namesake, listed and extracted as the file it is, as other unzip tools do.
  void ExpectOrdinaryMember(const std::string& companion, bool compress, const std::string& what) {
    // Labels every failure with the case, because the same member names are reused across calls.
    SCOPED_TRACE(what);
    // Each entry is name, data and whether to deflate it; "f" is always deflated, and the
    // companion follows the caller's choice.
    const auto path = Write("bad.zip", {{"f", "DATA", true}, {"._f", companion, compress}});
    auto zar = OpenRead(path);
    // Two entries means the "._f" member was not merged into "f".
    ASSERT_EQ(zar->EntryCount(), 2);
    EXPECT_FALSE(zar->UsesAppleDittoFormat());
    ASSERT_TRUE(zar->Tree(false)->ExtractInto(Item("out")));
    EXPECT_EQ(ReadFile(dir / "out/f"), "DATA");
    EXPECT_EQ(ReadFile(dir / "out/._f"), companion);
    // A fork built from the companion's bytes would show here as a non-zero length.
    EXPECT_EQ(Item("out/f")->ResourceForkLength(), 0u) << "no fork from foreign bytes";
    zar->Close();
    // Removes the archive and the output folder so the next call can reuse the same names.
    std::filesystem::remove(path);
    std::filesystem::remove_all(dir / "out");
  }
};

// The sizes sit around the 128-byte padding boundary (0, 1, 128, 129) plus one large case, and the
// cases alternate between stored and deflated members.
TEST_F(ExtractMacTest, MacBinaryMembersFromTheWriterSplitIntoTheirForks) {
  struct Case {
    std::size_t data;
    std::size_t rsrc;
    bool compress;
  };
  for (const Case& c : {Case{0, 10, true}, Case{1, 0, false}, Case{128, 300, true},
                        Case{129, 5000, false}, Case{20000, 40000, true}}) {
    const std::string data = Filled(c.data, 'a');
    const std::string rsrc = Filled(c.rsrc, 'A');
    archive::ZipArchive maker;
    // The header states exactly the fork lengths written, so a correct split must reproduce both
    // forks byte for byte.
    const auto header = maker.MakeMacBinaryHeader(c.data, static_cast<std::int32_t>(c.rsrc), "Doc",
                                                  "TEXT", "ttxt", nullptr, nullptr);
    {
      auto zar = std::make_shared<archive::ZipArchive>();
      ASSERT_TRUE(zar->Open(Item("mb.zip"), true));
      // z_zip writes the header and then both forks as one member; a result above zero is treated
      // as success.
      ASSERT_GT(zar->z_zip(std::make_shared<io::StringReader>(data), static_cast<std::int32_t>(c.data),
                           std::make_shared<io::StringReader>(rsrc), static_cast<std::int32_t>(c.rsrc),
                           header, "Doc", nullptr, nullptr, c.compress),
                0)
          << zar->ErrorMessage();
      // The archive must be closed before reopening, so that what follows reads the finished file.
      ASSERT_TRUE(zar->Close());
    }
    auto zar = OpenRead(dir / "mb.zip");
    auto entry = zar->Entry(1);
    RefusingOutput dataOut, rsrcOut;
    std::string found;
    // Split yields the two forks separately, along with the header that was recognised.
    ASSERT_TRUE(Split(*entry, dataOut, rsrcOut, found)) << c.data << ": " << entry->ErrorMessage();
    EXPECT_EQ(dataOut.bytes, data) << c.data;
    EXPECT_EQ(rsrcOut.bytes, rsrc) << c.data;
    EXPECT_EQ(found, header->ToString()) << c.data;
    // With true, only the data fork comes back; with false, as below, the raw member does.
    EXPECT_EQ(Extracted(*entry, true), data) << c.data;
    if (c.rsrc > 0) {
      // Opening the resource output is made to fail. This only matters where a fork exists, so the
      // case with an empty fork skips it.
      rsrcOut.refuseOpen = true;
      EXPECT_FALSE(Split(*entry, dataOut, rsrcOut, found));
      EXPECT_EQ(entry->ErrorMessage(), "Opening destination rsrc fork failed");
      // The data output was closed before the resource output was opened, which is the order the
      // failure exposes.
      EXPECT_TRUE(dataOut.closed) << "the data fork is closed before the resource fork opens";
    }
    // The raw member is the header plus each fork padded to 128. For data 129 and fork 5000, that
    // is 128 + 256 + 5120 bytes.
    EXPECT_EQ(Extracted(*entry, false), header->ToString() + Padded(data) + Padded(rsrc)) << c.data;
    archive::ZipEntry::MemoryBlockPtr block;
    // The header can also be fetched on its own, and it matches the one written.
    ASSERT_TRUE(entry->GetMacBinaryHeader(block));
    EXPECT_EQ(block->ToString(), header->ToString());
    zar->Close();
    std::filesystem::remove(dir / "mb.zip");
  }
}

// Each case starts from a valid header for 10 data bytes, changes one field, and says whether the
// entry should still see a MacBinary header.
TEST_F(ExtractMacTest, MacBinaryHeadersAreRecognisedByTheirFields) {
  struct Case {
    const char* what;
    std::size_t offset;
    // Set to -1 to leave the header as made, which is the valid-header baseline.
    int value;  // -1: leave the byte
    bool fixCrc;
    bool mb1;  // accept MacBinary I
    bool isHeader;
  };
  const Case table[] = {
      {"III", 0, -1, true, false, true},
      {"III min version 130", 123, 130, true, false, true},
      {"III asks for newer reader", 123, 131, true, false, true},
      {"II (no signature)", 102, 0, true, false, true},
      {"checksum differs", 124, 0x55, false, false, false},
      {"I, name of 31", 1, 31, false, true, true},
      {"I, name of 32", 1, 32, false, true, false},
      {"version byte", 0, 1, true, false, false},
      {"byte 82", 82, 1, true, false, false},
      {"byte 126", 126, 1, true, false, false},
      {"empty name", 1, 0, true, false, false},
      {"name of 64", 1, 64, true, false, false},
      {"negative data fork", 83, 0x80, true, false, false},
      {"negative resource fork", 87, 0x80, true, false, false},
  };
  for (const Case& c : table) {
    std::string header = Header(10, 0);
    if (c.value >= 0) header[c.offset] = static_cast<char>(c.value);
    // Clears all four bytes from 102 to 105, not only the first one, so the whole signature field
    // is gone.
    if (c.offset == 102) header[103] = header[104] = header[105] = 0;
    if (c.fixCrc) FixCrc(header);
    // The header is followed by 10 bytes of data padded to 128, matching the data length of 10 the
    // header states.
    const std::string bytes = header + Padded("0123456789");
    const auto path = Write("lv.zip", {{"m", bytes, false}});
    auto zar = OpenRead(path);
    auto entry = zar->Entry(1);
    // The switch is set per entry, so every case sets it, including to false.
    entry->EnableMacBinary1Detection(c.mb1);
    archive::ZipEntry::MemoryBlockPtr block;
    EXPECT_EQ(entry->GetMacBinaryHeader(block), c.isHeader) << c.what << ": " << entry->ErrorMessage();
    // A recognised header strips the member down to its data fork; an unrecognised one returns
    // every byte, header included.
    EXPECT_EQ(Extracted(*entry, true), c.isHeader ? "0123456789" : bytes) << c.what;
    zar->Close();
    std::filesystem::remove(path);
  }
}

// The header claims 1000 data bytes, but at most 10 follow. The stored and deflated cases fail
// with different messages, and an empty deflated tail is expected to succeed.
TEST_F(ExtractMacTest, ForksPastTheEndOfTheMember) {
  struct Case {
    std::string tail;
    bool compress;
    bool ok;
    const char* message;
  };
  for (const Case& c : {Case{"0123456789", false, false, "Data appears to be corrupted"},
                        Case{"0123456789", true, false, "Compressed stream overflow"},
                        Case{"", true, true, ""}}) {
    const auto path = Write("past.zip", {{"m", Header(1000, 0) + c.tail, c.compress}});
    auto zar = OpenRead(path);
    RefusingOutput dataOut, rsrcOut;
    std::string found;
    EXPECT_EQ(Split(*zar->Entry(1), dataOut, rsrcOut, found), c.ok) << c.tail.size();
    EXPECT_EQ(zar->Entry(1)->ErrorMessage(), c.message);
    // Whatever the outcome, none of the header's 128 bytes reaches either fork output.
    EXPECT_EQ(dataOut.bytes + rsrcOut.bytes, "") << "the header's bytes are no data";
    // The header is reported even when the forks it describes are missing.
    EXPECT_EQ(found, Header(1000, 0)) << c.compress;
    zar->Close();
    std::filesystem::remove(path);
  }
}

// AppleDouble data: magic, version, filler, then a Finder information entry
// at 50 (when finfoLength > 0) and a resource fork entry (when given).
std::string AppleDouble(const std::string& rsrc, std::uint32_t rsrcOffset, std::int32_t finfoLength = 32,
                        std::uint32_t finfoOffset = 50) {
  // An offset of 0 means "no resource fork", so no descriptor and no fork bytes are written.
  const bool withRsrc = rsrcOffset != 0;
  // The fixed head is 26 bytes: magic, version and 16 filler bytes. The count and the 12-byte
  // descriptors follow, so with two entries the descriptors end at 50, the default Finder
  // information offset.
  std::string d = BE32(0x00051607) + BE32(0x00020000) + std::string(16, ' ');
  d += BE16(static_cast<std::uint16_t>(withRsrc ? 2 : 1));
  // Entry ID 9 holds the Finder information. finfoLength only changes the length written in the
  // descriptor; the bytes written stay 32.
  d += BE32(9) + BE32(finfoOffset) + BE32(static_cast<std::uint32_t>(finfoLength));
  if (withRsrc) d += BE32(2) + BE32(rsrcOffset) + BE32(static_cast<std::uint32_t>(rsrc.size()));
  // Pads with 'f' up to the Finder information offset, so an offset past the descriptors leaves a
  // gap of filler.
  d.resize(finfoOffset, 'f');
  // Type and creator take 8 bytes, the Finder flags 0x4123 take 2, and 22 zero bytes follow, for
  // 32 bytes in all. The default fork offset 82 equals 50 + 32.
  std::string finfo = "TEXTttxt" + BE16(0x4123) + std::string(22, '\0');
  finfo[24] = 7;     // script of the name
  finfo[25] = 0x11;  // extended flags
  d += finfo;
  if (withRsrc) {
    // A fork placed further out gets a gap of 'g' bytes before it.
    if (d.size() < rsrcOffset) d.resize(rsrcOffset, 'g');
    d += rsrc;
  }
  // Trailing bytes after all entries. Later tests change "TAIL" in a stored member to corrupt the
  // companion.
  return d + "TAIL";
}

TEST_F(ExtractMacTest, AppleDoubleCompanionsGiveTheResourceForkAndFinderInformation) {
  struct Case {
    const char* what;
    std::string rsrc;
    std::uint32_t offset;
  };
  // The names refer to a first read whose end is 256 bytes: 82 + 174 = 256, and the fifth case
  // starts its fork at 256. A fork at 3888 lies well beyond it.
  const Case table[] = {
      {"fork inside the first read", "resource", 82},
      {"fork that continues past it", Filled(5000, 'R'), 82},
      {"fork after the first read", Filled(286, 'S'), 3888},
      {"fork ending with the first read", Filled(174, 'T'), 82},
      {"fork starting where the first read ends", Filled(300, 'U'), 256},
      {"no fork", "", 0},
  };
  for (const Case& c : table) {
    for (const bool compress : {false, true}) {
      const auto path = Write("ad.zip", {{"f", "DATA", compress},
                                         {"__MACOSX/._f", AppleDouble(c.rsrc, c.offset), compress}});
      auto zar = OpenRead(path);
      // A single entry means the companion was merged into "f" instead of being listed.
      ASSERT_EQ(zar->EntryCount(), 1) << "the companion pairs up";
      auto entry = zar->Entry(1);
      RefusingOutput dataOut, rsrcOut;
      std::string h;
      ASSERT_TRUE(Split(*entry, dataOut, rsrcOut, h)) << c.what << ": " << entry->ErrorMessage();
      EXPECT_EQ(dataOut.bytes, "DATA") << c.what;
      EXPECT_EQ(rsrcOut.bytes, c.rsrc) << c.what;
      // The header is built from the companion. Type and creator go to 65, the flags 0x4123 are
      // split into a high byte at 73 and a low byte at 101, and the script and extended flags go
      // to 106 and 107.
      ASSERT_EQ(h.size(), 128u);
      EXPECT_EQ(h.substr(65, 8), "TEXTttxt");
      EXPECT_EQ(static_cast<std::uint8_t>(h[73]), 0x41);
      EXPECT_EQ(h[74], 0);
      EXPECT_EQ(static_cast<std::uint8_t>(h[101]), 0x23);
      EXPECT_EQ(h[106], 7);
      EXPECT_EQ(h[107], 0x11);
      // The data length is 4, the length of "DATA", taken from the member and not from the
      // companion.
      EXPECT_EQ(h.substr(83, 4), BE32(4)) << "the data fork is the member's data";
      EXPECT_EQ(h.substr(87, 4), BE32(static_cast<std::uint32_t>(c.rsrc.size())));
      archive::ZipEntry::MemoryBlockPtr block;
      ASSERT_TRUE(entry->GetMacBinaryHeader(block));
      EXPECT_EQ(block->ToString(), h);
      zar->Close();
      std::filesystem::remove(path);
    }
  }
}

// Byte 3 is the last magic byte (0x07), and byte 5 lies in the version field (00 02 00 00);
// changing either breaks the header. The "too short" companion has 20 bytes, fewer than the
// 26-byte fixed head.
TEST_F(ExtractMacTest, DamagedCompanions) {
  std::string wrongMagic = AppleDouble("", 0);
  wrongMagic[3] = 8;
  std::string wrongVersion = AppleDouble("", 0);
  wrongVersion[5] = 9;
  const struct {
    const char* what;
    std::string companion;
  } table[] = {
      {"too short", std::string(20, '\0')},
      {"wrong magic", wrongMagic},
      {"wrong version", wrongVersion},
      {"Finder information too short", AppleDouble("", 0, 31)},
      {"Finder information out of reach", AppleDouble("", 0, 32, 240)},
      {"plain text", "just a file whose name starts with a dot and underscore\n"},
  };
  for (const auto& c : table) ExpectOrdinaryMember(c.companion, false, c.what);
}

// A companion whose only entry is a resource fork right behind its
// descriptor at 38, claiming forkLength bytes of which `present` follow.
std::string ForkClaiming(std::uint32_t forkLength, std::size_t present) {
  // 26 bytes of head, a count of 1, and one descriptor (ID 2, offset 38, forkLength) make 38
  // bytes, and `present` bytes follow. For example, ForkClaiming(120, 62) is a 100-byte companion
  // that claims 20 bytes it lacks.
  return BE32(0x00051607) + BE32(0x00020000) + std::string(16, ' ') + BE16(1) + BE32(2) + BE32(38) +
         BE32(forkLength) + Filled(present, 'F');
}

TEST_F(ExtractMacTest, AForkClaimingMoreThanItsCompanionHoldsIsDamage) {
  struct Case {
    const char* what;
    std::string companion;
    bool compress;
  };
  // The last case claims 963 bytes where 962 are present, the smallest overrun.
  const Case table[] = {
      {"100-byte companion, fork of 120", ForkClaiming(120, 62), false},
      {"the same deflated", ForkClaiming(120, 62), true},
      {"1,000-byte companion, fork of 1,100", ForkClaiming(1100, 962), false},
      {"the same deflated", ForkClaiming(1100, 962), true},
      {"fork one byte past the end", ForkClaiming(963, 962), false},
  };
  for (const Case& c : table) ExpectOrdinaryMember(c.companion, c.compress, c.what);
  // The fork that fits exactly is whole.
  const auto path = Write("fits.zip", {{"f", "DATA", true}, {"._f", ForkClaiming(962, 962), false}});
  auto zar = OpenRead(path);
  RefusingOutput dataOut, rsrcOut;
  std::string h;
  ASSERT_TRUE(Split(*zar->Entry(1), dataOut, rsrcOut, h)) << zar->Entry(1)->ErrorMessage();
  EXPECT_EQ(rsrcOut.bytes, Filled(962, 'F'));
}

// A companion laid out by its descriptors (ID, offset, length), filled up to
// size after them.
std::string Described(const std::vector<std::array<std::uint32_t, 3>>& entries, std::size_t size) {
  // The fixed head and count are followed by one 12-byte descriptor per entry. The size must be at
  // least 26 + 12 × entries, or the unsigned subtraction below wraps.
  std::string d = BE32(0x00051607) + BE32(0x00020000) + std::string(16, ' ') +
                  BE16(static_cast<std::uint16_t>(entries.size()));
  for (const auto& [id, offset, length] : entries) d += BE32(id) + BE32(offset) + BE32(length);
  // Fills with 'D' up to size. For example, one descriptor with size 600 gives 38 header bytes and
  // 562 fill bytes.
  return d + Filled(size - d.size(), 'D');
}

// Only a companion whose every entry has bytes of its own pairs up, so that
// what pairing takes extraction delivers whole: one whose entries start
// inside its header or share bytes or an ID is an ordinary member.
TEST_F(ExtractMacTest, CompanionsWhoseEntriesShareBytesAreOrdinaryMembers) {
  const struct {
    const char* what;
    std::string companion;
  } table[] = {
      {"fork at offset 0", Described({{2, 0, 100}}, 600)},
      {"fork at offset 0 as long as its companion", Described({{2, 0, 200}}, 200)},
      {"fork starting in the descriptors", Described({{9, 50, 32}, {2, 40, 100}}, 300)},
      {"fork overlapping the Finder information", Described({{9, 50, 32}, {2, 70, 100}}, 300)},
      {"Finder information inside the descriptors", Described({{9, 30, 32}}, 100)},
      {"entries overlapping each other", Described({{9, 62, 32}, {3, 94, 20}, {8, 100, 16}}, 300)},
      {"two forks", Described({{9, 62, 32}, {2, 94, 10}, {2, 104, 10}}, 200)},
  };
  for (const auto& c : table) {
    // Each layout is tried both stored and deflated, since either path could read the descriptors.
    for (const bool compress : {false, true}) ExpectOrdinaryMember(c.companion, compress, c.what);
  }
  // An empty entry holds none of the header's bytes, wherever it says it is.
  const auto path = Write("empty.zip", {{"f", "DATA", true}, {"._f", Described({{9, 50, 32}, {2, 0, 0}}, 90), true}});
  auto zar = OpenRead(path);
  ASSERT_EQ(zar->EntryCount(), 1) << "the companion pairs up";
  RefusingOutput dataOut, rsrcOut;
  std::string h;
  ASSERT_TRUE(Split(*zar->Entry(1), dataOut, rsrcOut, h)) << zar->Entry(1)->ErrorMessage();
  EXPECT_EQ(dataOut.bytes, "DATA");
  EXPECT_EQ(rsrcOut.bytes, "");
}

// A member that cannot be extracted fails alone, with its reason on its own
// node, and the rest of the tree is still extracted; only a stop asked for
// ends the walk.
TEST_F(ExtractMacTest, ABadMemberCostsOnlyItself) {
  // Bytes no deflater shrinks, so that the cut stream still holds the
  // companion's header and pairing takes it.
  std::string fork(5000, '\0');
  // A linear congruential sequence fills the fork with bytes that deflate barely shrinks.
  std::uint32_t x = 7;
  for (char& c : fork) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
  WriteFile(dir / "damaged-companion", AppleDouble(fork, 82));
  // A fork at offset 0 lies inside its own header, so this companion stays an ordinary member.
  WriteFile(dir / "odd-companion", Described({{2, 0, 100}}, 600));
  // raw() gives raw deflate output (wbits -15, no zlib header). The damaged archive cuts d.txt's
  // stream to 40 bytes and the companion's to 3000, which still holds the companion's header.
  Python(std::string(kLayDeflated) +
         "def raw(data):\n"
         "    c = zlib.compressobj(9, zlib.DEFLATED, -15)\n"
         "    return c.compress(data) + c.flush()\n"
         "text = b'the quick brown fox jumps over the lazy dog ' * 40\n"
         "damaged = open('damaged-companion', 'rb').read()\n"
         "odd = open('odd-companion', 'rb').read()\n"
         "x = (b'x.txt', b'DATA', raw(b'DATA'))\n"
         "last = (b'z-last.txt', b'last', raw(b'last'))\n"
         "lay('odd.zip', [x, (b'._x.txt', odd, raw(odd)), last])\n"
         "lay('damaged.zip', [(b'd.txt', text, raw(text)[:40]), x,\n"
         "                    (b'._x.txt', damaged, raw(damaged)[:3000]), last])\n");
  // The reason both cut streams are expected to report.
  const std::string cut = "Damaged: the compressed data end before their last block";

  auto odd = OpenRead(dir / "odd.zip");
  // All three members are listed, because the companion did not pair with x.txt.
  ASSERT_EQ(odd->EntryCount(), 3) << "a fork inside its header is no companion";
  auto root = odd->Tree(false);
  ASSERT_TRUE(root->ExtractInto(Item("odd"))) << root->Child("x.txt")->LastErrorMessage();
  EXPECT_EQ(ReadFile(dir / "odd/x.txt"), "DATA");
  EXPECT_EQ(ReadFile(dir / "odd/._x.txt"), ReadFile(dir / "odd-companion"));
  EXPECT_EQ(ReadFile(dir / "odd/z-last.txt"), "last");
  // The odd companion's bytes give x.txt no fork.
  EXPECT_EQ(Item("odd/x.txt")->ResourceForkLength(), 0u);

  auto damaged = OpenRead(dir / "damaged.zip");
  ASSERT_EQ(damaged->EntryCount(), 3) << "the companion's header is whole";
  root = damaged->Tree(false);
  // The tree fails as a whole, yet the root carries no text: each reason sits on the member that
  // failed.
  EXPECT_FALSE(root->ExtractInto(Item("damaged")));
  EXPECT_EQ(root->LastErrorMessage(), "");
  EXPECT_EQ(root->Child("d.txt")->LastErrorMessage(), cut);
  // x.txt fails through its companion, so its message carries the Mac meta data prefix in front of
  // the same cut reason.
  EXPECT_EQ(root->Child("x.txt")->LastErrorMessage(), "Mac meta data is damaged: " + cut);
  EXPECT_FALSE(std::filesystem::exists(dir / "damaged/d.txt"));
  // x.txt is not left behind without its fork, and z-last.txt after it is still extracted.
  EXPECT_FALSE(std::filesystem::exists(dir / "damaged/x.txt")) << "no file without its fork";
  EXPECT_EQ(ReadFile(dir / "damaged/z-last.txt"), "last");

  // With a monitor that asks for a stop, the walk ends early and z-last.txt is never reached.
  odd->SetProgressMonitor(std::make_shared<StoppingMonitor>(1));
  root = odd->Tree(false);
  EXPECT_FALSE(root->ExtractInto(Item("stopped")));
  EXPECT_FALSE(std::filesystem::exists(dir / "stopped/z-last.txt")) << "a stop ends the walk";
}

// Mac metadata needs the file readable and writable while it is stored; the
// member's own mode, however narrow, is given once everything is in place.
TEST_F(ExtractMacTest, MembersOnlyTheirOwnerMayWriteKeepTheirMacData) {
  // Skips the test where Finder information cannot be stored at all.
  if (platform::SetFinderInfo(*Item("."), platform::FinderInfo()) != platform::kNoErr) {
    GTEST_SKIP() << "no user extended attributes here";
  }
  struct Case {
    const char* name;
    std::uint32_t attributes;
    bool companion;
    mode_t mode;
    std::uint16_t flags;  // the Finder flags expected
  };
  // The upper 16 bits are the Unix mode (0100200 is a regular file with mode 0200), and | 2 sets
  // the DOS hidden bit. The expected flags are 0x4023 where a companion gives 0x4123, and 0x4000
  // from the hidden bit alone.
  const Case table[] = {
      {"write-only", 0100200u << 16, true, 0200, 0x4023},
      {"hidden-write-only", (0100200u << 16) | 2, false, 0200, 0x4000},
      {"read-only", 0100400u << 16, true, 0400, 0x4023},
      {"hidden-execute-only", (0100100u << 16) | 2, false, 0100, 0x4000},
  };
  // Every companion in the script reads its bytes from this file.
  WriteFile(dir / "ad", AppleDouble("resource", 82));
  std::string script = "with zipfile.ZipFile('own.zip', 'w') as z:\n";
  for (const Case& c : table) {
    script += "    Add(z, '" + std::string(c.name) + "', b'DATA', attr=" + std::to_string(c.attributes) + ")\n";
    if (c.companion) script += "    Add(z, '__MACOSX/._" + std::string(c.name) + "', open('ad', 'rb').read())\n";
  }
  Python(script);
  std::filesystem::create_directory(dir / "out");
  // The lambda's text collects one line per failed member; an empty string means every member was
  // extracted.
  const std::string failures = platform::testing::AsOrdinaryUser(dir.string(), (dir / "out").string(), [&] {
    auto zar = OpenRead(dir / "own.zip");
    // Four entries means each companion merged with its file.
    if (zar->EntryCount() != static_cast<std::int32_t>(std::size(table))) return std::string("companions not paired");
    std::string text;
    for (std::int32_t i = 1; i <= zar->EntryCount(); ++i) {
      auto entry = zar->Entry(i);
      if (!entry->Extract(Item("out/" + entry->Name().ToUTF8()))) {
        text += entry->Name().ToUTF8() + ": " + entry->ErrorMessage() + "\n";
      }
    }
    return text;
  });
  EXPECT_EQ(failures, "");
  for (const Case& c : table) {
    const auto file = dir / "out" / c.name;
    // The final mode is the member's own narrow mode, even though storing the Mac data needed more
    // access while it was written.
    EXPECT_EQ(ModeOf(file) & 07777, c.mode) << c.name;
    EXPECT_EQ(ReadFile(file), "DATA") << c.name;
    platform::FinderInfo info;
    EXPECT_EQ(platform::GetFinderInfo(*Item(std::string("out/") + c.name), info), platform::kNoErr);
    EXPECT_EQ(info.FinderFlags(), c.flags) << c.name;
    if (c.companion) {
      char fork[16] = {};
      // The fork comes back through the extended attribute at its full length of 8 bytes.
      EXPECT_EQ(getxattr(file.c_str(), "user.com.apple.ResourceFork", fork, sizeof fork), 8) << c.name;
      EXPECT_EQ(std::string(fork), "resource") << c.name;
      EXPECT_EQ(info.Type(), "TEXT") << c.name;
    }
  }
}

// A file carrying Finder information and a fork is stored with Mac data and extracted again, and
// both are expected to come back.
TEST_F(ExtractMacTest, MacBinaryFromDiskComesBackOntoDisk) {
  WriteFile(dir / "Doc", "the data fork");
  platform::FinderInfo info;
  info.SetType("TEXT");
  info.SetCreator("ttxt");
  info.SetFinderFlags(0x2040);
  if (platform::SetFinderInfo(*Item("Doc"), info) != platform::kNoErr ||
      setxattr((dir / "Doc").c_str(), "user.com.apple.ResourceFork", "fork!", 5, 0) != 0) {
    GTEST_SKIP() << "no user extended attributes here";
  }
  {
    auto zar = std::make_shared<archive::ZipArchive>();
    ASSERT_TRUE(zar->Open(Item("mac.zip"), true));
    ASSERT_EQ(zar->AddItemToRoot(Item("Doc"), 1, true), 1) << zar->ErrorMessage();
    ASSERT_TRUE(zar->Close());
  }
  std::filesystem::create_directory(dir / "out");
  auto zar = OpenRead(dir / "mac.zip");
  // On failure, prints the reason on the node for Doc.
  ASSERT_TRUE(zar->Tree(false)->ExtractInto(Item("out"))) << zar->Tree(false)->Child("Doc")->LastErrorMessage();
  EXPECT_EQ(ReadFile(dir / "out/Doc"), "the data fork");
  char fork[16] = {};
  // getxattr returns the attribute's length, here the 5 bytes of "fork!".
  EXPECT_EQ(getxattr((dir / "out/Doc").c_str(), "user.com.apple.ResourceFork", fork, sizeof fork), 5);
  EXPECT_EQ(std::string(fork), "fork!");
  platform::FinderInfo back;
  ASSERT_EQ(platform::GetFinderInfo(*Item("out/Doc"), back), platform::kNoErr);
  EXPECT_EQ(back.Type(), "TEXT");
  EXPECT_EQ(back.Creator(), "ttxt");
  EXPECT_EQ(back.FinderFlags(), 0x2040);
}

// The same header is applied to a file and to a folder, to show which fields each keeps.
TEST_F(ExtractMacTest, MacBinaryInformationOnFilesAndFolders) {
  WriteFile(dir / "file", "f");
  std::filesystem::create_directory(dir / "folder");
  if (platform::SetFinderInfo(*Item("file"), platform::FinderInfo()) != platform::kNoErr) {
    GTEST_SKIP() << "no user extended attributes here";
  }
  auto zar = OpenRead(Write("any.zip", {{"x", "x", false}}));
  auto entry = zar->Entry(1);
  // Locking must be turned on for the protected byte to remove write access.
  entry->EnableFileLocking(true);
  const auto modified = std::make_shared<platform::Date>(platform::Date::FromFields(2001, 2, 3, 4, 5, 6));
  archive::ZipArchive maker;
  // Gives the file name, type, creator and the same date as both dates; bytes 73, 101 and 81 are
  // then set to known values.
  auto header = maker.MakeMacBinaryHeader(1, 0, "file", "TEXT", "ttxt", modified, modified);
  header->SetByte(73, 0xFF);
  header->SetByte(101, 0x20);
  header->SetByte(81, 1);  // protected
  for (const char* name : {"file", "folder"}) {
    entry->ApplyMacBinaryInformation(Item(name), header);
    platform::FinderInfo info;
    ASSERT_EQ(platform::GetFinderInfo(*Item(name), info), platform::kNoErr);
    // Flags 0xFF20 are written but 0xEE20 is expected back, so the bits 0x1100 are not kept.
    EXPECT_EQ(info.FinderFlags(), 0xEE20) << name;
    EXPECT_EQ(Item(name)->ModificationDate()->ToTimeT(), modified->ToTimeT()) << name;
  }
  platform::FinderInfo info;
  platform::GetFinderInfo(*Item("file"), info);
  EXPECT_EQ(info.Type(), "TEXT");
  // Every write bit is cleared on the protected file.
  EXPECT_EQ(ModeOf(dir / "file") & 0222, 0u) << "a protected file is locked when asked";
  platform::GetFinderInfo(*Item("folder"), info);
  EXPECT_EQ(info.Type(), "") << "folders get no type, creator or lock";
  // The folder keeps its owner write bit, because locking does not apply to folders.
  EXPECT_NE(ModeOf(dir / "folder") & 0200, 0u);
}

TEST_F(ExtractMacTest, CompanionsOfFoldersAndTheirUnixTimes) {
  const std::int32_t mtime = 1600000000;
  WriteFile(dir / "ad", AppleDouble("", 0));
  // The extra field 0x5855 holds an access time and then a modification time, 8 bytes in all,
  // little-endian.
  Python(
      "with zipfile.ZipFile('ux.zip', 'w') as z:\n"
      "    Add(z, 'd/', b'', attr=(0o40755 << 16) | 0x10)\n"
      "    i = zipfile.ZipInfo('__MACOSX/._d')\n"
      "    i.extra = struct.pack('<HHII', 0x5855, 8, 1500000000, " +
      std::to_string(mtime) +
      ")\n"
      "    z.writestr(i, open('ad', 'rb').read())\n");
  auto zar = OpenRead(dir / "ux.zip");
  ASSERT_EQ(zar->EntryCount(), 1) << "the companion pairs with the folder";
  auto entry = zar->Entry(1);
  archive::ZipEntry::MemoryBlockPtr block;
  ASSERT_TRUE(entry->GetMacBinaryHeader(block)) << entry->ErrorMessage();
  const std::string h = block->ToString();
  EXPECT_EQ(h.substr(65, 8), "TEXTttxt");
  EXPECT_EQ(h.substr(83, 4), BE32(0)) << "a folder has no data fork";
  // Mac time counts seconds from 1904: Unix time plus 2082844800 plus the entry's UTC offset in
  // seconds. At offset 0, 1600000000 becomes 3682844800, which still fits in 32 bits.
  const auto macTime = static_cast<std::uint32_t>(static_cast<std::int64_t>(mtime) + 2082844800 +
                                                  60 * entry->UTCOffsetInMinutes());
  // Both header dates, at 91 and 95, take the companion's modification time.
  EXPECT_EQ(h.substr(91, 4), BE32(macTime));
  EXPECT_EQ(h.substr(95, 4), BE32(macTime));
  ASSERT_TRUE(entry->Extract(Item("d"))) << entry->ErrorMessage();
  EXPECT_TRUE(std::filesystem::is_directory(dir / "d"));
  platform::FinderInfo info;
  // Checks the flags only where the file system kept Finder information for the folder.
  if (platform::GetFinderInfo(*Item("d"), info) == platform::kNoErr && !info.IsEmpty()) {
    EXPECT_EQ(info.FinderFlags(), 0x4023) << "flags from the companion, bit 0 of the high byte dropped";
  }
}

// The header carries the Mac name "a\\b" while the member is stored as "a-b"; extraction is
// expected to write the Mac name.
TEST_F(ExtractMacTest, TheMacNameReplacesItsCleanedForm) {
  archive::ZipArchive maker;
  const auto header = maker.MakeMacBinaryHeader(4, 0, "a\\b", "TEXT", "ttxt", nullptr, nullptr);
  {
    auto zar = std::make_shared<archive::ZipArchive>();
    ASSERT_TRUE(zar->Open(Item("name.zip"), true));
    ASSERT_GT(zar->z_zip(std::make_shared<io::StringReader>("data"), 4, nullptr, 0, header, "a-b",
                         nullptr, nullptr, true),
              0);
    ASSERT_TRUE(zar->Close());
  }
  std::filesystem::create_directory(dir / "out");
  auto zar = OpenRead(dir / "name.zip");
  ASSERT_TRUE(zar->Entry(1)->Extract(Item("out/a-b"))) << zar->Entry(1)->ErrorMessage();
  // The file lands under the Mac name, and nothing is made under the stored name.
  EXPECT_EQ(ReadFile(dir / "out/a\\b"), "data");
  EXPECT_FALSE(std::filesystem::exists(dir / "out/a-b"));
}

// A file system without user attributes keeps no fork and no Finder
// information: the member's data stays and the extraction says what it could
// not keep, whether it came in a companion or in a MacBinary stream.
TEST_F(ExtractMacTest, WithoutUserAttributesTheDataStaysAndWhatIsLostIsReported) {
  const std::string fork = Filled(300, 'F');
  // One archive carries a fork and Finder information, the other only Finder information. Both
  // pair, so each holds one entry.
  Write("companion.zip", {{"doc", "DATA", true}, {"__MACOSX/._doc", AppleDouble(fork, 82), true}});
  Write("finder.zip", {{"doc", "DATA", true}, {"__MACOSX/._doc", AppleDouble("", 0), true}});
  {
    auto zar = std::make_shared<archive::ZipArchive>();
    ASSERT_TRUE(zar->Open(Item("macbinary.zip"), true));
    ASSERT_GT(zar->z_zip(std::make_shared<io::StringReader>("DATA"), 4, std::make_shared<io::StringReader>(fork),
                         static_cast<std::int32_t>(fork.size()),
                         zar->MakeMacBinaryHeader(4, 300, "doc", "TEXT", "ttxt", nullptr, nullptr), "doc",
                         nullptr, nullptr, true),
              0)
        << zar->ErrorMessage();
    ASSERT_TRUE(zar->Close());
  }
  // The text expected for a refusal with ENOTSUP, as the table's messages use it.
  const std::string refused = platform::ResultText(-ENOTSUP);
  const std::pair<const char*, std::string> table[] = {
      {"companion.zip", "The resource fork could not be stored: " + refused},
      {"macbinary.zip", "The resource fork could not be stored: " + refused},
      {"finder.zip", "The Finder information could not be stored: " + refused},
  };
  // A store that keeps none, and a real file system that keeps none.
  std::string ramfsMissing;
  // Ramfs may be unavailable; ramfsMissing then says why, and only the emulated store is covered.
  const auto ramfs = platform::testing::MountedFileSystem::Ramfs((dir / "ramfs").string(), ramfsMissing);
  std::vector<std::filesystem::path> outs = {dir / "out"};
  auto plain = OpenRead(Write("plain.zip", {{"doc", "DATA", true}}));
  if (ramfs) outs.emplace_back(ramfs->Path() + "/out");
  for (const std::filesystem::path& out : outs) {
    SCOPED_TRACE(out.string());
    std::optional<platform::ScopedAttributeStore> none;
    // The scoped NoAttributes store applies only to the plain folder; ramfs is tested through its
    // own attribute support.
    if (out == dir / "out") none.emplace(std::make_shared<platform::testing::NoAttributes>());
    for (const auto& [name, message] : table) {
      auto zar = OpenRead(dir / name);
      ASSERT_EQ(zar->EntryCount(), 1) << name;
      std::filesystem::remove_all(out);
      std::filesystem::create_directory(out);
      // Each archive's entry fails, yet its data must be written.
      EXPECT_FALSE(zar->Entry(1)->Extract(platform::FolderItem::FromPath((out / "doc").string()))) << name;
      EXPECT_EQ(zar->Entry(1)->ErrorMessage(), message) << name;
      EXPECT_EQ(ReadFile(out / "doc"), "DATA") << name;
      // Exactly one directory entry: no "._doc" or other file beside the data.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 1) << name;
    }
    // Nothing to keep, nothing lost.
    EXPECT_TRUE(plain->Entry(1)->Extract(platform::FolderItem::FromPath((out / "plain").string())))
        << plain->Entry(1)->ErrorMessage();
  }
  // Skips after the checks have run, to report that ramfs was not covered.
  if (!ramfs) GTEST_SKIP() << "not shown on ramfs: " << ramfsMissing;
}

// Windows marks files such as Thumbs.db hidden (DOS attributes 0x22). Where
// the file system keeps no Finder information, that flag is all that is not
// kept, and nothing of the archive is lost: every member is extracted and the
// extraction succeeds. Finder information the Mac data gave still fails its
// member there, hidden or not.
TEST_F(ExtractMacTest, TheDOSHiddenFlagIsNoFailureWhereFinderInformationCannotBeKept) {
  // Host 0 is DOS and host 11 is NTFS. Attribute 0x22 is hidden plus archive, 0x12 is hidden plus
  // directory, and 0x20 is archive only.
  WriteFile(dir / "companion", AppleDouble("", 0));
  Python(
      "with zipfile.ZipFile('windows.zip', 'w') as z:\n"
      "    Add(z, 'a.txt', b'a', host=0, attr=0x20)\n"
      "    Add(z, 'Thumbs.db', b'thumbs', host=0, attr=0x22)\n"
      "    Add(z, 'Hidden/', b'', host=11, attr=0x12)\n"
      "    Add(z, 'Hidden/c.txt', b'c', host=11, attr=0x22)\n"
      "    Add(z, 'z.txt', b'z', host=0, attr=0x20)\n"
      "with zipfile.ZipFile('mac.zip', 'w') as z:\n"
      "    Add(z, 'doc', b'DATA', host=0, attr=0x22)\n"
      "    Add(z, '__MACOSX/._doc', open('companion', 'rb').read())\n");
  struct Where {
    const char* what;
    std::shared_ptr<platform::AttributeStore> store;  // null: the file system's own
    std::string folder;
    int refusal;
  };
  std::string ramfsMissing;
  const auto ramfs = platform::testing::MountedFileSystem::Ramfs((dir / "ramfs").string(), ramfsMissing);
  // Each place refuses attributes with a different errno, and the expected message carries that
  // errno's text.
  std::vector<Where> places = {
      {"no user attributes", std::make_shared<platform::testing::NoAttributes>(), (dir / "none").string(), ENOTSUP},
      {"no room for them",
       std::make_shared<platform::testing::RefusingStore>([](std::string_view) { return ENOSPC; }),
       (dir / "full").string(), ENOSPC},
  };
  if (ramfs) places.push_back({"ramfs", nullptr, ramfs->Path() + "/out", EOPNOTSUPP});
  for (const Where& where : places) {
    SCOPED_TRACE(where.what);
    std::optional<platform::ScopedAttributeStore> store;
    if (where.store) store.emplace(where.store);
    auto zar = OpenRead(dir / "windows.zip");
    // The Windows archive succeeds in every place, even though the hidden flag cannot be kept.
    ASSERT_TRUE(zar->Tree(false)->ExtractInto(platform::FolderItem::FromPath(where.folder)))
        << zar->Tree(false)->LastErrorMessage();
    const std::filesystem::path out = where.folder;
    EXPECT_EQ(ReadFile(out / "a.txt"), "a");
    EXPECT_EQ(ReadFile(out / "Thumbs.db"), "thumbs");
    EXPECT_EQ(ReadFile(out / "Hidden/c.txt"), "c");
    EXPECT_EQ(ReadFile(out / "z.txt"), "z");

    auto mac = OpenRead(dir / "mac.zip");
    ASSERT_EQ(mac->EntryCount(), 1);
    // Finder information from a companion still fails its member, and that member is itself marked
    // hidden.
    EXPECT_FALSE(mac->Entry(1)->Extract(platform::FolderItem::FromPath(where.folder + "/doc")));
    EXPECT_EQ(mac->Entry(1)->ErrorMessage(),
              "The Finder information could not be stored: " + platform::ResultText(-where.refusal));
    EXPECT_EQ(ReadFile(out / "doc"), "DATA");
  }
  if (!ramfs) GTEST_SKIP() << "not shown on ramfs: " << ramfsMissing;
}

// A fork past the bound on a fork's size is refused while it is written, not
// when it is stored: the data stays all the same and the member says why,
// whether the fork came in a companion or in a MacBinary stream. The member is
// still read to its end, so damage after the refusal is still found.
TEST_F(ExtractMacTest, AForkPastTheBoundKeepsTheDataAndSaysWhy) {
  // The fork exceeds the bound by 1 MiB, so the refusal comes from the size and not from the file
  // system.
  const std::string fork = Filled(platform::kMaxResourceForkSize + (1 << 20), 'R');
  const std::string companion = AppleDouble(fork, 82);
  Write("companion.zip", {{"doc", "DATA", true}, {"__MACOSX/._doc", companion, true}});
  // Stored uncompressed, so "TAIL" appears in the archive's bytes and one letter can be changed,
  // making the member fail its check.
  Write("damaged.zip", {{"doc", "DATA", true}, {"__MACOSX/._doc", companion, false}});
  {
    std::string bytes = ReadFile(dir / "damaged.zip");
    const std::size_t tail = bytes.find("TAIL");
    ASSERT_NE(tail, std::string::npos);
    bytes[tail + 3] = 'X';
    WriteFile(dir / "damaged.zip", bytes);
  }
  {
    auto zar = std::make_shared<archive::ZipArchive>();
    ASSERT_TRUE(zar->Open(Item("macbinary.zip"), true));
    ASSERT_GT(zar->z_zip(std::make_shared<io::StringReader>("DATA"), 4, std::make_shared<io::StringReader>(fork),
                         static_cast<std::int32_t>(fork.size()),
                         zar->MakeMacBinaryHeader(4, static_cast<std::int32_t>(fork.size()), "doc", "TEXT",
                                                  "ttxt", nullptr, nullptr),
                         "doc", nullptr, nullptr, true),
              0)
        << zar->ErrorMessage();
    ASSERT_TRUE(zar->Close());
  }
  // E2BIG is the refusal expected for the oversized fork.
  const std::string refused = "The resource fork could not be stored: " + platform::ResultText(-E2BIG);
  struct Case {
    const char* archive;
    std::string message;
    bool kept;
  };
  const Case table[] = {
      {"companion.zip", refused, true},
      {"macbinary.zip", refused, true},
      {"damaged.zip", "Mac meta data is damaged: Checksum error", false},
  };
  for (const Case& c : table) {
    auto zar = OpenRead(dir / c.archive);
    ASSERT_EQ(zar->EntryCount(), 1) << c.archive;
    std::filesystem::remove_all(dir / "out");
    std::filesystem::create_directory(dir / "out");
    EXPECT_FALSE(zar->Entry(1)->Extract(Item("out/doc"))) << c.archive;
    EXPECT_EQ(zar->Entry(1)->ErrorMessage(), c.message) << c.archive;
    // The damaged companion takes its file with it; the refused fork does not.
    EXPECT_EQ(std::filesystem::exists(dir / "out/doc"), c.kept) << c.archive;
    if (c.kept) {
      EXPECT_EQ(ReadFile(dir / "out/doc"), "DATA") << c.archive;
      // No fork is attached, not even a partial one.
      EXPECT_EQ(Item("out/doc")->ResourceForkLength(), 0u) << c.archive << ": no fork cut short";
    }
  }
}

// Extraction keeps Mac data only in the extracted file's own attributes. ext4
// keeps about 4 KB of them a file, so a larger fork is refused there; these
// tests need such a file system and skip elsewhere.
class ExtractRefusedForkTest : public ExtractMacTest {
 protected:
  // Proceeds only where a 1-byte user attribute can be set but a 5000-byte one cannot; otherwise
  // every test of this fixture is skipped.
  void SetUp() override {
    ExtractMacTest::SetUp();
    WriteFile(dir / "probe", "");
    const std::string big(5000, 'p');
    if (setxattr((dir / "probe").c_str(), "user.probe", "x", 1, 0) != 0) {
      GTEST_SKIP() << "no user extended attributes here";
    }
    if (setxattr((dir / "probe").c_str(), "user.probe", big.data(), big.size(), 0) == 0) {
      GTEST_SKIP() << "this file system keeps a 5,000-byte attribute";
    }
    // Reached only when neither skip applied, so that Names sees no probe file.
    std::filesystem::remove(dir / "probe");
  }

  std::uint64_t ForkLength(const std::string& name) const { return Item(name)->ResourceForkLength(); }

  // Sorted, so the comparisons do not depend on the order the directory lists entries in.
  std::vector<std::string> Names(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir / folder)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Replaces the only occurrence of from in the archive file by to.
  void Patch(const std::filesystem::path& path, const std::string& from, const std::string& to) {
    std::string bytes = ReadFile(path);
    const std::size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos);
    // The patch must touch exactly one place; a second match stops the patch.
    ASSERT_EQ(bytes.find(from, at + 1), std::string::npos);
    bytes.replace(at, from.size(), to);
    WriteFile(path, bytes);
  }

  // Tests compare only this prefix, since the errno text after it depends on the file system.
  static constexpr const char* kRefused = "The resource fork could not be stored: ";
};

// A member "._x" is an ordinary file beside "x", as other unzip tools make
// it: the fork of "x" never lands in it nor is read back out of it. The
// refused fork leaves the data of "x" in place and fails it with the reason.
TEST_F(ExtractRefusedForkTest, MembersNamedLikeCompanionsStayOrdinaryFiles) {
  // 38 bytes of head and 18 fork bytes, the shape of a valid companion. bigFork's 10000-byte fork
  // is refused on this file system.
  const std::string member = ForkClaiming(18, 18);
  const std::string bigFork = AppleDouble(Filled(10000, 'R'), 82);
  // "._x" listed before "x", whose fork comes from "__MACOSX/._x".
  const auto before = Write("before.zip", {{"._x", member, false},
                                           {"x", "x data", true},
                                           {"__MACOSX/._x", bigFork, true}});
  auto zar = OpenRead(before);
  // Two entries: "._x" is listed as a file, and x is paired with "__MACOSX/._x".
  ASSERT_EQ(zar->EntryCount(), 2);
  std::filesystem::create_directory(dir / "tree");
  // The tree fails because x's fork is refused, but both files are still written.
  EXPECT_FALSE(zar->Tree(false)->ExtractInto(Item("tree")));
  EXPECT_EQ(ReadFile(dir / "tree/._x"), member) << "the extracted member is not overwritten";
  EXPECT_EQ(ReadFile(dir / "tree/x"), "x data");
  EXPECT_EQ(ForkLength("tree/x"), 0u);
  EXPECT_EQ(Names("tree"), (std::vector<std::string>{"._x", "x"}));
  std::filesystem::create_directory(dir / "one");
  ASSERT_TRUE(zar->Entry(1)->Extract(Item("one/._x"))) << zar->Entry(1)->ErrorMessage();
  EXPECT_FALSE(zar->Entry(2)->Extract(Item("one/x")));
  EXPECT_EQ(zar->Entry(2)->ErrorMessage().rfind(kRefused, 0), 0u) << zar->Entry(2)->ErrorMessage();
  EXPECT_EQ(ReadFile(dir / "one/._x"), member);
  EXPECT_EQ(ReadFile(dir / "one/x"), "x data") << "the data stays";
  // The 32 bytes of Finder information are kept even though the fork is not.
  EXPECT_EQ(Item("one/x")->Type(), "TEXT") << "the Finder information fits and is kept";
  zar->Close();

  // "x" first, then a member "./._x" that no file claims.
  const auto after = Write("after.zip", {{"x", "x data", true},
                                         {"__MACOSX/._x", AppleDouble(Filled(5000, 'R'), 82), true},
                                         {"./._x", member, true}});
  zar = OpenRead(after);
  ASSERT_EQ(zar->EntryCount(), 2);
  std::filesystem::create_directory(dir / "seq");
  EXPECT_FALSE(zar->Entry(1)->Extract(Item("seq/x")));
  EXPECT_EQ(zar->Entry(1)->ErrorMessage().rfind(kRefused, 0), 0u) << zar->Entry(1)->ErrorMessage();
  ASSERT_TRUE(zar->Entry(2)->Extract(Item("seq/._x"))) << zar->Entry(2)->ErrorMessage();
  EXPECT_EQ(ReadFile(dir / "seq/x"), "x data");
  EXPECT_EQ(ForkLength("seq/x"), 0u) << "the member's bytes are no fork of x";
  EXPECT_EQ(ReadFile(dir / "seq/._x"), member);

  // The user's own "._x" in the destination is neither the fork's place nor
  // its source.
  std::filesystem::create_directory(dir / "own");
  // A valid-looking companion the user placed in the destination, which must come out unchanged.
  const std::string own = ForkClaiming(30, 30);
  WriteFile(dir / "own/._x", own);
  EXPECT_FALSE(zar->Entry(1)->Extract(Item("own/x")));
  EXPECT_EQ(zar->Entry(1)->ErrorMessage().rfind(kRefused, 0), 0u) << zar->Entry(1)->ErrorMessage();
  EXPECT_EQ(ReadFile(dir / "own/x"), "x data");
  EXPECT_EQ(ForkLength("own/x"), 0u);
  EXPECT_EQ(ReadFile(dir / "own/._x"), own);
}

// A failed member takes only its own file with it: a "._x" of the user's,
// AppleDouble or not, stays.
TEST_F(ExtractRefusedForkTest, AFailedMemberLeavesTheUsersOwnCompanionFiles) {
  // The data is stored uncompressed, so the patch can change it in place with a replacement of the
  // same length.
  const auto path = Write("bad.zip", {{"x", "x data!!", false}});
  // "x data!!" becomes "x dataXX", which breaks the member's checksum.
  Patch(path, "x data!!", "x dataXX");
  auto zar = OpenRead(path);
  for (const std::string& own : {ForkClaiming(18, 18), std::string("plain text")}) {
    std::filesystem::remove_all(dir / "out");
    std::filesystem::create_directory(dir / "out");
    WriteFile(dir / "out/._x", own);
    EXPECT_FALSE(zar->Entry(1)->Extract(Item("out/x")));
    EXPECT_EQ(zar->Entry(1)->ErrorMessage(), "Checksum error");
    // The failed x is gone, and the user's "._x" is the only file left.
    EXPECT_EQ(Names("out"), (std::vector<std::string>{"._x"}));
    EXPECT_EQ(ReadFile(dir / "out/._x"), own);
  }
}

// The longest names a file system takes (255 bytes) keep their fork, type,
// creator and invisibility like any other.
TEST_F(ExtractRefusedForkTest, TheLongestNamesKeepTheirMacData) {
  // Lengths up to the 255-byte limit. With "._" in front, a name of 254 or 255 bytes would be
  // longer than 255.
  for (const std::size_t length : {246u, 247u, 254u, 255u}) {
    const std::string name(length, 'n');
    const auto path = Write("long" + std::to_string(length) + ".zip", {{name, "data", true},
                                                                       {"__MACOSX/._" + name, AppleDouble("ten bytes!", 82), true}});
    auto zar = OpenRead(path);
    ASSERT_EQ(zar->EntryCount(), 1);
    std::filesystem::remove_all(dir / "out");
    std::filesystem::create_directory(dir / "out");
    ASSERT_TRUE(zar->Entry(1)->Extract(Item("out/" + name))) << length << ": " << zar->Entry(1)->ErrorMessage();
    EXPECT_EQ(ReadFile(dir / "out" / name), "data") << length;
    // The fork "ten bytes!" is 10 bytes long.
    EXPECT_EQ(ForkLength("out/" + name), 10u) << length;
    platform::FinderInfo info;
    ASSERT_EQ(platform::GetFinderInfo(*Item("out/" + name), info), platform::kNoErr) << length;
    EXPECT_EQ(info.Type(), "TEXT") << length;
    EXPECT_EQ(info.Creator(), "ttxt") << length;
    // Invisibility is bit 0x4000, which the companion's flags 0x4123 set.
    EXPECT_NE(info.FinderFlags() & 0x4000, 0) << length << ": invisible";
    EXPECT_EQ(Names("out"), (std::vector<std::string>{name})) << length;
    zar->Close();
  }
}

// What one extraction leaves, stored with invisible files and extracted
// again, gives the same data: no file beside it turns into a companion.
TEST_F(ExtractRefusedForkTest, ExtractStoreAndExtractAgainKeepsTheData) {
  // A 10000-byte fork is refused on this file system, so the first extraction leaves only x's
  // data.
  const auto path = Write("first.zip", {{"x", "nine data", true},
                                        {"__MACOSX/._x", AppleDouble(Filled(10000, 'R'), 82), true}});
  auto zar = OpenRead(path);
  std::filesystem::create_directory(dir / "first");
  EXPECT_FALSE(zar->Tree(false)->ExtractInto(Item("first")));
  EXPECT_EQ(Names("first"), (std::vector<std::string>{"x"}));
  // The folder is stored again under each of two Mac modes and extracted, and only x must come
  // back.
  for (const std::int32_t macMode : {1, 2}) {
    const std::string again = "again" + std::to_string(macMode);
    {
      auto writer = std::make_shared<archive::ZipArchive>();
      ASSERT_TRUE(writer->Open(Item(again + ".zip"), true)) << writer->ErrorMessage();
      ASSERT_TRUE(writer->Tree(false)->StoreFolderContents(Item("first"), true, macMode, 0))
          << macMode << ": " << writer->Tree(false)->LastErrorMessage();
      ASSERT_TRUE(writer->Close()) << writer->ErrorMessage();
    }
    auto stored = OpenRead(dir / (again + ".zip"));
    std::filesystem::create_directory(dir / again);
    ASSERT_TRUE(stored->Tree(false)->ExtractInto(Item(again)))
        << macMode << ": " << stored->Tree(false)->Child("x")->LastErrorMessage();
    EXPECT_EQ(ReadFile(dir / again / "x"), "nine data") << macMode;
    EXPECT_EQ(Names(again), (std::vector<std::string>{"x"})) << macMode;
  }
}

// A companion that fails its check is reported as such, also when its fork
// could not have been stored anyway, and its file goes as after any damage.
TEST_F(ExtractRefusedForkTest, ADamagedCompanionIsReportedBeforeARefusedFork) {
  // The companion is stored uncompressed, so its "TAIL" can be patched in place.
  const auto path = Write("damaged.zip", {{"x", "x data", true},
                                          {"__MACOSX/._x", AppleDouble(Filled(5000, 'R'), 82), false}});
  // Corrupts the companion, whose 5000-byte fork would also have been refused here.
  Patch(path, "TAIL", "TAIX");
  auto zar = OpenRead(path);
  ASSERT_EQ(zar->EntryCount(), 1);
  std::filesystem::create_directory(dir / "out");
  WriteFile(dir / "out/._x", "someone's own file");
  EXPECT_FALSE(zar->Entry(1)->Extract(Item("out/x")));
  // The damage message wins over the refused fork.
  EXPECT_EQ(zar->Entry(1)->ErrorMessage(), "Mac meta data is damaged: Checksum error");
  // x is removed as after any damage, while the user's own "._x" stays.
  EXPECT_EQ(Names("out"), std::vector<std::string>{"._x"});
  EXPECT_EQ(ReadFile(dir / "out/._x"), "someone's own file");
}

}  // namespace
}  // namespace enginetest
