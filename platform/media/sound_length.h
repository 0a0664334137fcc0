#pragma once

#include <cstdint>

// How much sound a sound file holds, as its own bytes tell. libsndfile reads the container
// kinds that state the size of their sound data in bytes (WAVE, RIFX, RF64, Wave64, AIFF, AU,
// CAF) only as far as the file goes, and an Ogg or MPEG stream that stops inside a page or a
// frame as far as the pages or frames that are whole: a file cut short then opens as a
// shorter, whole sound. Its header, or the page or frame the cut runs through, tells the two
// apart, as FLAC's own length does. And an MPEG stream's length as libsndfile gives it may be
// an estimate from its header rather than what decodes.
struct KWSoundExtent {
  // The sample frames the file claims when it holds less (it is cut short); -1 when it is
  // whole, or says nothing of its length.
  int64_t claimed = -1;
  // Frames before which the data of a cut file is all there, where its bytes tell; -1 when
  // only decoding tells (the decoder then stops at the cut).
  int64_t whole = -1;
  // The length libsndfile gives is its header's estimate, not what the stream's frames hold:
  // the length is what decodes.
  bool estimated = false;
};

// The extent of the sound file at `path`, of libsndfile's `format` (SF_INFO::format) with
// `channels`, of which libsndfile reads `present` frames.
KWSoundExtent SoundExtentKW(const char* path, int format, int32_t channels, int64_t present);
