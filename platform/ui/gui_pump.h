#pragma once

#include <cstdint>

// Keeping the application alive during long work on the main thread: a render pumps the
// event loop now and then, so that the user can pause, abort or quit in the middle of it.
//
// With a user interface the pump handles the pending window-system events (ticks, keys,
// commands, and the job scheduler's idle rounds among them). Without one there is nothing to
// handle: the pump only reports whether the application was asked to quit.
//
// The pump can be replaced by a test double. Main thread only.
class KWGUIPump {
 public:
  virtual ~KWGUIPump() = default;
  // Handles the pending events once; answers 0 when the application must quit, else 1.
  virtual int32_t Advance(int32_t mode) = 0;
  // 1 when user input waits to be handled.
  virtual int32_t AnyMsgsWaiting() = 0;
};

// The installed pump's Advance and AnyMsgsWaiting.
int32_t AdvanceGUIKW(int32_t mode);
int32_t AnyMsgsWaitingKW();

// Installs `pump` (not owned; null puts the event loop's pump back) and answers the one that
// was installed (null for the event loop's).
KWGUIPump* SetGUIPumpKW(KWGUIPump* pump);

// The pending-input flag the event loop's pump reports: raised when user input (keys, mouse
// buttons, the wheel) arrives, lowered when the event loop has handled everything and waits.
// Qt has no query for input still in the window system's queue, so input counts as waiting
// from its arrival until the loop next goes idle, which covers the pumps of a long render.
void SetInputPendingKW(bool pending);
bool IsInputPendingKW();
