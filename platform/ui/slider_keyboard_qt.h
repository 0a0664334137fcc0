#pragma once

class QWidget;

// Internal to platform/ui: a press on `slider` (a palette's slider or scroll bar) hands the
// keyboard back to its window, whose keys go to the application's key dispatch, even when a
// field of the window had it: the keys the user types after dragging a value (End, Home, the
// arrows, L) drive the time as they do from the viewer. A field left this way confirms what
// was typed into it, as Tab does, before the slider reports its press.
void GiveKeyboardBackOnPressQt(QWidget* slider);
