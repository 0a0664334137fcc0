#pragma once

#include <string>

// The sound file an image sequence's clip writes beside its frames (clip_io.h's
// SetClipSoundKW): the sequence's name without its frame number, ".wav" ("shot.0000.png",
// "shot.[####].png" and "shot.png" all give "shot.wav", in the same folder). File > Render
// and vandrel-render name the file they write and report by it. Defined beside the clip writer
// that writes the file (clip_io.cpp), which names it by the same rule.
std::string SequenceSoundFileKW(const std::string& file);
