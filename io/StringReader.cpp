/*
 * Gives a StringReader its data by wrapping the text in a platform::BinaryStream.
 */
#include "io/StringReader.h"

namespace io {

StringReader::StringReader(const std::string& data) {
  bs = std::make_shared<platform::BinaryStream>(data);
}

}  // namespace io
