/*
 * Builds the exception's message from the stream's zlib text, or "zlib missing" without a stream.
 */
#include "io/ZLibStreamException.h"

#include "io/ZLibStream.h"

namespace io {

ZLibStreamException::ZLibStreamException(const ZLibStream* stream, std::int32_t code)
    : platform::RuntimeException(stream ? stream->Message() : std::string("zlib missing")),
      mErrorCode(code), mStream(stream) {}

}  // namespace io
