// A composition made as a new user makes one, in the application as `vandrel` starts it
// without a workspace (Qt's offscreen platform): File > New Composition accepted with the
// dialog's values, a PNG added with the layer list's Add Layer, the layer's position handle
// dragged in the view with its point picker (one undo puts it back), its opacity dragged on
// the layer palette; the saved workspace rendered by vandrel-render gives what the
// application renders.

#include <gtest/gtest.h>

#include <QSlider>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel_header.h"
#include "channels/channel_path.h"
#include "channels/point_channel.h"
#include "core/notification_manager.h"
#include "core/undo_manager.h"
#include "document/operator.h"
#include "document/connection_info.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator_desc.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "document/script_manager.h"
#include "document/workspace.h"
#include "palettes/auto_layout_palette.h"
#include "palettes/document_info.h"
#include "palettes/operator_picker.h"
#include "palettes/view_palette.h"
#include "palettes/workspace_list_palette.h"
#include "platform/kwclass/job.h"
#include "platform/ui/draw_info.h"
#include "platform/kw/bitmap.h"
#include "platform/media/clip.h"
#include "platform/media/image_file.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/process_control.h"
#include "render/result_desc.h"
#include "tests/app/composite_app_support.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "tests/support/scripted_file_dialog.h"
#include "timeline/fold_entry_list_gad.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

using composite_app::ClickItem;
using composite_app::ItemOf;

using composite_app::kComposite;
// The composite's palettes: the current layer's channels and the layer list.
using composite_app::kLayerPalette;
using composite_app::kLayerListPalette;
using composite_app::kAddLayerGadget;
using composite_app::kAddOperatorGadget;
using composite_app::kDownGadget;
using composite_app::kRemoveGadget;
using composite_app::kOnGadget;

class CompositeAppTest : public started_app::StartedAppTest {
 protected:
  // Started as a user starts the program: no workspace.
  std::string Workspace() override { return std::string(); }

  void TearDown() override {
    SetModalHookKW(previousHook_);
    SetFileDialogSinkKW(previousFiles_);
    StartedAppTest::TearDown();
  }

  ZPOperator* Composite() const {
    return composite_app::FindComposite(app_->GetCurrentWorkspace());
  }

  static ChannelHeader* Channel(ZPOperator* op, const char* path) {
    return composite_app::ChannelAt(op, path);
  }

  static KWCShdPtr<ZPBitmapCacheEntry> Render(ZPOperator* op) {
    ZPProcessControl control(false);
    ZPResultDesc request(KWTimeValue{0.0, 29.97});
    request.RequestBitmapPacket();
    EXPECT_FALSE(op->GetResult(&control, request));
    return request.GetBitmapPacket();
  }

  ZPViewPane* Pane() const { return views_->GetPane(0); }

  // Real input in the pane at document point (x, y).
  QPoint PanePoint(double x, double y) const {
    ZPView* view = Pane()->GetView();
    view->DoctoViewCoords(&x, &y);
    return QPoint(Pane()->GetRect().left + static_cast<int32_t>(x),
                  Pane()->GetRect().top + static_cast<int32_t>(y));
  }

  ScriptedFileDialog files_;
  KWFileDialogSink* previousFiles_ = nullptr;
  KWModalHook previousHook_ = nullptr;
  static inline int32_t gDialogs = 0;
};

TEST_F(CompositeAppTest, ANewUserComposesAFootageFileIntoANewComposition) {
  ASSERT_NE(views_, nullptr);
  // File > New Composition: the settings dialog, accepted with its values.
  previousHook_ = SetModalHookKW([](KWCPalette* dialog) {
    ++gDialogs;
    ClickItem(ItemOf(dialog->GetPalette(), ZPDocumentInfoEditor::kAccept));
  });
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "New Composition..."}));
  SetModalHookKW(previousHook_);
  previousHook_ = nullptr;
  EXPECT_EQ(gDialogs, 1);
  ZPOperator* comp = Composite();
  ASSERT_NE(comp, nullptr) << "File > New Composition made nothing";
  const ZPNewCompositionSettings& settings = app_->GetNewOpSettings();
  {
    KWCShdPtr<ZPBitmapCacheEntry> frame = Render(comp);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetBitmap()->width, static_cast<int32_t>(*settings.width));
    EXPECT_EQ(frame->GetBitmap()->height, static_cast<int32_t>(*settings.height));
  }
  ASSERT_TRUE(RunUntil([&] {
    return Pane()->GetView() && Pane()->GetView()->GetRoute() &&
           Pane()->GetView()->GetRoute()->GetOperator() == comp;
  }));

  // Add Layer on the layer list: a PNG chosen in the file dialog becomes the top layer.
  const int32_t width = static_cast<int32_t>(*settings.width);
  const int32_t height = static_cast<int32_t>(*settings.height);
  KWBitmap* picture = AllocBitmapKW(kwBitmapRGBA8, 120, 80);
  ASSERT_NE(picture, nullptr);
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 0; x < 120; ++x) {
      uint8_t* p = picture->data + int64_t{y} * picture->rowBytes + 4 * x;
      p[0] = 230;
      p[1] = static_cast<uint8_t>(2 * x);
      p[2] = 40;
      p[3] = 255;
    }
  const std::string png = folder_ + "/layer.png";
  ASSERT_EQ(WriteImageFileKW(png.c_str(), picture, FindFormatKW("PNG")), 1);
  FreeBitmapKW(picture);
  files_.files = {png};
  previousFiles_ = SetFileDialogSinkKW(&files_);
  auto* list = dynamic_cast<ZPViewPalette*>(comp->FindPalette(kLayerListPalette));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(RunUntil([&] { return list->GetPalette() != nullptr; }));
  ClickItem(ItemOf(list->GetPalette(), kAddLayerGadget));
  ChannelHeader* positionHeader = Channel(comp, "~1/~1");
  ASSERT_NE(positionHeader, nullptr) << "no layer was added";
  auto* position = dynamic_cast<ZPChannel2DPoint*>(ZPChannelBase::FromHeader(positionHeader));
  ASSERT_NE(position, nullptr);
  double px = 0.0;
  double py = 0.0;
  position->GetPoint(0.0, &px, &py);
  EXPECT_DOUBLE_EQ(px, width / 2.0);
  EXPECT_DOUBLE_EQ(py, height / 2.0);

  // The position's picker on the layer palette, then a drag of its handle in the view.
  auto* layer = dynamic_cast<ZPAutoLayoutPalette*>(comp->FindPalette(kLayerPalette));
  ASSERT_NE(layer, nullptr);
  ASSERT_TRUE(RunUntil([&] { return layer->GetPalette() != nullptr; }));
  ZPAutoLayoutPalette::LayoutItem* pointItem = layer->FindItem(*position);
  ASSERT_NE(pointItem, nullptr);
  const auto& items = layer->GetPalette()->GetItems();
  size_t xField = items.size();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].get() == pointItem->GetGadget()) xField = i;
  ASSERT_LT(xField + 2, items.size());
  ClickItem(items[xField + 2].get());
  ASSERT_NE(pointItem->GetTool(), nullptr);
  EXPECT_EQ(app_->GetToolManager()->GetCurrentTool(), pointItem->GetTool());

  QWidget* paneWidget = qt_input::ItemWidget(Pane()->Gadget());
  ASSERT_NE(paneWidget, nullptr);
  const int32_t entries = app_->GetUndoManager()->GetUndoList().Entries();
  qt_input::Press(paneWidget, PanePoint(px, py));
  for (int step = 1; step <= 4; ++step)
    qt_input::MoveHeld(paneWidget, PanePoint(px + 10.0 * step, py + 5.0 * step));
  qt_input::Release(paneWidget, PanePoint(px + 40.0, py + 20.0));
  double dx = 0.0;
  double dy = 0.0;
  position->GetPoint(0.0, &dx, &dy);
  // The view may show the composition scaled: a pixel of the pane is up to one of the image.
  const double zoom = std::max(1.0, 1.0 / Pane()->GetView()->GetZoom());
  EXPECT_NEAR(dx, px + 40.0, 1.0 + zoom);
  EXPECT_NEAR(dy, py + 20.0, 1.0 + zoom);

  // The whole drag is one undo step, and redo brings the move back.
  EXPECT_EQ(app_->GetUndoManager()->GetUndoList().Entries(), entries + 1);
  ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
  position->GetPoint(0.0, &px, &py);
  EXPECT_DOUBLE_EQ(px, width / 2.0);
  EXPECT_DOUBLE_EQ(py, height / 2.0);
  ASSERT_TRUE(qt_input::ChooseEditItem("Redo"));
  double rx = 0.0;
  double ry = 0.0;
  position->GetPoint(0.0, &rx, &ry);
  EXPECT_DOUBLE_EQ(rx, dx);
  EXPECT_DOUBLE_EQ(ry, dy);
  ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
  app_->GetToolManager()->SetCurrentTool(nullptr);

  // The opacity slider dragged to half way.
  ChannelHeader* opacity = Channel(comp, "~1/~7");
  ASSERT_NE(opacity, nullptr);
  ZPAutoLayoutPalette::LayoutItem* opacityItem =
      layer->FindItem(*ZPChannelBase::FromHeader(opacity));
  ASSERT_NE(opacityItem, nullptr);
  auto* slider = qt_input::ItemWidget<QSlider>(opacityItem->GetGadget());
  ASSERT_NE(slider, nullptr);
  const int released = qt_input::DragSliderTo(slider, (slider->minimum() + slider->maximum()) / 2);
  EXPECT_NEAR(*opacity->value, 0.5, 0.03) << "released at " << released;

  // The layer switched off on the layer list and on again.
  ChannelHeader* on = Channel(comp, "~1/~8");
  ASSERT_NE(on, nullptr);
  ClickItem(ItemOf(list->GetPalette(), kOnGadget));
  EXPECT_EQ(*on->value, 0.0);
  {
    KWCShdPtr<ZPBitmapCacheEntry> off = Render(comp);
    ASSERT_TRUE(off);
    const uint8_t* centre = off->GetBitmap()->data +
                            int64_t{height / 2} * off->GetBitmap()->rowBytes + (width / 2) * 4;
    EXPECT_EQ(centre[0], 0) << "the black background alone";
  }
  ClickItem(ItemOf(list->GetPalette(), kOnGadget));
  EXPECT_EQ(*on->value, 1.0);

  // The workspace as saved renders the same through vandrel-render as in the application.
  KWCShdPtr<ZPBitmapCacheEntry> shown = Render(comp);
  ASSERT_TRUE(shown);
  const std::string workspace = folder_ + "/composition.vwk";
  ASSERT_EQ(app_->GetScriptManager()->SaveWorkspace(workspace.c_str()), 1);
  const std::string output = folder_ + "/rendered.png";
  const std::string command = std::string(VANDREL_APP_DIR) + "/vandrel-render -o '" + output +
                              "' -f 0 --depth 8 '" + workspace + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  KWBitmap* rendered = AllocBitmapKW(kwBitmapRGBA8, width, height);
  ASSERT_NE(rendered, nullptr);
  ASSERT_EQ(ReadImageFileKW(output.c_str(), rendered), 1);
  const KWBitmap& ours = *shown->GetBitmap();
  ASSERT_EQ(ours.type, kwBitmapRGBA8);
  int32_t differ = 0;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width * 4; ++x)
      if (std::abs(ours.data[int64_t{y} * ours.rowBytes + x] -
                   rendered->data[int64_t{y} * rendered->rowBytes + x]) > 1)
        ++differ;
  FreeBitmapKW(rendered);
  EXPECT_EQ(differ, 0);
}

// Picks `pick` in the operator picker and presses OK.
class PickingSink : public ZPOperatorPickerSink {
 public:
  void Answer(ZPOperatorPickerDlg& dialog) override {
    if (pick && dialog.SelectOperator(pick, false))
      dialog.OnOk();
    else
      dialog.OnCancel();
  }
  ZPOperator* pick = nullptr;
};

// The example workspace (Gain over Footage) with a new composition beside it, and the
// Workspace window open.
class CompositeLayerEditAppTest : public CompositeAppTest {
 protected:
  std::string Workspace() override { return StartedAppTest::Workspace(); }

  void TearDown() override {
    SetOperatorPickerSinkZP(previousSink_);
    CompositeAppTest::TearDown();
  }

  void Settle() {
    for (int32_t round = 0; round < 20; ++round) {
      app_->PumpMessages();
      app_->DeliverTick();
      RunJobsKW();
    }
  }

  ZPOperator* Named(const char* name) const {
    List& list = app_->GetCurrentWorkspace()->GetOperatorList();
    for (MinNode* n = list.lh_Head.ln_Succ; n && n->ln_Succ; n = n->ln_Succ) {
      ZPOperator* op = static_cast<ZPOperatorLink*>(n)->op;
      ChannelHeader* root = op ? op->RootChannel() : nullptr;
      if (root && root->GetName() && std::string(root->GetName()) == name) return op;
    }
    return nullptr;
  }

  // One layer as the user sees it: its input, its connection point, its opacity.
  struct LayerSeen {
    ZPOperator* input;
    uint32_t point;
    double opacity;
    bool operator==(const LayerSeen&) const = default;
  };
  std::vector<LayerSeen> Layers(ZPOperator* comp) const {
    std::vector<LayerSeen> out;
    for (int32_t i = 0; i < comp->GetNumConnections(); ++i) {
      ZPConnectionInfo info{};
      comp->GetConnectionInfo(i, &info);
      const std::string path = "~" + std::to_string(info.point) + "/~7";
      ChannelHeader* opacity = Channel(comp, path.c_str());
      out.push_back({info.reference ? info.reference->GetOperator() : nullptr, info.point,
                     opacity && opacity->value ? *opacity->value : -1.0});
    }
    return out;
  }

  WSListPalette* WorkspaceWindow() {
    WSListPalette* palette = views_->GetWorkspaceListPalette();
    if (palette == nullptr) return nullptr;
    if (!palette->IsVisible()) ChooseMenuItemKW(palette->GetMenuItem());
    if (!RunUntil([&] {
          return palette->IsVisible() && palette->GetListGadget() != nullptr &&
                 palette->GetListGadget()->GetItem() != nullptr &&
                 qt_input::ItemWidget(palette->GetListGadget()->GetItem()) != nullptr;
        }))
      return nullptr;
    return palette;
  }

  // Every row but the operators' own folded away, from the top: the operators' rows are then
  // all in sight.
  void ShowOperatorRows(WSListPalette* palette) {
    ZPFoldEntryListManager* manager = palette->GetListManager();
    manager->UnfoldAll();
    for (ZPFoldEntry* e = manager->GetNextEntry(nullptr, 0, 1); e != nullptr;
         e = manager->GetNextEntry(e, 0, 1)) {
      ChannelHeader* channel = e->GetChannel();
      ZPOperator* op = channel ? channel->GetOperator() : nullptr;
      const bool operatorRow = op && channel == op->RootChannel() && !e->IsBranchEntry();
      if (!operatorRow && !e->IsBranchEntry() && !e->IsWorkspaceTopEntry() &&
          !e->IsChannelEntry() && e->GetFirstChild() != nullptr)
        manager->FoldEntry(e);
    }
    palette->GetListGadget()->SetTopEntry(0, true);
    Settle();
  }

  // A point on the name of `op`'s own row (its first, as the list shows it).
  QPoint RowPoint(WSListPalette* palette, ZPOperator* op) {
    ZPFoldEntryListManager* manager = palette->GetListManager();
    ZPFoldEntryListGad* gadget = palette->GetListGadget();
    for (int32_t row = 0; row < manager->UnfoldedCount(); ++row) {
      ZPFoldEntry* entry = manager->GetEntry(row);
      if (entry == nullptr || entry->IsBranchEntry() || entry->GetChannel() != op->RootChannel())
        continue;
      KWCDrawInfo info(gadget->GetItem());
      ZPFoldEntryListGad::LineInfo line;
      if (!gadget->GetLineInfo(&info, entry, &line, false)) break;
      return QPoint(line.name.left + 4, line.name.top + gadget->GetRowHeight() / 2);
    }
    ADD_FAILURE() << "no row in sight for " << op->RootChannel()->GetName();
    return QPoint();
  }

  // Presses on `from`'s row in the Workspace window, drags and releases on `onto`'s row.
  void DragRow(WSListPalette* palette, ZPOperator* from, ZPOperator* onto) {
    ShowOperatorRows(palette);
    QWidget* widget = qt_input::ItemWidget(palette->GetListGadget()->GetItem());
    ASSERT_NE(widget, nullptr);
    const QPoint a = RowPoint(palette, from);
    const QPoint b = RowPoint(palette, onto);
    ASSERT_FALSE(HasFailure());
    qt_input::Press(widget, a);
    for (int step = 1; step <= 4; ++step)
      qt_input::MoveHeld(widget, a + (b - a) * step / 4);
    qt_input::Release(widget, b);
    Settle();
  }

  void NewComposition() {
    previousHook_ = SetModalHookKW([](KWCPalette* dialog) {
      ClickItem(ItemOf(dialog->GetPalette(), ZPDocumentInfoEditor::kAccept));
    });
    ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "New Composition..."}));
    SetModalHookKW(previousHook_);
    previousHook_ = nullptr;
    Settle();
  }

  int32_t UndoEntries() const { return app_->GetUndoManager()->GetUndoList().Entries(); }

  PickingSink picker_;
  ZPOperatorPickerSink* previousSink_ = nullptr;
};

// Gain's row dropped on the composition's row in the Workspace window becomes its top layer, as
// one undo step; Footage (Gain's input) dropped the same way becomes the next.
TEST_F(CompositeLayerEditAppTest, AnOperatorDroppedOnTheCompositionBecomesALayer) {
  NewComposition();
  ZPOperator* comp = Composite();
  ASSERT_NE(comp, nullptr);
  ZPOperator* gain = Named("Gain");
  ZPOperator* footage = Named("Footage");
  ASSERT_NE(gain, nullptr);
  ASSERT_NE(footage, nullptr);
  ASSERT_EQ(comp->GetNumConnections(), 0);
  WSListPalette* window = WorkspaceWindow();
  ASSERT_NE(window, nullptr);

  const int32_t entries = UndoEntries();
  DragRow(window, gain, comp);
  std::vector<LayerSeen> dropped = Layers(comp);
  ASSERT_EQ(dropped.size(), 1u) << "the drop added no layer";
  EXPECT_EQ(dropped[0].input, gain);
  EXPECT_EQ(UndoEntries(), entries + 1);
  EXPECT_NE(Channel(comp, ("~" + std::to_string(dropped[0].point) + "/~1").c_str()), nullptr)
      << "the layer has its channels";

  ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
  Settle();
  EXPECT_TRUE(Layers(comp).empty());
  EXPECT_EQ(Channel(comp, ("~" + std::to_string(dropped[0].point) + "/~1").c_str()), nullptr);
  EXPECT_NE(Named("Gain"), nullptr) << "Gain stays in the workspace";
  ASSERT_TRUE(qt_input::ChooseEditItem("Redo"));
  Settle();
  EXPECT_EQ(Layers(comp), dropped);

  // An operator that is another's input, dropped the same way.
  DragRow(window, footage, comp);
  const std::vector<LayerSeen> two = Layers(comp);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], dropped[0]);
  EXPECT_EQ(two[1].input, footage);
  EXPECT_EQ(Named("Footage"), footage);
}

// The layer list's Down, Remove and Add Operator are each one undo step: Undo brings back the
// layers, their inputs and their channels as they were, Redo the edit.
TEST_F(CompositeLayerEditAppTest, LayerListEditsAreUndoneAndRedoneInOneStep) {
  NewComposition();
  ZPOperator* comp = Composite();
  ASSERT_NE(comp, nullptr);
  ZPOperator* gain = Named("Gain");
  ZPOperator* footage = Named("Footage");
  ASSERT_NE(gain, nullptr);
  ASSERT_NE(footage, nullptr);
  // The new composition is shown, with its palettes.
  ZPViewPalette* list = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    list = dynamic_cast<ZPViewPalette*>(comp->FindPalette(kLayerListPalette));
    return list != nullptr && list->GetPalette() != nullptr;
  }));
  previousSink_ = SetOperatorPickerSinkZP(&picker_);

  // Add Operator twice: Gain, then Footage on top (the current layer).
  struct Step {
    const char* what;
    uint32_t gadget;
    ZPOperator* pick;
  };
  const Step steps[] = {
      {"Add Operator (Gain)", kAddOperatorGadget, gain},
      {"Add Operator (Footage)", kAddOperatorGadget, footage},
      {"Down", kDownGadget, nullptr},
      {"Remove", kRemoveGadget, nullptr},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // The layers' channels differ from their defaults, so that a layer brought back new
    // would show.
    for (const LayerSeen& layer : Layers(comp))
      *Channel(comp, ("~" + std::to_string(layer.point) + "/~7").c_str())->value =
          0.25 + 0.125 * layer.point;
    const std::vector<LayerSeen> before = Layers(comp);
    const int32_t entries = UndoEntries();
    picker_.pick = step.pick;
    ClickItem(ItemOf(list->GetPalette(), step.gadget));
    Settle();
    const std::vector<LayerSeen> after = Layers(comp);
    ASSERT_NE(after, before) << "the button changed nothing";
    // Without a step of its own, Undo would take back the composition itself.
    ASSERT_EQ(UndoEntries(), entries + 1);
    ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
    Settle();
    EXPECT_EQ(Layers(comp), before);
    ASSERT_TRUE(qt_input::ChooseEditItem("Redo"));
    Settle();
    EXPECT_EQ(Layers(comp), after);
  }
}

}  // namespace
