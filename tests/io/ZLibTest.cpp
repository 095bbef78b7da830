/*
 * Tests the zlib wrappers. ZLibDeflator pushes compressed output to a WriteProc callback in chunks
 * of at most 64 KiB and can keep a CRC-32 of its input. ZLibInflator either takes compressed input
 * through Inflate and pushes output to a callback, or pulls compressed bytes from a Readable
 * through Read. Results are checked against zlib itself and, in one test, against Python's zlib
 * run through a shell. The last tests hide libz, or one of its symbols, through a
 * MissingLibraryLoader to check how a missing library is reported.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "io/ZLibDeflator.h"
#include "io/ZLibInflator.h"
#include "io/ZLibStreamException.h"
#include "io/ZipBinaryStreamReader.h"
#include "platform/BinaryStream.h"

namespace io {
namespace {

using testing::CompressibleBytes;
using testing::RandomBytes;

// Collects the chunks a stream hands to its callback.
struct Sink {
  std::string bytes;
  std::vector<std::uint32_t> chunks;
  // Accepts every chunk by returning true, appending it to bytes and recording its length, so
  // tests can see both the data and how it was split.
  ZLibStream::WriteProc Proc() {
    return [this](const std::uint8_t* data, std::uint32_t length, std::any&) {
      bytes.append(reinterpret_cast<const char*>(data), length);
      chunks.push_back(length);
      return true;
    };
  }
};

// zlib's crc32 started from 0, the value zip archives store.
std::uint32_t referenceCrc(const std::string& data) {
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Inflates a whole zlib stream with the reference zlib.
std::string referenceInflate(const std::string& compressed, std::size_t size) {
  // The buffer holds exactly size bytes, so output longer than expected also fails, and any
  // failure returns the marker text instead of partial data.
  std::string back(size, '\0');
  uLongf length = static_cast<uLongf>(size);
  const int rc = ::uncompress(reinterpret_cast<Bytef*>(back.data()), &length,
                              reinterpret_cast<const Bytef*>(compressed.data()),
                              static_cast<uLong>(compressed.size()));
  back.resize(rc == Z_OK ? length : 0);
  return rc == Z_OK ? back : "(damaged)";
}

// Feeds the input in pieces of piece bytes (100000 by default) and then calls Finish; empty input
// makes no Write call at all. Returns everything in the sink, including any bytes it held before.
std::string deflateAll(const std::string& input, std::int32_t level, Sink& sink,
                       std::int32_t* crc = nullptr, std::size_t piece = 100000) {
  ZLibDeflator deflator(sink.Proc(), level);
  deflator.EnableCRCCalculation();
  for (std::size_t at = 0; at < input.size(); at += piece) {
    deflator.Write(input.substr(at, piece));
  }
  deflator.Finish();
  if (crc) {
    *crc = deflator.CRC();
  }
  return sink.bytes;
}

// Pulls the expected bytes out of a pull-mode inflater over source in pieces,
// as extraction does, then checks the end as extraction does: one more read
// gives nothing, the stream is finished, undamaged, with the input's CRC-32.
std::unique_ptr<ZLibInflator> expectPullsBack(std::shared_ptr<platform::Readable> source,
                                              const std::string& expected) {
  auto inflator = std::make_unique<ZLibInflator>(std::move(source));
  inflator->EnableCRCCalculation();
  std::string out;
  // Pulls 30000 bytes at a time and stops early on an empty piece, so a stream that ends short
  // cannot loop forever.
  while (out.size() < expected.size()) {
    const std::string piece = inflator->Read(std::int32_t{30000});
    if (piece.empty()) {
      break;
    }
    out += piece;
  }
  EXPECT_TRUE(out == expected) << out.size() << " of " << expected.size() << " bytes";
  // After the expected bytes, one more read must give nothing, so any output beyond what is
  // expected shows up here.
  EXPECT_EQ(inflator->Read(std::int32_t{1}), "");
  EXPECT_TRUE(inflator->IsFinished());
  EXPECT_FALSE(inflator->HadDataError());
  EXPECT_EQ(static_cast<std::uint32_t>(inflator->CRC()), referenceCrc(expected));
  return inflator;
}

struct RoundTripCase {
  const char* name;
  std::string data;
};

class ZLibRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ZLibRoundTrip, DeflatesAndInflatesBackWithZipCrc) {
  const std::string& input = GetParam().data;
  Sink sink;
  std::int32_t crc = 0;
  const std::string compressed = deflateAll(input, -1, sink, &crc);
  EXPECT_EQ(static_cast<std::uint32_t>(crc), referenceCrc(input));
  // No hand-over to the callback is empty or larger than 65536 bytes, whatever the input.
  for (const std::uint32_t chunk : sink.chunks) {
    EXPECT_GE(chunk, 1u);
    EXPECT_LE(chunk, 65536u);
  }

  expectPullsBack(std::make_shared<platform::BinaryStream>(compressed), input);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ZLibRoundTrip,
    ::testing::Values(RoundTripCase{"Empty", ""}, RoundTripCase{"OneByte", "x"},
                      RoundTripCase{"Random1MiB", RandomBytes(1 << 20)},
                      RoundTripCase{"Compressible10MiB", CompressibleBytes(10 << 20)}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ZLibDeflator, OutputLargerThanTheBufferArrivesInOrderedChunks) {
  Sink sink;
  const std::string input = RandomBytes(300000, 11);
  // 300000 random bytes barely compress, so the output overflows one buffer and the first chunk is
  // a full 65536 bytes.
  deflateAll(input, -1, sink);
  ASSERT_GT(sink.chunks.size(), 1u);
  EXPECT_EQ(sink.chunks.front(), 65536u);
  EXPECT_TRUE(referenceInflate(sink.bytes, input.size()) == input);
}

TEST(ZLibDeflator, HeaderBytesFollowTheLevel) {
  const struct {
    std::int32_t level;
    unsigned char second;
  } cases[] = {{-1, 0x9C}, {6, 0x9C}, {9, 0xDA}, {1, 0x01}};
  for (const auto& c : cases) {
    Sink sink;
    deflateAll("abc", c.level, sink);
    ASSERT_GE(sink.bytes.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(sink.bytes[0]), 0x78) << c.level;
    EXPECT_EQ(static_cast<unsigned char>(sink.bytes[1]), c.second) << c.level;
  }
}

TEST(ZLibDeflator, EmptyInputMakesACompleteStreamWithCrcZero) {
  Sink sink;
  // Starts at -5 so the check shows that the CRC for no input replaces it with 0.
  std::int32_t crc = -5;
  const std::string compressed = deflateAll("", -1, sink, &crc);
  EXPECT_EQ(crc, 0);
  // Header, an empty final block, and the Adler-32 of nothing (1).
  EXPECT_EQ(compressed, std::string("\x78\x9C\x03\x00\x00\x00\x00\x01", 8));
}

TEST(ZLibDeflator, CrcOverPiecesEqualsCrcInOneShot) {
  Sink sink;
  ZLibDeflator deflator(sink.Proc(), -1);
  deflator.EnableCRCCalculation();
  deflator.Write(std::string("abcd"));
  // An empty write leaves the CRC unchanged.
  deflator.Write(std::string(""));
  deflator.Write(std::string("ef"));
  deflator.Finish();
  EXPECT_EQ(static_cast<std::uint32_t>(deflator.CRC()), referenceCrc("abcdef"));

  // CRC32 continues from a previous value, so the CRC of abcd carried into ef equals the CRC of
  // abcdef; a null pointer with length 0 gives 0.
  const std::uint32_t first = ZLibStream::CRC32(0, "abcd", 4);
  EXPECT_EQ(ZLibStream::CRC32(first, "ef", 2), referenceCrc("abcdef"));
  EXPECT_EQ(ZLibStream::CRC32(0, nullptr, 0), 0u);

  EXPECT_TRUE(referenceInflate(sink.bytes, 6) == "abcdef");
}

TEST(ZLibDeflator, CrcWithTheTopBitSetIsNegative) {
  // CRC-32 of "a" is 0xE8B7BE43.
  Sink sink;
  ZLibDeflator deflator(sink.Proc(), -1);
  deflator.EnableCRCCalculation();
  deflator.Write(std::string("a"));
  // CRC is returned as a signed 32-bit value, so 0xE8B7BE43 reads as negative, and it is available
  // before Finish.
  EXPECT_EQ(deflator.CRC(), static_cast<std::int32_t>(0xE8B7BE43u));
  EXPECT_LT(deflator.CRC(), 0);
}

TEST(ZLibDeflator, CallbackRefusalStopsTheStepButNotTheWrite) {
  int calls = 0;
  ZLibDeflator deflator(
      [&calls](const std::uint8_t*, std::uint32_t, std::any&) {
        ++calls;
        return false;
      },
      -1);
  const std::string input = RandomBytes(200000, 3);
  std::any context;
  // Deflate stops after its first refused hand-over and answers false, having called the callback
  // once.
  EXPECT_FALSE(deflator.Deflate(input.data(), static_cast<std::uint32_t>(input.size()),
                                ZLibStream::NoFlush, context));
  EXPECT_EQ(calls, 1);
  // Write with the same refusing callback does not raise.
  EXPECT_NO_THROW(deflator.Write(input));
}

TEST(ZLibDeflator, ZlibErrorsRaiseWithTheirCodes) {
  Sink sink;
  try {
    // Level 42 is refused at construction with Z_STREAM_ERROR and an empty message.
    ZLibDeflator bad(sink.Proc(), 42);
    FAIL() << "a level outside -1 to 9 must be refused";
  } catch (const ZLibStreamException& e) {
    EXPECT_EQ(e.ErrorCode(), Z_STREAM_ERROR);
    EXPECT_EQ(e.Message(), "");
  }

  ZLibDeflator deflator(sink.Proc(), -1);
  deflator.Finish();
  try {
    deflator.Write(std::string("more"));
    FAIL() << "writing after the finish must raise";
  } catch (const ZLibStreamException& e) {
    // -2 is zlib's Z_STREAM_ERROR, and the exception points back at the deflater that raised it.
    EXPECT_EQ(e.ErrorCode(), -2);
    EXPECT_EQ(e.Stream(), &deflator);
  }
}

TEST(ZLibDeflator, ResetStartsAFreshStream) {
  Sink sink;
  ZLibDeflator deflator(sink.Proc(), -1);
  deflator.EnableCRCCalculation();
  deflator.Write(std::string("first"));
  deflator.Finish();
  // Reset clears the CRC to 0 and turns its calculation off. The output after it is a new complete
  // stream, so clearing the sink leaves just that stream.
  deflator.Reset();
  EXPECT_EQ(deflator.CRC(), 0);
  sink.bytes.clear();
  deflator.Write(std::string("second"));
  deflator.Finish();
  EXPECT_EQ(deflator.CRC(), 0) << "CRC calculation must be enabled again";
  EXPECT_TRUE(referenceInflate(sink.bytes, 6) == "second");
}

TEST(ZLibInflator, PushModeReportsTheEndOnlyForTheLastPiece) {
  Sink out;
  // The level-9 output goes into a temporary Sink, which lasts until deflateAll has returned its
  // copy of the bytes.
  const std::string compressed = deflateAll("abcdef", 9, *std::make_unique<Sink>());
  ZLibInflator inflator(out.Proc());
  std::any context;
  std::uint32_t consumed = 0;
  bool ended = true;
  // All 5 bytes are consumed, but the end is not yet reached.
  EXPECT_TRUE(inflator.Inflate(compressed.data(), 5, consumed, ended, context));
  EXPECT_EQ(consumed, 5u);
  EXPECT_FALSE(ended);
  EXPECT_FALSE(inflator.IsFinished());
  const auto rest = static_cast<std::uint32_t>(compressed.size() - 5);
  EXPECT_TRUE(inflator.Inflate(compressed.data() + 5, rest, consumed, ended, context));
  EXPECT_TRUE(ended);
  EXPECT_TRUE(inflator.IsFinished());
  EXPECT_EQ(out.bytes, "abcdef");

  // After the finish, an empty call succeeds and consumes nothing; ended reports only the call
  // that actually reached the end.
  EXPECT_TRUE(inflator.Inflate(compressed.data(), 0, consumed, ended, context));
  EXPECT_EQ(consumed, 0u);
  EXPECT_FALSE(ended);
}

// Output that fills the 64 KiB buffer exactly as the input runs out leaves
// zlib nothing to do on the next call (Z_BUF_ERROR): more input is wanted,
// nothing is wrong.
TEST(ZLibInflator, PushModeExactBufferFillIsNotAnError) {
  std::string data = RandomBytes(65536, 5);
  std::string stream("\x78\x01", 2);
  // The random data go in uncompressed as two blocks of 65535 and 1 bytes, the second being final,
  // so the output totals 65536 bytes, the buffer's exact size.
  stream += std::string("\x00\xFF\xFF\x00\x00", 5) + data.substr(0, 65535);
  stream += std::string("\x01\x01\x00\xFE\xFF", 5) + data.substr(65535);
  const uLong adler = ::adler32(1, reinterpret_cast<const Bytef*>(data.data()), 65536);
  // The Adler-32 of the data, most significant byte first, as a zlib trailer stores it.
  const std::string trailer = {static_cast<char>(adler >> 24), static_cast<char>(adler >> 16),
                               static_cast<char>(adler >> 8), static_cast<char>(adler)};

  Sink out;
  ZLibInflator inflator(out.Proc());
  std::any context;
  std::uint32_t consumed = 0;
  bool ended = true;
  EXPECT_TRUE(inflator.Inflate(stream.data(), static_cast<std::uint32_t>(stream.size()), consumed,
                               ended, context));
  EXPECT_EQ(consumed, stream.size());
  EXPECT_FALSE(ended);
  EXPECT_FALSE(inflator.HadDataError());
  // The trailer alone completes the stream.
  EXPECT_TRUE(inflator.Inflate(trailer.data(), 4, consumed, ended, context));
  EXPECT_TRUE(ended);
  EXPECT_EQ(out.bytes, data);
}

TEST(ZLibInflator, PushModeDamagedDataAnswersFalseAndSetsBothFlags) {
  Sink out;
  ZLibInflator inflator(out.Proc());
  const std::string garbage("\x78\x9C\xFF\xFF\xFF\xFF", 6);
  std::any context;
  std::uint32_t consumed = 0;
  bool ended = false;
  // Bytes after a valid header that zlib cannot decode make Inflate answer false and mark the
  // stream both finished and damaged.
  EXPECT_FALSE(inflator.Inflate(garbage.data(), 6, consumed, ended, context));
  EXPECT_TRUE(inflator.IsFinished());
  EXPECT_TRUE(inflator.HadDataError());
}

// Counts how often the inflater asks its source for bytes.
class CountingSource : public platform::Readable {
 public:
  explicit CountingSource(std::string bytes) : stream_(std::move(bytes)) {}
  // Counts every request, including those that return nothing.
  std::string Read(std::int64_t count) override {
    ++reads;
    return stream_.Read(count);
  }
  bool Eof() override { return stream_.Eof(); }
  bool ReadError() override { return false; }
  int reads = 0;

 private:
  platform::BinaryStream stream_;
};

TEST(ZLibInflator, PullModeEndsWithoutTheAdlerTrailer) {
  const std::string text = CompressibleBytes(50000);
  Sink sink;
  const std::string compressed = deflateAll(text, -1, sink);
  // Drops the 4 Adler-32 bytes, as an archive stores the data. The inflater still finishes without
  // damage, and TotalIn counts every byte the source gave.
  const std::string framed = compressed.substr(0, compressed.size() - 4);
  const auto inflator = expectPullsBack(std::make_shared<platform::BinaryStream>(framed), text);
  EXPECT_EQ(inflator->TotalIn(), framed.size());
}

TEST(ZLibInflator, PullModeCorruptDataKeepsWhatCameBefore) {
  // Good data up to a sync point, then a block of the invalid type 3.
  const std::string text = CompressibleBytes(200000);
  Sink sink;
  ZLibDeflator deflator(sink.Proc(), -1);
  std::any context;
  // SyncFlush without Finish leaves the whole text decodable from the sink's bytes but no final
  // block, so the appended bytes are read as a new block header.
  deflator.Deflate(text.data(), static_cast<std::uint32_t>(text.size()), ZLibStream::SyncFlush,
                   context);
  const std::string damaged = sink.bytes + std::string("\x07\xFF\xFF\xFF", 4);

  ZLibInflator inflator(std::make_shared<platform::BinaryStream>(damaged));
  // One read larger than the text returns what was decoded before the damage, then stops with
  // zlib's message recorded.
  const std::string out = inflator.Read(static_cast<std::int32_t>(text.size() + 100));
  EXPECT_TRUE(out == text);
  EXPECT_TRUE(inflator.IsFinished());
  EXPECT_TRUE(inflator.HadDataError());
  EXPECT_EQ(inflator.DataErrorText(), "invalid block type");
  EXPECT_EQ(inflator.Read(std::int32_t{10}), "");
}

// Where the source runs dry decides: after the last deflate block only the
// trailer is missing and the stream has ended; anywhere before it the data
// were cut short, which is damage, and is named as such.
TEST(ZLibInflator, PullModeDataCutBeforeTheLastBlockAreDamage) {
  const std::string text = CompressibleBytes(20000);
  Sink whole;
  const std::string complete = deflateAll(text, -1, whole);
  const std::string framed = complete.substr(0, complete.size() - 4);
  Sink flushed;
  ZLibDeflator deflator(flushed.Proc(), -1);
  std::any context;
  deflator.Deflate(text.data(), static_cast<std::uint32_t>(text.size()), ZLibStream::SyncFlush,
                   context);
  const std::string unfinished = flushed.bytes;
  const struct {
    const char* what;
    std::string source;
    bool damaged;
  } cases[] = {
      {"last block, no trailer", framed, false},
      {"last block, part of the trailer", complete.substr(0, complete.size() - 2), false},
      {"last block, trailer", complete, false},
      {"no last block", unfinished, true},
      {"cut inside the last block", framed.substr(0, framed.size() / 2), true},
      {"header alone", framed.substr(0, 2), true},
  };
  // A damaged source still yields what decoded before the cut. The unfinished stream yields the
  // whole text, yet counts as damaged because its last block never came.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZLibInflator inflator(std::make_shared<platform::BinaryStream>(c.source));
    const std::string out = inflator.Read(static_cast<std::int32_t>(text.size() + 1));
    EXPECT_TRUE(text.starts_with(out));
    EXPECT_EQ(out.size() == text.size(), !c.damaged || c.source == unfinished);
    EXPECT_EQ(inflator.Read(std::int32_t{1}), "");
    EXPECT_TRUE(inflator.IsFinished());
    EXPECT_EQ(inflator.HadDataError(), c.damaged);
    EXPECT_EQ(inflator.DataErrorText(),
              c.damaged ? "the compressed data end before their last block" : "");
    EXPECT_LE(inflator.TotalIn(), c.source.size()) << "only what the source gave counts";
  }
}

TEST(ZLibInflator, PullModeReadOfNothingAsksTheSourceForNothing) {
  auto source = std::make_shared<CountingSource>(std::string("\x78\x9C", 2));
  ZLibInflator inflator(source);
  char byte = 0;
  // Requests for zero bytes, through either Read, return at once without asking the source or
  // finishing the stream.
  EXPECT_EQ(inflator.Read(&byte, 0, 0), 0u);
  EXPECT_EQ(inflator.Read(std::int32_t{0}), "");
  EXPECT_EQ(source->reads, 0);
  EXPECT_FALSE(inflator.IsFinished());
}

// A header size read from an archive may be far off; asking for it must not
// reserve that much memory up front.
TEST(ZLibInflator, PullModeHugeCountReturnsWhatThereIs) {
  Sink sink;
  const std::string compressed = deflateAll("tiny", -1, sink);
  ZLibInflator inflator(std::make_shared<platform::BinaryStream>(compressed));
  // Asks for 0x7FFFFFFF bytes and gets the 4 there are.
  EXPECT_EQ(inflator.Read(std::int32_t{0x7FFFFFFF}), "tiny");
}

// The peer is Python's zlib, which no one here wrote: the raw deflate data an
// archive keeps (the output without its 2 header and 4 trailer bytes) must
// inflate there, and Python's raw deflate data must inflate here.
TEST(ZLibPeer, RawDeflateCrossesWithPython) {
  testing::ScratchFolder scratch;
  const std::string input = CompressibleBytes(300000) + RandomBytes(70000, 9);

  Sink sink;
  const std::string compressed = deflateAll(input, -1, sink);
  // Strips the 2 header and 4 trailer bytes, leaving the raw deflate data an archive keeps; Python
  // inflates it with window bits -15.
  scratch.WriteFile("ours.raw", compressed.substr(2, compressed.size() - 6));
  ASSERT_TRUE(testing::RunPython(
      "import sys,zlib; open(sys.argv[2],\"wb\").write(zlib.decompress(open(sys.argv[1],\"rb\").read(), -15))",
      scratch.Path("ours.raw"), scratch.Path("ours.out")));
  EXPECT_TRUE(scratch.ReadFile("ours.out") == input);

  scratch.WriteFile("input.bin", input);
  // Python compresses at level 6 with window bits -15, which gives raw data with neither header
  // nor trailer.
  ASSERT_TRUE(testing::RunPython(
      "import sys,zlib; c=zlib.compressobj(6, zlib.DEFLATED, -15); d=open(sys.argv[1],\"rb\").read(); "
      "open(sys.argv[2],\"wb\").write(c.compress(d)+c.flush())",
      scratch.Path("input.bin"), scratch.Path("theirs.raw")));
  const std::string theirs = scratch.ReadFile("theirs.raw");
  auto archive = std::make_shared<platform::BinaryStream>(theirs);
  // The reader puts the zlib header in front of Python's raw data, so the inflater sees a zlib
  // stream that lacks only its trailer, which it accepts.
  auto framed = std::make_shared<ZipBinaryStreamReader>(
      archive, static_cast<std::int64_t>(theirs.size()), std::string("\x78\x9C", 2), std::string());
  const auto inflator = expectPullsBack(framed, input);
  // TotalIn also counts the 2 header bytes the reader added.
  EXPECT_EQ(inflator->TotalIn(), theirs.size() + 2);
}

TEST(ZLibStream, SelfTestPassesOnAWorkingZlib) {
  // An empty result means the self test found nothing wrong.
  EXPECT_TRUE(ZLibStream::_SelfTest().empty());
  EXPECT_FALSE(ZLibStream::Version().empty());
}

TEST(ZLibStream, MissingZlibIsReportedOnceAndEveryStreamRefused) {
  platform::ScopedLibraryLoader missing(std::make_shared<testing::MissingLibraryLoader>("libz.so.1"));
  // Clears the cached availability so the check runs again under the loader that hides libz; the
  // call at the end clears it again for later tests.
  ZLibStream::ForgetAvailabilityForTesting();
  ::testing::internal::CaptureStderr();
  // The two attempts, together with the calls after them, must print the fatal message only once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      ZLibDeflator deflator(Sink().Proc(), -1);
      ADD_FAILURE() << "a deflater must not be made without zlib";
    } catch (const ZLibStreamException& e) {
      EXPECT_EQ(e.ErrorCode(), -1);
      EXPECT_EQ(e.Message(), "zlib missing");
      EXPECT_EQ(e.Stream(), nullptr);
    }
  }
  // The inflater and CRC32 are refused as well, and Version comes back empty.
  EXPECT_THROW(ZLibInflator(std::make_shared<platform::BinaryStream>()), ZLibStreamException);
  EXPECT_THROW(ZLibStream::CRC32(0, "a", 1), ZLibStreamException);
  EXPECT_EQ(ZLibStream::Version(), "");
  EXPECT_TRUE(ZLibStream::_SelfTest().empty());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "ZLibStream fatal error: zlib library is missing at libz.so.1\n");
  ZLibStream::ForgetAvailabilityForTesting();
}

TEST(ZLibStream, MissingSymbolRaisesFunctionNotFound) {
  platform::ScopedLibraryLoader missing(
      std::make_shared<testing::MissingLibraryLoader>("libz.so.1", "deflateInit_"));
  // Hiding only deflateInit_ leaves the rest of libz available, and making a deflater raises
  // FunctionNotFoundException.
  EXPECT_THROW(ZLibDeflator(Sink().Proc(), -1), platform::FunctionNotFoundException);
}

}  // namespace
}  // namespace io
