#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Audio output: one loop player that plays a buffer of sample frames (44100 a second, two
// 16-bit channels, the first in the high half) through whichever output is installed.
//
// Positions are in samples of a timeline. The playback region [first, last] is the part of
// the timeline that plays, looping from last back to first; the buffer lies on that timeline
// from its time offset on, and the timeline outside the buffer plays silence. The position is
// what is heard: the frames handed to the output minus those it still queues.
//
// Two outputs stand behind one interface: the null output (installed until another is; it
// hands frames over only when its clock is stepped, so tests drive it by hand) and a device
// output that the user interface installs (platform/ui/audio_sink.h).
//
// The player's state is guarded: the functions below are called from the main thread, an
// output pulls frames from its own thread.

struct KWAudioBuffer {
  std::vector<uint32_t> frames;
  int64_t Length() const { return static_cast<int64_t>(frames.size()); }
};

// A zeroed buffer of `samples` frames; null when `samples` is not above 0 or memory is short.
std::unique_ptr<KWAudioBuffer> AllocAudioBufferKW(int64_t samples);

// Playback modes of StartAudioPlaybackKW.
// Playback with a view: AudioIsPlayingKW reports it.
inline constexpr int32_t kwAudioPlayReported = 1;
// Scrubbing and previews: AudioIsPlayingKW does not report it, so that scrubbing can move and
// stop its own playback.
inline constexpr int32_t kwAudioPlayQuiet = 2;

// The buffer played (not owned: the caller keeps it alive while it is the playback buffer,
// and clears it before freeing it). Null plays silence.
void SetAudioPlaybackBufferKW(KWAudioBuffer* buffer);
KWAudioBuffer* GetAudioPlaybackBufferKW();
// The region played, inclusive; a region whose last lies before its first plays from first on
// without looping.
void SetAudioPlaybackRegionKW(int64_t first, int64_t last);
void GetAudioPlaybackRegionKW(int64_t* first, int64_t* last);
// Where the buffer's first frame lies on the timeline.
void SetAudioBufferTimeOffsetKW(int64_t offset);
int64_t GetAudioBufferTimeOffsetKW();
// Moves the position (what plays next; frames the output still queues are dropped).
void SetAudioPositionKW(int64_t position);
// The position heard.
int64_t GetAudioPositionKW();
void StartAudioPlaybackKW(int32_t mode);
void StopAudioPlaybackKW();
// 1 while playback started with kwAudioPlayReported runs.
int32_t AudioIsPlayingKW();
// 1 while any playback runs.
int32_t AudioIsRunningKW();
void MuteAudioKW(int32_t mute);
int32_t AudioIsMutedKW();
// 0.0 to 1.0; clamped.
void SetAudioVolumeKW(double volume);
double GetAudioVolumeKW();
// Stops playback and forgets the buffer, region, offset and position.
void ClearAudioKW();

// Fills `out` with the next `count` frames of playback (silence when stopped or muted) and
// advances the position. The output applies the volume. Outputs call it from their own thread.
void PullAudioKW(uint32_t* out, int64_t count);

// An output device. It pulls frames through PullAudioKW while playback runs and reports how
// many it has pulled but not yet played.
class KWAudioOutput {
 public:
  virtual ~KWAudioOutput() = default;
  // Playback started or stopped; the device begins or stops pulling.
  virtual void Start() = 0;
  virtual void Stop() = 0;
  // Frames pulled but not yet heard.
  virtual int64_t Queued() = 0;
  // The volume changed (0.0 to 1.0).
  virtual void SetVolume(double /*volume*/) {}
};

// Installs `output` (null: the null output) and answers 1. The previous output is stopped and
// destroyed.
int32_t SetAudioOutputKW(std::unique_ptr<KWAudioOutput> output);
// 1 while the null output is installed.
int32_t AudioOutputIsNullKW();
// The null output's clock: hands `frames` frames over and counts them as heard at once.
// Nothing while another output is installed or playback is stopped.
void AdvanceNullAudioKW(int64_t frames);
