#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <stdlib.h>

#include "archive/engine/ZipArchiveData.h"
#include "archive/entries/ZipEntry.h"
#include "platform/FolderItem.h"
#include "platform/MemoryBlock.h"

namespace archive::testing_support {

// A central directory record built by hand: zeros but for the signature.
inline std::shared_ptr<platform::MemoryBlock> NewRecord() {
  auto record = std::make_shared<platform::MemoryBlock>(46);
  record->SetUInt32Value(0, 0x02014B50);
  return record;
}

inline ZipEntryPtr NewEntry(const std::shared_ptr<ZipArchiveData>& d, const std::string& name,
                            std::shared_ptr<platform::MemoryBlock> record = NewRecord()) {
  return ZipEntry::Create(d, std::move(record), name, nullptr, "");
}

// A private folder under /tmp, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/pelmora-entries-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder");
    path_ = pattern;
  }
  ~TempFolder() { platform::FolderItem::FromPath(path_)->DeleteRecursively(); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace archive::testing_support
