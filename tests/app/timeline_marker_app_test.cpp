// The application started on the example workspace (frames 0 to 47) with its Timeline: markers
// put on the gain's bar with alt-clicks, then right-clicked with the mouse and an item of their
// menu clicked: Remove Marker takes the marker under the pointer, Remove All Markers every one,
// Lock and Unlock All Markers lock and unlock them, Edit Marker... opens the marker dialog on
// the marker under the pointer; each is one step of the Edit menu's Undo. A double click on a
// marker opens the same dialog.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleOptionButton>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel_folder.h"
#include "channels/marker.h"
#include "channels/marker_list.h"
#include "core/undo_manager.h"
#include "document/operator.h"
#include "palettes/marker_dialog.h"
#include "platform/kw/strings.h"
#include "platform/kwclass/job.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/palette.h"
#include "tests/app/started_app_fixture.h"
#include "tests/app/timeline_marker_input.h"
#include "tests/app/timeline_row_in_view.h"
#include "tests/support/qt_input.h"
#include "timeline/timeline.h"
#include "timeline/timeline_gadget.h"
#include "timeline/timeline_geometry.h"
#include "viewer/view_manager.h"

namespace {

namespace input = timeline_marker_input;

class TimelineMarkerAppTest : public started_app::StartedAppTest {
 protected:
  void TearDown() override {
    SetModalHookKW(previousHook_);
    current_ = nullptr;
    if (views_) views_->SetCurrentInputContext(nullptr);
    StartedAppTest::TearDown();
  }
  void Settle() {
    RedrawTimeline(app_->GetTimeline());
    for (int32_t round = 0; round < 20; ++round) {
      app_->PumpMessages();
      RunJobsKW();
    }
  }

  // The gain's row in the Timeline, the whole workspace in view, and markers on its bar at
  // `frames`, each added as a user adds one: an alt-click on the bar.
  void OpenWithMarkers(std::initializer_list<int32_t> frames) {
    ZPOperator* gain = ShownOperator();
    ASSERT_NE(gain, nullptr);
    root_ = gain->GetRootChannel();
    ASSERT_NE(root_, nullptr);
    markers_ = root_->GetMarkerList();
    ASSERT_NE(markers_, nullptr);
    timeline_ = app_->GetTimeline();
    ShowTimelineRow(views_, timeline_, root_, [this](const auto& done) { return RunUntil(done); },
                    &shown_);
    ASSERT_FALSE(HasFatalFailure());
    Settle();
    TLZoomToFit(timeline_, 0, 48);
    Settle();
    TrimInfo trim;
    ASSERT_TRUE(TLRowTrimInfo(shown_.row, &trim)) << "the gain's row shows no bar";
    for (const int32_t frame : frames) {
      ASSERT_TRUE(input::AltClickNewMarker(shown_.gadget, shown_.row, frame)) << frame;
      Settle();
      ASSERT_TRUE(markers_->GetMarker(frame)) << "no marker added at " << frame;
    }
    ASSERT_EQ(markers_->GetSize(), frames.size());
  }

  input::MenuChoice Choose(int32_t frame, const std::string& item) {
    const KWCShdPtr<ZPMarker> marker = markers_->GetMarker(frame);
    EXPECT_TRUE(marker) << "no marker at " << frame;
    input::MenuChoice choice =
        input::RightClickMarkerAndChoose(shown_.gadget, shown_.row, marker.get(), item);
    Settle();
    return choice;
  }

  int32_t UndoSteps() const { return app_->GetUndoManager()->GetUndoList().Entries(); }
  std::string LastUndo() const {
    const ZPUndoEntry* last = app_->GetUndoManager()->GetLastEntry();
    return last != nullptr ? last->GetName() : "";
  }
  // The Edit menu's Undo, whatever step it names.
  void UndoFromTheEditMenu() {
    ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
    Settle();
  }
  std::vector<int32_t> Locks() const {
    std::vector<int32_t> locks;
    for (auto it = markers_->GetBegin(); it != markers_->GetEnd(); ++it)
      locks.push_back((*it)->IsLocked());
    return locks;
  }

  // (Public: the modal hook is a plain function that reaches the test through current_.)
 public:
  // What the user does in the marker dialog: types a comment, ticks Lock, clicks OK.
  void InDialog(KWCPalette* palette) {
    ++dialogs_;
    auto* dialog = dynamic_cast<ZPMarkerDialog*>(palette);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->GetCurrentMarker());
    dialogTime_ = dialog->GetCurrentMarker()->GetTime();
    KWPalette* window = dialog->GetPalette();
    ASSERT_NE(window, nullptr);
    auto* comment =
        qt_input::ItemWidget<QPlainTextEdit>(window->FindItem(ZPMarkerDialog::kCommentGadget));
    auto* lock =
        qt_input::ItemWidget<QAbstractButton>(window->FindItem(ZPMarkerDialog::kLockGadget));
    auto* ok = qt_input::ItemWidget<QAbstractButton>(window->FindItem(kKWDialogOk));
    ASSERT_TRUE(comment && lock && ok);
    ASSERT_TRUE(ok->isVisible());
    comment->setFocus();
    qt_input::TypeText(comment, "cut here");
    // A check box takes clicks on its box and its text, not on the rest of its width.
    QStyleOptionButton box;
    box.initFrom(lock);
    qt_input::Click(lock,
                    lock->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &box, lock).center());
    EXPECT_TRUE(lock->isChecked());
    qt_input::Click(ok, qt_input::Middle(ok));
  }

 protected:
  ZPChannelFolder* root_ = nullptr;
  ZPMarkerList* markers_ = nullptr;
  Timeline* timeline_ = nullptr;
  TimelineRowInView shown_;
  KWModalHook previousHook_ = nullptr;
  int32_t dialogs_ = 0;
  double dialogTime_ = -1;
  static inline TimelineMarkerAppTest* current_ = nullptr;
};

// The marker's menu, item by item; Remove Marker takes the one under the pointer and Remove All
// Markers every one, each given back by one undo.
TEST_F(TimelineMarkerAppTest, RemoveMarkerAndRemoveAllFromTheMenuUndoInOneStep) {
  OpenWithMarkers({10, 30});
  ASSERT_FALSE(HasFatalFailure());

  int32_t steps = UndoSteps();
  const input::MenuChoice remove = Choose(30, input::RemoveMarkerItem());
  const std::vector<std::string> items = {
      input::EditMarkerItem(),       "-", input::RemoveMarkerItem(),
      input::RemoveAllMarkersItem(), "-", input::LockAllMarkersItem(),
      input::UnlockAllMarkersItem()};
  EXPECT_EQ(remove.items, items);
  EXPECT_TRUE(remove.chosen);
  EXPECT_FALSE(markers_->GetMarker(30));
  EXPECT_TRUE(markers_->GetMarker(10));
  EXPECT_EQ(UndoSteps(), steps + 1);
  EXPECT_EQ(LastUndo(), GetStringKW(5959));
  UndoFromTheEditMenu();
  EXPECT_TRUE(markers_->GetMarker(30));
  EXPECT_TRUE(markers_->GetMarker(10));

  steps = UndoSteps();
  EXPECT_TRUE(Choose(10, input::RemoveAllMarkersItem()).chosen);
  EXPECT_EQ(markers_->GetSize(), 0u);
  EXPECT_EQ(UndoSteps(), steps + 1);
  EXPECT_EQ(LastUndo(), GetStringKW(5960));
  UndoFromTheEditMenu();
  EXPECT_TRUE(markers_->GetMarker(10));
  EXPECT_TRUE(markers_->GetMarker(30));
}

// Lock All Markers and Unlock All Markers act on every marker of the bar, whichever one was
// right-clicked; each undoes in one step.
TEST_F(TimelineMarkerAppTest, LockAndUnlockAllFromTheMenuUndoInOneStep) {
  OpenWithMarkers({10, 30});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(Locks(), (std::vector<int32_t>{0, 0}));

  const int32_t steps = UndoSteps();
  EXPECT_TRUE(Choose(10, input::LockAllMarkersItem()).chosen);
  EXPECT_EQ(Locks(), (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(LastUndo(), GetStringKW(5961));
  EXPECT_TRUE(Choose(30, input::UnlockAllMarkersItem()).chosen);
  EXPECT_EQ(Locks(), (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(LastUndo(), GetStringKW(5962));
  EXPECT_EQ(UndoSteps(), steps + 2);

  UndoFromTheEditMenu();
  EXPECT_EQ(Locks(), (std::vector<int32_t>{1, 1}));
  UndoFromTheEditMenu();
  EXPECT_EQ(Locks(), (std::vector<int32_t>{0, 0}));
}

// Edit Marker... opens the marker dialog on the marker under the pointer; what the user changes
// there is the marker's after OK, and one undo takes it back.
TEST_F(TimelineMarkerAppTest, EditMarkerOpensTheDialogOnTheMarkerUnderThePointer) {
  OpenWithMarkers({10, 30});
  ASSERT_FALSE(HasFatalFailure());
  current_ = this;
  previousHook_ = SetModalHookKW([](KWCPalette* palette) { current_->InDialog(palette); });

  const int32_t steps = UndoSteps();
  EXPECT_TRUE(Choose(30, input::EditMarkerItem()).chosen);
  ASSERT_EQ(dialogs_, 1) << "no marker dialog opened";
  EXPECT_EQ(dialogTime_, 30.0);
  const KWCShdPtr<ZPMarker> edited = markers_->GetMarker(30);
  const KWCShdPtr<ZPMarker> other = markers_->GetMarker(10);
  ASSERT_TRUE(edited && other);
  EXPECT_STREQ(edited->GetComment().Get(), "cut here");
  EXPECT_EQ(edited->IsLocked(), 1);
  EXPECT_EQ(other->IsLocked(), 0);
  EXPECT_EQ(UndoSteps(), steps + 1);
  EXPECT_EQ(LastUndo(), GetStringKW(5958));

  UndoFromTheEditMenu();
  const KWCShdPtr<ZPMarker> back = markers_->GetMarker(30);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->IsLocked(), 0);
  EXPECT_TRUE(back->GetComment().Get() == nullptr || back->GetComment().Get()[0] == 0);
}

// A double click on a marker opens the marker dialog on it, as Edit Marker... does.
TEST_F(TimelineMarkerAppTest, ADoubleClickOnAMarkerOpensTheDialogOnIt) {
  OpenWithMarkers({10, 30});
  ASSERT_FALSE(HasFatalFailure());
  current_ = this;
  previousHook_ = SetModalHookKW([](KWCPalette* palette) { current_->InDialog(palette); });
  const KWCShdPtr<ZPMarker> marker = markers_->GetMarker(30);
  ASSERT_TRUE(marker);
  const std::optional<QPoint> at = input::MarkerPoint(shown_.gadget, shown_.row, marker.get());
  ASSERT_TRUE(at) << "the marker at 30 is not in view";
  QWidget* widget = qt_input::ItemWidget(shown_.gadget->GetItem());
  ASSERT_NE(widget, nullptr);

  qt_input::DoubleClick(widget, *at);
  Settle();
  ASSERT_EQ(dialogs_, 1) << "no marker dialog opened";
  EXPECT_EQ(dialogTime_, 30.0);
  const KWCShdPtr<ZPMarker> edited = markers_->GetMarker(30);
  const KWCShdPtr<ZPMarker> other = markers_->GetMarker(10);
  ASSERT_TRUE(edited && other);
  EXPECT_STREQ(edited->GetComment().Get(), "cut here");
  EXPECT_EQ(edited->IsLocked(), 1);
  EXPECT_EQ(other->IsLocked(), 0);
}

}  // namespace
