#include "platform/media/audio_output.h"

#include <algorithm>
#include <mutex>
#include <new>

namespace {

// The null output: nothing is queued, and frames are handed over only when the clock steps.
class NullOutput final : public KWAudioOutput {
 public:
  void Start() override {}
  void Stop() override {}
  int64_t Queued() override { return 0; }
};

// The loop player. `mutex` guards everything: the main thread sets it up, the output's thread
// pulls from it.
struct Player {
  std::mutex mutex;
  KWAudioBuffer* buffer = nullptr;
  int64_t first = 0;
  int64_t last = -1;
  int64_t offset = 0;
  // The next frame handed to the output.
  int64_t next = 0;
  int32_t mode = 0;
  int32_t muted = 0;
  double volume = 1.0;
  std::unique_ptr<KWAudioOutput> output = std::make_unique<NullOutput>();
  bool isNull = true;

  bool Loops() const { return last >= first; }
};

Player& State() {
  static Player player;
  return player;
}

// Called with the mutex held.
void StopLocked(Player& p) {
  if (p.mode != 0) p.output->Stop();
  p.mode = 0;
}

int64_t HeardLocked(Player& p) {
  const int64_t queued = p.mode != 0 ? p.output->Queued() : 0;
  int64_t heard = p.next - queued;
  if (p.Loops() && heard < p.first && p.next >= p.first) {
    const int64_t length = p.last - p.first + 1;
    heard += length * ((p.first - heard + length - 1) / length);
  }
  return heard;
}

void PullLocked(Player& p, uint32_t* out, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    if (p.Loops() && (p.next > p.last || p.next < p.first)) p.next = p.first;
    // Frames up to the region's end (or all that are asked when it does not loop).
    int64_t run = count - done;
    if (p.Loops()) run = std::min(run, p.last - p.next + 1);
    const int64_t length = p.buffer ? p.buffer->Length() : 0;
    for (int64_t k = 0; k < run; ++k) {
      const int64_t at = p.next + k - p.offset;
      out[done + k] = (p.muted || p.mode == 0 || at < 0 || at >= length)
                          ? 0u
                          : p.buffer->frames[static_cast<size_t>(at)];
    }
    p.next += run;
    done += run;
  }
}

}  // namespace

std::unique_ptr<KWAudioBuffer> AllocAudioBufferKW(int64_t samples) {
  if (samples <= 0) return nullptr;
  auto buffer = std::unique_ptr<KWAudioBuffer>(new (std::nothrow) KWAudioBuffer);
  if (!buffer) return nullptr;
  try {
    buffer->frames.assign(static_cast<size_t>(samples), 0u);
  } catch (const std::exception&) {
    return nullptr;
  }
  return buffer;
}

void SetAudioPlaybackBufferKW(KWAudioBuffer* buffer) {
  Player& p = State();
  std::lock_guard lock(p.mutex);
  p.buffer = buffer;
}

KWAudioBuffer* GetAudioPlaybackBufferKW() {
  Player& p = State();
  std::lock_guard lock(p.mutex);
  return p.buffer;
}

void SetAudioPlaybackRegionKW(int64_t first, int64_t last) {
  Player& p = State();
  std::lock_guard lock(p.mutex);
  p.first = first;
  p.last = last;
}

void GetAudioPlaybackRegionKW(int64_t* first, int64_t* last) {
  Player& p = State();
  std::lock_guard lock(p.mutex);
  if (first) *first = p.first;
  if (last) *last = p.last;
}

void SetAudioBufferTimeOffsetKW(int64_t offset) {
  Player& p = State();
  std::lock_guard lock(p.mutex);
  p.offset = offset;
}

int64_t GetAudioBufferTimeOffsetKW() {
  Player& p = State();
  std::lock_guard lock(p.mutex);
  return p.offset;
}

void SetAudioPositionKW(int64_t position) {
  Player& p = State();
  std::lock_guard lock(p.mutex);
  // What the output still queues was pulled for the old position: restarting it drops that.
  if (p.mode != 0 && p.output->Queued() > 0) {
    p.output->Stop();
    p.next = position;
    p.output->Start();
    return;
  }
  p.next = position;
}

int64_t GetAudioPositionKW() {
  Player& p = State();
  std::lock_guard lock(p.mutex);
  return HeardLocked(p);
}

void StartAudioPlaybackKW(int32_t mode) {
  Player& p = State();
  std::lock_guard lock(p.mutex);
  const bool wasRunning = p.mode != 0;
  p.mode = mode == kwAudioPlayReported ? kwAudioPlayReported : kwAudioPlayQuiet;
  if (!wasRunning) p.output->Start();
}

void StopAudioPlaybackKW() {
  Player& p = State();
  std::lock_guard lock(p.mutex);
  // The position stays where it was heard.
  const int64_t heard = HeardLocked(p);
  StopLocked(p);
  p.next = heard;
}

int32_t AudioIsPlayingKW() {
  Player& p = State();
  std::lock_guard lock(p.mutex);
  return p.mode == kwAudioPlayReported ? 1 : 0;
}

int32_t AudioIsRunningKW() {
  Player& p = State();
  std::lock_guard lock(p.mutex);
  return p.mode != 0 ? 1 : 0;
}

void MuteAudioKW(int32_t mute) {
  Player& p = State();
  std::lock_guard lock(p.mutex);
  p.muted = mute ? 1 : 0;
}

int32_t AudioIsMutedKW() {
  Player& p = State();
  std::lock_guard lock(p.mutex);
  return p.muted;
}

void SetAudioVolumeKW(double volume) {
  Player& p = State();
  std::lock_guard lock(p.mutex);
  // NaN counts as silence.
  p.volume = volume >= 0.0 ? std::min(volume, 1.0) : 0.0;
  p.output->SetVolume(p.volume);
}

double GetAudioVolumeKW() {
  Player& p = State();
  std::lock_guard lock(p.mutex);
  return p.volume;
}

void ClearAudioKW() {
  Player& p = State();
  std::lock_guard lock(p.mutex);
  StopLocked(p);
  p.buffer = nullptr;
  p.first = 0;
  p.last = -1;
  p.offset = 0;
  p.next = 0;
  p.muted = 0;
}

void PullAudioKW(uint32_t* out, int64_t count) {
  if (!out || count <= 0) return;
  Player& p = State();
  std::lock_guard lock(p.mutex);
  PullLocked(p, out, count);
}

int32_t SetAudioOutputKW(std::unique_ptr<KWAudioOutput> output) {
  Player& p = State();
  std::unique_ptr<KWAudioOutput> old;
  {
    std::lock_guard lock(p.mutex);
    if (p.mode != 0) p.output->Stop();
    old = std::move(p.output);
    p.isNull = !output;
    p.output = output ? std::move(output) : std::make_unique<NullOutput>();
    p.output->SetVolume(p.volume);
    if (p.mode != 0) p.output->Start();
  }
  // Destroyed outside the lock: a device's thread may be waiting on it to pull.
  old.reset();
  return 1;
}

int32_t AudioOutputIsNullKW() {
  Player& p = State();
  std::lock_guard lock(p.mutex);
  return p.isNull ? 1 : 0;
}

void AdvanceNullAudioKW(int64_t frames) {
  Player& p = State();
  std::lock_guard lock(p.mutex);
  if (!p.isNull || p.mode == 0 || frames <= 0) return;
  // Frames handed over are heard at once; the player only needs to move.
  std::vector<uint32_t> sink(static_cast<size_t>(std::min<int64_t>(frames, 65536)));
  while (frames > 0) {
    const int64_t run = std::min<int64_t>(frames, static_cast<int64_t>(sink.size()));
    PullLocked(p, sink.data(), run);
    frames -= run;
  }
}
