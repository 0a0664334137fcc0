/*
 * Implements the palettes that go with the monitors: static rules for the frame and view controls,
 * a quality palette, and an info palette with custom-drawn gadgets. The rules turn stored values
 * into gadget states and back without touching a window. Each info gadget keeps its state in a
 * record hung on its item; setters change the record and ask for a redraw, and the draw functions
 * read it. The info palette also remembers the last position, colour, feedback and busy count, so
 * that a window built later shows them again.
 */
#include "palettes/monitor_palettes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "core/data_base.h"
#include "core/error_log.h"
#include "core/notification_manager.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "document/workspace.h"
#include "palettes/host_palette_name.h"
#include "palettes/presets.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/clock.h"
#include "platform/kw/files.h"
#include "platform/kw/number_text.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "render/global_cache_manager.h"
#include "render/process_manager.h"
#include "viewer/view_manager.h"

namespace {

// Name strings of the family (row 0) and of monitors 1-4.
constexpr int32_t kFrameControlsNames[5] = {5316, 5316, 5317, 5318, 5319};
constexpr int32_t kViewControlsNames[5] = {5341, 5341, 5342, 5343, 5344};
constexpr int32_t kQualityControlsNames[5] = {5357, 5357, 5358, 5359, 5360};
constexpr int32_t kInfoNames[5] = {5408, 5408, 5409, 5410, 5411};

const ZPClassID kFrameControlsIds[5] = {
    {0x1AF36B9Du, 0x59D10CCFu}, {0x25EA14AEu, 0x7FEC7904u}, {0x14895AF2u, 0x5CBB21C5u},
    {0x2D0D13F7u, 0x4595589Eu}, {0x44930214u, 0x6B716BACu}};
// The view and quality controls families have no identity of their own: row 0 is monitor 1's.
const ZPClassID kViewControlsIds[5] = {
    {0x5BE5506Bu, 0x34CA1EC6u}, {0x5BE5506Bu, 0x34CA1EC6u}, {0x73027EFCu, 0x21A171EAu},
    {0x24A4265Du, 0x4314217Cu}, {0x3E8D3FDAu, 0x62285E0Au}};
const ZPClassID kQualityControlsIds[5] = {
    {0x6A991161u, 0x1F203AC9u}, {0x6A991161u, 0x1F203AC9u}, {0x02B834D6u, 0x14BD0FB7u},
    {0x49A10F81u, 0x551901DAu}, {0x6B475D9Eu, 0x09965FE1u}};
// Row 0 differs from monitor 1's here. Rows 1 to 4 are also the identities under which
// ZPInfoPalette stores its settings, so changing one loses the settings saved under it.
const ZPClassID kInfoIds[5] = {
    {0x44933A08u, 0x1AB95B64u}, {0x5DCF4AE3u, 0x72F21111u}, {0x7A4E2F87u, 0x67C15714u},
    {0x13387E1Cu, 0x43D86FD8u}, {0x3A163956u, 0x555B39ADu}};

}  // namespace

ZPMonitorPalette::ZPMonitorPalette(uint32_t nameId, int32_t variant)
    : ZPViewPalette(nullptr, nameId, kNotifyPriorityPalette), variant_(variant) {}

ZPMonitorPalette::~ZPMonitorPalette() = default;

ZPFrameControlsPalette::ZPFrameControlsPalette(int32_t variant)
    : ZPMonitorPalette(kFrameControlsNames[0], variant) {}
ZPClassID ZPFrameControlsPalette::ClassID() const { return Pick(kFrameControlsIds); }
const char* ZPFrameControlsPalette::GetName() const {
  return HostPaletteNameZP(Pick(kFrameControlsNames), "Frame Controls");
}

ZPViewControlsPalette::ZPViewControlsPalette(int32_t variant)
    : ZPMonitorPalette(kViewControlsNames[0], variant) {}
ZPClassID ZPViewControlsPalette::ClassID() const { return Pick(kViewControlsIds); }
const char* ZPViewControlsPalette::GetName() const {
  return HostPaletteNameZP(Pick(kViewControlsNames), "View Controls");
}

ZPQualityControlsPalette::ZPQualityControlsPalette(int32_t variant)
    : ZPMonitorPalette(kQualityControlsNames[0], variant) {}
ZPClassID ZPQualityControlsPalette::ClassID() const { return Pick(kQualityControlsIds); }
const char* ZPQualityControlsPalette::GetName() const {
  return HostPaletteNameZP(Pick(kQualityControlsNames), "Quality Controls");
}

// ---- Frame, view and quality controls: the rules their gadgets follow ------------------

ZPFrameControlsPalette::PlayButtons ZPFrameControlsPalette::PlayButtonsFor(int32_t direction) {
  // Only the sign of the direction counts, so 1 and 24 give the same buttons, and 0 is the stopped
  // state.
  if (direction > 0) return {true, false, false, true, kPlayingForwards};
  if (direction < 0) return {false, true, true, false, kPlayingBackwards};
  return {true, true, false, false, kStopped};
}

// Answers the one loop gadget that stands for the present mode. An unknown stored mode shows as
// play once, so there is always a gadget to show.
uint32_t ZPFrameControlsPalette::LoopButtonFor(int32_t playMode) {
  switch (playMode) {
    case kPlayModeLoop:
      return kLoopLoop;
    case kPlayModePingPong:
      return kLoopPingPong;
    default:
      return kLoopOnce;
  }
}

// The gadget shown stands for the present mode, and pressing it moves to the next: once, loop,
// ping-pong, and once again. The cases must stay in step with LoopButtonFor. A gadget outside the
// group gives -1, which is not a mode and must not be stored as one.
int32_t ZPFrameControlsPalette::PlayModeAfter(uint32_t gadget) {
  switch (gadget) {
    case kLoopOnce:
      return kPlayModeLoop;
    case kLoopLoop:
      return kPlayModePingPong;
    case kLoopPingPong:
      return kPlayModeOnce;
    default:
      return -1;
  }
}

int32_t ZPFrameControlsPalette::ShownTimeUnits(int32_t units) {
  return units >= 1 && units <= 3 ? units : 1;
}

// Brings the value into 1 to 3 first and then steps round: 1 gives 2, 3 gives 3 % 3 + 1 = 1, and a
// stray 7 counts as 1 and gives 2.
int32_t ZPFrameControlsPalette::NextTimeUnits(int32_t units) {
  return ShownTimeUnits(units) % 3 + 1;
}

// Folds two stored values into one cycle state. Source 1 with mode 2 is state 2 and source 1 with
// mode 1 is state 3; every other pair, such as 1 with 0, shows as state 1.
int32_t ZPFrameControlsPalette::TimeModeCycleState(int32_t timeSource, int32_t timeMode) {
  if (timeSource == 1 && timeMode == 2) return 2;
  if (timeSource == 1 && timeMode == 1) return 3;
  return 1;
}

// The inverse of TimeModeCycleState for states 2 and 3. State 1 and any unknown state write 0 and
// 0, so an odd pair that was merely shown as state 1 does not come back unchanged. Both pointers
// must be valid.
void ZPFrameControlsPalette::TimeModeForCycleState(int32_t state, int32_t* timeSource,
                                                   int32_t* timeMode) {
  switch (state) {
    case 2:
      *timeSource = 1;
      *timeMode = 2;
      break;
    case 3:
      *timeSource = 1;
      *timeMode = 1;
      break;
    default:
      *timeSource = 0;
      *timeMode = 0;
      break;
  }
}

ZPFrameControlsPalette::AudioLook ZPFrameControlsPalette::AudioLookFor(bool loaded, bool muted,
                                                                       bool playing,
                                                                       bool inSync) {
  if (!loaded || muted || !playing) return {loaded, true, 0};
  return {true, false, inSync ? kInSyncColour : kOutOfSyncColour};
}

// A press does nothing, because it is not yet known whether a drag will follow. A drag that has
// moved zooms, and an event with neither drag nor movement goes home. Movement without the drag
// reason does nothing, so the end of a drag does not reset the zoom.
ZPViewControlsPalette::StripAction ZPViewControlsPalette::ZoomStripAction(uint32_t reason) {
  if (reason & kReasonPress) return kStripNothing;
  if ((reason & kReasonDrag) && (reason & kMovedFlag)) return kStripZoom;
  if (!(reason & kReasonDrag) && !(reason & kMovedFlag)) return kStripHome;
  return kStripNothing;
}

// Each unit of dy changes the zoom by one percent of its present value, upwards for negative dy:
// zoom 2 with dy 10 gives 1.8, and with dy -50 gives 3. The result is held between 1/m and m, so a
// maximum level of 8 allows 0.125 to 8. A dy of 100 brings the product to 0 and ends at the lower
// limit. A level of 0 counts as 1, which pins the zoom at 1.
double ZPViewControlsPalette::ZoomStripZoom(double zoom, int32_t dy, uint32_t maxZoomLevel) {
  const double m = maxZoomLevel < 1 ? 1.0 : static_cast<double>(maxZoomLevel);
  const double next = zoom * (100.0 - dy) * 0.01;
  if (!(next >= 1.0 / m)) return 1.0 / m;  // also a NaN zoom
  return std::min(next, m);
}

int32_t ZPViewControlsPalette::ShowOperatorFlags(uint32_t eventFlags) {
  return (eventFlags & (kAllPanesModifier | kDoubleClickFlag)) ? 2 : 1;
}

// Finds the monitor by asking the view manager which slot holds this object. Only slots 1 to 3 are
// searched: 0 is the answer for the first slot, for a palette found in none of them, and when
// there is no view manager.
int32_t ZPViewControlsPalette::GetMonitorIndex() const {
  const ZPViewManager* views = ViewManagerZP();
  if (!views)
    return 0;
  for (int32_t monitor = 1; monitor < 4; ++monitor)
    if (views->GetMonitorPalette(kPaletteViewControls, monitor) == this)
      return monitor;
  return 0;
}

int32_t ZPViewControlsPalette::ShownPaneMode(int32_t stored) {
  return stored >= 1 && stored <= 6 ? stored : 1;
}

// The cycle gadget's entries count from 1, so a stored 0 or anything above 4 shows the first one.
int32_t ZPQualityControlsPalette::ShownQuality(uint32_t uiGlobalOptions) {
  return uiGlobalOptions >= 1 && uiGlobalOptions <= 4 ? static_cast<int32_t>(uiGlobalOptions)
                                                       : 1;
}

// ---- Quality controls -------------------------------------------------------------------

namespace {
constexpr uint32_t kStrQualityHelp = 5361;
constexpr uint32_t kStrRealTimeHelp = 5362;
constexpr uint32_t kStrRealTimeLabel = 6025;
}  // namespace

void ZPQualityControlsPalette::BuildUI(int32_t, int32_t) {
  char names[256] = {};
  ZPQualityPresets().GetCSVPresets(names, static_cast<int32_t>(sizeof(names)), 0, -1);
  InitGroupKW();
  const TagItem cycleTags[] = {{kKWTagItemNames, reinterpret_cast<uintptr_t>(names)},
                               {kKWTagWidth, static_cast<uintptr_t>(
                                   TextWidthOfKW("Medium Quality") +
                                   2 * GetStyleMetricKW(kKWMetricGadgetHeight))},
                               {kKWTagTooltip, kStrQualityHelp},
                               {TAG_DONE, 0}};
  AddGadgetKW(kQualityCycle, 0, 0, kKWItemCycle, 3, 0, cycleTags);
  const TagItem checkTags[] = {{kKWTagTooltip, kStrRealTimeHelp}, {TAG_DONE, 0}};
  AddGadgetKW(kRealTimeUpdates, kKWPlaceRightOf, kQualityCycle, kKWItemCheck, 3,
              kStrRealTimeLabel, checkTags);
  EndGroupKW(1, 0, 0, nullptr, nullptr);
}

void ZPQualityControlsPalette::UpdateUI() {
  KWPalette* window = GetPalette();
  ZPPreferenceManager* prefs = PreferenceManagerZP();
  if (!window || !prefs)
    return;
  // SetGadgetStateKW takes no window, so this palette must be the current one while the states are
  // set. The pop below must match this push; a return between them would leave the wrong palette
  // current.
  PushCurrentPaletteKW(window);
  // The stored value stays as it is until the user picks a quality: only the shown one is
  // brought into range.
  SetGadgetStateKW(kQualityCycle, ShownQuality(prefs->UIGlobalOptions ? *prefs->UIGlobalOptions
                                                                      : 1u));
  SetGadgetStateKW(kRealTimeUpdates,
                   prefs->RealTimeUpdates && *prefs->RealTimeUpdates != 0 ? 1 : 0);
  PopCurrentPaletteKW();
}

// Stores the changed preference, queues its notification, refreshes the gadgets and only then has
// the notifications processed, so listeners find the new value in place. A handled gadget answers
// 1; other events and ids answer 0 and change nothing.
int32_t ZPQualityControlsPalette::EventHandler(KWPaletteEvent* event) {
  if (!event || event->type != kKWPalGadget || !event->item)
    return 0;
  ZPPreferenceManager* prefs = PreferenceManagerZP();
  ZPNotificationManager* notes = NotificationManagerZP();
  const int32_t state = event->item->intValue;
  switch (event->item->id) {
    case kQualityCycle:
      // The running render must not go on with the old quality.
      if (ZPProcessManager* processes = ProcessManagerZP())
        processes->Pause();
      // A state below 1 is no entry of the cycle and must not reach the cast to unsigned, where -1
      // would become a huge value.
      if (prefs && prefs->UIGlobalOptions && state >= 1)
        *prefs->UIGlobalOptions = static_cast<uint32_t>(state);
      if (notes)
        notes->SendNotification(nullptr, kNotifyGeneralState | kNotifyValuesChanged);
      break;
    case kRealTimeUpdates:
      if (prefs && prefs->RealTimeUpdates)
        *prefs->RealTimeUpdates = state != 0 ? 1 : 0;
      if (notes)
        notes->SendNotification(nullptr, kNotifyGeneralState);
      break;
    default:
      return 0;
  }
  UpdateUI();
  if (notes)
    notes->ProcessNotifications();
  return 1;
}

// The preferences are not this palette's own, so a change made elsewhere that sends the
// general-state bit is brought into the gadgets here.
void ZPQualityControlsPalette::Notification(uint32_t mask) {
  ZPMonitorPalette::Notification(mask);
  if (mask & kNotifyGeneralState)
    UpdateUI();
}

// ---- Info palette ------------------------------------------------------------------------

namespace {

// Pens of the info gadgets: face, text, and the bevel's two edges.
constexpr uint32_t kInfoFace = KWPen(kKWPenWindowBackground);
constexpr uint32_t kInfoText = KWPen(kKWPenDarkText);
constexpr uint32_t kInfoBevelLow = KWPen(kKWPenShineBorder);
constexpr uint32_t kInfoBevelHigh = KWPen(kKWPenShadowBorder);

// The settings' keys and defaults, in ZPInfoPalette::Setting order.
struct InfoSettingKey {
  const char* key;
  int32_t initial;
};
// Indexed by Setting, so the rows must keep the enum's order. The strings name the stored entries:
// after renaming one, the lookup adds a fresh entry with the default instead of finding the saved
// value.
constexpr InfoSettingKey kInfoSettingKeys[ZPInfoPalette::kSettingCount] = {
    {"InfoPaletteDisplayPosition", 1},   {"InfoPaletteDisplayColorPlot", 1},
    {"InfoPaletteDisplayColorValues", 1}, {"InfoPaletteDisplayFeedback", 1},
    {"InfoPaletteDisplayCacheMeter", 0}, {"InfoPaletteDisplayProgress", 1},
    {"InfoPaletteDisplayErrorIcon", 1},  {"InfoPaletteRGBPercent", 0},
};

// The contextual menu: item, label string and command, in the order it lists them.
struct InfoMenuEntry {
  int32_t item;
  uint32_t label;
  uint32_t command;
};
constexpr InfoMenuEntry kInfoMenu[] = {
    {100, 5414, 2000}, {101, 5415, 2001}, {102, 5416, 2002}, {108, 5421, 2007},
    {103, 5417, 2003}, {104, 5418, 2004}, {105, 5419, 2005},
};
constexpr uint32_t kInfoFirstCommand = 2000;
constexpr uint32_t kInfoFlushCommand = 2006;
constexpr uint32_t kInfoErrorIconCommand = 2007;

// The display setting a menu command toggles: commands 2000-2005 follow the settings' order,
// the error icon's came after the flush command took 2006. False for any other command.
bool InfoCommandSetting(uint32_t command, ZPInfoPalette::Setting* setting) {
  if (command == kInfoErrorIconCommand) {
    *setting = ZPInfoPalette::kShowErrorIcon;
    return true;
  }
  // Counted from 2000, command 2004 gives setting 4, the cache meter. The flush command 2006 lies
  // above the upper bound and is refused, which leaves the output unwritten.
  if (command < kInfoFirstCommand || command > kInfoFirstCommand + ZPInfoPalette::kShowProgress)
    return false;
  *setting = static_cast<ZPInfoPalette::Setting>(command - kInfoFirstCommand);
  return true;
}
constexpr int32_t kInfoFlushItem = 107;
constexpr int32_t kInfoFlushSeparator = 106;
constexpr uint32_t kStrFlushLabel = 5420;
constexpr int32_t kStrAskFlush = 5422;
constexpr uint32_t kStrCacheLimit = 5412;
constexpr uint32_t kStrCacheUsage = 5413;
// A busy indicator steps at most this often.
constexpr int64_t kInfoBusyStepMs = 100;
// Notifications after which the workspace's name may read differently.
constexpr uint32_t kInfoWorkspaceBits = 0x2000000u | 0x800000u | 0x100000u | 0x40000u;
constexpr uint32_t kNotifyCacheFlushed = 0x40000u;

// A numbered string; empty where the tables lack it.
const char* Str(uint32_t id) {
  const char* text = GetStringKW(static_cast<int32_t>(id));
  return text ? text : "";
}

// The kind stored beside the untyped pointer is what makes this cast valid. A null item, an item
// of another kind and one already disposed all give null, so the setters built on this accept any
// of them and do nothing.
template <typename T>
T* InfoData(KWItem* item, uint32_t kind) {
  return item && item->customKind == kind ? static_cast<T*>(item->customData) : nullptr;
}

// Reaches the shared shown flag whatever the gadget's kind. The untyped pointer must first go back
// to the type it was stored as and only then to the base; a direct cast to InfoShownData would
// rely on where the base lies inside the record. A new kind needs a case here, or
// SetInfoGadgetShown ignores it.
InfoShownData* AnyInfoData(KWItem* item) {
  if (!item || item->customData == nullptr)
    return nullptr;
  switch (item->customKind) {
    case kInfoKindText:
      return static_cast<InfoTextColumnsData*>(item->customData);
    case kInfoKindSwatch:
      return static_cast<InfoColorSwatchData*>(item->customData);
    case kInfoKindValues:
      return static_cast<InfoColorValuesData*>(item->customData);
    case kInfoKindMeter:
      return static_cast<InfoCacheMeterData*>(item->customData);
    case kInfoKindProgress:
      return static_cast<InfoProgressData*>(item->customData);
    case kInfoKindErrorIcon:
      return static_cast<InfoShownData*>(item->customData);
    default:
      return nullptr;
  }
}

// Records are made at create and freed at dispose; a shortage refuses the item.
template <typename T>
int32_t CreateInfoData(KWItem* item, uint32_t kind) {
  T* data = new (std::nothrow) T();
  if (!data)
    return 0;
  item->customData = data;
  item->customKind = kind;
  return 1;
}

// Clearing the kind and the pointer makes later InfoData calls on the item answer null instead of
// freed memory. T must be the type that CreateInfoData made, since the delete goes through it.
template <typename T>
void DisposeInfoData(KWItem* item) {
  delete static_cast<T*>(item->customData);
  item->customData = nullptr;
  item->customKind = 0;
}

// Truncates toward zero, so callers add 0.5 or round first. Not-a-number becomes 0 and values
// beyond the range stop at its ends, because converting such a double to an integer is undefined
// in C++.
int32_t ToInt(double value) {
  if (std::isnan(value))
    return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

void DrawInfoBevel(int32_t width, int32_t x, KWCDrawInfo& draw, int32_t y, int32_t height) {
  draw.DrawLine(x, y + height - 1, x + width - 1, y + height - 1, kInfoBevelLow);
  draw.DrawLine(x + width - 1, y, x + width - 1, y + height - 1, kInfoBevelLow);
  draw.DrawLine(x, y, x + width - 1, y, kInfoBevelHigh);
  draw.DrawLine(x, y, x, y + height - 1, kInfoBevelHigh);
}

// Fills and bevels the item; answers the y of its text line.
int32_t DrawInfoBackground(KWCDrawInfo& draw) {
  const int32_t width = draw.GetWidth();
  const int32_t height = draw.GetHeight();
  draw.FillRect(0, 0, width, height, kInfoFace);
  DrawInfoBevel(width, 0, draw, 0, height);
  // The font has to be set before the text height is measured, and callers rely on it for their
  // own measuring and drawing.
  draw.SetFont(kKWFontStandard);
  // Half of what the text and a margin of 2 leave over: an item 20 high with text 12 high gives
  // (20 - 2 - 12) / 2 = 3. Text taller than the item starts at 0.
  return std::max(0, (height - 2 - draw.CharHeight()) / 2);
}

void RedrawInfo(KWItem* item) {
  if (item && item->palette)
    UpdateItemKW(item);
}

// The workspace's logs that the error icon stands for.
int32_t WorkspaceLogEntries() {
  ZPWorkspace* workspace = CurrentWorkspaceZP();
  if (!workspace)
    return 0;
  return workspace->GetScriptLoadingErrorLog().LogCount() +
         workspace->GetExpressionErrorLog().LogCount();
}

void ShowWorkspaceLogs() {
  if (ZPWorkspace* workspace = CurrentWorkspaceZP()) {
    workspace->GetScriptLoadingErrorLog().ShowErrorMessages(ZPErrorLog::kAllTypes);
    workspace->GetExpressionErrorLog().ShowErrorMessages(ZPErrorLog::kAllTypes);
  }
}

// The name an empty text-columns gadget shows, and what it remembers of it.
void DrawWorkspaceName(KWCDrawInfo& draw, InfoTextColumnsData* data, int32_t y) {
  const std::string path = WorkspaceFullNameZP();
  if (path.empty()) {
    data->drawnFile.clear();
    data->drawnModified = 0;
    data->fullPath.clear();
    return;
  }
  const int32_t modified = WorkspaceModifiedZP();
  // Kept because ZPInfoPalette::Notification compares the drawn path and modified state with the
  // present ones to decide on a redraw.
  data->drawnFile = path;
  data->drawnModified = modified;
  data->fullPath = path;
  // Only the part after the last slash is shown, with a star when modified: /jobs/shot reads as
  // shot*. The record keeps the full path.
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (modified)
    name += '*';
  CenterTextKW(&draw, 0, y, draw.GetWidth(), draw.CharHeight(), name.c_str(), kInfoText);
}

void DrawTextColumns(KWItem* item, InfoTextColumnsData* data) {
  KWCDrawInfo draw(item);
  if (!draw.IsValid())
    return;
  const int32_t y = DrawInfoBackground(draw);
  if (!data->shown)
    return;
  if (data->text[0] == '\0') {
    DrawWorkspaceName(draw, data, y);
    return;
  }
  const int32_t column = draw.TextWidth("A:AAAAAA");
  int32_t x = 10;
  const char* piece = data->text;
  // Splits at each dollar sign. The text "X: $ Y:" draws "X: " at 10 and " Y:" one column further
  // right. The last piece has no dollar after it and ends the loop, even when it is empty.
  while (true) {
    const char* dollar = std::strchr(piece, '$');
    const std::string text(piece, dollar ? static_cast<size_t>(dollar - piece) : std::strlen(piece));
    draw.DrawText(x, y, text.c_str(), kInfoText);
    if (!dollar)
      break;
    x += column;
    piece = dollar + 1;
  }
}

void DrawColorValues(KWItem* item, InfoColorValuesData* data) {
  KWCDrawInfo draw(item);
  if (!draw.IsValid())
    return;
  const int32_t y = DrawInfoBackground(draw);
  if (!data->shown)
    return;
  std::string texts[4];
  // The count also picks the set of left edges: three columns for hue, saturation and value or for
  // a colour without alpha, four with alpha.
  const int32_t columns = InfoColorValuesTexts(*data, texts);
  for (int32_t i = 0; i < columns; ++i)
    draw.DrawText(columns == 4 ? data->left4[i] : data->left3[i], y, texts[i].c_str(), kInfoText);
}

void DrawSwatch(KWItem* item, InfoColorSwatchData* data) {
  KWCDrawInfo draw(item);
  if (!draw.IsValid())
    return;
  DrawInfoBackground(draw);
  if (data->shown)
    draw.FillRect(2, 2, draw.GetWidth() - 3, draw.GetHeight() - 3, data->rgb);
}

// The semicircle of the meter: 13 ticks over the top, and the part of `ratio` filled.
void DrawInfoCacheDial(KWCDrawInfo& draw, double ratio) {
  // The centre sits 4 above the bottom and the ticks reach up to 3 beyond the radius. For a height
  // of 20 the centre is at 16 and the radius is 13, so the top tick ends at 16 - 13 - 3 = 0. Items
  // less than 10 high get no dial.
  const int32_t cx = draw.GetWidth() / 2;
  const int32_t cy = draw.GetHeight() - 4;
  const int32_t r = draw.GetHeight() - 7;
  if (r < 3)
    return;
  const double pi = std::acos(-1.0);
  for (int32_t tick = 0; tick < 13; ++tick) {
    // Angles run from the left end over the top to the right, 15 degrees a tick, so ticks 0, 6 and
    // 12 are left, top and right. The sine is negated because y grows downwards. Even ticks are
    // one pixel longer.
    const double angle = tick * 15.0 * pi / 180.0;
    const int32_t length = tick % 2 == 0 ? 3 : 2;
    const double c = -std::cos(angle);
    const double s = -std::sin(angle);
    draw.DrawLine(cx + static_cast<int32_t>(std::lround(c * r)),
                  cy + static_cast<int32_t>(std::lround(s * r)),
                  cx + static_cast<int32_t>(std::lround(c * (r + length))),
                  cy + static_cast<int32_t>(std::lround(s * (r + length))), kInfoText);
  }
  const double angle = std::clamp(ratio, 0.0, 1.0) * pi;
  // Besides skipping an invisible sliver, this keeps the angle away from 0, where the slope below
  // would grow without bound.
  if (!(angle > 0.001))
    return;
  const uint32_t fill = ShadeColorKW(kInfoFace, 4.0 / 3.0);
  const int32_t radius = r - 2;
  // The cotangent tells how far the edge of the fill moves left for each row upwards. A ratio of
  // 0.5 gives about 0, a vertical edge; 0.25 gives 1, so the row at dy ends at cx - dy.
  const double slope = std::cos(angle) / std::sin(std::max(angle, 1e-9));
  // Fills one row at a time, from the circle's left side to the edge line or the circle's right
  // side, whichever comes first. Past one half the slope is negative and the edge leans right. A
  // full ratio does not use the slope and fills whole rows.
  for (int32_t dy = 0; dy <= radius; ++dy) {
    const int32_t half = static_cast<int32_t>(std::sqrt(double(radius) * radius - double(dy) * dy));
    const int32_t left = cx - half;
    double lineX = angle >= pi - 1e-9 ? cx + half + 1 : cx - dy * slope;
    const int32_t right = std::min(cx + half + 1, static_cast<int32_t>(std::floor(lineX)));
    if (right > left)
      draw.FillRect(left, cy - dy, right - left, 1, fill);
  }
}

void DrawCacheMeter(KWItem* item, InfoCacheMeterData* data) {
  KWCDrawInfo draw(item);
  if (!draw.IsValid())
    return;
  const int32_t y = DrawInfoBackground(draw);
  if (!data->shown)
    return;
  DrawInfoCacheDial(draw, data->ratio);
  draw.DrawText(10, y, data->textB, kInfoText);
  draw.DrawText(draw.GetWidth() - 10 - draw.TextWidth(data->textA), y, data->textA, kInfoText);
}

// An icon tinted in the text pen, centred in the item inside its bevel.
void DrawInfoIcon(KWCDrawInfo& draw, int32_t id) {
  KWBitmap* icon = LoadIconKW(id);
  if (!icon)
    return;
  const int32_t x = (draw.GetWidth() - icon->width) / 2;
  const int32_t y = (draw.GetHeight() - icon->height) / 2;
  // An icon larger than the item gets a negative position, and the clip then keeps it off the
  // bevel.
  draw.SetClip(2, 2, draw.GetWidth() - 4, draw.GetHeight() - 4);
  draw.DrawBitmap(icon, x, y, ResolveColorKW(kInfoText));
  draw.ClearClip();
  FreeBitmapKW(icon);
}

void DrawProgress(KWItem* item, InfoProgressData* data) {
  KWCDrawInfo draw(item);
  if (!draw.IsValid())
    return;
  DrawInfoBackground(draw);
  if (data->active && data->shown)
    DrawInfoIcon(draw, data->iconId);
}

void DrawErrorIcon(KWItem* item, InfoShownData* data) {
  KWCDrawInfo draw(item);
  if (!draw.IsValid())
    return;
  DrawInfoBackground(draw);
  // The logs are counted at drawing time, so the icon follows them only when something asks for a
  // redraw, as ZPInfoPalette::Notification does.
  if (data->shown && WorkspaceLogEntries() > 0)
    DrawInfoIcon(draw, kInfoErrorIconId);
}

}  // namespace

// Gives hue as a fraction of the full circle, and saturation as a fraction of the strongest
// component. Components are expected to be non-negative, which SetInfoColorValues checks
// beforehand; they may exceed 1, and then the value does too. Black and greys have no hue and give
// 0. Any of the three outputs may be null.
void RGBToHSV(double red, double green, double blue, double* hue, double* saturation,
              double* value) {
  const double high = std::max({red, green, blue});
  const double low = std::min({red, green, blue});
  double h = 0.0;
  double s = 0.0;
  if (high != 0.0) {
    const double d = high - low;
    s = d / high;
    if (s != 0.0) {
      // The strongest component sets where to count from, in sixths of the circle: red at 0, green
      // at 2, blue at 4. Red 1, green 0, blue 1 takes the red case and gives (0 - 1) / 1 = -1,
      // which wraps to 5 and ends as 5/6, or 300 degrees.
      if (red == high)
        h = (green - blue) / d;
      else if (green == high)
        h = 2.0 + (blue - red) / d;
      else
        h = 4.0 + (red - green) / d;
      if (h < 0.0)
        h += 6.0;
      h /= 6.0;
    }
  }
  if (hue)
    *hue = h;
  if (saturation)
    *saturation = s;
  if (value)
    *value = high;
}

std::string FormatByteSize(int64_t bytes) {
  constexpr int64_t kGiga = int64_t{1} << 30;
  constexpr int64_t kMega = int64_t{1} << 20;
  char unit = 'B';
  double value = static_cast<double>(bytes);
  // A larger unit starts just above its own size, not at it: exactly 1024 bytes still reads in B,
  // and exactly 1 MiB still reads in k.
  if (bytes > kGiga) {
    unit = 'G';
    value /= static_cast<double>(kGiga);
  } else if (bytes > kMega) {
    unit = 'M';
    value /= static_cast<double>(kMega);
  } else if (bytes >= 1025) {
    unit = 'k';
    value /= 1024.0;
  }
  // Also catches negative counts, which read as zero.
  if (value < 0.005)
    return "0B";
  if (value < 10.0)
    return kw::FormatCLocale("%3.2f%c", value + 0.005, unit);
  if (value < 100.0)
    return kw::FormatCLocale("%3.1f%c", value + 0.05, unit);
  return kw::FormatCLocale("%3.0f%c", value + 0.5, unit);
}

// Works out the left edges for both three and four columns, so drawing only has to pick a set. A
// text as wide as the sample is centred in its column: width 300 and sample 60 give 20, 120 and
// 220 for three, and 7, 82, 157 and 232 for four. In a column narrower than the sample the text
// starts at the column's edge.
void LayoutInfoColorValues(InfoColorValuesData* data, int32_t width) {
  if (!data)
    return;
  const int32_t sample = TextWidthOfKW("X: 888%");
  for (int32_t i = 0; i < 3; ++i)
    data->left3[i] = i * width / 3 + std::max(0, (width / 3 - sample) / 2);
  for (int32_t i = 0; i < 4; ++i)
    data->left4[i] = i * width / 4 + std::max(0, (width / 4 - sample) / 2);
}

// Fills the texts to draw and answers how many columns they take. Unknown entries stay empty, so
// DrawColorValues can draw each column without a test.
int32_t InfoColorValuesTexts(const InfoColorValuesData& data, std::string texts[4]) {
  for (int32_t i = 0; i < 4; ++i)
    texts[i].clear();
  if (data.mode == 0) {
    // A colour with a negative component has no hue: its values are unknown, not -359.
    if (data.levels[0] < 0)
      return 3;
    texts[0] = "H: " + kw::FormatInt(data.levels[0]) + "\xC2\xB0";
    texts[1] = "S: " + kw::FormatInt(data.levels[1]) + "%";
    texts[2] = "V: " + kw::FormatInt(data.levels[2]) + "%";
    return 3;
  }
  static const char kNames[4] = {'R', 'G', 'B', 'A'};
  for (int32_t i = 0; i < 4; ++i) {
    // A negative component leaves its column blank. A negative alpha also drops the fourth column,
    // through the return below.
    if (data.values[i] < 0.0)
      continue;
    // Percent wins over the range. Otherwise a range below 2 shows the plain fraction, 0.5 as
    // 0.500, and a larger one the scaled level, 128 for 0.5 at range 255.
    std::string text{kNames[i], ':', ' '};
    if (data.percent)
      text += kw::FormatInt(data.percents[i]) + "%";
    else if (data.range < 2)
      text += kw::FormatCLocale("%1.3f", data.values[i]);
    else
      text += kw::FormatInt(data.levels[i]);
    texts[i] = text;
  }
  return data.values[3] >= 0.0 ? 4 : 3;
}

// Stores the colour in the form the gadget's mode needs, so the mode has to be set first. One call
// with the same colour serves both the RGBA and the HSV gadget; the range matters only to the
// first.
void SetInfoColorValues(KWItem* item, const KWFloatRGB* colour, int32_t range) {
  auto* data = InfoData<InfoColorValuesData>(item, kInfoKindValues);
  if (!data || !colour)
    return;
  const double rgba[4] = {colour->red, colour->green, colour->blue, colour->alpha};
  if (data->mode == 1) {
    // Keeps all three notations, so switching to percent needs only a redraw: 0.5 at range 255 is
    // stored as level 128, percent 50 and value 0.5. Not-a-number counts as 0.
    for (int32_t i = 0; i < 4; ++i) {
      const double c = std::isnan(rgba[i]) ? 0.0 : rgba[i];
      data->levels[i] = ToInt(std::round(static_cast<double>(range) * c));
      data->percents[i] = ToInt(c * 100.0 + 0.5);
      data->values[i] = c;
    }
    data->range = range;
  } else {
    // A not-a-number component fails these comparisons too, and ends in the -1 marks that
    // InfoColorValuesTexts turns into blanks.
    if (rgba[0] >= 0.0 && rgba[1] >= 0.0 && rgba[2] >= 0.0) {
      double h = 0.0, s = 0.0, v = 0.0;
      RGBToHSV(rgba[0], rgba[1], rgba[2], &h, &s, &v);
      data->levels[0] = ToInt(h * 360.0 + 0.6);
      data->levels[1] = ToInt(s * 100.0 + 0.5);
      data->levels[2] = ToInt(v * 100.0 + 0.5);
    } else {
      data->levels[0] = data->levels[1] = data->levels[2] = -1;
    }
  }
  RedrawInfo(item);
}

// Does not convert the levels already stored, which mean something else in the other mode, so a
// colour has to be set again after a change of mode.
void SetInfoColorValuesMode(KWItem* item, int32_t rgba) {
  if (auto* data = InfoData<InfoColorValuesData>(item, kInfoKindValues)) {
    data->mode = rgba ? 1 : 0;
    RedrawInfo(item);
  }
}

int32_t GetInfoColorValuesMode(KWItem* item) {
  auto* data = InfoData<InfoColorValuesData>(item, kInfoKindValues);
  return data ? data->mode : 0;
}

void SetInfoColorValuesPercent(KWItem* item, int32_t percent) {
  if (auto* data = InfoData<InfoColorValuesData>(item, kInfoKindValues)) {
    data->percent = percent ? 1 : 0;
    RedrawInfo(item);
  }
}

int32_t GetInfoColorValuesPercent(KWItem* item) {
  auto* data = InfoData<InfoColorValuesData>(item, kInfoKindValues);
  return data ? data->percent : 0;
}

void SetInfoGadgetShown(KWItem* item, int32_t shown) {
  if (InfoShownData* data = AnyInfoData(item)) {
    data->shown = shown ? 1 : 0;
    RedrawInfo(item);
  }
}

int32_t GetInfoGadgetShown(KWItem* item) {
  InfoShownData* data = AnyInfoData(item);
  return data ? data->shown : 0;
}

void SetInfoText(const char* text, KWItem* item) {
  auto* data = InfoData<InfoTextColumnsData>(item, kInfoKindText);
  if (!data)
    return;
  // One longer than the limit and zeroed, so the text stays terminated even when strncpy fills all
  // kInfoTextChars places. Null counts as empty, and a text equal to the stored one causes no
  // redraw.
  char cut[kInfoTextChars + 1] = {};
  if (text)
    std::strncpy(cut, text, kInfoTextChars);
  if (std::strcmp(cut, data->text) == 0)
    return;
  std::memcpy(data->text, cut, sizeof(cut));
  RedrawInfo(item);
}

const char* GetInfoText(KWItem* item) {
  auto* data = InfoData<InfoTextColumnsData>(item, kInfoKindText);
  return data ? data->text : "";
}

void SetInfoSwatchColor(KWItem* item, const KWFloatRGB* colour) {
  auto* data = InfoData<InfoColorSwatchData>(item, kInfoKindSwatch);
  if (!data || !colour)
    return;
  // Clamped before the cast, since a component above 1 would spill into the next channel's bits.
  // The product is cut, not rounded: 0.5 gives 127, or 0x7F.
  auto byte = [](double c) {
    c = std::isnan(c) ? 0.0 : std::clamp(c, 0.0, 1.0);
    return static_cast<uint32_t>(c * 255.0);
  };
  const uint32_t rgb = (byte(colour->red) << 16) | (byte(colour->green) << 8) | byte(colour->blue);
  if (rgb == data->rgb)
    return;
  data->rgb = rgb;
  RedrawInfo(item);
}

uint32_t GetInfoSwatchColor(KWItem* item) {
  auto* data = InfoData<InfoColorSwatchData>(item, kInfoKindSwatch);
  return data ? data->rgb : 0;
}

void SetInfoCacheMeter(int64_t limit, KWItem* item, int64_t usage) {
  auto* data = InfoData<InfoCacheMeterData>(item, kInfoKindMeter);
  if (!data)
    return;
  // Without a limit there is nothing to measure against: the meter stays empty.
  const double ratio = limit > 0 ? static_cast<double>(usage) / static_cast<double>(limit) : 0.0;
  const double change = std::fabs(ratio - data->ratio);
  const double halfMegabyte = limit > 0 ? 524288.0 / static_cast<double>(limit) : 0.0;
  // Skips changes too small to matter. Both tests must hold, so the stricter one decides: with a
  // limit of 100 MiB that is 0.001 of it, about 0.1 MiB, and with 1 GiB it is half a MiB, about
  // 0.0005.
  if (change <= 0.001 && change <= halfMegabyte)
    return;
  const std::string a = std::string(Str(kStrCacheLimit)) + FormatByteSize(limit);
  const std::string b = std::string(Str(kStrCacheUsage)) + FormatByteSize(usage);
  std::snprintf(data->textA, sizeof(data->textA), "%s", a.c_str());
  std::snprintf(data->textB, sizeof(data->textB), "%s", b.c_str());
  data->ratio = ratio;
  RedrawInfo(item);
}

void SetInfoProgressActive(KWItem* item, int32_t active) {
  auto* data = InfoData<InfoProgressData>(item, kInfoKindProgress);
  if (!data)
    return;
  data->active = active ? 1 : 0;
  // Stopping redraws at once to take the icon away. Starting only sets the flag, and the icon
  // appears with the next step or other redraw.
  if (!active) {
    data->lastStep = GetTimeKW();
    RedrawInfo(item);
  }
}

// May be called as often as the caller likes: a step is taken only when more than 100 ms have
// passed since the last one. After the last icon it starts again at the first.
void AdvanceInfoProgress(KWItem* item) {
  auto* data = InfoData<InfoProgressData>(item, kInfoKindProgress);
  if (!data || !data->active)
    return;
  const int64_t now = GetTimeKW();
  if (now - data->lastStep <= kInfoBusyStepMs)
    return;
  data->iconId = data->iconId >= kInfoLastBusyIcon ? kInfoFirstBusyIcon : data->iconId + 1;
  data->lastStep = now;
  RedrawInfo(item);
}

// Every info gadget posts the palette's contextual menu on a context click.
static bool PostInfoContextMenu(KWCustomEvent* event) {
  // A true answer tells RunInfoGadget that the event is used up, so the gadget's own press and
  // release handling does not see it.
  if (event->code != kKWCustomContextMenu)
    return false;
  PostGadgetEventKW(event, event->item, kKWReasonContextMenu);
  return true;
}

// The steps every info gadget shares: its data made and freed with the gadget, the contextual
// menu, and drawing on the platform's draw, update and disabled-draw codes. `other` gets the
// remaining codes (press, release, size) and may be null.
template <class Data>
int32_t RunInfoGadget(KWCustomEvent* event, int32_t kind, void (*draw)(KWItem*, Data*),
                      void (*other)(KWCustomEvent*, KWItem*, Data*) = nullptr) {
  KWItem* item = event ? event->item : nullptr;
  if (!item)
    return 1;
  // Creation has to come first, because the item has no record yet and InfoData would answer null.
  // This is also the only path that can answer 0, when memory is short.
  if (event->code == kKWCustomCreate)
    return CreateInfoData<Data>(item, kind);
  auto* data = InfoData<Data>(item, kind);
  if (!data || PostInfoContextMenu(event))
    return 1;
  switch (event->code) {
    case kKWCustomDispose:
      DisposeInfoData<Data>(item);
      break;
    case kKWCustomDraw:
    case kKWCustomUpdate:
    case kKWCustomDrawDisabled:
      draw(item, data);
      break;
    default:
      if (other)
        other(event, item, data);
      break;
  }
  return 1;
}

int32_t InfoTextColumnsFunc(KWCustomEvent* event) {
  return RunInfoGadget<InfoTextColumnsData>(event, kInfoKindText, &DrawTextColumns);
}

int32_t InfoColorSwatchFunc(KWCustomEvent* event) {
  return RunInfoGadget<InfoColorSwatchData>(event, kInfoKindSwatch, &DrawSwatch);
}

// Adds sizing and clicking to the shared steps. A release is posted only if this item saw the
// press and the click is not a context one; ZPInfoPalette::EventHandler then switches the RGBA
// gadget between percent and levels.
int32_t InfoColorValuesFunc(KWCustomEvent* event) {
  return RunInfoGadget<InfoColorValuesData>(
      event, kInfoKindValues, &DrawColorValues,
      [](KWCustomEvent* e, KWItem* item, InfoColorValuesData* data) {
        switch (e->code) {
          case kKWCustomSized:
            LayoutInfoColorValues(data, item->width);
            break;
          case kKWCustomPress:
            item->pressed = 1;
            break;
          case kKWCustomRelease:
            if (item->pressed && !(e->modifiers & kKWQualContext))
              PostGadgetEventKW(e, item, kKWReasonRelease);
            item->pressed = 0;
            break;
          default:
            break;
        }
      });
}

int32_t InfoCacheMeterFunc(KWCustomEvent* event) {
  return RunInfoGadget<InfoCacheMeterData>(event, kInfoKindMeter, &DrawCacheMeter);
}

int32_t InfoProgressFunc(KWCustomEvent* event) {
  const int32_t result =
      RunInfoGadget<InfoProgressData>(event, kInfoKindProgress, &DrawProgress);
  // The busy indicator's steps count from its making.
  if (event && event->item && event->code == kKWCustomCreate && result)
    static_cast<InfoProgressData*>(event->item->customData)->lastStep = GetTimeKW();
  return result;
}

int32_t InfoErrorIconFunc(KWCustomEvent* event) {
  return RunInfoGadget<InfoShownData>(
      event, kInfoKindErrorIcon, &DrawErrorIcon, [](KWCustomEvent* e, KWItem*, InfoShownData*) {
        // The platform reports a double click as a press.
        if (e->code == kKWCustomPress && (e->modifiers & kKWQualDoubleClick) &&
            WorkspaceLogEntries() > 0)
          ShowWorkspaceLogs();
      });
}

ZPInfoPalette::ZPInfoPalette(int32_t variant) : ZPMonitorPalette(kInfoNames[0], variant) {
  // Each setting is reached through a pointer that starts at this object's own default. For a
  // variant above 0 the pointers move to database entries; variant 0 or a missing application
  // database keeps the local values. Pointers into fallback_ tie the settings to this object, so a
  // member-by-member copy would still point at the original.
  for (int32_t i = 0; i < kSettingCount; ++i) {
    fallback_[i] = kInfoSettingKeys[i].initial;
    settings_[i] = &fallback_[i];
  }
  // Each monitor's copy keeps its settings under its own class identity.
  if (ZPDataBase* db = variant > 0 ? ZPDataBase::GetApplicationDataBase() : nullptr) {
    const ZPClassID id = Pick(kInfoIds);
    for (int32_t i = 0; i < kSettingCount; ++i)
      settings_[i] = db->FindOrAddEntry<int>(SuperClassID(), &id, "ZPInfoPalette",
                                             kInfoSettingKeys[i].key, kInfoSettingKeys[i].initial);
  }
  SetPeriodicEvent(10);
}

ZPInfoPalette::~ZPInfoPalette() = default;

ZPClassID ZPInfoPalette::ClassID() const { return Pick(kInfoIds); }
const char* ZPInfoPalette::GetName() const { return HostPaletteNameZP(Pick(kInfoNames), "Info"); }

// Answers null without a window or without the gadget. The setters accept that, so callers pass
// the result straight on.
KWItem* ZPInfoPalette::GetGadget(uint32_t id) const {
  KWPalette* window = GetPalette();
  return window ? window->FindItem(id) : nullptr;
}

void ZPInfoPalette::BuildUI(int32_t, int32_t) {
  int32_t w1 = 0, h1 = 0, w3 = 0, h3 = 0, w4 = 0, h4 = 0, w6 = 0, h6 = 0;
  GetGadgetSizeKW(kKWItemCustom, 1, &w1, &h1);
  GetGadgetSizeKW(kKWItemCustom, 3, &w3, &h3);
  GetGadgetSizeKW(kKWItemCustom, 4, &w4, &h4);
  GetGadgetSizeKW(kKWItemCustom, 6, &w6, &h6);
  const int32_t e = GetStyleMetricKW(kKWMetricGadgetSpacing);
  const int32_t row = 14 * w3 + 13 * e;
  auto custom = [](uint32_t id, int32_t place, uint32_t after, KWCustomFunc func, int32_t width,
                   int32_t height) {
    const TagItem tags[] = {{kKWTagCustomFunc, reinterpret_cast<uintptr_t>(func)},
                            {kKWTagWidth, static_cast<uintptr_t>(std::max(width, 1))},
                            {kKWTagHeight, static_cast<uintptr_t>(std::max(height, 1))},
                            {TAG_DONE, 0}};
    return AddGadgetKW(id, place, static_cast<int32_t>(after), kKWItemCustom, 0, 0, tags);
  };
  InitGroupKW();
  const TagItem ruleTags[] = {{kKWTagWidth, static_cast<uintptr_t>(row)},
                              {kKWTagHeight, 1},
                              {TAG_DONE, 0}};
  // Each gadget is placed against the one added before it, so the order of these calls is the
  // layout from left to right.
  AddGadgetKW(kRule, 0, 0, kKWItemRule, 0, 0, ruleTags);
  custom(kPosition, kKWPlaceBelow, kRule, InfoTextColumnsFunc, w4, h4);
  custom(kSwatch, kKWPlaceRightOf, kPosition, InfoColorSwatchFunc, w1, h1);
  custom(kRGBA, kKWPlaceRightOf, kSwatch, InfoColorValuesFunc, w6 + w1 + 4, h3);
  custom(kHSV, kKWPlaceRightOf, kRGBA, InfoColorValuesFunc, w1 + w4, h3);
  custom(kErrorIcon, kKWPlaceRightOf, kHSV, InfoErrorIconFunc, w1, h1);
  // Feedback gets what the other widths leave over: five w1, two w6 and two w4 are taken off the
  // row. A width changed in another call has to be changed in this sum too. The helper raises a
  // result below 1 to 1.
  custom(kFeedback, kKWPlaceRightOf, kErrorIcon, InfoTextColumnsFunc,
         row - 5 * w1 - 2 * (w6 + 3 * e + w4 + 2), h3);
  custom(kCacheMeter, kKWPlaceRightOf, kFeedback, InfoCacheMeterFunc, w6, h6);
  custom(kProgress, kKWPlaceRightOf, kCacheMeter, InfoProgressFunc, w1, h1);
  EndGroupKW(1, 0, 0, nullptr, nullptr);

  InitPopupMenuKW(nullptr);
  for (const InfoMenuEntry& entry : kInfoMenu)
    AddMenuItemKW(entry.item, Str(entry.label), entry.command);
  menu_ = EndPopupMenuKW();

  // The gadgets are looked up in the palette still being built, not through GetGadget, which asks
  // for the finished window.
  KWPalette* building = BuildingPaletteKW();
  auto find = [building](uint32_t id) { return building ? building->FindItem(id) : nullptr; };
  // The modes go before the colours restored below, because SetInfoColorValues stores its numbers
  // by mode.
  SetInfoColorValuesMode(find(kRGBA), 1);
  SetInfoColorValuesMode(find(kHSV), 0);
  // The position readout shows its columns from the start, the feedback the workspace; a
  // palette built anew shows again what the old one showed.
  if (GetSetting(kShowPosition))
    SetInfoText(shownPosition_.empty() ? "X: $ Y:" : shownPosition_.c_str(), find(kPosition));
  SetInfoText(shownFeedback_.c_str(), find(kFeedback));
  if (hasColour_) {
    SetInfoColorValues(find(kRGBA), &shownColour_, shownRange_);
    SetInfoColorValues(find(kHSV), &shownColour_, shownRange_);
    SetInfoSwatchColor(find(kSwatch), &shownColour_);
  }
  // Work that began before this window was built is marked in the new gadget only; the count
  // itself must not change here.
  if (busyNesting_ > 0)
    SetInfoProgressActive(find(kProgress), 1);
}

void ZPInfoPalette::RefreshCacheMeter() {
  KWItem* meter = GetGadget(kCacheMeter);
  if (!meter)
    return;
  ZPGlobalCacheManager* cache = ZPGlobalCacheManager::GetInstance();
  // Without a cache manager both numbers are 0, which SetInfoCacheMeter treats as an empty meter.
  const int64_t limit = cache ? static_cast<int64_t>(cache->GetAppMemLimit()) : 0;
  const int64_t usage = cache ? static_cast<int64_t>(cache->GetRamCacheUsage()) : 0;
  SetInfoCacheMeter(limit, meter, usage);
}

// Brings the gadgets in line with the settings. Each state is compared first, because the setters
// redraw even when nothing changes.
void ZPInfoPalette::UpdateUI() {
  KWItem* rgba = GetGadget(kRGBA);
  if (GetInfoColorValuesPercent(rgba) != (GetSetting(kRGBPercent) ? 1 : 0))
    SetInfoColorValuesPercent(rgba, GetSetting(kRGBPercent));
  const struct {
    uint32_t gadget;
    Setting setting;
  } shown[] = {{kSwatch, kShowColorPlot},   {kRGBA, kShowColorValues},
               {kHSV, kShowColorValues},    {kErrorIcon, kShowErrorIcon},
               {kProgress, kShowProgress}};
  for (const auto& entry : shown) {
    KWItem* item = GetGadget(entry.gadget);
    if (item && GetInfoGadgetShown(item) != (GetSetting(entry.setting) ? 1 : 0))
      SetInfoGadgetShown(item, GetSetting(entry.setting));
  }
  // The numbers are refreshed before the meter is made visible, so it does not appear with stale
  // ones.
  if (GetSetting(kShowCacheMeter))
    RefreshCacheMeter();
  KWItem* meter = GetGadget(kCacheMeter);
  if (meter && GetInfoGadgetShown(meter) != (GetSetting(kShowCacheMeter) ? 1 : 0))
    SetInfoGadgetShown(meter, GetSetting(kShowCacheMeter));
}

void ZPInfoPalette::ShowContextMenu(uint32_t gadgetId) {
  if (!menu_)
    return;
  // The check marks are set at each showing, since the settings may have changed since the last
  // one. The flush command has no setting and so no mark.
  for (const InfoMenuEntry& entry : kInfoMenu) {
    Setting setting;
    if (!InfoCommandSetting(entry.command, &setting))
      continue;
    for (auto& item : menu_->items)
      if (item->id == entry.item)
        item->checked = GetSetting(setting) != 0;
  }
  // The flush entry is offered only on the cache meter and is appended for this one showing. The
  // count taken here lets the menu be cut back to its lasting items afterwards, so the entries do
  // not pile up.
  const size_t plain = menu_->items.size();
  if (gadgetId == kCacheMeter) {
    AddMenuSeparatorToKW(menu_.get(), kInfoFlushSeparator);
    AddMenuItemToKW(menu_.get(), kInfoFlushItem, Str(kStrFlushLabel),
                    kInfoFlushCommand);
  }
  const uint32_t command = DisplayContextualMenuKW(menu_.get(), -1, -1);
  // The menu may have gone with the window while it was shown.
  if (menu_ && menu_->items.size() > plain)
    menu_->items.resize(plain);
  if (command != 0)
    Command(command);
}

void ZPInfoPalette::Command(uint32_t command) {
  // The user must agree first. The render is aborted before the caches are flushed, and listeners
  // are told only when the flush is done.
  if (command == kInfoFlushCommand) {
    if (!AskUserKW(kStrAskFlush))
      return;
    if (ZPProcessManager* processes = ProcessManagerZP())
      processes->Abort();
    if (ZPGlobalCacheManager* cache = ZPGlobalCacheManager::GetInstance())
      cache->FlushAll();
    if (ZPNotificationManager* notes = NotificationManagerZP()) {
      notes->SendNotification(nullptr, kNotifyCacheFlushed);
      notes->ProcessNotifications();
    }
    return;
  }
  Setting setting;
  if (!InfoCommandSetting(command, &setting))
    return;
  // The new state is stored before the gadgets are touched, since a later UpdateUI reads the
  // setting and has to agree with what is shown.
  const int32_t on = GetSetting(setting) ? 0 : 1;
  SetSetting(setting, on);
  switch (setting) {
    case kShowPosition:
      // The remembered position is dropped, so a palette built anew starts with the bare column
      // labels and not with an old position.
      shownPosition_.clear();
      SetInfoText(on ? "X: $ Y:" : "", GetGadget(kPosition));
      break;
    case kShowColorPlot:
      SetInfoGadgetShown(GetGadget(kSwatch), on);
      break;
    case kShowColorValues:
      SetInfoGadgetShown(GetGadget(kRGBA), on);
      SetInfoGadgetShown(GetGadget(kHSV), on);
      break;
    case kShowErrorIcon:
      SetInfoGadgetShown(GetGadget(kErrorIcon), on);
      break;
    case kShowCacheMeter:
      if (on)
        RefreshCacheMeter();
      SetInfoGadgetShown(GetGadget(kCacheMeter), on);
      break;
    case kShowProgress:
      SetInfoGadgetShown(GetGadget(kProgress), on);
      break;
    default:
      break;
  }
}

// The context click is tested before the gadget id, because every info gadget can post it. A
// release on the RGBA gadget toggles percent unless the middle button's qualifier is set. Events
// not answered here go on to the base class, and so does the clean-up once the menu is freed.
int32_t ZPInfoPalette::EventHandler(KWPaletteEvent* event) {
  if (!event)
    return 0;
  switch (event->type) {
    case kKWPalGadget: {
      const uint32_t id = event->item ? event->item->id : 0;
      if (event->reason & kKWReasonContextMenu) {
        ShowContextMenu(id);
        return 1;
      }
      if (id == kRGBA && (event->reason & kKWReasonRelease) && !(event->modifiers & kKWQualMiddle)) {
        SetSetting(kRGBPercent, GetSetting(kRGBPercent) ? 0 : 1);
        SetInfoColorValuesPercent(event->item, GetSetting(kRGBPercent));
        return 1;
      }
      break;
    }
    case kKWPalPeriodic:
      if (GetSetting(kShowCacheMeter))
        RefreshCacheMeter();
      return 1;
    case kKWPalCleanUp:
      menu_.reset();
      break;
    default:
      break;
  }
  return ZPMonitorPalette::EventHandler(event);
}

void ZPInfoPalette::Notification(uint32_t mask) {
  KWItem* icon = GetGadget(kErrorIcon);
  // Done whatever the mask holds: the setter redraws even when the flag is unchanged, and that
  // drawing counts the logs anew.
  if (icon)
    SetInfoGadgetShown(icon, GetSetting(kShowErrorIcon));
  if (!(mask & kInfoWorkspaceBits) || !GetPalette())
    return;
  KWItem* feedback = GetGadget(kFeedback);
  auto* data = InfoData<InfoTextColumnsData>(feedback, kInfoKindText);
  if (!data)
    return;
  // The bits say only that the name may have changed. It is redrawn when the path or modified
  // state differs from what DrawWorkspaceName last drew.
  if (data->drawnFile == WorkspaceFullNameZP() && data->drawnModified == WorkspaceModifiedZP())
    return;
  // The redraw runs with this palette current, and the one that was current before is put back
  // afterwards.
  KWPalette* previous = SetCurrentPaletteKW(GetPalette());
  RedrawInfo(feedback);
  SetCurrentPaletteKW(previous);
}

void ZPInfoPalette::SetPos(int32_t x, int32_t y) {
  if (!GetSetting(kShowPosition))
    return;
  char text[64];
  std::snprintf(text, sizeof(text), "X: %5d$Y:%5d", x, y);
  // Remembered even when no window is open, so that BuildUI can show it later. DrawTextColumns
  // splits the text at the dollar, which puts the Y part in a column of its own.
  shownPosition_ = text;
  SetInfoText(text, GetGadget(kPosition));
}

void ZPInfoPalette::SetColor(const KWFloatRGB* colour, int32_t force, int32_t range) {
  // While a colour picker is active, only forced colours get through; others are dropped and not
  // remembered.
  if (!colour || (colorPickerActive_ && !force))
    return;
  shownColour_ = *colour;
  shownRange_ = range;
  hasColour_ = true;
  SetInfoColorValues(GetGadget(kRGBA), colour, range);
  SetInfoColorValues(GetGadget(kHSV), colour, range);
  SetInfoSwatchColor(GetGadget(kSwatch), colour);
}

void ZPInfoPalette::SetFeedback(const char* text) {
  if (!GetSetting(kShowFeedback))
    return;
  // Cut at the same length as in SetInfoText, so the remembered text matches the shown one. Null
  // clears it, and the gadget then shows the workspace's name.
  shownFeedback_.assign(text ? text : "", 0, text ? std::min(std::strlen(text), kInfoTextChars) : 0);
  SetInfoText(text, GetGadget(kFeedback));
}

// Counts nested work: two starts and one stop leave the indicator running, and only the first
// start and the last stop reach the gadget. A stop without a start is ignored, so the count cannot
// fall below 0 and swallow a later start.
void ZPInfoPalette::ToggleProgress(int32_t on) {
  if (on) {
    if (busyNesting_++ == 0)
      SetInfoProgressActive(GetGadget(kProgress), 1);
    return;
  }
  if (busyNesting_ <= 0)
    return;
  if (--busyNesting_ == 0)
    SetInfoProgressActive(GetGadget(kProgress), 0);
}

void ZPInfoPalette::AdvanceProgress() {
  if (GetSetting(kShowProgress))
    AdvanceInfoProgress(GetGadget(kProgress));
}
