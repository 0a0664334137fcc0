#pragma once

#include <cstdint>

#include "platform/kw/display_info.h"

// The monitors the viewer spreads over: up to four, each a configured rectangle with a flag
// word saying which palettes it carries and the height of its band of palettes at the bottom.
// The application's preferences ("Monitors", "MonitorN_Left" ...) fill one process-wide table
// when the view manager is made; the geometry the viewer lays out comes from that table and
// the screens the display reports (platform/kw/display_info.h), which tests replace.
//
// Main thread only.

// Palette flags of a monitor ("MonitorN_Palettes").
inline constexpr uint32_t kMonitorViewerPanes = 0x1;
inline constexpr uint32_t kMonitorFilmstrip = 0x2;
inline constexpr uint32_t kMonitorControls = 0x4;
inline constexpr uint32_t kMonitorToolbar = 0x8;
inline constexpr uint32_t kMonitorWorkspaceList = 0x10;
inline constexpr uint32_t kMonitorTimeline = 0x20;
inline constexpr uint32_t kMonitorTracker = 0x40;
inline constexpr uint32_t kMonitorAudio = 0x80;
inline constexpr uint32_t kMonitorOperatorControls = 0x100;
inline constexpr uint32_t kMonitorInfo = 0x200;
inline constexpr uint32_t kMonitorOperatorBin = 0x400;

inline constexpr int32_t kMaxViewerMonitors = 4;

struct ZPMonitorConfig {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t palettes = 0;
  int32_t bottomHeight = 0;
};

struct ZPMonitorTable {
  // Configured monitors, 1 to 4.
  int32_t count = 1;
  ZPMonitorConfig monitors[kMaxViewerMonitors];
  int32_t floaterPalettes = 0;
  int32_t floaterChanged = 0;
  int32_t workspaceWidth = 0;
  // Run-time values: the index the current pane had when its pane was destroyed (-1: none),
  // whether the view history is suspended, and the bottom height kept while the timeline is
  // expanded.
  int32_t destroyedPaneIndex = -1;
  int32_t historySuspended = 0;
  int32_t savedBottomHeight = 0;
};

// What the viewer lays out on one monitor: the configured rectangle within the work area of
// the screen holding its centre, its height less the window's caption and menu bar, left and
// top relative to the configured monitors' smallest left and top.
struct ZPMonitorStats {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bottomHeight = 0;
  uint32_t flags = 0;
};

// The table of the process (zeros until the view manager fills it).
ZPMonitorTable& MonitorTableZP();

// The statistics of monitor `index` (0-3) of `table` on `screens`. A pure function.
ZPMonitorStats ComputeMonitorStatsZP(const ZPMonitorTable& table, int32_t index,
                                     const KWScreenLayout& screens);

// Brings values read from the preferences to the nearest valid ones: the count into 1..4, an
// empty rectangle or one that meets no screen onto the first screen, a bottom height into
// 0..the monitor's usable height.
void ClampMonitorTableZP(ZPMonitorTable& table, const KWScreenLayout& screens);

// A pane layout preference brought into 1..6.
int32_t ClampPaneLayoutZP(int32_t layout);
