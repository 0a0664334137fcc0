// The running application (`vandrel` on the example workspace, Qt's offscreen platform), used
// as a person uses it, with every palette of the Window menu open: each operator, of the
// example and of a footage file opened through File > Open Footage, is selected in the
// Workspace window with a click and deleted with the Delete key, and Edit > Undo and Redo
// take the deletion back and do it again. Every palette redraws after each step: none may
// read the deleted operator's rows, channels or keys.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "channels/marker.h"
#include "channels/marker_list.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "document/workspace.h"
#include "palettes/workspace_list_palette.h"
#include "platform/kw/menu.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/job.h"
#include "platform/ui/choice_dialog.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/app/started_app_fixture.h"
#include "tests/app/timeline_marker_input.h"
#include "tests/app/timeline_row_in_view.h"
#include "tests/support/plain_footage_choice.h"
#include "tests/support/qt_input.h"
#include "tests/support/scripted_file_dialog.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/timeline.h"
#include "timeline/timeline_gadget.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_palette.h"
#include "tracker/tracker_palette.h"
#include "viewer/view_manager.h"

namespace {

class UserActionsAppTest : public started_app::StartedAppTest {
 protected:
  void SetUp() override {
    StartedAppTest::SetUp();
    if (HasFatalFailure())
      return;
    // A question (deleting footage another operator still uses) is answered yes.
    messages_.SetDefaultAnswer(1);
    previousMessages_ = SetMessageSinkKW(&messages_);
    previousFiles_ = SetFileDialogSinkKW(&files_);
    previousChoice_ = SetChoiceDialogSinkKW(&choice_);
  }
  void TearDown() override {
    SetChoiceDialogSinkKW(previousChoice_);
    SetFileDialogSinkKW(previousFiles_);
    SetMessageSinkKW(previousMessages_);
    StartedAppTest::TearDown();
  }

  // The application's loop and ticks run for a while, so that every palette redraws what the
  // last step changed.
  void Settle() {
    for (int32_t round = 0; round < 20; ++round) {
      app_->PumpMessages();
      app_->DeliverTick();
      RunJobsKW();
    }
  }

  // The items of the Window menu (under View), as the user reads them, with their actions.
  static std::vector<std::pair<std::string, QAction*>> WindowItems() {
    std::vector<std::pair<std::string, QAction*>> items;
    QAction* window = qt_input::FindMenuAction({"View", "Window"});
    if (window == nullptr || window->menu() == nullptr)
      return items;
    for (QAction* action : window->menu()->actions())
      if (!action->menu())
        items.emplace_back(qt_input::ActionText(action), action);
    return items;
  }
  static bool HasWindowItem(const std::string& text) {
    for (const auto& [each, action] : WindowItems())
      if (each == text)
        return true;
    return false;
  }

  // Chooses each "Show <palette>" item of the Window menu, as a user opens every palette: an
  // item that does not turn into "Hide <palette>" toggles something else and is chosen again
  // to put it back. Answers how many palettes were opened; afterwards no palette is left to
  // show.
  int32_t OpenEveryPalette() {
    int32_t opened = 0;
    std::vector<std::string> toggles;
    for (int32_t guard = 0; guard < 64; ++guard) {
      std::string name;
      QAction* show = nullptr;
      for (const auto& [text, action] : WindowItems())
        if (action->isEnabled() && text.rfind("Show ", 0) == 0 &&
            std::find(toggles.begin(), toggles.end(), text) == toggles.end()) {
          name = text.substr(5);
          show = action;
          break;
        }
      if (show == nullptr)
        break;
      show->trigger();
      QApplication::processEvents();
      Settle();
      if (HasWindowItem("Hide " + name)) {
        ++opened;
        continue;
      }
      toggles.push_back("Show " + name);
      for (const auto& [text, action] : WindowItems())
        if (text == "Show " + name)
          action->trigger();
      QApplication::processEvents();
      Settle();
    }
    return opened;
  }

  static bool ChooseEditItem(const char* prefix) { return qt_input::ChooseEditItem(prefix); }

  ZPWorkspace* Current() const { return app_->GetCurrentWorkspace(); }
  int32_t OperatorCount() const {
    return Current() ? List_Entries(&Current()->GetOperatorList()) : -1;
  }
  // The names of the workspace's operators, in the workspace's order.
  std::vector<std::string> OperatorNames() const {
    std::vector<std::string> names;
    if (Current() == nullptr)
      return names;
    List& list = Current()->GetOperatorList();
    for (MinNode* n = list.lh_Head.ln_Succ; n && n->ln_Succ; n = n->ln_Succ) {
      ZPOperator* op = static_cast<ZPOperatorLink*>(n)->op;
      ChannelHeader* root = op ? op->RootChannel() : nullptr;
      names.push_back(root && root->GetName() ? root->GetName() : "");
    }
    return names;
  }
  bool HasOperator(const std::string& name) const {
    for (const std::string& each : OperatorNames())
      if (each == name)
        return true;
    return false;
  }

  // The Workspace window, open, showing every channel.
  WSListPalette* WorkspaceWindow() {
    WSListPalette* palette = views_->GetWorkspaceListPalette();
    if (palette == nullptr)
      return nullptr;
    if (!palette->IsVisible())
      ChooseMenuItemKW(palette->GetMenuItem());
    if (!RunUntil([&] {
          return palette->IsVisible() && palette->GetListGadget() != nullptr &&
                 palette->GetListGadget()->GetItem() != nullptr &&
                 qt_input::ItemWidget(palette->GetListGadget()->GetItem()) != nullptr;
        }))
      return nullptr;
    return palette;
  }

  // The operator's row in the Workspace window, unfolded to and scrolled to the top; null
  // when the list has none.
  ZPFoldEntry* ShowOperatorRow(WSListPalette* palette, const std::string& name) {
    ZPFoldEntryListManager* manager = palette->GetListManager();
    manager->UnfoldAll();
    for (int32_t row = 0; row < manager->UnfoldedCount(); ++row) {
      ZPFoldEntry* entry = manager->GetEntry(row);
      ChannelHeader* channel = entry != nullptr ? entry->GetChannel() : nullptr;
      ZPOperator* op = channel != nullptr ? channel->GetOperator() : nullptr;
      if (op == nullptr || channel != op->RootChannel() || entry->IsBranchEntry() ||
          manager->GetList()->GetEntryName(entry) != name)
        continue;
      palette->GetListGadget()->SetTopEntry(row, true);
      Settle();
      return entry;
    }
    return nullptr;
  }

  // Clicks the row's name, as a user selects an operator.
  void ClickRow(WSListPalette* palette, ZPFoldEntry* entry) {
    ZPFoldEntryListGad* gadget = palette->GetListGadget();
    KWCDrawInfo info(gadget->GetItem());
    ZPFoldEntryListGad::LineInfo line;
    ASSERT_TRUE(gadget->GetLineInfo(&info, entry, &line, false));
    QWidget* widget = qt_input::ItemWidget(gadget->GetItem());
    ASSERT_NE(widget, nullptr);
    qt_input::Click(widget, QPoint(line.name.left + 4, line.name.top + gadget->GetRowHeight() / 2));
    Settle();
  }

  // Selects the operator in the Workspace window and presses Delete there; then undoes,
  // redoes and undoes again, so that the workspace is whole for the next operator. The
  // palettes redraw after each step.
  void DeleteUndoRedo(const std::string& name) {
    SCOPED_TRACE("deleting " + name);
    WSListPalette* palette = WorkspaceWindow();
    ASSERT_NE(palette, nullptr);
    ZPFoldEntry* row = ShowOperatorRow(palette, name);
    ASSERT_NE(row, nullptr) << "no row in the Workspace window";
    ClickRow(palette, row);
    ASSERT_TRUE(palette->GetListManager()->IsEntrySelected(row));
    const int32_t before = OperatorCount();

    QWidget* widget = qt_input::ItemWidget(palette->GetListGadget()->GetItem());
    ASSERT_NE(widget, nullptr);
    qt_input::KeyClick(widget, Qt::Key_Delete);
    Settle();
    ASSERT_NE(Current(), nullptr);
    EXPECT_FALSE(HasOperator(name));
    const int32_t after = OperatorCount();
    EXPECT_LT(after, before);

    ASSERT_TRUE(ChooseEditItem("Undo"));
    Settle();
    EXPECT_EQ(OperatorCount(), before);
    EXPECT_TRUE(HasOperator(name));

    ASSERT_TRUE(ChooseEditItem("Redo"));
    Settle();
    EXPECT_EQ(OperatorCount(), after);
    EXPECT_FALSE(HasOperator(name));

    ASSERT_TRUE(ChooseEditItem("Undo"));
    Settle();
    EXPECT_EQ(OperatorCount(), before);
    EXPECT_TRUE(HasOperator(name));
  }

  // On the shown operator's bar in the Timeline, with every palette open: markers added with
  // alt-clicks, then locked, unlocked, edited and removed through a real right-click and the
  // item clicked in its menu; the operator keeps one marker for the deletions that follow.
  void MarkerMenu() {
    namespace input = timeline_marker_input;
    ZPOperator* shown = ShownOperator();
    ASSERT_NE(shown, nullptr);
    ZPChannelFolder* root = shown->GetRootChannel();
    ASSERT_NE(root, nullptr);
    ZPMarkerList* markers = root->GetMarkerList();
    ASSERT_NE(markers, nullptr);
    Timeline* timeline = app_->GetTimeline();
    TimelineRowInView row;
    ShowTimelineRow(views_, timeline, root, [this](const auto& done) { return RunUntil(done); },
                    &row);
    ASSERT_FALSE(HasFatalFailure());
    TLZoomToFit(timeline, 0, 48);
    Settle();
    for (const int32_t frame : {10, 30}) {
      ASSERT_TRUE(input::AltClickNewMarker(row.gadget, row.row, frame)) << frame;
      Settle();
      ASSERT_TRUE(markers->GetMarker(frame)) << "no marker added at " << frame;
    }
    const auto choose = [&](int32_t frame, const std::string& item) {
      const KWCShdPtr<ZPMarker> marker = markers->GetMarker(frame);
      EXPECT_TRUE(marker) << "no marker at " << frame;
      if (!marker)
        return false;
      const bool chosen =
          input::RightClickMarkerAndChoose(row.gadget, row.row, marker.get(), item).chosen;
      Settle();
      return chosen;
    };

    EXPECT_TRUE(choose(10, input::LockAllMarkersItem()));
    EXPECT_TRUE(markers->GetMarker(10)->IsLocked());
    EXPECT_TRUE(choose(30, input::UnlockAllMarkersItem()));
    EXPECT_FALSE(markers->GetMarker(30)->IsLocked());

    // The marker dialog is answered with OK as it opens.
    dialogs_ = 0;
    current_ = this;
    const KWModalHook previous = SetModalHookKW([](KWCPalette* palette) {
      ++current_->dialogs_;
      if (KWPalette* window = palette->GetPalette())
        if (QWidget* ok = qt_input::ItemWidget(window->FindItem(kKWDialogOk)))
          qt_input::Click(ok, qt_input::Middle(ok));
    });
    EXPECT_TRUE(choose(30, input::EditMarkerItem()));
    SetModalHookKW(previous);
    current_ = nullptr;
    EXPECT_EQ(dialogs_, 1) << "no marker dialog opened";

    EXPECT_TRUE(choose(30, input::RemoveMarkerItem()));
    EXPECT_FALSE(markers->GetMarker(30));
    EXPECT_TRUE(markers->GetMarker(10));
  }

  KWRecordingSink messages_;
  ScriptedFileDialog files_;
  PlainFootageChoice choice_;
  int32_t dialogs_ = 0;
  static inline UserActionsAppTest* current_ = nullptr;

 private:
  KWMessageSink* previousMessages_ = nullptr;
  KWFileDialogSink* previousFiles_ = nullptr;
  KWChoiceDialogSink* previousChoice_ = nullptr;
};

TEST_F(UserActionsAppTest, EveryOperatorIsDeletedUndoneAndRedoneWithEveryPaletteOpen) {
  ASSERT_NE(views_, nullptr);
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  EXPECT_GT(OpenEveryPalette(), 0);
  // The palettes that keep rows, channels and keys are among them.
  ASSERT_TRUE(views_->GetTimelinePalette()->IsVisible());
  ASSERT_TRUE(views_->GetTrackerPalette()->IsVisible());
  ASSERT_TRUE(views_->GetWorkspaceListPalette()->IsVisible());

  // The shown operator's markers through their menu; it is deleted with a marker on its bar.
  MarkerMenu();
  ASSERT_FALSE(HasFatalFailure());

  // The example's operators first, each in the whole example.
  const std::vector<std::string> example = OperatorNames();
  ASSERT_EQ(example.size(), 2u);
  for (const std::string& name : example) {
    DeleteUndoRedo(name);
    ASSERT_FALSE(HasFatalFailure());
  }

  // A footage file opened as a user opens one: its operators join the example's.
  const std::string png = folder_ + "/still.png";
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(qRgb(200, 40, 40));
  ASSERT_TRUE(image.save(QString::fromStdString(png), "PNG"));
  files_.files = {png};
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Open Footage..."}));
  Settle();
  std::vector<std::string> imported;
  for (const std::string& name : OperatorNames())
    if (std::find(example.begin(), example.end(), name) == example.end())
      imported.push_back(name);
  ASSERT_FALSE(imported.empty()) << "the footage file brought no operator";
  for (const std::string& name : imported) {
    DeleteUndoRedo(name);
    ASSERT_FALSE(HasFatalFailure());
  }
  EXPECT_EQ(OperatorCount(), static_cast<int32_t>(example.size() + imported.size()));
}

}  // namespace
