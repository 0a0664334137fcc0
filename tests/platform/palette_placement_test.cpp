// Where a floating palette opens the first time, and where the picture goes clear of the
// palettes, on screens of common sizes with the palettes a user has open.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/palette_placement.h"

namespace {

using Rect = KWRectT<int32_t>;
using Box = KWRectT<double>;

constexpr int32_t kMenuBars = 52;  // the main window's title and menu bars
constexpr int32_t kTitleBar = 24;

std::string Text(const Rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width) +
         "x" + std::to_string(r.height);
}

bool Overlap(Rect a, const Rect& b) { return a.Intersect(b); }

bool Inside(const Rect& r, const Rect& bounds) {
  return r.left >= bounds.left && r.top >= bounds.top &&
         r.left + r.width <= bounds.left + bounds.width &&
         r.top + r.height <= bounds.top + bounds.height;
}

// A palette open beside the main window's right edge, its bottom edge, or at a place of its own.
struct Open {
  const char* name;
  int32_t width;
  int32_t height;
  enum Edge { kTopRight, kBottomLeft, kBottomRight, kTopLeft } edge;
};

// The main window over a whole screen, its picture (a 720 x 486 composition at 100 %, with
// the room kept around it) in the middle, and the palettes of `open` at their edges.
KWPaletteRoom Room(int32_t width, int32_t height, const std::vector<Open>& open) {
  KWPaletteRoom room;
  room.screen = {0, 0, width, height};
  room.main = {0, kMenuBars, width, height - kMenuBars};
  room.titleBar = kTitleBar;
  room.picture = {(width - 736) / 2, kMenuBars + (height - kMenuBars - 502) / 2, 736, 502};
  room.taken.push_back({0, 0, width, kMenuBars});
  for (const Open& o : open) {
    const int32_t right = width - o.width;
    const int32_t bottom = height - o.height;
    switch (o.edge) {
      case Open::kTopRight: room.taken.push_back({right, kMenuBars, o.width, o.height}); break;
      case Open::kBottomLeft: room.taken.push_back({0, bottom, o.width, o.height}); break;
      case Open::kBottomRight: room.taken.push_back({right, bottom, o.width, o.height}); break;
      case Open::kTopLeft: room.taken.push_back({0, kMenuBars, o.width, o.height}); break;
    }
  }
  return room;
}

// Whether a frame of `width` x `height` fits somewhere on the screen clear of the picture and
// every window, on a grid of a few pixels.
bool HasRoom(const KWPaletteRoom& room, int32_t width, int32_t height) {
  std::vector<Rect> taken = room.taken;
  taken.push_back(room.picture);
  for (int32_t y = room.screen.top; y + height <= room.screen.top + room.screen.height; y += 4)
    for (int32_t x = room.screen.left; x + width <= room.screen.left + room.screen.width; x += 4) {
      const Rect place{x, y, width, height};
      bool clear = true;
      for (const Rect& other : taken)
        clear = clear && !Overlap(place, other);
      if (clear)
        return true;
    }
  return false;
}

const Open kTimeline{"Timeline", 780, 420, Open::kBottomLeft};
const Open kTracker{"Tracker", 200, 380, Open::kTopRight};
const Open kAudio{"Audio", 440, 410, Open::kBottomRight};
const Open kWorkspace{"Workspace", 300, 420, Open::kTopLeft};
const Open kInfo{"Info", 330, 140, Open::kTopRight};
const Open kFrameControls{"Frame Controls", 560, 110, Open::kBottomRight};

// The palettes a new composition opens, one after the other, each keeping off those before.
TEST(PalettePlacementTest, NewPalettesKeepOffThePictureAndEachOtherWhereTheScreenHasRoom) {
  struct Screen {
    int32_t width;
    int32_t height;
  };
  const Screen screens[] = {{1280, 800}, {1366, 768}, {1920, 1080}, {2560, 1440}};
  const std::vector<std::vector<Open>> sets = {
      {},
      {kTimeline},
      {kInfo, kFrameControls},
      {kTimeline, kTracker, kAudio},
      {kTimeline, kTracker, kAudio, kWorkspace, kInfo},
      {kTimeline, kWorkspace, kInfo, kFrameControls},
  };
  struct Opening {
    const char* name;
    int32_t width;
    int32_t height;
  };
  const Opening opening[] = {{"Composition", 500, 280}, {"Layers", 220, 130}, {"Gain", 360, 150}};
  for (const Screen& screen : screens)
    for (const std::vector<Open>& set : sets) {
      KWPaletteRoom room = Room(screen.width, screen.height, set);
      std::string open;
      for (const Open& o : set)
        open += std::string(o.name) + " ";
      for (const Opening& palette : opening) {
        SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height) +
                     ", open: " + open + "- placing " + palette.name);
        const bool room_for_it = HasRoom(room, palette.width, palette.height);
        const Rect place = PlacePaletteKW(room, palette.width, palette.height);
        EXPECT_EQ(place.width, palette.width);
        EXPECT_EQ(place.height, palette.height);
        EXPECT_TRUE(Inside(place, room.screen)) << Text(place);
        if (room_for_it) {
          EXPECT_FALSE(Overlap(place, room.picture))
              << Text(place) << " over the picture " << Text(room.picture);
          for (const Rect& other : room.taken)
            EXPECT_FALSE(Overlap(place, other)) << Text(place) << " over " << Text(other);
        }
        room.taken.push_back(place);
        open += std::string(palette.name) + " ";
      }
    }
}

TEST(PalettePlacementTest, ToolPalettesTakeTheRightEdgeAndWideOnesTheBottomEdge) {
  struct Case {
    const char* what;
    bool picture;
    std::vector<Open> open;
    int32_t width;
    int32_t height;
    Rect expected;
  };
  const Case cases[] = {
      // Nothing open: the main window's top right corner, under its menu bar.
      {"a tool palette first", true, {}, 220, 130, {1920 - 220, kMenuBars, 220, 130}},
      // Under the one open there.
      {"a tool palette under the tracker", true, {kTracker}, 220, 130,
       {1920 - 220, kMenuBars + 380, 220, 130}},
      // Wide (the timeline): the bottom left corner, before a picture shows.
      {"the timeline", false, {}, 780, 420, {0, 1080 - 420, 780, 420}},
      {"the timeline beside the workspace", false, {{"Workspace", 300, 600, Open::kBottomLeft}}, 780,
       420, {300, 1080 - 420, 780, 420}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KWPaletteRoom room = Room(1920, 1080, c.open);
    if (!c.picture)
      room.picture = {};
    const Rect place = PlacePaletteKW(room, c.width, c.height);
    EXPECT_EQ(place, c.expected) << Text(place);
  }
  EXPECT_TRUE(IsWidePaletteKW(780, 1920));
  EXPECT_TRUE(IsWidePaletteKW(300, 640));   // two fifths of a narrow main window
  EXPECT_FALSE(IsWidePaletteKW(500, 1920));
}

// With no room clear of the picture, a palette hides the least of it; larger than the screen,
// its corner stays on it.
TEST(PalettePlacementTest, WithoutRoomAPaletteHidesTheLeastOfThePicture) {
  KWPaletteRoom room;
  room.screen = {0, 0, 800, 600};
  room.main = {0, kMenuBars, 800, 600 - kMenuBars};
  room.titleBar = kTitleBar;
  room.taken = {{0, 0, 800, kMenuBars}};
  // A picture all but filling the main window: a strip is left along its right edge.
  room.picture = {0, kMenuBars, 700, 600 - kMenuBars};
  Rect place = PlacePaletteKW(room, 200, 150);
  EXPECT_TRUE(Inside(place, room.screen)) << Text(place);
  Rect hidden = place;
  ASSERT_TRUE(hidden.Intersect(room.picture));
  EXPECT_EQ(hidden.width, 100) << Text(place) << ": hides more than it must";

  // Larger than the screen: its corner on the screen.
  place = PlacePaletteKW(room, 900, 700);
  EXPECT_EQ(place.left, 0);
  EXPECT_EQ(place.top, 0);
}

// With no room beside the picture but room off it, a palette goes over the least of other
// palettes, hiding none of their title bars nor the main window's bars, rather than over the
// picture: the example's palettes with Info and Frame Controls shown, the new composition's
// picture in the one room left for it and its Layers palette placed, leave the Composition
// palette no room of its own.
TEST(PalettePlacementTest, WithoutRoomBesideThePictureAPaletteCoversOthersNotThePicture) {
  KWPaletteRoom room;
  room.screen = {0, 0, 1920, 1080};
  room.main = {0, 47, 1920, 1033};
  room.titleBar = kTitleBar;
  room.picture = {683, 94, 736, 502};
  const Rect bars{0, 4, 1920, 43};  // the main window's title and menu bars
  room.taken = {bars,                  {335, 47, 298, 418},   {1708, 47, 208, 388},
                {1488, 47, 220, 232},  {1470, 279, 238, 140}, {1476, 435, 440, 407},
                {4, 585, 1196, 65},    {4, 650, 773, 424},    {777, 812, 636, 84},
                {777, 896, 776, 180},  {1559, 842, 357, 180}, {1256, 596, 220, 132}};
  ASSERT_FALSE(HasRoom(room, 504, 280));
  const Rect place = PlacePaletteKW(room, 504, 280);
  EXPECT_TRUE(Inside(place, room.screen)) << Text(place);
  EXPECT_FALSE(Overlap(place, room.picture))
      << Text(place) << " over the picture " << Text(room.picture);
  EXPECT_FALSE(Overlap(place, bars)) << Text(place) << " over the menu bar";
  for (const Rect& other : room.taken) {
    const Rect bar{other.left, other.top, other.width, kTitleBar};
    EXPECT_FALSE(Overlap(place, bar)) << Text(place) << " over the title bar of " << Text(other);
  }
}

TEST(PalettePlacementTest, ThePictureMovesToTheNearestClearPlaceCentredInItsRoom) {
  const Box bounds{0, 0, 1000, 600};
  struct Case {
    const char* what;
    Box picture;
    std::vector<Box> taken;
    bool moved;
    Box expected;
  };
  const Case cases[] = {
      {"clear", {200, 100, 400, 300}, {{700, 0, 300, 200}}, false, {}},
      // A palette over its right side: left, centred in the room left of the palette.
      {"a palette over its right", {300, 150, 400, 300}, {{600, 0, 400, 600}}, true,
       {100, 150, 400, 300}},
      // The timeline along the bottom: up, centred between the top and the timeline.
      {"the timeline under it", {300, 200, 400, 300}, {{0, 400, 1000, 200}}, true,
       {300, 50, 400, 300}},
      // No clear place large enough: it stays.
      {"no room", {300, 150, 400, 300}, {{0, 0, 1000, 200}, {0, 250, 1000, 350}}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Box place;
    EXPECT_EQ(PlacePictureClearKW(c.picture, bounds, c.taken, &place), c.moved);
    if (c.moved) {
      EXPECT_EQ(place, c.expected) << place.left << "," << place.top;
    }
  }
}

}  // namespace
