// The view manager's monitors: the process-wide table read from the preferences and the
// geometry the viewer lays out on each monitor.

#include <algorithm>

#include "core/preference_manager.h"
#include "platform/kw/display_info.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "viewer/view_manager.h"

namespace {

// Copies the monitor preferences into the process-wide table and answers from it where the
// viewer's areas lie on each monitor. LoadMonitorTable fills a separate table, fits it to the
// screens reported now and only then puts it in place. FitBottomHeights and SetMonitorBottomHeight
// change table and preference together, while RaiseBottomHeights touches the preferences alone and
// so takes effect with the next load. GetMonitorStats computes its answer anew from the table and
// the present screens, so the table must be loaded before its figures mean anything.
enum MonitorKey { kLeft, kTop, kWidth, kHeight, kPalettes, kBottom };

// The preference of `key` for `monitor`; null without preferences.
int32_t* MonitorPreference(ZPPreferenceManager* prefs, int32_t monitor, MonitorKey key) {
  if (!prefs)
    return nullptr;
  using PM = ZPPreferenceManager;
  // Rows are monitors and columns follow MonitorKey, so the enumerators and each row must keep the
  // same order: kBottom is 5 and picks the sixth member. The members are pointers themselves, so
  // the result can be null for a valid monitor too and callers test it.
  static constexpr int32_t* PM::*kMembers[kMaxViewerMonitors][6] = {
      {&PM::Monitor1_Left, &PM::Monitor1_Top, &PM::Monitor1_Width, &PM::Monitor1_Height,
       &PM::Monitor1_Palettes, &PM::Monitor1_BottomMenuHeight},
      {&PM::Monitor2_Left, &PM::Monitor2_Top, &PM::Monitor2_Width, &PM::Monitor2_Height,
       &PM::Monitor2_Palettes, &PM::Monitor2_BottomMenuHeight},
      {&PM::Monitor3_Left, &PM::Monitor3_Top, &PM::Monitor3_Width, &PM::Monitor3_Height,
       &PM::Monitor3_Palettes, &PM::Monitor3_BottomMenuHeight},
      {&PM::Monitor4_Left, &PM::Monitor4_Top, &PM::Monitor4_Width, &PM::Monitor4_Height,
       &PM::Monitor4_Palettes, &PM::Monitor4_BottomMenuHeight},
  };
  if (monitor < 0 || monitor >= kMaxViewerMonitors)
    return nullptr;
  return prefs->*kMembers[monitor][key];
}

// A missing preference reads as 0, which lets LoadMonitorTable fill its fields without testing
// each pointer.
int32_t Read(const int32_t* value) { return value ? *value : 0; }

// The style's measures the palette band is built from: the height of a gadget of kind 0 in
// size class 3, the gadget spacing and the palette title height.
struct BandMetrics {
  int32_t d = 0;
  int32_t s = 0;
  int32_t c = 0;
};

BandMetrics Band() {
  BandMetrics band;
  GetGadgetSizeKW(0, 3, nullptr, &band.d);
  band.s = GetStyleMetricKW(kKWMetricGadgetSpacing);
  band.c = GetStyleMetricKW(kKWMetricTitleHeight);
  return band;
}

}  // namespace

// The larger of two stacks decides: seven gadget heights, or two and a fixed 130. With d = 20, s =
// 4 and c = 16 the common part is 16 + 32 + 10 = 58 and the stacks are 140 and 170, so the result
// is 228. From d = 26 upwards the seven gadgets decide.
int32_t ZPViewManager::MinimumBottomHeight() {
  const BandMetrics b = Band();
  return b.c + 8 * b.s + b.d / 2 + std::max(7 * b.d, 2 * b.d + 130);
}

// Raises preferences only and never lowers one; a height of 0 counts as too small as well.
void ZPViewManager::RaiseBottomHeights() {
  ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
  const int32_t least = MinimumBottomHeight();
  for (int32_t monitor = 0; monitor < kMaxViewerMonitors; ++monitor)
    if (int32_t* bottom = MonitorPreference(prefs, monitor, kBottom); bottom && *bottom < least)
      *bottom = least;
}

void ZPViewManager::LoadMonitorTable() {
  ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
  ZPMonitorTable& table = MonitorTableZP();
  ZPMonitorTable read;
  // These three do not come from the preferences. They are carried over because the whole table is
  // replaced at the end, and a reload would otherwise reset them.
  read.destroyedPaneIndex = table.destroyedPaneIndex;
  read.historySuspended = table.historySuspended;
  read.savedBottomHeight = table.savedBottomHeight;
  if (prefs) {
    // The minimum is taken unsigned, before the cast, so a huge stored count becomes 4 and not a
    // negative number.
    read.count = prefs->Monitors ? static_cast<int32_t>(std::min<uint32_t>(*prefs->Monitors, 4))
                                 : 0;
    // Rows beyond the count are read too; GetFilmstripMonitor looks at them without asking for the
    // count.
    for (int32_t monitor = 0; monitor < kMaxViewerMonitors; ++monitor) {
      ZPMonitorConfig& config = read.monitors[monitor];
      config.left = Read(MonitorPreference(prefs, monitor, kLeft));
      config.top = Read(MonitorPreference(prefs, monitor, kTop));
      config.width = Read(MonitorPreference(prefs, monitor, kWidth));
      config.height = Read(MonitorPreference(prefs, monitor, kHeight));
      config.palettes = static_cast<uint32_t>(Read(MonitorPreference(prefs, monitor, kPalettes)));
      config.bottomHeight = Read(MonitorPreference(prefs, monitor, kBottom));
    }
    // No layout made yet (no display when the preferences were checked): the first screen
    // with every palette, as a new layout would have it.
    if (read.count == 0)
      read.monitors[0].palettes = static_cast<uint32_t>(kMonitorPalettesAll);
    read.floaterPalettes = Read(prefs->FloaterPalettes);
    read.floaterChanged = Read(prefs->FloaterChanged);
    // Taken once: the palettes' floater states are renewed with this layout only.
    if (prefs->FloaterChanged)
      *prefs->FloaterChanged = 0;
    read.workspaceWidth = Read(prefs->Workspace_width);
  } else {
    read.monitors[0].palettes = static_cast<uint32_t>(kMonitorPalettesAll);
  }
  KWScreenLayout screens;
  GetScreenLayoutKW(&screens);
  // The clamp works on the local copy, so the shared table goes from its old state to the finished
  // one in a single assignment.
  ClampMonitorTableZP(read, screens);
  table = read;
}

void ZPViewManager::FitBottomHeights() {
  ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
  ZPMonitorTable& table = MonitorTableZP();
  const BandMetrics b = Band();
  const int32_t band = b.c + 8 * b.s + 7 * b.d + b.d / 2;
  // Monitors beyond the count keep their preference for when they are configured again.
  for (int32_t monitor = 0; monitor < GetMonitorCount(); ++monitor) {
    int32_t usable = 0;
    uint32_t flags = 0;
    GetMonitorStats(monitor, nullptr, nullptr, nullptr, &usable, nullptr, &flags);
    ZPMonitorConfig& config = table.monitors[monitor];
    int32_t bottom = std::max(config.bottomHeight, band);
    // A monitor that carries panes or the filmstrip gives the bottom at most three quarters of its
    // usable height. With 800 usable, a height of 700 becomes 600 there and stays 700 elsewhere.
    // The limit is applied after the band, so on a small screen it wins: 200 usable gives 150 even
    // if the band is 198.
    const int32_t most = (flags & (kMonitorViewerPanes | kMonitorFilmstrip)) ? usable * 3 / 4
                                                                             : usable;
    bottom = std::max(0, std::min(bottom, most));
    config.bottomHeight = bottom;
    if (int32_t* preference = MonitorPreference(prefs, monitor, kBottom))
      *preference = bottom;
  }
}

// Stores the height as given; the limits are applied by FitBottomHeights.
void ZPViewManager::SetMonitorBottomHeight(int32_t index, int32_t height) {
  if (index < 0 || index >= kMaxViewerMonitors)
    return;
  MonitorTableZP().monitors[index].bottomHeight = height;
  if (int32_t* preference = MonitorPreference(ZPPreferenceManager::GetManager(), index, kBottom))
    *preference = height;
}

// An empty table still counts as one monitor, so loops up to the count reach the first one.
int32_t ZPViewManager::GetMonitorCount() { return std::clamp(MonitorTableZP().count, 1, 4); }

// Any output may be null. A bad index returns 0 and leaves the outputs untouched, which is why
// callers that ignore the result set their variables first.
int32_t ZPViewManager::GetMonitorStats(int32_t index, int32_t* left, int32_t* top,
                                       int32_t* width, int32_t* height, int32_t* bottomHeight,
                                       uint32_t* flags) {
  if (index < 0 || index >= kMaxViewerMonitors)
    return 0;
  KWScreenLayout screens;
  GetScreenLayoutKW(&screens);
  const ZPMonitorStats stats = ComputeMonitorStatsZP(MonitorTableZP(), index, screens);
  if (left)
    *left = stats.left;
  if (top)
    *top = stats.top;
  if (width)
    *width = stats.width;
  if (height)
    *height = stats.height;
  if (bottomHeight)
    *bottomHeight = stats.bottomHeight;
  if (flags)
    *flags = stats.flags;
  return 1;
}

// Searches from the last row down, so the highest monitor with the flag wins. The answer 0 also
// stands for no monitor having it, so callers test kMonitorFilmstrip in the flags as well.
int32_t ZPViewManager::GetFilmstripMonitor() {
  const ZPMonitorTable& table = MonitorTableZP();
  for (int32_t monitor = kMaxViewerMonitors - 1; monitor > 0; --monitor)
    if (table.monitors[monitor].palettes & kMonitorFilmstrip)
      return monitor;
  return 0;
}
