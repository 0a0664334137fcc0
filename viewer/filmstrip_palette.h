#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "palettes/view_palette.h"

struct KWCustomEvent;
struct KWItem;
struct KWMenu;
class ZPFilmstripView;
class ZPOperator;
class ZPView;
class ZPViewPane;

// Flag bits of the filmstrip's "Flags" setting; 0x10 has no name and is not written.
inline constexpr uint32_t kFilmstripVertical = 0x1;
inline constexpr uint32_t kFilmstripShowEdits = 0x2;
inline constexpr uint32_t kFilmstripTimecode = 0x4;
inline constexpr uint32_t kFilmstripShowCurrFrame = 0x8;
inline constexpr uint32_t kFilmstripSeconds = 0x10;

// Gadgets of the filmstrip palette: the menu button, step down and up, the scroll bar over
// the whole range and the area the cells lie in.
inline constexpr uint32_t kFilmstripMenuButton = 1;
inline constexpr uint32_t kFilmstripStepDown = 2;
inline constexpr uint32_t kFilmstripStepUp = 3;
inline constexpr uint32_t kFilmstripScroller = 4;
inline constexpr uint32_t kFilmstripCellArea = 100;

// Items of the filmstrip's menu.
enum ZPFilmstripMenuItem : uint32_t {
  kFilmstripScale8 = 1,  // 1-5: Scale 8, 20/3, 5, 4, 3
  kFilmstripScale3 = 5,
  kFilmstripHorizontal = 7,
  kFilmstripVerticalItem = 8,
  kFilmstripTimecodeItem = 11,
  kFilmstripPreRender = 12,
  kFilmstripShowCurrFrameItem = 13,
  kFilmstripStepDownItem = 15,
  kFilmstripStepUpItem = 16,
  kFilmstripCentre = 17,
  kFilmstripFrames1 = 19,  // 19-22: steps of 1, 2, 5, 10 frames
  kFilmstripFrames10 = 22,
  kFilmstripSeconds1 = 23,  // 23-26: steps of 1, 2, 5, 10 seconds
  kFilmstripSeconds10 = 26,
};

// The height of the timecode band under each thumbnail, and the scroll bar's thickness.
inline constexpr int32_t kFilmstripBandHeight = 12;
inline constexpr int32_t kFilmstripScrollerThickness = 16;

// The filmstrip: a row (or column) of thumbnails of the current view's display operator at
// regular steps through the time range, each a cell (a pane of the view manager holding a
// ZPFilmstripView) filled asynchronously by the process manager, with an optional timecode
// band under each thumbnail and a scroll bar over the whole range. Clicking or dragging a
// cell moves the current time. The step counts frames, or seconds with 29.97 fps drop-frame
// counting. Where the strip starts is kept by the current view, so that every view has its
// own place in it.
//
// The view manager owns it, docks it on the monitor whose "Palettes" preference has 0x2 and
// asks it for its thickness. It opens only once the user asked for it ("Visible" starts 0).
// Main thread only.
class ZPFilmstripPalette : public ZPViewPalette {
 public:
  // One thumbnail: its pane in the cell area and the view in it (null when none could be
  // made). The pane owns the view; the view manager owns the pane.
  struct Cell {
    ZPViewPane* pane = nullptr;
    ZPFilmstripView* view = nullptr;
  };

  ZPFilmstripPalette();
  ~ZPFilmstripPalette() override;

  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "ZPFilmstripPalette"; }
  const char* GetName() const override;
  uint32_t GetID() const override { return kPaletteIdFilmstrip; }
  ZPViewPalettePlacement GetScreenPlacement() const override {
    return {kPaletteFilmstrip, 0, 0, 0, 0};
  }
  // While forced to float.
  ZPViewPalettePlacement GetWindowPlacement() const override {
    return {kPaletteFloating, 10, 0, 0, 0};
  }
  void BuildUI(int32_t x, int32_t y) override;
  void UpdateUI() override;
  int32_t EventHandler(KWPaletteEvent* event) override;
  void DestroyUI() override;
  void Notification(uint32_t mask) override;

  // What the view manager lays out around: the strip's thickness across its length, and the
  // width the palette has (the scroll bar's room is taken off, never below 0).
  int32_t GetThickness() const;
  void SetAvailableWidth(int32_t width);
  int32_t GetAvailableWidth() const { return availableWidth_; }

  // Steps are counted in units: frames, or seconds while the step counts seconds (at the time
  // manager's rate).
  int32_t FramesToUnits(int32_t frames) const;
  int32_t UnitsToFrames(int32_t units) const;
  // The same in seconds at `rate`: n is the rate rounded half away from zero (a rate that is
  // not above 0, or n = 0, answers 0); at 29.97 fps whole minutes count drop-frame.
  static int32_t FramesToSeconds(int32_t frames, double rate);
  static int32_t SecondsToFrames(int32_t seconds, double rate);

  // The current view's player frame while it plays, else the time manager's frame.
  int32_t GetCurrentFrame() const;
  // The time manager's total time in frames.
  int32_t GetTotalFrames() const;
  // Moves the time manager's time to `frame` at its rate and delivers the notifications.
  void GotoFrame(double frame, int32_t interactive);
  // The current view's first step shown (0, and nothing kept, without a current view).
  int32_t GetStartPosition() const;
  void SetStartPosition(int32_t start);

  // The settings, with damaged values read as their sound ones.
  uint32_t GetFlags() const { return *flags_; }
  void SetFlags(uint32_t flags) { *flags_ = flags; }
  double GetScale() const;
  void SetScale(double scale) { *scale_ = scale; }
  int32_t GetZoom() const;
  void SetZoom(int32_t zoom) { *zoom_ = zoom; }
  int32_t GetDisplayedFrames() const;
  void SetDisplayedFrames(int32_t count) { *displayedFrames_ = count; }
  bool IsVertical() const { return (*flags_ & kFilmstripVertical) != 0; }
  bool InSeconds() const { return (*flags_ & kFilmstripSeconds) != 0; }
  bool HasTimecode() const { return (*flags_ & kFilmstripTimecode) != 0; }

  // Thumbnail and cell size from the display operator's (or the current view's) output at
  // the current frame; 640 / Scale × 480 / Scale without one.
  void ComputeCellSize();
  int32_t GetThumbnailWidth() const { return thumbWidth_; }
  int32_t GetThumbnailHeight() const { return thumbHeight_; }
  int32_t GetCellWidth() const { return cellWidth_; }
  int32_t GetCellHeight() const { return cellHeight_; }
  // "DisplayedFrames" (at least 1) reduced until the cells fit a monitor of that size less 50
  // pixels along the strip; never below one cell.
  void FitDisplayedFrames(int32_t monitorWidth, int32_t monitorHeight);

  // The start that shows the current frame in the middle cell; `fromMenu` keeps the last
  // frame inside the strip near the end (the menu's centring), the notification's does not.
  int32_t CentredStart(bool fromMenu) const;
  void CentreOnCurrentFrame(bool fromMenu);

  // Cells (filmstrip_view.cpp). Made anew for the cell area's size; all or one (`index`,
  // -1: all) asked for their frames again, the process manager aborted first with `abort`.
  void CreateCells();
  void DeleteCells();
  void RefreshCells(int32_t index, bool abort);
  // Renders the whole range through the first cell to fill the cache, then the start again.
  void StartPreRender();
  void StopPreRender() { preRenderPosition_ = -1; }
  // A thumbnail of `view` arrived (or not: `status` other than 0): the pre-render pass goes on.
  void ThumbnailDone(ZPFilmstripView* view, int32_t status);
  int32_t GetPreRenderPosition() const { return preRenderPosition_; }
  const std::vector<Cell>& GetCells() const { return cells_; }
  // The cell of `view`, or null when it is none of this palette's (any more).
  const Cell* FindCell(const ZPView* view) const;
  // The timecode bands, drawn into the cell area (with the timecode only).
  void DrawTimecodeBands();
  // The scroll bar's range, marker and position from the start and the current frame.
  void UpdateScrollBar();
  // The menu's checks and enabling, and the step buttons'.
  void UpdateMenu();
  KWMenu* GetMenu() const { return menu_.get(); }
  ZPOperator* GetDisplayOperator() const { return displayOperator_; }
  KWItem* GetCellArea() const { return area_; }
  // Inside BuildUI: laying out panes meanwhile must not open the palette a second time.
  bool IsBuildingUI() const { return buildingUI_; }
  // The cell area's events: sized, closed, shown, redraw and the pointer, routed to the
  // cell under it.
  static int32_t CellAreaEvent(KWCustomEvent* event);

 private:
  void HandleCellAreaEvent(KWCustomEvent* event);
  void HandleMenu(uint32_t item);
  void HandleScroller(KWItem* item, uint32_t reason);
  void ChangeStep(int32_t step);
  void UseSeconds(bool seconds, int32_t step);
  // Closes the palette and opens it again with its new layout; `relayout` lays out the
  // filmstrip monitor's panes first.
  void Rebuild(bool relayout);
  // The start rounded down to a multiple of the step.
  void AlignStart();
  ZPViewPane* CellPaneAt(int32_t x, int32_t y) const;
  // Queues the request of cell `index` for `frame` (priority 3; `minimumRunTime` 0: the
  // manager's default).
  void QueueThumbnail(size_t index, double frame, int32_t minimumRunTime);
  void RefreshCell(size_t index);

  // The settings' live values and their stand-ins without a settings database.
  uint32_t* flags_ = nullptr;
  double* scale_ = nullptr;
  int32_t* displayedFrames_ = nullptr;
  int32_t* zoom_ = nullptr;
  uint32_t ownFlags_ = 7;
  double ownScale_ = 5.0;
  int32_t ownDisplayedFrames_ = 4;
  int32_t ownZoom_ = 1;

  int32_t thumbWidth_ = 128;
  int32_t thumbHeight_ = 96;
  int32_t cellWidth_ = 128;
  int32_t cellHeight_ = 96;
  int32_t bandHeight_ = 0;
  int32_t availableWidth_ = 0;
  std::unique_ptr<KWMenu> menu_;
  ZPOperator* displayOperator_ = nullptr;
  std::vector<Cell> cells_;
  int32_t preRenderPosition_ = -1;
  KWItem* area_ = nullptr;
  // The cell pane a press went to (until its release) and the one the pointer is over.
  ZPViewPane* pressedPane_ = nullptr;
  ZPViewPane* hoverPane_ = nullptr;
  // The last marker move of the scroll bar moved the time interactively.
  bool markerInteractive_ = false;
  bool buildingUI_ = false;
};
