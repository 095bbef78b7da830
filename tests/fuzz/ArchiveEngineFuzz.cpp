// Fuzz target of the archive engine: the input is taken as an archive and
// opened read-only from memory, once through its directory and once through
// the scan of its local headers. Every entry is read through its accessors and
// extracted into memory; the folder tree is built, walked, and extracted into
// a scratch folder, whose files are read back. Whatever the bytes, nothing
// may crash, hang, leak or write outside the scratch folder. Copies are also
// opened for writing and edited: given one more member, compacted, and
// compacted after a removal before a member is added. Whatever the edit, and
// whether compaction succeeds or not, every member that read before must
// read the same afterwards (one that was refused may stay refused), and the
// member added must read as written.
//
// Built by script/fuzz with clang's libFuzzer under the sanitizers.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "archive/engine/ZipArchive.h"
#include "archive/engine/ZipFolderItem.h"
#include "archive/entries/ZipEntry.h"
#include "io/StringReader.h"
#include "platform/BinaryStream.h"
#include "platform/Date.h"
#include "platform/FolderItem.h"
#include "platform/MemoryBlock.h"

namespace {

namespace fs = std::filesystem;

// Members larger than this are checked, not kept in memory or written out:
// a small input may claim gigabytes.
constexpr std::uint32_t kMaxExtracted = 4 * 1024 * 1024;

// A private folder for the extractions, removed when the run ends.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "archive-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

const fs::path& Scratch() {
  static const ScratchFolder scratch;
  return scratch.Path();
}

void WalkEntries(archive::ZipArchive& zar) {
  for (std::int32_t i = 1; i <= zar.EntryCount(); ++i) {
    const auto entry = zar.Entry(i);
    if (!entry) continue;
    std::vector<platform::Text> path;
    entry->GetPath(path);
    (void)entry->Name().ToUTF8();
    (void)entry->RawPath().ToUTF8();
    (void)entry->Comment().ToUTF8();
    (void)entry->Time();
    (void)entry->IsDirectory();
    (void)entry->IsTextFile();
    platform::MemoryBlockPtr header;
    (void)entry->GetMacBinaryHeader(header);
    if (!entry->CanExtract()) continue;
    if (entry->Size() <= kMaxExtracted && entry->CompressedSize() <= kMaxExtracted) {
      (void)entry->Extract(true);
    } else {
      (void)entry->Extract(false, nullptr, nullptr, header);
    }
  }
}

// The node count of the tree, walked through the public queries (with a list
// of its own: a deep name makes a deep tree).
std::int64_t WalkTree(const std::shared_ptr<archive::ZipFolderItem>& root) {
  std::int64_t nodes = 0;
  std::vector<std::shared_ptr<archive::ZipFolderItem>> pending{root};
  while (!pending.empty()) {
    const auto node = pending.back();
    pending.pop_back();
    ++nodes;
    (void)node->Name();
    (void)node->Length();
    (void)node->ModificationDate();
    // All children, folder or not: only a folder may have any, which the
    // count checks against the tree's own.
    for (const auto& child : node->Children()) pending.push_back(child);
  }
  return nodes;
}

void ReadBack(const fs::path& folder) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file(error)) {
      std::ifstream in(it->path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
  }
}

void OpenAndUse(const std::string& bytes, bool scan) {
  auto zar = std::make_shared<archive::ZipArchive>();
  auto stream = std::make_shared<platform::BinaryStream>(bytes);
  if (!zar->Open(stream, false, std::nullopt, scan, true)) return;
  WalkEntries(*zar);
  auto root = zar->Tree(false);
  const std::int64_t nodes = WalkTree(root);
  if (nodes != root->TotalItemCount()) std::abort();
  if (root->TotalItemLength() <= kMaxExtracted) {
    const fs::path out = Scratch() / "out";
    (void)root->ExtractInto(platform::FolderItem::FromPath(out.string()));
    ReadBack(out);
    std::error_code error;
    fs::remove_all(out, error);
  }
  zar->Close();
}

// What each entry of the archive in bytes extracts to (nothing for one that
// fails or is too large to keep), in entry order.
std::vector<std::optional<std::string>> MemberData(const std::string& bytes) {
  std::vector<std::optional<std::string>> data;
  auto zar = std::make_shared<archive::ZipArchive>();
  if (!zar->Open(std::make_shared<platform::BinaryStream>(bytes), false, std::nullopt, false,
                 false))
    return data;
  for (std::int32_t i = 1; i <= zar->EntryCount(); ++i) {
    const auto entry = zar->Entry(i);
    std::optional<std::string> extracted;
    if (entry->CanExtract() && entry->Size() <= kMaxExtracted &&
        entry->CompressedSize() <= kMaxExtracted) {
      if (const auto block = entry->Extract(false)) extracted = block->ToString();
    }
    data.push_back(std::move(extracted));
  }
  zar->Close();
  return data;
}

// One edit of a copy opened for writing: whether to remove the first entry,
// whether to compact, whether to add a member.
struct Edit {
  bool removeFirst;
  bool compact;
  bool add;
};

void EditAndCompare(const std::string& bytes, const std::vector<std::optional<std::string>>& before,
                    const Edit& edit) {
  auto zar = std::make_shared<archive::ZipArchive>();
  auto stream = std::make_shared<platform::BinaryStream>(bytes);
  // Without pairing every record is an entry, and the new one comes last.
  if (!zar->Open(stream, true, std::nullopt, false, false)) return;
  const std::size_t removed = edit.removeFirst ? 1 : 0;
  if (edit.removeFirst && (zar->EntryCount() < 1 || !zar->RemoveEntry(1))) return;
  // A compaction may refuse a damaged archive; it must lose nothing either way.
  if (edit.compact) (void)zar->Compact();
  const std::string added = "added by the fuzz target";
  if (edit.add && zar->AddItemByStreams(std::make_shared<io::StringReader>(added),
                                        static_cast<std::int32_t>(added.size()), nullptr, 0,
                                        nullptr, "fuzz-added", nullptr,
                                        std::make_shared<platform::Date>()) < 1)
    return;
  if (!zar->Close()) return;
  const auto after = MemberData(stream->Contents());
  for (std::size_t i = removed; i < before.size(); ++i) {
    const std::size_t now = i - removed;
    if (before[i] && (now >= after.size() || after[now] != before[i])) std::abort();
  }
  if (edit.add) {
    const std::size_t at = before.size() - removed;
    if (at >= after.size() || after[at] != added) std::abort();
  }
}

void EditAndCompare(const std::string& bytes) {
  const auto before = MemberData(bytes);
  if (before.empty()) return;
  for (const Edit& edit : {Edit{false, false, true}, Edit{false, true, false},
                           Edit{true, true, true}}) {
    EditAndCompare(bytes, before, edit);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  OpenAndUse(bytes, false);
  OpenAndUse(bytes, true);
  EditAndCompare(bytes);
  return 0;
}
