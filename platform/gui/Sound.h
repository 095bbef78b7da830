#pragma once

#include <memory>
#include <string>

class QSoundEffect;

namespace platform {

// A WAV sound, played once from start to end on each play(). Where there is no
// audio device the sound stays silent; playing never fails loudly.
class Sound {
public:
  // The sound in the WAV file at path, or nullptr when the file is missing,
  // unreadable or no RIFF/WAVE file.
  static std::shared_ptr<Sound> open(const std::string& path);

  ~Sound();
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  const std::string& path() const { return path_; }
  void play();
  // How often play() was asked for, heard or not.
  int timesPlayed() const { return timesPlayed_; }

private:
  explicit Sound(std::string path);

  std::string path_;
  int timesPlayed_ = 0;
  // Made at the first play, so a sound that is never played never touches
  // the audio system.
  std::unique_ptr<QSoundEffect> effect_;
};

using SoundPtr = std::shared_ptr<Sound>;

}  // namespace platform
