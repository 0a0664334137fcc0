#pragma once

#include <cstdint>

struct KWNativeBitmap;

// The curve editor gadget. Here only its line routine, which the LUT editor shares: curve
// segments clipped to the plot and drawn antialiased.
class ZPChanEditorGad {
 public:
  // Draws (x1, y1)–(x2, y2) clipped to the plot [left, right] × [top, bottom] (edges
  // included) with DrawNativeSmoothLineZP; nothing when the segment misses the plot or the
  // plot is empty.
  static void draw_line(KWNativeBitmap* bitmap, double x1, double y1, double x2, double y2,
                        uint32_t colour, int32_t left, int32_t top, int32_t right,
                        int32_t bottom);
};
