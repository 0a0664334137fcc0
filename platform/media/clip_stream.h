#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/kw/time_value.h"
#include "platform/media/clip_io.h"

struct KWBitmap;
struct KWClip;

// The open file behind a clip record (clip_io.h): a movie read or written through FFmpeg, an
// image read as a one-frame clip, or an image sequence being written. Failures answer 0 with
// the reason in `error`.
struct KWClipStream {
  virtual ~KWClipStream() = default;

  virtual int32_t Read(int32_t /*frame*/, KWBitmap* /*bitmap*/) {
    error = "the clip was not opened for reading";
    return 0;
  }
  virtual int32_t Add(KWClip& /*clip*/, const KWBitmap* /*bitmap*/,
                      const KWTimeValue& /*time*/) {
    error = "the clip was not created for writing";
    return 0;
  }
  // Finishes the file: 1 when everything written is complete on disk.
  virtual int32_t End(KWClip& /*clip*/) { return 1; }
  // Whether sound handed over now is still written with the clip.
  virtual bool TakesSound() const { return true; }
  // The bytes of pictures the writer may hold past Add, encoding them while its caller goes
  // on (SetClipQueueBytesKW); writers that finish each frame in Add ignore it.
  virtual void SetQueueBytes(uint64_t /*bytes*/) {}

  // Whether sound is to be written with the clip.
  bool HasSound() const { return !sound.empty() || soundSource; }
  // How many sample frames of `channels` channels the sound holds.
  int64_t SoundFrames(int32_t channels) const {
    if (soundSource) return soundFrames;
    return channels > 0 ? static_cast<int64_t>(sound.size()) / channels : 0;
  }
  // Sample frames [first, first + run) of the sound into `out` (run × channels values), run at
  // most kwClipSoundRun. False when the source failed.
  bool ReadSound(int64_t first, int64_t run, int32_t channels, int16_t* out) {
    if (soundSource) return soundSource(first, run, out) != 0;
    std::memcpy(out, sound.data() + first * channels,
                static_cast<size_t>(run * channels) * sizeof(int16_t));
    return true;
  }

  std::string error;
  // What a reader found amiss in the file that still leaves it readable (its data stops
  // before its index's end); empty when nothing.
  std::string note;
  // Interleaved 16-bit sound to be written with the clip: held whole, or drawn from
  // `soundSource` (`soundFrames` sample frames) a run at a time as it is written.
  std::vector<int16_t> sound;
  KWClipSoundSource soundSource;
  int64_t soundFrames = 0;
  // Sound comes while the frames are written: a movie makes its sound track with its header.
  bool soundExpected = false;
};

// FFmpeg's side (movie_file.cpp). The reader fills the clip's size, rate and frame count.
std::unique_ptr<KWClipStream> OpenMovieReaderKW(const char* path, KWClip* clip,
                                                std::string* error);
std::unique_ptr<KWClipStream> CreateMovieWriterKW(KWClip* clip, std::string* error);
// The movie formats the installed FFmpeg writes, by their list names ("MOV", "MPEG-4").
bool CanWriteMovieKW(const char* formatName);
