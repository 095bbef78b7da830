#include "archive/entries/ZipExtraField.h"

#include <utility>

#include "archive/engine/ZipArchiveData.h"
#include "archive/entries/ZipRecords.h"

namespace archive {
using zip::GetUInt16;
using zip::GetUInt32;

ZipExtraField::ZipExtraField(std::shared_ptr<ZipArchiveData> archiveData, std::string_view raw)
    : d(std::move(archiveData)), data(raw) {
  const std::size_t n = data.size();
  // A record of size 0, or one that runs past the field, ends the scan: what
  // follows it cannot be framed reliably.
  for (std::size_t p = 0; p + 4 < n;) {
    const std::size_t size = GetUInt16(data, p + 2);
    if (size < 1 || p + size + 4 > n) break;
    const std::uint16_t id = GetUInt16(data, p);
    if (size >= 12 && GetUInt32(data, p + 4) == kZipItTag &&
        (id == kZipItWithName || id == kZipItWithoutName)) {
      zpit_rec = static_cast<std::int32_t>(p);  // the last ZipIt record wins
    }
    p += size + 4;
  }
  if (zpit_rec < 0 && n == 12 && GetUInt32(data, 0) == kUnixType1Short) {
    hasUXonly = true;
    accTime = static_cast<std::int32_t>(GetUInt32(data, 4));
    modTime_ = static_cast<std::int32_t>(GetUInt32(data, 8));
  }
}

std::string ZipExtraField::AsData() const { return data; }

bool ZipExtraField::GetTypeCreatorName(std::string& type, std::string& creator,
                                       platform::Text& name) const {
  if (data.empty() || zpit_rec < 0) return false;
  const auto rec = static_cast<std::size_t>(zpit_rec);
  const std::uint16_t id = GetUInt16(data, rec);
  const std::uint16_t size = GetUInt16(data, rec + 2);
  if (!(id == kZipItWithName && size >= 13) && !(id == kZipItWithoutName && size >= 12)) {
    return false;
  }
  std::string rawName;
  std::size_t k = 0;
  if (id == kZipItWithName) {
    const std::size_t length = static_cast<unsigned char>(data[rec + 8]);
    k = length + 1;
  }
  // The name's length byte is not checked against the record's size by the
  // writer of the record; a name that pushes the codes past the field makes
  // the record unusable instead of reading beyond the field.
  if (rec + 16 + k > data.size()) return false;
  if (k > 0) rawName = data.substr(rec + 9, k - 1);
  type = data.substr(rec + 8 + k, 4);
  creator = data.substr(rec + 12 + k, 4);
  name = d->decodeFromZip(rawName);
  return true;
}

bool ZipExtraField::GetUnixTimes(std::int32_t& accessTime, std::int32_t& modTime) const {
  if (accTime == 0) return false;
  accessTime = accTime;
  modTime = modTime_;
  return true;
}

bool ZipExtraField::IsLocked() const { return locked; }

bool ZipExtraField::IsUnixType1Only() const { return hasUXonly; }

void ZipExtraField::Lock() { locked = true; }

}  // namespace archive
