#pragma once

// Shared fixture of the archive engine tests: a private scratch folder,
// archives built member by member through the entry writer, raw file bytes,
// little-endian field reads, and peer tools run through the shell.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "archive/engine/ZipArchive.h"
#include "archive/entries/ZipEntry.h"
#include "io/StringReader.h"
#include "io/ZipSeqOutputStream.h"
#include "platform/Date.h"
#include "platform/FolderItem.h"
#include "platform/MemoryBlock.h"
#include "tests/support/Files.h"
#include "tests/support/Shell.h"
#include "tests/support/TempFolder.h"

namespace enginetest {

// One member to write: its path, its bytes and whether to deflate it.
struct Member {
  std::string name;
  std::string data;
  bool compress = true;
};

inline std::uint32_t U32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 4; i-- > 0;) v = (v << 8) | static_cast<std::uint8_t>(bytes.at(at + i));
  return v;
}

inline std::uint16_t U16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes.at(at)) |
                                    (static_cast<std::uint8_t>(bytes.at(at + 1)) << 8));
}

// Raw file bytes and peer tools, as every folder's tests have them.
using testsupport::Quote;
using testsupport::ReadFile;
using testsupport::Shell;
using testsupport::WriteFile;

// A sequential output that keeps what it receives and can refuse blocks.
class CapturingOutput : public io::ZipSeqOutputStream {
 public:
  std::string bytes;
  int closes = 0;
  std::int64_t refuseAfter = -1;  // refuse every block once this many bytes were taken

 protected:
  void Event_Write(platform::MemoryBlock& data, bool& failed) override {
    if (refuseAfter >= 0 && static_cast<std::int64_t>(bytes.size()) >= refuseAfter) {
      failed = true;
      return;
    }
    bytes += data.ToString();
  }
  void Event_Close() override { ++closes; }
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp.emplace("engine-test", std::filesystem::temp_directory_path().string());
    dir = temp->path();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  platform::FolderItemPtr Item(const std::string& name) const {
    return platform::FolderItem::FromPath((dir / name).string());
  }

  // Adds one member through the entry writer; returns z_zip's result.
  static std::int32_t Add(archive::ZipArchive& zar, const Member& m,
                          platform::DatePtr date = nullptr) {
    auto source = std::make_shared<io::StringReader>(m.data);
    return zar.z_zip(source, static_cast<std::int32_t>(m.data.size()), nullptr, 0, nullptr, m.name,
                     std::move(date), nullptr, m.compress);
  }

  // Writes a new archive file holding members; returns its path.
  std::filesystem::path Write(
      const std::string& name, const std::vector<Member>& members,
      const std::optional<platform::TextEncoding>& encoding = platform::Encodings::UTF8()) {
    auto zar = std::make_shared<archive::ZipArchive>();
    EXPECT_TRUE(zar->Open(Item(name), true, encoding, false, true)) << zar->ErrorMessage();
    for (const Member& m : members)
      EXPECT_GT(Add(*zar, m), 0) << m.name << ": " << zar->ErrorMessage();
    EXPECT_TRUE(zar->Close()) << zar->ErrorMessage();
    return dir / name;
  }

  // Opens an archive file read-only.
  std::shared_ptr<archive::ZipArchive> OpenRead(const std::filesystem::path& path,
                                                bool pairing = true) {
    auto zar = std::make_shared<archive::ZipArchive>();
    zar->Open(platform::FolderItem::FromPath(path.string()), false, platform::Encodings::UTF8(),
              false, pairing);
    return zar;
  }

  std::optional<testsupport::TempFolder> temp;
  std::filesystem::path dir;
};

}  // namespace enginetest
