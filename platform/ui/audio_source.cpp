/*
 * Records 44100 Hz 16-bit stereo from a Qt input device and hands it out as whole frames.
 * Installing registers two callbacks: one opens a recorder for a named device, the other lists
 * device names. A recorder owns a thread on which Qt's source writes bytes into a locked queue;
 * Read drains that queue directly from the owner's thread. Construction, Start, Stop and
 * destruction wait for the recording thread, so they must not be called from it.
 */
#include "platform/ui/audio_source.h"

#include <QApplication>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/audio_input.h"

namespace {

constexpr int kRate = 44100;
constexpr int kFrameBytes = 4;

// What the source writes: whole frames kept under a lock until the owner reads them. Written
// on the source's thread, read on the owner's.
class HeardDevice final : public QIODevice {
 public:
  qint64 writeData(const char* data, qint64 size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // A write may end inside a frame; the rest of it comes with the next.
    partial_.insert(partial_.end(), data, data + size);
    // With 10 bytes waiting, whole is 8: two frames are decoded and 2 bytes stay for the next
    // write.
    const size_t whole = partial_.size() / kFrameBytes * kFrameBytes;
    for (size_t i = 0; i + 1 < whole; i += 2) {
      const auto low = static_cast<uint8_t>(partial_[i]);
      const auto high = static_cast<uint8_t>(partial_[i + 1]);
      // Samples are taken as low byte first: bytes 0x34 and 0x12 become 0x1234.
      heard_.push_back(static_cast<int16_t>(static_cast<uint16_t>(low | high << 8)));
    }
    partial_.erase(partial_.begin(), partial_.begin() + static_cast<ptrdiff_t>(whole));
    const size_t kept = static_cast<size_t>(kwAudioInputKeptFrames) * 2;
    // When the owner reads too slowly the oldest samples go, which limits the queue to
    // kwAudioInputKeptFrames frames of two samples each. Samples are added and removed in pairs,
    // so the two channels never swap places.
    if (heard_.size() > kept)
      heard_.erase(heard_.begin(), heard_.begin() + static_cast<ptrdiff_t>(heard_.size() - kept));
    return size;
  }
  qint64 readData(char*, qint64) override { return -1; }
  bool isSequential() const override { return true; }

  // Moves out at most `frames` frames and answers how many; `out` needs room for two samples per
  // frame. A null `out` leaves the queue as it was.
  int64_t Take(int16_t* out, int64_t frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t count = std::min<int64_t>(frames, static_cast<int64_t>(heard_.size() / 2));
    if (count <= 0 || !out)
      return 0;
    std::copy_n(heard_.begin(), count * 2, out);
    heard_.erase(heard_.begin(), heard_.begin() + count * 2);
    return count;
  }

 private:
  std::mutex mutex_;
  std::deque<char> partial_;
  std::deque<int16_t> heard_;
};

// Owns the source on its thread; the owner's calls wait for the source's thread to act.
class SourceInput final : public KWAudioInput {
 public:
  explicit SourceInput(const QAudioDevice& device) {
    thread_.setObjectName("audio input");
    thread_.start();
    holder_ = new QObject;
    holder_->moveToThread(&thread_);
    // The source and its device are made on the thread that will run them. Because the call
    // blocks, source_, heard_ and error_ are settled before the constructor returns.
    QMetaObject::invokeMethod(
        holder_,
        [this, device] {
          QAudioFormat format;
          format.setSampleRate(kRate);
          format.setChannelCount(2);
          format.setSampleFormat(QAudioFormat::Int16);
          if (!device.isFormatSupported(format)) {
            error_ = "the sound input " + device.description().toStdString() +
                     " does not record 44100 Hz 16-bit stereo";
            // source_ and heard_ stay null here: Start then answers false, Read answers 0, and
            // Error holds the reason.
            return;
          }
          source_ = new QAudioSource(device, format, holder_);
          heard_ = new HeardDevice;
          heard_->setParent(holder_);
          heard_->open(QIODevice::WriteOnly);
        },
        Qt::BlockingQueuedConnection);
  }
  ~SourceInput() override {
    QMetaObject::invokeMethod(
        holder_,
        [this] {
          if (source_)
            source_->stop();
          // holder_ is the parent of the source and the device and lives on this thread, so it is
          // deleted here, before quit ends the event loop that runs this call.
          delete holder_;
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }

  bool Start() override {
    if (!source_)
      return false;
    bool started = false;
    QMetaObject::invokeMethod(
        holder_,
        [this, &started] {
          source_->start(heard_);
          started = source_->error() == QAudio::NoError;
          if (!started)
            error_ = "the sound input could not start";
        },
        Qt::BlockingQueuedConnection);
    return started;
  }
  void Stop() override {
    if (!source_)
      return;
    QMetaObject::invokeMethod(holder_, [this] { source_->stop(); },
                              Qt::BlockingQueuedConnection);
  }
  int64_t Read(int16_t* out, int64_t frames) override {
    return heard_ ? heard_->Take(out, frames) : 0;
  }
  // Written on the source's thread only while the owner waits for it.
  std::string Error() const override { return error_; }

 private:
  QThread thread_;
  QObject* holder_ = nullptr;
  QAudioSource* source_ = nullptr;
  HeardDevice* heard_ = nullptr;
  std::string error_;
};

std::unique_ptr<KWAudioInput> OpenSource(const std::string& name) {
  QAudioDevice chosen = QMediaDevices::defaultAudioInput();
  // A name that matches no device leaves the default chosen; if several devices share the name,
  // the last one wins.
  if (!name.empty())
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
      if (device.description().toStdString() == name)
        chosen = device;
  if (chosen.isNull())
    return nullptr;
  return std::make_unique<SourceInput>(chosen);
}

std::vector<std::string> SourceNames() {
  std::vector<std::string> names;
  for (const QAudioDevice& device : QMediaDevices::audioInputs())
    names.push_back(device.description().toStdString());
  return names;
}

}  // namespace

int32_t InstallAudioSourceKW() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    return 0;
  // Nobody speaks on the offscreen platform (tests, pictures made without a display): the
  // null input stays, and hears what a test hands it.
  if (QGuiApplication::platformName() == QLatin1String("offscreen"))
    return 0;
  if (QMediaDevices::defaultAudioInput().isNull())
    return 0;
  SetAudioInputOpenerKW(&OpenSource);
  SetAudioInputListerKW(&SourceNames);
  return 1;
}
