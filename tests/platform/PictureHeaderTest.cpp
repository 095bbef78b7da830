#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/BinaryStream.h"
#include "platform/PictureHeader.h"
#include "tests/platform/GifFiles.h"

#include <zlib.h>

namespace {

using platform::BinaryStream;
using platform::PictureHeader;
using Format = PictureHeader::Format;

std::string be16(int value) { return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)}; }
std::string le16(int value) { return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)}; }
std::string be32(std::uint32_t value) { return be16(static_cast<int>(value >> 16)) + be16(static_cast<int>(value & 0xFFFF)); }

std::string segment(int marker, const std::string& payload) {
  return std::string("\xFF") + static_cast<char>(marker) + be16(static_cast<int>(payload.size()) + 2) + payload;
}
// Components of ids 1, 2, ..., none subsampled.
std::string frame(int marker, int width, int height, int components) {
  std::string specs;
  for (int id = 1; id <= components; ++id) specs += std::string(1, static_cast<char>(id)) + "\x11" + std::string(1, '\0');
  return segment(marker, std::string("\x08") + be16(height) + be16(width) + static_cast<char>(components) + specs);
}
const std::string kSoi("\xFF\xD8", 2);
const std::string kEoi("\xFF\xD9", 2);
// An application segment whose payload holds an end-of-image marker, as an
// embedded thumbnail does: only a walk by lengths passes it.
const std::string kApp1 = segment(0xE1, std::string("Exif\0\0\xFF\xD8\x01\x02\xFF\xD9", 12));
const std::string kScanHeader = segment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6));
// Scan data with stuffed bytes and a restart marker, which do not end it.
const std::string kScanData("\x12\xFF\x00\x34\xFF\xD0\x56\xFF\xFF\x00\x78", 11);

std::string jpeg() { return kSoi + kApp1 + frame(0xC0, 800, 1131, 3) + kScanHeader + kScanData + kEoi; }
// A progressive one: tables between scans, and scan data that crosses the
// reader's 64 KiB chunks with stuffed bytes at the seam.
std::string progressiveJpeg() {
  std::string data(70000, '\x5A');
  data[65535] = '\xFF';
  data[65536] = '\x00';
  return kSoi + frame(0xC2, 46336, 46336, 1) + kScanHeader + data + segment(0xC4, "\x00") + kScanHeader +
         kScanData + kEoi;
}

std::string pngChunk(const std::string& type, const std::string& data) {
  return be32(static_cast<std::uint32_t>(data.size())) + type + data + "CRC!";
}
std::string png() {
  return std::string("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", be32(7) + be32(5) + std::string("\x08\x02\0\0\0", 5)) +
         pngChunk("IDAT", "pixels") + pngChunk("IEND", "");
}

std::string gif() {
  const std::string colours(6, '\x40');  // two entries
  return std::string("GIF89a") + le16(10) + le16(8) + std::string("\x80\x00\x00", 3) + colours +
         std::string("\x21\xF9\x04\x00\x00\x00\x00\x00", 8) +  // a graphic control extension
         "\x2C" + le16(4) + le16(2) + le16(12) + le16(6) + std::string("\x00\x02\x03\x3B\x3B\x3B\x00", 7) + "\x3B";
}

PictureHeader read(const std::string& bytes) {
  BinaryStream stream(bytes);
  return ReadPictureHeader(stream);
}

TEST(PictureHeaderTest, OnlyDataThatReachesItsFormatsEndIsWhole) {
  const std::string j = jpeg(), p = progressiveJpeg(), n = png(), g = gif();
  const struct {
    const char* name;
    std::string bytes;
    Format format;
    std::int64_t width, height;
    bool whole;
  } cases[] = {
      {"jpeg", j, Format::Jpeg, 800, 1131, true},
      {"jpeg with bytes after its end", j + std::string(100, '\0'), Format::Jpeg, 800, 1131, true},
      {"jpeg without its end marker", j.substr(0, j.size() - 2), Format::Jpeg, 800, 1131, false},
      {"jpeg cut in its scan", j.substr(0, j.size() - 5), Format::Jpeg, 800, 1131, false},
      {"jpeg cut inside the thumbnail's segment", j.substr(0, kSoi.size() + kApp1.size()), Format::Jpeg, 0, 0, false},
      {"jpeg cut inside its frame header", j.substr(0, kSoi.size() + kApp1.size() + 6), Format::Jpeg, 0, 0, false},
      {"progressive jpeg", p, Format::Jpeg, 46336, 46336, true},
      {"progressive jpeg cut between scans", p.substr(0, p.size() - kScanData.size() - kScanHeader.size() - 2),
       Format::Jpeg, 46336, 46336, false},
      {"segment length below two", kSoi + "\xFF\xE0" + be16(1) + kEoi, Format::Jpeg, 0, 0, false},
      {"png", n, Format::Png, 7, 5, true},
      {"png with bytes after its end", n + "tail", Format::Png, 7, 5, true},
      {"png without the end chunk's checksum", n.substr(0, n.size() - 4), Format::Png, 7, 5, false},
      {"png cut in its data", n.substr(0, 40), Format::Png, 7, 5, false},
      {"png whose first chunk is not its header", std::string("\x89PNG\r\n\x1A\n", 8) + pngChunk("IEND", ""),
       Format::Png, 0, 0, false},
      {"gif (an image past the screen widens it)", g, Format::Gif, 16, 8, true},
      {"gif without its trailer", g.substr(0, g.size() - 1), Format::Gif, 16, 8, false},
      {"gif cut in its image data", g.substr(0, g.size() - 4), Format::Gif, 10, 8, false},
      {"an error page", "<html>404</html>", Format::Unknown, 0, 0, false},
      {"nothing", "", Format::Unknown, 0, 0, false},
  };
  for (const auto& c : cases) {
    const PictureHeader header = read(c.bytes);
    EXPECT_EQ(header.format, c.format) << c.name;
    EXPECT_EQ(header.width, c.width) << c.name;
    EXPECT_EQ(header.height, c.height) << c.name;
    EXPECT_EQ(header.whole, c.whole) << c.name;
  }
}

// A format's limit on pixels follows what a pixel costs its decoder: a
// four-channel JPEG, a GIF and a 16-bit PNG meet it sooner, and none
// passes 10 million; the refusal names the limit it passes.
TEST(PictureHeaderTest, EachFormatsPixelLimitFollowsWhatItsPixelsCostToDecode) {
  const struct {
    Format format;
    int channels, depth;
    std::int64_t width, height;
    const char* refusal;  // empty when taken
  } cases[] = {
      {Format::Jpeg, 3, 0, 4000, 2500, ""},
      {Format::Jpeg, 1, 0, 4000, 2501, "the picture's 4000 x 2501 pixels are more than the 10 million a JPEG may have"},
      {Format::Jpeg, 4, 0, 3000, 3000, ""},
      {Format::Jpeg, 4, 0, 3000, 3001, "the picture's 3000 x 3001 pixels are more than the 9 million a 4-channel JPEG may have"},
      {Format::Jpeg, 255, 0, 0x7FFFFFFF, 0x7FFFFFFF, "the picture's 2147483647 x 2147483647 pixels are more than the 141,176 a 255-channel JPEG may have"},
      {Format::Png, 3, 8, 4000, 2500, ""},
      // A PNG's sides take 32 bits each.
      {Format::Png, 4, 8, 0xFFFFFFFF, 0xFFFFFFFF, "the picture's 4294967295 x 4294967295 pixels are more than the 10 million a PNG may have"},
      {Format::Png, 1, 8, 4000, 2500, ""},
      {Format::Png, 1, 8, 4000, 2501, "the picture's 4000 x 2501 pixels are more than the 10 million a PNG may have"},
      {Format::Png, 1, 16, 3000, 2000, ""},
      {Format::Png, 1, 16, 4000, 2500, "the picture's 4000 x 2500 pixels are more than the 6 million a 16-bit PNG may have"},
      {Format::Png, 4, 16, 3000, 2000, ""},
      {Format::Png, 3, 16, 3000, 2001, "the picture's 3000 x 2001 pixels are more than the 6 million a 16-bit PNG may have"},
      {Format::Png, 2, 16, 6000, 6000, "the picture's 6000 x 6000 pixels are more than the 6 million a 16-bit PNG may have"},
      {Format::Gif, 0, 0, 3000, 3000, ""},
      {Format::Gif, 0, 0, 3000, 3001, "the picture's 3000 x 3001 pixels are more than the 9 million a GIF may have"},
      {Format::Unknown, 0, 0, 10, 10, "the picture is no JPEG, PNG or GIF"},
  };
  for (const auto& c : cases) {
    PictureHeader header;
    header.format = c.format;
    header.channels = c.channels;
    header.depth = c.depth;
    header.width = c.width;
    header.height = c.height;
    header.whole = true;
    EXPECT_EQ(header.refusal(), c.refusal) << c.width << " x " << c.height << " x " << c.channels;
  }
}

// A scan costs its decoder a pass over the band it codes in every block of
// its components, however few bytes it holds: scans are refused past a
// count, and past a count of coefficients gone through, from the framing.
TEST(PictureHeaderTest, AJpegsScansAreBoundedInNumberAndInCoefficients) {
  // 4000 x 2496 grey: 156,000 blocks; a refinement of every AC
  // coefficient goes through 9,828,000.
  const std::string fullBand = segment(0xDA, std::string("\x01\x01\x00\x01\x3F\x10", 6)) + kScanData;
  const std::string dcOnly = segment(0xDA, std::string("\x01\x01\x00\x00\x00\x00", 6)) + kScanData;
  const auto withScans = [&](const std::string& scan, int count) {
    std::string bytes = kSoi + frame(0xC2, 4000, 2496, 1);
    for (int i = 0; i < count; ++i) bytes += scan;
    return read(bytes + kEoi);
  };
  const PictureHeader sixteen = withScans(fullBand, 16);
  EXPECT_EQ(sixteen.scanCoefficients, 16 * 9'828'000LL);
  EXPECT_EQ(sixteen.refusal(), "");
  EXPECT_EQ(withScans(fullBand, 17).refusal(),
            "the JPEG's scans go through 167,076,000 coefficients, more than the 160 million a JPEG's scans may");
  EXPECT_EQ(withScans(dcOnly, 100).refusal(), "");
  const PictureHeader tooMany = withScans(dcOnly, 101);
  EXPECT_FALSE(tooMany.whole);
  EXPECT_EQ(tooMany.refusal(), "the JPEG has more than the 100 scans a JPEG may have");
  // Subsampled colour: a chroma component has a quarter of the blocks,
  // rounded up by its own rows and columns (500 x 313); the interleaved DC
  // scan goes through whole units of 2 x 2 luma blocks and one of each
  // chroma, 500 x 313 of them, past the picture's last row of blocks.
  std::string colour = kSoi + segment(0xC2, std::string("\x08") + be16(5000) + be16(8000) +
                                                std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10));
  colour += segment(0xDA, std::string("\x03\x01\x00\x02\x00\x03\x00\x00\x00\x00", 10)) + kScanData;
  colour += segment(0xDA, std::string("\x01\x02\x00\x01\x3F\x00", 6)) + kScanData;
  EXPECT_EQ(read(colour + kEoi).scanCoefficients, 6 * 156'500 + 63 * 156'500);
}

// A frame of the given components, each three bytes: id, sampling
// factors, table.
std::string frameOf(int marker, int width, int height, const std::string& components) {
  return segment(marker, std::string("\x08") + be16(height) + be16(width) +
                             static_cast<char>(components.size() / 3) + components);
}
// A scan of the components of those ids over the band start to end, at the
// bit positions `approximation` (high and low nibble), with a little data.
std::string scanOf(const std::string& ids, int start, int end, int approximation = 0) {
  std::string payload(1, static_cast<char>(ids.size()));
  for (const char id : ids) payload += std::string(1, id) + '\0';
  payload += {static_cast<char>(start), static_cast<char>(end), static_cast<char>(approximation)};
  return segment(0xDA, payload) + kScanData;
}

}  // namespace

// A scan is counted as its decoder goes through it: whole blocks in a
// sequential frame whatever band it names, whole units of every
// component's blocks in an interleaved scan (past the picture's edge), and
// a scan hidden from a walk that reads a stray marker's bytes as a length
// (the decoder skips stuffed zeros between segments and steps over markers
// below 0xC0 in coded data).
TEST(PictureHeaderTest, AJpegsScansAreCountedAsItsDecoderGoesThroughThem) {
  // 800 x 600 grey: 7,500 blocks.
  const std::string grey = kSoi + frame(0xC2, 800, 600, 1);
  const std::string dc = scanOf("\x01", 0, 0), ac = scanOf("\x01", 1, 63);
  // 17 x 17 in 4:2:0: 3 x 3 luma blocks and 2 x 2 of each chroma, but
  // 2 x 2 units of 6 blocks.
  const std::string subsampled = kSoi + frameOf(0xC0, 17, 17, std::string("\x01\x22\x00\x02\x11\x00\x03\x11\x00", 9));
  const struct {
    const char* name;
    std::string bytes;
    std::int64_t coefficients;
  } cases[] = {
      {"progressive bands", grey + dc + ac + kEoi, 7'500 + 7'500 * 63},
      {"a sequential scan naming the DC band alone", kSoi + frame(0xC1, 800, 600, 1) + dc + kEoi, 7'500 * 64},
      {"an interleaved scan", subsampled + scanOf("\x01\x02\x03", 0, 63) + kEoi, 4 * 6 * 64},
      {"one component's scans", subsampled + scanOf("\x01", 0, 63) + scanOf("\x02", 0, 63) + scanOf("\x03", 0, 63) + kEoi,
       (9 + 4 + 4) * 64},
      {"scans after stuffed zeros that look like a segment's length",
       grey + "\xFF" + std::string(1, '\0') + be16(0x0040) + dc + ac + std::string(60, 'x') + kEoi, 7'500 + 7'500 * 63},
      {"a scan after a marker below 0xC0 in coded data", grey + dc + "\xFF\x05" + be16(0x0040) + ac + std::string(60, 'x') + kEoi,
       7'500 + 7'500 * 63},
  };
  for (const auto& c : cases) {
    const PictureHeader header = read(c.bytes);
    EXPECT_TRUE(header.whole) << c.name;
    EXPECT_EQ(header.scanCoefficients, c.coefficients) << c.name;
  }
}

// What the count could not tell the decoder's work from, or what the decoder
// does not read, is refused with its reason: a component id named twice
// (its scans would be counted by the other component's blocks), a scan
// naming a component the frame lacks or one twice, sampling factors and
// progressions out of range, a second frame, a scan before the frame, a
// frame of no size, and markers no decoder reads.
TEST(PictureHeaderTest, AJpegFramedInAWayItsDecoderDoesNotReadIsRefused) {
  const std::string grey = kSoi + frame(0xC2, 800, 600, 1);
  const std::string colour = kSoi + frame(0xC2, 800, 600, 3);
  const std::string dc = scanOf("\x01", 0, 0);
  const auto marker = [](int code) { return std::string("\xFF") + static_cast<char>(code) + be16(4) + "ab"; };
  const struct {
    const char* name;
    std::string bytes;
    std::string refusal;
  } cases[] = {
      // Luma 4 x 4 and two chroma, the third named as the first: its
      // refinements would be counted by a chroma's blocks.
      {"a frame naming a component twice",
       kSoi + frameOf(0xC2, 3160, 3160, std::string("\x01\x44\x00\x02\x11\x00\x01\x11\x00", 9)) + dc +
           scanOf("\x01", 1, 63, 0x10) + kEoi,
       "the JPEG's frame names a component twice"},
      {"a scan naming a component the frame lacks", grey + scanOf("\x02", 0, 0) + kEoi,
       "the JPEG's scan names a component its frame does not have"},
      {"a scan naming a component twice", colour + scanOf("\x01\x02\x01", 0, 0) + kEoi,
       "the JPEG's scan names a component twice"},
      {"a scan of five components", kSoi + frame(0xC2, 800, 600, 5) + scanOf("\x01\x02\x03\x04\x05", 0, 0) + kEoi,
       "the JPEG's scan names no component or more than four"},
      {"a sampling factor of 0", kSoi + frameOf(0xC0, 800, 600, std::string("\x01\x10\x00", 3)) + dc + kEoi,
       "the JPEG's sampling factors are out of range (1 to 4)"},
      {"a sampling factor of 5", kSoi + frameOf(0xC0, 800, 600, std::string("\x01\x15\x00", 3)) + dc + kEoi,
       "the JPEG's sampling factors are out of range (1 to 4)"},
      {"an interleaved unit of 18 blocks",
       kSoi + frameOf(0xC2, 800, 600, std::string("\x01\x44\x00\x02\x11\x00\x03\x11\x00", 9)) +
           scanOf("\x01\x02\x03", 0, 0) + kEoi,
       "the JPEG's scan interleaves more than 10 blocks a unit"},
      {"a DC scan naming AC coefficients", grey + scanOf("\x01", 0, 5) + kEoi,
       "the JPEG's progressive scan names a band or bit position no decoder takes"},
      {"an AC scan of two components", colour + scanOf("\x01\x02", 1, 5) + kEoi,
       "the JPEG's progressive scan names a band or bit position no decoder takes"},
      {"a band past the block", grey + scanOf("\x01", 1, 64) + kEoi,
       "the JPEG's progressive scan names a band or bit position no decoder takes"},
      {"a refinement two bits down", grey + scanOf("\x01", 1, 63, 0x20) + kEoi,
       "the JPEG's progressive scan names a band or bit position no decoder takes"},
      {"a bit position past 13", grey + scanOf("\x01", 0, 0, 0x0E) + kEoi,
       "the JPEG's progressive scan names a band or bit position no decoder takes"},
      {"a second frame", grey + frame(0xC2, 8, 8, 1) + dc + kEoi, "the JPEG has more than one frame"},
      {"a scan before the frame", kSoi + dc + frame(0xC2, 800, 600, 1) + dc + kEoi,
       "the JPEG has a scan before its frame"},
      {"a frame of no height (given by a DNL segment)",
       kSoi + frame(0xC0, 800, 0, 1) + dc + segment(0xDC, be16(600)) + kEoi,
       "the JPEG's frame gives no width, height or component (a height given later, in a DNL segment, is not taken)"},
      {"a second start of image", grey + std::string("\xFF\xD8", 2) + dc + kEoi,
       "the JPEG holds a marker no decoder reads (0xFFD8)"},
      {"a marker below 0xC0", grey + marker(0x05) + dc + kEoi, "the JPEG holds a marker no decoder reads (0xFF05)"},
      {"JPG", grey + marker(0xC8) + dc + kEoi, "the JPEG holds a marker no decoder reads (0xFFC8)"},
      {"JPG13", grey + marker(0xFD) + dc + kEoi, "the JPEG holds a marker no decoder reads (0xFFFD)"},
      {"a hierarchical JPEG's expansion", grey + marker(0xDF) + dc + kEoi,
       "the JPEG holds a marker no decoder reads (0xFFDF)"},
      // What the decoder reads: tables, restart interval, DNL, APPn, COM,
      // TEM and restart markers between segments.
      {"every segment a decoder reads",
       grey + segment(0xC4, "t") + segment(0xDB, "q") + segment(0xDD, be16(4)) + segment(0xEF, "a") +
           segment(0xFE, "c") + std::string("\xFF\x01\xFF\xD3", 4) + dc + segment(0xDC, be16(600)) + kEoi,
       ""},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.bytes).refusal(), c.refusal) << c.name;
}

// A picture longer than the limit on bytes costs no reading of its framing
// and is refused naming the limit, even where all it holds past its end is
// padding a decoder would skip; at the limit it is taken.
TEST(PictureHeaderTest, APictureLongerThanItsLimitIsRefused) {
  const std::string whole = jpeg();
  const auto padded = [&](std::int64_t length) {
    return whole + std::string(static_cast<std::size_t>(length) - whole.size(), '\0');
  };
  const PictureHeader atTheLimit = read(padded(platform::kMaxPictureBytes));
  EXPECT_TRUE(atTheLimit.whole);
  EXPECT_EQ(atTheLimit.refusal(), "");
  const PictureHeader past = read(padded(platform::kMaxPictureBytes + 1));
  EXPECT_EQ(past.format, Format::Jpeg);
  EXPECT_EQ(past.bytes, platform::kMaxPictureBytes + 1);
  EXPECT_EQ(past.refusal(), "the picture's 4,194,305 bytes are more than the 4 MiB a picture may have");
}

namespace {

std::string zlibBytes(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), 9);
  packed.resize(size);
  return packed;
}

// A 7 x 5 RGB PNG, interlaced or not, with `chunks` between its header and
// its image data, which are `data` in one IDAT or, split, in two.
std::string pngWith(const std::string& data, const std::string& chunks = "", bool interlaced = false,
                    bool split = false) {
  const std::string header = be32(7) + be32(5) + std::string("\x08\x02\0\0", 4) + static_cast<char>(interlaced);
  const std::string idat = split ? pngChunk("IDAT", data.substr(0, data.size() / 2)) +
                                       pngChunk("IDAT", data.substr(data.size() / 2))
                                 : pngChunk("IDAT", data);
  return std::string("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", header) + chunks + idat + pngChunk("IEND", "");
}

}  // namespace

// A decoder spends its time on what the data say, not on the picture's
// size: it unpacks a PNG's image data to their end however far past the
// rows they go, unpacks every compressed text and colour profile, and makes
// every pixel a GIF's codes stand for, also past its image; an arithmetic-
// coded JPEG costs about twice a Huffman-coded one a byte (and no browser
// shows one). Such data are refused from the framing, which unpacks (and
// counts) no further than the picture may go; data as encoders write them
// are taken.
TEST(PictureHeaderTest, DataThatCostADecoderMoreThanThePicturesPixelsAreRefused) {
  const std::string rows(5 * (1 + 7 * 3), '\x11');
  // Adam7's seven passes over 7 x 5: 1, 1, 2, 2, 4, 3 and 7 columns.
  const std::string passes(4 + 4 + 7 + 2 * 7 + 13 + 3 * 10 + 2 * 22, '\x11');
  const std::string zeros(std::size_t{5} << 20, '\0');
  const auto text = [](const char* type, const std::string& fields, const std::string& data) {
    return pngChunk(type, std::string("k\0", 2) + fields + data);
  };
  const std::string packedMiB = zlibBytes(std::string(std::size_t{1} << 20, 'x'));
  std::minstd_rand random(3);
  std::vector<std::uint8_t> indices(13 * 7);
  for (auto& index : indices) index = static_cast<std::uint8_t>(random() % 4);
  std::vector<std::uint8_t> more = indices;
  more.push_back(1);
  const std::string pixelsPast = "the GIF's image data stand for more pixels than its image has";
  const std::string texts = "the PNG's texts and colour profile unpack to more than 4 MiB";
  const std::string coding =
      "the JPEG is coded in a way not taken (only Huffman-coded baseline, extended and progressive JPEGs are)";
  const struct {
    const char* name;
    std::string bytes;
    std::string refusal;
  } cases[] = {
      {"rows", pngWith(zlibBytes(rows)), ""},
      {"rows in two chunks", pngWith(zlibBytes(rows), "", false, true), ""},
      {"interlaced rows", pngWith(zlibBytes(passes), "", true), ""},
      {"a byte past the rows", pngWith(zlibBytes(rows + "\x11")), "the PNG's image data unpack to more than its rows"},
      {"5 MiB past the rows", pngWith(zlibBytes(rows + zeros)), "the PNG's image data unpack to more than its rows"},
      {"rows not interlaced for an interlaced picture", pngWith(zlibBytes(rows), "", true),
       "the PNG's image data end before its rows do"},
      {"a byte short", pngWith(zlibBytes(rows.substr(1))), "the PNG's image data end before its rows do"},
      {"without the stream's end", pngWith(zlibBytes(rows).substr(0, zlibBytes(rows).size() - 4)),
       "the PNG's image data end before its rows do"},
      {"no zlib stream", pngWith("pixels"), "the PNG's image data are damaged"},
      {"texts and profile of 1 MiB each", pngWith(zlibBytes(rows), text("zTXt", std::string(1, '\0'), packedMiB) + text("iTXt", std::string("\1\0en\0\0", 6), packedMiB) + text("iCCP", std::string(1, '\0'), packedMiB)),
       ""},
      {"a text of 3 MiB not compressed", pngWith(zlibBytes(rows), text("iTXt", std::string("\0\0en\0\0", 6), std::string(std::size_t{3} << 20, 'x'))), ""},
      {"a zTXt of 5 MiB", pngWith(zlibBytes(rows), text("zTXt", std::string(1, '\0'), zlibBytes(zeros))), texts},
      {"an iTXt of 5 MiB", pngWith(zlibBytes(rows), text("iTXt", std::string("\1\0en\0\0", 6), zlibBytes(zeros))), texts},
      {"a profile of 5 MiB", pngWith(zlibBytes(rows), text("iCCP", std::string(1, '\0'), zlibBytes(zeros))), texts},
      {"five texts of 1 MiB", pngWith(zlibBytes(rows), std::string() + text("zTXt", std::string(1, '\0'), packedMiB) + text("zTXt", std::string(1, '\0'), packedMiB) + text("zTXt", std::string(1, '\0'), packedMiB) + text("zTXt", std::string(1, '\0'), packedMiB) + text("zTXt", std::string(1, '\0'), packedMiB)),
       texts},
      {"an extended JPEG", kSoi + frame(0xC1, 800, 600, 3) + kScanHeader + kScanData + kEoi, ""},
      {"an arithmetic-coded JPEG", kSoi + frame(0xC9, 800, 600, 3) + kScanHeader + kScanData + kEoi, coding},
      {"an arithmetic-coded progressive JPEG", kSoi + frame(0xCA, 800, 600, 3) + kScanHeader + kScanData + kEoi, coding},
      {"a lossless JPEG", kSoi + frame(0xC3, 800, 600, 3) + kScanHeader + kScanData + kEoi, coding},
      {"a GIF's pixels", platform::testing::gifBytes(13, 7, indices, 2), ""},
      {"fewer pixels", platform::testing::gifBytes(13, 7, std::vector<std::uint8_t>(indices.begin(), indices.end() - 5), 2),
       "the GIF's image data end before its pixels do"},
      {"a pixel more", platform::testing::gifBytes(13, 7, more, 2), pixelsPast},
      {"a million pixels more", platform::testing::gifBytes(13, 7, std::vector<std::uint8_t>(1'000'000, 2), 2), pixelsPast},
      // Codes of 3 bits: a clear code (4), then 7, which no table holds yet.
      {"a code no table holds", gif().substr(0, gif().size() - 8) + std::string("\x00\x02\x01\x3C\x00\x3B", 6),
       "the GIF's image data are damaged"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.bytes).refusal(), c.refusal) << c.name;
}

// What browsers and Qt show whole is taken, and only that: a GIF ends at a
// byte between its blocks that starts none (browsers show the images before
// it), a JPEG's markers may follow fill bytes and stray bytes, and bytes
// after a picture's end are ignored. A picture whose image data stop short,
// or that stops where a connection cut short would stop it, is refused.
TEST(PictureHeaderTest, APictureIsTakenAsBrowsersShowItWhole) {
  const std::vector<std::uint8_t> pixels(13 * 7, 2);
  const std::string gif = platform::testing::gifBytes(13, 7, pixels, 2);
  const std::string beforeTrailer = gif.substr(0, gif.size() - 1);
  const std::string shortGif = platform::testing::gifBytes(13, 7, std::vector<std::uint8_t>(13 * 5, 2), 2);
  const std::string secondImage = platform::testing::gifBytes(13, 7, std::vector<std::uint8_t>(1'000'000, 2), 2);
  // The image descriptor and data of the second, past the first's screen
  // and table.
  const std::string secondImageBlock = secondImage.substr(13 + 12, secondImage.size() - 13 - 12 - 1);
  const std::string j = jpeg(), n = pngWith(zlibBytes(std::string(5 * (1 + 7 * 3), '\x11')));
  const std::string cut = "the picture is cut short: it does not reach the end its format marks";
  const struct {
    const char* name;
    std::string bytes;
    std::string refusal;
  } cases[] = {
      {"a gif", gif, ""},
      {"a gif with a stray zero before its trailer", beforeTrailer + std::string(1, '\0') + ";", ""},
      {"a gif ending in stray bytes", beforeTrailer + "\x01\x02\x03", ""},
      {"a gif whose stray byte hides an image it does not show",
       beforeTrailer + std::string(1, '\0') + secondImageBlock + ";", ""},
      {"a gif without its trailer", beforeTrailer, cut},
      {"a gif with a stray byte before its image", gif.substr(0, 13 + 12) + std::string(1, '\0') + gif.substr(13 + 12),
       "the GIF holds bytes that start no block before its first image"},
      {"a gif whose image data stop short before a stray byte",
       shortGif.substr(0, shortGif.size() - 1) + std::string(1, '\0') + ";",
       "the GIF's image data end before its pixels do"},
      {"a jpeg with fill bytes before its markers", kSoi + std::string("\xFF\xFF", 2) + kApp1 + frame(0xC0, 800, 1131, 3) + kScanHeader + kScanData + std::string("\xFF\xFF\xFF\xD9", 4),
       ""},
      {"a jpeg with stray bytes before its end", j.substr(0, j.size() - 2) + std::string("\0\x12", 2) + kEoi, ""},
      {"a jpeg with stuffed zeros between segments", kSoi + kApp1 + std::string("\xFF\0", 2) + j.substr(kSoi.size() + kApp1.size()), ""},
      {"a jpeg with bytes after its end", j + "\xFF\xDA trailing", ""},
      {"a jpeg without its end marker", j.substr(0, j.size() - 2), cut},
      {"a png with bytes after its end", n + "tail", ""},
      {"a png without its end chunk", n.substr(0, n.size() - 12), cut},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.bytes).refusal(), c.refusal) << c.name;
}
