/*
 * Gives UpdateRenderInfoPrefs an empty body that leaves the render info unchanged.
 */
#include "palettes/pref_palette.h"

void ZPPrefPalette::UpdateRenderInfoPrefs(ZPRenderInfo&) {}
