#pragma once

#include <cstdint>

// Onion skinning of a bitmap view: earlier and later frames drawn faded under (or over) the
// current one. The defaults are also what the settings dialog's reset button restores.
struct ZPOnionSkinSettings {
  int32_t enabled = 0;
  // Earlier frames drawn over the current frame instead of under it.
  int32_t beforeOnTop = 0;
  // Later frames drawn over the current frame.
  int32_t afterOnTop = 0;
  int32_t beforeCount = 1;
  int32_t afterCount = 0;
  // Opacity of the current frame while onion skinning.
  double currentOpacity = 0.5;
  // Opacity of the nearest earlier frame, and what each further earlier frame loses.
  double beforeOpacity = 0.5;
  double beforeFalloff = 0.0;
  double afterOpacity = 0.5;
  double afterFalloff = 0.0;

  bool operator==(const ZPOnionSkinSettings&) const = default;
};
