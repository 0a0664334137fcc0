#pragma once

#include <cstdint>

#include "app/host_app.h"
#include "platform/kw/bitmap.h"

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
