#pragma once

#include <cstdint>
#include <memory>

#include "app/host_app.h"
#include "platform/kw/bitmap.h"
#include "include/zephal/rz.h"

// The application object of the exported render interface: a ZPHostApp without a user
// interface whose start-up loads only what rendering needs. It builds no menus or views,
// writes no registry values, registers no automation server and receives no ticks; the
// script engine starts its thread on the first expression it is asked to evaluate.
//
// Main thread (the thread of the caller of the render interface) only.
class RenderHostApp : public ZPHostApp {
 public:
  // Settings are read from and saved to the user's settings file, as the interactive
  // application does.
  explicit RenderHostApp(const TagItem* tags);
  ~RenderHostApp() override;
  RenderHostApp(const RenderHostApp&) = delete;
  RenderHostApp& operator=(const RenderHostApp&) = delete;

  // Preferences, then the plug-ins and format modules (with a scan that prints nothing),
  // then the workspace tree's sections. 1 on success, 0 when the preferences cannot start.
  int32_t Initialize() override;
};

// ---- Packing rendered pixels into a caller's bitmap ----

// Bytes of one destination pixel of `bitsPerPixel` (16, 24, 32, 40, 48, 64 or 128); 0 for
// any other value.
int32_t RZBytesPerPixelZP(int32_t bitsPerPixel);
// The bitmap layout a destination of `bitsPerPixel` is packed from: 8-bit RGBA for 16, 24
// and 32, then 10-bit, 12-bit, 16-bit and float RGBA for 40, 48, 64 and 128. 0 for any
// other value.
KWBitmapType RZSourceTypeForDepthZP(int32_t bitsPerPixel);

// Writes `src` into the destination `bits` (rows `rowBytes` apart) in the layout of
// `bitsPerPixel`, converting a source of another layout first. Rows are forked over the
// worker pool. Writes only the first width × bytes-per-pixel bytes of each of the source's
// rows. 0, with nothing written, for an unknown depth, a null or unreadable source, null
// bits or rows shorter than a packed row; else 1.
int32_t PackFrameZP(const KWBitmap& src, int32_t bitsPerPixel, int64_t rowBytes, void* bits);

// `src` converted to the layout `type` as PackFrameZP converts it, rows forked over the worker
// pool; null when memory is short or either layout is unknown.
std::shared_ptr<const KWBitmap> ConvertFrameZP(const KWBitmap& src, KWBitmapType type);

// ---- Frames for writers ----

// The frame RZ_GetFrame (`useFieldOrder` 0) or RZ_GetFrame2 (1) renders of `doc` at `time`
// for a `width` × `height` destination of `bitsPerPixel` (32, 64 or 128), as the rendered
// pixels in the red-first layout of that depth (RZSourceTypeForDepthZP) rather than packed
// alpha first into a caller's bitmap: the image writer takes that layout, so a caller that
// writes files hands the pixels to a writer on another thread and renders the next frame
// meanwhile, with nothing packed or copied. The pixels stay as they are for as long as the
// pointer lives (it holds the rendered packet, whose last reference may be dropped on any
// thread). Null for a frame RZ_GetFrame fails; the reason is said as RZ_GetFrame says it.
// Same thread rule as the RZ_ functions.
std::shared_ptr<const KWBitmap> RZGetFrameImageZP(void* doc, double time, int32_t width,
                                                  int32_t height, int32_t bitsPerPixel,
                                                  RZQuality quality, int32_t useFieldOrder);

// ---- Frames pulled concurrently ----

// Whether frames [first, last] of `doc`'s render operator may be pulled on several threads at
// once: every operator its frames pull, through every input, has
// ZPOperator::kCapRendersConcurrently (a footage movie, with its one decode position, has
// not), and none begins a stretch of time over which it holds still inside them (its picture,
// made once for the stretch, would be made by each frame pulled at its start). Still
// stretches are looked for at the frames' own times. The thread of the RZ_ functions.
bool RZCanPullConcurrentlyZP(void* doc, int32_t first, int32_t last);

// The frame RZGetFrameImageZP renders, pulled on any thread while other frames of the same
// document are pulled on others (and the thread of the RZ_ functions makes no other call but
// this one). Nothing is said or logged: null for a frame that was not made whole, for any
// reason (a part that cannot be made, an expression that could not be evaluated, memory),
// and the caller pulls it again with RZGetFrameImageZP, alone, which fails it as
// RZ_GetFrame does and says why, in frame order.
std::shared_ptr<const KWBitmap> RZTryFrameImageZP(void* doc, double time, int32_t width,
                                                  int32_t height, int32_t bitsPerPixel,
                                                  RZQuality quality, int32_t useFieldOrder);
