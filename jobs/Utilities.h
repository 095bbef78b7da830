#pragma once

#include "platform/FolderItem.h"

namespace jobs::Utilities {

// Copies a file or a folder with everything in it into the destination
// folder, under its own name. An item already there is never replaced, and
// one item that cannot be copied does not stop the others. True when every
// item was copied.
bool CopyFileorFolder(const platform::FolderItemPtr& source,
                      const platform::FolderItemPtr& destination);

}  // namespace jobs::Utilities
