#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/cell_editor.h"
#include "platform/ui/gadget.h"

class KWCPalette;
class Timeline;
class TLRubberBand;
class ZPFoldEntry;
class ZPFoldEntryListGad;
struct KWNativeBitmap;

// The custom gadget of the timeline palette, right of the timeline's row list whose visible
// rows it continues. It draws the timeline's time bars (bars, keys, expression text, folder key
// summaries and markers) or, with "GraphView" on, the selected channels' curves; in both modes
// a ruler at the bottom, the time cursor, the soundtrack's waveform and a drag's feedback text.
// Everything goes into one off-screen bitmap copied into the item in one piece; moving the
// current frame repaints only two strips 13 pixels wide.
//
// The drawing state lives in the Timeline (not owned). Main thread only.
class TLTimelineGadget : public KWCGadget, public KWCCellEditor::Listener {
 public:
  TLTimelineGadget(KWCPalette* palette, uint32_t id, Timeline* timeline);
  // The rubber band is owned: a copy would free it twice.
  TLTimelineGadget(const TLTimelineGadget&) = delete;
  TLTimelineGadget& operator=(const TLTimelineGadget&) = delete;
  ~TLTimelineGadget() override;

  int32_t OnSetup(KWCustomEvent* event) override;
  int32_t OnCreate(KWCustomEvent* event) override;
  int32_t OnDestroy(KWCustomEvent* event) override;
  int32_t OnRedraw(int32_t full, int32_t disabled) override;

  // The in-place expression editor's answers come with the gadget's interaction.
  void CellValueChanged(const char* oldText, const char* newText) override;
  void CellValueCanceled(const char* oldText, const char* newText) override;

  // Interaction (timeline_gadget_mouse.cpp). A press decides the gesture: one that hits
  // something goes to the mode's drag handler, one on empty space jumps the time (double
  // click), pans (0x800), drags the soundtrack's offset (0x800 with 0x200), zooms (0x200) or
  // drags a selection box. Each slot answers 1.
  int32_t OnMouseDown(KWCustomEvent* event) override;
  int32_t OnMouseMove(KWCustomEvent* event) override;
  int32_t OnMouseUp(KWCustomEvent* event) override;
  int32_t OnTick(KWCustomEvent* event) override;
  int32_t OnContextualMenu(KWCustomEvent* event) override;
  // Pointer coordinates of press, release, move, tick and context events made relative to
  // the bitmap (the margins taken off).
  void AdjustMouseCoords(KWCustomEvent* event) const;
  // The drag handler of the press's mode (1 graph, 2 time bars), if any.
  int32_t CallCustomFunc(KWCustomEvent* event);
  // The item's pointer shape for what lies under the event's point.
  void ChangeCursor(KWCustomEvent& event);
  // Sets the timeline palette's editor up over `entry`'s expression text.
  void PrepareEditor(ZPFoldEntry* entry);
  // The ticks counted while a row waits for its editor: an armed edit opens a few after now.
  // The shared clock of armed edits (TLEditTicks).
  int32_t GetTickCount() const;
  // One tick for the palette's pending edit: the gadget's own ticks come only while it is
  // pressed, and an armed edit waits for ticks after the release.
  void TickPendingEdit();
  int32_t GetCustomFunction() const { return customFunction_; }
  TLRubberBand* GetRubberBand() const { return rubberBand_.get(); }
  int32_t IsPanning() const { return panning_; }
  int32_t IsZooming() const { return zooming_; }
  int32_t IsAudioDragging() const { return audioDrag_; }

  // Fills the bitmap with the row colour (graph mode's background).
  virtual void DrawCurveBackground();
  // Drawn between the graph's grid and its curves; nothing here, for gadgets built on this.
  virtual void DrawCurveOverlay();

  // The timeline's row list.
  ZPFoldEntryListGad* GetFoldEntryListGad() const;
  Timeline* GetTimeline() const { return timeline_; }
  // The timeline goes first (at the application's end): the gadget draws nothing after.
  void ForgetTimeline() { timeline_ = nullptr; }
  // The off-screen bitmap (null before OnCreate or when it could not be made).
  KWNativeBitmap* GetBitmap() const { return bitmap_; }

  // (Re)makes the bitmap at `depth`, the handle's save bitmap and the cursor's backing store,
  // and sets the timeline's time area and bitmap height; 0 when memory runs out (nothing kept).
  int32_t CreateBitmaps(int32_t depth, int32_t width, int32_t height);
  // Draws everything into the bitmap, as a redraw does before its copy into the item.
  void DrawAll();
  // Steps of the drawing, public for the palette and tests.
  void DrawTimebars();
  void DrawGraph();
  void DrawRuler(uint32_t gridColour);
  void DrawTimeCursor();
  void DrawWaveform();
  void DrawFeedback(int32_t mouseX, int32_t mouseY, int32_t hitCode);
  // A drag shows its feedback text beside the pointer (bitmap coordinates) at every redraw
  // until ClearFeedback; `hitCode` is what its press hit.
  void SetFeedback(int32_t mouseX, int32_t mouseY, int32_t hitCode);
  void ClearFeedback() { feedbackShown_ = false; }
  // The text a drag shows: the cursor's frame, the graph's or a marker's text, a bar's
  // "[in, out]" or a key's "(frame,value)"; empty when there is none.
  std::string FeedbackText(int32_t hitCode) const;
  // Removes the cursor drawn last, from the saved pixels.
  void RemoveTimeCursor();
  // A drag (pan, zoom, band or a press on a bar or key) is under way: the cursor moves with
  // a full redraw.
  void SetDragging(int32_t on) { dragging_ = on; }
  int32_t IsDragging() const { return dragging_; }
  double GetCursorX() const { return cursorX_; }

  // The process-wide time-basedness remembered at the last graph redraw (-1 before any).
  static int32_t& RememberedTimeBased();

  // Drawing primitives into the bitmap: lines clipped to the bitmap (spacing 0 solid, 1 every
  // other pixel, 3 one in four), the same clipped to the time area, 7 × 7 key boxes, the
  // tangent handle's diamond, a filled rectangle and a dotted rectangle.
  void SpacedLine(double x1, double y1, double x2, double y2, int32_t spacing, uint32_t colour);
  void TimeAreaLine(double x1, double y1, double x2, double y2, int32_t spacing,
                    uint32_t colour);
  void KeyBox(int32_t x, int32_t y, uint32_t colour);
  void FilledKeyBox(int32_t x, int32_t y, uint32_t colour);
  void TangentHandle(int32_t x, int32_t y, uint32_t colour);
  void FillBand(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
  void DottedRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t spacing,
                  uint32_t colour);
  // Text at (x, y) clamped into the bitmap (unless `noClamp`), in `pen` on `background`.
  void DrawText(int32_t x, int32_t y, const char* text, uint32_t pen, bool noClamp = false);

 private:
  void DrawSplines();
  void DrawBevel(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                 bool media);
  void DrawFolderSummary(ZPFoldEntry* entry, int32_t keyY, bool active);
  void FreeDrawing();

  Timeline* timeline_;
  int32_t customFunction_ = 0;
  std::unique_ptr<TLRubberBand> rubberBand_;
  int32_t dragging_ = 0;
  KWNativeBitmap* bitmap_ = nullptr;
  KWNativeBitmap* handleSave_ = nullptr;
  std::unique_ptr<int32_t[]> cursorStore_;
  double cursorX_ = 0;
  bool cursorDrawn_ = false;
  int32_t cursorLineBottom_ = 0;
  bool feedbackShown_ = false;
  int32_t feedbackX_ = 0;
  int32_t feedbackY_ = 0;
  int32_t feedbackHit_ = 0;
  // Gesture state of the interaction.
  int32_t panning_ = 0;
  int32_t zooming_ = 0;
  int32_t audioDrag_ = 0;
  int32_t scrubbing_ = 0;
  uint32_t savedEditStatus_ = 0;
  double savedRate_ = 0;
  int32_t zoomX_ = 0;
  double zoomFrame_ = 0;
  int32_t zoomY_ = 0;
  double zoomValue_ = 0;
  double zoomYTop_ = 0;
  double zoomBottomValue_ = 0;
  // The ticks of presses held, the time the armed expression edit waits for.
};

// The gadget's contextual menu for the code of the last press (none for most codes), and the
// command chosen from it; `data` is the chosen item's (an interpolation preset's index).
void ShowTimelineContextMenu(TLTimelineGadget* gadget);
void TimelineContextMenuCallback(TLTimelineGadget* gadget, uint32_t command, uintptr_t data);
// The commands of the menu that are the gadget's own.
inline constexpr uint32_t kTLMenuInterpolation = 10001;
inline constexpr uint32_t kTLMenuResetTangents = 10002;
inline constexpr uint32_t kTLMenuEditValue = 10003;
inline constexpr uint32_t kTLMenuEaseIn = 10004;
inline constexpr uint32_t kTLMenuEaseOut = 10005;
inline constexpr uint32_t kTLMenuEaseBoth = 10006;
inline constexpr uint32_t kTLMenuKeyframeMath = 10007;
inline constexpr uint32_t kTLMenuMarkerDialog = 10008;
inline constexpr uint32_t kTLMenuRemoveMarker = 10009;
inline constexpr uint32_t kTLMenuRemoveAllMarkers = 10010;
inline constexpr uint32_t kTLMenuLockMarkers = 10011;
inline constexpr uint32_t kTLMenuUnlockMarkers = 10012;
inline constexpr uint32_t kTLMenuEditExpression = 0x3300;
// A preset of the interpolation submenu comes back as this plus its index (the platform's
// contextual menu answers a command alone).
inline constexpr uint32_t kTLMenuInterpolationPreset = 10100;

// Refreshes the timeline's gadget; nothing without one. Every model change ends here.
void RedrawTimeline(Timeline* timeline);
// Moves the cursor to the timeline's current frame without a full redraw.
void QuickDrawTimeline(Timeline* timeline);
// Sets the timeline palette's time slider from the frame range and the view.
void UpdateGraphSlider(Timeline* timeline);
// Only the time slider's readout of the current time, after a change of the time units.
void UpdateTimeReadout(Timeline* timeline);
// The value axis fitted to every selected channel's values.
void ScaleYAxisToFitAll(Timeline* timeline);
// Fits the value axis to [min, max] (nothing when nothing was measured).
void TLFitYAxis(Timeline* timeline, double max, double min);
// The fit before every graph redraw: with "AutoYScale" on, or when the first selected channel's
// display information changed since the last one, the value axis fits the selected channels.
void TLAutoFitYAxis(Timeline* timeline);
// Zooms the value axis by 1.1 (direction > 0) or 0.9 (< 0), kept within 0.05 .. 100.
void ZoomYAxis(Timeline* timeline, double direction);
// The ruler's label frames over the visible time for the "TimeUnits" preference `units`
// (3: every label one frame earlier, with one more at frame 0 when the first would be 0).
std::vector<int32_t> TLRulerFrames(const Timeline* timeline, int32_t units);
// The graph's grid step for a Y scale: 1, 5, 10, 20, 40 …, the first whose lines lie at least
// 40 pixels apart; 0 for a scale that is not positive and finite.
double TLGridStep(double yScale);
// The grid values of the graph at the timeline's Y scale and top, for a bitmap `height` high:
// at most 40, none when the scale is not positive and finite.
std::vector<double> TLGridValues(const Timeline* timeline, int32_t height);
// The waveform's column [min, max] of one channel (0 the first, 1 the second) over `count`
// samples from global sample `start`; both start at 0, samples outside the buffer count 0.
void TLWaveformColumn(int64_t start, int64_t count, int32_t channel, int32_t* min, int32_t* max);
