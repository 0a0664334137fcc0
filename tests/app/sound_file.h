#pragma once

// A soundtrack the started-application tests load as a user does.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/audio_clip.h"
#include "platform/media/clip.h"

namespace sound_file {

// Two seconds of sound as a WAVE file in `folder` (the example's 48 frames at 24 per second):
// left a loud sine, right quiet. Its path.
inline std::string WriteSine(const std::string& folder) {
  const std::string path = folder + "/tone.wav";
  KWClip record = MakeClipKW(kwClipAudio);
  record.format = FindFormatKW("WAVE");
  record.outputFile = path;
  std::unique_ptr<KWAudioWriter> writer = CreateClipKW(&record);
  std::vector<uint32_t> frames(88200);
  for (size_t k = 0; k < frames.size(); ++k) {
    const auto left = static_cast<int16_t>(std::lround(16000.0 * std::sin(k * 0.05)));
    frames[k] = (static_cast<uint32_t>(static_cast<uint16_t>(left)) << 16) | 200u;
  }
  AddAudioKW(writer.get(), frames.data(), static_cast<int64_t>(frames.size()));
  CloseOutputClipKW(writer.get());
  return path;
}

}  // namespace sound_file
