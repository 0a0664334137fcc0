#include "platform/ui/audio_sink.h"

#include <QApplication>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

#include "platform/media/audio_output.h"

namespace {

constexpr int kRate = 44100;
constexpr int kFrameBytes = 4;

// The device the sink reads from: every read pulls playback frames from the loop player.
class PullDevice final : public QIODevice {
 public:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 frames = maxSize / kFrameBytes;
    if (frames <= 0) return 0;
    // Frames are stored with the first channel in the high half; the sink wants the first
    // channel first in memory.
    auto* out = reinterpret_cast<uint32_t*>(data);
    PullAudioKW(out, frames);
    for (qint64 k = 0; k < frames; ++k) out[k] = (out[k] << 16) | (out[k] >> 16);
    handed_.fetch_add(frames);
    return frames * kFrameBytes;
  }
  qint64 writeData(const char*, qint64) override { return -1; }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return 1 << 20; }

  std::atomic<int64_t> handed_{0};
};

// Owns the sink on its thread. The main thread asks through queued calls; the queued
// frame count is kept in an atomic so that the player can read it under its own lock.
class SinkOutput final : public KWAudioOutput {
 public:
  explicit SinkOutput(const QAudioDevice& device) {
    thread_.setObjectName("audio output");
    thread_.start();
    QAudioFormat format;
    format.setSampleRate(kRate);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);
    holder_ = new QObject;
    holder_->moveToThread(&thread_);
    QMetaObject::invokeMethod(
        holder_,
        [this, device, format] {
          sink_ = new QAudioSink(device, format, holder_);
          // About a tenth of a second queued: enough against gaps, little enough to drift.
          sink_->setBufferSize(kRate * kFrameBytes / 10);
          device_ = new PullDevice;
          device_->setParent(holder_);
          device_->open(QIODevice::ReadOnly);
          // What is queued is read on this thread only; the main thread reads the atomic.
          auto* timer = new QTimer(holder_);
          QObject::connect(timer, &QTimer::timeout, holder_, [this] { UpdateQueued(); });
          timer->start(5);
        },
        Qt::BlockingQueuedConnection);
  }

  ~SinkOutput() override {
    QMetaObject::invokeMethod(
        holder_,
        [this] {
          if (sink_) sink_->stop();
          delete holder_;
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }

  // Start and Stop are called under the player's lock, from which the sink's thread may be
  // waiting to pull: they only post.
  void Start() override {
    QMetaObject::invokeMethod(holder_, [this] {
      if (sink_->state() == QAudio::ActiveState) return;
      device_->handed_ = 0;
      sink_->start(device_);
    });
  }
  void Stop() override {
    queued_ = 0;
    QMetaObject::invokeMethod(holder_, [this] {
      sink_->stop();
      queued_ = 0;
    });
  }
  int64_t Queued() override { return queued_.load(); }
  void SetVolume(double volume) override {
    QMetaObject::invokeMethod(holder_, [this, volume] { sink_->setVolume(volume); });
  }

 private:
  // Frames handed over minus frames played.
  void UpdateQueued() {
    if (!sink_ || !device_) return;
    const int64_t played = sink_->processedUSecs() * kRate / 1000000;
    queued_ = std::max<int64_t>(device_->handed_.load() - played, 0);
  }

  QThread thread_;
  QObject* holder_ = nullptr;
  QAudioSink* sink_ = nullptr;
  PullDevice* device_ = nullptr;
  std::atomic<int64_t> queued_{0};
};

}  // namespace

int32_t InstallAudioSinkKW() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
  // Nobody listens on the offscreen platform (tests, pictures made without a display): the null
  // output keeps the sound in step with a clock the caller steps.
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) return 0;
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return 0;
  return SetAudioOutputKW(std::make_unique<SinkOutput>(device));
}
