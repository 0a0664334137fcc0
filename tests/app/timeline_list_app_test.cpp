// The running application (`vandrel` on the example workspace, Qt's offscreen platform): in
// the Timeline palette's list, Gain's row taken by a click, "Red Gain"'s value dragged to the
// right and keyed at the current frame as the palette shows, the Edit menu's Undo putting it
// back, Gain renamed through the list's cell editor, and an expression's editor opened with a
// click on its text, left open while Gain is deleted from the Workspace window, then closed
// with Return.

#include <gtest/gtest.h>

#include <QLineEdit>

#include <cmath>
#include <string>
#include <vector>

#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "channels/expression.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "document/workspace.h"
#include "palettes/workspace_list_palette.h"
#include "platform/kw/menu.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/job.h"
#include "platform/kwclass/kw_string.h"
#include "platform/ui/cell_editor.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "tests/app/timeline_row_in_view.h"
#include "tests/support/qt_input.h"
#include "timeline/action_handler.h"
#include "timeline/expression_editor.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/timeline.h"
#include "timeline/timeline_gadget.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_palette.h"
#include "viewer/time_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

using started_app::Grab;
using started_app::Near;
using started_app::Rgb;

bool SamePixels(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!Near(a[i], b[i], 0))
      return false;
  return true;
}

// The Edit menu's undo item, whatever the step it names; false when it is missing or off.
bool ChooseUndo() { return qt_input::ChooseEditItem("Undo"); }

// A point on a row's name, in the list's own coordinates.
QPoint NamePoint(const ZPFoldEntryListGad& list, const ZPFoldEntryListGad::LineInfo& line) {
  return QPoint(line.name.left + 2, line.name.top + list.GetRowHeight() / 2);
}

class TimelineListAppTest : public started_app::StartedAppTest {
 protected:
  void Settle() {
    RedrawTimeline(app_->GetTimeline());
    for (int32_t round = 0; round < 20; ++round) {
      app_->PumpMessages();
      RunJobsKW();
    }
  }
  // The pixels of `area` (palette coordinates) in a grab of the palette.
  static std::vector<Rgb> Pixels(KWPalette* palette, const KWRectT<int32_t>& area) {
    std::vector<Rgb> out;
    Grab grab(palette);
    if (!grab.Valid())
      return out;
    for (int32_t y = area.top; y < area.top + area.height; ++y)
      for (int32_t x = area.left; x < area.left + area.width; ++x)
        if (grab.Contains(x, y))
          out.push_back(grab.At(x, y));
    return out;
  }
};

TEST_F(TimelineListAppTest, ADraggedValueIsKeyedShownAndUndoneFromTheEditMenu) {
  ZPOperator* gain = ShownOperator();
  ASSERT_NE(gain, nullptr);
  KWCString name("Red Gain");
  ChannelHeader* red = gain->GetRootChannel()->FindChannel(name);
  ASSERT_NE(red, nullptr);
  ASSERT_NE(red->info, nullptr);
  Timeline* timeline = app_->GetTimeline();
  ASSERT_NE(timeline, nullptr);

  // Animate mode on, as the user keys values with it; a frame without a key.
  ZPPreferenceManager* prefs = app_->GetPreferenceManager();
  ASSERT_NE(prefs, nullptr);
  ASSERT_NE(prefs->Animate, nullptr);
  *prefs->Animate = 1;
  ZPTimeManager* time = app_->GetTimeManager();
  const KWTimeValue twenty{20.0, time->GetFrameRate()};
  time->SetTime(&twenty, 0);
  ASSERT_TRUE(RunUntil([&] {
    timeline->UpdateCurrentFrame();
    return timeline->GetCurrentFrame() == 20;
  }));
  ASSERT_EQ(GetKeyframe(red, 20), nullptr);

  TimelineRowInView shown;
  ShowTimelineRow(views_, timeline, red, [this](const auto& done) { return RunUntil(done); },
                  &shown);
  ASSERT_FALSE(HasFatalFailure());
  ZPFoldEntryListGad* list = shown.list;
  ZPFoldEntryListManager* rows = shown.rows;
  KWPalette* window = shown.palette->GetPalette();
  KWItem* listItem = list->GetItem();
  ASSERT_NE(listItem, nullptr);
  QWidget* listWidget = qt_input::ItemWidget(listItem);
  ASSERT_NE(listWidget, nullptr);
  Settle();

  // A click on Gain's row selects it alone.
  ZPFoldEntry* gainRow =
      rows->FindEntry(gain->GetRootChannel(), static_cast<ZPFoldEntry*>(nullptr));
  ASSERT_NE(gainRow, nullptr);
  KWCDrawInfo info(listItem);
  ZPFoldEntryListGad::LineInfo line;
  ASSERT_TRUE(list->GetLineInfo(&info, gainRow, &line, false));
  qt_input::Click(listWidget, NamePoint(*list, line));
  Settle();
  EXPECT_TRUE(rows->IsEntrySelected(gainRow));
  EXPECT_EQ(rows->SelectedCount(), 1);

  // Red Gain's row taken too, so that its look changes only with its value; then its value
  // dragged 10 pixels to the right.
  ASSERT_TRUE(list->GetLineInfo(&info, shown.row, &line, false));
  ASSERT_GT(line.value.width, 0);
  qt_input::Click(listWidget, NamePoint(*list, line));
  Settle();
  ASSERT_TRUE(rows->IsEntrySelected(shown.row));
  const KWRectT<int32_t> valueArea{listItem->left + line.value.left,
                                   listItem->top + line.value.top, line.value.width,
                                   line.value.height};
  const std::vector<Rgb> valueBefore = Pixels(window, valueArea);
  ASSERT_FALSE(valueBefore.empty());
  const double before = GetChannelValue(red, 20, 1);
  const QPoint from(line.value.left + 2, line.value.top + list->GetRowHeight() / 2);
  qt_input::Drag(listWidget, from, from + QPoint(10, 0), 5);
  const double after = GetChannelValue(red, 20, 1);
  EXPECT_GT(after, before);
  EXPECT_NEAR(after, std::min(before + 10 * red->info->step, red->info->max), 1e-6);
  ASSERT_NE(GetKeyframe(red, 20), nullptr);

  // The palette shows the new value and the key box at frame 20 on the row.
  TLTimelineGadget* gadget = shown.gadget;
  KWItem* item = gadget->GetItem();
  const int32_t keyY =
      item->top + timeline->topMargin + shown.visibleRow * timeline->rowHeight + 8;
  const auto keyBoxShown = [&] {
    Grab grab(window);
    return KeyBoxInGrab(grab, item, timeline, 20, keyY);
  };
  Settle();
  EXPECT_FALSE(SamePixels(Pixels(window, valueArea), valueBefore)) << "the value's text changed";
  EXPECT_TRUE(keyBoxShown());

  EXPECT_TRUE(ChooseUndo());
  Settle();
  EXPECT_NEAR(GetChannelValue(red, 20, 1), before, 1e-6);
  EXPECT_EQ(GetKeyframe(red, 20), nullptr);
  EXPECT_TRUE(SamePixels(Pixels(window, valueArea), valueBefore));
  EXPECT_FALSE(keyBoxShown());
}

// Gain's selected name clicked again arms the cell editor over it; the name typed there
// renames the operator, and the Edit menu's Undo gives the old name back.
TEST_F(TimelineListAppTest, ClickingTheSelectedOperatorsNameRenamesIt) {
  ZPOperator* gain = ShownOperator();
  ASSERT_NE(gain, nullptr);
  ChannelHeader* root = gain->GetRootChannel();
  const std::string oldName = root->GetName();
  Timeline* timeline = app_->GetTimeline();
  TimelineRowInView shown;
  ShowTimelineRow(views_, timeline, root, [this](const auto& done) { return RunUntil(done); },
                  &shown);
  ASSERT_FALSE(HasFatalFailure());
  ZPFoldEntryListGad* list = shown.list;
  TLTimelinePalette* palette = shown.palette;
  KWItem* listItem = list->GetItem();
  QWidget* listWidget = qt_input::ItemWidget(listItem);
  ASSERT_NE(listWidget, nullptr);
  Settle();
  KWCDrawInfo info(listItem);
  ZPFoldEntryListGad::LineInfo line;
  ASSERT_TRUE(list->GetLineInfo(&info, shown.row, &line, false));
  const QPoint at = NamePoint(*list, line);
  qt_input::Click(listWidget, at);
  Settle();
  ASSERT_TRUE(shown.rows->IsEntrySelected(shown.row));
  qt_input::Click(listWidget, at);
  // The click armed the editor over the row; the tick that opens it is given here, as no
  // periodic event of the palette passes ticks to its handler yet.
  ASSERT_EQ(palette->GetRowToEdit(), shown.row);
  ASSERT_NE(palette->GetArmedTick(), 0);
  static_cast<TLActionHandler*>(palette)->OnTick(palette->GetArmedTick());
  ASSERT_TRUE(RunUntil([&] {
    return palette->GetEditor() != nullptr && palette->GetEditor()->IsEditing();
  }));
  QLineEdit* field = nullptr;
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* edit = qobject_cast<QLineEdit*>(widget);
        edit != nullptr && edit->isVisible() && edit->text().toStdString() == oldName)
      field = edit;
  ASSERT_NE(field, nullptr);
  field->selectAll();
  qt_input::TypeText(field, "Brightness");
  qt_input::KeyClick(field, Qt::Key_Return);
  Settle();
  EXPECT_STREQ(root->GetName(), "Brightness");
  EXPECT_TRUE(ChooseUndo());
  EXPECT_EQ(std::string(root->GetName()), oldName);
}

// "Red Gain"'s expression opened for editing with a click on its text in the Timeline; Gain
// deleted from the Workspace window with the Delete key while the editor is open; Return in
// the editor then commits nothing: the edited channel went with its operator, and its row is
// neither read nor written (it was freed with the operator's rows).
TEST_F(TimelineListAppTest, ReturnInAnExpressionEditorAfterItsOperatorWasDeletedCommitsNothing) {
  ZPOperator* gain = ShownOperator();
  ASSERT_NE(gain, nullptr);
  KWCString name("Red Gain");
  ChannelHeader* red = gain->GetRootChannel()->FindChannel(name);
  ASSERT_NE(red, nullptr);
  const KWCString script("frame * 2");
  ASSERT_EQ(red->CreateExpression(&script), 1);
  Timeline* timeline = app_->GetTimeline();
  TimelineRowInView shown;
  ShowTimelineRow(views_, timeline, red, [this](const auto& done) { return RunUntil(done); },
                  &shown);
  ASSERT_FALSE(HasFatalFailure());
  ZPFoldEntryListGad* list = shown.list;
  TLTimelinePalette* palette = shown.palette;
  QWidget* listWidget = qt_input::ItemWidget(list->GetItem());
  QWidget* timeWidget = qt_input::ItemWidget(shown.gadget->GetItem());
  ASSERT_NE(listWidget, nullptr);
  ASSERT_NE(timeWidget, nullptr);
  Settle();

  // The row taken with a click on its name, then a click on its expression text.
  KWCDrawInfo info(list->GetItem());
  ZPFoldEntryListGad::LineInfo line;
  ASSERT_TRUE(list->GetLineInfo(&info, shown.row, &line, false));
  qt_input::Click(listWidget, NamePoint(*list, line));
  Settle();
  ASSERT_TRUE(shown.rows->IsEntrySelected(shown.row));
  const int32_t x = timeline->timeAreaLeft + 20;
  const int32_t y = shown.visibleRow * timeline->rowHeight + kTLKeyLineOffset;
  ASSERT_EQ(TLBarHitTest(timeline, x, y, 0, nullptr, nullptr, nullptr), kTLHitExpression);
  qt_input::Click(timeWidget, QPoint(timeline->leftMargin + x, timeline->topMargin + y));
  ASSERT_EQ(palette->GetRowToEdit(), shown.row);
  ASSERT_TRUE(RunUntil([&] {
    app_->DeliverTick();
    return palette->GetEditor() != nullptr && palette->GetEditor()->IsEditing();
  }));
  QLineEdit* field = nullptr;
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* edit = qobject_cast<QLineEdit*>(widget);
        edit != nullptr && edit->isVisible() && edit->text() == "frame * 2")
      field = edit;
  ASSERT_NE(field, nullptr);
  qt_input::TypeText(field, " + 1");

  // Gain selected in the Workspace window and deleted there.
  KWRecordingSink messages;
  messages.SetDefaultAnswer(1);
  KWMessageSink* previousMessages = SetMessageSinkKW(&messages);
  WSListPalette* workspace = views_->GetWorkspaceListPalette();
  ASSERT_NE(workspace, nullptr);
  if (!workspace->IsVisible())
    ChooseMenuItemKW(workspace->GetMenuItem());
  ASSERT_TRUE(RunUntil([&] {
    return workspace->IsVisible() && workspace->GetListGadget() != nullptr &&
           qt_input::ItemWidget(workspace->GetListGadget()->GetItem()) != nullptr;
  }));
  ZPFoldEntryListManager* wsRows = workspace->GetListManager();
  ZPFoldEntry* gainRow =
      wsRows->FindEntry(gain->GetRootChannel(), static_cast<ZPFoldEntry*>(nullptr));
  ASSERT_NE(gainRow, nullptr);
  ZPFoldEntryListGad* wsList = workspace->GetListGadget();
  wsList->SetTopEntry(wsRows->GetEntryIndex(gainRow), true);
  Settle();
  QWidget* wsWidget = qt_input::ItemWidget(wsList->GetItem());
  KWCDrawInfo wsInfo(wsList->GetItem());
  ASSERT_TRUE(wsList->GetLineInfo(&wsInfo, gainRow, &line, false));
  qt_input::Click(wsWidget, NamePoint(*wsList, line));
  Settle();
  ASSERT_TRUE(wsRows->IsEntrySelected(gainRow));
  ZPWorkspace* current = app_->GetCurrentWorkspace();
  ASSERT_NE(current, nullptr);
  const int32_t operators = List_Entries(&current->GetOperatorList());
  qt_input::KeyClick(wsWidget, Qt::Key_Delete);
  Settle();
  SetMessageSinkKW(previousMessages);
  ASSERT_EQ(app_->GetCurrentWorkspace(), current);
  const auto gainThere = [&] {
    List& ops = current->GetOperatorList();
    for (MinNode* n = ops.lh_Head.ln_Succ; n && n->ln_Succ; n = n->ln_Succ)
      if (static_cast<ZPOperatorLink*>(n)->op == gain)
        return true;
    return false;
  };
  ASSERT_FALSE(gainThere()) << "Gain was not deleted";
  const int32_t steps = app_->GetUndoManager()->GetUndoList().Entries();

  // Back in the editor, Return.
  ASSERT_TRUE(field->isVisible());
  qt_input::KeyClick(field, Qt::Key_Return);
  Settle();
  EXPECT_EQ(app_->GetUndoManager()->GetUndoList().Entries(), steps) << "an edit was recorded";
  EXPECT_EQ(palette->GetEditedRow(), nullptr);
  EXPECT_EQ(palette->GetEditedChannel(), nullptr);
  // The deletion is still the step Undo takes back.
  EXPECT_TRUE(ChooseUndo());
  Settle();
  EXPECT_EQ(List_Entries(&current->GetOperatorList()), operators);
}

}  // namespace
