/*
 * Chooses the interpolation kind from the preference manager's setting: PreferredInterpolation
 * reads it and falls back to Bezier when the manager, the setting or a kind accepted by
 * IsKnownInterpolation is lacking.
 */
#include "channels/channel_engine.h"
#include "core/preference_manager.h"

bool IsKnownInterpolation(uint32_t kind) {
  switch (kind) {
    case kIpolLinear:
    case kIpolCubic:
    case kIpolCatMull:
    case kIpolConstant:
    case kIpolBezier:
    case kIpolHermite:
      return true;
    default:
      return false;
  }
}

uint32_t PreferredInterpolation() {
  ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
  const uint32_t kind = prefs && prefs->InterpolationMethod ? *prefs->InterpolationMethod
                                                            : static_cast<uint32_t>(kIpolBezier);
  return IsKnownInterpolation(kind) ? kind : static_cast<uint32_t>(kIpolBezier);
}
