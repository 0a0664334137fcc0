// Key interpolation chosen in the Timeline as a user chooses it, in the application as `vandrel`
// starts it on a fade (a gain over a red solid, its "Red Gain" keyed 0, 1, 1, 0 at frames 0,
// 12, 131 and 143): the keys clicked on the time bars, Shift-clicked to add, the kind picked
// with the mouse from the palette's Interpolation list. The kind chosen reaches every selected
// key, also the keys added to a selection that showed that kind already; the graph draws each
// segment where the channel evaluates; the saved file gives the same kinds when reopened, and
// vandrel-render the same value at frame 134.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "platform/kw/bitmap.h"
#include "platform/kwclass/job.h"
#include "platform/kwclass/kw_string.h"
#include "platform/media/image_file.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "tests/app/timeline_row_in_view.h"
#include "tests/support/qt_input.h"
#include "timeline/action_handler.h"
#include "timeline/timeline.h"
#include "timeline/timeline_gadget.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_palette.h"

namespace {

using started_app::Grab;

constexpr int32_t kKeyFrames[] = {0, 12, 131, 143};

class TimelineInterpolationAppTest : public started_app::StartedAppTest {
 protected:
  std::string Workspace() override {
    const std::string path = folder_ + "/fade.vwk";
    std::ofstream(path, std::ios::binary)
        << "ScriptInfo 3 5 1 \"Vandrel workspace\"\n"
           "SetDefaultInterpolation 6\n"
           "NewOperator 0x56ddadc5 0x71e181c5 1\n"
           "NewOperator 0x764521a0 0x2b271cba 2\n"
           "SetCurrentOperator 1\n"
           "\tSetOperatorName Gain\n"
           "\tResetChannel \"Red Gain\" 1 on 0 0\n"
           "\tSetChannelKeys \"Red Gain\" 0 0 12 1 131 1 143 0\n"
           "SetCurrentOperator 2\n"
           "\tSetOperatorName Footage\n"
           "\tSolidLayer 32 18 1 0 0 1 1\n"
           "\tSetSequenceInfo 24 0 144\n"
           "\tResetChannel Color/Red 1 on 0 0\n"
           "\tResetChannel Color/Green 0 on 0 0\n"
           "\tResetChannel Color/Blue 0 on 0 0\n"
           "SetCurrentOperator 1\n"
           "\tMakeConnection 0 0\n"
           "SetCurrentOperator 2\n"
           "\tMakeConnection 1 1\n"
           "CurrentFrame 0\n"
           "AudioSetup\n"
           "PlayRange 0 -1\n";
    return path;
  }

  void Settle() {
    RedrawTimeline(app_->GetTimeline());
    for (int32_t round = 0; round < 20; ++round) {
      app_->PumpMessages();
      RunJobsKW();
    }
  }

  // The workspace's "Red Gain" row in view with the fade's keys across the time bars.
  ChannelHeader* ShowRedGain() {
    ZPOperator* gain = ShownOperator();
    EXPECT_NE(gain, nullptr);
    if (gain == nullptr) return nullptr;
    KWCString name("Red Gain");
    ChannelHeader* red = gain->GetRootChannel()->FindChannel(name);
    EXPECT_NE(red, nullptr);
    if (red == nullptr) return nullptr;
    ShowTimelineRow(views_, app_->GetTimeline(), red,
                    [this](const auto& done) { return RunUntil(done); }, &shown_);
    if (HasFatalFailure()) return nullptr;
    TLZoomToFit(app_->GetTimeline(), -2, 145);
    Settle();
    return red;
  }

  // A click on the key at `frame` on the row's key line, with Shift to add it.
  void ClickKey(int32_t frame, bool add) {
    Timeline* timeline = app_->GetTimeline();
    QWidget* bars = qt_input::ItemWidget(shown_.gadget->GetItem());
    ASSERT_NE(bars, nullptr);
    const QPoint at(timeline->leftMargin + frame_to_pixel_rounded(timeline, frame),
                    timeline->topMargin + shown_.visibleRow * timeline->rowHeight +
                        kTLKeyLineOffset);
    const Qt::KeyboardModifiers modifiers = add ? Qt::ShiftModifier : Qt::NoModifier;
    qt_input::Click(bars, at, modifiers);
    Settle();
  }

  std::set<int32_t> SelectedKeyFrames() {
    std::set<int32_t> frames;
    ChannelHeader* channel = nullptr;
    ChannelData* key = nullptr;
    TimelineSelectionNode* cursor = nullptr;
    while (TLNextSelectedKey(app_->GetTimeline(), &channel, &key, &cursor))
      if (key != nullptr) frames.insert(key->frame);
    return frames;
  }

  // The entry `text` picked with the mouse from the palette's Interpolation list: a click
  // opens it, a click on the entry chooses it.
  void ChooseInterpolation(const std::string& text) {
    auto* box = qt_input::ItemWidget<QComboBox>(
        shown_.palette->GetPalette()->FindItem(TLTimelinePalette::kItemInterpolation));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(RunUntil([&] { return box->isEnabled(); }))
        << "the Interpolation list stays disabled with keys selected";
    const int index = box->findText(QString::fromStdString(text));
    ASSERT_GE(index, 0) << text;
    qt_input::Click(box, qt_input::Middle(box));
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 2000)) << "no list came up";
    // A popup takes no release as a choice before a double-click interval has passed.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QPoint entry = list->visualRect(box->model()->index(index, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 2000));
    Settle();
  }

  // Whether the graph draws the row's curve through the evaluated value at `frame`: a pixel of
  // the curve's colour within a pixel of it in the frame's column.
  bool GraphPassesValueAt(ChannelHeader* channel, int32_t frame) {
    Timeline* timeline = app_->GetTimeline();
    KWItem* item = shown_.gadget->GetItem();
    const uint32_t curve =
        TLActionHandler::EntryColor(shown_.row, true, shown_.rows->GetColorIndex(shown_.row));
    const started_app::Rgb colour = started_app::ToRgb(curve);
    const int32_t x = frame_to_pixel_rounded(timeline, frame);
    const double value = (GetUnmappedChannelValue(channel, GlobalToEntryTime(shown_.row, frame), 1) +
                          channel->info->valueAdd) *
                         channel->info->valueMul;
    const double y = (timeline->yTop - value) * timeline->yScale + 5.0;
    Grab grab(shown_.palette->GetPalette());
    for (int32_t dy = -1; dy <= 1; ++dy) {
      const int32_t gx = item->left + timeline->leftMargin + x;
      const int32_t gy = item->top + timeline->topMargin + static_cast<int32_t>(std::floor(y)) + dy;
      if (grab.Contains(gx, gy) && started_app::Near(grab.At(gx, gy), colour, 100)) return true;
    }
    return false;
  }

  // Red of the frame vandrel-render makes of `workspace` at `frame`, 0 to 1; -1 when none.
  double RenderedRed(const std::string& workspace, int32_t frame) {
    const std::string pattern = folder_ + "/cli.####.png";
    const std::string command = std::string("'") + VANDREL_RENDER_EXE + "' -f " +
                                std::to_string(frame) + " -o '" + pattern + "' '" + workspace +
                                "' > '" + folder_ + "/cli.log' 2>&1";
    if (std::system(command.c_str()) != 0) return -1.0;
    char name[16];
    std::snprintf(name, sizeof name, "cli.%04d.png", frame);
    const std::string file = folder_ + "/" + name;
    KWImageFileInfo info{};
    if (!GetImageFileInfoKW(file.c_str(), &info)) return -1.0;
    KWBitmap* bitmap = AllocBitmapKW(kwBitmapRGBA8, info.width, info.height);
    double red = -1.0;
    if (bitmap != nullptr && ReadImageFileKW(file.c_str(), bitmap))
      red = bitmap->data[int64_t{info.height / 2} * bitmap->rowBytes + 4 * (info.width / 2)] /
            255.0;
    FreeBitmapKW(bitmap);
    std::filesystem::remove(file);
    return red;
  }

  TimelineRowInView shown_;
};

struct Kind {
  const char* name;
  uint16_t kind;
};

// For every kind: the two end keys take it first, then the inner keys are added to the
// selection and the same entry is chosen again, as the user did. The list shows that entry
// already (or the mixed entry), and the choice still reaches every selected key.
TEST_F(TimelineInterpolationAppTest, TheKindChosenReachesEverySelectedKeyTheGraphAndTheRender) {
  ASSERT_NE(views_, nullptr);
  ChannelHeader* red = ShowRedGain();
  ASSERT_NE(red, nullptr);
  const std::string saved = folder_ + "/fade.vwk";
  for (const Kind& kind : {Kind{"Linear", kIpolLinear}, Kind{"Constant", kIpolConstant},
                           Kind{"Cubic", kIpolCubic}, Kind{"Hermite", kIpolHermite},
                           Kind{"Bezier", kIpolBezier}}) {
    SCOPED_TRACE(kind.name);
    ClickKey(0, false);
    ClickKey(143, true);
    ASSERT_EQ(SelectedKeyFrames(), (std::set<int32_t>{0, 143}));
    ChooseInterpolation(kind.name);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(GetKeyframe(red, 0)->interpolation, kind.kind);
    EXPECT_EQ(GetKeyframe(red, 143)->interpolation, kind.kind);
    ClickKey(12, true);
    ClickKey(131, true);
    ASSERT_EQ(SelectedKeyFrames(), (std::set<int32_t>{0, 12, 131, 143}));
    ChooseInterpolation(kind.name);
    ASSERT_FALSE(HasFatalFailure());
    for (const int32_t frame : kKeyFrames)
      EXPECT_EQ(GetKeyframe(red, frame)->interpolation, kind.kind) << "key " << frame;

    // Saved, rendered by vandrel-render and reopened with File > Revert Workspace.
    ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Save Workspace"}));
    const double evaluated = GetChannelValue(red, 134.0, 1);
    const double rendered = RenderedRed(saved, 134);
    EXPECT_NEAR(rendered, std::clamp(evaluated, 0.0, 1.0), 1.5 / 255.0) << "frame 134";
    ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Revert Workspace"}));
    red = ShowRedGain();
    ASSERT_NE(red, nullptr);
    for (const int32_t frame : kKeyFrames)
      EXPECT_EQ(GetKeyframe(red, frame)->interpolation, kind.kind) << "reopened key " << frame;
    EXPECT_NEAR(GetChannelValue(red, 134.0, 1), evaluated, 1e-9) << "reopened";

    // The graph of the reopened fade draws every segment where it evaluates.
    Timeline* timeline = app_->GetTimeline();
    shown_.rows->DeselectAll(false);
    shown_.rows->SelectEntry(shown_.row, false, false);
    timeline->SetGraphView(1);
    ScaleYAxisToFitAll(timeline);
    Settle();
    for (const int32_t frame : {4, 8, 40, 100, 134, 139})
      EXPECT_TRUE(GraphPassesValueAt(red, frame)) << "graph at frame " << frame;
    timeline->SetGraphView(0);
    ClearAllSelections(timeline);
    shown_.rows->DeselectAll(false);
    Settle();
  }
}

}  // namespace
