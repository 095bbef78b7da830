#include "platform/gui/Sound.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QMediaDevices>

#include "platform/gui/EventDispatcher.h"

namespace platform {

namespace {

QAudioFormat audioFormat(const WaveSound& wave) {
  QAudioFormat format;
  format.setSampleRate(wave.sampleRate);
  format.setChannelCount(wave.channels);
  format.setSampleFormat(wave.bitsPerSample == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
  return format;
}

}  // namespace

std::shared_ptr<Sound> Sound::open(const std::string& path) {
  WaveSound wave;
  if (!ReadWaveFile(path, wave).empty()) return nullptr;
  return std::shared_ptr<Sound>(new Sound(path, std::move(wave)));
}

Sound::Sound(std::string path, WaveSound wave) : path_(std::move(path)), wave_(std::move(wave)) {}

Sound::~Sound() {
  if (sink_) sink_->stop();
}

bool Sound::isPlaying() const { return sink_ && sink_->state() == QAudio::ActiveState; }

void Sound::play() {
  ++timesPlayed_;
  if (wave_.samples.empty() || QCoreApplication::instance() == nullptr) return;
  if (!sink_) {
    const QAudioFormat format = audioFormat(wave_);
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || !device.isFormatSupported(format)) return;  // silent
    buffer_ = std::make_unique<QBuffer>();
    buffer_->setData(QByteArray::fromRawData(wave_.samples.data(), static_cast<qsizetype>(wave_.samples.size())));
    sink_ = std::make_unique<QAudioSink>(device, format);
    // A finished play gives its stream back to the audio system; stopped
    // from the event loop, not from inside the stream's own signal.
    QObject::connect(sink_.get(), &QAudioSink::stateChanged, sink_.get(),
                     [this] {
                       // A later play may have restarted the stream meanwhile.
                       if (sink_->state() == QAudio::IdleState) EventDispatcher::invoke([this] { sink_->stop(); });
                     },
                     Qt::QueuedConnection);
  }
  sink_->stop();
  buffer_->close();
  if (!buffer_->open(QIODevice::ReadOnly)) return;
  sink_->start(buffer_.get());
}

}  // namespace platform
