/*
 * Holds the base engine's small helpers: creating the shared archive data, the misuse checks,
 * turning a lookup path into its stored form, the current write position, building a central
 * record from a local header, and copying memory blocks. The path helpers run in a fixed order:
 * z_pathToEncName first reduces the path with z_storedPath, then encodes the result.
 */
#include "archive/engine/ZipArchiveBase.h"

#include <cmath>

#include "archive/entries/ZipConfig.h"
#include "archive/entries/ZipEntry.h"
#include "archive/entries/ZipRecords.h"
#include "io/ZipSeqOutputStream.h"
#include "platform/BinaryStream.h"
#include "platform/Exceptions.h"
#include "platform/MemoryBlock.h"

namespace archive {

ZipArchiveBase::ZipArchiveBase() { z_setup(); }

ZipArchiveBase::~ZipArchiveBase() = default;

void ZipArchiveBase::z_setup() {
  d = std::make_shared<ZipArchiveData>();
  d->copyChunkSize = 16384;
}

void ZipArchiveBase::requireEntries() const {
  if (!entriesRead) throw platform::RuntimeException();
}

void ZipArchiveBase::requireEntryIndex(std::int32_t index, std::int32_t last) {
  if (index < 1 || index > last)
    throw platform::OutOfBoundsException("entry index " + std::to_string(index));
}

std::string_view ZipArchiveBase::z_storedPath(std::string_view path) {
  if (path.empty()) return "/";
  // The size check keeps a lone "/" as the root's name, and only one slash is dropped: "/a/b"
  // becomes "a/b", and "//a" becomes "/a".
  if (path.size() > 1 && path.front() == '/') path.remove_prefix(1);
  return path;
}

std::string ZipArchiveBase::z_pathToEncName(const std::string& path) {
  return d->encodeUtf8ForZip(z_storedPath(path));
}

std::uint64_t ZipArchiveBase::z_zipStreamPos() {
  if (writeSequentially) {
    // This falls back to Position() when the stream is not a ZipSeqOutputStream.
    const auto seq = std::dynamic_pointer_cast<io::ZipSeqOutputStream>(d->zipStream);
    if (seq) return seq->SeqStreamLength();
  }
  return d->zipStream->Position();
}

ZipConfig::LongFileHeader ZipArchiveBase::z_convertShortToLongHeader(
    const ZipConfig::ShortFileHeader& local) {
  // Fields with no local-header counterpart keep whatever LongFileHeader's default construction
  // gives them.
  ZipConfig::LongFileHeader central;
  central.signature = local.signature;
  central.versionNeeded = local.versionNeeded;
  central.flags = local.flags;
  central.method = local.method;
  central.modTime = local.modTime;
  central.modDate = local.modDate;
  central.crc32 = local.crc32;
  central.compressedSize = local.compressedSize;
  central.uncompressedSize = local.uncompressedSize;
  central.fileNameLength = local.fileNameLength;
  central.extraFieldLength = local.extraFieldLength;
  return central;
}

std::int32_t ZipArchiveBase::z_dblToLong(double value) {
  // The bound keeps the int64 cast from overflowing. Only the low 32 bits then remain, so
  // 4294967297.7 becomes 4294967297 and then 1.
  if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return 0;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(
      static_cast<std::uint64_t>(static_cast<std::int64_t>(std::trunc(value)))));
}

ZipArchiveBase::MemoryBlockPtr ZipArchiveBase::z_cloneMB(const MemoryBlockPtr& block) {
  if (!block) throw platform::NilObjectException();
  if (block->Size() == 0) return nullptr;
  auto copy = std::make_shared<platform::MemoryBlock>(std::string_view(block->ToString()));
  copy->SetLittleEndian(block->LittleEndian());
  return copy;
}

}  // namespace archive
