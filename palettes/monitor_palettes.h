#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/kw_color.h"
#include "palettes/duration_display.h"
#include "palettes/play_range_bar.h"
#include "palettes/view_palette.h"
#include "platform/kw/menu.h"

struct KWCustomEvent;

// The palettes every monitor's viewer has a copy of: frame controls (transport), view controls,
// quality controls and the info row. Each family is one class; the copy of monitor n
// (ZPFrameControlsPalette1 to 4 and so on) only gives it its own class identity, so that its
// settings are kept per monitor, and its own window name. The view manager owns them and docks
// each in its monitor's container. Until their gadgets are built they are empty palettes with
// their identity and placement.

class ZPMonitorPalette : public ZPViewPalette {
 public:
  // The copy of monitor `variant` (1-4; 0 the family itself).
  ZPMonitorPalette(uint32_t nameId, int32_t variant);
  ~ZPMonitorPalette() override;

  int32_t GetVariant() const { return variant_; }
  // The family's own handler does nothing yet; a count lets the frame refresh be seen.
  void Notification(uint32_t mask) override {
    lastMask_ = mask;
    ++notifications_;
  }
  uint32_t GetLastNotification() const { return lastMask_; }
  int32_t GetNotificationCount() const { return notifications_; }

 protected:
  // The variant's entry of a four-row table (row 0 for the family itself).
  template <class T>
  const T& Pick(const T (&table)[5]) const {
    return table[variant_ >= 0 && variant_ <= 4 ? variant_ : 0];
  }

 private:
  int32_t variant_;
  uint32_t lastMask_ = 0;
  int32_t notifications_ = 0;
};

class ZPFrameControlsPalette : public ZPMonitorPalette {
 public:
  // Gadget ids.
  enum : uint32_t {
    kFirstFrame = 1,
    kPrevFrame = 2,
    kPlayBackwards = 3,
    kPlayForwards = 4,
    kStopBackwards = 5,
    kStopForwards = 6,
    kNextFrame = 7,
    kLastFrame = 8,
    kPrevKeyframe = 10,
    kPrevMarker = 11,
    kNextKeyframe = 12,
    kNextMarker = 13,
    kLoopOnce = 14,
    kLoopLoop = 15,
    kLoopPingPong = 16,
    kTimeSlider = 17,
    kPlayRangeBar = 18,
    kDuration = 19,
    kTimeModeCycle = 20,
    kAnimate = 21,
    kMute = 22,
    kUnmute = 23,
  };
  // The play state UpdateUI reads off the current view's player.
  enum PlayState : int32_t { kPlayingForwards = 0, kStopped = 1, kPlayingBackwards = 2 };
  struct PlayButtons {
    bool backwards;      // 3
    bool forwards;       // 4
    bool stopBackwards;  // 5
    bool stopForwards;   // 6
    PlayState state;
  };
  // The audio button's look: theme colour 7 unless `rgb` is set.
  struct AudioLook {
    bool enabled;
    bool themeColour;
    uint32_t rgb;
  };
  static constexpr uint32_t kInSyncColour = 0x00AA00;
  static constexpr uint32_t kOutOfSyncColour = 0xAA0000;

  // direction: > 0 playing forwards, < 0 backwards, 0 stopped.
  static PlayButtons PlayButtonsFor(int32_t direction);
  // The one loop button shown for "PlayMode"; a value out of range shows the first (Once) and
  // is kept until the user picks a mode, so a button always shows.
  static uint32_t LoopButtonFor(int32_t playMode);
  // The "PlayMode" a click on loop button `gadget` stores (Once -> Loop -> PingPong -> Once);
  // -1 for another gadget.
  static int32_t PlayModeAfter(uint32_t gadget);
  // "TimeUnits" as shown (1-3; other values show as 1) and the units a click on the duration
  // display steps to.
  static int32_t ShownTimeUnits(int32_t units);
  static int32_t NextTimeUnits(int32_t units);
  // The time-mode cycle's state (1-3) for the time manager's "TimeSource" and "TimeMode", and
  // back.
  static int32_t TimeModeCycleState(int32_t timeSource, int32_t timeMode);
  static void TimeModeForCycleState(int32_t state, int32_t* timeSource, int32_t* timeMode);
  static AudioLook AudioLookFor(bool loaded, bool muted, bool playing, bool inSync);

  // What the time slider's data record holds, so that it shows time in the user's units.
  struct TimeSliderRecord {
    double start = 0.0;
    double end = 0.0;
    double rate = 30.0;
    int32_t units = 1;
  };

  explicit ZPFrameControlsPalette(int32_t variant = 0);
  // Scrubbing started on the bar ends with the palette.
  ~ZPFrameControlsPalette() override;
  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "ZPFrameControlsPalette"; }
  const char* GetName() const override;
  uint32_t GetID() const override { return kPaletteIdFrameControls; }
  ZPViewPalettePlacement GetScreenPlacement() const override {
    return {kPaletteFrameControls, 0, 0, 0, 0};
  }

  void BuildUI(int32_t x, int32_t y) override;
  void UpdateUI() override;
  int32_t EventHandler(KWPaletteEvent* event) override;
  // Time, interactive time, channel flag, overlays and general state bring the slider, the
  // duration and the bar up to date.
  void Notification(uint32_t mask) override;

  PlayState GetPlayState() const { return playState_; }
  const TimeSliderRecord& GetTimeSliderRecord() const { return sliderRecord_; }
  // The gadget of `id` while the palette is open, else null.
  KWItem* GetGadget(uint32_t id) const;

 private:
  void Periodic();
  // Stores the bar's marks with the time manager; a player takes the new range.
  void StoreBarRange(bool toPlayer);
  // Runs UpdateUI on every other monitor's frame controls after a shared change.
  void RefreshOthers();

  PlayState playState_ = kStopped;
  TimeSliderRecord sliderRecord_;
  bool scrubbing_ = false;
};

class ZPViewControlsPalette : public ZPMonitorPalette {
 public:
  // Gadget ids.
  enum : uint32_t {
    kLayoutCycle = 1,
    kZoomIn = 2,
    kZoomStrip = 3,
    kZoomOut = 4,
    kShowOperator = 5,
    kMakeCurrent = 6,
    kPanStrip = 7,
    kBack = 8,
    kForward = 9,
    kProcessTree = 10,
  };
  // What a report of the zoom strip does.
  enum StripAction : int32_t { kStripNothing = 0, kStripZoom = 1, kStripHome = 2 };
  // Reasons and flags of the strips' reports.
  static constexpr uint32_t kReasonPress = 0x08;
  static constexpr uint32_t kReasonDrag = 0x10;
  static constexpr uint32_t kReasonRelease = 0x20;
  static constexpr uint32_t kMovedFlag = 0x80;
  static constexpr uint32_t kDoubleClickFlag = 0x40;
  static constexpr uint32_t kAllPanesModifier = 0x800;

  static StripAction ZoomStripAction(uint32_t reason);
  // The zoom after a drag of dy on the zoom strip, within [1/m, m]; m below 1 counts as 1,
  // so a stored 0 never divides by zero.
  static double ZoomStripZoom(double zoom, int32_t dy, uint32_t maxZoomLevel);
  // ShowOperator's flags: every pane (2) with the all-panes modifier or a double click, else
  // the current pane (1).
  static int32_t ShowOperatorFlags(uint32_t eventFlags);
  // The layout cycle's state for a stored "MonitorN_ViewPaneMode": 1-6, others show as 1.
  static int32_t ShownPaneMode(int32_t stored);

  explicit ZPViewControlsPalette(int32_t variant = 0);
  // The monitor (0-3) whose panes this palette lays out: 1-3 when the view manager keeps it in
  // that monitor's slot, else 0 (the palette that is none of them serves the first monitor).
  int32_t GetMonitorIndex() const;
  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "ZPViewControlsPalette"; }
  const char* GetName() const override;
  uint32_t GetID() const override { return kPaletteIdViewControls; }
  ZPViewPalettePlacement GetScreenPlacement() const override {
    return {kPaletteViewControls, 0, 0, 0, 0};
  }

  void BuildUI(int32_t x, int32_t y) override;
  void UpdateUI() override;
  int32_t EventHandler(KWPaletteEvent* event) override;
  // A change of the general state or of the active view shows the layout, the history and the
  // process tree again.
  void Notification(uint32_t mask) override;
};

class ZPQualityControlsPalette : public ZPMonitorPalette {
 public:
  // Gadget ids.
  enum : uint32_t { kQualityCycle = 1, kRealTimeUpdates = 2 };
  // The quality cycle's state for "UIGlobalOptions": both are 1-based (a toolkit index of 0
  // would read as "any other value"); a stored value outside 1-4 shows as 1.
  static int32_t ShownQuality(uint32_t uiGlobalOptions);

  explicit ZPQualityControlsPalette(int32_t variant = 0);
  void BuildUI(int32_t x, int32_t y) override;
  void UpdateUI() override;
  int32_t EventHandler(KWPaletteEvent* event) override;
  // Every monitor's copy follows a change made on another one or by the host's commands.
  void Notification(uint32_t mask) override;
  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "ZPQualityControlsPalette"; }
  const char* GetName() const override;
  uint32_t GetID() const override { return kPaletteIdQualityControls; }
  ZPViewPalettePlacement GetScreenPlacement() const override {
    return {kPaletteQualityControls, 0, 0, 0, 0};
  }
};

// The status row of a monitor's viewer area: pointer position, colour under the pointer
// (swatch, RGBA and HSV readouts), the current tool's feedback or else the workspace's name,
// a meter of the cache's memory use, a busy indicator and an icon for logged errors. A
// contextual menu on any gadget switches each part; the choices are kept per monitor. The rest
// of the library reaches it only through the view manager's Info_* entry points.
class ZPInfoPalette : public ZPMonitorPalette {
 public:
  // Gadget ids.
  enum : uint32_t {
    kRule = 1,
    kPosition = 2,
    kSwatch = 3,
    kRGBA = 4,
    kHSV = 5,
    kFeedback = 6,
    kCacheMeter = 8,
    kProgress = 9,
    kErrorIcon = 10,
  };
  // The display settings, in the order of their menu commands (2000 + index).
  enum Setting : int32_t {
    kShowPosition = 0,
    kShowColorPlot = 1,
    kShowColorValues = 2,
    kShowFeedback = 3,
    kShowCacheMeter = 4,
    kShowProgress = 5,
    kShowErrorIcon = 6,
    kRGBPercent = 7,
  };
  static constexpr int32_t kSettingCount = 8;

  explicit ZPInfoPalette(int32_t variant = 0);
  ~ZPInfoPalette() override;
  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "ZPInfoPalette"; }
  const char* GetName() const override;
  uint32_t GetID() const override { return kPaletteIdInfo; }
  ZPViewPalettePlacement GetScreenPlacement() const override {
    return {kPaletteInfo, 0, 0, 0, 0};
  }

  void BuildUI(int32_t x, int32_t y) override;
  void UpdateUI() override;
  int32_t EventHandler(KWPaletteEvent* event) override;
  // The error icon follows the log; a saved or modified workspace redraws its name.
  void Notification(uint32_t mask) override;

  // What the view manager's entry points do to one open palette.
  void SetPos(int32_t x, int32_t y);
  void SetColor(const KWFloatRGB* colour, int32_t force, int32_t range);
  void SetColorPickerActive(int32_t active) { colorPickerActive_ = active; }
  int32_t IsColorPickerActive() const { return colorPickerActive_; }
  void SetFeedback(const char* text);
  void ToggleProgress(int32_t on);
  void AdvanceProgress();
  int32_t GetProgressNesting() const { return busyNesting_; }

  // A setting's live value (the palette's own copy when no settings database exists).
  int32_t GetSetting(Setting setting) const { return *settings_[setting]; }
  void SetSetting(Setting setting, int32_t value) { *settings_[setting] = value; }
  // Runs a command of the contextual menu (2000 .. 2007) as if chosen.
  void Command(uint32_t command);
  // The gadget of `id` while the palette is open, else null.
  KWItem* GetGadget(uint32_t id) const;
  // The contextual menu, null before the first BuildUI and after the window went.
  KWMenu* GetMenu() const { return menu_.get(); }

 private:
  void RefreshCacheMeter();
  void ShowContextMenu(uint32_t gadgetId);

  int32_t* settings_[kSettingCount] = {};
  int32_t fallback_[kSettingCount] = {};
  std::unique_ptr<KWMenu> menu_;
  // While set, only forced colours reach the readouts (the colour picker shows its own).
  int32_t colorPickerActive_ = 0;
  int32_t busyNesting_ = 0;
  // What the gadgets show, so that a palette built anew shows it again.
  KWFloatRGB shownColour_{};
  int32_t shownRange_ = 255;
  bool hasColour_ = false;
  std::string shownPosition_;
  std::string shownFeedback_;
};

// Monitor n's copy of a family.
template <class Family, int32_t N>
class ZPMonitorPaletteCopy final : public Family {
 public:
  ZPMonitorPaletteCopy() : Family(N) {}
};

using ZPFrameControlsPalette1 = ZPMonitorPaletteCopy<ZPFrameControlsPalette, 1>;
using ZPFrameControlsPalette2 = ZPMonitorPaletteCopy<ZPFrameControlsPalette, 2>;
using ZPFrameControlsPalette3 = ZPMonitorPaletteCopy<ZPFrameControlsPalette, 3>;
using ZPFrameControlsPalette4 = ZPMonitorPaletteCopy<ZPFrameControlsPalette, 4>;
using ZPViewControlsPalette1 = ZPMonitorPaletteCopy<ZPViewControlsPalette, 1>;
using ZPViewControlsPalette2 = ZPMonitorPaletteCopy<ZPViewControlsPalette, 2>;
using ZPViewControlsPalette3 = ZPMonitorPaletteCopy<ZPViewControlsPalette, 3>;
using ZPViewControlsPalette4 = ZPMonitorPaletteCopy<ZPViewControlsPalette, 4>;
using ZPQualityControlsPalette1 = ZPMonitorPaletteCopy<ZPQualityControlsPalette, 1>;
using ZPQualityControlsPalette2 = ZPMonitorPaletteCopy<ZPQualityControlsPalette, 2>;
using ZPQualityControlsPalette3 = ZPMonitorPaletteCopy<ZPQualityControlsPalette, 3>;
using ZPQualityControlsPalette4 = ZPMonitorPaletteCopy<ZPQualityControlsPalette, 4>;
using ZPInfoPalette1 = ZPMonitorPaletteCopy<ZPInfoPalette, 1>;
using ZPInfoPalette2 = ZPMonitorPaletteCopy<ZPInfoPalette, 2>;
using ZPInfoPalette3 = ZPMonitorPaletteCopy<ZPInfoPalette, 3>;
using ZPInfoPalette4 = ZPMonitorPaletteCopy<ZPInfoPalette, 4>;


// The frame controls' gadgets. An icon button shows platform image `user` (its user word) in
// its tint and reports a release over it with the pointer's modifiers; the play-range bar and
// the duration display carry their models as custom data. ViewControlsStripFunc is the view
// controls' drag strip.
int32_t MonitorIconButtonFunc(KWCustomEvent* event);
int32_t PlayRangeBarFunc(KWCustomEvent* event);
int32_t DurationDisplayFunc(KWCustomEvent* event);
int32_t ViewControlsStripFunc(KWCustomEvent* event);
// A toggle whose label shows in the colour of its user word (0x00RRGGBB) while it is on.
int32_t ColourToggleFunc(KWCustomEvent* event);
// The tint an icon button draws its icon in (0x00RRGGBB or a style pen); redraws on a change.
void SetIconButtonTint(KWItem* item, uint32_t tint);
uint32_t GetIconButtonTint(KWItem* item);
// The bar's custom data: its model, the value the last pointer event acted on (the model
// forgets it at the release), the cached frames of its lower strip (sorted) and what it drew
// last, so that an update draws only what moved.
struct PlayRangeBarData {
  ZPPlayRangeBar bar;
  ZPPlayRangeBar::Pick eventPick = ZPPlayRangeBar::kPickNone;
  std::vector<int32_t> cached;
  std::vector<ZPPlayRangeBar::Run> runs;
  bool drawn = false;
  int32_t drawnCurrent = 0;
  int32_t drawnIn = 0;
  int32_t drawnOut = 0;
  int32_t drawnHandle = 0;
  std::vector<ZPPlayRangeBar::Run> drawnRuns;
};
// The data under the bar and the duration display; null for another item.
PlayRangeBarData* GetPlayRangeBarData(KWItem* item);
ZPDurationDisplay* GetDurationDisplayModel(KWItem* item);

// The info palette's gadgets, also used by the colour picker's readout. Each custom function
// follows the platform's custom-gadget protocol; every record starts shown.
int32_t InfoTextColumnsFunc(KWCustomEvent* event);
int32_t InfoColorSwatchFunc(KWCustomEvent* event);
int32_t InfoColorValuesFunc(KWCustomEvent* event);
int32_t InfoCacheMeterFunc(KWCustomEvent* event);
int32_t InfoProgressFunc(KWCustomEvent* event);
int32_t InfoErrorIconFunc(KWCustomEvent* event);

// Marks of the info gadgets in KWItem::customKind, so that the setters below touch only
// their own kind of record.
enum InfoGadgetKind : uint32_t {
  kInfoKindText = 0x11500,
  kInfoKindSwatch,
  kInfoKindValues,
  kInfoKindMeter,
  kInfoKindProgress,
  kInfoKindErrorIcon,
};

// The records. The base holds the shown flag every info gadget has.
struct InfoShownData {
  int32_t shown = 1;
};
inline constexpr size_t kInfoTextChars = 255;
struct InfoTextColumnsData : InfoShownData {
  char text[kInfoTextChars + 1] = {};
  // The workspace file and modified flag the empty text last showed ("" none), and the full
  // path handed to the item.
  std::string drawnFile;
  int32_t drawnModified = 0;
  std::string fullPath;
};
struct InfoColorSwatchData : InfoShownData {
  uint32_t rgb = 0;
};
struct InfoColorValuesData : InfoShownData {
  int32_t percent = 0;
  int32_t mode = 0;  // 0 HSV, 1 RGBA
  int32_t percents[4] = {};
  int32_t levels[4] = {};  // R, G, B, A levels; or H, S, V
  double values[4] = {};
  int32_t range = 255;
  int32_t left3[3] = {};
  int32_t left4[4] = {};
};
struct InfoCacheMeterData : InfoShownData {
  char textA[256] = {};
  char textB[256] = {};
  double ratio = -10.0;
};
inline constexpr int32_t kInfoFirstBusyIcon = 20001;
inline constexpr int32_t kInfoLastBusyIcon = 20008;
inline constexpr int32_t kInfoErrorIconId = 13007;
struct InfoProgressData : InfoShownData {
  int32_t active = 0;
  int32_t iconId = kInfoFirstBusyIcon;
  int64_t lastStep = 0;  // GetTimeKW() of the last step or restart
};

// Readouts: the values of `colour` at `range` (the largest level; 1 for float), then a redraw.
void SetInfoColorValues(KWItem* item, const KWFloatRGB* colour, int32_t range);
void SetInfoColorValuesMode(KWItem* item, int32_t rgba);
int32_t GetInfoColorValuesMode(KWItem* item);
void SetInfoColorValuesPercent(KWItem* item, int32_t percent);
int32_t GetInfoColorValuesPercent(KWItem* item);
// The texts a readout shows, left to right; answers how many columns (3 or 4). A text is
// empty where its value is unknown (a negative component).
int32_t InfoColorValuesTexts(const InfoColorValuesData& data, std::string texts[4]);
// The shown flag of any info gadget; redraws.
void SetInfoGadgetShown(KWItem* item, int32_t shown);
int32_t GetInfoGadgetShown(KWItem* item);
// A text-columns gadget's text ('$' starts the next column), cut at 255 characters; redrawn
// only when it changed. Null empties it.
void SetInfoText(const char* text, KWItem* item);
const char* GetInfoText(KWItem* item);
// The swatch's colour: components clamped to 0 .. 1 (NaN as 0), × 255 truncated; redrawn only
// when the packed colour changed.
void SetInfoSwatchColor(KWItem* item, const KWFloatRGB* colour);
uint32_t GetInfoSwatchColor(KWItem* item);
// The meter's usage of `limit` bytes; a change of at most 0.001 and of at most half a
// megabyte keeps what is shown. A limit of 0 or less shows an empty meter.
void SetInfoCacheMeter(int64_t limit, KWItem* item, int64_t usage);
// The busy indicator: on or off (off restarts its timer and redraws it), and one step to the
// next icon when more than 100 ms passed since the last.
void SetInfoProgressActive(KWItem* item, int32_t active);
void AdvanceInfoProgress(KWItem* item);
// The hexcone conversion: hue in [0, 1), saturation and value in [0, 1].
void RGBToHSV(double red, double green, double blue, double* hue, double* saturation,
              double* value);
// A byte count for people: "0B", "1024B", "1.01k", "12.3M", "512G".
std::string FormatByteSize(int64_t bytes);
// Where a readout's columns' texts start (three and four columns across `width`).
void LayoutInfoColorValues(InfoColorValuesData* data, int32_t width);
