#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/engine/ZipArchiveData.h"
#include "archive/entries/ZipEntry.h"
#include "platform/FolderItem.h"
#include "platform/MemoryBlock.h"
#include "tests/support/TempFolder.h"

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
class TempFolder : public testsupport::TempFolder {
 public:
  TempFolder() : testsupport::TempFolder("pelmora-entries", "/tmp") {}
  ~TempFolder() { platform::FolderItem::FromPath(path())->DeleteRecursively(); }
};

}  // namespace archive::testing_support
