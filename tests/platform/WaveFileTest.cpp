#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/WaveFile.h"
#include "tests/support/ScratchFolder.h"

namespace {

using platform::WaveSound;

std::string le(std::uint32_t value, int width) {
  std::string bytes;
  for (int i = 0; i < width; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

std::string chunk(const std::string& id, const std::string& body) {
  return id + le(static_cast<std::uint32_t>(body.size()), 4) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

std::string fmt(int format, int channels, int rate, int bits, int blockAlign = -1, int byteRate = -1) {
  if (blockAlign < 0) blockAlign = channels * bits / 8;
  if (byteRate < 0) byteRate = rate * blockAlign;
  return chunk("fmt ", le(static_cast<std::uint32_t>(format), 2) + le(static_cast<std::uint32_t>(channels), 2) +
                           le(static_cast<std::uint32_t>(rate), 4) + le(static_cast<std::uint32_t>(byteRate), 4) +
                           le(static_cast<std::uint32_t>(blockAlign), 2) + le(static_cast<std::uint32_t>(bits), 2));
}

std::string riff(const std::string& chunks) {
  return "RIFF" + le(static_cast<std::uint32_t>(chunks.size() + 4), 4) + "WAVE" + chunks;
}

const std::string kFrames("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
const std::string kMono16 = fmt(1, 1, 22050, 16);

TEST(WaveFile, AcceptsPlainPcmInTheListedFormsAndKeepsItsFrames) {
  const struct {
    const char* what;
    std::string file;
    int channels, rate, bits;
    std::int64_t frames;
  } cases[] = {
      {"mono 16-bit", riff(kMono16 + chunk("data", kFrames)), 1, 22050, 16, 4},
      {"stereo 16-bit", riff(fmt(1, 2, 44100, 16) + chunk("data", kFrames)), 2, 44100, 16, 2},
      {"mono 8-bit, odd length", riff(fmt(1, 1, 8000, 8) + chunk("data", "\x80\x81\x82")), 1, 8000, 8, 3},
      {"stereo 8-bit at 96 kHz", riff(fmt(1, 2, 96000, 8) + chunk("data", kFrames)), 2, 96000, 8, 4},
      {"other chunks skipped, odd one padded", riff(chunk("LIST", "abc") + kMono16 + chunk("fact", "1234") + chunk("data", kFrames) + chunk("id3 ", "x")),
       1, 22050, 16, 4},
      {"an 18-byte fmt chunk", riff(chunk("fmt ", kMono16.substr(8) + le(0, 2)) + chunk("data", kFrames)), 1, 22050, 16, 4},
      {"no frames", riff(kMono16 + chunk("data", "")), 1, 22050, 16, 0},
      {"bytes after the RIFF chunk", riff(kMono16 + chunk("data", kFrames)) + "junk", 1, 22050, 16, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WaveSound sound;
    EXPECT_EQ(platform::ParseWaveFile(c.file, sound), "");
    EXPECT_EQ(sound.channels, c.channels);
    EXPECT_EQ(sound.sampleRate, c.rate);
    EXPECT_EQ(sound.bitsPerSample, c.bits);
    EXPECT_EQ(sound.frameCount(), c.frames);
    EXPECT_EQ(sound.samples, c.file.substr(c.file.find("data") + 8, static_cast<std::size_t>(c.frames * sound.bytesPerFrame())));
  }
}

TEST(WaveFile, RefusesWhatItDoesNotCheckWholeWithItsReason) {
  const std::string data = chunk("data", kFrames);
  const std::string whole = riff(kMono16 + data);
  const struct {
    const char* what;
    std::string file;
    const char* reason;
  } cases[] = {
      {"empty", "", "no RIFF/WAVE file"},
      {"AIFF", "FORM" + le(4, 4) + "AIFF", "no RIFF/WAVE file"},
      {"RIFF of another kind", "RIFF" + le(4, 4) + "AVI ", "no RIFF/WAVE file"},
      {"cut inside the data", whole.substr(0, whole.size() - 2), "cut short: the file ends before its RIFF chunk"},
      {"chunk longer than the RIFF", "RIFF" + le(4 + 8 + 16, 4) + "WAVE" + "fmt " + le(400, 4) + std::string(16, '\0'),
       "cut short: chunk \"fmt \" runs past the file's end"},
      {"no fmt", riff(data), "a \"data\" chunk before the \"fmt \" chunk"},
      {"nothing but other chunks", riff(chunk("LIST", "ab")), "no \"fmt \" chunk"},
      {"no data", riff(kMono16), "no \"data\" chunk"},
      {"two fmt", riff(kMono16 + kMono16 + data), "two \"fmt \" chunks"},
      {"short fmt", riff(chunk("fmt ", kMono16.substr(8, 14)) + data), "a \"fmt \" chunk of 14 bytes"},
      {"IEEE float", riff(fmt(3, 1, 22050, 32) + data), "not plain PCM (format 3)"},
      {"extensible", riff(fmt(0xFFFE, 2, 44100, 16) + data), "not plain PCM (format 65534)"},
      {"ADPCM", riff(fmt(2, 1, 22050, 4, 256, 11100) + data), "not plain PCM (format 2)"},
      {"no channels", riff(fmt(1, 0, 22050, 16, 2) + data), "0 channels"},
      {"six channels", riff(fmt(1, 6, 22050, 16) + data), "6 channels"},
      {"24-bit", riff(fmt(1, 1, 22050, 24) + chunk("data", std::string(6, '\0'))), "24-bit samples"},
      {"rate too low", riff(fmt(1, 1, 1000, 16) + data), "a rate of 1000 Hz"},
      {"rate too high", riff(fmt(1, 1, 192000, 16) + data), "a rate of 192000 Hz"},
      {"block align off", riff(fmt(1, 2, 22050, 16, 2) + data), "inconsistent frame size or byte rate"},
      {"byte rate off", riff(fmt(1, 1, 22050, 16, 2, 22050) + data), "inconsistent frame size or byte rate"},
      {"half a frame", riff(fmt(1, 2, 22050, 16) + chunk("data", kFrames.substr(0, 6))),
       "a \"data\" chunk that ends inside a frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WaveSound sound;
    sound.channels = 9;
    EXPECT_EQ(platform::ParseWaveFile(c.file, sound), c.reason);
    EXPECT_EQ(sound.channels, 0);
    EXPECT_TRUE(sound.samples.empty());
  }
}

TEST(WaveFile, ReadsOnlyARegularFileWithinTheLimit) {
  platform::testing::ScratchFolder scratch;
  const std::string good = riff(kMono16 + chunk("data", kFrames));
  scratch.WriteFile("good.wav", good);
  WaveSound sound;
  EXPECT_EQ(platform::ReadWaveFile(scratch.Path("good.wav"), sound), "");
  EXPECT_EQ(sound.frameCount(), 4);

  // One byte over the limit is refused before it is read.
  const std::string big = riff(kMono16 + chunk("data", std::string(platform::kMaxWaveFileBytes - 44, '\0')));
  scratch.WriteFile("limit.wav", big);
  EXPECT_EQ(platform::ReadWaveFile(scratch.Path("limit.wav"), sound), "");
  scratch.WriteFile("over.wav", big + "x");
  EXPECT_EQ(platform::ReadWaveFile(scratch.Path("over.wav"), sound), "larger than 8 MiB");

  EXPECT_EQ(platform::ReadWaveFile(scratch.Path("missing.wav"), sound), "cannot open the file");
  ASSERT_EQ(mkfifo(scratch.Path("fifo.wav").c_str(), 0600), 0);
  EXPECT_EQ(platform::ReadWaveFile(scratch.Path("fifo.wav"), sound), "not a regular file");  // returns at once
  EXPECT_EQ(platform::ReadWaveFile(scratch.Folder()->PosixPath(), sound), "not a regular file");
  EXPECT_EQ(sound.channels, 0);
}

}  // namespace
