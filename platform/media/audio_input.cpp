/*
 * Keeps sound pushed in by hand for the inputs that listen, and picks between such an input and
 * one made by an installed opener. Pushed samples are copied into each listening input's own
 * queue, which its Read drains from the front. One mutex covers the listening list and the queues,
 * so pushing and reading may happen on different threads. The opener and lister are atomics
 * outside that mutex.
 */
#include "platform/media/audio_input.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

namespace {

// The null inputs that listen; guarded by gNullMutex, which also guards their buffers.
std::mutex gNullMutex;
std::vector<class NullAudioInput*> gListening;
std::atomic<KWAudioInputOpener> gOpener{nullptr};
std::atomic<KWAudioInputLister> gLister{nullptr};

class NullAudioInput final : public KWAudioInput {
 public:
  // The list holds bare pointers, so the input must leave it before its memory goes.
  ~NullAudioInput() override { Stop(); }
  bool Start() override {
    std::lock_guard<std::mutex> lock(gNullMutex);
    // A second Start must not list the input twice, or each push would be queued twice.
    if (std::find(gListening.begin(), gListening.end(), this) == gListening.end())
      gListening.push_back(this);
    return true;
  }
  void Stop() override {
    std::lock_guard<std::mutex> lock(gNullMutex);
    gListening.erase(std::remove(gListening.begin(), gListening.end(), this), gListening.end());
  }
  int64_t Read(int16_t* out, int64_t frames) override {
    std::lock_guard<std::mutex> lock(gNullMutex);
    const int64_t count = std::min<int64_t>(frames, static_cast<int64_t>(heard_.size() / 2));
    if (count <= 0 || !out)
      return 0;
    // Two samples make a frame: with 10 samples queued and 8 frames asked, 5 frames are moved.
    std::copy_n(heard_.begin(), count * 2, out);
    heard_.erase(heard_.begin(), heard_.begin() + count * 2);
    return count;
  }
  std::string Error() const override { return {}; }

  // Under gNullMutex.
  void Hear(const int16_t* samples, int64_t frames) {
    heard_.insert(heard_.end(), samples, samples + frames * 2);
    const size_t kept = static_cast<size_t>(kwAudioInputKeptFrames) * 2;
    // Trimming follows the insert, so 441010 frames pushed into an empty queue lose their oldest
    // 10.
    if (heard_.size() > kept)
      heard_.erase(heard_.begin(), heard_.begin() + static_cast<ptrdiff_t>(heard_.size() - kept));
  }

 private:
  std::deque<int16_t> heard_;
};

}  // namespace

KWAudioInputOpener SetAudioInputOpenerKW(KWAudioInputOpener opener) {
  return gOpener.exchange(opener);
}

KWAudioInputLister SetAudioInputListerKW(KWAudioInputLister lister) {
  return gLister.exchange(lister);
}

std::vector<std::string> AudioInputNamesKW() {
  const KWAudioInputLister lister = gLister.load();
  return lister ? lister() : std::vector<std::string>{};
}

std::unique_ptr<KWAudioInput> OpenAudioInputKW(const std::string& device) {
  // Loaded once, so a concurrent exchange cannot change the pointer between test and call.
  if (const KWAudioInputOpener opener = gOpener.load())
    if (std::unique_ptr<KWAudioInput> input = opener(device))
      return input;
  return std::make_unique<NullAudioInput>();
}

int32_t IsNullAudioInputKW(const KWAudioInput* input) {
  return dynamic_cast<const NullAudioInput*>(input) ? 1 : 0;
}

void PushNullAudioInputKW(const int16_t* samples, int64_t frames) {
  if (!samples || frames <= 0)
    return;
  std::lock_guard<std::mutex> lock(gNullMutex);
  for (NullAudioInput* input : gListening)
    input->Hear(samples, frames);
}
