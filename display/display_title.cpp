// The view title and the safe zones drawn over the image.

#include "display/display_generator.h"

// The title's text strip with its drop shadow is not drawn yet; Generate already calls this
// wherever the title must be (re)drawn.
void ZPDisplayGenerator::Draw_Title(KWNativeBitmap*, const KWRectT<int32_t>*) {}

// The zone outlines, ticks, labels and centre cross are not drawn yet; each slice already
// calls this with its zones.
void ZPDisplayGenerator::Draw_Zone(KWNativeBitmap*, const KWRectT<int32_t>*,
                                   const KWRectT<int32_t>*, const uint8_t*, int32_t) {}
