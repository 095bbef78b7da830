#include "platform/gui/Sound.h"

#include <fstream>

#include <QSoundEffect>
#include <QUrl>

namespace platform {

namespace {

bool isWaveFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char header[12] = {};
  if (!in.read(header, sizeof header)) return false;
  return std::string(header, 4) == "RIFF" && std::string(header + 8, 4) == "WAVE";
}

}  // namespace

std::shared_ptr<Sound> Sound::open(const std::string& path) {
  if (!isWaveFile(path)) return nullptr;
  return std::shared_ptr<Sound>(new Sound(path));
}

Sound::Sound(std::string path) : path_(std::move(path)) {}

Sound::~Sound() = default;

void Sound::play() {
  ++timesPlayed_;
  if (!effect_) {
    effect_ = std::make_unique<QSoundEffect>();
    effect_->setSource(QUrl::fromLocalFile(QString::fromStdString(path_)));
    effect_->setLoopCount(1);
  }
  effect_->stop();
  effect_->play();
}

}  // namespace platform
