#pragma once

#include <memory>
#include <string>
#include <vector>

class ZPChannel;
class ZPChannel2DPoint;
class ZPOperator;
class ZPTrackerContext;

// What an operator whose point channels belong to layers tells the point pickers and the
// tracker: which layer's picture a point moves, how that layer's pixels map into the
// operator's, and what the point is called. An operator implements it next to ZPOperator; the
// pickers find it through the point's operator.
//
// Main thread only.
class ZPPointSpace {
 public:
  // A map of the plane: (x, y) → (a·x + b·y + c, d·x + e·y + f).
  struct Map {
    double a = 1.0, b = 0.0, c = 0.0, d = 0.0, e = 1.0, f = 0.0;
    void Apply(double* x, double* y) const;
    // The linear part alone (for differences of points).
    void ApplyLinear(double* x, double* y) const;
    // False when the map has no inverse; `inverse` is then left alone.
    bool Invert(Map* inverse) const;
  };

  virtual ~ZPPointSpace();

  // The points a tracker may move, in the order they are offered.
  virtual std::vector<ZPChannel2DPoint*> TrackablePoints() = 0;
  // The operator whose picture the layer of `point` shows, and the layer's time offset (its
  // input's frame is the operator's frame less it); null when the point belongs to no layer.
  virtual ZPOperator* PointLayerSource(const ZPChannel2DPoint& point, double frame,
                                       double* frameOffset) = 0;
  // The map at `frame` from the pixels of the layer of `point` to the operator's pixels; false
  // when the point belongs to no layer.
  virtual bool PointLayerMap(const ZPChannel2DPoint& point, double frame, Map* map) = 0;
  // True when the values of `point` are in its layer's pixels (an anchor), false when they are
  // in the operator's (a position).
  virtual bool PointInLayerPixels(const ZPChannel2DPoint& point) = 0;
  // The point moved with `point` when a drag places it, so that the picture stays where it is
  // (the position of an anchor's layer); null for none.
  virtual ZPChannel2DPoint* PointCompanion(const ZPChannel2DPoint& point) = 0;
  // The channels that scale and turn the layer of `point`, as the layer map applies them about
  // its anchor: scale y follows scale x while `linked` is on.
  struct LayerScaleRotation {
    ZPChannel* scaleX = nullptr;
    ZPChannel* scaleY = nullptr;
    ZPChannel* linked = nullptr;
    ZPChannel* rotation = nullptr;
  };
  // False when the layer of `point` has no such channels (a tracker then moves the point only).
  virtual bool PointLayerScaleRotation(const ZPChannel2DPoint& point,
                                       LayerScaleRotation* channels) = 0;
  // The name shown for `point` ("Layer 2 Position").
  virtual std::string PointName(const ZPChannel2DPoint& point) = 0;
  // Where the tracker context of `point` is kept: its trackers live as long as the point,
  // whatever pickers its palettes make and delete for it. The operator lets go of it before
  // its channels.
  virtual std::shared_ptr<ZPTrackerContext>& PointTrackerContext(const ZPChannel2DPoint& point) = 0;
};

// The point space of the operator of `point`, or null.
ZPPointSpace* PointSpaceOf(const ZPChannel2DPoint* point);
