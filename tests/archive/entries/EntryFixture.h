#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/engine/ZipArchiveData.h"
#include "archive/entries/ZipEntry.h"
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

}  // namespace archive::testing_support
