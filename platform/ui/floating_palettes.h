#pragma once

#include <cstdint>

// Hides (1) or shows again (0) every floating palette window at once, as the user hides the
// palettes to see the picture whole: the records stay open and the windows keep their places,
// and a palette opened meanwhile stays hidden until they show again. Dialogs and palettes
// docked in a container or the main window are left as they are.
void SetFloatingPalettesHiddenKW(int32_t hidden);
int32_t FloatingPalettesHiddenKW();
