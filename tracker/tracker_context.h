#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/kw/node_list.h"
#include "platform/kwclass/node_list.h"

class ZPChannelFolder;
class ZPOperator;
class ZPRouteDesc;
class ZPTool;
class ZPTracker;
class ZPTrackerContext;
class ZPView;

// One target object of the trackers: something with a 2-D position (and optionally scale and
// rotation) animated by keys, to which a tracker's result is written. The tracker context
// lists them through the node links; the context owns them.
//
// Main thread only.
class ZPTrackerObject : public KWCMinNode {
 public:
  explicit ZPTrackerObject(ZPTrackerContext* context) : context_(context) {}
  // Unlinks the node (KWCMinNode's destructor).
  ~ZPTrackerObject() override = default;
  ZPTrackerObject(const ZPTrackerObject&) = delete;
  ZPTrackerObject& operator=(const ZPTrackerObject&) = delete;

  // The size of the buffer GetName writes into.
  static constexpr size_t kNameSize = 256;

  // Copies the object's display name into `text`, a buffer of kNameSize characters; a longer
  // name is cut to fit, terminated.
  virtual void GetName(char* text) = 0;
  // The object's animated values at `frame`; any out-pointer may be null.
  virtual void GetTransform(double frame, double* x, double* y, double* scaleX, double* scaleY,
                            double* rotation) = 0;
  // Keys the given values at `frame`; a null pointer leaves that value unchanged. Non-zero on
  // success.
  virtual int32_t SetTransform(double frame, double* x, double* y, double* scaleX,
                               double* scaleY, double* rotation) = 0;
  // Removes the object's key of `kind` (0x1 position, 0x2 scale, 0x4 rotation) at `frame`.
  virtual void RemoveKeys(double frame, int32_t kind) = 0;
  // Records the object's channels for undo under `textId`; a non-zero `first` opens a new undo
  // entry. Non-zero when it opened one.
  virtual int32_t Backup(uint32_t textId, int32_t first) = 0;
  virtual void SetHidden(int32_t hidden) = 0;
  virtual int32_t IsHidden() = 0;
  // An object option shown as a check box in the tracker palette.
  virtual void SetOption(int32_t option) = 0;
  virtual int32_t GetOption() = 0;

  ZPTrackerContext* GetContext() const { return context_; }
  // Whether the object was hidden before the trackers were made.
  int32_t InitiallyHidden() const { return initiallyHidden_; }
  void SetInitiallyHidden(int32_t hidden) { initiallyHidden_ = hidden; }

 private:
  ZPTrackerContext* context_ = nullptr;
  int32_t initiallyHidden_ = 0;
};

// An entry of the tracker palette's track-source popup: a name and the route it offers (not
// owned). ln_Name points into `text`.
struct ZPAvailableTrack : Node {
  ZPAvailableTrack(std::string name, ZPRouteDesc* trackRoute)
      : text(std::move(name)), route(trackRoute) {
    ln_Name = text.c_str();
  }
  ZPAvailableTrack(const ZPAvailableTrack&) = delete;
  ZPAvailableTrack& operator=(const ZPAvailableTrack&) = delete;

  std::string text;
  ZPRouteDesc* route = nullptr;
};

// What a pair of trackers measured: its two tracked points (a the first tracker's, b its
// partner's) at the pair's first shift key and at `frame`, in tracker coordinates.
struct ZPTrackedPair {
  double firstFrame = 0.0;
  double frame = 0.0;
  double a0x = 0.0, a0y = 0.0, b0x = 0.0, b0y = 0.0;
  double a1x = 0.0, a1y = 0.0, b1x = 0.0, b1y = 0.0;
};

// One tracker of a context's tracker list with its 0-based position in that list. The node
// owns its tracker.
struct ZPTrackerNode : KWCMinNode {
  ZPTrackerNode();
  ~ZPTrackerNode() override;
  ZPTrackerNode(const ZPTrackerNode&) = delete;
  ZPTrackerNode& operator=(const ZPTrackerNode&) = delete;

  std::unique_ptr<ZPTracker> tracker;
  int32_t index = 0;
};

// The host of one set of trackers: it owns the trackers and their target objects, knows the
// view they are drawn in and the source they analyse. Whoever offers tracking derives from it
// and attaches it to the tracker palette.
//
// Main thread only.
class ZPTrackerContext {
 public:
  // State flags (Flags()).
  static constexpr uint32_t kCanHideObjects = 0x4;
  static constexpr uint32_t kTracksPopupAlwaysEnabled = 0x8;
  static constexpr uint32_t kObjectsHidden = 0x10000;
  static constexpr uint32_t kAnalysing = 0x20000;
  static constexpr uint32_t kMagnifierShown = 0x40000;

  // Track kinds (TrackFlags(), available kinds).
  static constexpr uint32_t kTrackPosition = 0x1;
  static constexpr uint32_t kTrackScale = 0x2;
  static constexpr uint32_t kTrackRotation = 0x4;

  ZPTrackerContext();
  // Frees the trackers, the target objects and the available-tracks list.
  virtual ~ZPTrackerContext();
  ZPTrackerContext(const ZPTrackerContext&) = delete;
  ZPTrackerContext& operator=(const ZPTrackerContext&) = delete;

  // Every notification the tracker palette receives.
  virtual void Notify(uint32_t bits) = 0;
  // Recounts what can be tracked and reports it to the tracker palette.
  virtual void UpdateAvailable() = 0;
  // Whether the magnifier may be shown, and match images stored during edits, at `frame`.
  virtual int32_t CanMagnify(double frame);
  // The operator whose result the trackers analyse, and the offset to subtract from palette
  // frames to get that operator's frames (set to 0 first).
  virtual ZPOperator* GetSourceOperator(double* frameOffset) = 0;
  // The same for palette frame `frame`: the offset there, since it may change from frame to
  // frame (a layer's animated time offset). By default what GetSourceOperator answers.
  virtual ZPOperator* GetSourceOperatorAt(double frame, double* frameOffset);
  // A new target object following `previous` (null: the first), null when there is none; the
  // caller owns it.
  virtual ZPTrackerObject* CreateNextObject(ZPTrackerObject* previous) = 0;
  // The channel folder new trackers insert their folder into.
  virtual ZPChannelFolder* GetRootFolder() = 0;
  // The user picked entry `index` of the available-tracks popup.
  virtual void SelectAvailableTrack(int32_t index) = 0;
  // The source's field order for the correlator (0 none, 1 or 2); may leave `order` unwritten.
  virtual void GetFieldOrder(int32_t* order) = 0;
  // Tracker coordinates to view pixels, in place.
  virtual void DocCoords_to_ScreenCoords(double frame, double* x, double* y);
  virtual void LineDocCoords_to_ScreenCoords(double frame, double* x1, double* y1, double* x2,
                                             double* y2);
  // View-document coordinates (the route's pixels) to tracker coordinates, in place.
  virtual void DocCoords_to_TrackerCoords(double frame, double* x, double* y);
  // A point in tracker coordinates at `frame` to the values of `object`, in place (an absolute
  // application); by default they are the same.
  virtual void TrackerToObject(ZPTrackerObject* object, double frame, double* x, double* y);
  // A difference of tracker coordinates at `frame` to one of the values of `object`, in place
  // (a relative application).
  virtual void TrackerShiftToObject(ZPTrackerObject* object, double frame, double* dx,
                                    double* dy);
  // The values of `object` to a point in tracker coordinates at `frame`, in place (where a new
  // tracker starts).
  virtual void ObjectToTracker(ZPTrackerObject* object, double frame, double* x, double* y);
  // True when the objects' values are mapped to and from tracker coordinates by the three
  // above rather than being tracker coordinates themselves.
  virtual bool MapsObjects() const { return false; }
  // A turn of the tracked picture by `angle` (radians, tracker coordinates) as the turn of
  // `object`'s rotation at `frame`: a mirrored picture turns the other way where it is shown.
  virtual double TrackerTurnToObject(ZPTrackerObject* object, double frame, double angle);
  // Writes the kinds `kinds` of a pair's motion into `object` at the pair's frame, as `first`
  // (the pair's first tracker: its apply mode, locks and the object's start transform) asks;
  // false when the palette's own rule for objects that lie in tracker coordinates applies.
  virtual bool ApplyPair(ZPTrackerObject* object, const ZPTrackedPair& pair,
                         const ZPTracker& first, uint32_t kinds);
  // The frame rate at which `source`'s frames are asked for: the rate its pictures are shown
  // at, by default its own.
  virtual double SourceFrameRate(ZPOperator& source);
  // Whether the trackers belong to what `view` shows; trackers of something no longer shown
  // are neither drawn there nor analysed.
  virtual bool ShownIn(ZPView* view);
  // The 1-based entry of the available-tracks popup that the trackers now write to; 0 none.
  virtual int32_t ChosenAvailableTrack() { return 0; }

  // Every tracker deselected; the first, when active, selected and made current.
  void SelectFirstTracker();
  // Whether any tracker is selected.
  bool HasSelectedTracker() const;

  ZPView* GetView() const { return view; }
  uint32_t Flags() const { return flags; }
  uint32_t TrackFlags() const { return trackFlags; }

  // Set by the tracker palette when it attaches the context.
  uint32_t flags = 0;
  uint32_t objectOptionSupport = 0;
  ZPView* view = nullptr;
  ZPTool* primaryTool = nullptr;
  // Kept by what it tracks for rather than by its primary tool: the tool's deletion leaves
  // its trackers alone.
  bool outlivesTool = false;
  KWCList trackers;         // of ZPTrackerNode, owned
  KWCList objects;          // of ZPTrackerObject, owned
  List availableTracks;     // of ZPAvailableTrack, owned
  ZPTracker* currentTracker = nullptr;
  uint32_t trackFlags = 0;
  uint32_t availableKinds = 0;
  uint32_t availableCount = 0;
};
