// The entry writer: one member in one pass. The local file header goes out
// first with placeholders, then the data through a sink (the deflater or the
// raw writer), then the CRC-32 and compressed size: patched into the local
// header on a file, or - on a sequential output that cannot seek back - in a
// data descriptor behind the data, with flag bit 3 set in both records.
//
// Deflated data is the deflater's zlib stream without its 2-byte header
// (dropped by the raw writer) and without its 4-byte Adler-32 trailer, which
// is held back here and never reaches the archive.

#include <algorithm>
#include <any>
#include <optional>
#include <string>
#include <utility>

#include "archive/engine/ZipArchiveBase.h"
#include "archive/entries/MacBinaryHeader.h"
#include "archive/entries/ZipConfig.h"
#include "archive/entries/ZipEntry.h"
#include "archive/entries/ZipExtraField.h"
#include "archive/entries/ZipProgressNotifier.h"
#include "archive/entries/ZipRecords.h"
#include "io/SeqDataInputStream.h"
#include "io/ZLibDeflator.h"
#include "io/ZipBinaryStreamWriter.h"
#include "platform/BinaryStream.h"
#include "platform/Date.h"
#include "platform/ExceptionText.h"
#include "platform/Exceptions.h"
#include "platform/MemoryBlock.h"
#include "platform/TextEncoding.h"

namespace archive {

namespace {

namespace mb = macbinary;

constexpr std::size_t kZlibTrailerSize = 4;
constexpr std::size_t kZlibHeaderSize = 2;
// Version needed, flags, method, time and date: alike in both records.
constexpr std::int32_t kSharedFieldsLength = zip::local::kCrc - zip::local::kVersionNeeded;

// Passes the deflater's output on to the raw writer, always keeping the last
// four bytes back: when the stream ends they are its Adler-32 trailer.
class TrailerHoldback {
 public:
  explicit TrailerHoldback(io::ZipBinaryStreamWriter& writer) : writer_(writer) {}

  bool Take(const std::uint8_t* data, std::uint32_t length, std::any& context) {
    held_.append(reinterpret_cast<const char*>(data), length);
    // The raw writer checks the zlib header on its first piece, so that piece
    // must hold both header bytes.
    const std::size_t keep = forwarded_ ? kZlibTrailerSize : kZlibTrailerSize + kZlibHeaderSize;
    if (held_.size() <= keep) return true;
    const std::size_t n = held_.size() - kZlibTrailerSize;
    writer_.WriteFromZLib(reinterpret_cast<const std::uint8_t*>(held_.data()),
                          static_cast<std::uint32_t>(n), context);
    held_.erase(0, n);
    forwarded_ = true;
    return true;
  }

  // After the deflater's finish: what is held must be exactly the trailer.
  void End() const {
    if (!forwarded_ || held_.size() != kZlibTrailerSize)
      throw platform::RuntimeException("deflate stream ended early");
  }

 private:
  io::ZipBinaryStreamWriter& writer_;
  std::string held_;
  bool forwarded_ = false;
};

struct Failure {
  std::int32_t code;
  std::string message;
};

}  // namespace

std::int32_t ZipArchiveBase::z_zip(SourcePtr data, std::int32_t dataLength, SourcePtr rsrc,
                                   std::int32_t rsrcLength, MemoryBlockPtr macBinaryHeader,
                                   const std::string& name, DatePtr date, ExtraFieldPtr extra,
                                   bool compress) {
  auto fail = [this](Failure f) {
    errmsg = std::move(f.message);
    return f.code;
  };
  try {
    const platform::BinaryStreamPtr stream = d->zipStream;
    if (name.empty()) return fail({kBadParameter, "Name must not be empty"});
    if (!stream) throw platform::RuntimeException("archive is not open");
    if (!readyToWrite()) return kStoreFailed;
    // The system's reason (a full disk) goes with a write error.
    const auto writeFailed = [&] {
      const std::int32_t code = fail({kStoreFailed, "Write error, the archived item may be corrupted"});
      if (stream->WriteError() && !stream->LastErrorText().empty()) errmsg += ": " + stream->LastErrorText();
      return code;
    };
    // A sequential output cannot go back over a member that failed: the next
    // one starts where the output stands, and the failed bytes stay unused.
    if (writeSequentially) startOfDirInArchive = static_cast<std::int64_t>(z_zipStreamPos());

    const std::string encName = z_pathToEncName(name);
    if (!rsrc || !macBinaryHeader) rsrcLength = 0;
    if (!data) dataLength = 0;
    if (dataLength < 0 || rsrcLength < 0)
      return fail({kStoreFailed, "Read error, the archived item may be corrupted"});

    std::int64_t totalLength = dataLength;
    if (macBinaryHeader) {
      if (mb::BigEndian32(*macBinaryHeader, mb::kDataForkLength) !=
              static_cast<std::uint32_t>(dataLength) ||
          mb::BigEndian32(*macBinaryHeader, mb::kRsrcForkLength) !=
              static_cast<std::uint32_t>(rsrcLength))
        throw platform::RuntimeException("MacBinary header does not match the fork lengths");
      totalLength = mb::StreamLength(dataLength, rsrcLength);
    }

    const std::string extraBytes = extra ? extra->AsData() : std::string();
    // The format's field widths: what does not fit is refused, never wrapped.
    if (encName.size() > zip::kMaxFieldLength)
      return fail({kBadParameter, "Name is too long" + FieldLengthLimitNote()});
    if (extraBytes.size() > zip::kMaxFieldLength)
      return fail({kBadParameter, "Extra field is too long" + FieldLengthLimitNote()});
    if (totalLength > zip::kMaxUInt32) return fail({kStoreFailed, "Item is too large" + ArchiveSizeLimitNote()});
    if (startOfDirInArchive > zip::kMaxUInt32)
      return fail({kStoreFailed, ArchiveTooLargeMessage()});
    if (extra) extra->Lock();

    const zip::DosDateTime dosTime = zip::ToDosDateTime(date.get());
    const bool deflate = totalLength > 0 && compress;
    const bool utf8Name = d->archiveEncodingIsUTF8();
    const bool folder = encName.back() == '/';

    auto record = std::make_shared<platform::MemoryBlock>(zip::kCentralHeaderSize);
    record->SetLittleEndian(true);
    record->SetUInt32Value(zip::central::kSignature, zip::kCentralHeaderSignature);
    record->SetUInt8Value(zip::central::kVersionMadeBy, zip::kVersion20);
    record->SetUInt8Value(zip::central::kHostSystem,
                          static_cast<std::uint8_t>(d->defaultOSMadeBy & 0xFF));
    record->SetUInt16Value(zip::central::kVersionNeeded, zip::kVersion20);
    std::uint16_t flags = writeSequentially ? zip::kFlagDataDescriptor : 0;
    // Only well-formed names may carry the UTF-8 flag: readers that trust
    // the flag refuse the whole archive over one bad name.
    if (utf8Name && zip::HasNonASCII(encName) && platform::IsValidUTF8(encName))
      flags |= zip::kFlagUTF8;
    record->SetUInt16Value(zip::central::kFlags, flags);
    record->SetUInt16Value(zip::central::kMethod,
                           deflate ? zip::kMethodDeflated : zip::kMethodStored);
    record->SetUInt16Value(zip::central::kTime, dosTime.time);
    record->SetUInt16Value(zip::central::kDate, dosTime.date);
    record->SetUInt32Value(zip::central::kSize, static_cast<std::uint32_t>(totalLength));
    record->SetUInt16Value(zip::central::kNameLength, static_cast<std::uint16_t>(encName.size()));
    record->SetUInt16Value(zip::central::kExtraLength,
                           static_cast<std::uint16_t>(extraBytes.size()));
    std::uint32_t attributes =
        (ZipConfig::EnableZipIt2_2_2_UnicodeSupport && utf8Name) ? zip::kDOSAttrReadOnly : 0;
    // The Unicode mark is also the MS-DOS read-only bit: Unix readers would
    // extract the entry read-only unless it carries a Unix mode of its own.
    // Items from disk get their real mode afterwards.
    if (folder) {
      record->SetUInt8Value(zip::central::kHostSystem, zip::kHostUnix);
      attributes |= (zip::kUnixFolderMode << 16) | zip::kDOSAttrDirectory;
    } else if ((attributes & zip::kDOSAttrReadOnly) != 0) {
      record->SetUInt8Value(zip::central::kHostSystem, zip::kHostUnix);
      attributes |= zip::kUnixFileMode << 16;
    }
    record->SetUInt32Value(zip::central::kExternalAttributes, attributes);

    const EntryPtr entry = ZipEntry::Create(d, record, encName, extra, "");
    // Counted in before any of its bytes is written, so that no archive is
    // closed as done that would be refused when opened again; counted out
    // again when it fails.
    std::string why;
    if (!d->admitMember(*entry, why)) {
      errmsg = why;
      return kStoreFailed;
    }
    struct Admission {
      ZipArchiveData& d;
      ZipEntry& entry;
      bool kept = false;
      ~Admission() {
        if (kept) return;
        try {
          d.releaseMember(entry);
        } catch (...) {
          // Left counted: the account then only refuses sooner.
        }
      }
    } admission{*d, *entry};
    d->dirty = true;

    if (!writeSequentially) stream->SetPosition(static_cast<std::uint64_t>(startOfDirInArchive));
    std::string header(zip::kLocalHeaderSize, '\0');
    zip::PutUInt32(header, zip::local::kSignature, zip::kLocalHeaderSignature);
    const std::string fixed = record->StringValue(zip::central::kVersionNeeded, kSharedFieldsLength);
    header.replace(zip::local::kVersionNeeded, kSharedFieldsLength, fixed);
    const bool storedSizeKnown = !deflate && !writeSequentially;
    zip::PutUInt32(header, zip::local::kCompressedSize,
                   storedSizeKnown ? static_cast<std::uint32_t>(totalLength) : 0);
    zip::PutUInt32(header, zip::local::kSize, static_cast<std::uint32_t>(totalLength));
    zip::PutUInt16(header, zip::local::kNameLength, static_cast<std::uint16_t>(encName.size()));
    zip::PutUInt16(header, zip::local::kExtraLength, static_cast<std::uint16_t>(extraBytes.size()));
    header += encName;
    header += extraBytes;
    const std::int64_t headerLength = static_cast<std::int64_t>(header.size());
    const std::uint64_t crcPosition =
        static_cast<std::uint64_t>(startOfDirInArchive) + zip::local::kCrc;
    stream->Write(header);
    const std::uint64_t dataStart = z_zipStreamPos();

    std::uint32_t crc = 0;
    std::uint64_t dataEnd = dataStart;
    if (totalLength > 0) {
      bool stop = false;
      const ZipProgressNotifierPtr monitor = d->monitor;
      if (monitor) monitor->NotifyProgress(entry.get(), totalLength, 0, stop);
      const std::int32_t chunkSize = std::max(d->copyChunkSize, std::int32_t{256});
      io::ZipBinaryStreamWriter writer(stream, deflate ? 2 : 0);
      std::int64_t done = 0;
      if (!stop) {
        TrailerHoldback holdback(writer);
        std::optional<io::ZLibDeflator> deflater;
        if (deflate) {
          deflater.emplace([&holdback](const std::uint8_t* p, std::uint32_t n,
                                       std::any& context) { return holdback.Take(p, n, context); },
                           -1);
          deflater->EnableCRCCalculation();
        } else {
          writer.EnableCRCCalculation();
        }
        io::IStreamWriter& sink = deflate ? static_cast<io::IStreamWriter&>(*deflater) : writer;

        bool firstRead = true;
        // Copies one source into the sink; the first read of a MacBinary
        // member leaves room for the header in the first chunk.
        auto copyFork = [&](const SourcePtr& source, std::int64_t length,
                            const char* openError) -> std::optional<Failure> {
          if (!source->Open()) return Failure{kSourceNotOpened, openError};
          std::int64_t remaining = length;
          while (remaining > 0 && !stop) {
            std::int64_t n = std::min<std::int64_t>(remaining, chunkSize);
            if (firstRead && macBinaryHeader)
              n = std::min<std::int64_t>(remaining, chunkSize - mb::kSize);
            firstRead = false;
            const std::string bytes = source->Read(static_cast<std::int32_t>(n));
            if (!bytes.empty()) sink.Write(bytes);
            remaining -= n;
            done += static_cast<std::int64_t>(bytes.size());
            if (monitor && done < totalLength)
              monitor->NotifyProgress(entry.get(), totalLength, done, stop);
          }
          source->Close();
          return std::nullopt;
        };
        auto pad = [&](std::int64_t length) {
          const std::int64_t padding = mb::PaddedForkLength(length) - length;
          if (padding > 0) sink.Write(std::string(static_cast<std::size_t>(padding), '\0'));
          done += padding;
        };

        std::optional<Failure> failure;
        if (macBinaryHeader) {
          sink.Write(macBinaryHeader->StringValue(0, mb::kSize));
          done = mb::kSize;
          if (data) failure = copyFork(data, dataLength, "Opening the source data stream failed");
          if (!failure) pad(dataLength);
          if (!failure && rsrc)
            failure = copyFork(rsrc, rsrcLength, "Opening the source rsrc stream failed");
          if (!failure) pad(rsrcLength);
        } else if (data) {
          failure = copyFork(data, totalLength, "Opening the source data stream failed");
        }
        if (failure) return fail(*failure);
        if (deflater) {
          deflater->Finish();
          holdback.End();
        }
        crc = static_cast<std::uint32_t>(deflater ? deflater->CRC() : writer.CRC());
      }
      if (monitor) monitor->NotifyProgress(entry.get(), totalLength, totalLength, stop);
      if (stop) return fail({0, "Aborted"});
      if (done != totalLength) return fail({kStoreFailed, "Read error, the archived item may be corrupted"});
      const std::int64_t memberLength = headerLength + writer.BytesWritten();
      if (stream->WriteError() ||
          static_cast<std::uint64_t>(startOfDirInArchive + memberLength) != z_zipStreamPos())
        return writeFailed();
      dataEnd = z_zipStreamPos();
      if (!deflate && static_cast<std::int64_t>(dataEnd - dataStart) != totalLength)
        return fail({kStoreFailed, "Internal error (Store)"});
    }

    const std::uint64_t compressedSize = dataEnd - dataStart;
    std::uint64_t nextStart = dataEnd;
    if (writeSequentially) {
      std::string descriptor;
      zip::AppendUInt32(descriptor, zip::kDataDescriptorSignature);
      zip::AppendUInt32(descriptor, crc);
      zip::AppendUInt32(descriptor, static_cast<std::uint32_t>(compressedSize));
      zip::AppendUInt32(descriptor, static_cast<std::uint32_t>(totalLength));
      stream->Write(descriptor);
      nextStart = dataEnd + zip::kDataDescriptorSize;
      if (z_zipStreamPos() != nextStart)
        return writeFailed();
    } else if (totalLength > 0) {
      stream->SetPosition(crcPosition);
      stream->WriteUInt32(crc);
      stream->WriteUInt32(static_cast<std::uint32_t>(compressedSize));
    }
    // A member counts as written only once its bytes are in the file.
    stream->Flush();
    if (stream->WriteError()) return writeFailed();
    // The directory goes where the next member would start; past 4 GiB its
    // offset cannot be recorded.
    if (nextStart > static_cast<std::uint64_t>(zip::kMaxUInt32))
      return fail({kStoreFailed, ArchiveTooLargeMessage()});

    record->SetUInt32Value(zip::central::kCrc, crc);
    record->SetUInt32Value(zip::central::kCompressedSize,
                           static_cast<std::uint32_t>(compressedSize));
    record->SetUInt32Value(zip::central::kLocalHeaderOffset,
                           static_cast<std::uint32_t>(startOfDirInArchive));
    startOfDirInArchive = static_cast<std::int64_t>(nextStart);
    d->entries_1.push_back(entry);
    admission.kept = true;
    return d->EntryCount();
  } catch (const std::exception& error) {
    errmsg = platform::WithCause(kStoreUnexpected, error);
    return kStoreFailed;
  }
}

}  // namespace archive
