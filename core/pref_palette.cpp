#include "core/pref_palette.h"

void ZPPrefPalette::UpdateRenderInfoPrefs(ZPRenderInfo&) {}
