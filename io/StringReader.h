#pragma once

#include <string>

#include "io/FileReader.h"

namespace io {

// A FileReader over a byte string in memory: the engine stores text it is
// given in memory as a member through it. Open from construction on; once
// closed it cannot be reopened (there is no file behind it, so Open raises
// platform::NilObjectException).
class StringReader : public FileReader {
 public:
  using FileReader::FileReader;
  explicit StringReader(const std::string& data);
};

}  // namespace io
