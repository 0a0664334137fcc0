// The running application (`vandrel` on the example workspace, Qt's offscreen platform): the
// View menu's grid, guides and rulers items reach the current view and follow its state.

#include <gtest/gtest.h>

#include "tests/app/started_app_fixture.h"
#include "platform/kw/menu.h"
#include "viewer/grid.h"
#include "viewer/ruler.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

class ViewCommandsAppTest : public started_app::StartedAppTest {};

TEST_F(ViewCommandsAppTest, ChoosingShowGridChecksItsItem) {
  ASSERT_NE(views_, nullptr);
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  ZPView* view = views_->GetCurrentView();
  ASSERT_NE(view->GetGrid(), nullptr);
  const bool shown = view->GetGrid()->GetShow();
  KWMenu* item = FindMenuItemKW(9983);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->checked, shown);
  EXPECT_EQ(ChooseMenuItemKW(item), 1);
  EXPECT_EQ(view->GetGrid()->GetShow(), !shown);
  EXPECT_EQ(FindMenuItemKW(9983)->checked, !shown);
  const bool rulers = view->GetRuler()->GetShow();
  EXPECT_EQ(ChooseMenuItemKW(FindMenuItemKW(9992)), 1);
  EXPECT_EQ(view->GetRuler()->GetShow(), !rulers);
  EXPECT_EQ(FindMenuItemKW(9992)->checked, !rulers);
}

}  // namespace
