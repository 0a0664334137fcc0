#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "palettes/view_palette.h"
#include "platform/kwclass/base.h"
#include "platform/kwclass/hook.h"

class ChannelHeader;
struct KWBitmap;
struct KWCustomEvent;
struct KWFileSpec;
struct KWMenu;
struct KWNativeBitmap;
struct KWTimeValue;
struct ZPOutputMetrics;
struct ZPTrackerNode;
class KWCList;
class TrackerInstruction;
class ZPBitmapCacheEntry;
class ZPChannel;
class ZPChannelBase;
class ZPChannelFolder;
class ZPOverlay;
class ZPRouteDesc;
class ZPTracker;
class ZPTrackerContext;
class ZPTrackerObject;
class ZPView;
template <typename T>
struct KWRectT;
enum KWLONGCOLOR : uint32_t;

// The tracker and stabilizer palette: it works on the tracker context attached to it, creates
// the trackers for the context's target objects, runs the frame-by-frame analysis through the
// render queue and writes each frame's result into the target objects. The view manager owns
// the one instance. It is offered keys before the current tool. It docks in the tracker
// container, or floats.
//
// Main thread only.
class ZPTrackerPalette : public ZPComponentPalette {
 public:
  ZPTrackerPalette();
  // Forgets the pending analysis request, so that a late completion does nothing.
  ~ZPTrackerPalette() override;

  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "ZPTrackerPalette"; }
  const char* GetName() const override;
  uint32_t GetID() const override { return kPaletteIdTracker; }
  ZPViewPalettePlacement GetScreenPlacement() const override { return {kPaletteTracker, 0, 0, 0, 0}; }
  int32_t CanShowAdditionalControls() override { return DefaultCanShowAdditionalControls(); }

  void Notification(uint32_t mask) override;
  // The window's gadgets (tracker/tracker_palette_ui.cpp).
  void BuildUI(int32_t x, int32_t y) override;
  // The layout in the view manager's screen strip (BuildUI builds it in screen mode).
  void BuildUI_ScreenMode();
  void UpdateUI() override;
  int32_t EventHandler(KWPaletteEvent* event) override;
  // What the window shows, from the palette's state; UpdateUI puts it into the gadgets.
  struct UIState {
    bool stopBackward = false;  // the stop button in place of track backward
    bool stopForward = false;
    bool hasTrackers = false;
    bool noTrackingEnabled = false;
    bool noTrackingChecked = false;
    bool kindEnabled[3] = {};  // position, scale, rotation
    bool kindChecked[3] = {};
    bool tracksEnabled = false;
    int32_t tracksChoice = 0;  // the 1-based entry of the available-tracks popup, 0 none
    bool optionEnabled = false;
    bool trackerEnabled = false;  // the gadgets of the current tracker
    bool lockEnabled = false;
    int32_t refMode = 1;
    int32_t apply = 1;
    int32_t lock = 1;
    int32_t tolerance = 0;
    int32_t option = 0;
    std::string headline;
  };
  UIState ComputeUIState();
  // A gadget's action with its value (cycles from 1); `wasRunning` tells whether an analysis
  // ran before the event stopped it. 1 when the gadget is the palette's.
  int32_t HandleGadget(uint32_t id, int32_t value, uint32_t reason, bool wasRunning);
  // Clears (or, with `reset`, resets) the tracking data of the selected trackers.
  void ClearTracking(bool reset);
  // The options menu's file commands (also the window's load and save buttons through the
  // file-kind dialog).
  static constexpr int32_t kMenuSaveSetup = 14;
  static constexpr int32_t kMenuLoadSetup = 15;
  static constexpr int32_t kMenuSaveShift = 16;
  static constexpr int32_t kMenuLoadShift = 17;
  static constexpr int32_t kMenuSaveTrack = 18;
  static constexpr int32_t kMenuLoadTrack = 19;
  // Asks for the file and runs the command; a cancelled request does nothing. `fromDialog`
  // offers the track or shift files' own filter text in place of the tracker files'.
  void FileCommand(int32_t item, bool fromDialog);
  // The window's load or save button: the file-kind dialog, then its command. The kind chosen
  // (1 set-up, 2 track, 3 shift), 0 when cancelled.
  int32_t FormatCommand(bool save);
  // The file a command works on, asked in the palette's load or save folder (which then takes
  // the chosen folder); null when cancelled.
  KWFileSpec* AskTrackerFile(bool save, uint32_t filterText, const char* extension,
                             const std::string& prompt);
  // The options menu behind the menu button (gadget 16), made anew by BuildUI; its item
  // numbers are its commands.
  void Make_Options_Menu();
  // Check marks and enabled items from the palette's state; hands the menu to gadget 16.
  void Set_Menu();
  // Forgets the menu (the window is going).
  void DeleteOptionsMenu();
  const KWMenu* GetOptionsMenu() const { return optionsMenu_; }
  // An options menu item's action; 1 when the item is the menu's.
  int32_t HandleMenuItem(int32_t item);
  // "TrackerShowMatch" toggled: the viewer shows or hides, the selected trackers keep or free
  // their match images.
  void ToggleShowMatch();
  // Selects every tracker (the first becomes current when there is none) or none.
  void SelectAllTrackers(bool all);
  // The colour swatch of the screen layout.
  static constexpr uint32_t kSwatchGadget = 39;
  void SetBoxColor(int32_t number, uint32_t colour);
  // Every selected tracker takes `colour` (0x00RRGGBB) as its box colour.
  void SetSelectedBoxColor(uint32_t colour);
  // The colour picker on the current tracker's box colour (black without one); when accepted
  // the selected trackers take it. 1 when accepted.
  int32_t PickBoxColor();
  // The swatch's colour becomes the selected trackers' box colour.
  void TakeSwatchColor();
  // The custom gadgets' drawing and pointer functions: the headline, the window's section
  // titles and the match-image viewer (which finds the images through its item's user word,
  // the palette).
  static int32_t HeadlineCustomFunc(KWCustomEvent* event);
  static int32_t SectionTitleCustomFunc(KWCustomEvent* event);
  static int32_t MatchViewerCustomFunc(KWCustomEvent* event);
  // The match-image viewer.
  static constexpr uint32_t kMatchViewerGadget = 20;
  static constexpr int32_t kMatchImagesPerSecond = 30;
  // The match images of the current tracker, or null.
  const KWCList* CurrentMatchImages() const;
  // The periodic event: the next image of a playing match viewer; false when none plays.
  bool TickMatchViewer();
  // Non-zero when a tracker took the key.
  virtual int32_t KeyHit(int32_t character, int32_t key, uint32_t flags);

  // Non-zero while the attached context analyses; the view panes then ignore the mouse.
  virtual int32_t Is_Analyzing();
  // Mouse input in a view, document coordinates: non-zero when a tracker took the event (a
  // press starts a drag; the panes also offer wheel events through MouseDown). MouseUp is
  // non-zero when a tracker drag ended.
  virtual int32_t MouseDown(ZPView* view, double x, double y, uint32_t flags);
  // Whether a press in `view` that took no tracker is kept from the current tool: while the
  // trackers lie on the point that tool edits, a click beside them must not move the point.
  bool KeepsPressFromTool(ZPView* view) const;
  virtual int32_t MouseMove(ZPView* view, double x, double y, uint32_t flags);
  virtual int32_t MouseUp(ZPView* view);
  // Redraws the trackers' overlay in `view`.
  virtual void UpdateOverlay(ZPView* view);

  // ---- Contexts and the tracker set ----

  // Attaches `context` (null detaches) at `frame`; refused while the attached context has
  // trackers.
  virtual void Set_Context(ZPTrackerContext* context, double frame);
  ZPTrackerContext* Get_Context() const { return context_; }
  // Lets go of the attached context, keeping its trackers: its analysis stops and its
  // overlay is erased.
  void LeaveContext();
  // `context` is being destroyed: detached at frame 0, whatever trackers it had.
  void DetachDestroyedContext(ZPTrackerContext* context);
  // The workspace tree's changing hook: a context whose trackers, target folder or analysed
  // operator go with an operator is let go of as a destroyed one is.
  void TreeChanging(KWCHook* hook);
  void Update_State();
  // The palette frame: whole frames, a fraction of 0.95 or more rounding up.
  void Set_Frame(double frame);
  double Get_Frame() const { return frame_; }
  // The frame before palette frame `frame`, whose analysis was interrupted.
  void SetFrameWhenAborted(double frame);
  // The kinds the context can track now (`list`: a List of ZPAvailableTrack to copy, or null).
  virtual void Set_Available_Tracks(uint32_t kinds, int32_t count, int32_t objectOption,
                                    void* list);
  // Iterates the target objects: 1 with the next object and its cookie (index + 1), 0 at the
  // end.
  int32_t GetNextTrackerInfo(ZPTrackerObject** object, void** cookie);
  // The active flag of a tracker's channel folder; other folders answer 0.
  int32_t GetEnableState(ChannelHeader* folder);
  void SetEnableState(ChannelHeader* folder, int32_t state);
  void Select(ChannelHeader*) {}
  ZPTracker* Next_Tracker(ZPTrackerNode** iterator);
  ZPTracker* Next_Selected_Tracker(ZPTrackerNode** iterator);
  // Deletes the tracker whose cookie (index + 1) GetNextTrackerInfo gave.
  void Delete_Tracker(void* cookie);
  virtual void Delete_All_Trackers();
  // Creates, pairs or unpairs the trackers for `kinds` (0x1 position, 0x2 scale, 0x4
  // rotation); 0 without a context.
  int32_t Create_Trackers(uint32_t kinds);
  // Shows or hides the target objects ("TrackerHideObjects").
  void ToggleHideObjects();

  // ---- Undo records ----

  // A channel undo item under the text `textId`; `first` non-zero opens a new entry.
  void Backup_Channel(uint32_t textId, ZPChannel* channel, int32_t first);
  void Backup_Tracker(uint32_t textId, ZPTracker* tracker, int32_t first);
  void Backup_Selected_Trackers(uint32_t textId);
  void Backup_All_Trackers(uint32_t textId);
  // Sends 0x40000 (flag non-zero) or 0x80000 and processes the notifications.
  void Channel_Changed(int32_t flag);
  void Update_TimelineList();
  // Deletes the overlay without erasing it.
  void DestroyOverlay();
  void DestroyUI() override { DestroyOverlay(); }
  void Refresh_Overlay(ZPView* view);

  // ---- Applying tracks (tracker/apply_track.cpp) ----

  // Writes frame `frame` of every selected tracker into its target object.
  void Apply_Track(double frame);
  // Apply_Track for every whole frame from `from` to `to` (negative: the tracker's first and
  // last shift keys); with `notify`, 0x40000 is sent and processed at the end.
  void Reapply_Track(ZPTracker* tracker, double from, double to, int32_t notify);
  // A channel changed elsewhere (channel undo, lists, timeline): a tracker's shift channel
  // re-applies that tracker's track.
  void ChannelChanged(ZPChannelBase* channel, int32_t notify);

  // ---- Analysis control (tracker/tracking_control.cpp) ----

  // The starts of an analysis the gadgets and keys call. Each first stops a running analysis
  // and aborts the render queue; it starts only with a selected tracker and, except the
  // tolerance change, only when none was running before.
  void TrackOneFrameBackward();  // gadget 6
  void TrackBackward();          // gadget 7
  void TrackForward();           // gadget 8
  void TrackOneFrameForward();   // gadget 9
  void TrackNextFrameKey();      // key 319
  void RetrackAfterTolerance();  // gadget 14, end of its drag
  // Queues the source image of `frame`, or stops when `frame` leaves the play range.
  void Analyze(double frame);
  // A rendered source image of palette frame `frame`.
  void AnalyseImage(KWCShdPtr<ZPBitmapCacheEntry> image, double frame);
  // Runs the passes of all selected trackers on one image of palette frame `frame`; the next
  // frame to render, or -1 when the analysis has ended.
  double Do_Analyze(KWBitmap* bitmap, double frame);
  void Stop_Analyzing();
  // Releases the pending request.
  void ResetInstruction();
  // The source bitmap at a palette frame, rendered synchronously; null without a source.
  KWCShdPtr<ZPBitmapCacheEntry> GetSourceBitmapPacket(double frame);
  // The source rectangle in tracker coordinates {left, top, width, height}.
  void GetSourceSize(double frame, KWRectT<long>* rect);
  // The source's output metrics at the palette frame; every correlator takes their transform.
  void GetOutputMetrics(ZPOutputMetrics* metrics);
  // The end frame of a run until the play range ends.
  static constexpr double kEndOfPlayRange = 2147483647.0;
  double GetStep() const { return step_; }
  double GetAnalysisFrame() const { return analysisFrame_; }
  double GetEndFrame() const { return endFrame_; }
  void SetEndFrame(double frame) { endFrame_ = frame; }
  ZPTracker* GetAnalysedTracker() const { return analysedTracker_; }
  const KWCShdPtr<TrackerInstruction>& GetPendingInstruction() const { return pending_; }

  // ---- Overlay and magnifier (tracker/tracker_overlay.cpp) ----

  // The drawing steps of UpdateOverlay, in view pixels of the context's view at the palette
  // frame; open to tests that draw into an overlay of their own.
  void Draw_Path(ZPOverlay* overlay, ZPTracker* tracker, uint32_t colour);
  void Draw_Reference(ZPOverlay* overlay, ZPTracker* tracker, uint32_t colour);
  void Draw_Track(ZPOverlay* overlay, ZPTracker* tracker, uint32_t colour);
  void Draw_Cross(ZPOverlay* overlay, ZPTracker* tracker, uint32_t colour, double x, double y);
  // A 5 × 5 handle around (x, y).
  static void Draw_Handle(ZPOverlay* overlay, uint32_t colour, double x, double y,
                          int32_t filled);
  // The decimal digits of `number` (1 to 99,999,999) in the seven-row font, top-left at (x, y).
  static void Draw_Number(ZPOverlay* overlay, uint32_t colour, double x, double y,
                          int32_t number);
  // Where the line (x1, y1)→(x2, y2) (view pixels) leaves the tracker's search box; the start
  // point when it crosses no side.
  void Line_Rect_Clip(double x1, double y1, double x2, double y2, ZPTracker* tracker, double* x,
                      double* y);
  // Paints the magnified source around `area` ({left, top, width, height} in tracker
  // coordinates) into `display`; 1 when something was drawn.
  int32_t Draw_Magnify(ZPView* view, KWBitmap* source, KWNativeBitmap* display,
                       KWRectT<long>* area);
  // Replaces the overlay by the magnifier over `area` in the context's view.
  void ShowMagnifier(KWRectT<long>* area);
  // The magnification Draw_Magnify uses in `view`: the larger of "MagnifyLevel" and the zoom.
  double MagnifyZoom(ZPView* view) const;

  // ---- Mouse and keys (tracker/tracker_mouse.cpp) ----

  // Hit parts: 0 nothing, 1 reference box without the magnifier, 2 reference box, 3-10 its
  // handles (top-left, top, top-right, left, right, bottom-left, bottom, bottom-right), 11
  // search box, 12-19 its handles in the same order, 20 a point of the motion path.
  static constexpr int32_t kPartPath = 20;
  // Hit-tests one tracker at a document point; sets the hover part and the cursor. A point
  // well inside a box is that box however small the view shows it; its handles lie around
  // its edges.
  void Check_Mouse_Pos(ZPTracker* tracker, double x, double y);
  // A new tracker's boxes made large enough to hold a feature where the context's view shows
  // them, and to be grabbed inside its handles; the defaults when they already are.
  void FitBoxToView(ZPTracker* tracker);
  int32_t GetHoverPart() const { return hoverPart_; }
  int32_t GetDragMode() const { return dragMode_; }
  uint32_t GetCursorId() const { return cursorId_; }
  // The cursor shown over a hit part.
  static uint32_t PartCursor(int32_t part);
  // Resizes the box {left, top, right, bottom} for a handle part (3-10 or 12-19) by the mouse
  // delta; flags 0x200 (about the centre) and 0x400 (proportions).
  static void ResizeBox(int32_t part, double dx, double dy, uint32_t flags, double box[4]);
  // A move limited to horizontal, vertical or diagonal.
  static void ConstrainDelta(double* dx, double* dy);
  // Shows in the timeline the channels the current drag edits.
  void UpdateDisplayedChannel(ZPRouteDesc* route);
  // The periodic tick during a press: the magnifier comes on the second one.
  void TickMagnifier();

  // ---- Tracker files (tracker/tracker_files.cpp) ----

  // Each takes over `spec` and frees it. Failures go to the user through the message sink;
  // saves replace their target only once everything was written.
  void Save_Setup(KWFileSpec* spec);
  void Load_Setup(KWFileSpec* spec);
  void Save_Track(KWFileSpec* spec, ZPTracker* tracker);
  void Load_Track(KWFileSpec* spec, ZPTracker* tracker);
  void Save_Shift(KWFileSpec* spec, ZPTracker* tracker);
  void Load_Shift(KWFileSpec* spec, ZPTracker* tracker);
  // The readers over a file's text (also the fuzz target's entries).
  void LoadSetupText(std::string_view text);
  void LoadTrackText(std::string_view text, ZPTracker* tracker);
  void LoadShiftText(std::string_view text, ZPTracker* tracker);
  // The writers' texts; false when nothing can be written (no context or tracker).
  bool SetupText(std::string* out);
  bool TrackText(ZPTracker* tracker, std::string* out);
  bool ShiftText(ZPTracker* tracker, std::string* out);
  // The channel dump of a channel or folder under `path`; H is the source height at frame 0.
  void Write_Channels(std::string* out, ZPChannelBase* channel, const std::string& path,
                      double H);
  // The channel of `folder` that the path words of `path` lead to; null when none.
  static ZPChannel* FindChannelByPath(ZPChannelFolder* folder, std::string_view path);
  static bool ParseBool(const char* text);
  // directory + name, with "." + extension when the name has no dot.
  static std::string AddMissingExtension(const std::string& directory, const std::string& name,
                                         const char* extension);

  // ---- Settings ----

  // The display and analysis options ("Flags", stored as the names of its bits; 0x4000 has
  // no name and lasts for the run).
  static constexpr uint32_t kFlagShowBoxes = 0x100;
  static constexpr uint32_t kFlagShowPaths = 0x200;
  static constexpr uint32_t kFlagShowMatch = 0x400;
  static constexpr uint32_t kFlagHideObjects = 0x800;
  static constexpr uint32_t kFlagShowCross = 0x2000;
  // A failed match re-anchors the reference at the frame before and is tried once more.
  static constexpr uint32_t kFlagRetryFromPrevious = 0x4000;
  static constexpr uint32_t kFlagAutoPan = 0x8000;
  static constexpr uint32_t kDefaultFlags = 0xAF00;
  static constexpr int32_t kBoxColors = 16;
  static constexpr int32_t kDirectorySize = 512;
  uint32_t GetFlags() const { return *flags_; }
  void SetFlags(uint32_t flags) { *flags_ = flags; }
  // The box colour of tracker `number` (1-based; numbers past 16 wrap).
  uint32_t GetBoxColor(int32_t number) const;
  int32_t GetMagnifyLevel() const { return *magnifyLevel_; }
  uint32_t GetMagnifyMode() const { return *magnifyMode_; }
  void SetMagnifyMode(uint32_t mode) { *magnifyMode_ = mode; }
  void SetMagnifyLevel(int32_t level) { *magnifyLevel_ = level; }
  static constexpr uint32_t kMagnifyNone = 0;
  static constexpr uint32_t kMagnifyNormal = 1;
  static constexpr uint32_t kMagnifyContrast = 2;
  static constexpr uint32_t kMagnifyEdge = 3;
  const char* GetLoadDirectory() const { return loadDirectory_; }
  const char* GetSaveDirectory() const { return saveDirectory_; }

 private:
  // UpdateUI, for the palette's own changes.
  void UpdateTrackerUI();
  // Sends `bits` and processes the notifications.
  static void SendAndProcess(uint32_t bits);
  // The names of the context's available tracks, comma-separated for the popup.
  std::string AvailableTrackNames() const;
  // The tolerance slider with its percent readout (and, in the window, its label).
  void AddToleranceSlider(int32_t place, int32_t reference, bool labelled);
  // The match-image viewer, bound to this palette.
  void AddMatchViewer(int32_t place, int32_t reference);
  // Keeps the headline's text: with trackers it stays as it was.
  void RememberHeadline(const std::string& text);
  // The start sequence of the analysis triggers.
  void StartAnalysis(double step, double first, double end, bool tolerance, bool needsPositive);
  // Frees a tracker node (its partner forgets it).
  void FreeTrackerNode(ZPTrackerNode* node);
  void Renumber(ZPTrackerContext* context);
  // The selected trackers' objects hidden again: which of their rows the track keys, and so
  // keeps in sight, follows the track flags.
  void HideSelectedObjects(ZPTrackerContext* context);
  // The current tool as the last tool notification left it.
  ZPTool* toolSeen_ = nullptr;
  // The context's view's pane and scale keep the current tracker visible (AutoPan).
  void AutoPan(double t);

  // The "Flags" value and the sixteen box colours: the settings database's, or our own
  // without one (tests).
  uint32_t* flags_ = &ownFlags_;
  KWLONGCOLOR* boxColors_[kBoxColors] = {};
  int32_t dragMode_ = 0;
  int32_t hoverPart_ = 0;
  double mouseDownX_ = 0.0;
  double mouseDownY_ = 0.0;
  double step_ = 1.0;
  uint32_t cursorId_ = 1;
  double frame_ = 0.0;
  int32_t ticks_ = 0;
  int32_t pathKeyFrame_ = 0;
  ZPTracker* pathTracker_ = nullptr;
  KWMenu* optionsMenu_ = nullptr;
  KWCShdPtr<TrackerInstruction> pending_;
  ZPTracker* analysedTracker_ = nullptr;
  ZPTrackerNode* iterator_ = nullptr;
  int32_t pass_ = 1;
  double analysisFrame_ = 0.0;
  double endFrame_ = -1.0;
  int32_t dragChanged_ = 0;
  bool dragBackedUp_ = false;  // a tolerance slider drag has recorded its undo entry
  char headline_[64] = {};
  char* loadDirectory_ = ownLoadDirectory_;
  char* saveDirectory_ = ownSaveDirectory_;
  int32_t* magnifyLevel_ = &ownMagnifyLevel_;
  uint32_t* magnifyMode_ = &ownMagnifyMode_;
  ZPTrackerContext* context_ = nullptr;
  ZPOverlay* overlay_ = nullptr;
  KWCObserver<ZPTrackerPalette> treeObserver_{this, &ZPTrackerPalette::TreeChanging};

  uint32_t ownFlags_ = kDefaultFlags;
  KWLONGCOLOR ownBoxColors_[kBoxColors] = {};
  char ownLoadDirectory_[kDirectorySize] = {};
  char ownSaveDirectory_[kDirectorySize] = {};
  int32_t ownMagnifyLevel_ = 4;
  uint32_t ownMagnifyMode_ = 1;
};

// The tracker palette's file-kind dialog: 1 set-up, 2 track, 3 shift, or 0 when cancelled. The
// choice is kept while the application runs (it starts at set-up) and preselected next time.
int32_t AskTrackerFileFormatZP();
int32_t GetTrackerFileFormatZP();
void SetTrackerFileFormatZP(int32_t format);
