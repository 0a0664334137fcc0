#pragma once

#include <QImage>

struct KWNativeBitmap;

// Internal to platform/ui: a QImage over the bitmap's own pixels, so painting writes straight
// into them; a null image for a depth Qt cannot paint or a row length it cannot address.
QImage WrapBitmapQt(KWNativeBitmap* bitmap);
