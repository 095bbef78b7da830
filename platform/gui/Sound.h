#pragma once

#include <memory>
#include <string>

#include "platform/WaveFile.h"

class QAudioSink;
class QBuffer;

namespace platform {

// A WAV sound, played once from start to end on each play(). Its samples are
// decoded when it is opened and held by the sound itself, which plays them
// through an audio output stream of its own: no process-wide cache or loader
// thread is left to be torn down when the process exits. Where there is no
// audio device the sound stays silent; playing never fails loudly.
class Sound {
 public:
  // The sound in the WAV file at path, or nullptr when the file is missing,
  // unreadable or not a WAV file that ReadWaveFile accepts.
  static std::shared_ptr<Sound> open(const std::string& path);

  // Stops the sound if it is playing.
  ~Sound();
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  const std::string& path() const { return path_; }
  // Plays from the start, cutting off a play still under way.
  void play();
  // How often play() was asked for, heard or not.
  int timesPlayed() const { return timesPlayed_; }
  // Whether a play is under way on an audio device.
  bool isPlaying() const;

 private:
  Sound(std::string path, WaveSound wave);
  static void closeStreamsAtExit();
  // Stops the stream and hands it over; sink_ is empty afterwards.
  QAudioSink* detachStream();

  std::string path_;
  WaveSound wave_;
  int timesPlayed_ = 0;
  // Made at the first play that finds an audio device, so a sound that is
  // never played never touches the audio system. The stream goes before the
  // buffer it reads.
  std::unique_ptr<QBuffer> buffer_;
  std::unique_ptr<QAudioSink> sink_;
};

using SoundPtr = std::shared_ptr<Sound>;

}  // namespace platform
