// Compaction and the rebuilding of damaged archives from their local
// headers are not part of this engine yet. They refuse with a message
// instead of touching the file.

#include "archive/engine/ZipArchive.h"

namespace archive {

bool ZipArchive::Compact() {
  if (!writeMode) {
    z_noWriteMsg();
    return false;
  }
  errmsg = "Compacting an archive is not supported";
  return false;
}

bool ZipArchiveBase::z_findEndOfData(BinaryStreamPtr /*stream*/, MemoryBlockPtr /*block*/,
                                     bool& /*stop*/) {
  return false;
}

bool ZipArchiveBase::z_findPreviousEntry(std::int64_t /*compressedSize*/, std::int64_t /*position*/,
                                         MemoryBlockPtr& /*block*/) {
  return false;
}

}  // namespace archive
