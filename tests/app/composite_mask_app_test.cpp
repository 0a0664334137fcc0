// A layer mask drawn as a user draws it, in the application as `vandrel` starts it without a
// workspace (Qt's offscreen platform): File > New Composition, a picture added as its layer,
// the shape creation tool picked on the toolbar, five clicks in the view and a click on the
// first point to close the shape, one vertex dragged with the edit tool's points mode at two
// frames. The rendered layer is cut by the shape (and inverted by the layer palette's switch),
// the saved workspace renders the same through vandrel-render, and Edit > Undo takes back each
// step. A shape whose key was clicked in the Timeline, deleted with the edit tool and again by
// Edit > Redo, leaves nothing of it in the Timeline. A shape drawn at a later frame with
// Animate off stays where it was drawn once closed; a shape drawn on a layer follows the layer
// when it is moved and scaled, while a shape saved in composition pixels stays there.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QWidget>

#include <QSlider>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/host_app.h"
#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "channels/channel_path.h"
#include "channels/point_channel.h"
#include "channels/polygon_channel.h"
#include "core/preference_manager.h"
#include "core/undo_manager.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/route_desc.h"
#include "document/script_manager.h"
#include "document/workspace.h"
#include "palettes/auto_layout_palette.h"
#include "palettes/document_info.h"
#include "palettes/monitor_palettes.h"
#include "palettes/view_palette.h"
#include "platform/kw/bitmap.h"
#include "platform/media/clip.h"
#include "platform/media/image_file.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/process_control.h"
#include "render/result_desc.h"
#include "render/static_format.h"
#include "tests/app/composite_app_support.h"
#include "tests/app/screen_shot.h"
#include "tests/app/started_app_fixture.h"
#include "tests/app/timeline_row_in_view.h"
#include "tests/support/qt_input.h"
#include "tests/support/scripted_file_dialog.h"
#include "timeline/timeline.h"
#include "timeline/timeline_geometry.h"
#include "viewer/edit_polygon_tool.h"
#include "viewer/tool_manager.h"
#include "viewer/toolbar_palette.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

using composite_app::BadgePixel;
using composite_app::ClickItem;
using composite_app::ItemOf;

using composite_app::kComposite;
using composite_app::kMaskCreateTool;
using composite_app::kMaskEditTool;
using composite_app::SkyPixel;
using composite_app::kLayerPalette;
// The layer's colour over the black background.
constexpr uint8_t kLayer[3] = {230, 200, 40};

class CompositeMaskAppTest : public composite_app::CompositeAppTest {
 protected:
  static ChannelHeader* Channel(ZPOperator* op, const char* path) {
    return composite_app::ChannelAt(op, path);
  }

  // Where vertex `i` of `shape` lies in the composition at `frame`.
  static std::pair<double, double> Vertex(ZPChannelPolygon* shape, int32_t i, double frame) {
    shape->UpdateTransform(frame);
    double x = 0.0, y = 0.0;
    shape->GetTransformedVertexPosition(i, frame, x, y);
    return {x, y};
  }

  // The rendered pixel (x, y) at `frame`; the layer's colour is 1, the background 0.
  double Coverage(double frame, int32_t x, int32_t y) const {
    KWCShdPtr<ZPBitmapCacheEntry> result = Render(frame);
    if (!result || result->GetBitmap()->type != kwBitmapRGBA8) {
      ADD_FAILURE() << "no 8-bit render";
      return -1.0;
    }
    const KWBitmap& b = *result->GetBitmap();
    return b.data[int64_t{y} * b.rowBytes + 4 * x] / static_cast<double>(kLayer[0]);
  }

  void DragFrom(double x, double y, double dx, double dy) {
    QWidget* pane = PaneWidget();
    ASSERT_NE(pane, nullptr);
    qt_input::MoveHeld(pane, PanePoint(x, y), {}, Qt::NoButton);
    DeliverQueuedPointerMovesKW();
    qt_input::Press(pane, PanePoint(x, y));
    for (int step = 1; step <= 4; ++step) {
      qt_input::MoveHeld(pane, PanePoint(x + dx * step / 4, y + dy * step / 4));
      DeliverQueuedPointerMovesKW();
    }
    qt_input::Release(pane, PanePoint(x + dx, y + dy));
  }

  void GoToFrame(int32_t frame) {
    ASSERT_TRUE(qt_input::ChooseMenuItem({"Time", "First Frame"}));
    for (int32_t i = 0; i < frame; ++i)
      ASSERT_TRUE(qt_input::ChooseMenuItem({"Time", "Next Frame"}));
    app_->GetNotificationManager().ProcessNotifications();
  }

  // Clicks a button of the first monitor's frame controls, shown from View > Window when the
  // layout keeps them hidden.
  void ClickFrameControl(uint32_t id) {
    auto* controls = dynamic_cast<ZPFrameControlsPalette*>(
        views_->GetMonitorPalette(kPaletteFrameControls, 0));
    ASSERT_NE(controls, nullptr);
    if (!controls->IsVisible()) {
      QAction* window = qt_input::FindMenuAction({"View", "Window"});
      ASSERT_TRUE(window && window->menu());
      const std::string name = controls->GetName();
      for (QAction* action : window->menu()->actions()) {
        const std::string text = qt_input::ActionText(action);
        if (text.size() > name.size() &&
            text.compare(text.size() - name.size(), name.size(), name) == 0)
          action->trigger();
      }
      QApplication::processEvents();
      app_->GetNotificationManager().ProcessNotifications();
    }
    ASSERT_TRUE(controls->IsVisible());
    KWItem* item = controls->GetGadget(id);
    ASSERT_NE(item, nullptr);
    QWidget* button = nullptr;
    ASSERT_TRUE(RunUntil([&] {
      button = qt_input::ItemWidget(item);
      return button && button->isVisible();
    })) << "frame control " << id << " has no shown widget";
    qt_input::Click(button, qt_input::Middle(button));
    app_->GetNotificationManager().ProcessNotifications();
  }

  int32_t UndoEntries() const { return app_->GetUndoManager()->GetUndoList().Entries(); }

  // Clicks the key at `frame` on `channel`'s row in the Timeline, shown as the Window menu
  // shows it; the timeline's last hit is then the channel.
  void ClickTimelineKey(ChannelHeader* channel, int32_t frame) {
    Timeline* timeline = app_->GetTimeline();
    TimelineRowInView shown;
    ShowTimelineRow(views_, timeline, channel,
                    [this](const auto& done) { return RunUntil(done); }, &shown);
    ASSERT_FALSE(HasFatalFailure());
    RedrawTimeline(timeline);
    RunUntil([] { return true; });
    QWidget* widget = qt_input::ItemWidget(shown.gadget->GetItem());
    ASSERT_NE(widget, nullptr);
    const int32_t x = frame_to_pixel_rounded(timeline, frame);
    const int32_t y = shown.visibleRow * timeline->rowHeight + kTLKeyLineOffset;
    ASSERT_EQ(TLBarHitTest(timeline, x, y, 0, nullptr, nullptr, nullptr), kTLHitKey);
    qt_input::Click(widget, QPoint(timeline->leftMargin + x, timeline->topMargin + y));
    ASSERT_EQ(timeline->lastHitChannel, channel);
  }

  // The screen saved for the README (scripts/screenshots).
  void Shot(const char* name) {
    screen_shot::Save([&] { app_->PumpMessages(); }, name);
  }

  // File > New Composition with the dialog's values, and a picture of its size in the layer's
  // colour added with the layer list's Add Layer.
  void MakeComposition() {
    NewComposition();
    ASSERT_FALSE(HasFatalFailure());
    AddPictureLayer("layer.png", width_, height_, [](int32_t, int32_t, uint8_t* p) {
      p[0] = kLayer[0];
      p[1] = kLayer[1];
      p[2] = kLayer[2];
      p[3] = 255;
    });
  }

  // The saved workspace rendered by vandrel-render at `frame`, compared with the application's
  // render.
  void ExpectRenderedAlike(const std::string& workspace, int32_t frame) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    const std::string output = folder_ + "/rendered" + std::to_string(frame) + ".png";
    const std::string command = std::string(VANDREL_APP_DIR) + "/vandrel-render -o '" + output +
                                "' -f " + std::to_string(frame) + " --depth 8 '" + workspace +
                                "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    KWBitmap* rendered = AllocBitmapKW(kwBitmapRGBA8, width_, height_);
    ASSERT_NE(rendered, nullptr);
    ASSERT_EQ(ReadImageFileKW(output.c_str(), rendered), 1);
    KWCShdPtr<ZPBitmapCacheEntry> shown = Render(frame);
    ASSERT_TRUE(shown);
    const KWBitmap& ours = *shown->GetBitmap();
    int32_t differ = 0;
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_ * 4; ++x)
        if (std::abs(ours.data[int64_t{y} * ours.rowBytes + x] -
                     rendered->data[int64_t{y} * rendered->rowBytes + x]) > 1)
          ++differ;
    FreeBitmapKW(rendered);
    EXPECT_EQ(differ, 0);
  }
};

TEST_F(CompositeMaskAppTest, AMaskDrawnAndKeyedCutsTheLayerSurvivesSavingAndIsUndoneStepByStep) {
  ASSERT_NE(views_, nullptr);
  MakeComposition();
  ASSERT_FALSE(HasFatalFailure());
  const int32_t entriesBefore = UndoEntries();

  // A pentagon around the middle: five clicks, then one on the first point closes it.
  const double cx = width_ / 2.0;
  const double cy = height_ / 2.0;
  const double r = height_ * 0.3;
  std::vector<std::pair<double, double>> corners;
  for (int i = 0; i < 5; ++i) {
    const double a = -M_PI / 2 + i * 2 * M_PI / 5;
    corners.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  PickTool(kMaskCreateTool);
  for (const auto& [x, y] : corners) ClickAt(x, y);
  ClickAt(corners[0].first, corners[0].second);
  std::vector<ZPChannelPolygon*> masks = Masks();
  ASSERT_EQ(masks.size(), 1u);
  ZPChannelPolygon* shape = masks[0];
  EXPECT_EQ(shape->GetVertexCount(), 5);
  EXPECT_TRUE(shape->IsClosed());
  ASSERT_EQ(app_->GetToolManager()->GetCurrentToolID(), kMaskEditTool)
      << "the close did not go on to the edit tool";
  const int32_t entriesDrawn = UndoEntries();
  EXPECT_EQ(entriesDrawn, entriesBefore + 1) << "the drawing is one undo step";

  // The layer is cut: inside, outside, and partly covered pixels along an edge.
  EXPECT_NEAR(Coverage(0, static_cast<int32_t>(cx), static_cast<int32_t>(cy)), 1.0, 0.01);
  EXPECT_NEAR(Coverage(0, 5, 5), 0.0, 0.01);
  EXPECT_NEAR(Coverage(0, static_cast<int32_t>(cx), static_cast<int32_t>(cy + r + 5)), 0.0,
              0.01);
  {
    // Along the edge from corner 1 to corner 2, each row has its crossing pixel: some of them
    // partly covered (not all on a pixel border).
    KWCShdPtr<ZPBitmapCacheEntry> frame = Render(0);
    ASSERT_TRUE(frame);
    const KWBitmap& b = *frame->GetBitmap();
    int32_t partial = 0;
    for (int32_t y = static_cast<int32_t>(corners[1].second) + 2;
         y < static_cast<int32_t>(corners[2].second) - 2; ++y)
      for (int32_t x = 0; x < width_; ++x) {
        const uint8_t red = b.data[int64_t{y} * b.rowBytes + 4 * x];
        if (red > 10 && red < kLayer[0] - 10) ++partial;
      }
    EXPECT_GT(partial, 3) << "the edge is not antialiased";
  }

  // Animate on, so that the drags key the vertex; points mode from the edit tool's options;
  // the top vertex dragged down at frame 0.
  ClickFrameControl(ZPFrameControlsPalette::kAnimate);
  ASSERT_NE(*app_->GetPreferenceManager()->Animate, 0);
  ZPToolbarPalette* toolbar = views_->GetToolbarPalette();
  ASSERT_NE(toolbar, nullptr);
  KWPalette* options = toolbar->GetShownOptions();
  ASSERT_NE(options, nullptr);
  ClickItem(options->FindItem(ZPEditPolygonTool::kPointsGadget));
  auto* edit = dynamic_cast<ZPEditPolygonTool*>(app_->GetToolManager()->GetCurrentTool());
  ASSERT_NE(edit, nullptr);
  ASSERT_EQ(edit->GetEditMode(), ZPEditPolygonTool::kPointsMode);
  auto [vx, vy] = Vertex(shape, 0, 0.0);
  const double zoom = std::max(1.0, 1.0 / Pane()->GetView()->GetZoom());
  DragFrom(vx, vy, 0.0, r * 0.5);
  const auto [x0, y0] = Vertex(shape, 0, 0.0);
  EXPECT_NEAR(x0, vx, 1.0 + zoom);
  EXPECT_NEAR(y0, vy + r * 0.5, 1.0 + zoom);
  const int32_t entriesMoved = UndoEntries();
  EXPECT_EQ(entriesMoved, entriesDrawn + 1);

  // At frame 10 the same vertex dragged up beyond where it was drawn: a key at each frame.
  GoToFrame(10);
  ASSERT_FALSE(HasFatalFailure());
  DragFrom(x0, y0, 0.0, -r * 0.8);
  const double y10 = Vertex(shape, 0, 10.0).second;
  EXPECT_NEAR(y10, y0 - r * 0.8, 1.0 + zoom);
  EXPECT_EQ(UndoEntries(), entriesMoved + 1);
  EXPECT_DOUBLE_EQ(Vertex(shape, 0, 0.0).second, y0) << "the key at frame 0 stays";

  // Between the old and the new top: cut at frame 0, inside at frame 10, half way at frame 5.
  const int32_t px = static_cast<int32_t>(cx);
  const int32_t py = static_cast<int32_t>((y0 + y10) / 2);
  EXPECT_NEAR(Coverage(0, px, static_cast<int32_t>(y0 - 3)), 0.0, 0.01);
  EXPECT_NEAR(Coverage(10, px, static_cast<int32_t>(y0 - 3)), 1.0, 0.01);
  EXPECT_NEAR(Coverage(0, px, py), 0.0, 0.01);
  EXPECT_NEAR(Coverage(10, px, py), 1.0, 0.01);
  Shot("11-masked");

  // The layer palette's Invert Masks switch cuts the inside instead.
  auto* layer = dynamic_cast<ZPAutoLayoutPalette*>(comp_->FindPalette(kLayerPalette));
  ASSERT_NE(layer, nullptr);
  ChannelHeader* invert = Channel(comp_, "~1/~11");
  ASSERT_NE(invert, nullptr);
  ZPAutoLayoutPalette::LayoutItem* invertItem = layer->FindItem(*ZPChannelBase::FromHeader(invert));
  ASSERT_NE(invertItem, nullptr);
  {
    // On the box at the check's left end, not past its label.
    QWidget* check = qt_input::ItemWidget(invertItem->GetGadget());
    ASSERT_NE(check, nullptr);
    qt_input::Click(check, QPoint(6, check->height() / 2));
  }
  ASSERT_EQ(*invert->value, 1.0);
  EXPECT_NEAR(Coverage(10, static_cast<int32_t>(cx), static_cast<int32_t>(cy)), 0.0, 0.01);
  EXPECT_NEAR(Coverage(10, 5, 5), 1.0, 0.01);
  ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
  EXPECT_NEAR(Coverage(10, static_cast<int32_t>(cx), static_cast<int32_t>(cy)), 1.0, 0.01);

  // Saved and read back by another program, the masked layer renders the same at both keys
  // and between them.
  const std::string workspace = folder_ + "/masked.vwk";
  ASSERT_EQ(app_->GetScriptManager()->SaveWorkspace(workspace.c_str()), 1);
  for (int32_t frame : {0, 5, 10}) ExpectRenderedAlike(workspace, frame);

  // Edit > Undo: the second drag, then the first, then the drawing, step by step.
  ASSERT_EQ(UndoEntries(), entriesMoved + 1);
  ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
  EXPECT_NEAR(Vertex(shape, 0, 10.0).second, y0, 1e-9) << "the key at frame 10 went";
  ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
  EXPECT_NEAR(Vertex(shape, 0, 0.0).second, corners[0].second, 1.0 + zoom) << "the vertex is back where it was drawn";
  EXPECT_NEAR(Coverage(0, px, static_cast<int32_t>(y0 - 3)), 1.0, 0.01);
  ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
  EXPECT_EQ(UndoEntries(), entriesBefore);
  EXPECT_TRUE(Masks().empty()) << "undo took the shape back";
  EXPECT_NEAR(Coverage(0, 5, 5), 1.0, 0.01) << "the layer shows whole again";
  app_->GetToolManager()->SetCurrentTool(nullptr);
}

// Two pictures composed as a user composes them: a sky added with Add Layer and cut by a
// hexagon drawn with the shape tools, then a badge with transparency added over it. The view
// shows the sky through the badge's clear pixels and the background where the mask cuts, and
// the saved workspace renders the same through vandrel-render.
TEST_F(CompositeMaskAppTest, APictureWithTransparencyOverAMaskedOneRendersAlikeInTheRenderer) {
  ASSERT_NE(views_, nullptr);
  NewComposition();
  ASSERT_FALSE(HasFatalFailure());
  const int32_t skyWidth = width_ * 3 / 4;
  const int32_t skyHeight = height_ * 7 / 10;
  AddPictureLayer("sky.png", skyWidth, skyHeight, [&](int32_t x, int32_t y, uint8_t* p) {
    SkyPixel(skyWidth, skyHeight, x, y, p);
  });
  ASSERT_FALSE(HasFatalFailure());
  const double cx = width_ / 2.0;
  const double cy = height_ / 2.0;
  const double w = width_;
  const double h = height_;
  const std::vector<std::pair<double, double>> hexagon = {
      {cx - 0.4 * w, cy},           {cx - 0.22 * w, cy - 0.4 * h}, {cx + 0.22 * w, cy - 0.4 * h},
      {cx + 0.4 * w, cy},           {cx + 0.22 * w, cy + 0.4 * h}, {cx - 0.22 * w, cy + 0.4 * h}};
  PickTool(kMaskCreateTool);
  for (const auto& [x, y] : hexagon) ClickAt(x, y);
  ClickAt(hexagon[0].first, hexagon[0].second);
  ASSERT_EQ(Masks().size(), 1u);
  ASSERT_TRUE(Masks()[0]->IsClosed());
  const double badgeX = cx - 0.27 * w;
  const double badgeY = cy - 0.2 * h;
  const double radius = 0.16 * h;
  AddPictureLayer("badge.png", width_, height_, [&](int32_t x, int32_t y, uint8_t* p) {
    BadgePixel(badgeX, badgeY, radius, x, y, p);
  });
  ASSERT_FALSE(HasFatalFailure());
  app_->GetToolManager()->SetCurrentTool(nullptr);
  screen_shot::Hide([&] { app_->PumpMessages(); }, "Operator Bin");
  Shot("9-composition");

  KWCShdPtr<ZPBitmapCacheEntry> frame = Render(0);
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->GetBitmap()->type, kwBitmapRGBA8);
  const KWBitmap& b = *frame->GetBitmap();
  const auto pixel = [&](double x, double y) {
    const uint8_t* p = b.data + int64_t(y) * b.rowBytes + 4 * int64_t(x);
    return std::array<int32_t, 3>{p[0], p[1], p[2]};
  };
  // The sky's own pixel at composition point (x, y): the layer is centred.
  const auto sky = [&](double x, double y) {
    uint8_t p[4];
    SkyPixel(skyWidth, skyHeight, int32_t(x) - (width_ - skyWidth) / 2,
             int32_t(y) - (height_ - skyHeight) / 2, p);
    return std::array<int32_t, 3>{p[0], p[1], p[2]};
  };
  const auto expectNear = [](std::array<int32_t, 3> got, std::array<int32_t, 3> want,
                             const char* where) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 2) << where << ", channel " << c;
  };
  expectNear(pixel(cx - 0.1 * w, cy - 0.1 * h), sky(cx - 0.1 * w, cy - 0.1 * h),
             "inside the mask, under the badge's clear pixels");
  expectNear(pixel(cx - 0.36 * w, cy - 0.33 * h), {0, 0, 0}, "the sky's corner cut by the mask");
  expectNear(pixel(badgeX, badgeY), {230, 190, 50}, "the badge's middle");
  expectNear(pixel(badgeX + 0.78 * radius, badgeY), {190, 30, 30}, "the badge's ring");

  const std::string workspace = folder_ + "/composition.vwk";
  ASSERT_EQ(app_->GetScriptManager()->SaveWorkspace(workspace.c_str()), 1);
  ExpectRenderedAlike(workspace, 0);
  if (const char* pictures = screen_shot::Folder()) {
    std::error_code error;
    std::filesystem::copy_file(folder_ + "/rendered0.png",
                               std::string(pictures) + "/10-composition-render.png",
                               std::filesystem::copy_options::overwrite_existing, error);
    EXPECT_FALSE(error) << error.message();
  }
}

// A mask shape drawn and one of its points keyed with a drag; the key clicked in the
// Timeline; Edit > Undo twice takes back the drag and then the drawing, which deletes the
// shape. The Timeline keeps the point while only its keys go, and lets go of it before the
// shape is freed; the rebuilds and redraws that follow read nothing of it. Edit > Redo twice
// brings both back; the key clicked again, the shape selected in the view and deleted with
// the edit tool's Delete (which no menu reaches yet) lets go of it the same way.
TEST_F(CompositeMaskAppTest, AShapeDeletedAfterATimelineClickLeavesNothingHeldThere) {
  ASSERT_NE(views_, nullptr);
  MakeComposition();
  ASSERT_FALSE(HasFatalFailure());
  const double cx = width_ / 2.0;
  const double cy = height_ / 2.0;
  const double r = height_ * 0.3;
  PickTool(kMaskCreateTool);
  for (int i = 0; i < 4; ++i) {
    const double a = i * M_PI / 2;
    ClickAt(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  ClickAt(cx + r, cy);
  ASSERT_EQ(Masks().size(), 1u);
  ASSERT_EQ(app_->GetToolManager()->GetCurrentToolID(), kMaskEditTool);
  ClickFrameControl(ZPFrameControlsPalette::kAnimate);
  ZPToolbarPalette* toolbar = views_->GetToolbarPalette();
  ASSERT_NE(toolbar, nullptr);
  KWPalette* options = toolbar->GetShownOptions();
  ASSERT_NE(options, nullptr);
  ClickItem(options->FindItem(ZPEditPolygonTool::kPointsGadget));
  {
    const auto [vx, vy] = Vertex(Masks()[0], 0, 0.0);
    DragFrom(vx, vy, r * 0.2, 0.0);
  }
  ClickItem(options->FindItem(ZPEditPolygonTool::kTransformGadget));
  Timeline* timeline = app_->GetTimeline();
  const auto pointX = [&]() -> ChannelHeader* { return &Masks()[0]->GetVertex(0)->GetX(); };
  ASSERT_NE(GetKeyframe(pointX(), 0), nullptr) << "the drag keyed the point";
  const auto settled = [&] {
    RedrawTimeline(timeline);
    app_->GetNotificationManager().ProcessNotifications();
    RunUntil([] { return true; });
  };

  ClickTimelineKey(pointX(), 0);
  ASSERT_FALSE(HasFatalFailure());
  ChannelHeader* hit = timeline->lastHitChannel;
  ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
  settled();
  ASSERT_EQ(Masks().size(), 1u);
  EXPECT_EQ(timeline->lastHitChannel, hit) << "the point stays while its keys go";
  ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
  EXPECT_TRUE(Masks().empty());
  EXPECT_EQ(timeline->lastHitChannel, nullptr);
  settled();

  ASSERT_TRUE(qt_input::ChooseEditItem("Redo"));
  ASSERT_TRUE(qt_input::ChooseEditItem("Redo"));
  ASSERT_EQ(Masks().size(), 1u);
  ZPChannelPolygon* shape = Masks()[0];
  ASSERT_NE(GetKeyframe(pointX(), 0), nullptr);
  ClickTimelineKey(pointX(), 0);
  ASSERT_FALSE(HasFatalFailure());
  {
    // A click on an edge, between two points the drag did not move.
    const auto [x1, y1] = Vertex(shape, 1, 0.0);
    const auto [x2, y2] = Vertex(shape, 2, 0.0);
    ClickAt((x1 + x2) / 2, (y1 + y2) / 2);
  }
  ASSERT_TRUE(shape->IsSelected());
  auto* edit = dynamic_cast<ZPEditPolygonTool*>(app_->GetToolManager()->GetCurrentTool());
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(edit->Delete());
  EXPECT_TRUE(Masks().empty());
  EXPECT_EQ(timeline->lastHitChannel, nullptr);
  settled();
  app_->GetToolManager()->SetCurrentTool(nullptr);
}

// A triangle drawn with real clicks at frame 10, Animate off (60–160 × 40–120 in the
// composition): closed, it stays there at every frame, in the shape the view draws and in the
// render, and the saved workspace renders it there too.
TEST_F(CompositeMaskAppTest, AShapeClosedAtALaterFrameStaysWhereItWasDrawn) {
  ASSERT_NE(views_, nullptr);
  MakeComposition();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(*app_->GetPreferenceManager()->Animate, 0);
  GoToFrame(10);
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<std::pair<double, double>> corners = {{60, 120}, {160, 120}, {110, 40}};
  PickTool(kMaskCreateTool);
  for (const auto& [x, y] : corners) ClickAt(x, y);
  ClickAt(corners[0].first, corners[0].second);
  const std::vector<ZPChannelPolygon*> masks = Masks();
  ASSERT_EQ(masks.size(), 1u);
  ZPChannelPolygon* shape = masks[0];
  ASSERT_TRUE(shape->IsClosed());
  ASSERT_EQ(shape->GetVertexCount(), 3);
  const double zoom = std::max(1.0, 1.0 / Pane()->GetView()->GetZoom());
  for (double frame : {10.0, 0.0, 20.0})
    for (int32_t i = 0; i < 3; ++i) {
      const auto [x, y] = Vertex(shape, i, frame);
      EXPECT_NEAR(x, corners[i].first, 1.0 + zoom) << "point " << i << " at frame " << frame;
      EXPECT_NEAR(y, corners[i].second, 1.0 + zoom) << "point " << i << " at frame " << frame;
    }
  // Inside the triangle, and where it would have gone had it moved by its own centre.
  for (double frame : {10.0, 0.0}) {
    EXPECT_NEAR(Coverage(frame, 110, 100), 1.0, 0.01) << "frame " << frame;
    EXPECT_NEAR(Coverage(frame, 220, 180), 0.0, 0.01) << "frame " << frame;
  }
  const std::string workspace = folder_ + "/triangle.vwk";
  ASSERT_EQ(app_->GetScriptManager()->SaveWorkspace(workspace.c_str()), 1);
  for (int32_t frame : {0, 10}) ExpectRenderedAlike(workspace, frame);
  app_->GetToolManager()->SetCurrentTool(nullptr);
}

// A square drawn on the layer with real clicks; the layer moved with its position handle in
// the view and scaled with its Scale X slider: the shape goes with it, in the view and in the
// render, and a point dragged afterwards lands under the pointer. The same workspace with the
// shape marked as one saved in composition pixels (as every shape was saved before) renders it
// where it was drawn, whatever the layer does.
TEST_F(CompositeMaskAppTest, AShapeFollowsItsLayerAndASavedOneKeepsItsPlace) {
  ASSERT_NE(views_, nullptr);
  MakeComposition();
  ASSERT_FALSE(HasFatalFailure());
  const double cx = width_ / 2.0;
  const double cy = height_ / 2.0;
  const double r = height_ * 0.2;
  const std::vector<std::pair<double, double>> corners = {
      {cx - r, cy - r}, {cx + r, cy - r}, {cx + r, cy + r}, {cx - r, cy + r}};
  PickTool(kMaskCreateTool);
  for (const auto& [x, y] : corners) ClickAt(x, y);
  ClickAt(corners[0].first, corners[0].second);
  ASSERT_EQ(Masks().size(), 1u);
  ZPChannelPolygon* shape = Masks()[0];
  ASSERT_TRUE(shape->IsClosed());

  // The layer's position handle dragged by (60, 30) in the view.
  auto* layer = dynamic_cast<ZPAutoLayoutPalette*>(comp_->FindPalette(kLayerPalette));
  ASSERT_NE(layer, nullptr);
  ASSERT_TRUE(RunUntil([&] { return layer->GetPalette() != nullptr; }));
  auto* position =
      dynamic_cast<ZPChannel2DPoint*>(ZPChannelBase::FromHeader(Channel(comp_, "~1/~1")));
  ASSERT_NE(position, nullptr);
  ZPAutoLayoutPalette::LayoutItem* pointItem = layer->FindItem(*position);
  ASSERT_NE(pointItem, nullptr);
  const auto& items = layer->GetPalette()->GetItems();
  size_t xField = items.size();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].get() == pointItem->GetGadget()) xField = i;
  ASSERT_LT(xField + 2, items.size());
  ClickItem(items[xField + 2].get());
  ASSERT_EQ(app_->GetToolManager()->GetCurrentTool(), pointItem->GetTool());
  DragFrom(cx, cy, 60.0, 30.0);
  double px = 0.0, py = 0.0;
  position->GetPoint(0.0, &px, &py);
  ASSERT_GT(px, cx + 50.0) << "the layer did not move";

  // Its Scale X slider dragged down to between 60 and 90 % (Scale Y linked to it), where the
  // drawn place is still on the layer but off the scaled shape.
  ChannelHeader* scale = Channel(comp_, "~1/~3");
  ASSERT_NE(scale, nullptr);
  ZPAutoLayoutPalette::LayoutItem* scaleItem = layer->FindItem(*ZPChannelBase::FromHeader(scale));
  ASSERT_NE(scaleItem, nullptr);
  auto* slider = qt_input::ItemWidget<QSlider>(scaleItem->GetGadget());
  ASSERT_NE(slider, nullptr);
  int32_t low = slider->minimum();
  int32_t high = slider->value();
  for (int32_t round = 0; round < 12 && !(*scale->value > 0.6 && *scale->value < 0.9); ++round) {
    const int32_t middle = (low + high) / 2;
    qt_input::DragSliderTo(slider, middle);
    (*scale->value <= 0.6 ? low : high) = middle;
  }
  const double s = *scale->value;
  ASSERT_TRUE(s > 0.6 && s < 0.9) << "the layer was not scaled: " << s;
  ASSERT_NE(*Channel(comp_, "~1/~5")->value, 0.0) << "Scale Y follows Scale X";

  // The layer maps its own pixels p to (px, py) + s (p − anchor), the anchor its centre; the
  // shape was drawn while that was the identity.
  const auto placed = [&](double x, double y) {
    return std::pair<double, double>{px + s * (x - cx), py + s * (y - cy)};
  };
  const double zoom = std::max(1.0, 1.0 / Pane()->GetView()->GetZoom());
  for (int32_t i = 0; i < 4; ++i) {
    const auto [x, y] = Vertex(shape, i, 0.0);
    const auto [ex, ey] = placed(corners[i].first, corners[i].second);
    EXPECT_NEAR(x, ex, 1.0 + zoom) << "point " << i;
    EXPECT_NEAR(y, ey, 1.0 + zoom) << "point " << i;
  }
  // Rendered: inside the placed square, and outside it though inside the drawn one and the
  // layer.
  const auto [inX, inY] = placed(cx, cy);
  const auto [outX, outY] = placed(cx - r - 10.0 / s, cy);
  EXPECT_NEAR(Coverage(0, static_cast<int32_t>(inX), static_cast<int32_t>(inY)), 1.0, 0.01);
  EXPECT_NEAR(Coverage(0, static_cast<int32_t>(outX), static_cast<int32_t>(outY)), 0.0, 0.01);
  EXPECT_NEAR(Coverage(0, static_cast<int32_t>(cx - r + 5), static_cast<int32_t>(cy - r + 5)),
              0.0, 0.01)
      << "the drawn place is left behind";
  // Saved as it is now, for the shape saved in composition pixels below.
  const std::string moved = folder_ + "/moved.vwk";
  ASSERT_EQ(app_->GetScriptManager()->SaveWorkspace(moved.c_str()), 1);
  ExpectRenderedAlike(moved, 0);

  // A point dragged with the edit tool lands under the pointer, in the scaled layer too.
  PickTool(kMaskEditTool);
  ZPToolbarPalette* toolbar = views_->GetToolbarPalette();
  ASSERT_NE(toolbar, nullptr);
  KWPalette* options = toolbar->GetShownOptions();
  ASSERT_NE(options, nullptr);
  ClickItem(options->FindItem(ZPEditPolygonTool::kPointsGadget));
  ClickAt(inX, inY);
  ASSERT_TRUE(shape->IsSelected());
  Shot("13-mask-follows-layer");
  {
    const auto [vx, vy] = Vertex(shape, 1, 0.0);
    DragFrom(vx, vy, 20.0, 0.0);
    const auto [x, y] = Vertex(shape, 1, 0.0);
    EXPECT_NEAR(x, vx + 20.0, 1.0 + zoom);
    EXPECT_NEAR(y, vy, 1.0 + zoom);
  }
  app_->GetToolManager()->SetCurrentTool(nullptr);

  // The moved and scaled layer's workspace with the shape's flags word without the own-space
  // mark, as shapes were saved before: rendered, the shape is where it was drawn (where the
  // layer still shows), not on the scaled layer.
  std::ifstream in(moved);
  std::stringstream text;
  text << in.rdbuf();
  std::string script = text.str();
  const std::regex maskFlags("(\\tMask \\d+ \\S+ Mask )17 ");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(script, found, maskFlags)) << script;
  script.replace(static_cast<size_t>(found.position(0) + found.length(1)), 2, "1");
  const std::string old = folder_ + "/old.vwk";
  std::ofstream(old) << script;
  const std::string command = std::string(VANDREL_APP_DIR) + "/vandrel-render -o '" + folder_ +
                              "/old.png' -f 0 --depth 8 '" + old + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  KWBitmap* rendered = AllocBitmapKW(kwBitmapRGBA8, width_, height_);
  ASSERT_NE(rendered, nullptr);
  ASSERT_EQ(ReadImageFileKW((folder_ + "/old.png").c_str(), rendered), 1);
  const auto red = [&](int32_t x, int32_t y) {
    return rendered->data[int64_t{y} * rendered->rowBytes + 4 * x];
  };
  EXPECT_EQ(red(static_cast<int32_t>(cx - r + 5), static_cast<int32_t>(cy - r + 5)), kLayer[0]);
  EXPECT_EQ(red(static_cast<int32_t>(cx - r - 5), static_cast<int32_t>(cy - r + 5)), 0);
  FreeBitmapKW(rendered);
}

// Where the view draws layer pixel (x, y): the grab's (pane palette's) pixel of the marker's
// colour nearest to where the view's mapping places it, or (-1, -1) when none is within two.
std::pair<int32_t, int32_t> DrawnMarker(const started_app::Grab& grab, ZPViewPane* pane,
                                        int32_t x, int32_t y, const started_app::Rgb& marker) {
  double vx = x + 0.5, vy = y + 0.5;
  pane->GetView()->DoctoViewCoords(&vx, &vy);
  const int32_t gx = pane->Gadget()->left + pane->GetRect().left + static_cast<int32_t>(vx);
  const int32_t gy = pane->Gadget()->top + pane->GetRect().top + static_cast<int32_t>(vy);
  for (int32_t reach = 0; reach <= 2; ++reach)
    for (int32_t dy = -reach; dy <= reach; ++dy)
      for (int32_t dx = -reach; dx <= reach; ++dx)
        if (grab.Contains(gx + dx, gy + dy) &&
            started_app::Near(grab.At(gx + dx, gy + dy), marker, 8))
          return {gx + dx, gy + dy};
  return {-1, -1};
}

// A click lands on the pixel under the pointer: File > New Composition at the dialog's size,
// a picture of single marker pixels added as its layer, shown at 100 % in a pane whose height
// and the picture's differ by an odd number of pixels (the centred picture then starts half a
// pixel off); the shape tool picked and five markers clicked where the view draws them (found
// in the pane's pixels), then the first again to close: every point lies on the top-left
// corner of its marker's pixel.
TEST_F(CompositeMaskAppTest, AClickLandsOnThePixelUnderThePointer) {
  ASSERT_NE(views_, nullptr);
  NewComposition();
  ASSERT_FALSE(HasFatalFailure());
  const started_app::Rgb magenta{255, 0, 255};
  const std::vector<std::pair<int32_t, int32_t>> markers = {
      {60, 50}, {width_ - 60, 41}, {width_ - 41, height_ - 51}, {width_ / 2, height_ - 30},
      {31, height_ / 2 + 3}};
  AddPictureLayer("markers.png", width_, height_, [&](int32_t x, int32_t y, uint8_t* p) {
    const bool marked =
        std::find(markers.begin(), markers.end(), std::pair{x, y}) != markers.end();
    p[0] = p[2] = marked ? 255 : 0;
    p[1] = 0;
    p[3] = 255;
  });
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(Pane()->GetView()->GetZoom(), 1.0) << "the composition is not shown at 100 %";
  const KWRectT<int32_t> pane = Pane()->GetRect();
  ASSERT_TRUE((pane.width - width_) % 2 != 0 || (pane.height - height_) % 2 != 0)
      << "the picture starts on a whole pixel of the pane either way: nothing to show";

  PickTool(kMaskCreateTool);
  std::vector<QPoint> clicked;
  for (const auto& [mx, my] : markers) {
    std::pair<int32_t, int32_t> at{-1, -1};
    ASSERT_TRUE(RunUntil([&, mx = mx, my = my] {
      started_app::Grab grab(views_->GetPanePalette(0));
      at = DrawnMarker(grab, Pane(), mx, my, magenta);
      return at.first >= 0;
    })) << "marker (" << mx << ", " << my << ") is not drawn";
    clicked.emplace_back(at.first - Pane()->Gadget()->left, at.second - Pane()->Gadget()->top);
  }
  clicked.push_back(clicked.front());
  QWidget* widget = PaneWidget();
  ASSERT_NE(widget, nullptr);
  for (const QPoint& at : clicked) {
    qt_input::MoveHeld(widget, at, {}, Qt::NoButton);
    DeliverQueuedPointerMovesKW();
    qt_input::Click(widget, at);
  }
  const std::vector<ZPChannelPolygon*> masks = Masks();
  ASSERT_EQ(masks.size(), 1u);
  ZPChannelPolygon* shape = masks[0];
  ASSERT_TRUE(shape->IsClosed());
  ASSERT_EQ(shape->GetVertexCount(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    const auto [x, y] = Vertex(shape, i, 0.0);
    EXPECT_NEAR(x, markers[i].first, 1e-6) << "point " << i;
    EXPECT_NEAR(y, markers[i].second, 1e-6) << "point " << i;
  }
  app_->GetToolManager()->SetCurrentTool(nullptr);
}

}  // namespace
