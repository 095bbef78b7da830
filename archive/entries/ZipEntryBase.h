#pragma once

// The state of one archive member and the internal operations that the
// archive engine and extraction share.
//
// The member's 46-byte central directory record is one memory block held by
// shared ownership: the engine keeps patching it after the entry exists (CRC,
// sizes and local header offset once the data is written, the offset again
// when compacting, the three lengths when the directory is written), so every
// accessor reads the record's current contents and nothing is cached.
//
// Ownership: an entry holds its archive's shared record (ZipArchiveData), and
// that record holds the entry list. The archive breaks this cycle when it is
// closed or destroyed by emptying the list; entries themselves never refer
// back to the archive object. An AppleDouble companion is owned by the entry it
// belongs to and refers to nothing in return.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/entries/ErrorText.h"
#include "archive/entries/ZipExtraField.h"
#include "platform/TextEncoding.h"

namespace platform {
class MemoryBlock;
class FolderItem;
}  // namespace platform

namespace io {
class SeqDataOutputStream;
}  // namespace io

namespace archive {

class ZipArchiveData;
class ZipEntry;

class ZipEntryBase {
 public:
  using MemoryBlockPtr = std::shared_ptr<platform::MemoryBlock>;
  using OutputPtr = std::shared_ptr<io::SeqDataOutputStream>;

  virtual ~ZipEntryBase();
  ZipEntryBase(const ZipEntryBase&) = delete;
  ZipEntryBase& operator=(const ZipEntryBase&) = delete;

  // Sets the entry up from its record (kept by reference, not copied; null
  // gives 46 zero bytes), stored name, central extra field (null gives an
  // empty locked one; a given field is kept as it is, the engine locks it) and
  // stored comment. d must not be null.
  virtual void Constructor(std::shared_ptr<ZipArchiveData> d, MemoryBlockPtr header,
                           std::string_view rawName, ZipExtraFieldPtr extra,
                           std::string_view rawComment);

  // The record block itself, for the engine to read and patch.
  virtual MemoryBlockPtr z_Header() const;
  // Whether the entry was made by the archive whose record data is.
  bool z_belongsTo(const ZipArchiveData& data) const { return d.get() == &data; }
  // Name and comment bytes exactly as stored in the archive.
  virtual std::string z_origEncodedComment() const;
  virtual std::string z_origEncodedName() const;
  // Makes companion this entry's AppleDouble companion and marks it as one.
  // A null companion raises NilObjectException.
  virtual void z_setAppleDoubleEntry(std::shared_ptr<ZipEntry> companion);

  // The name marks an AppleDouble companion: its last component begins with
  // "._" or its first component is exactly "__MACOSX".
  bool z_hasDittoName = false;

  // Texts that extraction sets and reads back: a member read while its
  // archive is closed, a refused write, and a companion's failure (its own
  // text follows), by which a refused resource fork is told apart.
  static constexpr std::string_view kArchiveClosedText = "Archive is closed";
  // Followed by the system's reason for a read of the archive that failed.
  static constexpr std::string_view kArchiveReadFailedText = "Incomplete: the archive could not be read: ";
  static constexpr std::string_view kWriteFailedText = "File write error (disk full?)";
  static constexpr std::string_view kMacDataDamagedText = "Mac meta data is damaged: ";
  // The text of an extraction the listener asked to stop.
  static constexpr std::string_view kAbortedText = "Aborted";

  // The zlib stream header (0x78 0x9C) that extraction puts before a member's
  // raw deflate data; every entry set-up makes it again if it is missing or
  // was changed.
  static inline MemoryBlockPtr zlib_prefix;

 protected:
  ZipEntryBase() = default;

  // Gives an extracted file back its Mac name when the archive writer had to
  // clean that name on the way in, and the file still bears the cleaned form.
  virtual void z_adjustMacFilename(const platform::Text& macName, std::int32_t scriptCode,
                                   std::shared_ptr<platform::FolderItem> file);
  // Derives isFolder and z_hasDittoName from the decoded name, and fixes
  // how a ":" in it reads for the path components.
  virtual void z_checkRawPath();
  // CRC-16/XMODEM of the block's first length bytes: the MacBinary header checksum.
  virtual std::int32_t z_CRC(MemoryBlockPtr block, std::int32_t length);
  // 0 when the 128 bytes are no MacBinary header, else its generation: 1 to 3,
  // or 4 for a MacBinary III header that asks for a newer reader.
  virtual std::int32_t z_MBHdrLevel(MemoryBlockPtr header);
  virtual void z_setError(std::int32_t code);
  // True, with the archive's answer as errmsg, when the archive takes no
  // changes now (opened read-only, stopped by a failed write, closed): a
  // setter then leaves the entry as it was, so what is listed and what a
  // later directory write would put in the file stay the same.
  bool changeRefused();
  // The code z_setError tells as data that ended before their length.
  static constexpr std::int32_t kIncompleteCode = -1;
  virtual void z_setup();
  // The 32 bits of v read as an unsigned number.
  virtual double z_ulongToDouble(std::int32_t v);
  // z_unzip's checks that need nothing but the member's records: its local
  // header where the directory record says and agreeing with it, no
  // encryption, a method it reads, stored sizes that agree. Made with the
  // arguments z_unzip gets, so a caller can refuse the member before it
  // touches any output. False with errmsg set as z_unzip sets it;
  // nothingToRead when only a Mac header was asked for and the member is too
  // short to hold one. On success the stream stands at the member's data.
  virtual bool z_checkRecords(bool decodeMacData, bool headerOnly, bool& nothingToRead);
  // Reads the member out of the open archive into the outputs (opened, filled
  // and closed here; either may be null), checking its length and CRC-32.
  // decodeMacData splits MacBinary data into its forks and applies the
  // AppleDouble companion; headerOnly stops after the Mac header. False with
  // errmsg set on failure; aborted tells of a stop asked by the monitor.
  virtual bool z_unzip(OutputPtr dataOut, OutputPtr rsrcOut, bool decodeMacData,
                       bool headerOnly, MemoryBlockPtr& macHeader, bool ignoreBadMacData,
                       bool& aborted);
  // One run of z_unzip, stage by stage (ZipEntryUnzip.cpp).
  class UnzipCall;
  // Sets errmsg for damaged data: z_setError's text for zlib's damage code,
  // then what the damage is.
  void setDamaged(const std::string& what);
  // The member's first bytes as a MacBinary header (classified; plain data is
  // no failure) or, with appleDouble, as AppleDouble data made into one; sets
  // the resource fork's offset within the data. False for damaged AppleDouble data.
  virtual bool z_unzipMBHdr(bool appleDouble, std::string_view firstBytes,
                            MemoryBlockPtr& macHeader, std::int64_t& rsrcForkOffset);

  // The stored name tagged with the archive encoding it was read in.
  platform::Text decodedName() const { return platform::Text(zipEncName, nameEncoding); }
  // The decoded name's components, outermost first: no empty ones, and a
  // "." only as the last. Split anew at each call: an archive of many
  // members would otherwise hold every name twice more.
  std::vector<platform::Text> pathComponents() const;

  // Reads the 16- and 32-bit little-endian fields of the record.
  std::uint16_t headerUInt16(std::int32_t offset) const;
  std::uint32_t headerUInt32(std::int32_t offset) const;

  // The flags stand together: an archive holds an entry per member, and
  // each flag placed alone would cost a word of padding.
  std::shared_ptr<ZipEntry> appleDoubleEntry;
  std::shared_ptr<ZipArchiveData> d;
  ErrorText errmsg;
  ZipExtraFieldPtr extra;
  MemoryBlockPtr header;
  double maxIntPlus1 = 0.0;
  // The encoding the stored name was read in; the archive's may change later.
  platform::TextEncoding nameEncoding = platform::Encodings::UTF8();
  bool endsPrematurely = false;
  bool isFolder = false;
  bool lockFiles = false;
  bool supportMB1 = false;
  bool thisIsTheAppleDoubleEntry = false;
  // A ":" in the name reads as "/" in the path components (else as "-").
  bool colonReadsAsSlash = false;
  std::string zipEncName;
  // The comment as given and as stored; most members have none, so an
  // entry holds these only once either is set or read non-empty.
  struct CommentTexts {
    platform::Text decoded;
    std::string stored;
  };
  std::unique_ptr<CommentTexts> commentTexts;

 private:
  struct NameShape {
    bool isFolder = false;
    bool hasDittoName = false;
  };
  // Walks the decoded name once: its shape and, when components is given,
  // its path components.
  NameShape splitName(std::vector<platform::Text>* components) const;
};

}  // namespace archive
