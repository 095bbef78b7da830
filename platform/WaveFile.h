#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The largest WAV file read: an interface sound is a few seconds long, and
// its samples stay in memory for the whole run. 8 MiB hold 47 s of 16-bit
// stereo at 44.1 kHz.
inline constexpr std::uint64_t kMaxWaveFileBytes = 8u * 1024u * 1024u;

// The samples of a WAV file of linear PCM, as the file holds them:
// interleaved frames, 8-bit samples unsigned, 16-bit ones signed and
// little-endian.
struct WaveSound {
  int channels = 0;       // 1 or 2
  int sampleRate = 0;     // frames a second, 8000 to 96000
  int bitsPerSample = 0;  // 8 or 16
  std::string samples;    // whole frames only

  int bytesPerFrame() const { return channels * bitsPerSample / 8; }
  std::int64_t frameCount() const;
};

// Takes the WAV file in bytes apart: a RIFF/WAVE file whose chunks lie
// within it, one "fmt " chunk of plain PCM (format 1) in one of the forms
// WaveSound lists, its rates consistent, and a "data" chunk after it of
// whole frames. Other chunks are skipped by their lengths. Returns "" and
// fills sound, or the reason the bytes are refused.
std::string ParseWaveFile(std::string_view bytes, WaveSound& sound);

// ParseWaveFile on the regular file at path, refused unread when larger
// than kMaxWaveFileBytes.
std::string ReadWaveFile(const std::string& path, WaveSound& sound);

}  // namespace platform
