#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_entry.h"
#include "fuzz/input_file.h"
#include "platform/kw/bitmap.h"
#include "platform/media/clip.h"
#include "platform/media/clip_io.h"

#ifdef VANDREL_LIBFUZZER
extern "C" {
#include <libavutil/cpu.h>
}

// An input frees about a megabyte of FFmpeg's buffers, so the default 256 MB quarantine grew
// the process by that much an input until it was full (140 to over 400 MB) while every
// allocation faulted in fresh pages; 16 MB still holds the frees of the last inputs, and
// every use-after-free within an input is caught. The allocator keeps the pages it has
// rather than faulting them in again. ASAN_OPTIONS still overrides both.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=16:allocator_release_to_os_interval_ms=-1";
}
#endif

namespace {

// FFmpeg reads movies from files; the name's ending lets the movie reader take it.
FuzzInputFile& Input() {
  static FuzzInputFile file(".mov");
  return file;
}

}  // namespace

// Movies come from anywhere: a damaged one opens with a sane size, rate and count or not at
// all (rate 0, no frames), and reading its frames stays in bounds.
VANDREL_FUZZ_TARGET(clip_probe) {
#ifdef VANDREL_LIBFUZZER
  // The movie reader asks FFmpeg for as many decoding threads as there are processors: each
  // input started and joined that many threads, whose hand-offs, on a busy machine, took most
  // of the input's time and gave coverage that changes with the machine. One processor makes
  // the decoder decode on the calling thread.
  static const bool oneThread = (av_cpu_force_count(1), true);
  (void)oneThread;
#endif
  if (!Input().Write(data, size)) return 0;
  KWClip clip;
  const int32_t opened = OpenClipKW(&clip, Input().Path().c_str(), kwClipAccessRead);
  if (!opened && (clip.frameRate != 0.0 || clip.frames != 0)) std::abort();
  if (opened) {
    if (!std::isfinite(clip.frameRate) || clip.frameRate <= 0.0 || clip.frames < 0 ||
        clip.width <= 0 || clip.height <= 0)
      std::abort();
    KWBitmap* bitmap = AllocBitmapKW(kwBitmapRGBA8, 16, 16);
    for (int32_t frame : {0, 1, clip.frames - 1, clip.frames + 3})
      ReadClipFrameKW(&clip, frame, bitmap);
    FreeBitmapKW(bitmap);
  }
  CloseClipKW(&clip);
  return 0;
}
