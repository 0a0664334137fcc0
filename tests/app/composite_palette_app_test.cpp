// The composite's palettes as a new user meets them in the application (Qt's offscreen
// platform), with the palettes open as they are by default and Animate off: layers added from
// a numbered run and a movie, the point fields typed into, the layer order changed, the
// background taken with its eyedropper, the linked scale, the layer switched off and on, a
// layer removed and brought back, the composition's settings changed after it was made, and a
// solid made with File > New.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolTip>
#include <QWidget>

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/host_app.h"
#include "channels/channel.h"
#include "channels/channel_header.h"
#include "channels/channel_path.h"
#include "channels/color_channel.h"
#include "channels/point_channel.h"
#include "core/notification_manager.h"
#include "core/preference_manager.h"
#include "core/undo_manager.h"
#include "document/operator.h"
#include "document/connection_info.h"
#include "document/operator_desc.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "document/workspace.h"
#include "palettes/auto_layout_palette.h"
#include "palettes/document_info.h"
#include "palettes/monitor_palettes.h"
#include "palettes/view_palette.h"
#include "platform/kw/bitmap.h"
#include "platform/kwclass/job.h"
#include "platform/media/clip.h"
#include "platform/media/clip_io.h"
#include "platform/media/image_file.h"
#include "platform/ui/bitmap_image_qt.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "platform/ui/slider_readout_qt.h"
#include "render/file_browser_desc.h"
#include "render/process_control.h"
#include "render/result_desc.h"
#include "tests/app/composite_app_support.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "tests/support/scripted_file_dialog.h"
#include "viewer/tool_manager.h"
#include "viewer/toolbar_palette.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

using composite_app::ClickItem;
using composite_app::ItemOf;
using started_app::Grab;
using started_app::Near;
using started_app::Rgb;
using started_app::Text;

// The composite's palettes and their gadgets.
using composite_app::kLayerPalette;
using composite_app::kLayerListPalette;
using composite_app::kCompositionPalette;
using composite_app::kAddLayerGadget;
constexpr uint32_t kUpGadget = 4;
using composite_app::kDownGadget;
using composite_app::kRemoveGadget;
using composite_app::kOnGadget;
using composite_app::kBackgroundSwatch;
using composite_app::kPickerButton;
constexpr uint32_t kSettingsButton = 7;
// Layer channel ids.
using composite_app::kPositionId;
constexpr uint32_t kAnchorId = 2;
constexpr uint32_t kScaleXId = 3;
constexpr uint32_t kScaleYId = 4;
constexpr uint32_t kScaleLinkedId = 5;
constexpr uint32_t kRotationId = 6;
using composite_app::kOpacityId;
constexpr uint32_t kOnId = 8;

constexpr Rgb kRed{230, 60, 40};
constexpr Rgb kBlue{30, 70, 220};

// A picture of one opaque colour.
bool WritePicture(const std::string& path, const Rgb& colour, int32_t width = 120,
                  int32_t height = 80) {
  KWBitmap* picture = AllocBitmapKW(kwBitmapRGBA8, width, height);
  if (!picture) return false;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = picture->data + int64_t{y} * picture->rowBytes + 4 * x;
      p[0] = static_cast<uint8_t>(colour.r);
      p[1] = static_cast<uint8_t>(colour.g);
      p[2] = static_cast<uint8_t>(colour.b);
      p[3] = 255;
    }
  const bool written = WriteImageFileKW(path.c_str(), picture, FindFormatKW("PNG")) == 1;
  FreeBitmapKW(picture);
  return written;
}

using composite_app::PixelOf;

// The sequence question, answered as the user answers it: the run, then OK.
int32_t gSequenceQuestions = 0;
void AcceptTheRun(KWCPalette* dialog) {
  ++gSequenceQuestions;
  ClickItem(ItemOf(dialog->GetPalette(), ZPSequenceDialogModel::kImportSequence));
  ClickItem(ItemOf(dialog->GetPalette(), ZPSequenceDialogModel::kOk));
}

class CompositePaletteAppTest : public started_app::StartedAppTest {
 protected:
  // The example workspace (Gain over Footage) with a new composition made with File > New
  // Composition, its dialog accepted as it opens.
  void SetUp() override {
    StartedAppTest::SetUp();
    ASSERT_NE(views_, nullptr);
    ASSERT_NE(ShownOperator(), nullptr);
    previousFiles_ = SetFileDialogSinkKW(&files_);
    KWModalHook previous = SetModalHookKW([](KWCPalette* dialog) {
      ClickItem(ItemOf(dialog->GetPalette(), ZPDocumentInfoEditor::kAccept));
    });
    ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "New Composition..."}));
    SetModalHookKW(previous);
    comp_ = composite_app::FindComposite(app_->GetCurrentWorkspace());
    ASSERT_NE(comp_, nullptr);
    ASSERT_TRUE(RunUntil([&] {
      ZPView* view = Pane()->GetView();
      return view && view->GetRoute() && view->GetRoute()->GetOperator() == comp_ &&
             Shown(kLayerListPalette) && Shown(kCompositionPalette);
    }));
  }

  void TearDown() override {
    if (app_) app_->GetToolManager()->SetCurrentTool(nullptr);
    SetModalHookKW(nullptr);
    SetFileDialogSinkKW(previousFiles_);
    StartedAppTest::TearDown();
  }

  // The composite's palette `id` once it shows its window; null before.
  ZPViewPalette* Shown(uint32_t id) const {
    auto* palette = dynamic_cast<ZPViewPalette*>(comp_->FindPalette(id));
    return palette && palette->GetPalette() ? palette : nullptr;
  }
  ZPViewPalette* Palette(uint32_t id) {
    ZPViewPalette* palette = nullptr;
    EXPECT_TRUE(RunUntil([&] { return (palette = Shown(id)) != nullptr; })) << "palette " << id;
    return palette;
  }
  void Press(uint32_t paletteId, uint32_t gadget) {
    ZPViewPalette* palette = Palette(paletteId);
    ASSERT_NE(palette, nullptr);
    ClickItem(ItemOf(palette->GetPalette(), gadget));
    Settle();
  }

  // Add Layer on the layer list, the file dialog answered with `files`.
  void AddLayer(const std::vector<std::string>& files) {
    files_.files = files;
    Press(kLayerListPalette, kAddLayerGadget);
  }

  ChannelHeader* Channel(const std::string& path) const {
    return composite_app::ChannelAt(comp_, path.c_str());
  }
  // Layer `index`'s (bottom 0) channel `id`, by its connection point.
  ChannelHeader* LayerChannel(int32_t index, uint32_t id) const {
    ZPConnectionInfo info{};
    comp_->GetConnectionInfo(index, &info);
    return Channel("~" + std::to_string(info.point) + "/~" + std::to_string(id));
  }
  ZPOperator* LayerInput(int32_t index) const {
    ZPConnectionInfo info{};
    comp_->GetConnectionInfo(index, &info);
    return info.reference ? info.reference->GetOperator() : nullptr;
  }
  static std::string NameOf(ZPOperator* op) {
    ChannelHeader* root = op ? op->RootChannel() : nullptr;
    return root && root->GetName() ? root->GetName() : "";
  }

  KWCShdPtr<ZPBitmapCacheEntry> Render(ZPOperator* op, double frame) const {
    ZPProcessControl control(false);
    ZPResultDesc request(KWTimeValue{frame, 29.97});
    request.RequestBitmapPacket();
    EXPECT_FALSE(op->GetResult(&control, request));
    return request.GetBitmapPacket();
  }
  Rgb CentreOf(ZPOperator* op, double frame) const {
    KWCShdPtr<ZPBitmapCacheEntry> packet = Render(op, frame);
    if (!packet || !packet->GetBitmap()) return {-1, -1, -1};
    const KWBitmap& bitmap = *packet->GetBitmap();
    return PixelOf(bitmap, bitmap.width / 2, bitmap.height / 2);
  }

  ZPViewPane* Pane() const { return views_->GetPane(0); }
  QPoint PanePoint(double x, double y) const {
    Pane()->GetView()->DoctoViewCoords(&x, &y);
    return QPoint(Pane()->GetRect().left + static_cast<int32_t>(x),
                  Pane()->GetRect().top + static_cast<int32_t>(y));
  }
  // What the pane shows at document point (x, y): its palette as drawn.
  Rgb ShownAt(double x, double y) const {
    Grab grab(views_->GetPanePalette(0));
    Pane()->GetView()->DoctoViewCoords(&x, &y);
    const int32_t gx = Pane()->Gadget()->left + Pane()->GetRect().left + static_cast<int32_t>(x);
    const int32_t gy = Pane()->Gadget()->top + Pane()->GetRect().top + static_cast<int32_t>(y);
    if (!grab.Valid() || !grab.Contains(gx, gy)) return {-1, -1, -1};
    return grab.At(gx, gy);
  }

  void Settle() {
    for (int32_t round = 0; round < 20; ++round) {
      app_->PumpMessages();
      app_->DeliverTick();
      RunJobsKW();
    }
  }

  int32_t UndoEntries() const { return app_->GetUndoManager()->GetUndoList().Entries(); }

  // Typed into a field of a palette as a user types: a click in it, everything selected, the
  // text, Return.
  static void TypeInto(KWItem* field, const char* text) {
    QWidget* widget = qt_input::ItemWidget(field);
    ASSERT_NE(widget, nullptr);
    qt_input::Click(widget, qt_input::Middle(widget));
    qt_input::KeyClick(widget, Qt::Key_A, Qt::ControlModifier);
    qt_input::TypeText(widget, text);
    qt_input::KeyClick(widget, Qt::Key_Return);
  }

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
    }));
    qt_input::Click(button, qt_input::Middle(button));
    app_->GetNotificationManager().ProcessNotifications();
  }

  // The operators of the workspace by name.
  std::map<ZPOperator*, std::string> Names() const {
    std::map<ZPOperator*, std::string> names;
    List& list = app_->GetCurrentWorkspace()->GetOperatorList();
    for (MinNode* n = list.lh_Head.ln_Succ; n && n->ln_Succ; n = n->ln_Succ) {
      ZPOperator* op = static_cast<ZPOperatorLink*>(n)->op;
      names[op] = NameOf(op);
    }
    return names;
  }

  ScriptedFileDialog files_;
  KWFileDialogSink* previousFiles_ = nullptr;
  ZPOperator* comp_ = nullptr;
};

// A file of a numbered run asks whether the run is meant, and the layer plays it; a movie
// plays its frames; each layer is named after its file.
TEST_F(CompositePaletteAppTest, AddLayerReadsANumberedRunAndAMovieAndNamesTheLayers) {
  const Rgb run[] = {{200, 20, 20}, {20, 200, 20}, {20, 20, 200}};
  for (int32_t i = 0; i < 3; ++i)
    ASSERT_TRUE(WritePicture(folder_ + "/shot.000" + std::to_string(i + 1) + ".png", run[i]));
  gSequenceQuestions = 0;
  SetModalHookKW(&AcceptTheRun);
  AddLayer({folder_ + "/shot.0001.png"});
  SetModalHookKW(nullptr);
  EXPECT_EQ(gSequenceQuestions, 1) << "the run was not offered";
  ASSERT_EQ(comp_->GetNumConnections(), 1);
  ZPOperator* shot = LayerInput(0);
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(NameOf(shot), "shot.0001.png");
  for (int32_t frame = 0; frame < 3; ++frame)
    EXPECT_TRUE(Near(CentreOf(comp_, frame), run[frame], 2))
        << "frame " << frame << ": " << Text(CentreOf(comp_, frame));

  // A movie of ten frames at the composition's rate, each redder than the one before.
  KWClip clip;
  clip.format = FindFormatKW("MOV");
  ASSERT_NE(clip.format, nullptr);
  clip.outputFile = folder_ + "/take.mov";
  clip.frameRate = 29.97;
  ASSERT_EQ(CreateClipKW(&clip, 0), 1);
  ASSERT_EQ(BeginClipIOKW(&clip, 0), 1);
  for (int32_t i = 0; i < 10; ++i) {
    KWBitmap* picture = AllocBitmapKW(kwBitmapRGBA8, 64, 48);
    ASSERT_NE(picture, nullptr);
    for (int32_t p = 0; p < 64 * 48; ++p) {
      uint8_t* px = picture->data + 4 * p;
      px[0] = static_cast<uint8_t>(20 + 22 * i);
      px[1] = 128;
      px[2] = 40;
      px[3] = 255;
    }
    EXPECT_EQ(AddFrameKW(&clip, picture, {static_cast<double>(i), 29.97}, {1.0, 29.97}, nullptr),
              1);
    FreeBitmapKW(picture);
  }
  ASSERT_EQ(EndClipIOKW(&clip, 0), 1);
  CloseClipKW(&clip);
  gSequenceQuestions = 0;
  SetModalHookKW(&AcceptTheRun);
  AddLayer({folder_ + "/take.mov"});
  SetModalHookKW(nullptr);
  EXPECT_EQ(gSequenceQuestions, 0) << "a movie is no numbered run";
  ASSERT_EQ(comp_->GetNumConnections(), 2);
  EXPECT_EQ(NameOf(LayerInput(1)), "take.mov");
  for (int32_t frame : {0, 4, 8})
    EXPECT_NEAR(CentreOf(comp_, frame).r, 20 + 22 * frame, 10) << "frame " << frame;

  // The layer list names the layers after their files.
  ZPViewPalette* list = Palette(kLayerListPalette);
  ASSERT_NE(list, nullptr);
  auto* cycle = qt_input::ItemWidget<QComboBox>(ItemOf(list->GetPalette(), 1));
  ASSERT_NE(cycle, nullptr);
  ASSERT_EQ(cycle->count(), 2);
  EXPECT_EQ(cycle->itemText(0).toStdString(), "1: shot.0001.png");
  EXPECT_EQ(cycle->itemText(1).toStdString(), "2: take.mov");
}

// Typing a Y value for Position or Anchor Point moves the point at once, the X field left alone.
TEST_F(CompositePaletteAppTest, TypingTheYOfAPointCommitsIt) {
  ASSERT_TRUE(WritePicture(folder_ + "/red.png", kRed));
  AddLayer({folder_ + "/red.png"});
  ZPViewPalette* palette = Palette(kLayerPalette);
  auto* layer = dynamic_cast<ZPAutoLayoutPalette*>(palette);
  ASSERT_NE(layer, nullptr);
  for (const uint32_t id : {kPositionId, kAnchorId}) {
    SCOPED_TRACE(id);
    auto* point =
        dynamic_cast<ZPChannel2DPoint*>(ZPChannelBase::FromHeader(LayerChannel(0, id)));
    ASSERT_NE(point, nullptr);
    double x0 = 0.0;
    double y0 = 0.0;
    point->GetPoint(0.0, &x0, &y0);
    ZPAutoLayoutPalette::LayoutItem* item = layer->FindItem(*point);
    ASSERT_NE(item, nullptr);
    const auto& items = layer->GetPalette()->GetItems();
    size_t xField = items.size();
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].get() == item->GetGadget()) xField = i;
    ASSERT_LT(xField + 1, items.size());
    const int32_t entries = UndoEntries();
    TypeInto(items[xField + 1].get(), "17");
    Settle();
    double x = 0.0;
    double y = 0.0;
    point->GetPoint(0.0, &x, &y);
    EXPECT_DOUBLE_EQ(y, 17.0) << "the typed Y was not taken";
    EXPECT_DOUBLE_EQ(x, x0);
    EXPECT_EQ(UndoEntries(), entries + 1);
  }
}

// Up and Down change what the view shows at once, without a change of frame.
TEST_F(CompositePaletteAppTest, UpAndDownRedrawTheViewAtOnce) {
  ASSERT_TRUE(WritePicture(folder_ + "/red.png", kRed));
  ASSERT_TRUE(WritePicture(folder_ + "/blue.png", kBlue));
  AddLayer({folder_ + "/red.png"});
  AddLayer({folder_ + "/blue.png"});
  ASSERT_EQ(comp_->GetNumConnections(), 2);
  double px = 0.0;
  double py = 0.0;
  auto* position = dynamic_cast<ZPChannel2DPoint*>(
      ZPChannelBase::FromHeader(LayerChannel(0, kPositionId)));
  ASSERT_NE(position, nullptr);
  position->GetPoint(0.0, &px, &py);
  ASSERT_TRUE(RunUntil([&] { return Near(ShownAt(px, py), kBlue, 3); }))
      << Text(ShownAt(px, py));
  // The blue layer is current: Down puts it under the red one.
  Press(kLayerListPalette, kDownGadget);
  EXPECT_TRUE(Near(ShownAt(px, py), kRed, 3)) << "after Down: " << Text(ShownAt(px, py));
  Press(kLayerListPalette, kUpGadget);
  EXPECT_TRUE(Near(ShownAt(px, py), kBlue, 3)) << "after Up: " << Text(ShownAt(px, py));
}

// The background's eyedropper: its button arms the picker and shows it armed; a press on the
// layer in the view takes the layer's colour, which the swatch then shows; Undo puts the black
// back in one step.
TEST_F(CompositePaletteAppTest, TheBackgroundEyedropperTakesTheColourPressedInTheView) {
  ASSERT_TRUE(WritePicture(folder_ + "/red.png", kRed));
  AddLayer({folder_ + "/red.png"});
  ZPViewPalette* composition = Palette(kCompositionPalette);
  ASSERT_NE(composition, nullptr);
  KWItem* button = ItemOf(composition->GetPalette(), kPickerButton);
  ASSERT_NE(button, nullptr);
  ClickItem(button);
  Settle();
  composition = Palette(kCompositionPalette);
  ASSERT_NE(composition, nullptr);
  button = ItemOf(composition->GetPalette(), kPickerButton);
  ASSERT_NE(button, nullptr);
  auto* gadget = dynamic_cast<ZPToolGadget*>(button->gadget);
  ASSERT_NE(gadget, nullptr);
  EXPECT_TRUE(gadget->IsSelected()) << "the button does not show the picker armed";
  ZPTool* picker = app_->GetToolManager()->GetCurrentTool();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker, gadget->GetTool());

  double px = 0.0;
  double py = 0.0;
  auto* position = dynamic_cast<ZPChannel2DPoint*>(
      ZPChannelBase::FromHeader(LayerChannel(0, kPositionId)));
  ASSERT_NE(position, nullptr);
  position->GetPoint(0.0, &px, &py);
  QWidget* paneWidget = qt_input::ItemWidget(Pane()->Gadget());
  ASSERT_NE(paneWidget, nullptr);
  const int32_t entries = UndoEntries();
  qt_input::Click(paneWidget, PanePoint(px, py));
  Settle();

  auto* background = dynamic_cast<ZPChannelFolderRGBColor*>(
      ZPChannelBase::FromHeader(Channel("~399999999/~7")));
  ASSERT_NE(background, nullptr);
  KWFloatRGB colour;
  background->GetColor(0.0, colour);
  const Rgb picked{static_cast<int>(std::lround(colour.red * 255)),
                   static_cast<int>(std::lround(colour.green * 255)),
                   static_cast<int>(std::lround(colour.blue * 255))};
  EXPECT_TRUE(Near(picked, kRed, 2)) << Text(picked);
  // The swatch shows the colour taken.
  composition = Palette(kCompositionPalette);
  ASSERT_NE(composition, nullptr);
  QWidget* swatch = qt_input::ItemWidget(ItemOf(composition->GetPalette(), kBackgroundSwatch));
  ASSERT_NE(swatch, nullptr);
  Grab grab(GrabWidgetQt(swatch));
  ASSERT_TRUE(grab.Valid());
  const Rgb shown = grab.At(swatch->width() / 2, swatch->height() / 2);
  EXPECT_TRUE(Near(shown, kRed, 3)) << "the swatch shows " << Text(shown);
  // One step takes the pick back.
  EXPECT_EQ(UndoEntries(), entries + 1);
  ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
  Settle();
  background->GetColor(0.0, colour);
  EXPECT_EQ(colour.red, 0.0);
}

// With Scale Linked on, dragging Scale X takes Scale Y along, channel and slider, as one step.
TEST_F(CompositePaletteAppTest, TheLinkedScaleYFollowsScaleX) {
  ASSERT_TRUE(WritePicture(folder_ + "/red.png", kRed));
  AddLayer({folder_ + "/red.png"});
  auto* layer = dynamic_cast<ZPAutoLayoutPalette*>(Palette(kLayerPalette));
  ASSERT_NE(layer, nullptr);
  ChannelHeader* scaleX = LayerChannel(0, kScaleXId);
  ChannelHeader* scaleY = LayerChannel(0, kScaleYId);
  ASSERT_NE(scaleX, nullptr);
  ASSERT_NE(scaleY, nullptr);
  auto slider = [&](ChannelHeader* channel) {
    ZPAutoLayoutPalette::LayoutItem* item = layer->FindItem(*ZPChannelBase::FromHeader(channel));
    return item ? qt_input::ItemWidget<QSlider>(item->GetGadget()) : nullptr;
  };
  QSlider* x = slider(scaleX);
  QSlider* y = slider(scaleY);
  ASSERT_NE(x, nullptr);
  ASSERT_NE(y, nullptr);
  const int32_t entries = UndoEntries();
  qt_input::DragSliderTo(x, x->minimum() + (x->maximum() - x->minimum()) / 2);
  Settle();
  EXPECT_NE(*scaleX->value, 1.0);
  EXPECT_DOUBLE_EQ(*scaleY->value, *scaleX->value);
  EXPECT_EQ(y->value(), x->value());
  EXPECT_EQ(UndoEntries(), entries + 1);
  ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
  Settle();
  EXPECT_DOUBLE_EQ(*scaleX->value, 1.0);
  EXPECT_DOUBLE_EQ(*scaleY->value, 1.0);

  // Unlinked, Scale Y goes its own way; linked again, it comes back to Scale X.
  ChannelHeader* linked = LayerChannel(0, kScaleLinkedId);
  ASSERT_NE(linked, nullptr);
  ZPAutoLayoutPalette::LayoutItem* link = layer->FindItem(*ZPChannelBase::FromHeader(linked));
  ASSERT_NE(link, nullptr);
  QWidget* box = qt_input::ItemWidget(link->GetGadget());
  ASSERT_NE(box, nullptr);
  // On its box, at the left end of the widget.
  const QPoint onBox(box->height() / 2, box->height() / 2);
  qt_input::Click(box, onBox);
  Settle();
  ASSERT_EQ(*linked->value, 0.0);
  y = slider(scaleY);
  ASSERT_NE(y, nullptr);
  qt_input::DragSliderTo(y, y->value() + (y->maximum() - y->minimum()) / 16);
  Settle();
  EXPECT_DOUBLE_EQ(*scaleX->value, 1.0);
  EXPECT_NE(*scaleY->value, 1.0);
  qt_input::Click(box, onBox);
  Settle();
  ASSERT_NE(*linked->value, 0.0);
  EXPECT_DOUBLE_EQ(*scaleY->value, *scaleX->value);
  x = slider(scaleX);
  y = slider(scaleY);
  ASSERT_TRUE(x && y);
  EXPECT_EQ(y->value(), x->value());
}

// The layer list's On switches the layer off and on without keys while Animate is off; with
// Animate on, it keys the frame.
TEST_F(CompositePaletteAppTest, LayerOnKeysOnlyWhileAnimateIsOn) {
  ASSERT_TRUE(WritePicture(folder_ + "/red.png", kRed));
  AddLayer({folder_ + "/red.png"});
  auto* on = dynamic_cast<ZPChannel*>(ZPChannelBase::FromHeader(LayerChannel(0, kOnId)));
  ASSERT_NE(on, nullptr);
  ASSERT_EQ(*app_->GetPreferenceManager()->Animate, 0);
  Press(kLayerListPalette, kOnGadget);
  EXPECT_EQ(on->GetValue(0.0), 0.0);
  EXPECT_EQ(on->GetNthKeyframe(0), nullptr) << "a key while Animate is off";
  EXPECT_EQ(on->GetValue(20.0), 0.0) << "off at every frame";
  Press(kLayerListPalette, kOnGadget);
  EXPECT_EQ(on->GetValue(0.0), 1.0);
  EXPECT_EQ(on->GetNthKeyframe(0), nullptr);

  ClickFrameControl(ZPFrameControlsPalette::kAnimate);
  ASSERT_NE(*app_->GetPreferenceManager()->Animate, 0);
  Press(kLayerListPalette, kOnGadget);
  EXPECT_NE(on->GetNthKeyframe(0), nullptr) << "no key while Animate is on";
  EXPECT_EQ(on->GetValue(0.0), 0.0);
}

// Opacity and Position keyed at frames 0 and 10, then Animate off (as a new user finds it):
// the Layer palette's fields of those channels (the opacity's value readout, the position's
// X and Y) say in their tooltips that a typed value moves every key and where Animate is, and
// a click into one says so at once; the value typed there moves every key by the same amount.
// Rotation, without keys, says nothing of it; nor does any field once Animate is on.
TEST_F(CompositePaletteAppTest, WithAnimateOffTheLayerFieldsSayATypedValueMovesEveryKey) {
  ASSERT_TRUE(WritePicture(folder_ + "/red.png", kRed));
  AddLayer({folder_ + "/red.png"});
  auto* layer = dynamic_cast<ZPAutoLayoutPalette*>(Palette(kLayerPalette));
  ASSERT_NE(layer, nullptr);
  auto* opacity = dynamic_cast<ZPChannel*>(ZPChannelBase::FromHeader(LayerChannel(0, kOpacityId)));
  auto* rotation =
      dynamic_cast<ZPChannel*>(ZPChannelBase::FromHeader(LayerChannel(0, kRotationId)));
  auto* position =
      dynamic_cast<ZPChannel2DPoint*>(ZPChannelBase::FromHeader(LayerChannel(0, kPositionId)));
  ASSERT_TRUE(opacity && rotation && position);
  int32_t& animate = *app_->GetPreferenceManager()->Animate;
  ASSERT_EQ(animate, 0);
  animate = 1;
  opacity->AnimateValue(1.0, 0.0, comp_, 1, 0, 0u);
  opacity->AnimateValue(0.5, 10.0, comp_, 1, 0, 0u);
  position->AnimatePoint(10.0, 20.0, 0.0, comp_, 1, 0);
  position->AnimatePoint(30.0, 40.0, 10.0, comp_, 1, 0);
  animate = 0;
  app_->GetNotificationManager().SendNotification(nullptr, kNotifyValuesChanged);
  app_->GetNotificationManager().ProcessNotifications();
  Settle();

  const auto gadget = [&](ZPChannelBase& channel) {
    ZPAutoLayoutPalette::LayoutItem* item = layer->FindItem(channel);
    return item ? item->GetGadget() : nullptr;
  };
  auto* track = qt_input::ItemWidget<QSlider>(gadget(*opacity));
  ASSERT_NE(track, nullptr);
  QLineEdit* readout = SliderReadoutQt(track);
  ASSERT_NE(readout, nullptr);
  auto* rotationTrack = qt_input::ItemWidget<QSlider>(gadget(*rotation));
  ASSERT_NE(rotationTrack, nullptr);
  QLineEdit* rotationReadout = SliderReadoutQt(rotationTrack);
  ASSERT_NE(rotationReadout, nullptr);
  KWItem* x = gadget(*position);
  ASSERT_NE(x, nullptr);
  const auto& items = layer->GetPalette()->GetItems();
  KWItem* y = nullptr;
  for (size_t i = 0; i + 1 < items.size(); ++i)
    if (items[i].get() == x) y = items[i + 1].get();
  ASSERT_NE(y, nullptr);
  const auto says = [](const QString& text) {
    return text.contains(QStringLiteral("moves every key")) &&
           text.contains(QStringLiteral("Ctrl+Shift+A"));
  };
  const struct {
    const char* name;
    QWidget* field;
  } keyed[] = {{"opacity readout", readout},
               {"position X", qt_input::ItemWidget(x)},
               {"position Y", qt_input::ItemWidget(y)}};
  for (const auto& field : keyed) {
    ASSERT_NE(field.field, nullptr) << field.name;
    EXPECT_TRUE(says(field.field->toolTip())) << field.name << ": "
                                              << field.field->toolTip().toStdString();
  }
  EXPECT_FALSE(says(rotationReadout->toolTip())) << rotationReadout->toolTip().toStdString();

  // A click into the readout says it at once; 80 typed there moves both keys by -20 %.
  ASSERT_TRUE(qt_input::ActivateWindowOf(readout));
  QTest::mouseClick(readout, Qt::LeftButton, {}, qt_input::Middle(readout));
  ASSERT_TRUE(readout->hasFocus());
  EXPECT_TRUE(QToolTip::isVisible() && says(QToolTip::text()))
      << (QToolTip::isVisible() ? QToolTip::text().toStdString() : "no tooltip shown");
  qt_input::KeyClick(readout, Qt::Key_A, Qt::ControlModifier);
  qt_input::TypeText(readout, "80");
  qt_input::KeyClick(readout, Qt::Key_Return);
  Settle();
  EXPECT_NEAR(opacity->GetValue(0.0), 0.8, 1e-6);
  EXPECT_NEAR(opacity->GetValue(10.0), 0.3, 1e-6) << "the other key did not move with it";

  // Animate on (Ctrl+Shift+A): a typed value keys the frame alone, and no field says otherwise.
  qt_input::KeyClick(qt_input::KeyTarget(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  Settle();
  ASSERT_EQ(animate, 1);
  for (const auto& field : keyed)
    EXPECT_FALSE(says(field.field->toolTip())) << field.name << ": "
                                               << field.field->toolTip().toStdString();
}

// The names shown side by side are unique as soon as the layers are added, so Remove and its
// undo rename no operator of the workspace.
TEST_F(CompositePaletteAppTest, RemoveAndUndoRenameNothing) {
  ASSERT_TRUE(WritePicture(folder_ + "/red.png", kRed));
  AddLayer({folder_ + "/red.png"});
  AddLayer({folder_ + "/red.png"});
  ASSERT_EQ(comp_->GetNumConnections(), 2);
  const std::map<ZPOperator*, std::string> before = Names();
  std::set<std::string> distinct;
  for (const auto& [op, name] : before) distinct.insert(name);
  EXPECT_EQ(distinct.size(), before.size()) << "two operators share a name";
  Press(kLayerListPalette, kRemoveGadget);
  ASSERT_EQ(comp_->GetNumConnections(), 1);
  ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
  Settle();
  ASSERT_EQ(comp_->GetNumConnections(), 2);
  EXPECT_EQ(Names(), before);
  ASSERT_TRUE(qt_input::ChooseEditItem("Redo"));
  Settle();
  ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
  Settle();
  EXPECT_EQ(Names(), before);
}

// What the settings dialog is to do when it opens.
struct SettingsAnswer {
  const char* width;
  const char* height;
  int32_t depthChoice;  // 0: as it is
  bool toggleTransparent;
  bool accept;
};
SettingsAnswer gSettingsAnswer{};
int32_t gSettingsDialogs = 0;
std::string gSettingsTitle;

// Types the size into the dialog, as a user does, and accepts or cancels it.
void AnswerSettings(KWCPalette* dialog) {
  ++gSettingsDialogs;
  KWPalette* window = dialog->GetPalette();
  if (QWidget* kind = qt_input::ItemWidget(ItemOf(window, ZPDocumentInfoEditor::kKind)))
    gSettingsTitle = kind->window()->windowTitle().toStdString();
  // Each field is left with Tab as the user leaves it, in the window the user works in.
  auto type = [&](uint32_t id, const char* text) {
    QWidget* field = qt_input::ItemWidget(ItemOf(window, id));
    if (!field) return;
    field->activateWindow();
    qt_input::Click(field, qt_input::Middle(field));
    field->setFocus(Qt::MouseFocusReason);
    qt_input::KeyClick(field, Qt::Key_A, Qt::ControlModifier);
    qt_input::TypeText(field, text);
    qt_input::KeyClick(field, Qt::Key_Tab);
    QApplication::processEvents();
  };
  if (gSettingsAnswer.width) type(ZPDocumentInfoEditor::kWidth, gSettingsAnswer.width);
  if (gSettingsAnswer.height) type(ZPDocumentInfoEditor::kHeight, gSettingsAnswer.height);
  if (gSettingsAnswer.depthChoice > 0)
    if (auto* depth =
            qt_input::ItemWidget<QComboBox>(ItemOf(window, ZPDocumentInfoEditor::kDepth))) {
      depth->setCurrentIndex(gSettingsAnswer.depthChoice);
      emit depth->activated(gSettingsAnswer.depthChoice);
    }
  if (gSettingsAnswer.toggleTransparent) {
    QWidget* box = qt_input::ItemWidget(ItemOf(window, ZPDocumentInfoEditor::kTransparent));
    if (box && box->isVisible()) qt_input::Click(box, QPoint(box->height() / 2, box->height() / 2));
    QApplication::processEvents();
  }
  ClickItem(ItemOf(window, gSettingsAnswer.accept ? ZPDocumentInfoEditor::kAccept
                                                  : ZPDocumentInfoEditor::kCancel));
}

// Composition Settings on the composition palette changes the made composition's size, depth
// and transparency in one step; cancelled, it changes nothing.
TEST_F(CompositePaletteAppTest, CompositionSettingsChangeTheMadeCompositionInOneStep) {
  using Format = std::tuple<int32_t, int32_t, int32_t>;  // width, height, bitmap type
  auto format = [&] {
    KWCShdPtr<ZPBitmapCacheEntry> frame = Render(comp_, 0.0);
    const KWBitmap* bitmap = frame ? frame->GetBitmap() : nullptr;
    return bitmap ? Format{bitmap->width, bitmap->height, static_cast<int32_t>(bitmap->type)}
                  : Format{0, 0, 0};
  };
  const Format made = format();
  ASSERT_EQ(std::get<2>(made), static_cast<int32_t>(kwBitmapRGBA8));

  gSettingsDialogs = 0;
  gSettingsAnswer = {"320", "240", 1, true, false};
  SetModalHookKW(&AnswerSettings);
  const int32_t entries = UndoEntries();
  Press(kCompositionPalette, kSettingsButton);
  EXPECT_EQ(gSettingsDialogs, 1) << "no settings dialog";
  // File > New's dialog is titled for any kind; this one edits the composition.
  EXPECT_EQ(gSettingsTitle, "Composition Settings");
  EXPECT_EQ(format(), made) << "cancelled, yet changed";
  EXPECT_EQ(UndoEntries(), entries);

  gSettingsAnswer = {"320", "240", 1, true, true};
  Press(kCompositionPalette, kSettingsButton);
  SetModalHookKW(nullptr);
  EXPECT_EQ(gSettingsDialogs, 2);
  const Format changed = format();
  EXPECT_EQ(std::get<0>(changed), 320);
  EXPECT_EQ(std::get<1>(changed), 240);
  EXPECT_NE(std::get<2>(changed), std::get<2>(made)) << "the depth stayed";
  ChannelHeader* transparent = Channel("~399999999/~9/~12");
  ASSERT_NE(transparent, nullptr);
  EXPECT_EQ(*transparent->value, 1.0) << "the background stayed opaque";
  EXPECT_EQ(UndoEntries(), entries + 1);
  ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
  Settle();
  EXPECT_EQ(format(), made);
  EXPECT_EQ(*transparent->value, 0.0);
  ASSERT_TRUE(qt_input::ChooseEditItem("Redo"));
  Settle();
  EXPECT_EQ(format(), changed);
}

// The kind list of File > New offers Solid, which makes a solid of the dialog's size.
std::vector<std::string> gKinds;
void ChooseSolid(KWCPalette* dialog) {
  KWPalette* window = dialog->GetPalette();
  auto* kinds = qt_input::ItemWidget<QComboBox>(ItemOf(window, ZPDocumentInfoEditor::kKind));
  if (!kinds) return;
  gKinds.clear();
  for (int i = 0; i < kinds->count(); ++i) gKinds.push_back(kinds->itemText(i).toStdString());
  const int solid = kinds->findText("Solid");
  if (solid >= 0) {
    kinds->setCurrentIndex(solid);
    emit kinds->activated(solid);
  }
  ClickItem(ItemOf(window, ZPDocumentInfoEditor::kAccept));
}

TEST_F(CompositePaletteAppTest, FileNewOffersSolid) {
  const std::map<ZPOperator*, std::string> before = Names();
  SetModalHookKW(&ChooseSolid);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "New Composition..."}));
  SetModalHookKW(nullptr);
  Settle();
  ASSERT_FALSE(gKinds.empty());
  EXPECT_EQ(gKinds.back(), "Solid");
  ZPOperator* solid = nullptr;
  for (const auto& [op, name] : Names())
    if (!before.count(op)) solid = op;
  ASSERT_NE(solid, nullptr) << "nothing made";
  EXPECT_EQ(NameOf(solid).rfind("Solid", 0), 0u) << NameOf(solid);
  EXPECT_NE(composite_app::FindComposite(app_->GetCurrentWorkspace()), nullptr);
  KWCShdPtr<ZPBitmapCacheEntry> frame = Render(solid, 0.0);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->GetBitmap()->width, 720);
}

}  // namespace
