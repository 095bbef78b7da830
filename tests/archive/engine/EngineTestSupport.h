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
#include "archive/entries/ZipRecords.h"
#include "io/StringReader.h"
#include "io/ZLibStream.h"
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

// One stored member of a hand-laid archive.
struct Laid {
  std::string name;
  std::string data;
  bool afterDirectory = false;
  bool descriptor = false;                         // flag bit 3, its sizes in a descriptor behind the data
  std::optional<std::uint32_t> claimedCompressed;  // a compressed size to record instead
};

// The members before the directory, the directory, then the end record and
// the members after it: behind the end record with endRecordLast false.
// membersEnd is where the last member's bytes end.
struct Layout {
  std::string bytes;
  std::size_t membersEnd = 0;
};

inline Layout LayOut(const std::vector<Laid>& members, bool endRecordLast = true) {
  namespace zip = archive::zip;
  std::string before, after, directory;
  std::uint32_t afterAt = 0;
  std::vector<std::uint32_t> offsets;
  // The offsets of the members behind the directory are known once its size is.
  for (int pass = 0; pass < 2; ++pass) {
    before.clear();
    after.clear();
    directory.clear();
    offsets.clear();
    for (const Laid& m : members) {
      std::string& part = m.afterDirectory ? after : before;
      offsets.push_back(static_cast<std::uint32_t>(part.size()) + (m.afterDirectory ? afterAt : 0));
      const std::uint32_t crc = io::ZLibStream::CRC32(0, m.data.data(), m.data.size());
      const auto size = static_cast<std::uint32_t>(m.data.size());
      const std::uint32_t compressed = m.claimedCompressed.value_or(size);
      const std::uint16_t flags = m.descriptor ? zip::kFlagDataDescriptor : 0;
      zip::AppendUInt32(part, zip::kLocalHeaderSignature);
      zip::AppendUInt16(part, 20);
      zip::AppendUInt16(part, flags);
      zip::AppendUInt16(part, zip::kMethodStored);
      zip::AppendUInt32(part, 0);
      zip::AppendUInt32(part, m.descriptor ? 0 : crc);
      zip::AppendUInt32(part, m.descriptor ? 0 : compressed);
      zip::AppendUInt32(part, m.descriptor ? 0 : size);
      zip::AppendUInt16(part, static_cast<std::uint16_t>(m.name.size()));
      zip::AppendUInt16(part, 0);
      part += m.name + m.data;
      if (m.descriptor) {
        zip::AppendUInt32(part, zip::kDataDescriptorSignature);
        zip::AppendUInt32(part, crc);
        zip::AppendUInt32(part, compressed);
        zip::AppendUInt32(part, size);
      }
      zip::AppendUInt32(directory, zip::kCentralHeaderSignature);
      zip::AppendUInt16(directory, 20);
      zip::AppendUInt16(directory, 20);
      zip::AppendUInt16(directory, flags);
      zip::AppendUInt16(directory, zip::kMethodStored);
      zip::AppendUInt32(directory, 0);
      zip::AppendUInt32(directory, crc);
      zip::AppendUInt32(directory, compressed);
      zip::AppendUInt32(directory, size);
      zip::AppendUInt16(directory, static_cast<std::uint16_t>(m.name.size()));
      for (int i = 0; i < 4; ++i) zip::AppendUInt16(directory, 0);  // extra, comment, disk, attributes
      zip::AppendUInt32(directory, 0);
      zip::AppendUInt32(directory, offsets.back());
      directory += m.name;
    }
    afterAt = static_cast<std::uint32_t>(before.size() + directory.size()) +
              (endRecordLast ? 0 : zip::kEndOfCentralDirSize);
  }
  std::string end;
  zip::AppendUInt32(end, zip::kEndOfCentralDirSignature);
  zip::AppendUInt32(end, 0);
  zip::AppendUInt16(end, static_cast<std::uint16_t>(members.size()));
  zip::AppendUInt16(end, static_cast<std::uint16_t>(members.size()));
  zip::AppendUInt32(end, static_cast<std::uint32_t>(directory.size()));
  zip::AppendUInt32(end, static_cast<std::uint32_t>(before.size()));
  zip::AppendUInt16(end, 0);
  Layout layout;
  layout.bytes = before + directory + (endRecordLast ? after + end : end + after);
  layout.membersEnd = afterAt + after.size();
  return layout;
}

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
