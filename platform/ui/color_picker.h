#pragma once

#include <cstdint>

// The modal colour picker. It opens on the colour (fractions 0 .. 1) and, when the user
// accepts, leaves the chosen colour in the four components and answers 1; cancelled, or
// without a user interface, it answers 0 and leaves them as they were. `bitmapType` is the
// platform bitmap type the colour is used in (0 when unknown); the picker shows the alpha
// component for every type.
int32_t ColorPickerZP(double& red, double& green, double& blue, double& alpha,
                      int32_t bitmapType);
