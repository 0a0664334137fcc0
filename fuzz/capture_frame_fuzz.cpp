#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_entry.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/native_bitmap.h"
#include "platform/media/video_capture.h"

// A capture device hands over whatever its driver wrote: any format, size and byte count must
// convert in bounds or be refused.
VANDREL_FUZZ_TARGET(capture_frame) {
  if (size < 6)
    return 0;
  static const uint32_t kFormats[] = {kwCaptureYUYV, kwCaptureUYVY,  kwCaptureRGB24,
                                      kwCaptureBGR24, kwCaptureGrey, kwCaptureMJPEG};
  const uint32_t fourcc = kFormats[data[0] % 6];
  const int32_t width = 1 + (data[1] | (data[2] & 0x3) << 8);   // 1 to 1024
  const int32_t height = 1 + (data[3] | (data[4] & 0x3) << 8);
  const int32_t shown = 1 + data[5] % 64;
  data += 6;
  size -= 6;
  KWBitmap* bitmap = AllocBitmapKW(kwBitmapRGBA8, width, height);
  KWNativeBitmap* display = AllocNativeBitmapKW(32, shown, shown);
  KWNativeBitmap* same = AllocNativeBitmapKW(32, width, height);
  if (bitmap && display && same) {
    const int32_t converted = ConvertCaptureFrameKW(fourcc, width, height, data, size, bitmap);
    const size_t need = CaptureFrameBytesKW(fourcc, width, height);
    // An uncompressed frame converts exactly when the buffer holds it.
    if (fourcc != kwCaptureMJPEG && converted != (size >= need ? 1 : 0))
      std::abort();
    ConvertCaptureFrameToDisplayKW(fourcc, width, height, data, size, display);
    ConvertCaptureFrameToDisplayKW(fourcc, width, height, data, size, same);
  }
  FreeBitmapKW(bitmap);
  FreeNativeBitmapKW(display);
  FreeNativeBitmapKW(same);
  return 0;
}
