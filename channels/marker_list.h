#pragma once

#include <cstdint>
#include <list>

#include "channels/marker.h"
#include "core/kw_color.h"
#include "platform/kwclass/base.h"
#include "platform/kwclass/hook.h"

// The markers of a channel folder in ascending time; markers of equal time keep the order in
// which they arrived. The list observes every marker it holds and moves one whose time changes
// to its new place. Lists made by copy or assignment share their markers (a shared marker's new
// time re-sorts every list holding it); Clone makes independent copies.
//
// Main thread only.
class ZPMarkerList {
 public:
  using Markers = std::list<KWCShdPtr<ZPMarker>>;

  ZPMarkerList();
  ZPMarkerList(const ZPMarkerList& other);
  ZPMarkerList& operator=(const ZPMarkerList& other);
  // Stops observing and releases the markers.
  virtual ~ZPMarkerList();

  // A new marker at `time` with the default colour, in its place.
  KWCShdPtr<ZPMarker> AddMarker(double time);
  // Removes every entry holding the marker; a marker not in the list is ignored.
  void RemoveMarker(const KWCShdPtr<ZPMarker>& marker);
  void RemoveAllMarkers();
  // The first marker at exactly `time`; empty when none.
  KWCShdPtr<ZPMarker> GetMarker(double time) const;
  // The first marker later than `frame`, and the last one earlier; empty when none.
  KWCShdPtr<ZPMarker> GetNextMarker(int32_t frame) const;
  KWCShdPtr<ZPMarker> GetPrevMarker(int32_t frame) const;

  // Moves every marker by `offset` frames, in the order that keeps the list sorted throughout.
  void MoveAllMarkers(double offset);
  void LockMarkers(int32_t lock);
  // Replaces the markers by copies of `other`'s.
  void Clone(const ZPMarkerList& other);

  void SetDefaultColor(const KWLONGCOLOR& color) { defaultColor_ = color; }
  KWLONGCOLOR GetDefaultColor() const { return defaultColor_; }
  // Marks the workspace modified and posts the markers notification. Editors call it after a
  // change; the list itself never does.
  void Changed() const;

  Markers::const_iterator GetBegin() const { return markers_.begin(); }
  Markers::const_iterator GetEnd() const { return markers_.end(); }
  size_t GetSize() const { return markers_.size(); }

 private:
  void Insert(const KWCShdPtr<ZPMarker>& marker);
  void Adopt(const ZPMarkerList& other);
  void MarkerTimeChangedCallBack(KWCHook* hook);

  Markers markers_;
  KWCObserver<ZPMarkerList> observer_;
  KWLONGCOLOR defaultColor_ = KWLONGCOLOR{ZPMarker::kDefaultColor};
};
