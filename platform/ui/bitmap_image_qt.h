#pragma once

#include <QImage>

class QWidget;
struct KWNativeBitmap;

// Internal to platform/ui: a QImage over the bitmap's own pixels, so painting writes straight
// into them; a null image for a depth Qt cannot paint or a row length it cannot address.
QImage WrapBitmapQt(KWNativeBitmap* bitmap);

// Internal to platform/ui: a picture of `widget` and its children as a person sees them, in a
// new 32-bit bitmap the caller frees; null when it cannot be allocated.
KWNativeBitmap* GrabWidgetQt(QWidget* widget);
