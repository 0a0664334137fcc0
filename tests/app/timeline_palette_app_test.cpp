// The application started on the example workspace: the Window menu opens the timeline
// palette, which shows the gain's channel rows beside its time bars and offers its options
// menu; the palette going while open leaves the timeline nothing of it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "palettes/document_info.h"
#include "platform/kw/menu.h"
#include "platform/kwclass/job.h"
#include "platform/kwclass/kw_string.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "tests/app/timeline_row_in_view.h"
#include "tests/support/qt_input.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/timeline.h"
#include "timeline/timeline_gadget.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_palette.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

using started_app::Grab;
using started_app::Rgb;

class TimelinePaletteAppTest : public started_app::StartedAppTest {
 protected:
  // Opens the palette from the Window menu and waits until its gadgets are drawn.
  TLTimelinePalette* OpenPalette() {
    TLTimelinePalette* palette = views_->GetTimelinePalette();
    if (palette == nullptr) return nullptr;
    if (!palette->IsVisible()) { EXPECT_EQ(ChooseMenuItemKW(palette->GetMenuItem()), 1); }
    const bool open = RunUntil([&] {
      return palette->IsVisible() && palette->GetTimelineGadget() != nullptr &&
             palette->GetTimelineGadget()->GetBitmap() != nullptr &&
             palette->GetListGadget() != nullptr;
    });
    return open ? palette : nullptr;
  }
  ZPOperator* Gain() {
    if (!RunUntil([&] { return views_->GetCurrentView() != nullptr; })) return nullptr;
    ZPRouteDesc* route = views_->GetCurrentView()->GetRoute();
    return route != nullptr ? route->GetOperator() : nullptr;
  }
  void Settle() {
    RedrawTimeline(app_->GetTimeline());
    for (int32_t round = 0; round < 20; ++round) {
      app_->PumpMessages();
      RunJobsKW();
    }
  }
  static const KWMenu* Find(const KWMenu* menu, int32_t id) {
    if (menu == nullptr) return nullptr;
    for (const auto& item : menu->items) {
      if (!item->isMenu && !item->separator && item->id == id) return item.get();
      if (item->isMenu)
        if (const KWMenu* found = Find(item.get(), id)) return found;
    }
    return nullptr;
  }
};

TEST_F(TimelinePaletteAppTest, ShowsTheGainsRowsAndItsOptionsMenu) {
  ASSERT_NE(views_, nullptr);
  ZPOperator* gain = Gain();
  ASSERT_NE(gain, nullptr);
  KWCString name("Red Gain");
  ChannelHeader* red = gain->GetRootChannel()->FindChannel(name);
  ASSERT_NE(red, nullptr);
  TLTimelinePalette* palette = OpenPalette();
  ASSERT_NE(palette, nullptr);
  Timeline* timeline = app_->GetTimeline();
  ASSERT_NE(timeline, nullptr);
  ZPFoldEntryListGad* list = palette->GetListGadget();
  EXPECT_EQ(timeline->rowsGadget, list);
  EXPECT_EQ(timeline->timeSlider, palette->GetPalette()->FindItem(TLTimelinePalette::kItemTimeSlider));

  // The gain's channel shown: the list is rooted above it and its row is in view.
  ZPRouteDesc route(gain);
  palette->ShowOperatorChannels(&route, red, 0);
  ZPFoldEntryListManager* rows = timeline->GetListManager();
  ZPFoldEntry* row = rows->FindEntry(&route, red);
  ASSERT_NE(row, nullptr);
  ASSERT_NE(rows->GetRoot(), nullptr);
  EXPECT_TRUE(rows->IsEntryParentOf(rows->GetRoot(), row));
  const int32_t index = rows->GetEntryIndex(row);
  EXPECT_GE(index, list->TopEntry());
  EXPECT_LT(index, list->TopEntry() + list->GetVisibleRows());
  Settle();

  // The picture: the list and the time bars side by side, both drawn.
  KWItem* listItem = list->GetItem();
  KWItem* gadgetItem = palette->GetTimelineGadget()->GetItem();
  ASSERT_NE(listItem, nullptr);
  ASSERT_NE(gadgetItem, nullptr);
  EXPECT_LT(listItem->left + listItem->width, gadgetItem->left);
  Grab grab(palette->GetPalette());
  ASSERT_TRUE(grab.Valid());
  ASSERT_TRUE(grab.Contains(gadgetItem->left + gadgetItem->width - 1,
                            gadgetItem->top + gadgetItem->height - 1));
  const auto varied = [&](const KWItem* item) {
    const Rgb first = grab.At(item->left + 2, item->top + 2);
    for (int32_t y = item->top + 2; y < item->top + item->height - 2; y += 3)
      for (int32_t x = item->left + 2; x < item->left + item->width - 2; x += 3) {
        const Rgb at = grab.At(x, y);
        if (at.r != first.r || at.g != first.g || at.b != first.b) return true;
      }
    return false;
  };
  EXPECT_TRUE(varied(listItem));
  EXPECT_TRUE(varied(gadgetItem));

  // The options menu: detail levels, filters, the presets of the open workspace, the path.
  const KWMenu* menu = palette->GetOptionsMenu();
  ASSERT_NE(menu, nullptr);
  for (int32_t id : {999, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1})
    EXPECT_NE(Find(menu, id), nullptr) << id;
  EXPECT_TRUE(Find(menu, 1007)->checked);
}

// The view manager goes before the timeline at shut-down; the palette going while open must
// leave the timeline no gadget or item of it.
TEST_F(TimelinePaletteAppTest, ThePaletteGoingWhileOpenLeavesTheTimelineNothingOfIt) {
  ASSERT_NE(views_, nullptr);
  ASSERT_NE(Gain(), nullptr);
  TLTimelinePalette* palette = OpenPalette();
  ASSERT_NE(palette, nullptr);
  Timeline* timeline = app_->GetTimeline();
  ASSERT_NE(timeline->rowsGadget, nullptr);
  views_->SetTimelinePalette(nullptr);
  EXPECT_EQ(timeline->rowsGadget, nullptr);
  EXPECT_EQ(timeline->gadget, nullptr);
  EXPECT_EQ(timeline->gadgetItem, nullptr);
  EXPECT_EQ(timeline->timeSlider, nullptr);
  Settle();
  // The timeline keeps working without its palette.
  RedrawTimeline(timeline);
  timeline->UpdateCurrentFrame();
}

// The user's way: the palette shown from the View menu's Window submenu, the gain's key at 47
// dragged with the mouse to 60 on its row, the Edit menu's Undo puts it back.
TEST_F(TimelinePaletteAppTest, AKeyDraggedWithTheMouseMovesAndTheEditMenusUndoPutsItBack) {
  ASSERT_NE(views_, nullptr);
  ZPOperator* gain = Gain();
  ASSERT_NE(gain, nullptr);
  KWCString name("Red Gain");
  ChannelHeader* red = gain->GetRootChannel()->FindChannel(name);
  ASSERT_NE(red, nullptr);
  ASSERT_NE(GetKeyframe(red, 47), nullptr);
  ASSERT_EQ(GetKeyframe(red, 60), nullptr);
  TLTimelinePalette* palette = views_->GetTimelinePalette();
  ASSERT_NE(palette, nullptr);
  // The example's layout shows it: the menu hides it, then shows it again.
  if (palette->IsVisible()) {
    ASSERT_TRUE(qt_input::ChooseMenuItem({"View", "Window", "Hide Timeline"}));
    ASSERT_TRUE(RunUntil([&] { return !palette->IsVisible(); }));
  }
  ASSERT_TRUE(qt_input::ChooseMenuItem({"View", "Window", "Show Timeline"}));
  ASSERT_TRUE(RunUntil([&] { return palette->IsVisible(); }));

  Timeline* timeline = app_->GetTimeline();
  TimelineRowInView shown;
  ShowTimelineRow(views_, timeline, red, [this](const auto& done) { return RunUntil(done); },
                  &shown);
  ASSERT_FALSE(HasFatalFailure());
  // The palette ticks on every application tick (the soundtrack button, armed edits).
  EXPECT_EQ(palette->GetPalette()->periodicTicks, 1);
  Settle();
  // The whole workspace in view; frame 60 lies past its end, right of the time area: the key
  // follows the pointer there.
  TLZoomToFit(timeline, 0, 48);
  Settle();
  KWItem* item = shown.gadget->GetItem();
  ASSERT_NE(item, nullptr);
  QWidget* widget = qt_input::ItemWidget(item);
  ASSERT_NE(widget, nullptr);
  const int32_t keyY = timeline->topMargin + shown.visibleRow * timeline->rowHeight +
                       kTLKeyLineOffset;
  const QPoint from(timeline->leftMargin + frame_to_pixel_rounded(timeline, 47), keyY);
  const QPoint to(timeline->leftMargin + frame_to_pixel_rounded(timeline, 60), keyY);
  qt_input::Drag(widget, from, to, 6);
  Settle();
  EXPECT_EQ(GetKeyframe(red, 47), nullptr);
  EXPECT_NE(GetKeyframe(red, 60), nullptr);

  // Undo from the Edit menu, as its text names it.
  QAction* undo = nullptr;
  if (QAction* edit = qt_input::FindMenuAction({"Edit"}); edit != nullptr && edit->menu())
    for (QAction* action : edit->menu()->actions())
      if (qt_input::ActionText(action).rfind("Undo", 0) == 0) undo = action;
  ASSERT_NE(undo, nullptr);
  EXPECT_TRUE(undo->isEnabled());
  undo->trigger();
  Settle();
  EXPECT_NE(GetKeyframe(red, 47), nullptr);
  EXPECT_EQ(GetKeyframe(red, 60), nullptr);
}

}  // namespace

namespace {

// A new composition made through the New dialog shows its rows in the timeline: the list is
// rooted above the new operator's row, which is in view. (The example's plug-ins make paint
// layers and solids; a composition needs kinds they lack: the dialog answers a paint layer.)
TEST_F(TimelinePaletteAppTest, ANewOperatorsRowsShowInTheTimeline) {
  ASSERT_NE(views_, nullptr);
  ZPOperator* gain = Gain();
  ASSERT_NE(gain, nullptr);
  TLTimelinePalette* palette = OpenPalette();
  ASSERT_NE(palette, nullptr);
  Timeline* timeline = app_->GetTimeline();
  ZPFoldEntryListManager* rows = timeline->GetListManager();
  ASSERT_NE(rows, nullptr);
  KWCString name("Red Gain");
  ZPRouteDesc gainRoute(gain);
  palette->ShowOperatorChannels(&gainRoute, gain->GetRootChannel()->FindChannel(name), 0);
  ZPFoldEntry* gainRoot = rows->GetRoot();

  struct PaintLayer : ZPDocumentInfoDialogSink {
    int32_t Answer(ZPDocumentInfo& working, uint32_t) override {
      working.type = 2;
      return 1;
    }
  } dialog;
  ZPDocumentInfoDialogSink* previous = ZPDocumentInfo::SetDialogSink(&dialog);
  ZPOperator* made = app_->New(nullptr, nullptr, 0, 0);
  ZPDocumentInfo::SetDialogSink(previous);
  ASSERT_NE(made, nullptr);
  ZPRouteDesc route(made);
  ZPFoldEntry* entry = rows->FindEntry(&route, static_cast<ChannelHeader*>(nullptr));
  ASSERT_NE(entry, nullptr);
  ZPFoldEntry* root = rows->GetRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_NE(root, gainRoot);
  EXPECT_TRUE(rows->IsEntryParentOf(root, entry));
  ZPFoldEntryListGad* list = palette->GetListGadget();
  const int32_t index = rows->GetEntryIndex(entry);
  EXPECT_GE(index, list->TopEntry());
  EXPECT_LT(index, list->TopEntry() + list->GetVisibleRows());
}

// The splitter between the list and the time bars, dragged to the right with the mouse,
// widens the list and its scroll bar and narrows the time bars and their slider as much.
TEST_F(TimelinePaletteAppTest, DraggingTheSplitterMovesTheBorderBetweenListAndTimeBars) {
  ASSERT_NE(views_, nullptr);
  TLTimelinePalette* palette = OpenPalette();
  ASSERT_NE(palette, nullptr);
  Settle();
  KWPalette* window = palette->GetPalette();
  KWItem* splitter = window->FindItem(TLTimelinePalette::kItemSplitter);
  ASSERT_NE(splitter, nullptr);
  KWItem* list = window->FindItem(TLTimelinePalette::kItemList);
  KWItem* listScroll = window->FindItem(TLTimelinePalette::kItemListScroll);
  KWItem* bars = window->FindItem(TLTimelinePalette::kItemGadget);
  KWItem* slider = window->FindItem(TLTimelinePalette::kItemTimeSlider);
  ASSERT_TRUE(list && listScroll && bars && slider);
  EXPECT_LT(list->left + list->width, splitter->left);
  EXPECT_LT(splitter->left + splitter->width, bars->left);
  const int32_t listWidth = list->width;
  const int32_t scrollWidth = listScroll->width;
  const int32_t barsLeft = bars->left;
  const int32_t barsWidth = bars->width;
  const int32_t sliderWidth = slider->width;
  Timeline* timeline = app_->GetTimeline();
  const int32_t timeArea = timeline->timeAreaWidth;
  QWidget* bar = qt_input::ItemWidget(splitter);
  ASSERT_NE(bar, nullptr);

  // The bar follows the pointer: each event says where the pointer is on the screen.
  const QPoint grip = bar->rect().center();
  const QPoint start = bar->mapToGlobal(grip);
  const auto send = [&](QEvent::Type type, int dx, Qt::MouseButton button,
                        Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(grip), QPointF(start + QPoint(dx, 0)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(bar, &event);
    QApplication::processEvents();
  };
  send(QEvent::MouseButtonPress, 0, Qt::LeftButton, Qt::LeftButton);
  for (const int dx : {10, 25, 40})
    send(QEvent::MouseMove, dx, Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, 40, Qt::LeftButton, Qt::NoButton);
  Settle();
  EXPECT_EQ(list->width, listWidth + 40);
  EXPECT_EQ(listScroll->width, scrollWidth + 40);
  EXPECT_EQ(bars->left, barsLeft + 40);
  EXPECT_EQ(bars->width, barsWidth - 40);
  EXPECT_EQ(slider->width, sliderWidth - 40);
  EXPECT_EQ(timeline->timeAreaWidth, timeArea - 40);
  EXPECT_EQ(qt_input::ItemWidget(bars)->width(), barsWidth - 40);
}

// The user's own keyboard file binds the list's moves of the "Timeline" section: with the
// Timeline's list clicked, those keys move its selection, and the time bars follow it.
class TimelineKeysAppTest : public TimelinePaletteAppTest {
 protected:
  void BeforeStart(std::vector<std::string>* /*arguments*/) override {
    std::ifstream shipped(std::string(VANDREL_APP_DIR) + "/Host.key", std::ios::binary);
    std::stringstream text;
    text << shipped.rdbuf();
    std::string keys = text.str();
    const std::string section = "[Timeline]\n";
    const size_t at = keys.find(section);
    ASSERT_NE(at, std::string::npos);
    keys.insert(at + section.size(), "MoveDown=Q\nMoveUp=W\n");
    std::filesystem::create_directories(folder_ + "/vandrel");
    std::ofstream(folder_ + "/vandrel/Host.key", std::ios::binary) << keys;
  }
};

TEST_F(TimelineKeysAppTest, TheListsMovesBoundToKeysMoveItsSelection) {
  ASSERT_NE(views_, nullptr);
  ZPOperator* gain = Gain();
  ASSERT_NE(gain, nullptr);
  KWCString name("Red Gain");
  ChannelHeader* red = gain->GetRootChannel()->FindChannel(name);
  ASSERT_NE(red, nullptr);
  TimelineRowInView view;
  ShowTimelineRow(views_, app_->GetTimeline(), red,
                  [&](const std::function<bool()>& done) { return RunUntil(done); }, &view);
  ASSERT_FALSE(HasFatalFailure());
  Settle();
  QWidget* list = qt_input::ItemWidget(view.list->GetItem());
  ASSERT_NE(list, nullptr);
  // A click on the row's name.
  KWCDrawInfo info(view.list->GetItem());
  ZPFoldEntryListGad::LineInfo line;
  ASSERT_TRUE(view.list->GetLineInfo(&info, view.row, &line, false));
  qt_input::Click(list, QPoint(line.name.left + 2, line.name.top + view.list->GetRowHeight() / 2));
  Settle();
  ASSERT_EQ(view.rows->GetNextSelectedEntry(nullptr, 0, 0), view.row);
  const int32_t index = view.rows->GetEntryIndex(view.row);
  ZPFoldEntry* below = view.rows->GetEntry(index + 1);
  ASSERT_NE(below, nullptr);

  qt_input::KeyClick(qt_input::MainWindow(), Qt::Key_Q);
  EXPECT_EQ(view.rows->GetNextSelectedEntry(nullptr, 0, 0), below);
  qt_input::KeyClick(qt_input::MainWindow(), Qt::Key_W);
  EXPECT_EQ(view.rows->GetNextSelectedEntry(nullptr, 0, 0), view.row);
}

}  // namespace
