#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/class_id.h"
#include "platform/kw/node_list.h"
#include "platform/kwclass/hook.h"
#include "channels/marker.h"

class ChannelHeader;
class KWCHook;
class TimelineInputContext;
class TLTimelineGadget;
struct ChannelInfo;
struct KWItem;
class ZPChannelBase;
class ZPChannelFolder;
class ZPFoldEntry;
class ZPFoldEntryList;
class ZPFoldEntryListGad;
class ZPFoldEntryListManager;
class ZPMarker;
struct ChannelData;
struct KWKeySection;

// One selected thing of the timeline: a key (or a channel's expression text) or a part of a
// time bar. Owned by its timeline's selection list.
struct TimelineSelectionNode : MinNode {
  static constexpr int32_t kAddedByRubberBand = 0x20;
  // Deselected by the running rubber band: kept so that the band can give it back, but
  // absent to every rule that looks nodes up.
  static constexpr int32_t kHidden = 0x40;

  static constexpr int32_t kKey = 0;
  static constexpr int32_t kTrimIn = 20;
  static constexpr int32_t kTrimOut = 21;
  static constexpr int32_t kSlide = 22;  // the whole bar
  static constexpr int32_t kSlip = 23;   // the media under the bar

  int32_t flags = 0;
  ZPFoldEntry* entry = nullptr;         // the row the node was made from; may be null
  ChannelHeader* keyChannel = nullptr;  // keys
  ChannelData* key = nullptr;           // keys; null selects the expression text
  ChannelHeader* barChannel = nullptr;  // time-bar parts
  int32_t kind = kKey;
  int32_t keyFrame = 0;    // the key's frame when selected, to find it again after a rebuild
  double targetFrame = 0;  // where a key move takes it
  double remainder = 0;    // fractional frames carried between moves

  bool IsHidden() const { return (flags & kHidden) != 0; }
};

// One key the graph drew, kept for hit testing and box selection until the next draw.
struct GraphKeyRecord {
  static constexpr int32_t kKeyDrawn = 0x10;
  static constexpr int32_t kInHandleDrawn = 0x20;
  static constexpr int32_t kOutHandleDrawn = 0x40;

  int32_t flags = 0;
  uint32_t colour = 0;
  int32_t keyX = 0;
  int32_t inX = 0;
  int32_t outX = 0;
  double keyY = 0;
  double inY = 0;
  double outY = 0;
  ZPFoldEntry* entry = nullptr;
  ChannelHeader* channel = nullptr;
  ChannelData* key = nullptr;  // null: the flat value line of a channel without keyframing
};

// The keys a key move took out of one channel because the moving key landed on their frame:
// they wait here, still owned, until the move ends or the moving key uncovers them.
struct PendingKeyRecord {
  ChannelHeader* channel = nullptr;
  std::vector<ChannelData*> keys;  // ascending by when they were taken
};

// The timeline model: the current frame and the state of the open workspace's timeline. The
// application object owns it.
//
// Main thread only.
class Timeline : public ZPClassInfo {
 public:
  // The marker under the last press, with the row and folder it belongs to.
  class MarkerHit {
   public:
    void Set(ZPFoldEntry* entry, ZPChannelFolder* folder, ZPMarker* marker);
    void Clear();
    KWCShdPtr<ZPMarker> GetMarker() const { return marker_; }
    int32_t IsHit() const { return hit_; }
    ZPFoldEntry* GetEntry() const { return entry_; }
    ZPChannelFolder* GetFolder() const { return folder_; }

   private:
    int32_t hit_ = 0;
    ZPFoldEntry* entry_ = nullptr;
    ZPChannelFolder* folder_ = nullptr;
    KWCShdPtr<ZPMarker> marker_;
  };

  // Over the application's workspace tree, binding the settings "GraphView", "Context",
  // "ShowAudio", "AutoYScale", "ShowOnlyAnimatedChannels", "ShowOnlyExpressions" and
  // "ListDetailLevel" (private values without a settings database), and initialised.
  Timeline();
  // Over `list`, binding the "Custom…" forms of the same settings; not initialised (Init).
  explicit Timeline(ZPFoldEntryList& list);
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;
  ~Timeline() override;

  ZPClassID ClassID() const override { return ZPClassID(0x7a8142dfu, 0x75f3079fu); }
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "Timeline"; }

  // The keyboard section "Timeline": one for every timeline (the palette binds it to the
  // keyboard file and handles its command ids, kTimeline*).
  virtual KWKeySection* GetKeySection();
  static constexpr uint32_t kTimelineToggleMode = 1;
  static constexpr uint32_t kTimelineGotoInpoint = 2;
  static constexpr uint32_t kTimelineGotoOutpoint = 3;
  static constexpr uint32_t kTimelineAddKeyframe = 4;
  static constexpr uint32_t kTimelineRootUp = 14;

  // The working state: filters and detail to the list manager, the list observer, the view
  // defaults, and the input context (none when memory runs out).
  void Init();

  // Forgets the closed workspace's selection and arms the refit for the next one.
  void WorkspaceClose();
  // The shown list changed: refits the view once per new workspace.
  void EntriesListUpdatedCallBack(KWCHook* hook);
  // The list is about to change (its changing hook): the keys the graph drew and the marker
  // hit, which name rows, go; so does the selection when any row may go, else the nodes whose
  // row, channel or key goes; the drag's channel and key, the last hit channel and the keys a
  // move took out wait no longer when they go (the drag's key also when its channel's keys
  // go).
  void EntriesListChangingCallBack(KWCHook* hook);
  void DropGoingSelections();

  ZPFoldEntryList* GetList() const { return list_; }
  // The timeline's own view of the list (null without a list).
  ZPFoldEntryListManager* GetListManager() const { return manager_.get(); }
  TimelineInputContext* GetInputContext() const { return inputContext_.get(); }
  // 1 while the timeline's input context is the current one.
  int32_t IsInputContextActive() const;

  // The whole frame the timeline shows as current.
  int32_t GetCurrentFrame() const { return currentFrame_; }

  // The settings, as read through their live values. A value a damaged settings file put out
  // of range (a switch not 0 or 1, a detail level not 0..2) reads as its default.
  int32_t IsGraphView() const;
  int32_t IsContext() const;
  int32_t IsShowAudio() const;
  int32_t IsAutoYScale() const;
  int32_t IsShowOnlyAnimatedChannels() const;
  int32_t IsShowOnlyExpressions() const;
  int32_t GetListDetailLevel() const;
  void SetGraphView(int32_t on);
  void SetShowAudio(int32_t on);
  void SetShowOnlyAnimatedChannels(int32_t on);
  void SetShowOnlyExpressions(int32_t on);
  void SetContext(int32_t on);
  void SetAutoYScale(int32_t on);
  // 0 .. 2; other values are ignored.
  void SetListDetailLevel(int32_t level);

  // 1 when the timeline's abscissa is time (global frames of the time manager); 0 when the
  // graph shows a normalised-time channel (the first selected row's), whose abscissa is a
  // percentage of its key range.
  int32_t IsTimeBased() const;
  // The first selected row's channel when the graph shows it in normalised time, else null.
  ChannelHeader* NormalizedGraphChannel() const;

  // Reads the time manager's current time: the current frame becomes that time rounded half
  // away from zero (a hair past the half, so that a time just under it after a rate
  // conversion still rounds up); in a normalised-time graph, the channel's remap percentage.
  void UpdateCurrentFrame();
  // Moves the time manager to `frame` at its own rate, interactively unless `flag` is set.
  // Nothing when the abscissa is not time.
  void HandleFrameChange(double frame, int32_t flag);
  // The current frame of a normalised-time graph from the remap fraction 0 .. 1 of its
  // channel: a whole percentage within 0 .. 100 (0 for a fraction that is not a number).
  static int32_t PercentFrame(double fraction);
  // The current time in global frames, as last read.
  double GetCurrentTime() const { return currentTime_; }

  // The label of `frame` on the ruler, into `buffer` (at most size - 1 characters): a
  // percentage when the abscissa is not time, else the time in the user's units, where
  // Timecode drops the leading zero fields (at most its first 6 characters) so that short
  // times stay short.
  void TimecodeToString(char* buffer, int32_t frame, size_t size) const;

  // The selection: nodes in the order they were added (sorted by SortSelectionList). The
  // changed flag is raised whenever a node comes or goes; the palette reads and clears it.
  List selectionList;
  int32_t selectionChanged = 0;
  // Raised with the changed flag: the palette's next tick shows the selected keys' kind in its
  // interpolation cycle, however the selection changed (clicks, marquee, keys, menus).
  int32_t interpolationRefresh = 0;
  void MarkSelectionChanged() {
    selectionChanged = 1;
    interpolationRefresh = 1;
  }
  TimelineSelectionNode* draggedNode = nullptr;  // in the list, or null

  // The view geometry: the free functions of timeline_geometry.h keep these consistent, the
  // gadget sets the time area when it lays out.
  double pixelsPerFrame = 10.0;  // zoom
  int32_t scroll = 0;            // horizontal scroll in pixels
  int32_t rulerStep = 30;        // frames between two labelled ticks
  int32_t startFrame = 0;        // first frame of the range that can be shown
  int32_t endFrame = 1;          // one past the last frame of that range
  int32_t timeAreaLeft = 0;      // pixels
  int32_t timeAreaWidth = 0;     // pixels
  int32_t bitmapHeight = 0;      // the drawing bitmap's height in pixels

  // The rows and their view state.
  ZPFoldEntryListGad* rowsGadget = nullptr;  // the timeline gadget's, not owned
  TLTimelineGadget* gadget = nullptr;        // from its OnCreate to its OnDestroy
  KWItem* gadgetItem = nullptr;              // the gadget's item, from its set-up
  KWItem* timeSlider = nullptr;              // the palette's time slider, when it has one
  int32_t rowHeight = 0;
  int32_t leftMargin = 2;
  int32_t topMargin = 2;
  int32_t followCurrentFrame = 1;
  // The visible range follows the bars' in and out points instead of their media.
  int32_t fitToLayer = 0;
  // Armed when a workspace closes, cleared when the view refits to the next one.
  int32_t refitPending = 1;
  uint32_t rowColour = 0;
  uint32_t altRowColour = 0;
  uint32_t curveColour = 0;
  uint32_t handleColour = 0x00FF00;

  // The graph: keys as last drawn (owned), and the value mapping.
  std::vector<std::unique_ptr<GraphKeyRecord>> graphKeyList;
  double yScale = 1.0;
  double yTop = 0.0;
  // The first selected channel's display information at the last automatic value fit.
  const ChannelInfo* lastScaledInfo = nullptr;

  // The display value range of the selected channels' keys, handles and expression values
  // over the visible time, widening [min, max] (either may be null); min 1e12 and max -1e12
  // when nothing was measured.
  virtual void CalcChannelMinMax(double* min, double* max);

  // Drag state of the gadget.
  ChannelData* tangentKey = nullptr;
  ChannelHeader* dragChannel = nullptr;
  int32_t dragPart = 0;
  int32_t timeCursorDrag = 0;
  double accumulator = 0;
  double dragFrame = 0;
  int32_t lastHitCode = 0;
  ChannelHeader* lastHitChannel = nullptr;
  MarkerHit markerHit;
  char feedbackText[60] = {};

  // After an edit of `channel`: the single key of a channel without animation takes its
  // value, the curve is rebuilt and evaluated at the current frame, and the operator (and the
  // tracker palette) are told; `flag` non-zero for a final change. Nothing for null.
  void HandleChannelChange(ChannelHeader* channel, int32_t flag);

  // The keyframe of the selected rows after (before) `time`, written into it: non-zero when
  // one was found. Only while the timeline's input context is current, and only when every
  // selected row is a channel row.
  virtual int32_t GetNextKeyframe(double& time);
  virtual int32_t GetPrevKeyframe(double& time);
  // The marker of the selected folders after (before) `time`, its time in `out`: non-zero
  // when one was found; `deep` searches the folders' descendants too.
  virtual int32_t GetNextMarker(double time, double& out, int32_t deep);
  virtual int32_t GetPrevMarker(double time, double& out, int32_t deep);

  // Widens [min, max] by what the visible rows show (keys of channel rows, bars' ranges).
  virtual void GetVisibleMinMaxFrames(double& min, double& max);
  // Refits the view to a new workspace once it has rows.
  void UpdateMinMaxFrameOnNewWorkspace();

  // Key moves (timeline_edit.cpp). Moves `key` of `channel` (and the keys on its frame of
  // every linked sibling) to `target`; a key it lands on waits in the pending list.
  void MoveChannelData(ChannelHeader* channel, ChannelData* key, double target);
  // Ends a move: with `release` the keys still covered are freed; the list empties.
  void ClearPendingKeyframes(int32_t release);
  const std::vector<PendingKeyRecord>& GetPendingKeys() const { return pending_; }
  // Time bars.
  void SlideChannels(ChannelHeader* channel, int32_t delta, int32_t flag);
  void SlipChannels(ChannelHeader* channel, int32_t delta, int32_t flag);
  void ShiftSelectionsInTime(int32_t delta, int32_t flag, uint32_t qualifiers, int32_t recordUndo);
  void MoveSelectedMarker(int32_t delta, int32_t unused);

  // Keyframe math (timeline/math_operations.cpp). Runs the math operations dialog over the
  // selected rows: their channels are cloned twice (the state before the dialog and the last
  // preview), the dialog runs modally and the clones go. 1 after OK, 0 after cancel or when
  // nothing could be cloned.
  int32_t DisplayMathOpsRequestor();
  // Copies each selected row's channel (linked siblings included, in row order) into the
  // clone at the same place of `clones`, marking the clone keys that are selected with
  // kKeySavedSelected; stops at the shorter of the two.
  void SaveTimelineState(std::vector<std::unique_ptr<ZPChannelBase>>& clones);
  // The reverse: the channels take their clones back and the marked keys are selected again.
  void RestoreTimelineState(std::vector<std::unique_ptr<ZPChannelBase>>& clones);
  static constexpr uint16_t kKeySavedSelected = 0x2;

 private:
  int32_t FindMarker(double time, double& out, int32_t deep, bool next);
  void BindSettings(bool custom);
  void Movesub(ChannelHeader* channel, ChannelData* key, double target);
  void AddKeyframeToPendingList(ChannelHeader* channel, ChannelData* key);

  int32_t currentFrame_ = 0;
  double currentTime_ = 0;
  ZPFoldEntryList* list_ = nullptr;
  std::unique_ptr<ZPFoldEntryListManager> manager_;
  std::unique_ptr<TimelineInputContext> inputContext_;
  std::vector<PendingKeyRecord> pending_;
  KWCObserver<Timeline> observer_;
  KWCObserver<Timeline> changingObserver_;

  // Live setting values: the database's, or these own ones without a database.
  struct OwnSettings {
    int graphView = 0;
    int context = 1;
    int showAudio = 1;
    int autoYScale = 1;
    int showOnlyAnimated = 0;
    int showOnlyExpressions = 0;
    int listDetailLevel = 0;  // a "long" setting: 32 bits
  } own_;
  int* graphView_ = &own_.graphView;
  int* context_ = &own_.context;
  int* showAudio_ = &own_.showAudio;
  int* autoYScale_ = &own_.autoYScale;
  int* showOnlyAnimated_ = &own_.showOnlyAnimated;
  int* showOnlyExpressions_ = &own_.showOnlyExpressions;
  int* listDetailLevel_ = &own_.listDetailLevel;
};

// The affine map between a row's own frames and the timeline's: timeline = scale × entry +
// offset. A normalised-time channel shows its first key at 0 and its last at 100 (scale 0
// when they share a frame); a row under an operator maps through the operator's route and
// the time manager's local time, its rate ratio counting only beyond 0.031. Identity without
// a row, for a channel without keys or with its last key at 0, and without a route.
void GetEntryTimeMapping(ZPFoldEntry* entry, double* offset, double* scale);
// Timeline frame to the row's frame; with scale 0 (nothing to invert) every time answers the
// first key's frame. A time that is not finite answers 0.
double GlobalToEntryTime(ZPFoldEntry* entry, double time);
double EntryToGlobalTime(ZPFoldEntry* entry, double time);
double GetEntryTimeScale(ZPFoldEntry* entry);

// Adds a node for `key` of `channel` (kind 0) or for a part of `channel`'s time bar, and
// answers it. Trim parts and the slide exclude each other: a trim part of a bar whose slide
// is selected answers that slide node and adds nothing; a slide or slip removes the bar's trim
// parts; slide and slip remove each other; a trim part removes the slip.
TimelineSelectionNode* TLAddSelectionNode(Timeline* timeline, ChannelHeader* channel,
                                          ChannelData* key, int32_t kind);
// The same for the channel of `entry` (may be null), recording the row.
TimelineSelectionNode* TLAddEntrySelectionNode(Timeline* timeline, ZPFoldEntry* entry,
                                               ChannelData* key, int32_t kind);
// The visible node of `key` of `channel` (kind 0) or of `channel`'s bar part `kind`; null for
// a null channel or when there is none.
TimelineSelectionNode* TLFindSelectionNode(Timeline* timeline, ChannelHeader* channel,
                                           ChannelData* key, int32_t kind);
// Unlinks and frees `node` (null is ignored) and raises the changed flag of the host's
// timeline.
void TLRemoveSelectionNode(TimelineSelectionNode* node);
// Frees every node of `timeline`'s selection.
void ClearAllSelections(Timeline* timeline);
// Orders the host timeline's selection by key frame, keeping the order of equal nodes; nodes
// without a key compare equal to everything, so they stay where they are among their
// neighbours.
void SortSelectionList();
void SortSelectionList(Timeline* timeline);

// Repairs the selection after the tree or the keys changed: nodes whose channel has no row
// go; a key node whose key went takes the channel's key on its remembered frame, or goes.
void TLValidateSelection(Timeline* timeline);
// Iterates the selected rows: advances `entry` (null: from the start), writes its channel;
// 0 at the end.
int32_t TLNextSelectedChannel(Timeline* timeline, ChannelHeader** channel, ZPFoldEntry** entry);
// Iterates the selected keys (validating first when `cursor` is null): each key node's
// channel and key (null for an expression node); 0 at the end.
// One undo step over the channels of the selected keys, whether or not their rows are
// selected (keys picked through a folder's summary key are not).
void TLSnapshotKeyChannels(Timeline* timeline, uint32_t textId);
int32_t TLNextSelectedKey(Timeline* timeline, ChannelHeader** channel, ChannelData** key,
                          TimelineSelectionNode** cursor);
// Selects every key of the selected rows (a channel with an expression: its text).
void TLSelectAllKeys(Timeline* timeline);
// Records every selected row's channel for undo as one step; a linked channel stands for all
// the linked channels of its parent, taken once per parent.
void TLSnapshotSelectedChannels(Timeline* timeline, const char* text);
void TLSnapshotSelectedChannels(Timeline* timeline, uint32_t textId);
