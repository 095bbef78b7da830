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

constexpr const char* kReadError = "Read error, the archived item may be corrupted";
constexpr const char* kDataNotOpened = "Opening the source data stream failed";
constexpr const char* kRsrcNotOpened = "Opening the source rsrc stream failed";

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

std::int32_t Report(std::string& errmsg, Failure failure) {
  errmsg = std::move(failure.message);
  return failure.code;
}

// The system's reason (a full disk) goes with a write error.
std::int32_t ReportWriteFailure(std::string& errmsg, platform::BinaryStream& stream) {
  errmsg = "Write error, the archived item may be corrupted";
  if (stream.WriteError() && !stream.LastErrorText().empty()) errmsg += ": " + stream.LastErrorText();
  return ZipArchiveBase::kStoreFailed;
}

// What one member is to be, settled before any of its bytes is written.
struct MemberPlan {
  std::string name;  // as the caller gave it, for messages
  ZipArchiveBase::SourcePtr data;
  ZipArchiveBase::SourcePtr rsrc;
  ZipArchiveBase::MemoryBlockPtr macBinaryHeader;
  std::int32_t dataLength = 0;
  std::int32_t rsrcLength = 0;
  std::string encName;
  std::string extraBytes;
  std::int64_t totalLength = 0;  // the member's uncompressed bytes
  bool deflate = false;
};

// The lengths, the MacBinary header and the format's field widths: what
// does not fit is refused, never wrapped. startOfDir is where the member
// would go.
std::optional<Failure> PlanMember(MemberPlan& plan, bool compress, std::int64_t startOfDir) {
  if (!plan.rsrc || !plan.macBinaryHeader) plan.rsrcLength = 0;
  if (!plan.data) plan.dataLength = 0;
  if (plan.dataLength < 0 || plan.rsrcLength < 0)
    return Failure{ZipArchiveBase::kStoreFailed, kReadError};

  plan.totalLength = plan.dataLength;
  if (plan.macBinaryHeader) {
    if (mb::BigEndian32(*plan.macBinaryHeader, mb::kDataForkLength) !=
            static_cast<std::uint32_t>(plan.dataLength) ||
        mb::BigEndian32(*plan.macBinaryHeader, mb::kRsrcForkLength) !=
            static_cast<std::uint32_t>(plan.rsrcLength))
      throw platform::RuntimeException("MacBinary header does not match the fork lengths");
    plan.totalLength = mb::StreamLength(plan.dataLength, plan.rsrcLength);
  }

  if (plan.encName.size() > zip::kMaxFieldLength)
    return Failure{ZipArchiveBase::kBadParameter, "Name is too long" + FieldLengthLimitNote()};
  if (plan.extraBytes.size() > zip::kMaxFieldLength)
    return Failure{ZipArchiveBase::kBadParameter, "Extra field is too long" + FieldLengthLimitNote()};
  if (plan.totalLength > zip::kMaxUInt32)
    return Failure{ZipArchiveBase::kStoreFailed, "Item is too large" + ArchiveSizeLimitNote()};
  if (startOfDir > zip::kMaxUInt32) return Failure{ZipArchiveBase::kStoreFailed, ArchiveTooLargeMessage()};
  plan.deflate = plan.totalLength > 0 && compress;
  return std::nullopt;
}

// The member's 46-byte central directory record, its CRC-32, compressed
// size and local header offset still 0.
ZipArchiveBase::MemoryBlockPtr NewCentralRecord(const MemberPlan& plan, const ZipArchiveData& d,
                                                zip::DosDateTime dosTime, bool sequential) {
  const bool utf8Name = d.archiveEncodingIsUTF8();
  const bool folder = plan.encName.back() == '/';

  auto record = std::make_shared<platform::MemoryBlock>(zip::kCentralHeaderSize);
  record->SetLittleEndian(true);
  record->SetUInt32Value(zip::central::kSignature, zip::kCentralHeaderSignature);
  record->SetUInt8Value(zip::central::kVersionMadeBy, zip::kVersion20);
  record->SetUInt8Value(zip::central::kHostSystem,
                        static_cast<std::uint8_t>(d.defaultOSMadeBy & 0xFF));
  record->SetUInt16Value(zip::central::kVersionNeeded, zip::kVersion20);
  std::uint16_t flags = sequential ? zip::kFlagDataDescriptor : 0;
  // Only well-formed names may carry the UTF-8 flag: readers that trust
  // the flag refuse the whole archive over one bad name.
  if (utf8Name && zip::HasNonASCII(plan.encName) && platform::IsValidUTF8(plan.encName))
    flags |= zip::kFlagUTF8;
  record->SetUInt16Value(zip::central::kFlags, flags);
  record->SetUInt16Value(zip::central::kMethod,
                         plan.deflate ? zip::kMethodDeflated : zip::kMethodStored);
  record->SetUInt16Value(zip::central::kTime, dosTime.time);
  record->SetUInt16Value(zip::central::kDate, dosTime.date);
  record->SetUInt32Value(zip::central::kSize, static_cast<std::uint32_t>(plan.totalLength));
  record->SetUInt16Value(zip::central::kNameLength, static_cast<std::uint16_t>(plan.encName.size()));
  record->SetUInt16Value(zip::central::kExtraLength,
                         static_cast<std::uint16_t>(plan.extraBytes.size()));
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
  return record;
}

// The local file header, with placeholders for what only the data tell.
std::string LocalHeader(const platform::MemoryBlock& record, const MemberPlan& plan, bool sequential) {
  std::string header(zip::kLocalHeaderSize, '\0');
  zip::PutUInt32(header, zip::local::kSignature, zip::kLocalHeaderSignature);
  const std::string fixed = record.StringValue(zip::central::kVersionNeeded, kSharedFieldsLength);
  header.replace(zip::local::kVersionNeeded, kSharedFieldsLength, fixed);
  const bool storedSizeKnown = !plan.deflate && !sequential;
  zip::PutUInt32(header, zip::local::kCompressedSize,
                 storedSizeKnown ? static_cast<std::uint32_t>(plan.totalLength) : 0);
  zip::PutUInt32(header, zip::local::kSize, static_cast<std::uint32_t>(plan.totalLength));
  zip::PutUInt16(header, zip::local::kNameLength, static_cast<std::uint16_t>(plan.encName.size()));
  zip::PutUInt16(header, zip::local::kExtraLength, static_cast<std::uint16_t>(plan.extraBytes.size()));
  header += plan.encName;
  header += plan.extraBytes;
  return header;
}

// What the data stage leaves: the CRC-32 of the bytes taken, how many were
// taken, how many reached the archive stream, and why it ended early.
struct MemberData {
  std::uint32_t crc = 0;
  std::int64_t done = 0;
  std::int64_t written = 0;
  bool stopped = false;
  std::optional<Failure> failure;
};

// A failure of a source names the member and, where it is known, the cause:
// a folder store must tell which of its files failed, and why.
std::string SourceFailureMessage(const char* text, const std::string& name, const std::string& cause) {
  return std::string(text) + ": " + name + (cause.empty() ? "" : " (" + cause + ")");
}

std::string MoreBytesMessage(std::int64_t length, const std::string& name) {
  return "The source holds more bytes than its stated length of " + std::to_string(length) +
         " bytes, and would be stored cut: " + name;
}

// A source's own exception fails its member as a short read does, and
// leaves the sink whole, so that the member can still be ended. What the
// sink and the output throw passes on.
class CheckedSource {
 public:
  explicit CheckedSource(ZipArchiveBase::SourcePtr source) : source_(std::move(source)) {}

  bool Open() {
    try {
      return source_->Open();
    } catch (const std::exception& error) {
      fail(error);
      return false;
    }
  }
  std::string Read(std::int32_t count) {
    try {
      return source_->Read(count);
    } catch (const std::exception& error) {
      fail(error);
      return {};
    }
  }
  void Close() {
    try {
      source_->Close();
    } catch (const std::exception& error) {
      fail(error);
    }
  }
  // The source's own account of its error, if it holds one.
  std::string Cause() {
    try {
      std::int32_t code = 0;
      std::string message;
      if (source_->HadError()) source_->GetErrorDescription(code, message);
      return message;
    } catch (const std::exception&) {
      return {};
    }
  }

  std::optional<Failure> failure;

 private:
  void fail(const std::exception& error) {
    if (!failure)
      failure = Failure{ZipArchiveBase::kStoreFailed,
                        platform::WithCause(ZipArchiveBase::kStoreUnexpected, error)};
  }

  ZipArchiveBase::SourcePtr source_;
};

// The member's data: the forks read from their sources in chunks and handed
// to the sink (the deflater or the raw writer), with the listener told of
// the progress.
class MemberDataWriter {
 public:
  MemberDataWriter(const MemberPlan& plan, ZipArchiveData& d, ZipEntry* entry,
                   const platform::BinaryStreamPtr& stream)
      : plan_(plan),
        monitor_(d.monitor),
        entry_(entry),
        chunkSize_(std::max(d.copyChunkSize, std::int32_t{256})),
        writer_(stream, plan.deflate ? 2 : 0) {}

  // On a failure the sink is still finished, so that the data written so far
  // end as a whole deflate stream.
  MemberData Write() {
    MemberData result;
    if (monitor_) monitor_->NotifyProgress(entry_, plan_.totalLength, 0, stop_);
    if (!stop_) {
      TrailerHoldback holdback(writer_);
      std::optional<io::ZLibDeflator> deflater;
      if (plan_.deflate) {
        deflater.emplace([&holdback](const std::uint8_t* p, std::uint32_t n,
                                     std::any& context) { return holdback.Take(p, n, context); },
                         -1);
        deflater->EnableCRCCalculation();
      } else {
        writer_.EnableCRCCalculation();
      }
      io::IStreamWriter& sink = deflater ? static_cast<io::IStreamWriter&>(*deflater) : writer_;
      result.failure = copySources(sink);
      if (deflater) {
        deflater->Finish();
        holdback.End();
      }
      result.crc = static_cast<std::uint32_t>(deflater ? deflater->CRC() : writer_.CRC());
    }
    result.done = done_;
    result.written = writer_.BytesWritten();
    if (result.failure) return result;
    if (monitor_) monitor_->NotifyProgress(entry_, plan_.totalLength, plan_.totalLength, stop_);
    result.stopped = stop_;
    return result;
  }

 private:
  // MacBinary: the header, then each fork padded to 128 bytes.
  std::optional<Failure> copySources(io::IStreamWriter& sink) {
    if (!plan_.macBinaryHeader) {
      if (!plan_.data) return std::nullopt;
      return copyFork(sink, plan_.data, plan_.totalLength, kDataNotOpened);
    }
    sink.Write(plan_.macBinaryHeader->StringValue(0, mb::kSize));
    done_ = mb::kSize;
    if (plan_.data) {
      if (auto failure = copyFork(sink, plan_.data, plan_.dataLength, kDataNotOpened))
        return failure;
    }
    pad(sink, plan_.dataLength);
    if (plan_.rsrc) {
      if (auto failure = copyFork(sink, plan_.rsrc, plan_.rsrcLength, kRsrcNotOpened))
        return failure;
    }
    pad(sink, plan_.rsrcLength);
    return std::nullopt;
  }

  // The first read of a MacBinary member leaves room for the header in the
  // first chunk.
  std::optional<Failure> copyFork(io::IStreamWriter& sink, const ZipArchiveBase::SourcePtr& source,
                                  std::int64_t length, const char* openError) {
    CheckedSource in(source);
    if (!in.Open()) {
      if (in.failure) return in.failure;
      return Failure{ZipArchiveBase::kSourceNotOpened, SourceFailureMessage(openError, plan_.name, in.Cause())};
    }
    std::int64_t remaining = length;
    while (remaining > 0 && !stop_) {
      std::int64_t n = std::min<std::int64_t>(remaining, chunkSize_);
      if (firstRead_ && plan_.macBinaryHeader)
        n = std::min<std::int64_t>(remaining, chunkSize_ - mb::kSize);
      firstRead_ = false;
      const std::string bytes = in.Read(static_cast<std::int32_t>(n));
      if (in.failure) break;
      if (!bytes.empty()) sink.Write(bytes);
      done_ += static_cast<std::int64_t>(bytes.size());
      if (static_cast<std::int64_t>(bytes.size()) < n) {
        std::string cause = in.Cause();
        if (cause.empty())
          cause = "it ended after " + std::to_string(length - remaining + static_cast<std::int64_t>(bytes.size())) +
                  " of " + std::to_string(length) + " bytes";
        in.failure = Failure{ZipArchiveBase::kStoreFailed, SourceFailureMessage(kReadError, plan_.name, cause)};
        break;
      }
      remaining -= n;
      if (monitor_ && done_ < plan_.totalLength)
        monitor_->NotifyProgress(entry_, plan_.totalLength, done_, stop_);
    }
    // A source with bytes past its stated length (a file that grew, or one
    // whose listed size is not its content, as under /proc) would be stored cut.
    if (!in.failure && !stop_ && remaining <= 0 && !in.Read(1).empty() && !in.failure)
      in.failure = Failure{ZipArchiveBase::kStoreFailed, MoreBytesMessage(length, plan_.name)};
    in.Close();
    return in.failure;
  }

  void pad(io::IStreamWriter& sink, std::int64_t length) {
    const std::int64_t padding = mb::PaddedForkLength(length) - length;
    if (padding > 0) sink.Write(std::string(static_cast<std::size_t>(padding), '\0'));
    done_ += padding;
  }

  const MemberPlan& plan_;
  const ZipProgressNotifierPtr monitor_;
  ZipEntry* const entry_;
  const std::int32_t chunkSize_;
  io::ZipBinaryStreamWriter writer_;
  std::int64_t done_ = 0;
  bool stop_ = false;
  bool firstRead_ = true;
};

// The member's close: what only the data tell (CRC-32 and compressed size)
// is patched into the local header on a file, or follows the data in a data
// descriptor on a sequential output, which cannot go back. Returns where the
// next member starts.
std::uint64_t EndMember(platform::BinaryStream& stream, bool sequential, std::uint64_t headerStart,
                        std::uint64_t dataEnd, std::uint32_t crc, std::uint64_t compressedSize,
                        std::int64_t totalLength) {
  if (sequential) {
    std::string descriptor;
    zip::AppendUInt32(descriptor, zip::kDataDescriptorSignature);
    zip::AppendUInt32(descriptor, crc);
    zip::AppendUInt32(descriptor, static_cast<std::uint32_t>(compressedSize));
    zip::AppendUInt32(descriptor, static_cast<std::uint32_t>(totalLength));
    stream.Write(descriptor);
    return dataEnd + zip::kDataDescriptorSize;
  }
  if (totalLength > 0) {
    stream.SetPosition(headerStart + zip::local::kCrc);
    stream.WriteUInt32(crc);
    stream.WriteUInt32(static_cast<std::uint32_t>(compressedSize));
  }
  return dataEnd;
}

// A source stated empty must be so: one that is not (a file under /proc
// lists 0 bytes) is refused before any byte is written.
std::optional<Failure> ProbeEmptySource(const MemberPlan& plan) {
  CheckedSource in(plan.data);
  if (!in.Open()) {
    if (in.failure) return in.failure;
    return Failure{ZipArchiveBase::kSourceNotOpened, SourceFailureMessage(kDataNotOpened, plan.name, in.Cause())};
  }
  const bool more = !in.Read(1).empty();
  in.Close();
  if (in.failure) return in.failure;
  if (more) return Failure{ZipArchiveBase::kStoreFailed, MoreBytesMessage(0, plan.name)};
  return std::nullopt;
}

// Why the data stage did not give the member whole, if it did not.
std::optional<Failure> DataFailure(const MemberData& data, const MemberPlan& plan) {
  if (data.failure) return data.failure;
  if (data.stopped) return Failure{0, "Aborted"};
  if (data.done != plan.totalLength)
    return Failure{ZipArchiveBase::kStoreFailed, SourceFailureMessage(kReadError, plan.name, {})};
  return std::nullopt;
}

// A member that failed on a sequential output cannot be taken back: it is
// ended there as far as it got, with a descriptor that matches, so that a
// streaming reader passes over it to the members that follow. The
// directory does not list it.
void EndFailedMember(platform::BinaryStream& stream, const MemberPlan& plan, const MemberData& data) {
  std::uint64_t compressedSize = static_cast<std::uint64_t>(data.written);
  if (plan.deflate && compressedSize == 0) {
    // Stopped before any data: an empty final block, so the deflate data end.
    stream.Write(std::string_view("\x03\x00", 2));
    compressedSize = 2;
  }
  EndMember(stream, true, 0, 0, data.crc, compressedSize, data.done);
}

}  // namespace

std::int32_t ZipArchiveBase::z_zip(SourcePtr data, std::int32_t dataLength, SourcePtr rsrc,
                                   std::int32_t rsrcLength, MemoryBlockPtr macBinaryHeader,
                                   const std::string& name, DatePtr date, ExtraFieldPtr extra,
                                   bool compress) {
  const std::int32_t result = zipMember(std::move(data), dataLength, std::move(rsrc), rsrcLength,
                                        std::move(macBinaryHeader), name, std::move(date),
                                        std::move(extra), compress);
  // The member's bytes went over the directory in the file: a write that
  // failed on the way leaves the file without one, so it is made readable
  // before the caller hears of the failure, not at some later call that a
  // process ending now would never make.
  repairAfterFailedWrite();
  return result;
}

std::int32_t ZipArchiveBase::zipMember(SourcePtr data, std::int32_t dataLength, SourcePtr rsrc,
                                       std::int32_t rsrcLength, MemoryBlockPtr macBinaryHeader,
                                       const std::string& name, DatePtr date, ExtraFieldPtr extra,
                                       bool compress) {
  bool headerSent = false;
  try {
    const platform::BinaryStreamPtr stream = d->zipStream;
    if (name.empty()) return Report(errmsg, {kBadParameter, "Name must not be empty"});
    if (!stream) throw platform::RuntimeException("archive is not open");
    if (!readyToWrite()) return kStoreFailed;
    // A sequential output cannot go back over a member that failed: the next
    // one starts where the output stands, and the failed bytes stay unused.
    if (writeSequentially) startOfDirInArchive = static_cast<std::int64_t>(z_zipStreamPos());

    MemberPlan plan;
    plan.name = name;
    plan.data = std::move(data);
    plan.rsrc = std::move(rsrc);
    plan.macBinaryHeader = std::move(macBinaryHeader);
    plan.dataLength = dataLength;
    plan.rsrcLength = rsrcLength;
    plan.encName = z_pathToEncName(name);
    plan.extraBytes = extra ? extra->AsData() : std::string();
    if (auto refused = PlanMember(plan, compress, startOfDirInArchive))
      return Report(errmsg, std::move(*refused));
    // The new member's record ends the directory until another follows: its
    // offset field, name and extra field must not put a ZIP64 end locator's
    // signature right before the end record.
    if (zip::RecordEndsLikeZip64Locator(static_cast<std::uint32_t>(startOfDirInArchive), plan.encName,
                                        plan.extraBytes, {}))
      return Report(errmsg, {kBadParameter, zip::kDirectoryFakesZip64Locator});
    if (plan.totalLength == 0 && plan.data) {
      if (auto refused = ProbeEmptySource(plan)) return Report(errmsg, std::move(*refused));
    }
    if (extra) extra->Lock();

    const MemoryBlockPtr record =
        NewCentralRecord(plan, *d, zip::ToDosDateTime(date.get()), writeSequentially);
    const EntryPtr entry = ZipEntry::Create(d, record, plan.encName, extra, "");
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
    // The member and the directory that lists it must end within 4 GiB. A
    // deflated member's data take what is known only once they are written,
    // so it is checked again then.
    const std::string header = LocalHeader(*record, plan, writeSequentially);
    const std::int64_t leastEnd = startOfDirInArchive + static_cast<std::int64_t>(header.size()) +
                                  (plan.deflate ? 0 : plan.totalLength);
    if (passesArchiveSize(leastEnd, d->bounds.DirectoryBytes(), comment_.size())) return kStoreFailed;
    d->dirty = true;

    if (!writeSequentially) stream->SetPosition(static_cast<std::uint64_t>(startOfDirInArchive));
    headerSent = true;
    stream->Write(header);
    const std::uint64_t dataStart = z_zipStreamPos();

    MemberData written;
    std::uint64_t dataEnd = dataStart;
    if (plan.totalLength > 0) {
      written = MemberDataWriter(plan, *d, entry.get(), stream).Write();
      if (auto failed = DataFailure(written, plan)) {
        if (writeSequentially) EndFailedMember(*stream, plan, written);
        return Report(errmsg, std::move(*failed));
      }
      const std::int64_t memberLength = static_cast<std::int64_t>(header.size()) + written.written;
      if (stream->WriteError() ||
          static_cast<std::uint64_t>(startOfDirInArchive + memberLength) != z_zipStreamPos())
        return ReportWriteFailure(errmsg, *stream);
      dataEnd = z_zipStreamPos();
      if (!plan.deflate && static_cast<std::int64_t>(dataEnd - dataStart) != plan.totalLength)
        return Report(errmsg, {kStoreFailed, "Internal error (Store)"});
    }

    // The sizes go back into the header only once the data are known to be
    // in the file: patched after a failed data write, they would land in
    // whatever the file still holds there, the old directory's records.
    if (!writeSequentially && plan.totalLength > 0) {
      stream->Flush();
      if (stream->WriteError()) return ReportWriteFailure(errmsg, *stream);
    }
    const std::uint64_t compressedSize = dataEnd - dataStart;
    const std::uint64_t nextStart =
        EndMember(*stream, writeSequentially, static_cast<std::uint64_t>(startOfDirInArchive),
                  dataEnd, written.crc, compressedSize, plan.totalLength);
    if (writeSequentially && z_zipStreamPos() != nextStart) return ReportWriteFailure(errmsg, *stream);
    // A member counts as written only once its bytes are in the file.
    stream->Flush();
    if (stream->WriteError()) return ReportWriteFailure(errmsg, *stream);
    // The directory goes where the next member would start.
    if (passesArchiveSize(static_cast<std::int64_t>(nextStart), d->bounds.DirectoryBytes(), comment_.size()))
      return kStoreFailed;

    record->SetUInt32Value(zip::central::kCrc, written.crc);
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
    if (writeSequentially && headerSent && sequentialDamage.empty())
      sequentialDamage = "The output holds a member that failed half written: \"" + name + "\" (" + errmsg + ")";
    return kStoreFailed;
  }
}

}  // namespace archive
