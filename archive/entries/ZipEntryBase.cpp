#include "archive/entries/ZipEntryBase.h"

#include <algorithm>
#include <utility>

#include "archive/engine/ZipArchiveData.h"
#include "archive/entries/ZipConfig.h"
#include "archive/entries/ZipEntry.h"
#include "archive/entries/ZipRecords.h"
#include "io/ZLibInflator.h"
#include "io/clsCRC16.h"
#include "platform/Exceptions.h"
#include "platform/FolderItem.h"
#include "platform/MemoryBlock.h"

namespace archive {

ZipEntryBase::~ZipEntryBase() = default;

void ZipEntryBase::Constructor(std::shared_ptr<ZipArchiveData> archiveData,
                               MemoryBlockPtr record, std::string_view rawName,
                               ZipExtraFieldPtr extraField, std::string_view rawComment) {
  if (!archiveData) throw platform::NilObjectException("An entry needs its archive data");
  // Set up again, a listed entry would change its name and record.
  if (d && changeRefused()) return;
  d = std::move(archiveData);
  header = std::move(record);
  extra = std::move(extraField);
  zipEncName = rawName;
  nameEncoding = d->ArchiveEncoding();
  if (!rawComment.empty()) {
    commentTexts = std::make_unique<CommentTexts>(
        CommentTexts{d->decodeFromZip(rawComment), std::string(rawComment)});
  }
  if (!extra) {
    extra = std::make_shared<ZipExtraField>(d, std::string_view());
    extra->Lock();
  }
  z_checkRawPath();
  z_setup();
}

ZipEntryBase::MemoryBlockPtr ZipEntryBase::z_Header() const { return header; }

std::string ZipEntryBase::z_origEncodedComment() const {
  return commentTexts ? commentTexts->stored : std::string();
}

std::string ZipEntryBase::z_origEncodedName() const { return zipEncName; }

void ZipEntryBase::z_setAppleDoubleEntry(std::shared_ptr<ZipEntry> companion) {
  if (!companion) throw platform::NilObjectException("No AppleDouble companion given");
  if (changeRefused()) return;
  appleDoubleEntry = std::move(companion);
  appleDoubleEntry->thisIsTheAppleDoubleEntry = true;
}

bool ZipEntryBase::changeRefused() {
  if (d->changesRefused.empty()) return false;
  errmsg = d->changesRefused;
  return true;
}

void ZipEntryBase::z_checkRawPath() {
  colonReadsAsSlash = ZipConfig::EmulateOSXRenaming;
  const NameShape shape = splitName(nullptr);
  isFolder = shape.isFolder;
  if (shape.hasDittoName) z_hasDittoName = true;
}

std::vector<platform::Text> ZipEntryBase::pathComponents() const {
  std::vector<platform::Text> components;
  splitName(&components);
  return components;
}

ZipEntryBase::NameShape ZipEntryBase::splitName(std::vector<platform::Text>* components) const {
  NameShape shape;
  const std::string& name = zipEncName;
  const char colonTo = colonReadsAsSlash ? '/' : '-';
  // Whether the first component other than "." (empty or not) is the
  // companions' folder; a leading "/" keeps a name out of it.
  bool firstSeen = false;
  bool firstIsMacFolder = false;
  if (components) {
    // Room for the components at once; counted by their starts, since runs
    // of "/" make none.
    std::size_t starts = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (name[i] != '/' && (i == 0 || name[i - 1] == '/')) ++starts;
    }
    components->reserve(starts);
  }
  // Taken a component at a time rather than a byte at a time; a ":" becomes
  // colonTo, which changes none of the names compared below.
  std::string current;
  std::size_t begin = 0;
  while (begin <= name.size()) {
    const std::size_t slash = std::min(name.find('/', begin), name.size());
    current.assign(name, begin, slash - begin);
    std::replace(current.begin(), current.end(), ':', colonTo);
    const bool last = slash == name.size();
    if (last) {
      if (!current.empty()) {
        if (!firstSeen) firstIsMacFolder = current == "__MACOSX";
        if (components) components->emplace_back(current, nameEncoding);
      }
      break;
    }
    if (slash + 1 == name.size()) shape.isFolder = true;
    if (current != "." && !firstSeen) {
      firstSeen = true;
      firstIsMacFolder = current == "__MACOSX";
    }
    // An empty component ("a//b", a leading "/") names no folder on any
    // disk; kept, a name of thousands of "/" would cost a text for each.
    if (components && !current.empty() && current != ".") {
      components->emplace_back(current, nameEncoding);
    }
    begin = slash + 1;
  }
  shape.hasDittoName = current.starts_with("._") || firstIsMacFolder;
  return shape;
}

void ZipEntryBase::z_setup() {
  maxIntPlus1 = 2147483648.0;
  // Made again only when missing or changed: every entry of an opened
  // archive is set up, and the block is the same for all of them.
  constexpr std::string_view kZlibHeader("\x78\x9C", 2);
  if (!zlib_prefix || zlib_prefix->ToString() != kZlibHeader) {
    zlib_prefix = std::make_shared<platform::MemoryBlock>(kZlibHeader);
  }
  if (!header) header = std::make_shared<platform::MemoryBlock>(zip::kCentralHeaderSize);
}

void ZipEntryBase::z_setError(std::int32_t code) {
  switch (code) {
    case kIncompleteCode: errmsg = "Incomplete"; break;
    case io::ZLibInflator::kDataError: errmsg = "Damaged"; break;
    default: errmsg = "Deflation error: " + std::to_string(code); break;
  }
}

std::int32_t ZipEntryBase::z_CRC(MemoryBlockPtr block, std::int32_t length) {
  if (!block) throw platform::NilObjectException("No header block given");
  return io::clsCRC16::CCITT(*block, 0, length);
}

double ZipEntryBase::z_ulongToDouble(std::int32_t v) {
  return v < 0 ? static_cast<double>(v) + 2.0 * maxIntPlus1 : static_cast<double>(v);
}

void ZipEntryBase::z_adjustMacFilename(const platform::Text& macName, std::int32_t scriptCode,
                                       std::shared_ptr<platform::FolderItem> file) {
  const platform::TextEncoding encoding =
      (scriptCode & 0x80) != 0
          ? platform::GetTextEncoding(static_cast<std::uint32_t>(scriptCode & 0x7F))
          : platform::Encodings::SystemFont();
  const std::vector<platform::Text> path = pathComponents();
  if (encoding.IconvName().empty() || !file || path.empty()) return;
  const platform::Text name(macName.Bytes(), encoding);
  if (name.Empty()) return;
  // File names on disk are UTF-8; the other names are compared by meaning.
  const std::string current = file->Name();
  const std::string target = name.ToUTF8();
  if (platform::EqualsIgnoringCase(current, target)) return;
  if (!platform::EqualsIgnoringCase(current, d->cleanName(name).ToUTF8())) return;
  if (!platform::EqualsIgnoringCase(current, path.back().ToUTF8())) return;
  // The name comes from the archive: a "/" (or a "." or ".." name) would move
  // the file elsewhere instead of renaming it where it is.
  if (!platform::IsPlainChildName(target)) return;
  file->Rename(target);
}

std::uint16_t ZipEntryBase::headerUInt16(std::int32_t offset) const {
  return header->UInt16Value(offset);
}

std::uint32_t ZipEntryBase::headerUInt32(std::int32_t offset) const {
  return header->UInt32Value(offset);
}

}  // namespace archive
