// Fuzz target of the picture framing check: the input is taken as a
// downloaded picture and its framing read, as before every decode. Whatever
// the bytes, nothing may crash, hang or leak, the reading stays linear in
// the input (libFuzzer's time-out catches a scan that is not), and what it
// reports holds together: a refusal for anything not whole, and none but
// within the limits.
//
// Built by script/fuzz with clang's libFuzzer under the sanitizers.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/BinaryStream.h"
#include "platform/PictureHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::BinaryStream stream(std::string(reinterpret_cast<const char*>(data), size));
  const platform::PictureHeader header = platform::ReadPictureHeader(stream);
  const std::string refusal = header.refusal();
  if (refusal.empty()) {
    const bool holds = header.whole && header.fault.empty() && header.format != platform::PictureHeader::Format::Unknown &&
                       header.pixels() <= header.pixelLimit() && header.scans <= platform::kMaxJpegScans &&
                       header.scanCoefficients <= platform::kMaxJpegScanCoefficients;
    if (!holds) std::abort();
  }
  return 0;
}
