#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Sound input for recordings: what an input device hears, 44100 frames a second, two 16-bit
// channels interleaved (the first channel first).
//
// Two inputs stand behind one interface: the null input (hears only what PushNullAudioInputKW
// hands it, so tests drive it by hand and a machine without a sound card records silence
// nowhere) and a device input that the user interface's opener makes
// (platform/ui/audio_source.h). An input gathers on its own thread from Start to Stop and
// keeps what it heard until the owner reads it; Read, Start and Stop are called from one
// thread (the main thread).
class KWAudioInput {
 public:
  virtual ~KWAudioInput() = default;
  // Starts listening; false with the reason in Error() when the device cannot start.
  virtual bool Start() = 0;
  // Stops listening; what was heard stays to be read.
  virtual void Stop() = 0;
  // Moves up to `frames` frames heard so far into `out` (two samples a frame), oldest first;
  // answers how many.
  virtual int64_t Read(int16_t* out, int64_t frames) = 0;
  // Why the input failed; empty while it has not.
  virtual std::string Error() const = 0;
};

// Frames an input keeps unread before it drops the oldest: ten seconds, so that an owner that
// stops reading never makes it grow without end.
inline constexpr int64_t kwAudioInputKeptFrames = 441000;

// Makes the device input of `device` (empty: the default input); null when there is none.
using KWAudioInputOpener = std::unique_ptr<KWAudioInput> (*)(const std::string& device);

// Installs `opener` (null: only the null input is made) and answers the previous one.
KWAudioInputOpener SetAudioInputOpenerKW(KWAudioInputOpener opener);
// The names of the input devices the opener knows, as it takes them (a sound settings dialog
// offers them); installed beside the opener.
using KWAudioInputLister = std::vector<std::string> (*)();
KWAudioInputLister SetAudioInputListerKW(KWAudioInputLister lister);
// The installed lister's names; none without one. Main thread.
std::vector<std::string> AudioInputNamesKW();
// An input of `device`: the installed opener's, or the null input without an opener or when
// the opener finds no device.
std::unique_ptr<KWAudioInput> OpenAudioInputKW(const std::string& device);
// 1 when `input` is a null input.
int32_t IsNullAudioInputKW(const KWAudioInput* input);

// Hands `frames` interleaved frames to every null input that is listening (nothing when none
// is). Any thread.
void PushNullAudioInputKW(const int16_t* samples, int64_t frames);
