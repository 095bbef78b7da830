/*
 * Reads and checks WAV files of 8- or 16-bit mono or stereo PCM. ReadWaveFile opens the path
 * without blocking, refuses non-regular or oversized files, reads them whole and hands the bytes
 * to ParseWaveFile; parse walks the RIFF chunks, formatError checks the format chunk into the
 * WaveSound, and the data chunk's bytes become its samples. Any failure comes back as reason text
 * with the sound left empty.
 */
#include "platform/WaveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ByteOrder.h"
#include "platform/QuantityText.h"
#include "platform/WholeBuffer.h"

namespace platform {
namespace {

constexpr int kPcmFormat = 1;
constexpr std::size_t kChunkHeader = 8;

// Reads a little-endian unsigned field of width bytes at offset at; callers have already checked
// that it lies within bytes.
std::uint32_t le(std::string_view bytes, std::size_t at, int width) {
  return static_cast<std::uint32_t>(LoadUnsigned(reinterpret_cast<const std::uint8_t*>(bytes.data() + at), width, true));
}

std::string formatError(std::string_view fmt, WaveSound& sound) {
  const std::uint32_t format = le(fmt, 0, 2);
  const std::uint32_t channels = le(fmt, 2, 2);
  const std::uint32_t rate = le(fmt, 4, 4);
  const std::uint32_t byteRate = le(fmt, 8, 4);
  const std::uint32_t blockAlign = le(fmt, 12, 2);
  const std::uint32_t bits = le(fmt, 14, 2);
  if (format != kPcmFormat) return "not plain PCM (format " + std::to_string(format) + ")";
  if (channels != 1 && channels != 2) return std::to_string(channels) + " channels";
  if (bits != 8 && bits != 16) return std::to_string(bits) + "-bit samples";
  if (rate < 8000 || rate > 96000) return "a rate of " + std::to_string(rate) + " Hz";
  // A frame holds one sample per channel: 16-bit stereo at 44100 Hz needs blockAlign 4 and
  // byteRate 176400.
  if (blockAlign != channels * bits / 8 || byteRate != rate * blockAlign) return "inconsistent frame size or byte rate";
  sound.channels = static_cast<int>(channels);
  sound.sampleRate = static_cast<int>(rate);
  sound.bitsPerSample = static_cast<int>(bits);
  return {};
}

std::string parse(std::string_view bytes, WaveSound& sound) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") return "no RIFF/WAVE file";
  // The RIFF size counts from byte 8, so the chunk ends 8 bytes after that; bytes past it are
  // ignored.
  const std::uint64_t riffEnd = std::uint64_t{le(bytes, 4, 4)} + kChunkHeader;
  if (riffEnd > bytes.size()) return "cut short: the file ends before its RIFF chunk";
  bool haveFormat = false;
  for (std::uint64_t at = 12; at + kChunkHeader <= riffEnd;) {
    const std::string_view id = bytes.substr(static_cast<std::size_t>(at), 4);
    const std::uint64_t size = le(bytes, static_cast<std::size_t>(at) + 4, 4);
    const std::uint64_t body = at + kChunkHeader;
    // Compared against the room left rather than forming body + size; body never exceeds riffEnd
    // here.
    if (size > riffEnd - body) return "cut short: chunk \"" + std::string(id) + "\" runs past the file's end";
    const std::string_view data = bytes.substr(static_cast<std::size_t>(body), static_cast<std::size_t>(size));
    if (id == "fmt ") {
      if (haveFormat) return "two \"fmt \" chunks";
      if (size < 16) return "a \"fmt \" chunk of " + std::to_string(size) + " bytes";
      if (std::string error = formatError(data, sound); !error.empty()) return error;
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat) return "a \"data\" chunk before the \"fmt \" chunk";
      // A data chunk of 10 bytes with 4-byte frames is refused, so samples always hold whole
      // frames.
      if (size % static_cast<std::uint64_t>(sound.bytesPerFrame()) != 0) return "a \"data\" chunk that ends inside a frame";
      // The first data chunk after the format ends the parse; later chunks are not read.
      sound.samples.assign(data);
      return {};
    }
    // An odd-sized chunk is followed by one pad byte: a 3-byte chunk at 12 puts the next at 24.
    at = body + size + (size & 1);  // chunks start on even offsets
  }
  return haveFormat ? "no \"data\" chunk" : "no \"fmt \" chunk";
}

}  // namespace

std::int64_t WaveSound::frameCount() const {
  const int frame = bytesPerFrame();
  return frame > 0 ? static_cast<std::int64_t>(samples.size()) / frame : 0;
}

std::string ParseWaveFile(std::string_view bytes, WaveSound& sound) {
  sound = WaveSound{};
  std::string error = parse(bytes, sound);
  // A partly filled sound is cleared, so callers see either a complete sound or an empty one.
  if (!error.empty()) sound = WaveSound{};
  return error;
}

std::string ReadWaveFile(const std::string& path, WaveSound& sound) {
  sound = WaveSound{};
  // Not blocking on a FIFO planted under the file's name.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "cannot open the file";
  std::string bytes;
  std::string error;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "not a regular file";
  } else if (static_cast<std::uint64_t>(info.st_size) > kMaxWaveFileBytes) {
    // Oversized files are refused from the size fstat reports, before any byte is read.
    error = "larger than " + SizeText(kMaxWaveFileBytes);
  } else {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    int failure = 0;
    if (ReadWhole(fd, bytes.data(), bytes.size(), failure) != bytes.size()) error = "cannot read the file";
  }
  ::close(fd);
  return error.empty() ? ParseWaveFile(bytes, sound) : error;
}

}  // namespace platform
