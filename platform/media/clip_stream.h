#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kw/time_value.h"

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

  std::string error;
  // Interleaved 16-bit sound to be written with the clip.
  std::vector<int16_t> sound;
  // Sound comes while the frames are written: a movie makes its sound track with its header.
  bool soundExpected = false;
};

// FFmpeg's side (movie_file.cpp). The reader fills the clip's size, rate and frame count.
std::unique_ptr<KWClipStream> OpenMovieReaderKW(const char* path, KWClip* clip,
                                                std::string* error);
std::unique_ptr<KWClipStream> CreateMovieWriterKW(KWClip* clip, std::string* error);
// The movie formats the installed FFmpeg writes, by their list names ("MOV", "MPEG-4").
bool CanWriteMovieKW(const char* formatName);
