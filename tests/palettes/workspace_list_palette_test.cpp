#include "palettes/workspace_list_palette.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/host_app.h"
#include "core/data_base.h"
#include "core/services.h"
#include "document/creation_context.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "document/workspace.h"
#include "platform/kw/menu.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/document/simple_operator_kinds.h"
#include "tests/support/host_app_fixture.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/fold_entry_list_input_context.h"
#include "viewer/view_manager.h"

namespace {

// A host with a user interface and the containers screen mode docks into; the workspace list
// is the view manager's own.
class WorkspaceListPaletteTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    if (HasFatalFailure())
      return;
    MakeHost();
  }
  void TearDown() override {
    DropHost();
    HostAppTest::TearDown();
  }
  void MakeHost() {
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 1, 1, 0);
    app_->InitializeRootListBuilder();
    views_ = app_->GetViewManager();
    for (int32_t kind = 1; kind < ZPViewManager::kContainerKinds; ++kind) {
      containers_.push_back(CreateContainerKW(kind * 10, {0, 0, 300, 200}, 0));
      views_->SetContainer(kind, 0, containers_.back());
    }
    palette_ = views_->GetWorkspaceListPalette();
  }
  // The settings are written as the application writes them when it quits.
  void DropHost() {
    if (app_)
      app_->GetDataBase()->Save();
    app_.reset();
    for (KWWindow* window : containers_)
      DeleteContainerKW(window);
    containers_.clear();
    palette_ = nullptr;
  }
  void Reopen() {
    DropHost();
    MakeHost();
  }
  // The number of the checked item of the detail menu (0: none or several).
  int32_t CheckedItem() const {
    KWMenu* menu = palette_->GetDetailMenu();
    int32_t checked = 0;
    for (const auto& item : menu->items)
      if (item->checked)
        checked = checked == 0 ? item->id : -1;
    return checked < 0 ? 0 : checked;
  }
  void Open() {
    ASSERT_NE(app_->CreateNewCurrentWorkspace(), nullptr);
    palette_->Show(1);
    ASSERT_TRUE(palette_->IsVisible());
    ASSERT_NE(palette_->GetListGadget(), nullptr);
    ASSERT_NE(palette_->GetDetailMenu(), nullptr);
  }
  int32_t* StoredLevel() {
    const ZPClassID id = palette_->ClassID();
    return app_->GetDataBase()->FindOrAddEntry<int32_t>(
        palette_->SuperClassID(), &id, palette_->ClassName(), "ListDetailLevel", 1);
  }

  std::unique_ptr<ZPHostApp> app_;
  ZPViewManager* views_ = nullptr;
  WSListPalette* palette_ = nullptr;
  std::vector<KWWindow*> containers_;
};

TEST_F(WorkspaceListPaletteTest, TheDetailLevelStartsAtOneAndAChosenLevelOutlivesTheHost) {
  ASSERT_NE(palette_, nullptr);
  Open();
  EXPECT_EQ(palette_->GetDetailLevel(), 1);
  EXPECT_EQ(palette_->GetListManager()->GetDetailLevel(), 1);
  ASSERT_EQ(palette_->GetDetailMenu()->items.size(), 3u);
  EXPECT_EQ(CheckedItem(), 2);

  // The menu button's choice of item 3: every channel.
  KWPaletteEvent choice;
  choice.type = kKWPalMenu;
  choice.command = 3;
  EXPECT_EQ(palette_->EventHandler(&choice), 1);
  EXPECT_EQ(CheckedItem(), 3);
  EXPECT_EQ(*StoredLevel(), 0);
  EXPECT_EQ(palette_->GetListManager()->GetDetailLevel(), 0);
  // No item 4: nothing changes.
  choice.command = 4;
  EXPECT_EQ(palette_->EventHandler(&choice), 0);
  EXPECT_EQ(*StoredLevel(), 0);

  Reopen();
  EXPECT_EQ(palette_->GetDetailLevel(), 0);
  EXPECT_EQ(palette_->GetListManager()->GetDetailLevel(), 0);
  Open();
  EXPECT_EQ(CheckedItem(), 3);
}

TEST_F(WorkspaceListPaletteTest, AStoredLevelOutsideTheMenuReadsAsOne) {
  for (const int32_t stored : {7, -1, 3}) {
    *StoredLevel() = stored;
    Reopen();
    EXPECT_EQ(palette_->GetDetailLevel(), 1) << stored;
    EXPECT_EQ(palette_->GetListManager()->GetDetailLevel(), 1) << stored;
    Open();
    EXPECT_EQ(CheckedItem(), 2) << stored;
  }
}

// Two operators, the first feeding the second, which is the workspace's root; the tree is
// built.
class WorkspaceListRevealTest : public WorkspaceListPaletteTest {
 protected:
  void MakeChain() {
    ZPCreationContext first(nullptr);
    input_ = desc_.CreateOperator(&first);
    ZPCreationContext second(nullptr);
    second.AddSelectedOperator(input_);
    root_ = desc_.CreateOperator(&second);
    root_->AddReference(nullptr, 0, nullptr);
    CurrentWorkspaceZP()->UpdateRootList();
  }
  // The row of the operator's root folder, in the palette's tree state (folded or not).
  ZPFoldEntry* RowOf(ZPOperator* op) {
    ZPFoldEntryListManager* manager = palette_->GetListManager();
    for (ZPFoldEntry* e = manager->GetNextEntry(nullptr, 0, 0); e != nullptr;
         e = manager->GetNextEntry(e, 0, 0))
      if (e->GetChannel() == op->GetRootChannel() && e->GetRouteDesc() != nullptr &&
          e->GetRouteDesc()->GetOperator() == op)
        return e;
    return nullptr;
  }

  // Whether the entry has a row of the list (its ancestors unfolded).
  bool Shown(ZPFoldEntry* entry) {
    ZPFoldEntryListManager* manager = palette_->GetListManager();
    for (int32_t row = 0; row < manager->UnfoldedCount(); ++row)
      if (manager->GetEntry(row) == entry)
        return true;
    return false;
  }

  PassThroughDesc desc_;
  ZPOperator* input_ = nullptr;
  ZPOperator* root_ = nullptr;
};

TEST_F(WorkspaceListRevealTest, RevealUnfoldsThePathOnlyWhileTheListIsOpen) {
  ASSERT_NE(app_->CreateNewCurrentWorkspace(), nullptr);
  MakeChain();
  ZPFoldEntryListManager* manager = palette_->GetListManager();
  ZPFoldEntry* row = RowOf(input_);
  ASSERT_NE(row, nullptr);
  ZPRouteDesc* route = row->GetRouteDesc();
  ZPFoldEntry* top = RowOf(root_);
  ASSERT_NE(top, nullptr);
  // The branch row grouping both operators, folded.
  ZPFoldEntry* branch = manager->GetEntryParent(row);
  ASSERT_NE(branch, nullptr);
  ASSERT_TRUE(branch->IsBranchEntry());
  manager->FoldEntry(branch);
  ASSERT_FALSE(Shown(row));

  // Closed: nothing.
  ASSERT_FALSE(palette_->IsVisible());
  palette_->RevealOperator(route);
  palette_->RevealOperator(nullptr);
  EXPECT_FALSE(Shown(row));

  palette_->Show(1);
  ASSERT_NE(palette_->GetListGadget(), nullptr);
  manager->SelectEntry(top, false, false);
  palette_->RevealOperator(route);
  EXPECT_TRUE(manager->IsEntryUnfolded(branch));
  EXPECT_TRUE(Shown(row));
  // The selection stays as it was.
  EXPECT_EQ(manager->SelectedCount(), 1);
  EXPECT_TRUE(manager->IsEntrySelected(top));
}

// A press on a row as the gadget reports it to the palette.
class WorkspaceListSelectTest : public WorkspaceListRevealTest {
 protected:
  void PressRow(ZPFoldEntry* entry, uint32_t modifiers) {
    ZPFoldEntryListGad* gadget = palette_->GetListGadget();
    ZPFoldEntryListManager* manager = palette_->GetListManager();
    KWCDrawInfo info(gadget->GetItem());
    ZPFoldEntryListGad::LineInfo line;
    ASSERT_TRUE(gadget->GetLineInfo(&info, entry, &line, false));
    ASSERT_GE(manager->GetEntryIndex(entry), 0);
    KWCustomEvent press;
    press.code = kKWCustomPress;
    press.item = gadget->GetItem();
    press.x = line.name.left + 2;
    press.y = line.name.top + gadget->GetRowHeight() / 2;
    press.modifiers = kKWQualLeft;
    gadget->OnMouseDown(&press);
    ASSERT_EQ(gadget->GetCurrentEvent(), ZPFoldEntryListGad::kEventSelectionChanged);
    KWPaletteEvent event;
    event.type = kKWPalGadget;
    event.item = gadget->GetItem();
    event.modifiers = modifiers;
    EXPECT_EQ(palette_->EventHandler(&event), 1);
  }
  ZPOperator* Current() const {
    ZPRouteDesc* route = views_->GetCurrentOperator();
    return route ? route->GetOperator() : nullptr;
  }
};

// An operator's row makes it current; a branch row makes its first operator current (with
// 0x800 its controls come to front too, which shows nothing here).
TEST_F(WorkspaceListSelectTest, ARowMakesItsOperatorCurrentAndABranchItsFirstOperator) {
  Open();
  MakeChain();
  ZPFoldEntry* input = RowOf(input_);
  ASSERT_NE(input, nullptr);
  ZPFoldEntry* branch = palette_->GetListManager()->GetEntryParent(input);
  ASSERT_TRUE(branch != nullptr && branch->IsBranchEntry());
  ASSERT_EQ(branch->GetFirstChild(), RowOf(root_));

  PressRow(input, 0);
  EXPECT_EQ(Current(), input_);
  PressRow(branch, 0x800);
  EXPECT_EQ(Current(), root_);
  EXPECT_TRUE(palette_->GetListManager()->IsEntrySelected(branch));
}

TEST_F(WorkspaceListRevealTest, TheScrollBarsScrollTheList) {
  Open();
  for (int32_t i = 0; i < 10; ++i)
    MakeChain();
  palette_->GetListManager()->UnfoldAll();
  ZPFoldEntryListGad* gadget = palette_->GetListGadget();
  ASSERT_NE(gadget->GetItem(), nullptr);
  ASSERT_GT(palette_->GetListManager()->UnfoldedCount(), gadget->GetVisibleRows());
  KWItem* vertical = palette_->GetPalette()->FindItem(WSListPalette::kVerticalScrollId);
  ASSERT_NE(vertical, nullptr);
  vertical->intValue = 3;
  KWPaletteEvent event;
  event.type = kKWPalGadget;
  event.item = vertical;
  EXPECT_EQ(palette_->EventHandler(&event), 1);
  EXPECT_EQ(gadget->TopEntry(), 3);
  KWItem* horizontal = palette_->GetPalette()->FindItem(WSListPalette::kHorizontalScrollId);
  ASSERT_NE(horizontal, nullptr);
  EXPECT_NE(palette_->GetPalette()->FindItem(WSListPalette::kDetailMenuButtonId), nullptr);
  EXPECT_EQ(palette_->GetPalette()->FindItem(WSListPalette::kDetailMenuButtonId)->menu,
            palette_->GetDetailMenu());
}

// The list's gadget and input context live while the window is built: closing it deletes them
// (once: the palette's own end then finds nothing to delete), opening it makes new ones; the
// input context is current no longer once it is gone.
TEST_F(WorkspaceListPaletteTest, TheGadgetGoesWithTheWindowAndComesBackWithIt) {
  Open();
  ZPFoldEntryListGad* gadget = palette_->GetListGadget();
  EXPECT_TRUE(gadget->AreHierarchyLinesShown());
  EXPECT_TRUE(gadget->IsObjectEnablingEnabled());
  ASSERT_NE(palette_->GetListInputContext(), nullptr);
  EXPECT_EQ(gadget->GetInputContext(), palette_->GetListInputContext());
  EXPECT_EQ(palette_->GetListInputContext()->GetListManager(), palette_->GetListManager());
  gadget->ActivateInputContext();
  EXPECT_EQ(views_->GetCurrentInputContext(), palette_->GetListInputContext());

  palette_->Hide(0);
  EXPECT_EQ(palette_->GetListGadget(), nullptr);
  EXPECT_EQ(palette_->GetListInputContext(), nullptr);
  EXPECT_EQ(views_->GetCurrentInputContext(), nullptr);
  // The tree state and the menu stay with the palette.
  EXPECT_NE(palette_->GetListManager(), nullptr);
  EXPECT_NE(palette_->GetDetailMenu(), nullptr);

  palette_->Show(1);
  ASSERT_NE(palette_->GetListGadget(), nullptr);
  EXPECT_NE(palette_->GetListGadget()->GetItem(), nullptr);
  // The host goes with the palette open (TearDown), and once more with it closed.
  palette_->Hide(0);
}

// Closing the workspace empties the list; the next workspace shows in it.
TEST_F(WorkspaceListRevealTest, AfterAWorkspaceClosesTheNextOneShowsInTheList) {
  Open();
  MakeChain();
  ASSERT_GT(palette_->GetListManager()->UnfoldedCount(), 0);
  ASSERT_EQ(app_->OnFileClose(0), 1);
  EXPECT_EQ(palette_->GetListManager()->UnfoldedCount(), 0);
  ASSERT_NE(app_->CreateNewCurrentWorkspace(), nullptr);
  MakeChain();
  palette_->Show(1);
  ASSERT_NE(palette_->GetListGadget(), nullptr);
  ZPFoldEntry* top = RowOf(root_);
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(Shown(top));
}

}  // namespace
