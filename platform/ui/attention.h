#pragma once

#include <cstdint>

// Drawing the user's attention: a beep, and bringing the application's main window to the
// front. Both do nothing without a user interface. Main thread only.

// A beep of about `frequency` Hz for `milliseconds`; the window system decides the sound, so
// both are hints.
void BeepKW(int32_t frequency, int32_t milliseconds);
// Raises and activates the application's main window.
void RaiseAppWindowKW();
// How many times BeepKW was called in this process (a headless run counts too).
int64_t GetBeepCountKW();
