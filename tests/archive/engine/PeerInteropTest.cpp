// Interoperation with ZIP tools that no one here wrote: archives written by
// the engine pass Info-ZIP's unzip -t, Python's zipfile (testzip, then every
// member read), bsdtar and 7-Zip's test with the same names, sizes, CRCs and
// contents; and archives those tools write open here with the listing Python
// reads.

#include <algorithm>
#include <cstdio>

#include "EngineTestSupport.h"
#include "io/FileReader.h"
#include "io/ZLibStream.h"
#include "platform/BinaryStream.h"

using namespace enginetest;

namespace {

// One line per member: stored name (hex), size, CRC of the record, CRC of
// the bytes Python read. Fails with "BAD" when testzip finds a damaged member.
// Archives follow the password (an empty one for none), one after the other.
constexpr const char* kLister = R"(import sys, zipfile, zlib
for path in sys.argv[2:]:
    z = zipfile.ZipFile(path)
    if sys.argv[1]:
        z.setpassword(sys.argv[1].encode())
    bad = z.testzip()
    if bad is not None:
        print("BAD", bad)
        sys.exit(2)
    for i in z.infolist():
        raw = i.filename.encode("utf-8") if i.flag_bits & 0x800 else i.filename.encode("cp437")
        data = z.read(i)
        print("%s\t%d\t%08x\t%08x" % (raw.hex(), i.file_size, i.CRC, zlib.crc32(data) & 0xffffffff))
)";

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

std::string Line(const std::string& name, std::uint64_t size, std::uint32_t crc, bool twice) {
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "\t%llu\t%08x", static_cast<unsigned long long>(size),
                crc);
  std::string line = Hex(name) + numbers;
  if (twice) {
    std::snprintf(numbers, sizeof numbers, "\t%08x", crc);
    line += numbers;
  }
  return line + "\n";
}

std::string Expected(const std::vector<Member>& members) {
  std::string lines;
  for (const Member& m : members)
    lines +=
        Line(m.name, m.data.size(), io::ZLibStream::CRC32(0, m.data.data(), m.data.size()), true);
  return lines;
}

// Compressible, irregular bytes, the same for the same seed.
std::string Bytes(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>("abcdefgh \n"[(x >> 16) % 10] + ((x >> 28) & 1));
  }
  return s;
}

std::vector<Member> MixedMembers() {
  return {{"pages/", ""},
          {"pages/stored.txt", "stored member\n", false},
          {"pages/deflated.txt", Bytes(100000, 1), true},
          {"pages/empty", "", true},
          {"pages/Cap\xC3\xADtulo 1/p\xC3\xA1gina 01.jpg", Bytes(3000, 2), true},
          {"pages/Cap\xC3\xADtulo 1/", ""},
          {"other/\xE6\xBC\xAB\xE7\x94\xBB.txt", Bytes(777, 3), false}};
}

}  // namespace

class PeerInteropTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    WriteFile(dir / "lister.py", kLister);
  }

  std::string PythonListing(const std::filesystem::path& archive) {
    return PythonListing({archive}, std::string());
  }

  // One run for many archives: Python takes long to start on a busy machine.
  std::string PythonListing(const std::vector<std::filesystem::path>& archives,
                            const std::string& password) {
    std::string command = "python3 " + Quote((dir / "lister.py").string()) + " " + Quote(password);
    for (const auto& archive : archives) command += " " + Quote(archive.string());
    std::string out;
    const int status = Shell(command, &out);
    return status == 0 ? out : "python3 failed (" + std::to_string(status) + "): " + out;
  }

  // Every check of the three peers on an archive written here.
  void ExpectPeersAccept(const std::filesystem::path& archive, const std::vector<Member>& members,
                         bool extractWithBsdtar = true) {
    std::string out;
    EXPECT_EQ(Shell("unzip -t -qq " + Quote(archive.string()), &out), 0) << out;
    EXPECT_EQ(PythonListing(archive), Expected(members));
    // 7-Zip also takes any difference between a local header and its
    // directory record for damage.
    EXPECT_EQ(Shell("7z t -bd " + Quote(archive.string()), &out), 0) << out;
    ASSERT_EQ(Shell("LC_ALL=C.UTF-8 bsdtar -tf " + Quote(archive.string()), &out), 0) << out;
    std::string names;
    for (const Member& m : members) names += m.name + "\n";
    EXPECT_EQ(out, names);
    if (!extractWithBsdtar) return;
    const auto into = dir / "bsdtar-out";
    std::filesystem::remove_all(into);
    std::filesystem::create_directories(into);
    ASSERT_EQ(Shell("LC_ALL=C.UTF-8 bsdtar -xf " + Quote(archive.string()) + " -C " +
                        Quote(into.string()),
                    &out),
              0)
        << out;
    for (const Member& m : members) {
      if (m.name.back() != '/') {
        EXPECT_EQ(ReadFile(into / m.name), m.data) << m.name;
      }
    }
  }

  // The listing of an archive opened here, in the lister's form (without the
  // content CRC, which only extraction could give).
  std::string ListingHere(const std::filesystem::path& archive) {
    auto zar = OpenRead(archive, false);
    if (!zar->IsOpen()) return "not opened: " + zar->ErrorMessage();
    std::string lines;
    for (int i = 1; i <= zar->EntryCount(); ++i) {
      const auto e = zar->Entry(i);
      lines += Line(e->z_origEncodedName(), e->Size(), e->z_Header()->UInt32Value(16), false);
    }
    return lines;
  }

  std::string PythonListingWithoutContentCRC(const std::filesystem::path& archive) {
    std::string lines, out = PythonListing(archive);
    for (std::size_t at = 0; at < out.size();) {
      const std::size_t end = out.find('\n', at);
      const std::string line = out.substr(at, end - at);
      lines += line.substr(0, line.rfind('\t')) + "\n";
      at = end + 1;
    }
    return lines;
  }
};

TEST_F(PeerInteropTest, MixedArchivePassesThePeers) {
  const auto members = MixedMembers();
  ExpectPeersAccept(Write("mixed.zip", members), members);
}

TEST_F(PeerInteropTest, SequentialArchivePassesThePeers) {
  const auto members = MixedMembers();
  auto out = std::make_shared<CapturingOutput>();
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->OpenForSequentialWriting(out, std::nullopt));
  for (const Member& m : members) ASSERT_GT(Add(*zar, m), 0) << zar->ErrorMessage();
  ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();
  WriteFile(dir / "seq.zip", out->bytes);
  ExpectPeersAccept(dir / "seq.zip", members);
}

// An archive streamed by Python's zipfile (to an output it cannot seek in:
// bit 3 and a data descriptor for every member), opened for writing and
// compacted here, with or without a removal: its headers lose bit 3 and take
// the sizes, the records lose bit 3 with them, and every peer reads it.
TEST_F(PeerInteropTest, CompactedStreamedArchivePassesThePeers) {
  const std::vector<Member> members = {{"p1", Bytes(20000, 4), true},
                                       {"p2", "a stored member\n", false},
                                       {"p3", Bytes(3000, 5), true},
                                       {"p4", "", true}};
  std::string script =
      "import sys, zipfile\n"
      "class Unseekable:\n"
      "    def __init__(self, f): self.f = f\n"
      "    def write(self, b): return self.f.write(b)\n"
      "    def flush(self): self.f.flush()\n"
      "with open(sys.argv[1], 'wb') as f, zipfile.ZipFile(Unseekable(f), 'w') as z:\n";
  for (const Member& m : members) {
    script += "    z.writestr(" + Quote(m.name) + ", bytes.fromhex('" + Hex(m.data) + "'), " +
              (m.compress ? "zipfile.ZIP_DEFLATED" : "zipfile.ZIP_STORED") + ")\n";
  }
  WriteFile(dir / "stream.py", script);
  for (const bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "the first member removed" : "nothing removed");
    const auto archive = dir / "streamed.zip";
    std::string out;
    ASSERT_EQ(Shell("python3 " + Quote((dir / "stream.py").string()) + " " +
                        Quote(archive.string()),
                    &out),
              0)
        << out;
    const std::string streamed = ReadFile(archive);
    ASSERT_EQ(U16(streamed, 6) & 8, 8) << "bit 3 in the first local header";
    ASSERT_NE(streamed.find("PK\x07\x08"), std::string::npos) << "data descriptors";
    ASSERT_EQ(Shell("7z t -bd " + Quote(archive.string()), &out), 0) << out;

    auto zar = std::make_shared<archive::ZipArchive>();
    ASSERT_TRUE(zar->Open(platform::FolderItem::FromPath(archive.string()), true))
        << zar->ErrorMessage();
    if (remove) {
      ASSERT_TRUE(zar->RemoveEntry(1));
    }
    ASSERT_TRUE(zar->Compact()) << zar->ErrorMessage();
    ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();
    EXPECT_EQ(ReadFile(archive).find("PK\x07\x08"), std::string::npos);
    ExpectPeersAccept(archive, remove ? std::vector<Member>(members.begin() + 1, members.end())
                                      : members);
  }
}

// Archives the peers encrypt with a password: Info-ZIP and bsdtar stream
// every member (bit 3 and a data descriptor), so the check byte that ends
// each encryption header is the high byte of the member's time; 7-Zip's
// check byte is the CRC's. Compacted here, after a removal that moves every
// member left or after none, each peer still opens every member with the
// password, and a member without one reads as before.
TEST_F(PeerInteropTest, CompactedEncryptedArchivesOpenWithTheirPassword) {
  const std::vector<Member> members = {
      {"a.txt", "hello, hello\n"}, {"b.txt", Bytes(30000, 11)}, {"c.txt", Bytes(500, 12)}};
  const auto src = dir / "src";
  std::filesystem::create_directories(src);
  for (const Member& m : members) WriteFile(src / m.name, m.data);
  const std::string files = " a.txt b.txt c.txt";
  const struct {
    const char* peer;
    std::string command;  // writes the archive named by $OUT from src
  } peers[] = {
      {"zip deflated, c.txt without password",
       "zip -q -P secret \"$OUT\" a.txt b.txt && zip -q \"$OUT\" c.txt"},
      {"zip stored", "zip -q -0 -P secret \"$OUT\"" + files},
      {"bsdtar",
       "bsdtar --format zip --options zip:encryption=traditional --passphrase secret "
       "-cf \"$OUT\"" +
           files},
      {"7z", "7z a -bd -tzip -psecret \"$OUT\"" + files + " >/dev/null"},
  };
  std::vector<std::filesystem::path> compacted;
  std::string expected;
  for (const auto& p : peers) {
    for (const bool remove : {false, true}) {
      SCOPED_TRACE(std::string(p.peer) + (remove ? ", a.txt removed" : ", nothing removed"));
      const auto archive = dir / ("encrypted" + std::to_string(compacted.size()) + ".zip");
      std::string out;
      ASSERT_EQ(Shell("cd " + Quote(src.string()) + " && OUT=" + Quote(archive.string()) + " && " +
                          p.command,
                      &out),
                0)
          << out;
      auto zar = std::make_shared<archive::ZipArchive>();
      ASSERT_TRUE(zar->Open(platform::FolderItem::FromPath(archive.string()), true))
          << zar->ErrorMessage();
      ASSERT_TRUE(zar->Entry(1)->IsEncrypted());
      if (remove) {
        ASSERT_TRUE(zar->RemoveEntry(1));
      }
      ASSERT_TRUE(zar->Compact()) << zar->ErrorMessage();
      ASSERT_TRUE(zar->Close()) << zar->ErrorMessage();

      const std::vector<Member> left(members.begin() + (remove ? 1 : 0), members.end());
      const std::string a = Quote(archive.string());
      EXPECT_EQ(Shell("unzip -t -qq -P secret " + a, &out), 0) << out;
      compacted.push_back(archive);
      expected += Expected(left);
      EXPECT_EQ(Shell("7z t -bd -psecret " + a, &out), 0) << out;
      const auto into = dir / "bsdtar-out";
      std::filesystem::remove_all(into);
      std::filesystem::create_directories(into);
      ASSERT_EQ(Shell("bsdtar --passphrase secret -xf " + a + " -C " + Quote(into.string()), &out),
                0)
          << out;
      for (const Member& m : left) EXPECT_EQ(ReadFile(into / m.name), m.data) << m.name;
    }
  }
  EXPECT_EQ(PythonListing(compacted, "secret"), expected);
}

TEST_F(PeerInteropTest, ThousandMembers) {
  std::vector<Member> members;
  for (int i = 0; i < 1000; ++i)
    members.push_back({"m/" + std::to_string(i) + ".txt",
                       Bytes(static_cast<std::size_t>(i % 37) * 11, i), i % 3 != 0});
  ExpectPeersAccept(Write("thousand.zip", members), members, false);
}

TEST_F(PeerInteropTest, SixtyMegabyteMember) {
  const std::string data = Bytes(60u << 20, 7);
  WriteFile(dir / "big.bin", data);
  auto zar = std::make_shared<archive::ZipArchive>();
  ASSERT_TRUE(zar->Open(Item("big.zip"), true));
  auto source = std::make_shared<io::FileReader>(Item("big.bin"));
  ASSERT_EQ(zar->z_zip(source, static_cast<std::int32_t>(data.size()), nullptr, 0, nullptr,
                       "big.bin", nullptr, nullptr, true),
            1)
      << zar->ErrorMessage();
  ASSERT_TRUE(zar->Close());
  std::string out;
  EXPECT_EQ(Shell("unzip -t -qq " + Quote((dir / "big.zip").string()), &out), 0) << out;
  EXPECT_EQ(PythonListing(dir / "big.zip"), Expected({{"big.bin", data}}));
}

TEST_F(PeerInteropTest, PeerArchivesOpenHereWithTheSameListing) {
  const auto src = dir / "src";
  std::filesystem::create_directories(src / "sub");
  std::filesystem::create_directories(src / "Cap\xC3\xADtulo");
  WriteFile(src / "a.txt", "hello\n");
  WriteFile(src / "b.bin", Bytes(50000, 9));
  WriteFile(src / "empty", "");
  WriteFile(src / "sub/c.txt", Bytes(999, 10));
  WriteFile(src / "Cap\xC3\xADtulo/p\xC3\xA1gina.txt", "p\n");
  const std::string s = Quote(src.string());
  const struct {
    const char* peer;
    std::string command;
  } peers[] = {
      {"zip", "cd " + s + " && zip -r -q " + Quote((dir / "zip.zip").string()) + " ."},
      {"bsdtar", "LC_ALL=C.UTF-8 bsdtar --format zip -cf " + Quote((dir / "bsdtar.zip").string()) +
                     " -C " + s + " ."},
      {"python", "cd " + s +
                     " && python3 -c 'import os, zipfile\n"
                     "with zipfile.ZipFile(\"../python.zip\", \"w\") as z:\n"
                     "    for root, dirs, files in sorted(os.walk(\".\")):\n"
                     "        for d in sorted(dirs): z.write(os.path.join(root, d))\n"
                     "        for i, f in enumerate(sorted(files)):\n"
                     "            z.write(os.path.join(root, f), "
                     "compress_type=zipfile.ZIP_DEFLATED if i % 2 else zipfile.ZIP_STORED)'"},
  };
  for (const auto& p : peers) {
    std::string out;
    ASSERT_EQ(Shell(p.command, &out), 0) << p.peer << ": " << out;
    const auto archive = dir / (std::string(p.peer) + ".zip");
    const std::string expected = PythonListingWithoutContentCRC(archive);
    EXPECT_NE(expected, "");
    EXPECT_EQ(ListingHere(archive), expected) << p.peer;
  }
}

// One member that needs a later version of the format than 2.0 - a method
// of its own or sizes in a ZIP64 extra field, as zip writes for what it
// reads from a pipe - refuses the whole archive, not only that member: the
// open fails with the version message. An end record that leaves the
// directory's offset to a ZIP64 end record (zip -fz) reads as a damaged
// directory. A pipe's output of files whose sizes zip knows is an ordinary
// archive.
TEST_F(PeerInteropTest, AMemberOfALaterFormatVersionRefusesTheWholeArchive) {
  const auto src = dir / "src";
  std::filesystem::create_directories(src);
  WriteFile(src / "a.txt", "hello\n");
  WriteFile(src / "b.txt", Bytes(50000, 3));
  const std::string s = Quote(src.string());
  const std::string newer =
      "Archive was written in a newer format than what this software supports (it supports up to "
      "v2.0 archives)";
  const struct {
    const char* what;
    std::string command;  // writes OUT
    std::string refusal;  // empty when the archive opens
  } archives[] = {
      {"deflate64", "7z a -bd -tzip -mm=Deflate64 \"$OUT\" a.txt b.txt", newer},
      {"bzip2", "7z a -bd -tzip -mm=BZip2 \"$OUT\" a.txt b.txt", newer},
      {"lzma", "7z a -bd -tzip -mm=LZMA \"$OUT\" a.txt b.txt", newer},
      {"zip - from standard input", "cat b.txt | zip -q - - | cat > \"$OUT\"", newer},
      {"zip64 records forced", "zip -q -fz \"$OUT\" a.txt b.txt", "Central Directory is corrupted"},
      {"zip - of files to a pipe", "zip -q - a.txt b.txt | cat > \"$OUT\"", ""},
  };
  for (const auto& a : archives) {
    SCOPED_TRACE(a.what);
    const auto archive = dir / "later.zip";
    std::filesystem::remove(archive);
    std::string out;
    ASSERT_EQ(Shell("cd " + s + " && OUT=" + Quote(archive.string()) + " && " + a.command, &out), 0) << out;
    for (const bool writable : {false, true}) {
      archive::ZipArchive zar;
      EXPECT_EQ(zar.Open(platform::FolderItem::FromPath(archive.string()), writable), a.refusal.empty());
      EXPECT_EQ(zar.ErrorMessage(), a.refusal);
    }
    if (a.refusal.empty()) {
      EXPECT_EQ(ListingHere(archive), PythonListingWithoutContentCRC(archive));
    }
  }
}

// Entries the engine makes carry Unix modes, so that the MS-DOS read-only
// bit of the Unicode-name mark does not make peers extract them read-only.
TEST_F(PeerInteropTest, PeersExtractEngineMadeEntriesWritable) {
  const auto path = Write("modes.zip", {{"folder/", ""}, {"folder/file.txt", "text", true}});
  for (const std::string& command :
       {"unzip -q " + Quote(path.string()) + " -d " + Quote((dir / "by-unzip").string()),
        "mkdir -p " + Quote((dir / "by-bsdtar").string()) + " && bsdtar -xf " +
            Quote(path.string()) + " -C " + Quote((dir / "by-bsdtar").string())}) {
    std::string out;
    ASSERT_EQ(Shell(command, &out), 0) << out;
  }
  for (const char* into : {"by-unzip", "by-bsdtar"}) {
    const auto file = std::filesystem::status(dir / into / "folder/file.txt").permissions();
    const auto folder = std::filesystem::status(dir / into / "folder").permissions();
    EXPECT_NE(file & std::filesystem::perms::owner_write, std::filesystem::perms::none) << into;
    EXPECT_NE(folder & std::filesystem::perms::owner_write, std::filesystem::perms::none) << into;
  }
}
