/*
 * Keeps shared markers sorted by time while their times change from outside. A marker entering the
 * list gets this list's observer attached to its hook, and one leaving has it detached, because
 * the marker may live on in another list. When a hook fires, the callback finds the marker by its
 * hook and reinserts it if it has passed a neighbour.
 */
#include "channels/marker_list.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "core/notification_manager.h"
#include "core/services.h"
#include "platform/kwclass/assert_fail.h"

ZPMarkerList::ZPMarkerList() : observer_(this, &ZPMarkerList::MarkerTimeChangedCallBack) {}

ZPMarkerList::ZPMarkerList(const ZPMarkerList& other)
    : observer_(this, &ZPMarkerList::MarkerTimeChangedCallBack),
      defaultColor_(other.defaultColor_) {
  Adopt(other);
}

ZPMarkerList& ZPMarkerList::operator=(const ZPMarkerList& other) {
  if (this == &other) return *this;
  // The old markers must lose this observer before Adopt replaces the pointers. Without the self
  // check above, this would empty the source as well.
  RemoveAllMarkers();
  defaultColor_ = other.defaultColor_;
  Adopt(other);
  return *this;
}

ZPMarkerList::~ZPMarkerList() { RemoveAllMarkers(); }

void ZPMarkerList::Adopt(const ZPMarkerList& other) {
  markers_ = other.markers_;
  for (const KWCShdPtr<ZPMarker>& marker : markers_) {
    marker->GetTimeChangedHook().AttachObserver(&observer_);
  }
}

void ZPMarkerList::Insert(const KWCShdPtr<ZPMarker>& marker) {
  const double time = marker->GetTime();
  // Stopping at the first strictly later marker puts a newcomer behind its equals: 20 added to 10,
  // 20, 30 lands just before 30.
  auto later = std::find_if(markers_.begin(), markers_.end(),
                            [time](const KWCShdPtr<ZPMarker>& m) { return m->GetTime() > time; });
  markers_.insert(later, marker);
}

KWCShdPtr<ZPMarker> ZPMarkerList::AddMarker(double time) {
  KWCShdPtr<ZPMarker> marker(new ZPMarker);
  // The time is set before the observer is attached; otherwise the callback would run for a marker
  // not yet in the list and fail its assertion.
  marker->SetTime(time);
  marker->SetColor(defaultColor_);
  marker->GetTimeChangedHook().AttachObserver(&observer_);
  Insert(marker);
  return marker;
}

void ZPMarkerList::RemoveMarker(const KWCShdPtr<ZPMarker>& marker) {
  if (!marker) return;
  const size_t before = markers_.size();
  markers_.remove(marker);
  if (markers_.size() != before) marker->GetTimeChangedHook().DetachObserver(&observer_);
}

void ZPMarkerList::RemoveAllMarkers() {
  for (const KWCShdPtr<ZPMarker>& marker : markers_) {
    marker->GetTimeChangedHook().DetachObserver(&observer_);
  }
  markers_.clear();
}

KWCShdPtr<ZPMarker> ZPMarkerList::GetMarker(double time) const {
  for (const KWCShdPtr<ZPMarker>& marker : markers_) {
    if (marker->GetTime() == time) return marker;
  }
  return nullptr;
}

KWCShdPtr<ZPMarker> ZPMarkerList::GetNextMarker(int32_t frame) const {
  for (const KWCShdPtr<ZPMarker>& marker : markers_) {
    if (marker->GetTime() > frame) return marker;
  }
  return nullptr;
}

KWCShdPtr<ZPMarker> ZPMarkerList::GetPrevMarker(int32_t frame) const {
  for (auto it = markers_.rbegin(); it != markers_.rend(); ++it) {
    if ((*it)->GetTime() < frame) return *it;
  }
  return nullptr;
}

void ZPMarkerList::MoveAllMarkers(double offset) {
  if (offset == 0.0) return;
  // Copies of the pointers: each SetTime runs the re-sort check on the live list.
  const std::vector<KWCShdPtr<ZPMarker>> snapshot(markers_.begin(), markers_.end());
  // Moving right starts with the last marker so that none overtakes a neighbour: 10 and 20 moved
  // by 15 become 10, 35 and then 25, 35. Moving left starts with the first.
  if (offset > 0.0) {
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
      (*it)->SetTime((*it)->GetTime() + offset);
    }
    return;
  }
  for (const KWCShdPtr<ZPMarker>& marker : snapshot) marker->SetTime(marker->GetTime() + offset);
}

void ZPMarkerList::LockMarkers(int32_t lock) {
  for (const KWCShdPtr<ZPMarker>& marker : markers_) marker->SetLock(lock);
}

void ZPMarkerList::Clone(const ZPMarkerList& other) {
  if (this == &other) {
    // Cloning a list onto itself needs a second holder, as the removal below would empty the
    // source before it is copied.
    const ZPMarkerList shared(other);
    Clone(shared);
    return;
  }
  RemoveAllMarkers();
  for (const KWCShdPtr<ZPMarker>& source : other.markers_) {
    KWCShdPtr<ZPMarker> copy(new ZPMarker(*source));
    copy->GetTimeChangedHook().AttachObserver(&observer_);
    // The source is already sorted, so appending keeps the order. The default colour is left as it
    // was.
    markers_.push_back(copy);
  }
}

void ZPMarkerList::Changed() const {
  if (!GetHostServicesZP()) return;
  DirtyWorkspaceZP();
  NotificationManagerZP()->SendNotification(nullptr, kNotifyMarkers);
}

void ZPMarkerList::MarkerTimeChangedCallBack(KWCHook* hook) {
  auto it = std::find_if(markers_.begin(), markers_.end(), [hook](const KWCShdPtr<ZPMarker>& m) {
    return &m->GetTimeChangedHook() == hook;
  });
  KW_ASSERT_MSG(it != markers_.end(), "time change from a marker the list does not hold");
  const double time = (*it)->GetTime();
  // The rest of the list is still sorted, so comparing with the two neighbours is enough; a time
  // equal to a neighbour's stays put.
  const bool beforePrev = it != markers_.begin() && (*std::prev(it))->GetTime() > time;
  const bool afterNext = std::next(it) != markers_.end() && (*std::next(it))->GetTime() < time;
  if (!beforePrev && !afterNext) return;
  // This pointer keeps the marker alive between the erase and the reinsertion.
  const KWCShdPtr<ZPMarker> marker = *it;
  markers_.erase(it);
  Insert(marker);
}
