#pragma once

#include <cstdint>
#include <string>

#include "io/IStreamReader.h"
#include "platform/BinaryStream.h"
#include "platform/Readable.h"
#include "platform/TextEncoding.h"

namespace io {

// Serves length bytes of an archive stream, from its current position, with a
// prefix in front and a suffix behind. Extraction puts the zlib header
// 0x78 0x9C in front of a member's raw deflate data so that the zlib-format
// inflater (which reads it as a platform::Readable) accepts it. It neither
// seeks nor closes the stream, keeps no buffer of its own (the caller's count
// sets the read size) and cannot rewind.
class ZipBinaryStreamReader : public IStreamReader, public platform::Readable {
 public:
  static constexpr std::int32_t kErrEndOfFile = -39;  // a read found nothing left
  static constexpr std::int32_t kErrReadFailed = -1;  // the archive stream raised

  ZipBinaryStreamReader(platform::BinaryStreamPtr stream, std::int64_t length,
                        std::string prefix, std::string suffix);

  // Up to count bytes in the order prefix, stream, suffix. A positive count
  // with nothing left sets LastError to -39; a failing stream read (one that
  // raised, or that the system refused: a disk's read error) sets -1 and
  // the bytes asked for count as consumed.
  std::string Read(std::int32_t count) override;
  std::string Read(std::int64_t count) override;
  // The framework's read with a text encoding; the encoding is ignored.
  std::string Read(std::int32_t count, const platform::TextEncoding& /*encoding*/) {
    return Read(count);
  }

  std::int64_t Remaining() const { return leftToRead; }
  bool Eof() override { return leftToRead == 0; }
  // Always false: errors show only in LastError.
  bool ReadError() override { return false; }
  std::int32_t LastError() override { return errCode; }
  std::int32_t ErrorValue() const { return errCode; }
  // The system's reason for a stream read that failed ("" when none did), so
  // that a disk's read error is not taken for damaged data.
  const std::string& ReadErrorText() const { return readErrorText; }

 protected:
  std::string fetch(std::int64_t count);

  std::int32_t errCode = 0;
  std::string readErrorText;
  std::int64_t leftToRead;
  std::int64_t prefixLen;
  std::string prefixStr;
  std::int64_t streamLen;
  std::int64_t suffixLen;
  std::string suffixStr;
  platform::BinaryStreamPtr theStream;
};

}  // namespace io
