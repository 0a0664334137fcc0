#include "timeline/chan_editor_gad.h"

#include "display/line_drawing.h"

void ZPChanEditorGad::draw_line(KWNativeBitmap* bitmap, double x1, double y1, double x2,
                                double y2, uint32_t colour, int32_t left, int32_t top,
                                int32_t right, int32_t bottom) {
  if (!bitmap || right < left || bottom < top)
    return;
  if (!ClipLineToRectZP(&x1, &y1, &x2, &y2, left, top, right, bottom))
    return;
  DrawNativeSmoothLineZP(bitmap, x1, y1, x2, y2, colour, 0);
}
