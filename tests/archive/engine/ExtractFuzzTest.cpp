// Damaged archives against extraction: archives with bytes flipped at random
// (a fixed seed, so a failure repeats) are opened as they are and through the
// local-header scan, every member is extracted into memory and the whole tree
// onto disk, and the archive is compacted. Whatever the damage, nothing may
// crash, and nothing may be written or linked outside the destination.

#include <random>

#include "ExtractSupport.h"

namespace enginetest {
namespace {

namespace fs = std::filesystem;

// Every link below root resolves to a place below root (or does not resolve).
void ExpectLinksInside(const fs::path& root) {
  const fs::path base = fs::canonical(root);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (!it->is_symlink()) continue;
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(it->path(), error);
    if (error) continue;
    const std::string rel = resolved.lexically_relative(base).string();
    EXPECT_TRUE(!rel.empty() && rel.rfind("..", 0) != 0)
        << it->path() << " -> " << fs::read_symlink(it->path());
  }
}

TEST_F(ExtractTest, RandomlyDamagedArchivesNeverLeaveTheDestination) {
  Python(
      "import binascii\n"
      "with zipfile.ZipFile('base.zip', 'w') as z:\n"
      "    Add(z, 'd/', b'', attr=(0o40755 << 16) | 0x10)\n"
      "    Add(z, 'd/f', b'deflated ' * 200)\n"
      "    Add(z, 'd/s', b'stored', method=zipfile.ZIP_STORED)\n"
      "    Add(z, 'd/l', b'f', mode=0o120777)\n"
      "    Add(z, 'd/e/g', b'', method=zipfile.ZIP_STORED)\n"
      "    Add(z, 'top', b'x' * 3000)\n"
      "    finfo = b'TEXTttxt' + bytes(24)\n"
      "    Add(z, '._top', struct.pack('>II16sH', 0x00051607, 0x00020000, bytes(16), 2) +\n"
      "        struct.pack('>III', 9, 50, 32) + struct.pack('>III', 2, 82, 10) + finfo +\n"
      "        b'resource..', method=zipfile.ZIP_STORED)\n"
      "    h = bytearray(128); h[1] = 2; h[2:4] = b'mb'; h[65:73] = b'TEXTttxt'\n"
      "    h[83:91] = struct.pack('>II', 5, 3)\n"
      "    h[124:126] = struct.pack('>H', binascii.crc_hqx(bytes(h[:124]), 0))\n"
      "    Add(z, 'mb', bytes(h) + b'data!'.ljust(128, b'\\0') + b'rsc'.ljust(128, b'\\0'))\n");
  {
    // Undamaged, every member comes back, the MacBinary one as its data fork.
    auto zar = OpenRead(dir / "base.zip");
    ASSERT_TRUE(zar->Tree(false)->ExtractInto(Item("whole")));
    EXPECT_EQ(ReadFile(dir / "whole/mb"), "data!");
    EXPECT_EQ(fs::read_symlink(dir / "whole/d/l"), "f");
    fs::remove_all(dir / "whole");
  }
  const std::string base = ReadFile(dir / "base.zip");
  fs::create_directory(dir / "outside");
  WriteFile(dir / "outside/victim", "untouched");
  std::mt19937 random(20261212);
  for (int round = 0; round < 200; ++round) {
    std::string bytes = base;
    const int flips = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < flips; ++i) {
      const std::size_t at = random() % bytes.size();
      // Mostly small changes of length, count and offset fields; now and
      // then a "/" or "." to shape names.
      const char values[] = {'\0', '\xFF', '/', '.', static_cast<char>(random())};
      bytes[at] = values[random() % std::size(values)];
    }
    if (round % 10 == 9) bytes.resize(random() % bytes.size());
    WriteFile(dir / "damaged.zip", bytes);
    for (bool scan : {false, true}) {
      SCOPED_TRACE("round " + std::to_string(round) + (scan ? " scanned" : ""));
      const fs::path out = dir / "out";
      fs::create_directory(out);
      {
        auto zar = std::make_shared<archive::ZipArchive>();
        if (zar->Open(Item("damaged.zip"), false, platform::Encodings::UTF8(), scan, true)) {
          for (int i = 1; i <= zar->EntryCount(); ++i) {
            if (zar->Entry(i)->Size() < (1u << 20)) Extracted(*zar->Entry(i));
          }
          zar->Tree(false)->ExtractInto(Item("out/tree"));
          zar->Close();
        }
        fs::copy_file(dir / "damaged.zip", dir / "copy.zip");
        if (zar->Open(Item("copy.zip"), true, platform::Encodings::UTF8(), scan, true)) {
          if (zar->EntryCount() > 0) zar->RemoveEntry(1);
          zar->Compact();
          zar->Close();
        }
      }
      ExpectLinksInside(out);
      for (const auto& item : fs::directory_iterator(dir)) {
        const std::string name = item.path().filename().string();
        EXPECT_TRUE(name == "out" || name == "outside" || name == "base.zip" ||
                    name == "damaged.zip" || name == "copy.zip" || name == "make.py")
            << name;
      }
      EXPECT_EQ(ReadFile(dir / "outside/victim"), "untouched");
      fs::permissions(out, fs::perms::owner_all, fs::perm_options::add);
      for (auto it = fs::recursive_directory_iterator(out); it != fs::recursive_directory_iterator();
           ++it) {
        if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add);
      }
      fs::remove_all(out);
      fs::remove(dir / "copy.zip");
    }
  }
}

// A name may hold 32,000 folders; extracting it, and dropping its tree, must
// not run out of stack: the walk stops at the first folder that cannot be made.
TEST_F(ExtractTest, DeeplyNestedNames) {
  Python(
      "with zipfile.ZipFile('deep.zip', 'w') as z:\n"
      "    z.writestr('a/' * 32000 + 'f', b'x')\n");
  auto zar = OpenRead(dir / "deep.zip");
  ASSERT_EQ(zar->EntryCount(), 1) << zar->ErrorMessage();
  auto root = zar->Tree(false);
  EXPECT_FALSE(root->ExtractInto(Item("out")));
  // The text is on the first folder that could not be made.
  auto node = root;
  while (node->LastErrorMessage().empty() && node->Child("a")) node = node->Child("a");
  EXPECT_EQ(node->LastErrorMessage().rfind("Folder creation failed: " + (dir / "out/a/a").string(), 0),
            0u);
}

}  // namespace
}  // namespace enginetest
