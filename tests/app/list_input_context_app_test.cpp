// The running application (`vandrel` on the example workspace, Qt's offscreen platform): the
// Window menu's Timeline item and the "ShowTimeline" command make the timeline list's input
// context the current one, so the edit commands and keys go to the list at once; so does the
// Timeline window becoming the active window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "app/host_app.h"
#include "platform/kw/menu.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/timeline.h"
#include "timeline/timeline_input_context.h"
#include "timeline/timeline_palette.h"
#include "viewer/input_context.h"
#include "viewer/view_manager.h"

namespace {

class ListInputContextAppTest : public started_app::StartedAppTest {};

TEST_F(ListInputContextAppTest, TheWindowMenusTimelineItemMakesTheListsContextCurrent) {
  ASSERT_NE(views_, nullptr);
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  TLTimelinePalette* palette = views_->GetTimelinePalette();
  ASSERT_NE(palette, nullptr);
  ASSERT_NE(palette->GetMenuItem(), nullptr);
  if (palette->IsVisible()) {
    EXPECT_EQ(ChooseMenuItemKW(palette->GetMenuItem()), 1);
    EXPECT_FALSE(palette->IsVisible());
  }
  // Another context is current before: none, or a pane's.
  ZPInputContext* listContext = app_->GetTimeline()->GetInputContext();
  ASSERT_NE(listContext, nullptr);
  views_->SetInputContext(nullptr, nullptr, nullptr);
  ASSERT_NE(views_->GetCurrentInputContext(), listContext);

  EXPECT_EQ(ChooseMenuItemKW(palette->GetMenuItem()), 1);
  ASSERT_TRUE(RunUntil([&] {
    return palette->IsVisible() && palette->GetListGadget() != nullptr &&
           palette->GetListGadget()->GetItem() != nullptr;
  }));
  EXPECT_EQ(palette->GetListGadget()->GetInputContext(), listContext);
  EXPECT_EQ(views_->GetCurrentInputContext(), listContext);

  // The "ShowTimeline" command does the same.
  constexpr uint32_t kShowTimeline = 66;
  if (palette->IsVisible() && palette->IsInWindow() == 1)
    views_->ActionFunc(kShowTimeline, nullptr);
  views_->SetInputContext(nullptr, nullptr, nullptr);
  views_->ActionFunc(kShowTimeline, nullptr);
  EXPECT_TRUE(palette->IsVisible());
  EXPECT_EQ(views_->GetCurrentInputContext(), listContext);
}

// A click on the Timeline window makes it the active window (the window manager's part, done
// here as it does it): the timeline's input context becomes the current one, so the edit
// commands go to the timeline; it stays current when another window becomes the active one.
TEST_F(ListInputContextAppTest, ActivatingTheTimelineWindowMakesItsContextCurrent) {
  ASSERT_NE(views_, nullptr);
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  TLTimelinePalette* palette = views_->GetTimelinePalette();
  ASSERT_NE(palette, nullptr);
  if (!palette->IsVisible()) {
    ASSERT_EQ(ChooseMenuItemKW(palette->GetMenuItem()), 1);
  }
  QWidget* viewMode = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    KWPalette* shown = palette->GetPalette();
    viewMode = shown ? qt_input::ItemWidget(shown->FindItem(TLTimelinePalette::kItemViewMode))
                     : nullptr;
    return viewMode != nullptr && viewMode->isVisible();
  }));
  QWidget* window = viewMode->window();
  ASSERT_TRUE(window->isWindow());
  ASSERT_NE(window, qt_input::MainWindow());
  // Another window is the active one, and another context current.
  QWidget* other = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top != window && top->isVisible() && top->isWindow())
      other = top;
  ASSERT_NE(other, nullptr);
  other->activateWindow();
  ASSERT_TRUE(RunUntil([&] { return QApplication::activeWindow() == other; }));
  ZPInputContext* context = app_->GetTimeline()->GetInputContext();
  views_->SetInputContext(nullptr, nullptr, nullptr);
  ASSERT_NE(views_->GetCurrentInputContext(), context);

  window->activateWindow();
  ASSERT_TRUE(RunUntil([&] { return QApplication::activeWindow() == window; }));
  EXPECT_EQ(views_->GetCurrentInputContext(), context);

  other->activateWindow();
  ASSERT_TRUE(RunUntil([&] { return QApplication::activeWindow() == other; }));
  EXPECT_EQ(views_->GetCurrentInputContext(), context);
  EXPECT_NE(palette->GetKeySection(), nullptr);
}

}  // namespace
