#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_entry.h"
#include "platform/kw/bitmap.h"
#include "platform/media/clip.h"
#include "platform/media/clip_io.h"

namespace {

// One private movie file the inputs are written to: FFmpeg reads movies from files.
const std::string& InputPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/clip_probe_XXXXXX.mov";
    const int fd = mkstemps(pattern.data(), 4);
    if (fd >= 0) close(fd);
    return pattern;
  }();
  return path;
}

bool WriteInput(const uint8_t* data, size_t size) {
  const int fd = open(InputPath().c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  return done == size;
}

}  // namespace

// Movies come from anywhere: a damaged one opens with a sane size, rate and count or not at
// all (rate 0, no frames), and reading its frames stays in bounds.
VANDREL_FUZZ_TARGET(clip_probe) {
  if (!WriteInput(data, size)) return 0;
  KWClip clip;
  const int32_t opened = OpenClipKW(&clip, InputPath().c_str(), kwClipAccessRead);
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
