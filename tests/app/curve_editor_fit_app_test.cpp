// The curve editor of the composition palette in the application as `vandrel` starts it
// without a workspace (Qt's offscreen platform), on a composition made with File > New
// Composition and one PNG layer: the plot keeps every key in view when a key is dragged off
// it, and the wheel zooms about the pointer.

#include <gtest/gtest.h>

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>

#include <cmath>
#include <cstdint>
#include <string>

#include "app/host_app.h"
#include "channels/channel.h"
#include "channels/channel_header.h"
#include "channels/point_channel.h"
#include "document/operator.h"
#include "palettes/document_info.h"
#include "palettes/view_palette.h"
#include "platform/kw/bitmap.h"
#include "platform/media/clip.h"
#include "platform/media/image_file.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/app/composite_app_support.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "tests/support/scripted_file_dialog.h"
#include "timeline/axis.h"
#include "timeline/chan_editor_gad.h"
#include "viewer/view_manager.h"

namespace {

using composite_app::ClickItem;
using composite_app::ItemOf;

using composite_app::kLayerListPalette;
using composite_app::kAddLayerGadget;
using composite_app::kCompositionPalette;
using composite_app::kCurvePlot;

class CurveEditorFitAppTest : public started_app::StartedAppTest {
 protected:
  std::string Workspace() override { return std::string(); }

  // A new composition with one layer, its position keyed from x = 100 to 180 over frames 0 to
  // 20, and the curve editor showing it.
  void SetUp() override {
    StartedAppTest::SetUp();
    ASSERT_NE(views_, nullptr);
    KWModalHook previous = SetModalHookKW([](KWCPalette* dialog) {
      ClickItem(ItemOf(dialog->GetPalette(), ZPDocumentInfoEditor::kAccept));
    });
    ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "New Composition..."}));
    SetModalHookKW(previous);
    comp_ = composite_app::FindComposite(app_->GetCurrentWorkspace());
    ASSERT_NE(comp_, nullptr);
    KWBitmap* picture = AllocBitmapKW(kwBitmapRGBA8, 16, 16);
    ASSERT_NE(picture, nullptr);
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16 * 4; ++x) picture->data[int64_t{y} * picture->rowBytes + x] = 200;
    const std::string png = folder_ + "/layer.png";
    ASSERT_EQ(WriteImageFileKW(png.c_str(), picture, FindFormatKW("PNG")), 1);
    FreeBitmapKW(picture);
    files_.files = {png};
    previousFiles_ = SetFileDialogSinkKW(&files_);
    auto* list = dynamic_cast<ZPViewPalette*>(comp_->FindPalette(kLayerListPalette));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(RunUntil([&] { return list->GetPalette() != nullptr; }));
    ClickItem(ItemOf(list->GetPalette(), kAddLayerGadget));
    auto* position = dynamic_cast<ZPChannel2DPoint*>(ZPChannelBase::FromHeader(
        composite_app::ChannelAt(comp_, "~1/~1")));
    ASSERT_NE(position, nullptr) << "no layer was added";
    x_ = &position->GetX();
    x_->InsertKeyframe(0, 100.0, 1, 0, 0);
    x_->InsertKeyframe(20, 180.0, 1, 0, 0);
    comp_->ChannelChanged(position, 1);
    auto* composition = dynamic_cast<ZPViewPalette*>(comp_->FindPalette(kCompositionPalette));
    ASSERT_NE(composition, nullptr);
    ASSERT_TRUE(RunUntil([&] { return composition->GetPalette() != nullptr; }));
    Settle();
    KWItem* plot = ItemOf(composition->GetPalette(), kCurvePlot);
    ASSERT_NE(plot, nullptr);
    editor_ = dynamic_cast<ZPChanEditorGad*>(plot->gadget);
    ASSERT_NE(editor_, nullptr);
    widget_ = qt_input::ItemWidget(plot);
    ASSERT_NE(widget_, nullptr);
    ASSERT_TRUE(Shown(100.0) && Shown(180.0));
  }
  void TearDown() override {
    SetFileDialogSinkKW(previousFiles_);
    StartedAppTest::TearDown();
  }

  void Settle() {
    for (int32_t round = 0; round < 20; ++round) {
      app_->PumpMessages();
      app_->DeliverTick();
      RunJobsKW();
    }
  }
  // Whether the value lies on the plot's value span.
  bool Shown(double value) const {
    const ZPAxis& y = editor_->YAxis();
    return value >= y.GetVisibleStart() && value <= y.GetVisibleEnd();
  }
  // A value's and a frame's place in the widget: the plot's bitmap sits at (1, 1).
  QPoint At(double frame, double value) const {
    return QPoint(1 + static_cast<int32_t>(std::lround(editor_->GetPlot().left +
                                                       editor_->XAxis().Transform(frame))),
                  1 + static_cast<int32_t>(std::lround(editor_->YAxis().Transform(value))));
  }
  void Wheel(QPoint at, int notches) {
    QWheelEvent wheel(QPointF(at), QPointF(widget_->mapToGlobal(at)), QPoint(),
                      QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(widget_, &wheel);
    Settle();
  }

  ScriptedFileDialog files_;
  KWFileDialogSink* previousFiles_ = nullptr;
  ZPOperator* comp_ = nullptr;
  ZPChannel* x_ = nullptr;
  ZPChanEditorGad* editor_ = nullptr;
  QWidget* widget_ = nullptr;
};

// The last key dragged up far past the plot's top: once the button is released the plot's
// values take it in, and the other key stays in view.
TEST_F(CurveEditorFitAppTest, AKeyDraggedOffThePlotIsInViewAfterTheRelease) {
  const QPoint from = At(20.0, 180.0);
  ASSERT_TRUE(widget_->rect().contains(from));
  const double top = editor_->YAxis().GetVisibleEnd();
  const QPoint to = from - QPoint(0, 3 * widget_->height());
  qt_input::Press(widget_, from);
  for (int step = 1; step <= 6; ++step) qt_input::MoveHeld(widget_, from + (to - from) * step / 6);
  qt_input::Release(widget_, to);
  Settle();
  // The later key, wherever the drag left its frame.
  ChannelData* key = x_->GetNthKeyframe(1);
  ASSERT_NE(key, nullptr);
  ASSERT_GT(key->value, top) << "the drag did not take the key off the plot";
  EXPECT_TRUE(Shown(key->value)) << key->value << " off a plot of "
                                 << editor_->YAxis().GetVisibleStart() << " to "
                                 << editor_->YAxis().GetVisibleEnd();
  EXPECT_TRUE(Shown(100.0));
}

// One notch up over the first key narrows both spans with that key kept under the pointer;
// one notch down widens them again.
TEST_F(CurveEditorFitAppTest, TheWheelZoomsAboutThePointer) {
  const ZPAxis& y = editor_->YAxis();
  const ZPAxis& x = editor_->XAxis();
  const double valueSpan = y.GetVisibleSpan();
  const double frameSpan = x.GetVisibleSpan();
  const QPoint key = At(0.0, 100.0);
  ASSERT_TRUE(widget_->rect().contains(key));

  Wheel(key, 1);
  EXPECT_LT(y.GetVisibleSpan(), valueSpan * 0.9);
  EXPECT_LT(x.GetVisibleSpan(), frameSpan * 0.9);
  const QPoint after = At(0.0, 100.0);
  EXPECT_NEAR(after.y(), key.y(), 2);
  EXPECT_TRUE(Shown(100.0));

  Wheel(key, -1);
  EXPECT_GT(y.GetVisibleSpan(), valueSpan * 0.9);
  EXPECT_GT(x.GetVisibleSpan(), frameSpan * 0.9);
}

}  // namespace
