/*
 * Checks a time-ordered list of shared markers: the list tests fill a ZPMarkerList through
 * AddMarker, change a marker or the list, and compare what iteration then gives. Two helpers
 * flatten a list into a vector, one of times to check the order, one of addresses to check
 * identity. Several tests change a marker through the pointer AddMarker returned, so the list has
 * to notice a change it did not make itself. The last two tests turn to a single marker: what its
 * copy takes over and where it is drawn.
 */
#include <gtest/gtest.h>

#include <vector>

#include "channels/marker.h"
#include "channels/marker_list.h"

namespace {

std::vector<double> Times(const ZPMarkerList& list) {
  std::vector<double> times;
  for (auto it = list.GetBegin(); it != list.GetEnd(); ++it) times.push_back((*it)->GetTime());
  return times;
}

// Addresses tell two markers with equal times apart. The raw pointers own nothing, so the list or
// a KWCShdPtr must keep the markers alive while the vector is in use.
std::vector<ZPMarker*> Objects(const ZPMarkerList& list) {
  std::vector<ZPMarker*> objects;
  for (auto it = list.GetBegin(); it != list.GetEnd(); ++it) objects.push_back(it->get());
  return objects;
}

TEST(MarkerListTest, EqualTimesKeepInsertionOrder) {
  ZPMarkerList list;
  const KWCShdPtr<ZPMarker> first = list.AddMarker(10);
  const KWCShdPtr<ZPMarker> early = list.AddMarker(5);
  const KWCShdPtr<ZPMarker> second = list.AddMarker(10);
  EXPECT_EQ(Objects(list), (std::vector<ZPMarker*>{early.get(), first.get(), second.get()}));
  EXPECT_EQ(list.GetMarker(10), first);
  EXPECT_EQ(first->GetColor(), KWLONGCOLOR{0xffff66});
}

TEST(MarkerListTest, SetTimeMovesTheMarkerToItsNewPlace) {
  ZPMarkerList list;
  const KWCShdPtr<ZPMarker> moved = list.AddMarker(1);
  list.AddMarker(2);
  list.AddMarker(3);
  // Only the marker is told its new time; the list observes the marker's time-changed hook and
  // must put it back in order, so 1, 2, 3 becomes 2, 3, 5.
  moved->SetTime(5);
  EXPECT_EQ(Times(list), (std::vector<double>{2, 3, 5}));
  EXPECT_EQ(Objects(list).back(), moved.get());
  moved->SetTime(2.5);  // between its neighbours' old places: moves back to the middle
  EXPECT_EQ(Times(list), (std::vector<double>{2, 2.5, 3}));
}

TEST(MarkerListTest, MoveAllMarkersKeepsTheOrderBothWays) {
  // With +2, a marker moved from 1 to 3 ties with the third one if that has not moved yet; with -2
  // the tie comes from the other end. Both signs are run because a re-sort after each single move
  // could upset the order in one direction only.
  for (double offset : {2.0, -2.0}) {
    ZPMarkerList list;
    const KWCShdPtr<ZPMarker> a = list.AddMarker(1);
    const KWCShdPtr<ZPMarker> b = list.AddMarker(2);
    const KWCShdPtr<ZPMarker> c = list.AddMarker(3);
    list.MoveAllMarkers(offset);
    EXPECT_EQ(Objects(list), (std::vector<ZPMarker*>{a.get(), b.get(), c.get()})) << offset;
    EXPECT_EQ(Times(list), (std::vector<double>{1 + offset, 2 + offset, 3 + offset}));
  }
}

TEST(MarkerListTest, CopiesShareMarkersAndClonesDoNot) {
  ZPMarkerList list;
  const KWCShdPtr<ZPMarker> moved = list.AddMarker(1);
  list.AddMarker(2);
  ZPMarkerList shared(list);
  ZPMarkerList assigned;
  // Gives the assignment something to replace: if the 7 survived, the times below would include
  // it.
  assigned.AddMarker(7);
  assigned = list;
  ZPMarkerList cloned;
  cloned.Clone(list);

  moved->SetTime(9);
  EXPECT_EQ(Times(list), (std::vector<double>{2, 9}));
  EXPECT_EQ(Times(shared), (std::vector<double>{2, 9}));
  EXPECT_EQ(Times(assigned), (std::vector<double>{2, 9}));
  EXPECT_EQ(Times(cloned), (std::vector<double>{1, 2}));

  // A cloned marker is observed by its own list only.
  (*cloned.GetBegin())->SetTime(4);
  EXPECT_EQ(Times(cloned), (std::vector<double>{2, 4}));
  EXPECT_EQ(Times(list), (std::vector<double>{2, 9}));
}

TEST(MarkerListTest, RemovedMarkersAreNoLongerFollowed) {
  ZPMarkerList list;
  const KWCShdPtr<ZPMarker> removed = list.AddMarker(1);
  list.AddMarker(2);
  list.RemoveMarker(removed);
  // The test's own pointer keeps the marker alive after removal, so the list has to detach its
  // observer or the SetTime below would still reach it.
  EXPECT_EQ(removed->GetTimeChangedHook().ObserverCount(), 0u);
  removed->SetTime(0);
  EXPECT_EQ(Times(list), (std::vector<double>{2}));
  list.RemoveAllMarkers();
  EXPECT_EQ(list.GetSize(), 0u);
}

TEST(MarkerListTest, NextAndPreviousAreStrict) {
  ZPMarkerList list;
  list.AddMarker(8);
  list.AddMarker(10);
  list.AddMarker(12);
  EXPECT_EQ(list.GetNextMarker(10)->GetTime(), 12);
  EXPECT_EQ(list.GetPrevMarker(10)->GetTime(), 8);
  EXPECT_FALSE(list.GetNextMarker(12));
  EXPECT_FALSE(list.GetPrevMarker(8));
  EXPECT_FALSE(list.GetMarker(11));
}

TEST(MarkerListTest, LockAndDefaultColourApplyToTheMarkers) {
  ZPMarkerList list;
  list.SetDefaultColor(KWLONGCOLOR{0x123456});
  const KWCShdPtr<ZPMarker> marker = list.AddMarker(3);
  EXPECT_EQ(marker->GetColor(), KWLONGCOLOR{0x123456});
  list.LockMarkers(1);
  EXPECT_EQ(marker->IsLocked(), 1);
}

TEST(MarkerTest, CopyTakesTheValuesButNotTheObservers) {
  ZPMarkerList list;
  const KWCShdPtr<ZPMarker> marker = list.AddMarker(4);
  marker->SetComment("cut");
  marker->SetLock(1);
  const KWCShdPtr<ZPMarker> copy(new ZPMarker(*marker));
  EXPECT_EQ(copy->GetTime(), 4);
  EXPECT_EQ(copy->GetComment().View(), "cut");
  EXPECT_EQ(copy->IsLocked(), 1);
  // The source is observed by its list; the copy is in no list, so it must start without
  // observers.
  EXPECT_EQ(copy->GetTimeChangedHook().ObserverCount(), 0u);
  EXPECT_EQ(copy->GetReferenceCount(), 1);
}

TEST(MarkerTest, DrawingGeometry) {
  const auto shape = ZPMarker::GetShape(20, 30);
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {15, 30}, {25, 30}, {25, 25}, {20, 20}, {15, 25}};
  // The outline is relative to the point passed in: x runs 5 to either side of 20, and y from 30
  // up to a peak at 20.
  for (size_t i = 0; i < shape.size(); ++i) {
    EXPECT_EQ(std::make_pair(shape[i].x, shape[i].y), expected[i]) << i;
  }
  const ZPMarker::Corners mark = ZPMarker::GetCommentMark(20, 30);
  EXPECT_EQ(mark.x1, 19);
  EXPECT_EQ(mark.y1, 27);
  EXPECT_EQ(mark.x2, 21);
  EXPECT_EQ(mark.y2, 26);
  ZPMarker marker;
  ZPMarker::Rect rect{};
  marker.GetDrawRect(20, 30, rect);
  // The rectangle starts one unit left of the outline's 15 and three above its peak at 20; 17 + 13
  // ends at the y passed in, 30.
  EXPECT_EQ(rect.left, 14);
  EXPECT_EQ(rect.top, 17);
  EXPECT_EQ(rect.width, 13);
  EXPECT_EQ(rect.height, 13);
}

}  // namespace
