/*
 * Tests the framing that sits between zip archives and zlib. ZipBinaryStreamReader serves a
 * prefix, then a bounded count of bytes from an underlying BinaryStream, then a suffix, and
 * records end-of-file and read failures in LastError. ZipBinaryStreamWriter drops a set number of
 * leading bytes from what it is handed. When data come through WriteFromZLib it checks those bytes
 * against the zlib header, and it counts the rest and can keep their CRC. The last test joins
 * ZLibDeflator to the writer through AsWriteProc and checks the archive bytes with zlib's own
 * inflate.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "io/ZLibDeflator.h"
#include "io/ZipBinaryStreamReader.h"
#include "io/ZipBinaryStreamWriter.h"
#include "platform/BinaryStream.h"
#include "platform/Exceptions.h"
#include "platform/TextEncoding.h"

namespace io {
namespace {

// Built with an explicit length of 2; the writer tests expect these bytes to be discarded and the
// reader tests serve them as a prefix.
const std::string kZlibHeader("\x78\x9C", 2);
const std::string kTen = "0123456789";

// Wraps the bytes in a shared BinaryStream, the form both framing classes take.
std::shared_ptr<platform::BinaryStream> streamOver(const std::string& bytes) {
  return std::make_shared<platform::BinaryStream>(bytes);
}

TEST(ZipBinaryStreamReader, ServesPrefixThenStreamThenEnds) {
  // The stream holds 18 bytes but the reader is bounded to 10, so Remaining is 2 header + 10 + 0
  // suffix = 12 and the 8 trailing bytes are never served.
  ZipBinaryStreamReader reader(streamOver(kTen + "trailing"), 10, kZlibHeader, "");
  EXPECT_EQ(reader.Remaining(), 12);
  EXPECT_EQ(reader.Read(std::int32_t{4096}), kZlibHeader + kTen);
  // Reaching the end sets Eof without an error; only the next read that finds nothing sets
  // kErrEndOfFile.
  EXPECT_TRUE(reader.Eof());
  EXPECT_EQ(reader.LastError(), 0);
  EXPECT_EQ(reader.Read(std::int32_t{4096}), "");
  EXPECT_EQ(reader.LastError(), ZipBinaryStreamReader::kErrEndOfFile);
}

TEST(ZipBinaryStreamReader, ReadsSplitAcrossTheParts) {
  // Each row: the counts read one after the other and the pieces expected.
  const struct {
    std::vector<std::int32_t> counts;
    std::vector<std::string> pieces;
  } cases[] = {
      {{1, 1, 1}, {"\x78", "\x9C", "0"}},
      {{3, 20}, {"\x78\x9C"
                 "0",
                 "123456789SUF"}},
      {{15}, {"\x78\x9C"
              "0123456789SUF"}},
      {{0, -5, 2}, {"", "", "\x78\x9C"}},
  };
  // Each row gets a fresh reader over 2 + 10 + 3 = 15 bytes. In the second row, 3 bytes span
  // header and stream, and the 20-byte request comes back short with the 12 that remain, still
  // with no error. Zero and negative counts return empty and move nothing.
  for (const auto& c : cases) {
    ZipBinaryStreamReader reader(streamOver(kTen), 10, kZlibHeader, "SUF");
    for (std::size_t i = 0; i < c.counts.size(); ++i) {
      EXPECT_EQ(reader.Read(c.counts[i]), c.pieces[i]) << "read " << i;
    }
    EXPECT_EQ(reader.LastError(), 0);
  }
}

// A reader with nothing to serve reports no end-of-file for reads of zero or negative count, since
// they ask for nothing.
TEST(ZipBinaryStreamReader, EmptyReadsChangeNothingEvenAtTheEnd) {
  ZipBinaryStreamReader reader(streamOver(""), 0, "", "");
  EXPECT_EQ(reader.Read(std::int32_t{0}), "");
  EXPECT_EQ(reader.Read(std::int32_t{-1}), "");
  EXPECT_EQ(reader.LastError(), 0);
  EXPECT_EQ(reader.Remaining(), 0);
}

TEST(ZipBinaryStreamReader, EncodingArgumentDoesNotTouchTheBytes) {
  // The bytes are not valid UTF-8, yet they come back unchanged: the encoding argument does not
  // convert them.
  ZipBinaryStreamReader reader(streamOver("\xE9t\xE9"), 3, "", "");
  EXPECT_EQ(reader.Read(10, platform::Encodings::UTF8()), "\xE9t\xE9");
}

TEST(ZipBinaryStreamReader, ShortStreamGivesAShortResult) {
  // The stream holds only 3 of the 10 announced bytes, so the read returns those 3 and Remaining
  // drops to 0 rather than 7, with no error.
  ZipBinaryStreamReader reader(streamOver("abc"), 10, "", "");
  EXPECT_EQ(reader.Read(std::int32_t{100}), "abc");
  EXPECT_EQ(reader.Remaining(), 0);
  EXPECT_EQ(reader.LastError(), 0);
}

TEST(ZipBinaryStreamReader, FailingStreamSetsMinusOne) {
  // A stream whose every read raises IOException.
  struct Throwing : platform::BinaryStream {
    std::string Read(std::int64_t) override { throw platform::IOException(5, "gone"); }
  };
  ZipBinaryStreamReader reader(std::make_shared<Throwing>(), 10, kZlibHeader, "");
  // The raise is caught and turned into an empty result and kErrReadFailed, yet Remaining still
  // falls from 12 to 8 by the 4 bytes asked for.
  EXPECT_EQ(reader.Read(std::int32_t{4}), "");
  EXPECT_EQ(reader.LastError(), ZipBinaryStreamReader::kErrReadFailed);
  EXPECT_EQ(reader.Remaining(), 8);
}

// A read the system refuses (a disk's read error) is a failed read that
// keeps the system's reason, so that extraction does not take it for a cut
// or damaged member.
TEST(ZipBinaryStreamReader, AReadTheSystemRefusesKeepsItsReason) {
  // Hands back half of what is asked and then marks the stream with EIO, like a disk that fails
  // partway through a read.
  class FailingDisk : public platform::BinaryStream {
   public:
    using platform::BinaryStream::BinaryStream;
    std::string Read(std::int64_t count) override {
      std::string part = platform::BinaryStream::Read(count / 2);
      SetReadError(EIO);
      return part;
    }
  };
  ZipBinaryStreamReader reader(std::make_shared<FailingDisk>(kTen), 10, "", "");
  // Read(10) reaches the stream as a request for 10 and gets 5. Those 5 bytes are still returned;
  // the failure shows in LastError and in the errno text, here the C library's message for EIO.
  EXPECT_EQ(reader.Read(10).size(), 5u);
  EXPECT_EQ(reader.LastError(), ZipBinaryStreamReader::kErrReadFailed);
  EXPECT_EQ(reader.ReadErrorText(), "Input/output error");
}

TEST(ZipBinaryStreamWriter, DropsTheZlibHeaderAcrossChunks) {
  // Each row: discard count, chunks written, bytes expected in the stream.
  const struct {
    std::int32_t discard;
    std::vector<std::string> chunks;
    std::string expected;
  } cases[] = {
      {2, {"\x78\x9C", "abc"}, "abc"},
      {2, {"\x78\x9C"
           "abc"},
       "abc"},
      {2, {"x", "12345"}, "2345"},
      {0, {"ab", "cd"}, "abcd"},
  };
  // Discarding spans chunk boundaries: in the third row the 1-byte first chunk is dropped whole
  // and the next chunk loses its first byte, giving 2345. Write does not check the dropped bytes
  // against the zlib header, and BytesWritten counts only bytes that reached the stream.
  for (const auto& c : cases) {
    auto stream = streamOver("");
    ZipBinaryStreamWriter writer(stream, c.discard);
    for (const auto& chunk : c.chunks) {
      writer.Write(chunk);
    }
    EXPECT_EQ(stream->Contents(), c.expected);
    EXPECT_EQ(writer.BytesWritten(), static_cast<std::int64_t>(c.expected.size()));
    EXPECT_EQ(writer.LastError(), 0);
  }
}

TEST(ZipBinaryStreamWriter, WrongZlibHeaderIsRefusedBeforeAnythingIsWritten) {
  const std::string refused[] = {std::string("\x78\xDA"
                                             "abc",
                                             5),
                                 std::string("\x1F\x8B", 2),
                                 std::string("\x78", 1)};
  // Each chunk is refused with UnsupportedFormatException before any byte reaches the stream. The
  // first differs in its second byte, the second in both bytes, and the third is a single byte,
  // too short to hold the two expected.
  for (const auto& chunk : refused) {
    auto stream = streamOver("");
    ZipBinaryStreamWriter writer(stream, 2);
    std::any context;
    EXPECT_THROW(writer.WriteFromZLib(reinterpret_cast<const std::uint8_t*>(chunk.data()),
                                      static_cast<std::uint32_t>(chunk.size()), context),
                 platform::UnsupportedFormatException);
    EXPECT_EQ(stream->Contents(), "");
    EXPECT_EQ(writer.BytesWritten(), 0);
  }
}

TEST(ZipBinaryStreamWriter, OnlyTheFirstChunkIsTested) {
  auto stream = streamOver("");
  ZipBinaryStreamWriter writer(stream, 2);
  std::any context;
  const std::uint8_t header[] = {0x78, 0x9C};
  const std::uint8_t next[] = {0x78, 0xDA, 0x01};
  // The first chunk is exactly the two header bytes, all of them discarded, so nothing is written
  // yet.
  EXPECT_TRUE(writer.WriteFromZLib(header, 2, context));
  EXPECT_EQ(writer.BytesWritten(), 0);
  // Once the header is gone, later chunks pass through unchecked, even when they begin with
  // header-like bytes.
  EXPECT_TRUE(writer.WriteFromZLib(next, 3, context));
  EXPECT_EQ(stream->Contents(), "\x78\xDA\x01");
}

TEST(ZipBinaryStreamWriter, StoredDataKeepsTheZipCrc) {
  auto stream = streamOver("");
  ZipBinaryStreamWriter writer(stream, 0);
  // With discard 0 nothing is dropped, and the CRC runs across both writes, so it equals zlib's
  // crc32 of the joined 12 bytes.
  writer.EnableCRCCalculation();
  writer.Write("hello, ");
  writer.Write("world");
  EXPECT_EQ(static_cast<std::uint32_t>(writer.CRC()),
            ::crc32(0, reinterpret_cast<const Bytef*>("hello, world"), 12));
}

// The deflater writing through the framing: the archive gets raw deflate data
// plus the 4 Adler-32 bytes, which are counted like the rest.
TEST(ZipBinaryStreamWriter, DeflatedMemberIsRawDeflateFollowedByTheTrailer) {
  auto stream = streamOver("");
  stream->SetLittleEndian(true);
  // 8 bytes standing for a local header already in the archive; the writer's bytes follow them.
  stream->Write("LOCALHDR");
  ZipBinaryStreamWriter writer(stream, 2);
  // The deflater hands every chunk of its zlib output to the writer, which drops the 2 header
  // bytes.
  ZLibDeflator deflator(writer.AsWriteProc(), -1);
  deflator.EnableCRCCalculation();
  const std::string input = testing::CompressibleBytes(100000);
  deflator.Write(input);
  deflator.Finish();

  const std::string& all = stream->Contents();
  // Everything after the 8 prefix bytes came from the writer, so BytesWritten includes the 4
  // trailer bytes.
  ASSERT_EQ(static_cast<std::int64_t>(all.size()), 8 + writer.BytesWritten());
  const std::string raw = all.substr(8, all.size() - 8 - 4);
  const uLong adler = ::adler32(1, reinterpret_cast<const Bytef*>(input.data()),
                                static_cast<uInt>(input.size()));
  // zlib stores Adler-32 most significant byte first, so the archive's last byte is the checksum's
  // lowest byte.
  EXPECT_EQ(static_cast<unsigned char>(all[all.size() - 1]), adler & 0xFF);

  z_stream z{};
  // Negative window bits make zlib inflate raw deflate data with no header or trailer; reaching
  // Z_STREAM_END with exactly the input shows the raw part is complete on its own.
  ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
  std::string back(input.size(), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(back.data());
  z.avail_out = static_cast<uInt>(back.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  inflateEnd(&z);
  EXPECT_EQ(back, input);
}

}  // namespace
}  // namespace io
