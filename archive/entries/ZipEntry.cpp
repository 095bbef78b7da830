/*
 * Reads and writes the central directory record that each member's entry keeps in a memory block,
 * and reads the member's local extra field from the archive's shared stream. Readers take fields
 * at the zip::central offsets. Each public writer first asks changeRefused, then changes the
 * record and sets the shared data's dirty mark. The comment and extra-field writers also set
 * recordFieldsChanged. Entries are made only through Create. ExtraField moves the shared stream
 * and puts it back before it returns.
 */
#include "archive/entries/ZipEntry.h"

#include <ctime>

#include "archive/engine/ZipArchiveData.h"
#include "archive/entries/ZipRecords.h"
#include "platform/BinaryStream.h"
#include "platform/Date.h"
#include "platform/Exceptions.h"
#include "platform/MemoryBlock.h"

namespace archive {
namespace {

namespace central = zip::central;

// Puts the shared archive stream back where it was, whichever way we leave.
class StreamPositionKeeper {
 public:
  // Records the position on construction, so the destructor restores it even when a read throws or
  // an early return leaves the stream elsewhere.
  explicit StreamPositionKeeper(platform::BinaryStream& stream)
      : stream_(stream), position_(stream.Position()) {}
  ~StreamPositionKeeper() { stream_.SetPosition(position_); }
  StreamPositionKeeper(const StreamPositionKeeper&) = delete;
  StreamPositionKeeper& operator=(const StreamPositionKeeper&) = delete;

 private:
  platform::BinaryStream& stream_;
  std::uint64_t position_;
};

}  // namespace

std::shared_ptr<ZipEntry> ZipEntry::Create(std::shared_ptr<ZipArchiveData> d,
                                           MemoryBlockPtr header, std::string_view rawName,
                                           ZipExtraFieldPtr extra, std::string_view rawComment) {
  // Made with its shared count in one block: an opened archive makes one
  // entry per member. The local class may use the private constructor.
  struct Made final : ZipEntry {};
  // Constructor, not the constructor proper, takes the record, name, extra field and comment once
  // the object exists.
  std::shared_ptr<ZipEntry> entry = std::make_shared<Made>();
  entry->Constructor(std::move(d), std::move(header), rawName, std::move(extra), rawComment);
  return entry;
}

// --- record readers

std::uint32_t ZipEntry::CompressedSize() { return headerUInt32(central::kCompressedSize); }

std::uint32_t ZipEntry::Size() { return headerUInt32(central::kSize); }

std::int32_t ZipEntry::CompressionMethod() { return headerUInt16(central::kMethod); }

std::int32_t ZipEntry::ExternalFileAttributes() {
  return static_cast<std::int32_t>(headerUInt32(central::kExternalAttributes));
}

std::int32_t ZipEntry::OSMadeBy() { return header->UInt8Value(central::kHostSystem); }

bool ZipEntry::IsEncrypted() { return (headerUInt16(central::kFlags) & zip::kFlagEncrypted) != 0; }

bool ZipEntry::IsTextFile() { return (headerUInt16(central::kInternalAttributes) & 1) != 0; }

bool ZipEntry::IsDirectory() { return isFolder; }

// Only stored or deflated members that are neither encrypted nor folders can be extracted; any
// other method gives false.
bool ZipEntry::CanExtract() {
  const std::int32_t method = CompressionMethod();
  return (method == zip::kMethodStored || method == zip::kMethodDeflated) && !IsEncrypted() &&
         !IsDirectory();
}

std::shared_ptr<platform::Date> ZipEntry::Time() {
  const unsigned time = headerUInt16(central::kTime);
  const unsigned date = headerUInt16(central::kDate);
  // A record with both MS-DOS fields zero has no time, so null rather than a date.
  if (time == 0 && date == 0) return nullptr;
  // MS-DOS packing: the date holds year − 1980 in bits 9–15, month in 5–8, day in 0–4; the time
  // holds hours in 11–15, minutes in 5–10, seconds ÷ 2 in 0–4. Time 0x6000 gives 12:00:00.
  return std::make_shared<platform::Date>(platform::Date::FromFields(
      static_cast<int>((date >> 9) + 1980), static_cast<int>((date >> 5) & 0x0F),
      static_cast<int>(date & 0x1F), static_cast<int>(time >> 11),
      static_cast<int>((time >> 5) & 0x3F), static_cast<int>((time & 0x1F) * 2)));
}

// The offset of the machine's current local time, not of the entry's stored time; e.g. tm_gmtoff
// 3600 gives 60.
std::int32_t ZipEntry::UTCOffsetInMinutes() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return static_cast<std::int32_t>(local.tm_gmtoff / 60);
}

// --- record writers. The archive rewrites its directory only when marked
// modified, so each change to the record marks it; otherwise the change would
// be lost at close unless something else happened to mark the archive. An
// archive that takes no changes refuses them all.

void ZipEntry::setHeaderUInt16(std::int32_t offset, std::uint16_t value) {
  // Callers check changeRefused first; this helper itself writes unconditionally.
  header->SetUInt16Value(offset, value);
  d->dirty = true;
}

void ZipEntry::setHeaderUInt32(std::int32_t offset, std::uint32_t value) {
  header->SetUInt32Value(offset, value);
  d->dirty = true;
}

void ZipEntry::SetExternalFileAttributes(std::int32_t attributes) {
  if (changeRefused()) return;
  setHeaderUInt32(central::kExternalAttributes, static_cast<std::uint32_t>(attributes));
}

void ZipEntry::SetOSMadeBy(std::int32_t os) {
  if (changeRefused()) return;
  // Only the low byte of os is kept, so 259 is written as 3.
  header->SetUInt8Value(central::kHostSystem, static_cast<std::uint8_t>(os & 0xFF));
  d->dirty = true;
}

void ZipEntry::SetTextFileFlag(bool isText) {
  if (changeRefused()) return;
  const std::uint16_t attributes = headerUInt16(central::kInternalAttributes);
  // Only bit 0 of the internal attributes changes; masking with 0xFFFE clears it and keeps the
  // other bits.
  setHeaderUInt16(central::kInternalAttributes, static_cast<std::uint16_t>(
                                                    isText ? attributes | 1u : attributes & 0xFFFEu));
}

// --- names, comment, extra fields

platform::Text ZipEntry::RawPath() { return decodedName(); }

platform::Text ZipEntry::Name() {
  std::vector<platform::Text> path = pathComponents();
  // An entry whose path has no components gets an empty text in its name encoding.
  return path.empty() ? platform::Text(std::string(), nameEncoding) : std::move(path.back());
}

void ZipEntry::GetPath(std::vector<platform::Text>& components) { components = pathComponents(); }

bool ZipEntry::SameRawPath(const platform::Text& rawPath) {
  // The text is first encoded as the archive encodes stored names, then compared ignoring case
  // with the stored encoded name.
  return platform::EqualsIgnoringCase(d->encodeForZip(rawPath), zipEncName);
}

platform::Text ZipEntry::Comment() {
  return commentTexts ? commentTexts->decoded : platform::Text(std::string(), nameEncoding);
}

void ZipEntry::SetComment(const platform::Text& comment) {
  if (changeRefused()) return;
  // Both the decoded comment and its archive encoding are kept, so reading the comment needs no
  // decoding and writing needs no encoding.
  commentTexts = std::make_unique<CommentTexts>(CommentTexts{comment, d->encodeForZip(comment)});
  d->dirty = true;
  d->recordFieldsChanged = true;
}

ZipExtraFieldPtr ZipEntry::ExtraFieldInCentralDir() {
  if (!extra->IsLocked()) {
    // Only a locked field is handed out, so a caller cannot change the entry's field behind its
    // back.
    throw platform::RuntimeException("The central extra field must be locked");
  }
  return extra;
}

void ZipEntry::SetExtraFieldInCentralDir(ZipExtraFieldPtr field) {
  if (changeRefused()) return;
  // A null field stands for none and becomes an empty field, which sets the record's length to 0.
  if (!field) field = std::make_shared<ZipExtraField>(d, std::string_view());
  // The record's length field holds 16 bits: a longer field is refused here,
  // as every road that writes one refuses it (the note comes with the shared
  // record's bounds), and the entry keeps its own.
  const std::size_t length = field->AsData().size();
  if (length > zip::kMaxFieldLength) {
    errmsg = "Extra field is too long" + FieldLengthLimitNote();
    return;
  }
  // Locked before it is kept, so the caller's pointer can no longer change the bytes whose length
  // the record now holds.
  field->Lock();
  extra = std::move(field);
  setHeaderUInt16(central::kExtraLength, static_cast<std::uint16_t>(length));
  d->recordFieldsChanged = true;
}

ZipExtraFieldPtr ZipEntry::ExtraField() {
  const std::shared_ptr<platform::BinaryStream> stream = d->zipStream;
  if (!stream) {
    errmsg = std::string(kArchiveClosedText);
    return nullptr;
  }
  StreamPositionKeeper keeper(*stream);
  // The local header lives in the archive at the offset the central record holds; its signature is
  // checked before any of its lengths is trusted.
  const std::uint64_t start = headerUInt32(central::kLocalHeaderOffset);
  stream->SetPosition(start);
  if (stream->ReadUInt32() != zip::kLocalHeaderSignature) {
    errmsg = zip::kBadLocalHeaderSignature;
    return nullptr;
  }
  stream->SetPosition(start + static_cast<std::uint64_t>(zip::local::kNameLength));
  const std::uint16_t nameLength = stream->ReadUInt16();
  const std::uint16_t extraLength = stream->ReadUInt16();
  // The name comes between the two lengths and the extra field, so it is skipped to reach the
  // field's bytes.
  stream->SetPosition(stream->Position() + nameLength);
  auto field = std::make_shared<ZipExtraField>(d, stream->Read(extraLength));
  // Locked like the central field; it is a copy of the local bytes, so changing it would not
  // change the archive.
  field->Lock();
  return field;
}

// --- options and error text

void ZipEntry::EnableFileLocking(bool enable) { lockFiles = enable; }

void ZipEntry::EnableMacBinary1Detection(bool enable) { supportMB1 = enable; }

// A copy of the last failure's text.
std::string ZipEntry::ErrorMessage() { return errmsg; }

}  // namespace archive
