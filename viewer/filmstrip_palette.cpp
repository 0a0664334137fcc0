/*
 * Lays out and drives a strip of thumbnails taken at regular steps through the time range. BuildUI
 * sizes a cell, fits the count to the monitor, creates the gadgets and then fills the cells; menu,
 * button and scroll bar events come in through EventHandler, and time or value changes through
 * Notification. Both end in either a refresh of the cells or a Rebuild. The start position lives
 * in the current view and is counted in units (frames or seconds), while the time manager speaks
 * frames, so values cross between the two through FramesToUnits and UnitsToFrames. AlignStart
 * keeps the start on a multiple of the step.
 */
#include "viewer/filmstrip_palette.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/data_base.h"
#include "core/notification_manager.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "palettes/host_palette_name.h"
#include "platform/kw/menu.h"
#include "platform/kw/strings.h"
#include "platform/kw/time_value.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "render/output_metrics.h"
#include "render/process_manager.h"
#include "render/result_desc.h"
#include "viewer/filmstrip_view.h"
#include "viewer/time_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_player.h"

namespace {

constexpr uint32_t kStrFilmstripName = 5363;
// Menu texts: items 1-5 (scales), 7, 8, then 11, 13, 12, 15, 16, 17, 19-26.
constexpr uint32_t kStrScale8 = 5364;
constexpr uint32_t kStrHorizontal = 5369;
constexpr uint32_t kStrVertical = 5370;
constexpr uint32_t kStrTimecode = 5372;
constexpr uint32_t kStrShowCurrFrame = 5373;
constexpr uint32_t kStrPreRender = 5374;
constexpr uint32_t kStrStepDown = 5375;
constexpr uint32_t kStrStepUp = 5376;
constexpr uint32_t kStrCentre = 5377;
// The first of four strings in a row, as is kStrSeconds1: BuildUI adds 0 to 3 to it, so 5378-5381
// name the frame steps and 5382-5385 the second steps.
constexpr uint32_t kStrFrames1 = 5378;
constexpr uint32_t kStrSeconds1 = 5382;

constexpr double kDefaultScale = 5.0;
// Divisors of a 640 x 480 picture, so 8 gives 80 x 60 and 5 gives 128 x 96. The order must match
// the menu items from kFilmstripScale8 on, because HandleMenu and UpdateMenu index with the item's
// distance from it.
constexpr double kScales[] = {8.0, 20.0 / 3.0, 5.0, 4.0, 3.0};
// Indexed by the distance from kFilmstripFrames1 or kFilmstripSeconds1, so both groups of menu
// items must keep this order and length.
constexpr int32_t kSteps[] = {1, 2, 5, 10};
// The room kept free on the monitor along the strip.
constexpr int32_t kMonitorMargin = 50;
constexpr int32_t kButtonSize = 16;
constexpr int32_t kButtonSpacing = 2;

const ZPDataBaseWord kFlagWords[] = {
    {"VerticalOrientation", kFilmstripVertical},
    {"ShowEdits", kFilmstripShowEdits},
    {"Timecode", kFilmstripTimecode},
    {"ShowCurrFrame", kFilmstripShowCurrFrame},
    {nullptr, 0},
};

// The notifications after which the thumbnails show something else.
constexpr uint32_t kRefreshMask = kNotifyTimeChanged | kNotifyValuesChanged | kNotifyActiveView |
                                  kNotifyConnections | kNotifyGeneralState;

// The host's services are asked for first, and without them the answer is null. Callers therefore
// have to cope with no view manager, and likewise with no time manager or current view.
ZPViewManager* Views() { return GetHostServicesZP() ? ViewManagerZP() : nullptr; }
ZPTimeManager* Time() { return GetHostServicesZP() ? TimeManagerZP() : nullptr; }
ZPView* CurrentView() {
  ZPViewManager* views = Views();
  return views ? views->GetCurrentView() : nullptr;
}

// A frame as a whole number, defined for any double.
int32_t WholeFrame(double value) {
  if (!std::isfinite(value))
    return 0;
  // The small nudge keeps a value that rounding left just under a whole number from losing a
  // frame: 9.9999999 gives 10, while 9.5 still gives 9. The clamp comes before the cast because
  // converting a double outside the int32_t range is undefined. Pixel sizes go through here as
  // well.
  return static_cast<int32_t>(std::clamp(std::floor(value + 1e-6), -2147483647.0, 2147483647.0));
}

// The rate rounded half away from zero; 0 for a rate that is not above 0.
int32_t WholeRate(double rate) {
  if (!std::isfinite(rate) || rate <= 0.0)
    return 0;
  // 29.97 gives 30. A rate below one half rounds to 0, which is why callers test the result before
  // dividing by it.
  return static_cast<int32_t>(std::min(std::round(rate), 1e6));
}

// The tolerance takes in both 29.97 and 30000/1001 (about 29.97003), while a true 30 fps is off by
// 0.03 and counts without drops.
bool IsDropFrame(int32_t n, double rate) { return n == 30 && std::fabs(rate - 29.97) < 0.0001; }

// Integer division rounding up, for counts that are not negative.
int32_t CeilDiv(int32_t a, int32_t b) { return b > 0 && a > 0 ? (a + b - 1) / b : 0; }

// Missing services, preferences or value all read as switched off.
bool RealTimeUpdates() {
  ZPPreferenceManager* prefs = GetHostServicesZP() ? PreferenceManagerZP() : nullptr;
  return prefs && prefs->RealTimeUpdates && *prefs->RealTimeUpdates != 0;
}

}  // namespace

// The setting pointers start at the palette's own members, so every getter can dereference them
// even when there is no settings database; with one, they are moved to the database's live values.
ZPFilmstripPalette::ZPFilmstripPalette()
    : ZPViewPalette(nullptr, kStrFilmstripName, kNotifyPriorityPalette),
      flags_(&ownFlags_),
      scale_(&ownScale_),
      displayedFrames_(&ownDisplayedFrames_),
      zoom_(&ownZoom_) {
  if (ZPDataBase* dataBase = ZPDataBase::GetApplicationDataBase()) {
    // Virtual calls made in a constructor reach this class's versions, so the entries are filed
    // under this class's ID and name even if a class is derived from it.
    const ZPClassID id = ClassID();
    const uint32_t owner = SuperClassID();
    // The default 7 is vertical, edits and timecode together (0x1 + 0x2 + 0x4), the same as
    // ownFlags_.
    flags_ = dataBase->FindOrAddEntry<unsigned long>(owner, &id, ClassName(), "Flags", 7,
                                                     kZPEntryFlagNames, kFlagWords);
    scale_ = dataBase->FindOrAddEntry<double>(owner, &id, ClassName(), "Scale", kDefaultScale);
    displayedFrames_ =
        dataBase->FindOrAddEntry<long>(owner, &id, ClassName(), "DisplayedFrames", 4);
    zoom_ = dataBase->FindOrAddEntry<long>(owner, &id, ClassName(), "Zoom", 1);
  }
  // A damaged settings file must not give a thumbnail of no size or a step of 0.
  *scale_ = GetScale();
  *zoom_ = GetZoom();
  *displayedFrames_ = GetDisplayedFrames();
}

ZPFilmstripPalette::~ZPFilmstripPalette() { DestroyUI(); }

// Part of the key the constructor looks the settings up with, so a changed value would no longer
// match the entries already stored.
ZPClassID ZPFilmstripPalette::ClassID() const { return ZPClassID(0x3BD63B6Cu, 0x139B21E6u); }

const char* ZPFilmstripPalette::GetName() const {
  return HostPaletteNameZP(kStrFilmstripName, "Filmstrip");
}

// Never 0, negative or infinite, so callers can divide by it unchecked.
double ZPFilmstripPalette::GetScale() const {
  const double scale = *scale_;
  return std::isfinite(scale) && scale > 0.0 ? scale : kDefaultScale;
}

int32_t ZPFilmstripPalette::GetZoom() const { return std::max(*zoom_, 1); }

int32_t ZPFilmstripPalette::GetDisplayedFrames() const { return std::max(*displayedFrames_, 1); }

// ---- Sizes ----

int32_t ZPFilmstripPalette::GetThickness() const {
  // Works from the nominal 640 x 480 and not from the real output, so the layout can ask before
  // any cell has been measured. At scale 5 a column takes 128 + 16 = 144 pixels and a row with
  // timecode 96 + 16 + 12 = 124. The band adds nothing to a column's thickness because there it
  // lies along the strip's length.
  const double scale = GetScale();
  if (IsVertical())
    return WholeFrame(640.0 / scale) + kFilmstripScrollerThickness;
  return WholeFrame(480.0 / scale) + kFilmstripScrollerThickness +
         (HasTimecode() ? kFilmstripBandHeight : 0);
}

void ZPFilmstripPalette::SetAvailableWidth(int32_t width) {
  availableWidth_ = std::max(width - kFilmstripScrollerThickness, 0);
}

// Holds the size across the strip fixed and derives the other one from the output's aspect ratio.
// With 1920 x 1080 output at scale 5, a row keeps height 96 and gets width 170 (170.67 rounded
// down), and a column keeps width 128 and gets height 72. Reads displayOperator_, so BuildUI sets
// that first.
void ZPFilmstripPalette::ComputeCellSize() {
  const double scale = GetScale();
  ZPOutputMetrics metrics;
  ZPView* view = CurrentView();
  const double frame = GetCurrentFrame();
  if (displayOperator_) {
    ZPRouteDesc* route = view ? view->GetRoute() : nullptr;
    ZPTimeManager* time = Time();
    // The view's route decides the rate, then the time manager, and 30 stands in when neither is
    // there.
    const double rate = route ? route->GetFrameRate() : time ? time->GetFrameRate() : 30.0;
    // The kinds that answer the short form answer it; every kind answers a request.
    if (!displayOperator_->GetOutputMetrics(frame, rate, ZPGlobalOptions(kFilmstripQuality),
                                            metrics)) {
      ZPResultDesc request(KWTimeValue{frame, rate});
      request.SetGlobalOptionsToUse(kFilmstripQuality);
      displayOperator_->GetOutputMetrics(&metrics, request);
    }
  } else if (view) {
    ZPTimeManager* time = Time();
    KWTimeValue now{frame, time ? time->GetFrameRate() : 30.0};
    view->GetOutputMetrics(&now, &metrics);
  }
  int32_t width = WholeFrame(640.0 / scale);
  int32_t height = WholeFrame(480.0 / scale);
  // Guards the divisions below; output without a size leaves the nominal shape.
  const bool known = metrics.width > 0 && metrics.height > 0;
  if (IsVertical()) {
    // A column is no wider than the palette.
    if (availableWidth_ > 0)
      width = std::min(width, availableWidth_);
    if (known)
      height = WholeFrame(static_cast<double>(metrics.height) * width / metrics.width);
  } else if (known) {
    width = WholeFrame(static_cast<double>(metrics.width) * height / metrics.height);
  }
  // A very large scale rounds down to 0 pixels, so each side is held at 1 or more.
  thumbWidth_ = std::max(width, 1);
  thumbHeight_ = std::max(height, 1);
  bandHeight_ = HasTimecode() ? kFilmstripBandHeight : 0;
  cellWidth_ = thumbWidth_;
  cellHeight_ = thumbHeight_ + bandHeight_;
}

// Needs the sizes from ComputeCellSize. With 84-pixel cells on a monitor 1080 high the room is
// 1030, so 20 wanted cells become 12 (1008 pixels). The result is written back to the setting, so
// the next build starts from the reduced count. The product is taken in 64 bits so that a huge
// stored count cannot overflow.
void ZPFilmstripPalette::FitDisplayedFrames(int32_t monitorWidth, int32_t monitorHeight) {
  int32_t cells = GetDisplayedFrames();
  const int32_t room = (IsVertical() ? monitorHeight : monitorWidth) - kMonitorMargin;
  const int64_t cell = IsVertical() ? cellHeight_ : cellWidth_;
  // One cell always stays, whatever the monitor reports.
  while (cells > 1 && cells * cell > room)
    --cells;
  *displayedFrames_ = cells;
}

// ---- Time ----

int32_t ZPFilmstripPalette::FramesToSeconds(int32_t frames, double rate) {
  const int32_t n = WholeRate(rate);
  if (n == 0)
    return 0;
  int64_t f = frames;
  if (IsDropFrame(n, rate) && frames >= 1800) {
    // Two frame numbers are dropped every minute but every tenth.
    int64_t remaining = frames;
    for (int64_t minute = 1; remaining >= 1800; ++minute, remaining -= 1800)
      if (minute % 10 != 0)
        f += 2;
  }
  return static_cast<int32_t>(f / n);
}

// The counterpart of FramesToSeconds: 600 seconds give 18000 - 18 = 17982 frames, which convert
// back to 600.
int32_t ZPFilmstripPalette::SecondsToFrames(int32_t seconds, double rate) {
  const int32_t n = WholeRate(rate);
  if (n == 0)
    return 0;
  int64_t frames = int64_t{seconds} * n;
  if (IsDropFrame(n, rate) && seconds > 60) {
    // A full minute still belongs to the minute before it, so the drop takes effect one second
    // later: 60 seconds are 1800 frames, and 61 are 1830 - 2 = 1828. Every tenth minute is taken
    // out of the count again, so 601 seconds have 10 minutes but only 9 drops.
    const int64_t minutes = (int64_t{seconds} - 61) / 60 + 1;
    frames -= 2 * (minutes - minutes / 10);
  }
  return static_cast<int32_t>(std::clamp<int64_t>(frames, INT32_MIN, INT32_MAX));
}

// In seconds a missing time manager passes rate 0, which makes the answer 0; in frames the value
// goes through untouched.
int32_t ZPFilmstripPalette::FramesToUnits(int32_t frames) const {
  if (!InSeconds())
    return frames;
  ZPTimeManager* time = Time();
  return FramesToSeconds(frames, time ? time->GetFrameRate() : 0.0);
}

int32_t ZPFilmstripPalette::UnitsToFrames(int32_t units) const {
  if (!InSeconds())
    return units;
  ZPTimeManager* time = Time();
  return SecondsToFrames(units, time ? time->GetFrameRate() : 0.0);
}

// During playback the player's own frame counts. A playing view without a player falls through to
// the time manager.
int32_t ZPFilmstripPalette::GetCurrentFrame() const {
  ZPView* view = CurrentView();
  if (view && view->IsPlaying())
    if (ZPViewPlayer* player = view->GetPlayer())
      return WholeFrame(player->GetPlayFrame());
  ZPTimeManager* time = Time();
  if (!time)
    return 0;
  KWTimeValue now{};
  time->GetTime(&now);
  return WholeFrame(now.value);
}

int32_t ZPFilmstripPalette::GetTotalFrames() const {
  ZPTimeManager* time = Time();
  if (!time)
    return 0;
  KWTimeValue total{};
  time->GetTotalTime(&total);
  return WholeFrame(total.value);
}

void ZPFilmstripPalette::GotoFrame(double frame, int32_t interactive) {
  ZPTimeManager* time = Time();
  if (!time)
    return;
  const KWTimeValue wanted{frame, time->GetFrameRate()};
  time->SetTime(&wanted, interactive);
  if (ZPNotificationManager* notes = NotificationManagerZP())
    notes->ProcessNotifications();
}

int32_t ZPFilmstripPalette::GetStartPosition() const {
  ZPView* view = CurrentView();
  return view ? view->GetFilmstripStart() : 0;
}

void ZPFilmstripPalette::SetStartPosition(int32_t start) {
  if (ZPView* view = CurrentView())
    view->SetFilmstripStart(start);
}

// Works in units, with the step as divisor. Integer division truncates towards 0, so negative
// starts that are not multiples need one more step down: at step 2, 7 becomes 6 and -3 becomes -4.
void ZPFilmstripPalette::AlignStart() {
  const int32_t step = GetZoom();
  const int32_t start = GetStartPosition();
  // Rounded down, also below 0.
  int32_t aligned = start / step * step;
  if (start < 0 && aligned != start)
    aligned -= step;
  SetStartPosition(aligned);
}

int32_t ZPFilmstripPalette::CentredStart(bool fromMenu) const {
  const int32_t step = GetZoom();
  const int32_t cells = GetDisplayedFrames();
  const int32_t total = GetTotalFrames();
  // The first cell's index counted in steps, not frames. With an even number of cells the current
  // frame falls left of the middle: 4 cells at step 1 and frame 50 give 49, so the strip shows 49
  // to 52.
  const int32_t c = FramesToUnits(GetCurrentFrame()) / step - (cells - 1) / 2;
  // The frame just past the last cell. In the notification's case with 100 frames, 4 cells at step
  // 1 and frame 98, this is 101, so the start is pulled back to 96 and the strip ends on 99.
  const int32_t end = UnitsToFrames((cells + c) * step);
  int32_t frame = std::max(UnitsToFrames(c * step), 0);
  // Near the end the strip stops at the range's end instead of running past it; the menu's
  // centring keeps the last frame itself inside the strip.
  if (fromMenu ? end >= total : end > total)
    frame = total - UnitsToFrames(cells * step) - (fromMenu ? 1 : 0);
  // Back from frames to units, rounded down to a multiple of the step as AlignStart would do; the
  // lower bound covers a range shorter than the strip.
  return step * (FramesToUnits(std::max(frame, 0)) / step);
}

void ZPFilmstripPalette::CentreOnCurrentFrame(bool fromMenu) {
  SetStartPosition(CentredStart(fromMenu));
}

// ---- The palette ----

void ZPFilmstripPalette::BuildUI(int32_t /*x*/, int32_t /*y*/) {
  KWPalette* palette = BuildingPaletteKW();
  if (!palette)
    return;
  // Stays set until the end of the build, because SetupPanes below lays out panes and must find
  // the palette marked as being built.
  buildingUI_ = true;
  ZPViewManager* views = Views();
  const int32_t monitor = ZPViewManager::GetFilmstripMonitor();
  if (views && !views->GetPaneContainer(monitor) && !views->GetScreenMode())
    views->SetupPanes(0, monitor);
  *zoom_ = GetZoom();
  ZPView* view = CurrentView();
  displayOperator_ = view ? view->GetDisplayOperator(nullptr) : nullptr;
  ComputeCellSize();

  menu_.reset();
  if (InitPopupMenuKW(nullptr)) {
    for (uint32_t item = kFilmstripScale8; item <= kFilmstripScale3; ++item)
      AddMenuItemKW(static_cast<int32_t>(item),
                    GetStringKW(static_cast<int32_t>(kStrScale8 + item - 1)), item);
    AddMenuSeparatorKW();
    AddMenuItemKW(kFilmstripHorizontal, GetStringKW(kStrHorizontal), kFilmstripHorizontal);
    AddMenuItemKW(kFilmstripVerticalItem, GetStringKW(kStrVertical), kFilmstripVerticalItem);
    AddMenuSeparatorKW();
    AddMenuItemKW(kFilmstripTimecodeItem, GetStringKW(kStrTimecode), kFilmstripTimecodeItem);
    AddMenuItemKW(kFilmstripShowCurrFrameItem, GetStringKW(kStrShowCurrFrame),
                  kFilmstripShowCurrFrameItem);
    AddMenuItemKW(kFilmstripPreRender, GetStringKW(kStrPreRender), kFilmstripPreRender);
    AddMenuSeparatorKW();
    AddMenuItemKW(kFilmstripStepDownItem, GetStringKW(kStrStepDown), kFilmstripStepDownItem);
    AddMenuItemKW(kFilmstripStepUpItem, GetStringKW(kStrStepUp), kFilmstripStepUpItem);
    AddMenuItemKW(kFilmstripCentre, GetStringKW(kStrCentre), kFilmstripCentre);
    AddMenuSeparatorKW();
    for (uint32_t i = 0; i < 4; ++i)
      AddMenuItemKW(static_cast<int32_t>(kFilmstripFrames1 + i),
                    GetStringKW(static_cast<int32_t>(kStrFrames1 + i)), kFilmstripFrames1 + i);
    for (uint32_t i = 0; i < 4; ++i)
      AddMenuItemKW(static_cast<int32_t>(kFilmstripSeconds1 + i),
                    GetStringKW(static_cast<int32_t>(kStrSeconds1 + i)), kFilmstripSeconds1 + i);
    menu_ = EndPopupMenuKW();
  }

  int32_t monitorWidth = 0;
  int32_t monitorHeight = 0;
  ZPViewManager::GetMonitorStats(monitor, nullptr, nullptr, &monitorWidth, &monitorHeight,
                                 nullptr, nullptr);
  // Comes after ComputeCellSize and before the count is read, since it may lower the count.
  FitDisplayedFrames(monitorWidth, monitorHeight);
  const int32_t cells = GetDisplayedFrames();

  // The buttons lie across the strip's start, the scroll bar along its side.
  const bool vertical = IsVertical();
  const char* labels[] = {"...", "-", "+"};
  for (uint32_t id = kFilmstripMenuButton; id <= kFilmstripStepUp; ++id) {
    auto button = std::make_unique<KWItem>();
    button->id = id;
    button->kind = kKWItemButton;
    // Works because the three button IDs run from 1 to 3 without a gap; the offsets come to 0, 18
    // and 36 pixels.
    button->label = labels[id - 1];
    const int32_t offset = static_cast<int32_t>(id - 1) * (kButtonSize + kButtonSpacing);
    button->left = vertical ? offset : 0;
    button->top = vertical ? 0 : offset;
    button->width = kButtonSize;
    button->height = kButtonSize;
    KWItem* added = palette->AddItem(std::move(button));
    // The button only borrows the menu, which menu_ owns, so DestroyUI clears this pointer before
    // it frees the menu.
    if (added && id == kFilmstripMenuButton)
      added->menu = menu_.get();
  }
  const int32_t areaLeft = vertical ? 0 : kButtonSize + kButtonSpacing;
  const int32_t areaTop = vertical ? kButtonSize + kButtonSpacing : 0;
  const int32_t areaWidth = vertical ? cellWidth_ : cells * cellWidth_;
  const int32_t areaHeight = vertical ? cells * cellHeight_ : cellHeight_;
  auto scroller = std::make_unique<KWItem>();
  scroller->id = kFilmstripScroller;
  scroller->kind = kKWItemScroller;
  // Placed right after the cells across the strip, which together with the cell size adds up to
  // the thickness GetThickness reports for output of nominal shape.
  scroller->left = vertical ? areaLeft + areaWidth : areaLeft;
  scroller->top = vertical ? areaTop : areaTop + areaHeight;
  scroller->width = vertical ? kFilmstripScrollerThickness : areaWidth;
  scroller->height = vertical ? areaHeight : kFilmstripScrollerThickness;
  palette->AddItem(std::move(scroller));
  area_ = palette->AddGadget(kFilmstripCellArea, "", 0, areaLeft, areaTop, areaWidth, areaHeight);
  if (area_)
    SetItemEventFuncKW(area_, &ZPFilmstripPalette::CellAreaEvent, this);

  // The gadget calls that take only an ID name no palette, so this one is made current around them
  // and the previous one restored afterwards.
  PushCurrentPaletteKW(palette);
  // Before the scroll bar and the cells, because both take their place from the start and need it
  // to be a multiple of the step.
  AlignStart();
  UpdateScrollBar();
  CreateCells();
  UpdateMenu();
  PopCurrentPaletteKW();
  buildingUI_ = false;
}

void ZPFilmstripPalette::UpdateUI() {
  if (!GetPalette())
    return;
  PushCurrentPaletteKW(GetPalette());
  UpdateMenu();
  UpdateScrollBar();
  PopCurrentPaletteKW();
}

// Also run by the destructor. The pointers that the window's items hold into this object are
// cleared before the menu is freed, and area_ is touched only if the palette still lists that very
// item.
void ZPFilmstripPalette::DestroyUI() {
  DeleteCells();
  if (KWPalette* palette = GetPalette()) {
    if (KWItem* button = palette->FindItem(kFilmstripMenuButton))
      button->menu = nullptr;
    // The area's events must not reach a palette that may go before its window.
    if (area_ && palette->FindItem(kFilmstripCellArea) == area_)
      SetItemEventFuncKW(area_, nullptr, nullptr);
  }
  menu_.reset();
  area_ = nullptr;
  preRenderPosition_ = -1;
}

void ZPFilmstripPalette::UpdateMenu() {
  if (menu_) {
    const double scale = GetScale();
    const int32_t step = GetZoom();
    const bool seconds = InSeconds();
    const bool op = displayOperator_ != nullptr;
    for (const auto& entry : menu_->items) {
      KWMenu* item = entry.get();
      if (item->separator)
        continue;
      const uint32_t id = static_cast<uint32_t>(item->id);
      bool checked = false;
      bool enabled = true;
      if (id >= kFilmstripScale8 && id <= kFilmstripScale3)
        checked = std::fabs(scale - kScales[id - kFilmstripScale8]) < 0.01;
      else if (id == kFilmstripHorizontal)
        checked = !IsVertical();
      else if (id == kFilmstripVerticalItem)
        checked = IsVertical();
      else if (id == kFilmstripTimecodeItem)
        checked = HasTimecode();
      else if (id == kFilmstripShowCurrFrameItem)
        checked = (*flags_ & kFilmstripShowCurrFrame) != 0;
      else if (id >= kFilmstripFrames1 && id <= kFilmstripFrames10)
        checked = !seconds && step == kSteps[id - kFilmstripFrames1];
      else if (id >= kFilmstripSeconds1 && id <= kFilmstripSeconds10)
        checked = seconds && step == kSteps[id - kFilmstripSeconds1];
      const bool stepChoice = id >= kFilmstripFrames1 && id <= kFilmstripSeconds10;
      if (op) {
        if (id == kFilmstripStepDownItem)
          enabled = step > 1;
      } else {
        // Without a display operator the strip's own choices are off and unchecked.
        enabled = !(stepChoice ||
                    (id >= kFilmstripTimecodeItem && id <= kFilmstripShowCurrFrameItem) ||
                    (id >= kFilmstripStepDownItem && id <= kFilmstripCentre));
        if (stepChoice || id == kFilmstripTimecodeItem || id == kFilmstripShowCurrFrameItem)
          checked = false;
      }
      item->checked = checked;
      item->enabled = enabled;
    }
  }
  // While BuildUI runs, GetPalette may still be empty, so the palette being built takes its place;
  // UpdateScrollBar does the same.
  if (KWPalette* palette = GetPalette() ? GetPalette() : BuildingPaletteKW()) {
    const bool op = displayOperator_ != nullptr;
    PushCurrentPaletteKW(palette);
    EnableGadgetKW(kFilmstripStepDown, op && GetZoom() > 1 ? 1 : 0);
    EnableGadgetKW(kFilmstripStepUp, op ? 1 : 0);
    PopCurrentPaletteKW();
  }
}

void ZPFilmstripPalette::UpdateScrollBar() {
  KWPalette* palette = GetPalette() ? GetPalette() : BuildingPaletteKW();
  if (!palette || !palette->FindItem(kFilmstripScroller))
    return;
  const int32_t step = GetZoom();
  PushCurrentPaletteKW(palette);
  // The scroll bar counts whole steps, not frames: 100 frames at step 5 give a range of 20, and a
  // start of 20 is position 4. Rounding up keeps a last partial step reachable. HandleScroller
  // multiplies by the step to get back.
  const int32_t end = CeilDiv(FramesToUnits(GetTotalFrames()), step);
  SetScrollerKW(kFilmstripScroller, 0, end, GetDisplayedFrames(), GetStartPosition() / step);
  SetScrollerMarkerKW(kFilmstripScroller, CeilDiv(FramesToUnits(GetCurrentFrame()), step));
  PopCurrentPaletteKW();
}

// Closes first so that the new layout is not applied to the old gadgets. SetupPanes can already
// have opened the palette again, so Show is called only if it is still closed.
void ZPFilmstripPalette::Rebuild(bool relayout) {
  Hide(0);
  ZPViewManager* views = Views();
  if (relayout && views)
    views->SetupPanes(0, ZPViewManager::GetFilmstripMonitor());
  if (!GetPalette())
    Show(0);
}

// The step is held at 1 or more since it is used as a divisor. The start may be off the new step
// afterwards; EventHandler aligns it once the event is done.
void ZPFilmstripPalette::ChangeStep(int32_t step) {
  *zoom_ = std::max(step, 1);
  UpdateMenu();
  RefreshCells(-1, true);
}

void ZPFilmstripPalette::UseSeconds(bool seconds, int32_t step) {
  if (seconds != InSeconds()) {
    // The start keeps its place in time across the change of units.
    const int32_t start = GetStartPosition();
    // FramesToUnits and UnitsToFrames look at the flag, so it has to be set before converting to
    // seconds and cleared only after converting back. Part seconds are lost on the way: at 30 fps
    // a start of 45 becomes second 1 and returns as frame 30.
    if (seconds) {
      *flags_ |= kFilmstripSeconds;
      SetStartPosition(FramesToUnits(start));
    } else {
      const int32_t frames = UnitsToFrames(start);
      *flags_ &= ~kFilmstripSeconds;
      SetStartPosition(frames);
    }
  }
  ChangeStep(step);
}

void ZPFilmstripPalette::HandleMenu(uint32_t item) {
  if (item >= kFilmstripScale8 && item <= kFilmstripScale3) {
    *scale_ = kScales[item - kFilmstripScale8];
    Rebuild(true);
    return;
  }
  switch (item) {
    case kFilmstripHorizontal:
    case kFilmstripVerticalItem:
      *flags_ = item == kFilmstripVerticalItem ? (*flags_ | kFilmstripVertical)
                                               : (*flags_ & ~kFilmstripVertical);
      Rebuild(true);
      return;
    case kFilmstripTimecodeItem:
      *flags_ ^= kFilmstripTimecode;
      // A column keeps its width: only the palette is built again.
      Rebuild(!IsVertical());
      return;
    case kFilmstripPreRender:
      StartPreRender();
      return;
    case kFilmstripShowCurrFrameItem:
      *flags_ ^= kFilmstripShowCurrFrame;
      // Switching the option off leaves the strip where it is; switching it on centres at once
      // through the case below.
      if (!(*flags_ & kFilmstripShowCurrFrame)) {
        UpdateMenu();
        return;
      }
      [[fallthrough]];
    case kFilmstripCentre:
      CentreOnCurrentFrame(true);
      UpdateMenu();
      RefreshCells(-1, true);
      return;
    case kFilmstripStepDownItem:
      ChangeStep(GetZoom() - 1);
      return;
    case kFilmstripStepUpItem:
      ChangeStep(GetZoom() + 1);
      return;
    default:
      break;
  }
  if (item >= kFilmstripFrames1 && item <= kFilmstripFrames10)
    UseSeconds(false, kSteps[item - kFilmstripFrames1]);
  else if (item >= kFilmstripSeconds1 && item <= kFilmstripSeconds10)
    UseSeconds(true, kSteps[item - kFilmstripSeconds1]);
}

// Handles two separate moves: the marker changes the current time, the scroll position only
// changes which part of the range the strip shows. Both arrive in steps.
void ZPFilmstripPalette::HandleScroller(KWItem* item, uint32_t reason) {
  const int32_t step = GetZoom();
  if (reason & kKWReasonMarker) {
    const int32_t total = GetTotalFrames();
    const int32_t current = GetCurrentFrame();
    const int32_t frame = UnitsToFrames(item->marker * step);
    // After a drag the release usually names the frame already reached. It must still pass,
    // because it is what sets the time non-interactively.
    if (frame == current && !markerInteractive_)
      return;
    // Past either end the time stays where it already is.
    if ((frame < 0 && current == 0) || (frame >= total && current == total - 1))
      return;
    const bool interactive = (reason & kKWReasonRelease) == 0;
    markerInteractive_ = interactive;
    // Frames run from 0 to total - 1, so a marker at step 20 of 100 frames with step 5 gives 100
    // and is held at 99. An empty range gives 0.
    GotoFrame(std::clamp(frame, 0, std::max(total - 1, 0)), interactive ? 1 : 0);
    return;
  }
  // In units, as the view stores it, so no conversion to frames is needed here.
  const int32_t start = item->intValue * step;
  if (start == GetStartPosition())
    return;
  SetStartPosition(start);
  RefreshCells(-1, false);
}

int32_t ZPFilmstripPalette::EventHandler(KWPaletteEvent* event) {
  if (!event)
    return 0;
  int32_t handled = 0;
  if (event->type == kKWPalMenu) {
    HandleMenu(event->command);
    handled = 1;
  } else if (event->type == kKWPalGadget && event->item) {
    switch (event->item->id) {
      case kFilmstripStepDown:
        ChangeStep(GetZoom() - 1);
        handled = 1;
        break;
      case kFilmstripStepUp:
        ChangeStep(GetZoom() + 1);
        handled = 1;
        break;
      case kFilmstripScroller:
        HandleScroller(event->item, event->reason);
        handled = 1;
        break;
      default:
        break;
    }
  }
  // Runs after every event, handled or not, since a changed step can leave the start between two
  // multiples: start 12 becomes 10 once the step is 5.
  AlignStart();
  return handled;
}

// Ignored until the palette is built. While the time is changing, the thumbnails are asked for
// again only with real-time updates on; otherwise the bands and the scroll bar follow alone, and
// the cells catch up with the next notification in kRefreshMask.
void ZPFilmstripPalette::Notification(uint32_t mask) {
  if (!(GetOptions() & kVPUIBuilt) || !GetPalette())
    return;
  ZPView* view = CurrentView();
  const bool realTime = RealTimeUpdates();
  PushCurrentPaletteKW(GetPalette());
  if ((mask & kNotifyTimeChanging) && (!view || view->IsPlaying() || !realTime)) {
    // Scrubbing: only where the current frame is marked follows.
    DrawTimecodeBands();
    UpdateScrollBar();
  }
  if ((mask & kRefreshMask) || ((mask & kNotifyTimeChanging) && realTime)) {
    // Moves the start before the refresh, so that the cells are asked for the frames of the new
    // position.
    if (*flags_ & kFilmstripShowCurrFrame)
      CentreOnCurrentFrame(false);
    RefreshCells(-1, false);
  }
  PopCurrentPaletteKW();
}
