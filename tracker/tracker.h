#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "platform/kw/native_bitmap.h"
#include "platform/kwclass/node_list.h"
#include "tracker/correlator.h"
#include "tracker/tracker_channels.h"

struct KWBitmap;
class ZPChannel;
class ZPChannelFolder;
class ZPTrackerObject;

// A display snapshot of the matched area at one frame. The tracker owns its nodes and each
// node its bitmap.
struct ZPTrackerMatchImage : KWCMinNode {
  struct BitmapDeleter {
    void operator()(KWNativeBitmap* bitmap) const { FreeNativeBitmapKW(bitmap); }
  };
  std::unique_ptr<KWNativeBitmap, BitmapDeleter> bitmap;
  double frame = 0.0;
};

// One point tracker: a reference box around an image feature, a search range around it, and
// the result of tracking, all held in animated channels of one channel folder so that the
// timeline, the curve editor and the tracker files show, edit and store them.
//
// A frame is a double; keys sit on whole frames (the time truncated toward zero). A position
// is a box centre in the tracked operator's own coordinates. The step is +1 when tracking
// forward, -1 backward. At a tracked frame T, with P = T - step:
//   shift(T) = ref(P) + refD(P) - matched position(T)
// for x and y separately.
//
// Main thread only.
class ZPTracker {
 public:
  // The folder's channel thing tag: the tracker itself.
  static constexpr uint32_t kChannelThingTag = 100;
  // Sent when a tracker goes: the channel structure changed.
  static constexpr uint32_t kNotifyStructureChanged = 0x100000;

  // Unique ids of the tracker's channels (the set-up file's name-table indices).
  enum ChannelID : uint32_t {
    kRefFolderID = 1,
    kTrackFolderID = 2,
    kShiftFolderID = 3,
    kXID = 5,
    kYID = 6,
    kWidthID = 7,
    kHeightID = 8,
    kDxID = 9,
    kDyID = 10,
    kSnapXID = 11,
    kSnapYID = 12,
    kTypeID = 13,
    kConfidenceID = 14,
    kToleranceID = 15,
  };
  // The type channel's values.
  static constexpr int32_t kRefFixed = 1;
  static constexpr int32_t kRefAdaptive = 2;
  // Box sizes taken from channels are clamped to this range before they become integers: a
  // user can type 1e30 and an expression can answer NaN.
  static constexpr int32_t kMinBoxSize = 8;
  static constexpr int32_t kMaxBoxSize = 16384;
  // Name string ids.
  static constexpr int32_t kFolderNameString = 5654;

  // Builds the channel tree under `parentFolder` (null: a folder of its own) with the
  // reference keyed at `frame` on (x, y). With an object, the operator of its context's root
  // folder owns the tracker's channels.
  ZPTracker(int32_t number, double frame, ZPTrackerObject* object, double x, double y,
            ZPChannelFolder* parentFolder);
  ~ZPTracker();
  ZPTracker(const ZPTracker&) = delete;
  ZPTracker& operator=(const ZPTracker&) = delete;

  // Back to the untracked state: no shift keys, default boxes, flags as after construction.
  // The correlator keeps its reference.
  void Reset();

  // Channel values at frame t.
  double GetRefX(double t) const;
  double GetRefY(double t) const;
  double GetRefWidth(double t) const;
  double GetRefHeight(double t) const;
  double GetRefDX(double t) const;
  double GetRefDY(double t) const;
  double GetTrackWidth(double t) const;
  double GetTrackHeight(double t) const;
  double GetShiftX(double t) const;
  double GetShiftY(double t) const;
  double GetTolerance(double t) const;
  int32_t GetRefType(double t) const;

  // The reference position of frame 0 moved by the shift at t.
  void GetShiftOffset(double t, double* x, double* y) const;
  // The feature position at t; true only when shift x has a key at t.
  bool TrackedPosition(double t, double* x, double* y) const;
  // The search centre at t.
  void GetTrackPosition(double t, double* x, double* y) const;
  // Where the feature is expected at t; q weighs the previous frame's match (its confidence
  // when it was the last one analysed, else 0).
  void PredictPosition(double t, double* x, double* y, double q) const;
  // The reference key governing t in the current direction; 0 when there is none. A key at
  // frame 0 cannot be told from none by this answer: callers treat 0 as no reference key.
  double ActiveReferenceKey(double t) const;
  // The same with "none" held apart: nullopt when ref x has no key.
  std::optional<double> FindActiveReferenceKey(double t) const;
  // The frame of the last key strictly before t / the first key strictly after t.
  static bool PrevKeyTime(const ZPChannel* channel, double t, double* out);
  static bool NextKeyTime(const ZPChannel* channel, double t, double* out);
  // True when `channel` has a key on the whole frame of t.
  static bool HasKeyAt(const ZPChannel* channel, double t);
  // The whole frame of a key at t: truncated toward zero, clamped to 32 bits (NaN: 0).
  static int32_t KeyFrame(double t);
  // Deletes the keys at t of the given channels (null entries skipped).
  static void DeleteKeysAt(double t, std::initializer_list<ZPChannel*> channels);

  // Records a match at t: the feature found at (x, y) with `confidence`. A position that is
  // not a number writes nothing and answers false.
  bool WriteShiftKeys(double t, double x, double y, double confidence);

  // The tracker's use of its correlator. Box sizes are clamped to the box-size range.
  bool SetReferenceAt(const KWBitmap* bitmap, double t, double x, double y, double refW,
                      double refH, double searchW, double searchH);
  bool BlendReferenceAt(const KWBitmap* bitmap, double t, double x, double y, double refW,
                        double refH, double searchW, double searchH, double F);
  // The confidence of the match; (x, y) are updated only when it is not 0. The search sizes
  // are not used: the correlator keeps those of its reference. Where the reference box
  // reaches past the edge of the picture at the match it answers 0: the feature is leaving
  // the picture, and what would be matched there is the edge's pixels repeated, which any
  // tolerance accepts, so that the track would run on. Where the box lies around the centre
  // looked at does not count: a prediction may overshoot a feature still whole inside.
  double MatchAt(const KWBitmap* bitmap, double t, double* x, double* y, double searchW,
                 double searchH);
  // Turns the tracked position at t into a new, snapped reference key.
  void ReanchorReference(double t);
  // Keys ref dx and dy at t (the shift a new reference key carries over). When they have no key
  // on the side already tracked, the reference key governing that side is keyed first with the
  // offset it had, so that earlier frames keep their positions.
  void SetReferenceOffsetKeys(double t, double dx, double dy);

  // Match images (tracker/match_images.cpp). StoreMatchImage keeps a display snapshot of the
  // w × h box around (x, y) of `bitmap` at frame t, in the correlator's transform; true and
  // nothing done while keepMatchImages is 0; false on a failure, keeping no partial node.
  bool StoreMatchImage(double t, const KWBitmap* bitmap, double x, double y, double w,
                       double h);
  // Removes the first snapshot whose frame equals t within 0.01.
  void DropMatchImage(double t);
  // Removes all snapshots.
  void FreeMatchImages() {
    while (KWCMinNode* node = matchImages.RemHead()) delete static_cast<ZPTrackerMatchImage*>(node);
  }

  // Analysis passes (tracker/tracker_passes.cpp). T is the target frame, B the frame of
  // `bitmap`; each answers B when its work for T is complete, otherwise the frame whose bitmap
  // it needs next. A pass that needed the bitmap of B and got none answers B with `failed`
  // set.
  double AnalyseStep(const KWBitmap* bitmap, double T, double B, int32_t pass);
  bool ChooseReference(double T, bool allowCurrent, double* refFrame, double* x, double* y);
  double EnsureReference(const KWBitmap* bitmap, double T, double B, bool allowCurrent);
  bool IsReferenceCurrent(double t) const;
  double PreparePreviousReference(const KWBitmap* bitmap, double T, double B);
  double MatchReferenceKey(const KWBitmap* bitmap, double T, double B);
  double PrepareReference(const KWBitmap* bitmap, double T, double B);
  double TrackFrame(const KWBitmap* bitmap, double T, double B);

  // The palette's rounding of a frame: to the nearest tenth, then toward zero.
  static double SnapFrame(double t);
  // Distance and angle from (x0, y0) to (x1, y1); both 0 for points closer than 0.01 on each
  // axis.
  static void PolarFromPoints(double x0, double y0, double x1, double y1, double* distance,
                              double* angle);
  // The tracker's equality of reals: closer than 0.01.
  static bool RealsEqual(double a, double b);
  // A box size from a channel value, clamped to [kMinBoxSize, kMaxBoxSize] (NaN: the minimum).
  static int32_t BoxSize(double size);

  ZPChannelFolder* GetFolder() const { return folder.get(); }

  // The tracker's state. Fields the palette owns are marked so.
  int32_t number = 0;
  std::string name;            // the palette's
  int32_t selection = 0;       // the palette's
  int32_t trackingEnabled = 1; // 0: every analysis pass returns at once
  int32_t active = 1;          // the palette draws active trackers only
  int32_t absoluteApply = 0;   // the palette's apply step
  int32_t fixedX = 0;          // the shift file records 0 for that coordinate
  int32_t fixedY = 0;
  TrackerCorrelator correlator;
  double step = 1.0;
  double lastAnalysedFrame = -1.0;
  double lastConfidence = 0.0;
  double lastShiftX = 0.0;     // the shift at the last analysed frame
  double lastShiftY = 0.0;
  // The tracker object's transform at the first shift key: x, y, scale x, scale y, rotation.
  double objectTransform[5] = {};
  ZPTracker* partner = nullptr;  // the palette's
  double firstShiftKeyFrame = -1.0;
  int32_t restart = 0;           // set by TrackFrame after re-anchoring
  // The frame whose picture the correlator remembers around the feature found there (see
  // TrackerCorrelator::RememberPicture); none after a frame that failed.
  std::optional<double> pictureFrame;
  // Set by a pass that had to analyse the frame B but was given no bitmap: its work is not
  // done, and the frame keeps no result.
  int32_t failed = 0;
  int32_t keepMatchImages = 0;   // the palette's "TrackerShowMatch"
  KWCList matchImages;           // of ZPTrackerMatchImage, sorted by frame, owned

  std::unique_ptr<ZPChannelFolder> folder;
  std::unique_ptr<ChannelPercentHigh> tolerance;

  // The reference as last passed to the correlator.
  double refFrame = 0.0;
  double refDrag[4] = {};       // the palette's (drag start of the box)
  double refCentreX = 0.0;
  double refCentreY = 0.0;
  double refWidth = 0.0;
  double refHeight = 0.0;
  double refDx = 0.0;           // ref dx and dy at the reference frame
  double refDy = 0.0;
  std::unique_ptr<ZPChannelFolder> refFolder;
  std::unique_ptr<ChannelTrans> refX;
  std::unique_ptr<ChannelTrans> refY;
  std::unique_ptr<ChannelSize> refW;
  std::unique_ptr<ChannelSize> refH;
  std::unique_ptr<ChannelTrans> refDX;
  std::unique_ptr<ChannelTrans> refDY;
  std::unique_ptr<ChannelTrans> snapX;
  std::unique_ptr<ChannelTrans> snapY;
  std::unique_ptr<ChannelRefMode> refType;

  double trackDrag[4] = {};     // the palette's (drag start)
  double searchWidth = 0.0;     // as last passed to the correlator
  double searchHeight = 0.0;
  std::unique_ptr<ZPChannelFolder> trackFolder;
  std::unique_ptr<ChannelTrans> trackX;
  std::unique_ptr<ChannelTrans> trackY;
  std::unique_ptr<ChannelSize> trackW;
  std::unique_ptr<ChannelSize> trackH;

  std::unique_ptr<ZPChannelFolder> shiftFolder;
  std::unique_ptr<ChannelTrans> shiftX;
  std::unique_ptr<ChannelTrans> shiftY;
  std::unique_ptr<ChannelPercentHigh> confidence;

  ZPTrackerObject* object = nullptr;  // not owned
  double initialX = 0.0;
  double initialY = 0.0;

 private:
  // Sets a key through the channel without an operator and without undo, with the given
  // interpolation, or with the one a new key takes there.
  static void SetKey(ZPChannel* channel, double value, double t, uint16_t interpolation);
  static void SetKeyDefault(ZPChannel* channel, double value, double t);
  // Calls visit(ZPChannel&) on every value channel of the tree, in tree order.
  template <typename Visit>
  void ForEachChannel(Visit visit);
  // Reads the object's transform at `frame` into objectTransform.
  void ReadObjectTransform(double frame);
};
