#include "platform/ui/palette_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

using Rect = KWRectT<int32_t>;
using Box = KWRectT<double>;

template <typename T>
T RightOf(const KWRectT<T>& r) {
  return r.left + r.width;
}
template <typename T>
T BottomOf(const KWRectT<T>& r) {
  return r.top + r.height;
}
template <typename T>
bool IsEmpty(const KWRectT<T>& r) {
  return !(r.width > 0 && r.height > 0);
}

// Rectangles that only touch do not overlap; an empty one overlaps nothing.
template <typename T>
bool Overlaps(const KWRectT<T>& a, const KWRectT<T>& b) {
  return !IsEmpty(a) && !IsEmpty(b) && a.left < RightOf(b) && b.left < RightOf(a) &&
         a.top < BottomOf(b) && b.top < BottomOf(a);
}

template <typename T>
bool ClearOf(const KWRectT<T>& place, const std::vector<KWRectT<T>>& taken) {
  return std::none_of(taken.begin(), taken.end(),
                      [&place](const KWRectT<T>& other) { return Overlaps(other, place); });
}

bool Inside(const Rect& place, const Rect& bounds) {
  return place.left >= bounds.left && place.top >= bounds.top &&
         RightOf(place) <= RightOf(bounds) && BottomOf(place) <= BottomOf(bounds);
}

int64_t Area(Rect r) { return IsEmpty(r) ? 0 : int64_t{r.width} * r.height; }

int64_t Shared(Rect a, const Rect& b) { return a.Intersect(b) ? Area(a) : 0; }

bool HoldsPoint(const Rect& r, int32_t x, int32_t y) {
  return x >= r.left && x < RightOf(r) && y >= r.top && y < BottomOf(r);
}

// Places for a frame of `width` x `height` in `bounds`, in the order they are wanted: along
// the right edge from the top, column by column leftwards, or, for a wide window, along the
// bottom edge from the left, row by row upwards, each touching the bounds or a frame of `taken`.
std::vector<Rect> Places(int32_t width, int32_t height, bool wide, const Rect& bounds,
                         const std::vector<Rect>& taken) {
  std::vector<int32_t> across;  // left edges (top edges for a wide window)
  std::vector<int32_t> along;   // top edges (left edges)
  if (wide) {
    across.push_back(BottomOf(bounds) - height);
    along.push_back(bounds.left);
    for (const Rect& other : taken) {
      across.push_back(other.top - height);
      along.push_back(RightOf(other));
    }
  } else {
    across.push_back(RightOf(bounds) - width);
    along.push_back(bounds.top);
    for (const Rect& other : taken) {
      across.push_back(other.left - width);
      along.push_back(BottomOf(other));
    }
  }
  // Nearest the edge first, then from the corner on.
  std::sort(across.begin(), across.end(), [](int32_t a, int32_t b) { return a > b; });
  std::sort(along.begin(), along.end());
  std::vector<Rect> places;
  for (int32_t a : across)
    for (int32_t b : along) {
      const Rect place = wide ? Rect{b, a, width, height} : Rect{a, b, width, height};
      if (Inside(place, bounds))
        places.push_back(place);
    }
  return places;
}

// Every place for a frame of `width` x `height` in `bounds`, on a coarse grid.
std::vector<Rect> GridPlaces(int32_t width, int32_t height, const Rect& bounds) {
  constexpr int32_t kGrid = 8;
  std::vector<Rect> places;
  for (int32_t y = bounds.top; y + height <= BottomOf(bounds); y += kGrid)
    for (int32_t x = bounds.left; x + width <= RightOf(bounds); x += kGrid)
      places.push_back({x, y, width, height});
  return places;
}

// The first of `places` clear of `taken` and off the point (x, y), else the first clear one;
// empty when none is clear.
Rect FreePlace(const std::vector<Rect>& places, const std::vector<Rect>& taken, int32_t x,
               int32_t y) {
  Rect free;
  for (const Rect& place : places) {
    if (!ClearOf(place, taken))
      continue;
    if (!HoldsPoint(place, x, y))
      return place;
    if (IsEmpty(free))
      free = place;
  }
  return free;
}

Box BoxOf(const Rect& r) {
  return {static_cast<double>(r.left), static_cast<double>(r.top), static_cast<double>(r.width),
          static_cast<double>(r.height)};
}

// Whether `picture` can still move clear of `taken` and `place` within `bounds` (or needs not).
bool PictureCanMakeWay(const Rect& picture, const Rect& bounds, const std::vector<Rect>& taken,
                       const Rect& place) {
  if (!Overlaps(place, picture))
    return true;
  std::vector<Box> boxes;
  for (const Rect& other : taken)
    boxes.push_back(BoxOf(other));
  boxes.push_back(BoxOf(place));
  Box moved;
  return PlacePictureClearKW(BoxOf(picture), BoxOf(bounds), boxes, &moved);
}

// The first of `places` clear of `taken` that hides the least of `picture`; with `bounds`
// given, only one the picture can still move out from under within them. Empty when none.
Rect LeastHidingPlace(const std::vector<Rect>& places, const std::vector<Rect>& taken,
                      const Rect& picture, const Rect* bounds = nullptr) {
  Rect best;
  int64_t least = std::numeric_limits<int64_t>::max();
  for (const Rect& place : places) {
    if (!ClearOf(place, taken))
      continue;
    const int64_t hidden = Shared(place, picture);
    if (hidden < least &&
        (bounds == nullptr || PictureCanMakeWay(picture, *bounds, taken, place))) {
      least = hidden;
      best = place;
    }
  }
  return best;
}

// Where no place is clear (a small screen): the place that hides the least of the others,
// with no title bar (`titleBar` high) under or over another window where another place leaves
// them all free, so that every window can still be reached and moved.
Rect LeastCoveringPlace(const std::vector<Rect>& places, const std::vector<Rect>& taken,
                        int32_t titleBar) {
  // A pixel of a title bar hidden weighs as much as a window's worth of hidden content.
  constexpr int64_t kBarWeight = 1 << 20;
  Rect best;
  int64_t bestScore = std::numeric_limits<int64_t>::max();
  for (const Rect& place : places) {
    int64_t score = 0;
    const Rect ownBar{place.left, place.top, place.width, std::min(titleBar, place.height)};
    for (const Rect& other : taken) {
      const Rect bar{other.left, other.top, other.width, std::min(titleBar, other.height)};
      score += Shared(other, place) + kBarWeight * Shared(other, ownBar) +
               kBarWeight * Shared(bar, place);
    }
    if (score < bestScore) {
      bestScore = score;
      best = place;
    }
  }
  return best;
}

// The place of `places` that hides the least of the windows of `taken` and none of their
// title bars (`titleBar` high), with most of its own clear of them; empty when each hides one.
// A new window opens over the others, so part of its own title bar may lie over their content.
Rect LeastCoveringSparingBars(const std::vector<Rect>& places, const std::vector<Rect>& taken,
                              int32_t titleBar) {
  Rect best;
  int64_t least = std::numeric_limits<int64_t>::max();
  for (const Rect& place : places) {
    int64_t hidden = 0;
    bool barHidden = false;
    const Rect ownBar{place.left, place.top, place.width, std::min(titleBar, place.height)};
    int64_t ownBarOver = 0;
    for (const Rect& other : taken) {
      const Rect bar{other.left, other.top, other.width, std::min(titleBar, other.height)};
      barHidden = barHidden || Overlaps(bar, place);
      hidden += Shared(other, place);
      ownBarOver += Shared(other, ownBar);
    }
    // Part of its own title bar stays clear of the others, wherever the window manager stacks it.
    barHidden = barHidden || ownBarOver * 2 >= Area(ownBar);
    if (!barHidden && hidden < least) {
      least = hidden;
      best = place;
    }
  }
  return best;
}

// How far `place` can go along one axis (x when `across`, else y) inside `bounds` without
// meeting a box of `taken`: the least and the most it may be moved by.
std::pair<double, double> Slack(const Box& place, const Box& bounds, const std::vector<Box>& taken,
                                bool across) {
  double low = across ? bounds.left - place.left : bounds.top - place.top;
  double high = across ? RightOf(bounds) - RightOf(place) : BottomOf(bounds) - BottomOf(place);
  for (const Box& other : taken) {
    const bool facing = across ? other.top < BottomOf(place) && place.top < BottomOf(other)
                               : other.left < RightOf(place) && place.left < RightOf(other);
    if (!facing)
      continue;
    if (across) {
      if (RightOf(other) <= place.left)
        low = std::max(low, RightOf(other) - place.left);
      else if (other.left >= RightOf(place))
        high = std::min(high, other.left - RightOf(place));
    } else {
      if (BottomOf(other) <= place.top)
        low = std::max(low, BottomOf(other) - place.top);
      else if (other.top >= BottomOf(place))
        high = std::min(high, other.top - BottomOf(place));
    }
  }
  return {low, high};
}

}  // namespace

bool IsWidePaletteKW(int32_t width, int32_t mainWidth) {
  constexpr int32_t kWideWindow = 600;
  return int64_t{width} * 5 > int64_t{mainWidth} * 2 || width >= kWideWindow;
}

KWRectT<int32_t> PlacePaletteKW(const KWPaletteRoom& room, int32_t width, int32_t height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  const Rect usable = IsEmpty(room.screen) ? room.main : room.screen;
  Rect area = room.main;
  if (!area.Intersect(usable))
    area = usable;
  const bool wide = IsWidePaletteKW(width, room.main.width);
  const std::vector<Rect>& taken = room.taken;
  const Rect& picture = room.picture;
  // Off the picture's middle, or the main window's while none shows.
  const Rect& middle = IsEmpty(picture) ? room.main : picture;
  const int32_t x = middle.left + (middle.width - 1) / 2;
  const int32_t y = middle.top + (middle.height - 1) / 2;
  // The picture is what the user came to see: the window goes beside it where there is room,
  // in the main window first, then anywhere on the screen, then between windows touching no
  // edge; over the picture only where there is none.
  if (!IsEmpty(picture)) {
    std::vector<Rect> besidePicture = taken;
    besidePicture.push_back(picture);
    for (const std::vector<Rect>& places :
         {Places(width, height, wide, area, besidePicture),
          Places(width, height, wide, usable, besidePicture), GridPlaces(width, height, usable)}) {
      const Rect place = FreePlace(places, besidePicture, x, y);
      if (!IsEmpty(place))
        return place;
    }
  }
  const std::vector<Rect> inMain = Places(width, height, wide, area, taken);
  const std::vector<Rect> onScreen = Places(width, height, wide, usable, taken);
  const std::vector<Rect> grid = GridPlaces(width, height, usable);
  // With no room beside the picture, the free place that hides the least of it where the
  // picture can still move out from under it (the view moves it clear of the palettes).
  if (!IsEmpty(picture))
    for (const std::vector<Rect>* places : {&inMain, &onScreen}) {
      const Rect place = LeastHidingPlace(*places, taken, picture, &area);
      if (!IsEmpty(place))
        return place;
    }
  // Else still off it where the screen allows, over the least of
  // the other palettes and none of their title bars: a palette over a palette is one move away
  // from showing both, one over the picture hides the work the user came to see. The main
  // window's title and menu bars, above its client area, are no palette's room.
  if (!IsEmpty(picture)) {
    const Rect bars{room.main.left, usable.top, room.main.width, room.main.top - usable.top};
    std::vector<Rect> offPicture;
    for (const std::vector<Rect>* places : {&inMain, &onScreen, &grid})
      for (const Rect& place : *places)
        if (!Overlaps(place, picture) && !Overlaps(place, bars))
          offPicture.push_back(place);
    const Rect place = LeastCoveringSparingBars(offPicture, taken, room.titleBar);
    if (!IsEmpty(place))
      return place;
  }
  // Else the free place that hides the least of it.
  for (const std::vector<Rect>* places : {&inMain, &onScreen}) {
    const Rect place = IsEmpty(picture) ? FreePlace(*places, taken, x, y)
                                        : LeastHidingPlace(*places, taken, picture);
    if (!IsEmpty(place))
      return place;
  }
  // Every place on the screen, on a coarse grid, besides those along the edges.
  std::vector<Rect> anywhere = onScreen;
  anywhere.insert(anywhere.end(), grid.begin(), grid.end());
  const Rect least = LeastCoveringPlace(anywhere, taken, room.titleBar);
  if (!IsEmpty(least))
    return least;
  // Larger than the screen: the right edge's top (the bottom edge's left for a wide one),
  // its top left corner on the screen.
  Rect place{wide ? area.left : RightOf(area) - width, wide ? BottomOf(area) - height : area.top,
             width, height};
  place.left = std::max(usable.left, std::min(place.left, RightOf(usable) - width));
  place.top = std::max(usable.top, std::min(place.top, BottomOf(usable) - height));
  return place;
}

bool PlacePictureClearKW(const KWRectT<double>& picture, const KWRectT<double>& bounds,
                         const std::vector<KWRectT<double>>& taken, KWRectT<double>* place) {
  if (ClearOf(picture, taken))
    return false;
  const double width = picture.width;
  const double height = picture.height;
  // Candidate edges: the picture's own, the bounds', and each box's sides.
  std::vector<double> lefts = {picture.left, bounds.left, RightOf(bounds) - width};
  std::vector<double> tops = {picture.top, bounds.top, BottomOf(bounds) - height};
  for (const Box& other : taken) {
    lefts.push_back(RightOf(other));
    lefts.push_back(other.left - width);
    tops.push_back(BottomOf(other));
    tops.push_back(other.top - height);
  }
  bool found = false;
  double best = 0.0;
  Box chosen;
  for (double left : lefts)
    for (double top : tops) {
      const Box candidate{left, top, width, height};
      if (candidate.left < bounds.left || candidate.top < bounds.top ||
          RightOf(candidate) > RightOf(bounds) || BottomOf(candidate) > BottomOf(bounds) ||
          !ClearOf(candidate, taken))
        continue;
      const double dx = left - picture.left;
      const double dy = top - picture.top;
      const double distance = dx * dx + dy * dy;
      if (!found || distance < best) {
        found = true;
        best = distance;
        chosen = candidate;
      }
    }
  if (!found)
    return false;
  const auto [leftmost, rightmost] = Slack(chosen, bounds, taken, true);
  chosen.left += std::floor((leftmost + rightmost) / 2.0);
  const auto [highest, lowest] = Slack(chosen, bounds, taken, false);
  chosen.top += std::floor((highest + lowest) / 2.0);
  *place = chosen;
  return true;
}
