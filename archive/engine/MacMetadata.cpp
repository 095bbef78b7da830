// Mac metadata records: the 128-byte MacBinary III header that leads a
// MacBinary member's data, and the ZipIt extra-field record that carries a
// file's type and creator codes (and, in one form, its name).

#include <algorithm>
#include <optional>

#include "archive/engine/ZipArchive.h"
#include "archive/entries/MacBinaryHeader.h"
#include "archive/entries/ZipExtraField.h"
#include "archive/entries/ZipRecords.h"
#include "io/clsCRC16.h"
#include "platform/Exceptions.h"
#include "platform/FileManager.h"
#include "platform/FolderItem.h"
#include "platform/MemoryBlock.h"

namespace archive {

namespace {

namespace mb = macbinary;

constexpr std::int32_t kFXInfoScript = 24;  // fdScript in the Finder information

// Type and creator codes are four bytes; a missing code is four zero bytes.
std::string fourBytes(const std::string& code) {
  // Longer codes are cut to their first four bytes and shorter ones are padded with zero bytes:
  // "AB" becomes "AB\0\0", and an empty code becomes four zero bytes.
  std::string bytes = code.substr(0, 4);
  bytes.resize(4, '\0');
  return bytes;
}

// An empty code and one made of four zero bytes both count as missing.
bool isZeroCode(const std::string& code) { return fourBytes(code) == std::string(4, '\0'); }

}  // namespace

// Shared by the MacBinary header overloads of ZipArchive. When file is null, only the given name,
// codes, dates and lengths are written, with no lock, script or Finder flags.
ZipArchiveBase::MemoryBlockPtr ZipArchiveBase::z_makeMBHdr(
    std::uint64_t dataLength, std::int32_t rsrcLength, const std::string& name,
    const std::string& type, const std::string& creator, DatePtr creationDate,
    DatePtr modificationDate, FolderItemPtr file) {
  if (name.empty()) throw platform::RuntimeException("MacBinary header needs a name");
  std::string headerName = name;
  std::uint8_t script = 0;
  std::optional<platform::FinderInfo> finder;
  if (file) {
    platform::FinderInfo info;
    // Without Finder information the catalog counts as unavailable.
    if (platform::GetFinderInfo(*file, info) == platform::kNoErr && !info.IsEmpty()) {
      finder = info;
      // The file's own spelling of its name, and its script byte, are used only when the given
      // name matches that name ignoring case; otherwise the given name is kept and the script
      // stays 0.
      if (platform::EqualsIgnoringCase(name, file->Name())) {
        headerName = file->Name();
        script = info.bytes[kFXInfoScript];
      }
    }
  }

  auto header = std::make_shared<platform::MemoryBlock>(mb::kSize);
  // All multi-byte fields are written big-endian.
  header->SetLittleEndian(false);
  // A longer name is cut to mb::kMaxName bytes, and the length byte and the name field both use
  // the cut length.
  const auto nameLength =
      static_cast<std::int32_t>(std::min<std::size_t>(headerName.size(), mb::kMaxName));
  header->SetUInt8Value(mb::kNameLength, static_cast<std::uint8_t>(nameLength));
  header->SetStringValue(mb::kName, nameLength, headerName);
  header->SetStringValue(mb::kType, 4, fourBytes(type));
  header->SetStringValue(mb::kCreator, 4, fourBytes(creator));
  // A null date leaves its field unwritten.
  if (creationDate)
    header->SetInt32Value(mb::kCreationDate, z_dblToLong(creationDate->TotalSeconds()));
  if (modificationDate)
    header->SetInt32Value(mb::kModificationDate, z_dblToLong(modificationDate->TotalSeconds()));
  if (file) {
    if (file->Locked()) header->SetUInt8Value(mb::kProtected, 1);
    header->SetUInt8Value(mb::kScript, script);
    if (finder) {
      const std::uint16_t flags = finder->FinderFlags();
      // The low bit of the high flag byte is cleared, so flags 0x4123 are stored as 0x40 and 0x23.
      header->SetUInt8Value(mb::kFinderFlagsHigh, static_cast<std::uint8_t>((flags >> 8) & 0xFE));
      header->SetUInt8Value(mb::kFinderFlagsLow, static_cast<std::uint8_t>(flags & 0xFF));
    } else if (!file->Visible()) {
      header->SetUInt8Value(mb::kFinderFlagsHigh, static_cast<std::uint8_t>(mb::kFinderInvisible >> 8));
    }
  }
  // Only the low 32 bits of the data length fit, so 0x100000010 is stored as 0x10.
  header->SetUInt32Value(mb::kDataForkLength, static_cast<std::uint32_t>(dataLength & 0xFFFFFFFF));
  header->SetInt32Value(mb::kRsrcForkLength, rsrcLength);
  header->SetStringValue(mb::kSignature, 4, mb::kSignatureText);
  header->SetUInt8Value(mb::kWriterVersion, 0x82);
  header->SetUInt8Value(mb::kMinVersion, 0x81);
  // The CRC covers the bytes before mb::kCrc, so it is computed after every other field is set, on
  // the finished header.
  header->SetUInt16Value(mb::kCrc, io::clsCRC16::CCITT(*header, 0, mb::kCrc));
  return header;
}

ZipArchive::MemoryBlockPtr ZipArchive::MakeMacBinaryHeader(FolderItemPtr file) {
  if (!file) throw platform::NilObjectException();
  // The resource fork length is clamped to the largest int32 so that the cast cannot turn it
  // negative.
  const auto rsrcLength =
      static_cast<std::int32_t>(std::min<std::uint64_t>(file->ResourceForkLength(), 0x7FFFFFFF));
  return MakeMacBinaryHeader(file, file->Length(), rsrcLength, file->Name());
}

ZipArchive::MemoryBlockPtr ZipArchive::MakeMacBinaryHeader(FolderItemPtr file,
                                                           std::uint64_t dataLength,
                                                           std::int32_t rsrcLength,
                                                           const std::string& name) {
  if (!file) throw platform::NilObjectException();
  return z_makeMBHdr(dataLength, rsrcLength, name, file->Type(), file->Creator(),
                     file->CreationDate(), file->ModificationDate(), file);
}

ZipArchive::MemoryBlockPtr ZipArchive::MakeMacBinaryHeader(
    std::uint64_t dataLength, std::int32_t rsrcLength, const std::string& name,
    const std::string& type, const std::string& creator, DatePtr creationDate,
    DatePtr modificationDate) {
  return z_makeMBHdr(dataLength, rsrcLength, name, type, creator, std::move(creationDate),
                     std::move(modificationDate), nullptr);
}

ZipArchive::ExtraFieldPtr ZipArchive::MakeZipExtraField(FolderItemPtr file) {
  if (!file) throw platform::NilObjectException();
  // The file's own name is passed, so the result can be null only when that name is empty.
  return MakeZipExtraField(file, file->Name());
}

ZipArchive::ExtraFieldPtr ZipArchive::MakeZipExtraField(FolderItemPtr file,
                                                        const std::string& name) {
  if (!file) throw platform::NilObjectException();
  // With an empty name, a folder gets no record and null is returned, as does a file whose type
  // and creator are both missing. Any nonempty name always gets a record.
  if (name.empty()) {
    if (file->IsFolder()) return nullptr;
    if (isZeroCode(file->Type()) && isZeroCode(file->Creator())) return nullptr;
  }
  return MakeZipExtraField(file->Type(), file->Creator(), name);
}

ZipArchive::ExtraFieldPtr ZipArchive::MakeZipExtraField(const std::string& rawBytes) {
  return std::make_shared<ZipExtraField>(d, rawBytes);
}

ZipArchive::ExtraFieldPtr ZipArchive::MakeZipExtraField(const std::string& type,
                                                        const std::string& creator,
                                                        const std::string& name) {
  // A non-ASCII name is program text and is stored in the archive encoding;
  // the record's one length byte holds at most 255 bytes of it.
  std::string nameBytes = zip::HasNonASCII(name) ? d->encodeUtf8ForZip(name) : name;
  if (nameBytes.size() > 255) nameBytes.resize(255);
  std::string record;
  const bool named = !nameBytes.empty();
  // The name part is one length byte plus the name bytes.
  const std::size_t namePart = named ? nameBytes.size() + 1 : 0;
  zip::AppendUInt16(record,
                    named ? ZipExtraField::kZipItWithName : ZipExtraField::kZipItWithoutName);
  // The data size is the 4-byte tag, plus the 4-byte type and 4-byte creator, plus the name part:
  // the name "abc" gives 12 + 4 = 16.
  zip::AppendUInt16(record, static_cast<std::uint16_t>(12 + namePart));
  zip::AppendUInt32(record, ZipExtraField::kZipItTag);
  if (named) {
    // This fits in one byte because the name was cut to 255 bytes above.
    record += static_cast<char>(nameBytes.size());
    record += nameBytes;
  }
  record += fourBytes(type);
  record += fourBytes(creator);
  // The finished bytes, ID and size included, are wrapped as a ZipExtraField by the raw-bytes
  // overload.
  return MakeZipExtraField(record);
}

}  // namespace archive
