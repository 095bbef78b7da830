#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "platform/DynamicLibrary.h"
#include "platform/FolderItem.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Shell.h"

namespace io::testing {

// A private folder of real files for one test, removed with everything in it.
class ScratchFolder : public platform::testing::ScratchFolder {
 public:
  // The item itself when followLinks is false, so a link is seen as a link.
  platform::FolderItemPtr Item(const std::string& name, bool followLinks = true) const {
    return platform::FolderItem::FromPath(Path(name), followLinks);
  }
};

inline std::string RandomBytes(std::size_t size, std::uint32_t seed = 7) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(generator() & 0xFF);
  }
  return bytes;
}

// Text-like data that deflates well.
inline std::string CompressibleBytes(std::size_t size) {
  std::string bytes;
  bytes.reserve(size);
  for (std::uint32_t line = 0; bytes.size() < size; ++line) {
    bytes += "page " + std::to_string(line % 977) + " of the publication, line " +
             std::to_string(line) + "\n";
  }
  bytes.resize(size);
  return bytes;
}

// Runs a python3 script with two file arguments; true when it exits 0.
inline bool RunPython(const std::string& script, const std::string& in, const std::string& out) {
  using testsupport::Quote;
  return testsupport::Shell("python3 -c " + Quote(script) + " " + Quote(in) + " " + Quote(out)) == 0;
}

// A loader that knows no function of one library and asks the real one for
// the others, to act as a system without that library.
class MissingLibraryLoader : public platform::LibraryLoader {
 public:
  explicit MissingLibraryLoader(std::string library, std::string symbol = {})
      : library_(std::move(library)), symbol_(std::move(symbol)),
        real_(platform::CurrentLibraryLoader()) {}
  void* Find(const std::string& library, const std::string& symbol) override {
    if (library == library_ && (symbol_.empty() || symbol == symbol_)) {
      return nullptr;
    }
    return real_->Find(library, symbol);
  }

 private:
  std::string library_;
  std::string symbol_;
  std::shared_ptr<platform::LibraryLoader> real_;
};

}  // namespace io::testing
