#pragma once

// The listener through which long archive operations report progress and ask
// whether to go on. Every operation is called synchronously, in the middle of
// the running operation, with a stop flag that starts false; setting it asks
// that operation to end (the entry writer then fails with "Aborted", a folder
// walk with -1, extraction with the entry's "Aborted").

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class FolderItem;
}  // namespace platform

namespace io {
class KrolsFolderItem;
}  // namespace io

namespace archive {

class ZipEntry;

class ZipProgressNotifier {
 public:
  virtual ~ZipProgressNotifier() = default;

  // Adding an item of a folder walk failed. Without a listener the walk stops
  // at the first failure; with one it goes on unless stop is set.
  virtual void NotifyError(std::shared_ptr<platform::FolderItem> item, std::int32_t code,
                           const std::string& message, bool& stop) = 0;
  // A file of a folder walk is about to be added (or measured).
  virtual void NotifyAdding(std::shared_ptr<io::KrolsFolderItem> item, bool& stop) = 0;
  // Bytes of one entry copied so far. entry is the entry being written or
  // extracted (valid only during the call), or null for a whole-archive scan.
  virtual void NotifyProgress(ZipEntry* entry, std::int64_t total, std::int64_t done,
                              bool& stop) = 0;
};

using ZipProgressNotifierPtr = std::shared_ptr<ZipProgressNotifier>;

}  // namespace archive
