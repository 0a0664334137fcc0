#include "platform/ui/palette_view.h"

void ViewItemChangedKW(KWItem*) {}
void ViewPaletteChangedKW(KWPalette*) {}
void ViewShowPaletteKW(KWPalette*) {}
void ViewDestroyPaletteKW(KWPalette*) {}
void ViewActivatePaletteKW(KWPalette*) {}
KWNativeBitmap* ViewGrabPaletteKW(KWPalette*) { return nullptr; }
