#pragma once

#include <cstddef>
#include <cstdint>

#include "core/class_id.h"
#include "platform/kw/node_list.h"

class ChannelHeader;
class ZPFoldEntry;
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

// The timeline model: the current frame and the state of the open workspace's timeline. The
// application object owns it.
//
// Main thread only.
class Timeline : public ZPClassInfo {
 public:
  // Binds the settings "GraphView", "Context", "ShowAudio", "AutoYScale",
  // "ShowOnlyAnimatedChannels", "ShowOnlyExpressions" and "ListDetailLevel" in the
  // application's settings database (private values when there is none).
  Timeline();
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

  // Forgets the closed workspace's state.
  void WorkspaceClose();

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
  void SetShowOnlyAnimatedChannels(int32_t on);
  void SetShowOnlyExpressions(int32_t on);

  // 1 when the timeline's abscissa is time (global frames of the time manager); 0 when the
  // graph shows a normalised-time channel, whose abscissa is a percentage of its key range.
  // No graph is shown yet, so the abscissa is always time.
  int32_t IsTimeBased() const { return 1; }

  // Reads the time manager's current time: the current frame becomes that time rounded half
  // away from zero (a hair past the half, so that a time just under it after a rate
  // conversion still rounds up).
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

  // The keyframe of the timeline's selection after (before) `time`, written into it: non-zero
  // when one was found. The selection comes with the timeline's lists; until then none is.
  virtual int32_t GetNextKeyframe(double& /*time*/) { return 0; }
  virtual int32_t GetPrevKeyframe(double& /*time*/) { return 0; }
  // The marker of the timeline's selection after (before) `time`, its time in `out`: non-zero
  // when one was found.
  virtual int32_t GetNextMarker(double /*time*/, double& /*out*/, int32_t /*option*/) { return 0; }
  virtual int32_t GetPrevMarker(double /*time*/, double& /*out*/, int32_t /*option*/) { return 0; }

 private:
  int32_t currentFrame_ = 0;
  double currentTime_ = 0;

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
