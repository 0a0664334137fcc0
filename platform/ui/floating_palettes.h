#pragma once

#include <cstdint>
#include <vector>

// Hides (1) or shows again (0) every floating palette window at once, as the user hides the
// palettes to see the picture whole: the records stay open and the windows keep their places,
// and a palette opened meanwhile stays hidden until they show again. Dialogs and palettes
// docked in a container or the main window are left as they are.
void SetFloatingPalettesHiddenKW(int32_t hidden);
int32_t FloatingPalettesHiddenKW();

// Where the picture the user works on shows, in the main window's client coordinates; false
// while none shows. A floating palette opened for the first time keeps off it where the
// screen has room beside it. The viewer registers it; null forgets it.
struct KWPictureArea {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};
using KWPictureAreaSource = bool (*)(KWPictureArea* area);
void SetPictureAreaSourceKW(KWPictureAreaSource source);

// The room the floating palette windows shown take on the screen, their frames included, in
// the main window's client coordinates: where the picture the user works on is not seen. A
// dialog the application waits on takes none: it is answered and gone before the user looks
// at the picture again.
std::vector<KWPictureArea> FloatingPaletteAreasKW();

// Places the floating palettes placed for the first time in the step the application takes
// now (since the event loop last ran) again, beside the picture as it shows now, where they
// were placed beside another (the one shown before, or the view's middle while none showed).
// The viewer calls it once the picture of an operator whose palettes just opened shows.
void PlaceNewPalettesBesidePictureKW();
