/*
 * Turns a layout mode and a container size into pane rectangles with origin at the container's top
 * left. Column modes share one helper that stacks the small panes and gives the remainder to pane
 * 0; the other modes split by halves.
 */
#include "viewer/pane_layout.h"

#include <algorithm>
#include <cmath>

namespace {

// The small panes' width for a column height: trunc(height × 40 / 27) as the original ratio
// 1.4814814814814814 gives it, never wider than the container.
int32_t ColumnWidth(int32_t paneHeight, int32_t width) {
  const double ratio = 1.4814814814814814;
  const double wanted = std::trunc(static_cast<double>(paneHeight) * ratio);
  return wanted >= width ? width : static_cast<int32_t>(wanted);
}

void Column(std::vector<ZPPaneSlot>& slots, int32_t count, int32_t width, int32_t height) {
  // Division drops the remainder: height 100 with three panes gives 33 each and leaves one row
  // uncovered.
  const int32_t h = height / count;
  const int32_t w = ColumnWidth(h, width);
  for (int32_t i = 0; i < count; ++i)
    slots.push_back({i + 1, {0, i * h, w, h}});
  // Pane 0 comes last here, so callers must go by offset, not list position. At 1000 × 300 with
  // three panes, w is 148 and this pane is 852 wide.
  if (w < width && height > 0)
    slots.push_back({0, {w, 0, width - w, height}});
}

}  // namespace

std::vector<ZPPaneSlot> PaneLayoutZP(int32_t mode, int32_t width, int32_t height) {
  std::vector<ZPPaneSlot> slots;
  if (width <= 0 || height <= 0)
    return slots;
  switch (mode) {
    case 2:
      // Both halves round down, so an odd width leaves its last column uncovered.
      slots.push_back({0, {0, 0, width / 2, height}});
      slots.push_back({1, {width / 2, 0, width / 2, height}});
      break;
    case 3:
      slots.push_back({0, {0, 0, width / 2, height / 2}});
      slots.push_back({1, {width / 2, 0, width / 2, height / 2}});
      slots.push_back({2, {0, height / 2, width / 2, height / 2}});
      slots.push_back({3, {width / 2, height / 2, width / 2, height / 2}});
      break;
    case 4:
      Column(slots, 3, width, height);
      break;
    case 5:
      slots.push_back({0, {0, 0, width, height / 2}});
      slots.push_back({1, {0, height / 2, width, height / 2}});
      break;
    case 6:
      Column(slots, 2, width, height);
      break;
    default:
      slots.push_back({0, {0, 0, width, height}});
      break;
  }
  return slots;
}
