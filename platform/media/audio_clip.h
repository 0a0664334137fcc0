#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kw/time_value.h"
#include "platform/media/clip.h"

struct KWAudioBuffer;

// Sound files read and written through libsndfile. A sound clip is read the way the engine
// plays it: 44100 sample frames a second, two channels, 16 bits signed each, one 32-bit
// value per frame with the first channel in the high half. A mono file is doubled into both
// channels, a file of more than two channels gives its first two, and a file of another rate
// is converted through libsamplerate. Float sound is read at full scale (1.0 is the 16 bits'
// top), as sox reads it.
//
// A sound clip's frames are its sample frames: its frame rate (the time-code rate too) is its
// sample rate and its length in frames is its number of sample frames.
//
// Records are owned by their callers; one clip is used by one thread at a time.

// An open sound file for reading.
struct KWAudioClip {
  // The native path.
  std::string path;
  // What the file says of itself, filled by OpenClipKW.
  int32_t sampleRate = 0;
  int32_t channels = 0;
  int32_t bytesPerSample = 0;
  int64_t lengthInFrames = 0;
  // The frames the file's bytes hold, which memory may be set aside for before they are read:
  // all of them where every frame takes the same bytes or the length was counted by decoding,
  // up to the cut in a file cut short where its bytes tell. Compressed sound whose length only
  // its header states (a damaged or hostile one may overstate it without bound) is taken to
  // hold no more than its bytes could (64 to 1).
  int64_t heldFrames = 0;
  double frameRate = 0.0;
  // The file's container format ("WAVE", "AIFF", "FLAC" …).
  std::string formatName;
  // Why the last open or read of the clip failed, in libsndfile's words where it gave them.
  std::string error;

  KWAudioClip();
  KWAudioClip(const KWAudioClip&) = delete;
  KWAudioClip& operator=(const KWAudioClip&) = delete;
  ~KWAudioClip();

  struct Reader;
  std::unique_ptr<Reader> reader;
};

// Opens the clip's file for reading and fills its properties. 0 when the file cannot be
// read as sound, has no frames, no channels or a rate that is not above 0; the clip is then
// closed and its `error` says why.
int32_t OpenClipKW(KWAudioClip* clip);
// Why the file at `path` gives no pictures, in libsndfile's words: its reason when it cannot
// read the file as sound, else that the file holds sound only.
std::string SoundFileProblemKW(const char* path);

// The extensions (lower case, without dots) of the files OpenClipKW reads: each kind of sound
// file libsndfile tells by its content, under the names it gives and the other names such files
// commonly go by ("aif", "snd", "mp2"). Header-less kinds, which need their layout given, are
// left out. What a dialog choosing a sound file lists. Built once; any thread.
const std::vector<std::string>& GetSoundExtensionsKW();

// Closes the file; the properties stay. Nothing for a closed clip.
void CloseClipKW(KWAudioClip* clip);
bool IsClipOpenKW(const KWAudioClip* clip);

// The clip's length in samples at 44100 a second, 64-bit.
int64_t ClipSamplesKW(const KWAudioClip* clip);
// The same of its held frames.
int64_t ClipHeldSamplesKW(const KWAudioClip* clip);

// Fills `buffer` (its whole length) with the clip's sound from `time` ({sample, 44100}),
// in the playback format; what lies beyond the file's end is silence. 1, or 0 when the clip
// is not open or reading failed (the file's data stops before the length it claims: the clip's
// `error` says where).
int32_t GetAudioKW(KWAudioClip* clip, const KWTimeValue& time, KWAudioBuffer* buffer);
// The same into `count` frames at `out`.
int32_t GetAudioFramesKW(KWAudioClip* clip, int64_t first, uint32_t* out, int64_t count);
// The file's own frames [first, first + count) at its own rate, packed as playback frames
// (mono doubled, the first two channels); past the end silence. For summaries, where a rate
// conversion would change nothing but the cost.
int32_t GetClipFramesKW(KWAudioClip* clip, int64_t first, uint32_t* out, int64_t count);
// The same as interleaved 16-bit pairs (first channel, second channel) into `out`, which holds
// 2 × `count` values: a stereo file is read straight into it.
int32_t GetClipShortsKW(KWAudioClip* clip, int64_t first, int16_t* out, int64_t count);

// Writing: an open sound file of a clip record's format ("WAVE", "AIFF", "FLAC"), 16-bit,
// at the record's sample rate and channels, written from frames in the playback format.
struct KWAudioWriter {
  // The record's frame rate, which the frames of a render are counted in.
  double frameRate = 30.0;
  int32_t sampleRate = 44100;
  int32_t channels = 2;

  KWAudioWriter();
  KWAudioWriter(const KWAudioWriter&) = delete;
  KWAudioWriter& operator=(const KWAudioWriter&) = delete;
  ~KWAudioWriter();

  // A writer made by CreateAudioMemoryKW: what was written, interleaved 16-bit samples of
  // `channels` channels at `sampleRate`, complete after CloseOutputClipKW.
  std::vector<int16_t> samples;

  struct File;
  std::unique_ptr<File> file;
};

// Creates `clip->outputFile` in the record's sound format; null when the record names no
// sound format, or the file cannot be created.
std::unique_ptr<KWAudioWriter> CreateClipKW(const KWClip* clip);
// A writer that keeps the sound in its `samples` instead of a file (a movie's soundtrack,
// handed to the movie writer whole), at `sampleRate` with `channels` (1 or 2); null for a rate
// that is not above 0.
std::unique_ptr<KWAudioWriter> CreateAudioMemoryKW(double frameRate, int32_t sampleRate,
                                                   int32_t channels);
// Appends `count` frames in the playback format (44100 a second, stereo). A writer of one
// channel gets the first; a writer of another rate gets the frames converted. 1 when written.
int32_t AddAudioKW(KWAudioWriter* writer, const uint32_t* frames, int64_t count);
// Finishes the file. 1 when everything was written.
int32_t CloseOutputClipKW(KWAudioWriter* writer);
