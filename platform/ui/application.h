#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/kw/tag_item.h"
#include "platform/kw/event.h"
#include "platform/kw/rect.h"

// The application base: owns the event loop and hands actions, keys, ticks and system events
// to the virtual handlers of the application derived from it.
//
// With a user interface (gui != 0) it creates the Qt application (unless one exists already),
// a main window, a tick timer, and a message sink that shows user messages as dialogs. With
// gui == 0 it creates no Qt object at all: events posted to it are handled by Run, ticks are
// driven by DeliverTick, and user messages stay with the recording sink.
//
// Only one application object exists at a time. Everything here runs on the main thread,
// except PostEvent and ExitKW, which any thread may call.

// Tags of the constructor's tag list.
// The tick interval in milliseconds (default kKWDefaultTickInterval).
inline constexpr uint32_t KWAPP_TickInterval = TAG_USER + 1;

// 20 ms: fifty ticks a second keep playback and tool feedback smooth without busying an idle
// application.
inline constexpr int32_t kKWDefaultTickInterval = 20;

// The bit of the environment's modal state raised while a modal dialog of the user interface
// runs (one of the modal-state flags 0x60007 that hold commands back).
inline constexpr int32_t kKWModalDialog = 0x1;

class KWCApplication {
 public:
  // `reserved` and `instance` stand for the original platform's module handles and are not
  // used here.
  KWCApplication(const char* name, void* reserved, void* instance, const TagItem* tags, int gui);
  KWCApplication(const char* name, int gui);
  virtual ~KWCApplication();

  KWCApplication(const KWCApplication&) = delete;
  KWCApplication& operator=(const KWCApplication&) = delete;

  // The application object, or null when none exists.
  static KWCApplication* GetApplication();

  // Called by Run before the loop starts; 0 abandons the start (Run returns 0).
  virtual int32_t Initialize() { return 1; }
  // Called by Run when the loop has ended.
  virtual void CleanUp() {}
  // Handles the pending window-system events once (for long operations on the main thread);
  // does nothing without a user interface.
  virtual void PumpMessages();

  // The event interface. The defaults do nothing, except CloseAppHandler, which ends the
  // loop (an application that must ask first replaces it).
  virtual void ActionHandler(uint32_t id, KWMenu* menu);
  virtual void KeyHandler(KWEvent* event);
  virtual void OpenDocHandler(const char* path);
  // A file dropped on the main window (kKWEventOpenDocument with kKWOpenWholeName): `path` is
  // one whole name, never split at blanks or taken for an option. The default hands it to
  // OpenDocHandler.
  virtual void OpenFileHandler(const char* path);
  virtual void CloseAppHandler();
  virtual void RemoteMessageHandler(KWEvent* event);
  virtual void MenuInitHandler(KWEvent* event);
  virtual void TickHandler(KWEvent* event);
  // The main window's client area or the displays changed size (kKWEventResize); a burst of
  // changes (the user dragging the window's edge) comes as one event once it has settled.
  virtual void ResizeHandler(KWEvent* event);

  // Hands `event` to its handler now and answers its handled word. Action events count as
  // handled. Ticks are dropped (answer 0) while the environment's tick switch is 0, while a
  // tick is already being handled (a tick handler that pumps messages is not re-entered) and
  // once Quit has been asked for.
  int32_t SendEvent(KWEvent* event);
  // Queues a copy of `event` (its text copied too) for the event loop. Safe from any thread.
  void PostEvent(const KWEvent& event);

  // Initialize, the event loop until Quit or ExitKW, CleanUp. Without a user interface the
  // loop handles the posted events and returns when none is left. Answers 0 when Initialize
  // failed, else 1.
  int32_t Run();
  // Run's part after Initialize, for an owner that initialized the application itself: the
  // main window shown, the event loop until Quit or ExitKW, then CleanUp. Answers 1.
  int32_t Loop();
  // Ends the event loop (at once when it is not running yet: the next Run skips its loop).
  // Safe from any thread.
  void Quit();

  // One tick through SendEvent; answers 1 when the handler was called.
  int32_t DeliverTick();
  void SetTickInterval(int32_t milliseconds);
  int32_t GetTickInterval() const;

  void SetAppWindowTitle(const char* title);
  const char* GetAppWindowTitle() const;
  const char* GetName() const;

  // True when this object runs with a user interface.
  bool HasUserInterface() const;
  // True from Quit until the loop has ended: long work on the main thread stops for it.
  bool QuitRequested() const;

 private:
  struct Impl;
  void DispatchPosted();
  void DeliverResize();
  bool TickAllowed() const;

  std::unique_ptr<Impl> impl_;
};

struct KWNativeBitmap;

// Ends the application's event loop; nothing when no application exists.
void ExitKW();

// The main window's client area (the part below the menu bar that views fill), with its left
// and top at 0: 1 with `rect` filled, 0 without a user interface. Palettes docked in a
// container of style kKWContainerClient (platform/ui/gadget_palette.h) are shown there.
int32_t GetAppClientAreaKW(KWRectT<int32_t>* rect);
// A picture of the client area with the palettes docked in it, as a person sees it: a 32-bit
// bitmap the caller frees (FreeNativeBitmapKW), or null without a user interface.
KWNativeBitmap* GrabAppClientAreaKW();

// True when a Qt application object exists in the process (with or without our application).
bool UserInterfaceExistsKW();

// The `message` of an open-document event whose text is one whole file name (a drop).
inline constexpr int32_t kKWOpenWholeName = 1;

// The main window's size when it has no remembered place.
inline constexpr int32_t kKWMainWindowWidth = 1280;
inline constexpr int32_t kKWMainWindowHeight = 800;
// Where a window remembered at `wanted` goes on screens whose usable areas are `screens`:
// onto the screen it overlaps most, shrunk to fit it and moved inside it. False for a frame
// that overlaps no screen or is larger than any screen could be (damaged): such a window
// opens at its default place.
bool FitWindowOnScreensKW(const KWRectT<int32_t>& wanted,
                          const std::vector<KWRectT<int32_t>>& screens, KWRectT<int32_t>* placed);
// Puts the main window at its remembered place, size and maximised state (the window-position
// store's kKWMainWindowPref entry, fitted onto a present screen), or at its default size on the
// primary screen when there is none or it is damaged. Nothing in screen mode or without a
// user interface. 1 when a remembered place was taken.
int32_t RestoreAppWindowPlaceKW();
// The main window's frame (its restored frame while maximised) and whether it is maximised;
// 0 without a main window. Moving it sets the frame and leaves the maximised state.
int32_t GetAppWindowFrameKW(KWRectT<int32_t>* frame, int32_t* maximised);
void SetAppWindowFrameKW(const KWRectT<int32_t>& frame);
