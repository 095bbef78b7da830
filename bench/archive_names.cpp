// Memory of an opened archive and of its folder tree beside the size of the
// archive's directory, for archives whose names are shaped to cost memory:
// names made mostly of "/" (empty path components), names of many short
// folders, the deepest and the most foldered archives the bound on a tree's
// folders lets open (and one folder past it, which must be refused), the
// longest names the bound on the directory lets open (and names one byte
// longer, refused), the most members a read directory may list (short
// names, as other writers' ZIP64 archives list them; one more, refused), a
// plain archive of many pages, and the same bounds for
// an archive rebuilt from its local headers: the worst rebuilds they allow
// (the longest names, the most folders) and the most members past them, a
// file of 1,400,000 empty local headers, which must be refused. Each step
// runs in its own child process: the peak after opening read-only, after
// Tree(false) too, and after extracting the whole tree into a scratch folder.
//
//   bench_archive_names

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "archive/engine/FolderTreeNames.h"
#include "archive/engine/ZipArchive.h"
#include "archive/engine/ZipFolderItem.h"
#include "platform/Date.h"
#include "platform/FolderItem.h"

namespace {

struct Shape {
  const char* what;
  int entries;
  std::function<std::string(int)> name;
  bool refused = false;  // past the bound: opening must fail
  bool extract = false;
  bool scan = false;  // opened by rebuilding from the local headers
  // Writes the file itself instead of the engine (what the engine refuses).
  std::function<void(const std::string&, const Shape&)> craft = nullptr;
};

// A file of `count` empty stored local headers and nothing else.
void EmptyLocalHeaders(const std::string& path, int count) {
  std::string header(30, '\0');
  header.replace(0, 4, "PK\x03\x04", 4);
  header[4] = 20;
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < count; ++i) out << header;
}

// "a/" levels times, then leaf.
std::string Levels(int levels, const std::string& leaf) {
  std::string name;
  for (int k = 0; k < levels; ++k) name += "a/";
  return name + leaf;
}

// Writes an archive of empty members named by shape; false on failure.
bool WriteArchive(const std::string& path, const Shape& shape) {
  auto zar = std::make_shared<archive::ZipArchive>();
  if (!zar->Open(platform::FolderItem::FromPath(path), true)) return false;
  const auto date = std::make_shared<platform::Date>();
  for (int i = 0; i < shape.entries; ++i) {
    if (zar->AddItemByStreams(nullptr, 0, nullptr, 0, nullptr, shape.name(i), nullptr, date) < 1) {
      std::fprintf(stderr, "%s\n", zar->ErrorMessage().c_str());
      return false;
    }
  }
  return zar->Close();
}

// Writes an archive of empty stored members named by shape byte by byte:
// the engine refuses to make one past its bounds, another writer need not.
bool WriteRaw(const std::string& path, const Shape& shape) {
  const auto le = [](std::string& out, std::uint32_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) out += static_cast<char>((value >> (8 * k)) & 0xFF);
  };
  std::ofstream out(path, std::ios::binary);
  std::string directory;
  std::uint32_t offset = 0;
  for (int i = 0; i < shape.entries; ++i) {
    const std::string name = shape.name(i);
    std::string local;
    le(local, 0x04034B50, 4);
    le(local, 20, 2);
    local.append(20, '\0');  // flags, method, time, date, crc, sizes
    le(local, static_cast<std::uint32_t>(name.size()), 2);
    le(local, 0, 2);
    out << local << name;
    le(directory, 0x02014B50, 4);
    le(directory, 20, 2);
    le(directory, 20, 2);
    directory.append(20, '\0');
    le(directory, static_cast<std::uint32_t>(name.size()), 2);
    directory.append(12, '\0');  // extra and comment lengths, disk, attributes
    le(directory, offset, 4);
    directory += name;
    offset += static_cast<std::uint32_t>(local.size() + name.size());
  }
  std::string end;
  le(end, 0x06054B50, 4);
  le(end, 0, 4);
  le(end, static_cast<std::uint32_t>(shape.entries), 2);
  le(end, static_cast<std::uint32_t>(shape.entries), 2);
  le(end, static_cast<std::uint32_t>(directory.size()), 4);
  le(end, offset, 4);
  le(end, 0, 2);
  out << directory << end;
  return static_cast<bool>(out);
}

// WriteRaw for the shapes that need more members than the engine writes.
void WriteRawShape(const std::string& path, const Shape& shape) { WriteRaw(path, shape); }

// The size of the directory, as the end record gives it.
std::int64_t DirectorySize(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(-22 + 12, std::ios::end);
  unsigned char size[4] = {};
  in.read(reinterpret_cast<char*>(size), 4);
  return size[0] | size[1] << 8 | size[2] << 16 | static_cast<std::int64_t>(size[3]) << 24;
}

// Opens path read-only (with scan, from its local headers) and, with nodes,
// builds the tree and writes its node count there.
int OpenAndMaybeTree(const std::string& path, const std::string& nodes, bool scan) {
  auto zar = std::make_shared<archive::ZipArchive>();
  if (!zar->Open(platform::FolderItem::FromPath(path), false, archive::ZipArchive::EncodedAsUnicode(),
                 scan, true)) {
    std::fprintf(stderr, "%s\n", zar->ErrorMessage().c_str());
    return 1;
  }
  if (!nodes.empty()) std::ofstream(nodes) << zar->Tree(false)->TotalItemCount();
  return 0;
}

// Opens path read-only and extracts its whole tree into out.
int OpenAndExtract(const std::string& path, const std::string& out, bool scan) {
  auto zar = std::make_shared<archive::ZipArchive>();
  if (!zar->Open(platform::FolderItem::FromPath(path), false, archive::ZipArchive::EncodedAsUnicode(),
                 scan, true)) {
    std::fprintf(stderr, "%s\n", zar->ErrorMessage().c_str());
    return 1;
  }
  auto root = zar->Tree(false);
  if (root->ExtractInto(platform::FolderItem::FromPath(out))) return 0;
  std::fprintf(stderr, "%s\n", root->LastErrorMessage().c_str());
  return 1;
}

// The folders below the bound's own: the deepest archive makes them with
// names of a thousand levels, the most foldered with the most members.
constexpr int kLevels = 1000;
constexpr int kDeepMembers = static_cast<int>(archive::kMaxFolderTreeFolders / kLevels);
constexpr int kMostMembers = 65535;
constexpr int kFoldersEach = 3;
static_assert(kMostMembers * kFoldersEach <= static_cast<int>(archive::kMaxFolderTreeFolders));

// The longest names the bounds let open: the most members, each with the
// three folders the bound on folders leaves it, two of them of long names,
// and a directory record of `record` bytes (46 and the name). The leaf is
// longer than a file name may be, so only opening and the tree are measured.
std::string LongName(int i, std::size_t record) {
  const std::string folders =
      "d" + std::to_string(i) + "/" + std::string(250, 'a') + "/" + std::string(250, 'b') + "/";
  return folders + std::string(record - 46 - folders.size(), 'x');
}
constexpr std::size_t kLongestRecord =
    static_cast<std::size_t>(archive::kMaxDirectoryBytes) / kMostMembers;

}  // namespace

int main() {
  const std::filesystem::path scratch = bench::ScratchFolder("archive-names");
  if (scratch.empty()) return 1;
  const auto path = (scratch / "names.zip").string();
  const Shape shapes[] = {
      {"e<i> + 5,000 \"/\" + x", 1000,
       [](int i) { return "e" + std::to_string(i) + std::string(5000, '/') + "x"; }},
      {"e<i> + 2,500 \"a/\" + x", 1000,
       [](int i) { return "e" + std::to_string(i) + "/" + Levels(2500, "x"); }, true},
      {"deepest: e<i> + 999 \"a/\" + x", kDeepMembers,
       [](int i) { return "e" + std::to_string(i) + "/" + Levels(kLevels - 1, "x"); }, false, true},
      {"one folder past: + e/x", kDeepMembers + 1,
       [](int i) {
         return i < kDeepMembers ? "e" + std::to_string(i) + "/" + Levels(kLevels - 1, "x")
                                 : std::string("e/x");
       },
       true},
      {"most: 65,535 x d<i>/a/b/x", kMostMembers,
       [](int i) { return "d" + std::to_string(i) + "/" + Levels(kFoldersEach - 1, "x"); }, false,
       true},
      {"longest: 65,535 x 1 KiB records", kMostMembers,
       [](int i) { return LongName(i, kLongestRecord); }},
      {"one byte a record past", kMostMembers,
       [](int i) { return LongName(i, kLongestRecord + 1); }, true},
      {"read most: 200,000 x <i>", archive::kMaxReadMembers,
       [](int i) { return std::to_string(i); }, false, false, false, WriteRawShape},
      {"one member past", archive::kMaxReadMembers + 1, [](int i) { return std::to_string(i); },
       true},
      {"chapter<i/500>/page-<i>.jpg", 60000,
       [](int i) {
         return "chapter" + std::to_string(i / 500) + "/page-" + std::to_string(i) + ".jpg";
       }},
      {"rebuilt most: 65,535 x d<i>/a/b/x", kMostMembers,
       [](int i) { return "d" + std::to_string(i) + "/" + Levels(kFoldersEach - 1, "x"); }, false,
       true, true},
      {"rebuilt longest: 65,535 x 1 KiB", kMostMembers,
       [](int i) { return LongName(i, kLongestRecord); }, false, false, true},
      {"rebuilt: 1,400,000 empty headers", 0, nullptr, true, false, true,
       [](const std::string& file, const Shape&) { EmptyLocalHeaders(file, 1400000); }},
  };
  std::printf("%-32s %10s %9s %9s %7s %9s %7s %9s %10s %9s\n", "names", "directory", "nodes",
              "open MB", "x dir", "tree MB", "x dir", "tree s", "extract MB", "extract s");
  for (const Shape& shape : shapes) {
    std::filesystem::remove(path);
    // Written in a child too: a child's peak counts the pages it shares
    // with this process at its start.
    if (shape.craft) {
      shape.craft(path, shape);
    } else if (shape.refused) {
      if (!WriteRaw(path, shape)) return 1;
    } else if (!bench::InChild([&] { return WriteArchive(path, shape) ? 0 : 1; }).ok) {
      return 1;
    }
    // A rebuilt archive has the directory its local headers would make,
    // which the written one's directory is.
    const std::int64_t directory = shape.scan && shape.craft ? 0 : DirectorySize(path);
    const auto countFile = (scratch / "nodes").string();
    const bench::Run open = bench::InChild([&] { return OpenAndMaybeTree(path, {}, shape.scan); });
    if (shape.refused) {
      std::printf("%-32s %10lld %s (%.1f MB, %.2f s)\n", shape.what,
                  static_cast<long long>(directory),
                  open.ok ? "  !! opened past the bound" : "refused at open, as it must be",
                  open.peakKiB / 1024.0, open.seconds);
      continue;
    }
    const bench::Run tree =
        bench::InChild([&] { return OpenAndMaybeTree(path, countFile, shape.scan); });
    long nodes = 0;
    std::ifstream(countFile) >> nodes;
    bench::Run extract;
    extract.ok = true;
    if (shape.extract) {
      const auto out = scratch / "out";
      extract = bench::InChild([&] { return OpenAndExtract(path, out.string(), shape.scan); });
      std::filesystem::remove_all(out);
    }
    const double dirMB = static_cast<double>(directory) / (1024.0 * 1024.0);
    std::printf("%-32s %10lld %9ld %9.1f %7.1f %9.1f %7.1f %9.2f", shape.what,
                static_cast<long long>(directory), nodes, open.peakKiB / 1024.0,
                open.peakKiB / 1024.0 / dirMB, tree.peakKiB / 1024.0,
                tree.peakKiB / 1024.0 / dirMB, tree.seconds);
    if (shape.extract) std::printf(" %10.1f %9.2f", extract.peakKiB / 1024.0, extract.seconds);
    std::printf("%s\n", open.ok && tree.ok && extract.ok ? "" : "  !! failed");
  }
  std::filesystem::remove_all(scratch);
  return 0;
}
