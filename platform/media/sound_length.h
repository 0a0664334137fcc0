#pragma once

#include <cstdint>

// The length a sound file's header claims for its sound. libsndfile reads the container kinds
// that state the size of their sound data in bytes (WAVE, RIFX, RF64, Wave64, AIFF, AU)
// only as far as the file goes: a file cut inside its sound data opens as a shorter, whole
// sound. What the header claims tells the two apart, as FLAC's own length does.

// The sample frames the header of the sound file at `path` claims when it claims more than the
// `present` frames libsndfile reads from it; -1 when it claims no more, leaves its length open
// (a header written for a stream, never finished), or is of another kind. `format` is
// libsndfile's format of the file (SF_INFO::format) and `channels` its channel count.
int64_t ClaimedSoundFramesKW(const char* path, int format, int32_t channels, int64_t present);
