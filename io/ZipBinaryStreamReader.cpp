/*
 * Serves a fixed byte budget in three parts, one after the other: a prefix string, then bytes read
 * from the archive stream, then a suffix string. Read clamps each request to what is left and
 * records errors in errCode instead of raising. fetch takes the bytes part by part, in that order.
 */
#include "io/ZipBinaryStreamReader.h"

#include <algorithm>

#include "platform/Exceptions.h"

namespace io {

// A negative length is treated as 0. For a 2-byte prefix, a length of 100 and an empty suffix, 102
// bytes can be read.
ZipBinaryStreamReader::ZipBinaryStreamReader(platform::BinaryStreamPtr stream, std::int64_t length,
                                             std::string prefix, std::string suffix)
    : prefixLen(static_cast<std::int64_t>(prefix.size())), prefixStr(std::move(prefix)),
      streamLen(std::max<std::int64_t>(length, 0)),
      suffixLen(static_cast<std::int64_t>(suffix.size())), suffixStr(std::move(suffix)),
      theStream(std::move(stream)) {
  leftToRead = prefixLen + streamLen + suffixLen;
}

std::string ZipBinaryStreamReader::Read(std::int32_t count) {
  return Read(static_cast<std::int64_t>(count));
}

std::string ZipBinaryStreamReader::Read(std::int64_t count) {
  std::int64_t n = count;
  // The request is clamped to what is left. Only a positive request that meets nothing left sets
  // -39; a zero or negative count returns "" with no error.
  if (leftToRead < n) {
    n = leftToRead;
    if (n == 0) {
      errCode = kErrEndOfFile;
    }
  }
  if (n <= 0) {
    return {};
  }
  // The budget drops before fetch runs, so the bytes count as consumed even when the read raises.
  leftToRead -= n;
  try {
    return fetch(n);
  } catch (const platform::RuntimeException&) {
    // A raising stream becomes error -1 and an empty result; the first error text is kept.
    errCode = kErrReadFailed;
    if (readErrorText.empty()) readErrorText = "The archive could not be read";
    return {};
  }
}

// Takes count bytes from the prefix, the stream part and the suffix, in that
// order. The lengths drop by the bytes asked for: a short stream read gives a
// shorter result, which the inflater meets as truncated data.
std::string ZipBinaryStreamReader::fetch(std::int64_t count) {
  std::string out;
  // takeFrom removes the bytes it takes from the front of the string, so the next call continues
  // where this one stopped.
  const auto takeFrom = [&](std::int64_t& len, std::string& str) {
    const std::int64_t k = std::min(len, count);
    out.append(str, 0, static_cast<std::size_t>(k));
    str.erase(0, static_cast<std::size_t>(k));
    len -= k;
    count -= k;
  };
  while (count > 0) {
    if (prefixLen > 0) {
      takeFrom(prefixLen, prefixStr);
    } else if (streamLen > 0) {
      // The stream's length drops by the full request before reading, so a short read is never
      // retried.
      const std::int64_t k = std::min(streamLen, count);
      streamLen -= k;
      count -= k;
      if (!theStream) {
        throw platform::NilObjectException();
      }
      const std::string part = theStream->Read(k);
      out += part;
      // A short read is an error only when the stream reports ReadError; otherwise the result is
      // just shorter.
      if (static_cast<std::int64_t>(part.size()) < k && theStream->ReadError()) {
        errCode = kErrReadFailed;
        if (readErrorText.empty()) readErrorText = theStream->LastErrorText();
      }
    } else if (suffixLen > 0) {
      takeFrom(suffixLen, suffixStr);
    } else {
      break;
    }
  }
  return out;
}

}  // namespace io
