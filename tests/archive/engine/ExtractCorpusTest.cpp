// Extraction over a peer's regression archives, many of them damaged on
// purpose: every member that opens either comes back whole or fails with a
// text, and nothing is written outside the folder being extracted into.

#include "ExtractSupport.h"

namespace enginetest {
namespace {

namespace fs = std::filesystem;

TEST_F(ExtractTest, CorpusMembersExtractOrSayWhyNot) {
  const fs::path corpus = fs::path(PELMORA_SHARED_DATA_DIR) / "zip-corpus/libzip";
  std::vector<fs::path> archives;
  for (const auto& item : fs::directory_iterator(corpus)) {
    if (item.path().extension() == ".zip") archives.push_back(item.path());
  }
  std::sort(archives.begin(), archives.end());
  ASSERT_GT(archives.size(), 100u);
  int extracted = 0;
  int refused = 0;
  fs::create_directory(dir / "out");
  for (const fs::path& path : archives) {
    const std::string name = path.filename().string();
    auto zar = OpenRead(path);
    if (!zar->IsOpen()) continue;
    for (int i = 1; i <= zar->EntryCount(); ++i) {
      auto entry = zar->Entry(i);
      const auto data = entry->Extract(false);
      if (data) {
        ++extracted;
        EXPECT_EQ(static_cast<std::uint32_t>(data->Size()), entry->Size()) << name << " #" << i;
        EXPECT_TRUE(entry->Verify()) << name << " #" << i << ": " << entry->ErrorMessage();
      } else {
        ++refused;
        EXPECT_NE(entry->ErrorMessage(), "") << name << " #" << i;
      }
    }
    const fs::path into = dir / "out" / name;
    fs::create_directory(into);
    auto root = zar->Tree(false);
    root->ExtractInto(platform::FolderItem::FromPath(into.string()));
    zar->Close();
  }
  EXPECT_GT(extracted, 100);
  EXPECT_GT(refused, 10) << "encrypted, damaged and newer-method members are refused";
  // Nothing lies outside the destination folders.
  std::vector<std::string> top;
  for (const auto& item : fs::directory_iterator(dir)) top.push_back(item.path().filename().string());
  EXPECT_EQ(top, std::vector<std::string>{"out"});
  for (const auto& item : fs::directory_iterator(dir / "out")) {
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(item.path()))) << item.path();
  }
  for (auto it = fs::recursive_directory_iterator(dir / "out"); it != fs::recursive_directory_iterator();
       ++it) {
    if (!it->is_symlink()) continue;
    // A link made here resolves inside the archive's own folder.
    const fs::path target = fs::weakly_canonical(it->path());
    const std::string base = fs::canonical(dir / "out").string() + "/";
    EXPECT_EQ(target.string().rfind(base, 0), 0u) << it->path() << " -> " << target;
  }
}

}  // namespace
}  // namespace enginetest
