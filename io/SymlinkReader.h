#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/HeldErrorSource.h"

namespace io {

class KrolsFolderItem;

// A sequential source whose data is the target text of a symbolic link (not
// the file it points to): an archive stores a link as its target path. Open
// reads the whole target, raw bytes, whatever its length; each Open of a
// closed reader asks the system again.
//
// Errors held (as HeldErrorSource words them): a failed Open (no link, no
// such item, unreadable).
class SymlinkReader : public HeldErrorSource {
 public:
  explicit SymlinkReader(std::shared_ptr<KrolsFolderItem> link);
  ~SymlinkReader() override;

  void Close() override;
  bool Eof() override;
  bool Open() override;
  std::string Read(std::int32_t count) override;
  bool Skip(std::uint64_t count) override;

 protected:
  bool mOpened = false;
  std::string mSymlinkData;
  std::shared_ptr<KrolsFolderItem> f;
  std::uint64_t mReadOfs = 0;
};

}  // namespace io
