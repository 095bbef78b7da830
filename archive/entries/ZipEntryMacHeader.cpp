// Mac metadata of a member, in the one form extraction applies: a MacBinary
// header. It comes either from the member's own data (a MacBinary stream) or
// from its AppleDouble companion, whose Finder information and resource fork
// position are copied into a header built here.

#include <algorithm>
#include <optional>

#include "archive/entries/AppleDoubleHeader.h"
#include "archive/entries/MacBinaryHeader.h"
#include "archive/entries/ZipRecords.h"
#include "archive/entries/ZipEntry.h"
#include "platform/Exceptions.h"
#include "platform/MemoryBlock.h"

namespace archive {
namespace {

namespace ad = appledouble;
namespace mb = macbinary;

// Seconds from 1904-01-01 (the Mac epoch) to 1970-01-01.
constexpr std::int64_t kMacEpochOffset = 2082844800;

std::shared_ptr<platform::MemoryBlock> NewHeaderBlock() {
  auto block = std::make_shared<platform::MemoryBlock>(mb::kSize);
  block->SetLittleEndian(false);
  return block;
}

}  // namespace

std::int32_t ZipEntryBase::z_MBHdrLevel(MemoryBlockPtr block) {
  if (!block) throw platform::NilObjectException("No header block given");
  const platform::MemoryBlock& h = *block;
  const std::uint8_t nameLength = h.Byte(mb::kNameLength);
  if (h.Byte(mb::kVersion) != 0 || h.Byte(mb::kZero) != 0 ||
      mb::BigEndian16(h, mb::kTrailingZero) != 0 ||
      static_cast<std::int32_t>(mb::BigEndian32(h, mb::kDataForkLength)) < 0 ||
      static_cast<std::int32_t>(mb::BigEndian32(h, mb::kRsrcForkLength)) < 0 || nameLength == 0 ||
      nameLength > mb::kMaxName) {
    return 0;
  }
  if (mb::BigEndian16(h, mb::kCrc) == z_CRC(block, mb::kCrc)) {
    if (h.StringValue(mb::kSignature, 4) == mb::kSignatureText) {
      return h.Byte(mb::kMinVersion) <= mb::kNewestReadableVersion ? 3 : 4;
    }
    return 2;
  }
  return supportMB1 && nameLength < 32 ? 1 : 0;
}

bool ZipEntryBase::z_unzipMBHdr(bool appleDouble, std::string_view firstBytes,
                                MemoryBlockPtr& macHeader, std::int64_t& rsrcForkOffset) {
  if (!appleDouble) {
    // Fewer bytes than a header are plain data.
    if (firstBytes.size() < static_cast<std::size_t>(mb::kSize)) return true;
    // A header's first byte (its version) is 0; most data, text above all,
    // is told from a header by that byte alone.
    if (firstBytes[mb::kVersion] != 0) return true;
    auto block = NewHeaderBlock();
    block->SetStringValue(0, mb::kSize, firstBytes.substr(0, mb::kSize));
    if (z_MBHdrLevel(block) > 0) {
      // Forks are padded to multiples of 128 behind the header.
      const std::uint32_t dataLength = mb::BigEndian32(*block, mb::kDataForkLength);
      rsrcForkOffset = mb::kSize + mb::PaddedForkLength(dataLength);
      macHeader = block;
    }
    return true;
  }

  auto built = NewHeaderBlock();
  macHeader = built;
  // Judged by the rule pairing took the companion by, so that only a
  // companion whose every entry has bytes of its own is read as one.
  std::string why;
  const std::optional<ad::Layout> layout =
      ad::ReadLayout(firstBytes, headerUInt32(zip::central::kSize), why);
  if (!layout) {
    errmsg = why;
    return false;
  }
  if (layout->finderInfoAt) {
    const auto offset = static_cast<std::int32_t>(*layout->finderInfoAt);
    const platform::MemoryBlock info(firstBytes.substr(static_cast<std::size_t>(offset), ad::kFinderInfoSize));
    built->SetStringValue(mb::kType, ad::kFileInfoSize, info.StringValue(0, ad::kFileInfoSize));
    built->SetByte(mb::kScript, info.Byte(ad::kFinderInfoScript));
    built->SetByte(mb::kExtendedFlags, info.Byte(ad::kFinderInfoExtendedFlags));
    built->SetByte(mb::kFinderFlagsLow, built->Byte(mb::kFinderFlagsLowOld));
    built->SetByte(mb::kFinderFlagsLowOld, 0);
  }
  rsrcForkOffset = layout->forkAt;
  mb::SetBigEndian32(*built, mb::kRsrcForkLength, layout->forkLength);

  std::int32_t accessTime = 0;
  std::int32_t modTime = 0;
  if (extra && extra->GetUnixTimes(accessTime, modTime)) {
    auto* self = dynamic_cast<ZipEntry*>(this);
    const std::int64_t offsetSeconds = self ? 60LL * self->UTCOffsetInMinutes() : 0;
    const auto macTime =
        static_cast<std::uint32_t>(static_cast<std::int64_t>(modTime) + kMacEpochOffset + offsetSeconds);
    mb::SetBigEndian32(*built, mb::kCreationDate, macTime);
    mb::SetBigEndian32(*built, mb::kModificationDate, macTime);
  }
  return true;
}

}  // namespace archive
