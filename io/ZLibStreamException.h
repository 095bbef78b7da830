#pragma once

#include <cstdint>

#include "platform/Exceptions.h"

namespace io {

class ZLibStream;

// Raised by the zlib wrapper for set-up failures and zlib stream errors.
// Codes: -1 zlib missing; -2 Z_STREAM_ERROR; a failed init's own result;
// 101 input left unconsumed by a deflate step; 102 a finishing deflate that did
// not reach the stream end. Damaged compressed data is not reported this way.
class ZLibStreamException : public platform::RuntimeException {
 public:
  static constexpr std::int32_t kZLibMissing = -1;
  static constexpr std::int32_t kInputLeft = 101;
  static constexpr std::int32_t kFinishIncomplete = 102;

  // The message is the stream's zlib message, or "zlib missing" without one.
  ZLibStreamException(const ZLibStream* stream, std::int32_t code);

  std::int32_t ErrorCode() const { return mErrorCode; }
  // The stream concerned, nullptr when zlib is missing. It is only an
  // identity: the stream may be gone once the exception has left it.
  const ZLibStream* Stream() const { return mStream; }

 private:
  std::int32_t mErrorCode;
  const ZLibStream* mStream;
};

}  // namespace io
