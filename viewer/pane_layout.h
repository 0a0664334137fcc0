#pragma once

#include <cstdint>
#include <vector>

#include "platform/kw/rect.h"

// The viewer pane layouts of a monitor (its "MonitorN_ViewPaneMode" preference, 1 to 6) in a
// pane container of width × height: which of the monitor's four pane indexes get a pane, and
// where. Integer arithmetic throughout, so that every caller lays out the same pixels.
//
//   1  one pane
//   2  two side by side
//   3  two by two
//   4  a column of three small panes on the left, the large pane right of it
//   5  two above each other
//   6  a column of two small panes on the left, the large pane right of it
//
// The small panes of 4 and 6 keep the 40:27 shape of a video frame; when the container is too
// narrow for that the column takes the whole width and there is no large pane.

struct ZPPaneSlot {
  // Pane index offset within the monitor, 0 to 3.
  int32_t offset = 0;
  KWRectT<int32_t> rect;
};

inline constexpr int32_t kPaneLayoutFirst = 1;
inline constexpr int32_t kPaneLayoutLast = 6;

// The panes of `mode` in list order; a mode outside 1..6 answers the layout of 1. Empty for a
// container with no area.
std::vector<ZPPaneSlot> PaneLayoutZP(int32_t mode, int32_t width, int32_t height);
