/*
 * Turns the configured monitor rectangles into the geometry the viewer lays out, and repairs
 * configurations that do not fit the screens. ClampMonitorTableZP first makes a rectangle usable
 * and then asks ComputeMonitorStatsZP for the height that bounds its bottom band. The computation
 * only reads its arguments, so it can run on a table that has not been clamped yet.
 */
#include "viewer/monitor_table.h"

#include <algorithm>

namespace {

// The right and bottom edges are outside: a screen at 0 with width 1920 holds x = 1919 but not
// 1920, which belongs to a neighbour starting there.
bool Contains(const KWMonitorRect& r, int32_t x, int32_t y) {
  return x >= r.left && y >= r.top && x - r.left < r.width && y - r.top < r.height;
}

// Rectangles that merely touch do not meet: one ending at 1920 and one starting there give right
// == left. The edges are summed in 64 bits, so large preferences cannot wrap.
bool Meets(const KWMonitorRect& a, const ZPMonitorConfig& b) {
  const int64_t left = std::max<int64_t>(a.left, b.left);
  const int64_t top = std::max<int64_t>(a.top, b.top);
  const int64_t right = std::min<int64_t>(int64_t{a.left} + a.width, int64_t{b.left} + b.width);
  const int64_t bottom =
      std::min<int64_t>(int64_t{a.top} + a.height, int64_t{b.top} + b.height);
  return right > left && bottom > top;
}

// The work area of the screen holding the point, else the primary screen's.
const KWMonitorRect& WorkAreaAt(const KWScreenLayout& screens, int32_t x, int32_t y) {
  for (int32_t i = 0; i < screens.count && i < kKWMaxMonitors; ++i)
    if (Contains(screens.screens[i].geometry, x, y))
      return screens.screens[i].workArea;
  return screens.screens[0].workArea;
}

}  // namespace

ZPMonitorTable& MonitorTableZP() {
  static ZPMonitorTable table;
  return table;
}

ZPMonitorStats ComputeMonitorStatsZP(const ZPMonitorTable& table, int32_t index,
                                     const KWScreenLayout& screens) {
  ZPMonitorStats stats;
  if (index < 0 || index >= kMaxViewerMonitors)
    return stats;
  const ZPMonitorConfig& config = table.monitors[index];
  stats.bottomHeight = config.bottomHeight;
  stats.flags = config.palettes;

  // Centres and clipping in 64 bits: the preferences may hold anything.
  const int64_t centreX = int64_t{config.left} + config.width / 2;
  const int64_t centreY = int64_t{config.top} + config.height / 2;
  const KWMonitorRect& work = WorkAreaAt(
      screens, static_cast<int32_t>(std::clamp<int64_t>(centreX, INT32_MIN, INT32_MAX)),
      static_cast<int32_t>(std::clamp<int64_t>(centreY, INT32_MIN, INT32_MAX)));
  int64_t left = config.left;
  int64_t top = config.top;
  int64_t right = left + config.width;
  int64_t bottom = top + config.height;
  // The rectangle is cut to the one work area chosen by its centre. With left 1800 and width 400
  // the centre is 2000; if that lies on a screen whose work area starts at 1920, 280 pixels of
  // width remain.
  left = std::max<int64_t>(left, work.left);
  top = std::max<int64_t>(top, work.top);
  right = std::min<int64_t>(right, int64_t{work.left} + work.width);
  bottom = std::min<int64_t>(bottom, int64_t{work.top} + work.height);
  const int64_t width = std::max<int64_t>(0, right - left);
  const int64_t height = std::max<int64_t>(0, bottom - top);

  // A work area that is the whole height of the screen has no task bar below the window: its
  // frame takes two pixels more there.
  const bool fullHeight =
      work.top == 0 && work.top + work.height == screens.screens[0].geometry.height;
  // With a full-height work area of 1080, a menu of 20 and a caption of 22, 1080 - 5 - 20 - 22
  // leaves 1033. The result can be negative for a small rectangle and is raised to 0 below.
  const int64_t usable =
      height - (fullHeight ? 5 : 3) - screens.menuHeight - screens.captionHeight;

  // The origin comes from the configured positions, not the clipped ones: monitors at -1920 and 0
  // get offsets 0 and 1920 when nothing is clipped. The count is bounded here too, since the table
  // may still hold raw preferences.
  int64_t minLeft = config.left;
  int64_t minTop = config.top;
  for (int32_t i = 0; i < std::clamp(table.count, 1, kMaxViewerMonitors); ++i) {
    minLeft = std::min<int64_t>(minLeft, table.monitors[i].left);
    minTop = std::min<int64_t>(minTop, table.monitors[i].top);
  }
  stats.left = static_cast<int32_t>(std::clamp<int64_t>(left - minLeft, 0, INT32_MAX));
  stats.top = static_cast<int32_t>(std::clamp<int64_t>(top - minTop, 0, INT32_MAX));
  stats.width = static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX));
  stats.height = static_cast<int32_t>(std::clamp<int64_t>(usable, 0, INT32_MAX));
  return stats;
}

void ClampMonitorTableZP(ZPMonitorTable& table, const KWScreenLayout& screens) {
  // Must come first, as the loop below indexes the fixed array with it.
  table.count = std::clamp(table.count, 1, kMaxViewerMonitors);
  const KWMonitorRect& first = screens.screens[0].geometry;
  for (int32_t i = 0; i < table.count; ++i) {
    ZPMonitorConfig& config = table.monitors[i];
    bool onScreen = false;
    for (int32_t s = 0; s < screens.count && s < kKWMaxMonitors; ++s)
      onScreen = onScreen || Meets(screens.screens[s].geometry, config);
    if (config.width <= 0 || config.height <= 0 || !onScreen) {
      config.left = first.left;
      config.top = first.top;
      config.width = first.width;
      config.height = first.height;
    }
    // Taken after the rectangle is repaired, because the usable height depends on it. It is at
    // least 0, which std::clamp needs for its upper bound.
    const int32_t usable = ComputeMonitorStatsZP(table, i, screens).height;
    config.bottomHeight = std::clamp(config.bottomHeight, 0, usable);
  }
}

int32_t ClampPaneLayoutZP(int32_t layout) { return std::clamp(layout, 1, 6); }
