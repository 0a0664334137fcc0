#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_entry.h"
#include "fuzz/input_file.h"
#include "platform/media/audio_clip.h"
#include "platform/media/audio_output.h"
#include "render/audio.h"

namespace {

// libsndfile reads sound from files.
FuzzInputFile& Input() {
  static FuzzInputFile file("");
  return file;
}

}  // namespace

// Sound files come from anywhere: a damaged or hostile one must leave the soundtrack unloaded
// or loaded within the file, never crash or hold more memory than its sound, and reads
// anywhere in it (past its end too) must stay in bounds.
VANDREL_FUZZ_TARGET(audio_file) {
  if (!Input().Write(data, size)) return 0;
  {
    KWAudioClip clip;
    clip.path = Input().Path();
    if (OpenClipKW(&clip)) {
      std::vector<uint32_t> frames(512);
      const int64_t samples = ClipSamplesKW(&clip);
      for (int64_t at : {int64_t{0}, samples / 2, samples - 100, samples + 10, int64_t{-50}})
        GetAudioFramesKW(&clip, at, frames.data(), static_cast<int64_t>(frames.size()));
      GetClipFramesKW(&clip, clip.lengthInFrames - 3, frames.data(), 16);
      std::vector<int16_t> pairs(2 * 64);
      GetClipShortsKW(&clip, clip.lengthInFrames - 7, pairs.data(), 64);
    }
  }
  ZPAudio audio;
  // A region that the load must clamp to the file, from the input's last bytes.
  if (size >= 2) audio.SetRegion(data[size - 1] * 997, data[size - 2] * 331);
  const int32_t loaded = audio.Load(Input().Path().c_str());
  // The soundtrack holds no more than the sound its file has: a header's claim costs nothing
  // (an input of a few kilobytes decodes to a few million frames at the most).
  constexpr size_t kMostFrames = size_t{1} << 26;
  if (audio.GetBuffer() && audio.GetBuffer()->frames.capacity() > kMostFrames) std::abort();
  if (loaded) {
    int32_t first = 0;
    int32_t second = 0;
    audio.GetSample(audio.GetRegionDuration() - 1, first, second);
    audio.GetSample(audio.GetRegionDuration(), first, second);
    audio.GetFirstRenderFrame();
    audio.GetLastRenderFrame();
  }
  audio.Unload();
  ClearAudioKW();
  return 0;
}
