#pragma once

#include <functional>

class QLineEdit;
class QSlider;
struct KWItem;

// Internal to platform/ui: the readout of a stepped slider that shows its value
// (SliderReadoutWidthKW). It lies on the slider's page in the room to the right of the track
// and follows the slider's place, visibility and enabling; it writes the item's value with its
// units and, after a click into it, takes a typed one. Return or a click elsewhere puts the
// typed value into the item and calls `typed` (the caller reports it as a finished edit);
// Escape takes the typing back. Either way the keyboard goes back to the application.
void AttachSliderReadoutQt(QSlider* slider, KWItem* item, std::function<void()> typed);
// Writes the item's value again after the item changed, unless the user is typing there.
void ShowSliderReadoutQt(QSlider* slider);
// The slider's readout, or null when it has none. Tests click into it and type.
QLineEdit* SliderReadoutQt(const QSlider* slider);
