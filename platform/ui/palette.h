#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kw/native_bitmap.h"

// A palette window with one custom gadget that its owner draws (the splash screen, the about
// box). The owner derives from KWCPalette and draws into the gadget's 32-bit display bitmap in
// DrawGadget; the window shows that bitmap.
//
// With no user interface (no Qt application in the process) a palette creates nothing: it is
// never visible, DrawGadget is never called and every call is harmless. Main thread only.

// Flags of the constructor.
// A window without frame or title, for the splash screen.
inline constexpr uint32_t kKWPaletteFrameless = 0x1;

class KWCPalette {
 public:
  // `name` is the palette's name and its first window title; the gadget is width × height
  // pixels (at least 1 × 1).
  KWCPalette(const char* name, int32_t width, int32_t height, uint32_t flags = 0);
  virtual ~KWCPalette();
  KWCPalette(const KWCPalette&) = delete;
  KWCPalette& operator=(const KWCPalette&) = delete;

  // Draws the gadget; the bitmap is the palette's own 32-bit display bitmap of the gadget's
  // size, holding what was drawn last.
  virtual void DrawGadget(KWNativeBitmap* bitmap);
  // The user asked the window to close (its close button or Escape); the default closes it
  // with result 0.
  virtual void CloseRequested();

  // Shows the window without waiting (drawing the gadget first when it never was).
  void Show();
  void Hide();
  bool IsVisible() const;
  // Draws the gadget again and shows the result at once, without waiting for the event loop.
  void Refresh();
  // Shows the window modally, with the environment's modal-dialog bit raised, until Close;
  // answers the result passed to Close. Without a user interface answers 0 at once.
  int32_t DoModal();
  // Hides the window; a running DoModal returns `result`.
  void Close(int32_t result);

  const char* GetName() const;
  void SetTitle(const char* title);
  int32_t GetGadgetWidth() const;
  int32_t GetGadgetHeight() const;

 private:
  struct Impl;
  // Makes the window once a user interface exists; false when it cannot.
  bool EnsureWindow();

  std::unique_ptr<Impl> impl_;
};

// Draws `text` in the application font with its top-left corner at (x, y), in colour
// 0x00RRGGBB, over whatever the bitmap holds (any depth). Nothing without a user interface.
void DrawTextKW(KWNativeBitmap* bitmap, int32_t x, int32_t y, const char* text, uint32_t rgb);
// The width and height in pixels that DrawTextKW takes for `text`; 0 without a user interface.
int32_t TextWidthKW(const char* text);
int32_t TextHeightKW();

// The platform image `id`: "Data/Images/<id>.png" under the application folder, as a 32-bit
// display bitmap the caller frees with FreeNativeBitmapKW. Null when the file is missing or
// unreadable, and without a user interface.
KWNativeBitmap* LoadImageKW(int32_t id);

// Font family names available to text; empty without a user interface. `scalable` 1 keeps
// only scalable families; `reserved` is not used.
void GetAvailableFontsKW(std::vector<std::string>* list, int32_t scalable, int32_t reserved);
// Releases a list filled by GetAvailableFontsKW (accepts null).
void FreeFontListKW(std::vector<std::string>* list);

// Opens `url` with the desktop's handler for it (a browser for web addresses; never through a
// shell). 1 when the desktop took it; 0 for a null or empty address and without a user
// interface.
int32_t OpenURLKW(const char* url);
