// The six viewer pane layouts as a function of the pane container's size.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/pane_layout.h"

namespace {

struct LayoutCase {
  const char* name;
  int32_t mode;
  int32_t width;
  int32_t height;
  // "offset:left,top,width,height" per pane, in list order.
  std::vector<std::string> panes;
};

std::vector<std::string> Describe(const std::vector<ZPPaneSlot>& pane_slots) {
  std::vector<std::string> out;
  for (const ZPPaneSlot& slot : pane_slots)
    out.push_back(std::to_string(slot.offset) + ":" + std::to_string(slot.rect.left) + "," +
                  std::to_string(slot.rect.top) + "," + std::to_string(slot.rect.width) + "," +
                  std::to_string(slot.rect.height));
  return out;
}

TEST(PaneLayoutTest, ModesCutTheContainerWithIntegerDivision) {
  const LayoutCase cases[] = {
      {"one", 1, 1000, 600, {"0:0,0,1000,600"}},
      {"side by side", 2, 1001, 600, {"0:0,0,500,600", "1:500,0,500,600"}},
      {"two by two", 3, 1000, 601,
       {"0:0,0,500,300", "1:500,0,500,300", "2:0,300,500,300", "3:500,300,500,300"}},
      // h = 200, w = trunc(200 × 40/27) = 296; the large pane takes the rest.
      {"column of three", 4, 1000, 600,
       {"1:0,0,296,200", "2:0,200,296,200", "3:0,400,296,200", "0:296,0,704,600"}},
      {"above each other", 5, 1000, 601, {"0:0,0,1000,300", "1:0,300,1000,300"}},
      // h = 300, w = trunc(444.4) = 444.
      {"column of two", 6, 1000, 600,
       {"1:0,0,444,300", "2:0,300,444,300", "0:444,0,556,600"}},
      // h = 27 gives exactly 40 with the stored ratio.
      {"exact ratio", 4, 100, 81,
       {"1:0,0,40,27", "2:0,27,40,27", "3:0,54,40,27", "0:40,0,60,81"}},
      // Narrower than the column wants: the column takes the full width, no large pane.
      {"narrow three", 4, 250, 600, {"1:0,0,250,200", "2:0,200,250,200", "3:0,400,250,200"}},
      {"column exactly as wide", 4, 296, 600,
       {"1:0,0,296,200", "2:0,200,296,200", "3:0,400,296,200"}},
      {"narrow two", 6, 444, 600, {"1:0,0,444,300", "2:0,300,444,300"}},
      {"unknown mode", 9, 640, 480, {"0:0,0,640,480"}},
      {"no area", 3, 0, 480, {}},
  };
  for (const LayoutCase& c : cases)
    EXPECT_EQ(Describe(PaneLayoutZP(c.mode, c.width, c.height)), c.panes) << c.name;
}

}  // namespace
