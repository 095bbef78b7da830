#pragma once

#include "platform/SpecialFolders.h"
#include "tests/support/ScratchFolder.h"

// A resources folder of the test's own, in place for its length. ctest runs
// the tests of one program as processes side by side; in the executable's
// folder, one test would place or remove the bundle's files under another.
class OwnResources : public platform::testing::ScratchFolder {
 public:
  OwnResources() { platform::ResourcesFolderOverride() = Folder()->PosixPath(); }
  ~OwnResources() { platform::ResourcesFolderOverride().clear(); }
};
