#pragma once

// The extra field of one archive member (central or local): a run of records,
// each a 16-bit header ID, a 16-bit data size and that many bytes. Two kinds
// are read out of it: the ZipIt record (Mac type, creator and name) and a lone
// Info-ZIP Unix record of type 1 (access and modification times).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/TextEncoding.h"

namespace archive {

class ZipArchiveData;

class ZipExtraField {
 public:
  static constexpr std::uint16_t kZipItWithName = 0x2605;
  static constexpr std::uint16_t kZipItWithoutName = 0x2705;
  static constexpr std::uint32_t kZipItTag = 0x5449505A;        // "ZPIT"
  static constexpr std::uint32_t kUnixType1Short = 0x00085855;  // "UX", size 8

  // Keeps a copy of raw and finds the records it knows; malformed records end
  // the scan and are no error. d must not be null.
  ZipExtraField(std::shared_ptr<ZipArchiveData> d, std::string_view raw);
  virtual ~ZipExtraField() = default;

  // The field's bytes exactly as given.
  virtual std::string AsData() const;
  // True with all three filled from the field's last ZipIt record when that
  // record is usable; otherwise false with the outputs untouched, also when
  // an earlier record would have been usable. type and creator are raw
  // 4-byte codes; name carries the archive's name encoding.
  virtual bool GetTypeCreatorName(std::string& type, std::string& creator,
                                  platform::Text& name) const;
  // True when the field is one Unix record whose access time is not zero.
  virtual bool GetUnixTimes(std::int32_t& accessTime, std::int32_t& modTime) const;
  virtual bool IsLocked() const;
  virtual bool IsUnixType1Only() const;
  // Marks the field read-only for good; an entry's central field is always locked.
  virtual void Lock();

 protected:
  std::int32_t accTime = 0;
  std::shared_ptr<ZipArchiveData> d;
  std::string data;
  bool hasUXonly = false;
  bool locked = false;
  std::int32_t modTime_ = 0;
  std::int32_t zpit_rec = -1;  // offset of the ZipIt record in data, -1 when none
};

using ZipExtraFieldPtr = std::shared_ptr<ZipExtraField>;

}  // namespace archive
