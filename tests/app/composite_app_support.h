#pragma once

// What the started-application tests of the composite share: finding the composition in the
// workspace, its channels by path, pressing a palette's gadget as a user does, and a fixture
// that makes a composition, adds pictures as its layers and draws in the view as a user does.

#include <gtest/gtest.h>

#include <QPoint>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/host_app.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "channels/channel_path.h"
#include "channels/polygon_channel.h"
#include "core/class_id.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/route_desc.h"
#include "document/workspace.h"
#include "palettes/document_info.h"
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
#include "tests/app/started_app_fixture.h"
#include "tests/support/plain_footage_choice.h"
#include "tests/support/qt_input.h"
#include "tests/support/scripted_file_dialog.h"
#include "viewer/tool.h"
#include "viewer/tool_manager.h"
#include "viewer/toolbar_palette.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace composite_app {

inline constexpr ZPClassID kComposite{0x6ED73E76u, 0x32505A4Du};

// The first composite of `workspace`, or null.
inline ZPOperator* FindComposite(ZPWorkspace* workspace) {
  if (!workspace) return nullptr;
  List& list = workspace->GetOperatorList();
  for (MinNode* n = list.lh_Head.ln_Succ; n && n->ln_Succ; n = n->ln_Succ) {
    ZPOperator* op = static_cast<ZPOperatorLink*>(n)->op;
    if (op && op->GetOperatorDesc() && op->GetOperatorDesc()->ClassID() == kComposite)
      return op;
  }
  return nullptr;
}

// The channel of `op` at `path` ("~1/~2"), or null.
inline ChannelHeader* ChannelAt(ZPOperator* op, const char* path) {
  return GetChannelFromPath(op->RootChannel(), path, nullptr, op->RootChannel(), nullptr,
                            nullptr);
}

inline KWItem* ItemOf(KWPalette* window, uint32_t id) {
  PushCurrentPaletteKW(window);
  KWItem* item = FindItemKW(id);
  PopCurrentPaletteKW();
  return item;
}

// A real click in the middle of the item's widget.
inline void ClickItem(KWItem* item) {
  QWidget* widget = qt_input::ItemWidget(item);
  ASSERT_NE(widget, nullptr);
  qt_input::Click(widget, qt_input::Middle(widget));
}

// The PNG files of `folder` whose names start with `stem` and a dot, in name order: the frames
// a render wrote.
inline std::vector<std::string> FilesOf(const std::string& folder, const std::string& stem) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(stem + ".", 0) == 0 && entry.path().extension() == ".png")
      found.push_back(entry.path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// A sky: blue at the top shading to orange, over green hills.
inline void SkyPixel(int32_t width, int32_t height, int32_t x, int32_t y, uint8_t* p) {
  const double u = static_cast<double>(x) / width;
  const double v = static_cast<double>(y) / height;
  const double ground = 0.68 + 0.1 * std::sin(u * 3.0 * M_PI + 0.5);
  if (v > ground) {
    const double shade = 0.75 + 0.25 * std::sin(u * 23.0);
    p[0] = static_cast<uint8_t>(40 * shade);
    p[1] = static_cast<uint8_t>(130 * shade);
    p[2] = static_cast<uint8_t>(50 * shade);
  } else {
    const double t = v / ground;
    p[0] = static_cast<uint8_t>(40 + 180 * t);
    p[1] = static_cast<uint8_t>(90 + 60 * t);
    p[2] = static_cast<uint8_t>(210 - 120 * t);
  }
  p[3] = 255;
}

// A badge on a clear picture: a yellow disc ringed in red at (cx, cy), its edge antialiased by
// its cover in alpha.
inline void BadgePixel(double cx, double cy, double radius, int32_t x, int32_t y, uint8_t* p) {
  const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
  const double cover = std::clamp(radius - d + 0.5, 0.0, 1.0);
  const bool ring = d > radius * 0.72 && d < radius * 0.84;
  p[0] = ring ? 190 : 230;
  p[1] = ring ? 30 : 190;
  p[2] = ring ? 30 : 50;
  p[3] = static_cast<uint8_t>(std::lround(255 * cover));
}

// The composite's palettes: the current layer's channels, the layer list and the composition's
// own settings.
inline constexpr uint32_t kLayerPalette = 1;
inline constexpr uint32_t kLayerListPalette = 2;
inline constexpr uint32_t kCompositionPalette = 3;
// The layer list's buttons.
inline constexpr uint32_t kAddLayerGadget = 2;
inline constexpr uint32_t kAddOperatorGadget = 3;
inline constexpr uint32_t kDownGadget = 5;
inline constexpr uint32_t kRemoveGadget = 6;
inline constexpr uint32_t kOnGadget = 7;
// The composition palette's background swatch, its picker and its curve plot.
inline constexpr uint32_t kBackgroundSwatch = 2;
inline constexpr uint32_t kPickerButton = 3;
inline constexpr uint32_t kCurvePlot = 5;
// A layer's Position and Opacity rows in the layer palette.
inline constexpr uint32_t kPositionId = 1;
inline constexpr uint32_t kOpacityId = 7;
// The colour of pixel (x, y) of an 8-bit RGBA bitmap.
inline started_app::Rgb PixelOf(const KWBitmap& bitmap, int32_t x, int32_t y) {
  const uint8_t* p = bitmap.data + int64_t{y} * bitmap.rowBytes + 4 * x;
  return {p[0], p[1], p[2]};
}

// The open-as dialog's choice of a 2-D composite.
inline constexpr int32_t kOpenAsComposite = 108;

// Footage opened as a user who answers the open-as question with the 2-D composite.
using CompositeChoice = OpenAsChoice<kOpenAsComposite>;
// The composite's shape tools.
inline constexpr uint32_t kMaskCreateTool = 120;
inline constexpr uint32_t kMaskEditTool = 121;

// The application started without a workspace, a composition made in it and pictures added as
// its layers with real input.
class CompositeAppTest : public started_app::StartedAppTest {
 protected:
  std::string Workspace() override { return std::string(); }

  void TearDown() override {
    if (app_) app_->GetToolManager()->SetCurrentTool(nullptr);
    SetModalHookKW(previousHook_);
    if (filesAnswered_) SetFileDialogSinkKW(previousFiles_);
    StartedAppTest::TearDown();
  }

  ZPOperator* Composite() const { return FindComposite(app_->GetCurrentWorkspace()); }

  // File > New Composition with the dialog's values, shown in the first pane.
  void NewComposition() {
    previousHook_ = SetModalHookKW([](KWCPalette* dialog) {
      ClickItem(ItemOf(dialog->GetPalette(), ZPDocumentInfoEditor::kAccept));
    });
    ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "New Composition..."}));
    SetModalHookKW(previousHook_);
    previousHook_ = nullptr;
    comp_ = Composite();
    ASSERT_NE(comp_, nullptr);
    ZPStaticFormat format;
    comp_->GetStaticFormat(&format);
    rate_ = format.frameRate;
    ASSERT_GE(format.frameCount, 11);
    const ZPNewCompositionSettings& settings = app_->GetNewOpSettings();
    width_ = static_cast<int32_t>(*settings.width);
    height_ = static_cast<int32_t>(*settings.height);
    ASSERT_TRUE(RunUntil([&] {
      return Pane()->GetView() && Pane()->GetView()->GetRoute() &&
             Pane()->GetView()->GetRoute()->GetOperator() == comp_;
    }));
  }

  // A width × height picture whose RGBA pixels `pixel` fills, saved as the PNG `name` and added
  // as the composition's next layer with the layer list's Add Layer (it becomes the current
  // layer).
  void AddPictureLayer(const std::string& name, int32_t width, int32_t height,
                       const std::function<void(int32_t, int32_t, uint8_t*)>& pixel) {
    KWBitmap* picture = AllocBitmapKW(kwBitmapRGBA8, width, height);
    ASSERT_NE(picture, nullptr);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        pixel(x, y, picture->data + int64_t{y} * picture->rowBytes + 4 * x);
    const std::string png = folder_ + "/" + name;
    ASSERT_EQ(WriteImageFileKW(png.c_str(), picture, FindFormatKW("PNG")), 1);
    FreeBitmapKW(picture);
    files_.files = {png};
    if (!filesAnswered_) {
      previousFiles_ = SetFileDialogSinkKW(&files_);
      filesAnswered_ = true;
    }
    const int32_t layers = comp_->GetNumConnections();
    auto* list = dynamic_cast<ZPViewPalette*>(comp_->FindPalette(kLayerListPalette));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(RunUntil([&] { return list->GetPalette() != nullptr; }));
    ClickItem(ItemOf(list->GetPalette(), kAddLayerGadget));
    ASSERT_EQ(comp_->GetNumConnections(), layers + 1) << name << " was not added as a layer";
    const std::string masks = "~" + std::to_string(layers + 1) + "/~10";
    ASSERT_NE(ChannelAt(comp_, masks.c_str()), nullptr) << "no layer with a mask folder was added";
  }

  // The mask shapes of the composition's layer `layer` (1 the first added).
  std::vector<ZPChannelPolygon*> Masks(int32_t layer = 1) const {
    std::vector<ZPChannelPolygon*> shapes;
    const std::string path = "~" + std::to_string(layer) + "/~10";
    ChannelHeader* header = ChannelAt(comp_, path.c_str());
    auto* folder = header ? dynamic_cast<ZPChannelFolder*>(ZPChannelBase::FromHeader(header))
                          : nullptr;
    if (!folder) return shapes;
    for (ZPChannelBase& child : folder->GetChannels())
      if (auto* shape = dynamic_cast<ZPChannelPolygon*>(&child)) shapes.push_back(shape);
    return shapes;
  }

  // The composition rendered at `frame`.
  KWCShdPtr<ZPBitmapCacheEntry> Render(double frame) const {
    ZPProcessControl control(false);
    ZPResultDesc request(KWTimeValue{frame, rate_});
    request.RequestBitmapPacket();
    EXPECT_FALSE(comp_->GetResult(&control, request));
    return request.GetBitmapPacket();
  }

  ZPViewPane* Pane() const { return views_->GetPane(0); }
  QWidget* PaneWidget() const { return qt_input::ItemWidget(Pane()->Gadget()); }

  // Real input in the pane at document point (x, y).
  QPoint PanePoint(double x, double y) const {
    ZPView* view = Pane()->GetView();
    view->DoctoViewCoords(&x, &y);
    return QPoint(Pane()->GetRect().left + static_cast<int32_t>(std::lround(x)),
                  Pane()->GetRect().top + static_cast<int32_t>(std::lround(y)));
  }
  void ClickAt(double x, double y) {
    QWidget* pane = PaneWidget();
    ASSERT_NE(pane, nullptr);
    qt_input::MoveHeld(pane, PanePoint(x, y), {}, Qt::NoButton);
    DeliverQueuedPointerMovesKW();
    qt_input::Click(pane, PanePoint(x, y));
  }

  // The toolbar button of tool `id`, clicked.
  void PickTool(uint32_t id) {
    ZPToolbarPalette* toolbar = views_->GetToolbarPalette();
    ASSERT_NE(toolbar, nullptr);
    QWidget* button = nullptr;
    ASSERT_TRUE(RunUntil([&] {
      for (const auto& b : toolbar->GetButtons())
        if (b->GetTool() && b->GetTool()->GetToolID() == id && b->GetItem())
          button = qt_input::ItemWidget(b->GetItem());
      return button && button->isVisible();
    })) << "no toolbar button for tool " << id;
    qt_input::Click(button, qt_input::Middle(button));
    ASSERT_EQ(app_->GetToolManager()->GetCurrentToolID(), id);
  }

  // A closed shape drawn on the current layer with the shape tool: a click on each corner,
  // then one on the first.
  void DrawMask(const std::vector<std::pair<double, double>>& corners) {
    PickTool(kMaskCreateTool);
    ASSERT_FALSE(HasFatalFailure());
    for (const auto& [x, y] : corners) ClickAt(x, y);
    ClickAt(corners[0].first, corners[0].second);
  }

  ZPOperator* comp_ = nullptr;
  double rate_ = 30.0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  ScriptedFileDialog files_;
  bool filesAnswered_ = false;
  KWFileDialogSink* previousFiles_ = nullptr;
  KWModalHook previousHook_ = nullptr;
};

}  // namespace composite_app
