#include "platform/gui/Sound.h"

#include <cstdlib>
#include <set>
#include <utility>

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

// The sounds that hold an audio stream. A process whose Qt application object
// is never deleted (the test programs') still holds its cached sounds when
// it exits, and the exit handlers tear down the audio system under their
// open streams, whose callbacks then run on a disconnected context (an
// abort inside libpulse). So the streams are closed by an exit handler of
// our own, registered after the audio system's so that it runs first. Never
// destroyed itself, so it can be reached from any exit handler.
std::set<Sound*>& soundsWithStreams() {
  static auto* sounds = new std::set<Sound*>;
  return *sounds;
}

}  // namespace

// The stream object itself is left: its destructor runs the event loop
// (delivering whatever is still posted in the process) and has no place
// among the exit handlers.
void Sound::closeStreamsAtExit() {
  for (Sound* sound : std::exchange(soundsWithStreams(), {})) sound->detachStream();
}

QAudioSink* Sound::detachStream() {
  QAudioSink* sink = sink_.release();
  sink->stop();
  // What the audio thread posted to it before it stopped would reach a
  // stream without its connection.
  QCoreApplication::removePostedEvents(sink);
  return sink;
}

std::shared_ptr<Sound> Sound::open(const std::string& path) {
  WaveSound wave;
  if (!ReadWaveFile(path, wave).empty()) return nullptr;
  return std::shared_ptr<Sound>(new Sound(path, std::move(wave)));
}

Sound::Sound(std::string path, WaveSound wave) : path_(std::move(path)), wave_(std::move(wave)) {}

Sound::~Sound() {
  soundsWithStreams().erase(this);
  if (sink_) delete detachStream();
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
    soundsWithStreams().insert(this);
    // A finished play gives its stream back to the audio system; stopped
    // from the event loop, not from inside the stream's own signal.
    QObject::connect(
        sink_.get(), &QAudioSink::stateChanged, sink_.get(),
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
  // The audio system is wholly up once a stream has started: an exit
  // handler registered from here on runs before the one that takes it down.
  static const bool closingAtExit [[maybe_unused]] = std::atexit(closeStreamsAtExit) == 0;
}

}  // namespace platform
