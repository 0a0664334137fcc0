#pragma once

#include <cstdint>

// What the engine asks of the display without depending on the user interface: the screen
// size, the monitors, the always-on-top state of the application's windows, the tooltip
// switch, the pointer's place on the screen, and text measures in the interface fonts.
//
// The answers come from a table of hooks. Its defaults are the headless answers: no display,
// no monitors, no pointer, nothing to keep on top, and text measured with a fixed advance per
// character and a fixed line height (so layout defaults stay stable without a display). The
// user interface library installs its own table when it is loaded, and answers with the
// headless defaults while no Qt application exists; tests install tables of their own (a
// table with fixed text measures makes pictures of gadgets with labels the same on every
// machine). Main thread only.

inline constexpr int32_t kKWMaxMonitors = 4;

// Width of every character of the headless measure, and its line height, in pixels.
inline constexpr int32_t kKWHeadlessCharAdvance = 7;
inline constexpr int32_t kKWHeadlessLineHeight = 14;

struct KWMonitorRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct KWMonitorInfo {
  // Monitors present, 0 to kKWMaxMonitors.
  int32_t count = 0;
  KWMonitorRect monitors[kKWMaxMonitors];
};

// The screens as the window system lays them out: each screen's whole area and its work area
// (the part windows may cover: without task bars and docks), in desktop coordinates, the
// primary screen first; with the heights of a window's menu bar and caption.
struct KWScreenArea {
  KWMonitorRect geometry;
  KWMonitorRect workArea;
};

struct KWScreenLayout {
  // Screens present, 0 to kKWMaxMonitors.
  int32_t count = 0;
  KWScreenArea screens[kKWMaxMonitors];
  int32_t menuHeight = 0;
  int32_t captionHeight = 0;
};

// The headless screen: one 1920 × 1080 screen, all of it work area, so that layouts computed
// without a display come out as on a common monitor.
inline constexpr int32_t kKWHeadlessScreenWidth = 1920;
inline constexpr int32_t kKWHeadlessScreenHeight = 1080;
inline constexpr int32_t kKWHeadlessMenuHeight = 20;
inline constexpr int32_t kKWHeadlessCaptionHeight = 22;

struct KWDisplayHooks {
  // Answers 1 with the size and bit depth of the main screen, 0 when there is no display.
  int32_t (*getDisplayFormat)(int32_t* width, int32_t* height, int32_t* depth);
  // Fills the monitors (the first one the main screen); answers how many exist, which may be
  // more than the table holds.
  int32_t (*getMonitorInfo)(KWMonitorInfo* info);
  void (*setAlwaysOnTop)(int32_t onTop);
  void (*setTooltips)(int32_t show);
  // Width in pixels of `text` (UTF-8) in interface font `font`.
  int32_t (*textWidth)(int32_t font, const char* text);
  // Fills the screen layout; answers how many screens it holds.
  int32_t (*getScreenLayout)(KWScreenLayout* layout);
  // Average character width and line height in pixels of interface font `font`.
  int32_t (*charWidth)(int32_t font);
  int32_t (*lineHeight)(int32_t font);
  // Answers 1 with the pointer's position in desktop coordinates, 0 when there is none.
  int32_t (*getPointer)(int32_t* x, int32_t* y);
};

// The headless table.
KWDisplayHooks GetHeadlessDisplayHooksKW();
// Installs `hooks` (copied; a missing function takes its headless default); null installs
// the headless table. Answers the table that was installed.
KWDisplayHooks SetDisplayHooksKW(const KWDisplayHooks* hooks);

// Answers 1 and the main screen's size and depth (any pointer may be null), or 0 and zeros
// when there is no display.
int32_t GetDisplayFormatKW(int32_t* width, int32_t* height, int32_t* depth);
// Fills `info` with at most kKWMaxMonitors monitors and answers that count (0 without a
// display).
int32_t GetMonitorInfoKW(KWMonitorInfo* info);
void SetAlwaysOnTopKW(int32_t onTop);
// Fills `layout` with at most kKWMaxMonitors screens and answers that count. A hook answering
// no screen at all gets the headless screen, so every caller has a first screen to lay out on.
int32_t GetScreenLayoutKW(KWScreenLayout* layout);

// The environment's tooltip switch: while 0 no tooltip is shown. Starts at 1.
void SetTooltipSwitchKW(int32_t show);
int32_t GetTooltipSwitchKW();

// Width in pixels of `text` in interface font `font` (null text: 0).
int32_t GetTextWidthKW(int32_t font, const char* text);
// Average character width and line height of interface font `font`, at least 1.
int32_t GetCharWidthKW(int32_t font);
int32_t GetLineHeightKW(int32_t font);

// The text switch: while 0 text drawing draws nothing (measuring goes on, and icons and
// everything else still draw), so that pictures of gadgets with labels stay exact whatever
// fonts a machine has. Starts at 1; answers the previous setting.
int32_t SetTextDrawingKW(int32_t draw);
int32_t GetTextDrawingKW();

// Answers 1 and where the pointer is on the screen (desktop coordinates; either pointer may be
// null), or 0 and (0, 0) without a display. Tests set it through the getPointer hook.
int32_t GetScreenPointerKW(int32_t* x, int32_t* y);
