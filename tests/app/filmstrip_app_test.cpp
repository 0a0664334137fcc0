// The filmstrip in the running application, in screen mode over the example workspace: opened
// through its Window-menu item it docks beside the panes, shows the gain's frames at its steps,
// and a click on a thumbnail moves the time there, the panes following.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "core/services.h"
#include "document/operator.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/menu.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/application.h"
#include "platform/ui/palette.h"
#include "render/cache_entry.h"
#include "render/result_desc.h"
#include "tests/app/started_app_fixture.h"
#include "viewer/filmstrip_palette.h"
#include "viewer/filmstrip_view.h"
#include "viewer/time_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

using started_app::Grab;
using started_app::Near;
using started_app::Rgb;
using started_app::Text;

class FilmstripAppTest : public started_app::StartedAppTest {
 protected:
  void BeforeStart(std::vector<std::string>* arguments) override {
    const std::string config = folder_ + "/screens.json";
    std::ofstream(config) << R"({"screens": [{"name": "screen-1", "x": 0, "y": 0,
        "width": 1280, "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    Remember("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str());
    arguments->push_back("--screen-mode");
  }

  // The gain's colour in the middle of `frame`, as an 8-bit result.
  static Rgb FrameColour(ZPOperator* op, double frame, double rate) {
    ZPResultDesc request(KWTimeValue{frame, rate});
    request.SetGlobalOptionsToUse(kFilmstripQuality);
    request.RequestBitmapPacket();
    op->GetResult(nullptr, request);
    KWCShdPtr<ZPBitmapCacheEntry> entry = request.GetBitmapPacket();
    const KWBitmap* bitmap = entry ? entry->GetBitmap() : nullptr;
    if (!bitmap || bitmap->type != kwBitmapRGBA8)
      return {-1, -1, -1};
    const uint8_t* p = bitmap->data + static_cast<size_t>(bitmap->height / 2) * bitmap->rowBytes +
                       4 * (bitmap->width / 2);
    return {p[0], p[1], p[2]};
  }

  // The first pane shows `colour` in the middle of its image (a grab of the client area).
  bool PaneCentreIs(const Rgb& colour) const {
    ZPViewPane* pane = views_->GetPane(0);
    ZPView* view = pane ? pane->GetView() : nullptr;
    KWWindow* container = views_->GetPaneContainer(0);
    if (!view || !container)
      return false;
    KWRectT<int32_t> content;
    view->GetContentSize(&content);
    double x = content.left + content.width / 2.0;
    double y = content.top + content.height / 2.0;
    view->DoctoViewCoords(&x, &y);
    const int32_t gx = container->rect.left + pane->Gadget()->left + pane->GetRect().left +
                       static_cast<int32_t>(x);
    const int32_t gy = container->rect.top + pane->Gadget()->top + pane->GetRect().top +
                       static_cast<int32_t>(y);
    Grab grab(GrabAppClientAreaKW());
    return grab.Contains(gx, gy) && Near(grab.At(gx, gy), colour, 3);
  }

  bool ThumbnailsArrived(const ZPFilmstripPalette& strip) const {
    if (!strip.GetPalette() || strip.GetCells().empty())
      return false;
    for (const auto& cell : strip.GetCells())
      if (!cell.view || cell.view->GetPendingInstruction())
        return false;
    return true;
  }
};

TEST_F(FilmstripAppTest, ShowsTheFramesAndAClickGoesThere) {
  ASSERT_TRUE(views_->GetScreenMode());
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  ZPFilmstripPalette* strip = views_->GetFilmstripPalette();
  ASSERT_NE(strip, nullptr);
  // A row, two frames apart, starting at frame 0.
  strip->SetFlags(0);
  strip->SetZoom(2);
  views_->GetCurrentView()->SetFilmstripStart(0);
  ASSERT_NE(strip->GetMenuItem(), nullptr);
  ASSERT_EQ(ChooseMenuItemKW(strip->GetMenuItem()), 1);
  ASSERT_TRUE(RunUntil([&] { return ThumbnailsArrived(*strip); }));
  ASSERT_GE(strip->GetCells().size(), 3u);

  // The panes end where the strip begins.
  const KWWindow* panes = views_->GetPaneContainer(0);
  const KWWindow* film = views_->GetFilmstripContainer(0);
  ASSERT_NE(panes, nullptr);
  ASSERT_NE(film, nullptr);
  EXPECT_EQ(panes->rect.top + panes->rect.height, film->rect.top);
  EXPECT_EQ(film->rect.height, strip->GetThickness());

  // Each thumbnail in its frame's colour (the gain changes from frame to frame).
  ZPOperator* op = views_->GetCurrentView()->GetDisplayOperator(nullptr);
  ASSERT_NE(op, nullptr);
  const double rate = TimeManagerZP()->GetFrameRate();
  ASSERT_FALSE(Near(FrameColour(op, 0.0, rate), FrameColour(op, 4.0, rate), 3));
  const KWItem* area = strip->GetCellArea();
  ASSERT_NE(area, nullptr);
  Grab grab(strip->GetPalette());
  ASSERT_TRUE(grab.Valid());
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(testing::Message() << "cell " << i);
    const int32_t x = area->left + static_cast<int32_t>(i) * strip->GetCellWidth() +
                      strip->GetThumbnailWidth() / 2;
    const int32_t y = area->top + strip->GetThumbnailHeight() / 2;
    ASSERT_TRUE(grab.Contains(x, y));
    const Rgb expected = FrameColour(op, 2.0 * static_cast<double>(i), rate);
    EXPECT_TRUE(Near(grab.At(x, y), expected, 3))
        << Text(grab.At(x, y)) << " instead of " << Text(expected);
  }

  // A click on the third thumbnail: the time goes to frame 4, the panes follow.
  const int32_t x = area->left + 2 * strip->GetCellWidth() + 5;
  const int32_t y = area->top + 5;
  InjectPointerKW(strip->GetPalette(), kKWPointerPress, x, y, kKWQualLeft);
  InjectPointerKW(strip->GetPalette(), kKWPointerRelease, x, y, 0);
  KWTimeValue now{};
  TimeManagerZP()->GetTime(&now);
  EXPECT_EQ(now.value, 4.0);
  const Rgb shown = FrameColour(op, 4.0, rate);
  EXPECT_TRUE(RunUntil([&] { return PaneCentreIs(shown); })) << "the pane does not show frame 4";
}

}  // namespace
