#pragma once

// Shared pieces of the extraction tests: archives crafted by Python's
// zipfile (for host systems, modes and flags the engine does not write),
// in-place patches of header fields, and outputs that refuse or record.

#include <sys/stat.h>
#include <sys/xattr.h>

#include "EngineTestSupport.h"
#include "archive/engine/ZipFolderItem.h"
#include "archive/entries/ZipProgressNotifier.h"
#include "io/SeqDataOutputStream.h"
#include "io/StringWriter.h"

namespace enginetest {

// An output that takes bytes until told to refuse its opening, writes or
// its close; opened and closed tell whether it is open.
class RefusingOutput : public io::SeqDataOutputStream {
 public:
  bool refuseOpen = false;
  bool refuseWrite = false;
  bool refuseClose = false;
  std::string bytes;

  void ClearError() override {}
  bool Close() override {
    closed = true;
    return !refuseClose;
  }
  bool Flush() override { return true; }
  void GetErrorDescription(std::int32_t& code, std::string& message) override {
    code = 0;
    message.clear();
  }
  bool Open() override {
    closed = false;
    return !refuseOpen;
  }
  bool closed = true;
  bool Skip(std::uint64_t count) override {
    bytes.append(count, '\0');
    return true;
  }
  bool Write(const std::string& data) override {
    if (refuseWrite) return false;
    bytes += data;
    return true;
  }
  void PreAllocate(std::uint64_t) override {}
};

// A Python function that lays deflated members out as given: name, data
// and the raw deflate bytes stored for them, the records taking the data's
// size and CRC-32 whatever the bytes hold.
inline constexpr const char* kLayDeflated =
    "import zlib\n"
    "def lay(path, members):\n"
    "    out = b''\n"
    "    central = b''\n"
    "    for name, data, packed in members:\n"
    "        fields = (0, 8, 0, 0x21, zlib.crc32(data), len(packed), len(data), len(name))\n"
    "        central += struct.pack('<IHH', 0x02014b50, 20, 20) + struct.pack('<HHHHIIIH', *fields) + "
    "struct.pack('<HHHHII', 0, 0, 0, 0, 0, len(out)) + name\n"
    "        out += struct.pack('<IH', 0x04034b50, 20) + struct.pack('<HHHHIIIH', *fields) + "
    "struct.pack('<H', 0) + name + packed\n"
    "    n = len(members)\n"
    "    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, n, n, len(central), len(out), 0)\n"
    "    open(path, 'wb').write(out + central + end)\n";

// Asks for a stop at the n-th progress report (1-based) and counts reports.
class StoppingMonitor : public archive::ZipProgressNotifier {
 public:
  explicit StoppingMonitor(int stopAt) : stopAt_(stopAt) {}
  int reports = 0;
  void NotifyError(std::shared_ptr<platform::FolderItem>, std::int32_t, const std::string&,
                   bool&) override {}
  void NotifyAdding(std::shared_ptr<io::KrolsFolderItem>, bool&) override {}
  void NotifyProgress(archive::ZipEntry*, std::int64_t, std::int64_t, bool& stop) override {
    if (++reports == stopAt_) stop = true;
  }

 private:
  int stopAt_;
};

class ExtractTest : public EngineTest {
 protected:
  // Runs a Python script in the scratch folder; zipfile, os and struct are
  // imported, and Add(z, name, data, host, mode_or_attributes, ...) adds a
  // member with a chosen host system and external attributes.
  void Python(const std::string& script) {
    WriteFile(dir / "make.py",
              "import zipfile, os, struct\n"
              "def Add(z, name, data, host=3, attr=None, mode=0o100644, method=zipfile.ZIP_DEFLATED,"
              " text=False):\n"
              "    i = zipfile.ZipInfo(name, (2020, 5, 17, 10, 20, 30))\n"
              "    i.create_system = host\n"
              "    i.external_attr = attr if attr is not None else (mode << 16)\n"
              "    i.internal_attr = 1 if text else 0\n"
              "    i.compress_type = method\n"
              "    z.writestr(i, data)\n" +
                  script);
    std::string out;
    ASSERT_EQ(Shell("cd " + Quote(dir.string()) + " && python3 make.py", &out), 0) << out;
  }

  // Offset of the central record of the index-th member (0-based) of an
  // archive without comment.
  // A whole AppleDouble header (no entries) and a little data: a member
  // that pairing takes for a companion.
  static std::string CompanionBytes() {
    return std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + std::string(18, '\0') +
           std::string(14, 'x');
  }

  static std::size_t CentralRecord(const std::string& bytes, int index) {
    std::size_t at = U32(bytes, bytes.size() - 22 + 16);
    for (int i = 0; i < index; ++i) at += 46 + U16(bytes, at + 28) + U16(bytes, at + 30) + U16(bytes, at + 32);
    return at;
  }

  static void Put32(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i, v >>= 8) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(v & 0xFF);
  }
  static void Put16(std::string& bytes, std::size_t at, std::uint16_t v) {
    bytes[at] = static_cast<char>(v & 0xFF);
    bytes[at + 1] = static_cast<char>(v >> 8);
  }

  static std::string Extracted(archive::ZipEntry& entry, bool decodeMacData = false) {
    const auto block = entry.Extract(decodeMacData);
    return block ? block->ToString() : "<failed: " + entry.ErrorMessage() + ">";
  }

  static mode_t ModeOf(const std::filesystem::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
  }
};

}  // namespace enginetest
