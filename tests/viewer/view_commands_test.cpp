// The commands, menus and handles every view has: grid, guides and rulers toggles, the undoable
// clear and reset, the View menu's check marks, the guide and ruler-origin tools with their
// handle cursors, and the press that takes them.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/notification_manager.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "platform/kw/key_section.h"
#include "platform/kw/menu.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/strings.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_view.h"
#include "viewer/bitmap_view.h"
#include "viewer/go_to_pixel_dialog.h"
#include "viewer/grid.h"
#include "viewer/guides.h"
#include "viewer/move_guide_tool.h"
#include "viewer/move_ruler_origin_tool.h"
#include "viewer/operator_view.h"
#include "viewer/ruler.h"
#include "viewer/tool_manager.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

// A view with grids, rulers and guides; snapping as the test asks. Its display bitmap, when
// given, is what the colour readout reads.
class AidsView : public PlainView {
 public:
  using PlainView::PlainView;
  bool AreGridRulerGuidesSupported() override { return true; }
  KWNativeBitmap* GetDisplayBitmap() override { return display; }
  void ForceRedrawAll() override { ++redraws; }
  // The test that allocates the bitmap also frees it and sets this back to null. The view only
  // hands the pointer out, and it outlives the test body.
  KWNativeBitmap* display = nullptr;
  int32_t redraws = 0;
};

// Keeps each delivered mask in order, so comparing the whole vector catches a missing notification
// as well as a surplus one. Nothing registers it by hand: constructing it before the commands run
// is enough.
class CommandsRecordingReceiver : public ZPNotificationHandler {
 public:
  CommandsRecordingReceiver() : ZPNotificationHandler(nullptr, kNotifyPriorityPalette) {}
  void Notification(uint32_t mask) override { masks.push_back(mask); }
  std::vector<uint32_t> masks;
};

// The button bit in the flags of the mouse calls. A double-click is passed by or-ing
// kKWQualDoubleClick onto it.
constexpr uint32_t kPrimaryButton = 0x1;

// Each test starts with one active view on the first pane, reached through view_. Setup goes from
// the hooks and strings to the pane and view, and teardown takes them apart before the host
// application itself goes.
class ViewCommandsTest : public WorkspaceHostTest {
 protected:
  void SetUp() override {
    WorkspaceHostTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so without this check the
    // code below would go on to use an app_ that may not be there.
    if (HasFatalFailure())
      return;
    // Kept so that TearDown can put the earlier hooks back.
    previousHooks_ = InstallTestDisplayHooks();
    // Static, so the table is read once per process while each test still asserts the remembered
    // result.
    static const bool loaded =
        LoadStringTableKW(VANDREL_SOURCE_DIR "/data/Locale/ZephalStr.txt") > 0;
    ASSERT_TRUE(loaded);
    views_ = app_->GetViewManager();
    tools_ = app_->GetToolManager();
    view_ = MakeView(0);
    views_->ActivateView(view_, 0, 0, true, false);
    ASSERT_EQ(views_->GetCurrentView(), view_);
  }
  void TearDown() override {
    if (app_) {
      // Deactivation comes first, while the view and its pane still exist.
      views_->DeactivateCurrentView();
      // The pane goes before the palette that holds its gadget.
      if (views_->PaneExists(pane_))
        views_->DeletePane(pane_);
    }
    // Panes made after the first have no gadget in this palette, so only pane_ had to be deleted
    // before this.
    if (palette_)
      ClosePaletteKW(palette_);
    // The menu bar and the display hooks are shared by the whole process; left as they are, they
    // would leak into the next test.
    ClearMenuBarKW();
    SetDisplayHooksKW(&previousHooks_);
    WorkspaceHostTest::TearDown();
  }

  // A 200 × 100 pane of the manager showing a view of 200 × 100 content at zoom 1.
  // The first one sits on a gadget, so that it shows cursors.
  AidsView* MakeView(int32_t index) {
    // The rectangle matches the size of the content, so at zoom 1 the whole content fits the pane.
    KWRectT<int32_t> rect{0, 0, 200, 100};
    KWItem* item = nullptr;
    // palette_ doubles as the mark that the first pane was made. On later calls item stays null,
    // and the pane gets only its rectangle.
    if (!palette_) {
      palette_ = InitPaletteKW("AidsViewer", nullptr);
      item = palette_->AddGadget(7, "pane", 0, 0, 0, 200, 100);
      EndPaletteKW(0, nullptr, nullptr);
    }
    // The manager takes over the pane; the returned raw pointer is only for reaching it.
    ZPViewPane* pane = views_->AddPane(std::make_unique<ZPViewPane>(
        item, index, kPaneOwnedByViewManager | kPaneInset, &rect));
    if (item)
      pane_ = pane;
    // No test deletes the view. It belongs to its pane and goes with it, or earlier through
    // CloseView().
    auto* view = new AidsView(pane);
    view->SetContentSize(0, 0, 200, 100);
    view->SetTransformation();
    return view;
  }

  // The document point under view pixel (vx, vy).
  void Doc(double vx, double vy, double& x, double& y) const {
    // The conversion works in place, so the outputs are first filled with the view pixel. It uses
    // view_ at its present zoom: a point must be worked out again after a zoom change, and it fits
    // another view only if that one has the same layout.
    x = vx;
    y = vy;
    view_->ViewtoDocCoords(&x, &y);
  }

  ZPViewManager* views_ = nullptr;
  ZPToolManager* tools_ = nullptr;
  // Replaced by the closed-view test, after which Doc() follows the new view.
  AidsView* view_ = nullptr;
  // The first pane only, the one that sits on the palette's gadget.
  ZPViewPane* pane_ = nullptr;
  KWPalette* palette_ = nullptr;
  KWDisplayHooks previousHooks_{};
};

// Runs a chain of commands and checks all five flags after each, so a command that touches an aid
// it should leave alone fails too. The first row relies on a new view starting with grid, guides
// and rulers hidden.
TEST_F(ViewCommandsTest, SnappingShowsAHiddenAidAndTurningItOffLeavesItShown) {
  CommandsRecordingReceiver receiver;
  ZPGrid* grid = view_->GetGrid();
  ZPGuides* guides = view_->GetGuides();
  ZPRuler* ruler = view_->GetRuler();
  struct Case {
    uint32_t command;
    bool gridShown, gridSnap, guidesShown, guidesSnap, rulersShown;
  };
  // Each command applies to the state the previous one left.
  const Case cases[] = {
      {2015, true, true, false, false, false},   // snap on shows the hidden grid
      {2015, true, false, false, false, false},  // snap off leaves it shown
      {2014, false, false, false, false, false},
      {2017, false, false, true, true, false},   // the same for the guides
      {2016, false, false, false, true, false},  // hiding keeps snapping
      {2024, true, true, true, true, false},     // snap to all shows both
      {2025, true, false, true, false, false},   // snap to none only clears snapping
      {2020, true, false, true, false, true},
      {2023, false, false, false, false, false},
      {2022, true, false, true, false, true},
  };
  // Because the rows build on each other, a failure in one can bring down the rows after it; the
  // first reported command is the one to look at.
  for (const Case& c : cases) {
    receiver.masks.clear();
    view_->ActionFunc(c.command, nullptr);
    // Notifications wait in a queue until this call, so the masks are complete only after it.
    NotificationManagerZP()->ProcessNotifications();
    EXPECT_EQ(grid->GetShow(), c.gridShown) << c.command;
    EXPECT_EQ(grid->IsSnapped(), c.gridSnap) << c.command;
    EXPECT_EQ(guides->GetShow(), c.guidesShown) << c.command;
    EXPECT_EQ(guides->IsSnapped(), c.guidesSnap) << c.command;
    EXPECT_EQ(ruler->GetShow(), c.rulersShown) << c.command;
    // One notification for each command, however much it changes: 2024 here turns on the grid, its
    // snapping and the guides, and still sends a single mask.
    EXPECT_EQ(receiver.masks, std::vector<uint32_t>{0x2040000}) << c.command;
  }
  // The lock toggles; the screen colour is the view manager's preference.
  view_->ActionFunc(2018, nullptr);
  EXPECT_TRUE(guides->IsLocked());
  // The starting value is a preference, so the test compares against it instead of assuming one,
  // and the second toggle puts it back.
  const int32_t screen = views_->UseScreenBGColor();
  view_->ActionFunc(2033, nullptr);
  EXPECT_NE(views_->UseScreenBGColor(), screen);
  view_->ActionFunc(2033, nullptr);
  EXPECT_EQ(views_->UseScreenBGColor(), screen);
  // Other ids change nothing and tell nobody.
  receiver.masks.clear();
  // These ids lie just outside the run 2014 to 2025. Clearing masks empties only the recorder, so
  // a notification still queued from the lock or screen colour commands would also show up in the
  // check below.
  view_->ActionFunc(2026, nullptr);
  view_->ActionFunc(2013, nullptr);
  NotificationManagerZP()->ProcessNotifications();
  EXPECT_TRUE(receiver.masks.empty());
}

// Two recorded commands are undone and redone one step at a time, and the state between the steps
// shows that each entry restores only its own part.
TEST_F(ViewCommandsTest, ClearGuidesAndResetRulerOriginUndoAndRedo) {
  ZPUndoManager* undo = UndoManagerZP();
  ASSERT_NE(undo, nullptr);
  ZPGuides* guides = view_->GetGuides();
  ZPRuler* ruler = view_->GetRuler();
  // The list getters return references, so this writes the guides directly and adds no undo entry.
  // The same holds for the origin set below.
  guides->GetVerticalGuideList() = {10.5, 20.0};
  guides->GetHorizontalGuideList() = {5.0};
  ruler->SetOriginOffset(30, 40);
  // The toggles are not recorded.
  const ZPUndoEntry* before = undo->GetLastEntry();
  for (uint32_t toggle : {2014u, 2016u, 2018u, 2020u})
    view_->ActionFunc(toggle, nullptr);
  // Comparing the entry pointers shows that nothing was pushed by any of the four toggles.
  EXPECT_EQ(undo->GetLastEntry(), before);

  // Clears both directions as one entry: a single Undo further down brings back the vertical and
  // the horizontal guides together.
  view_->ActionFunc(2019, nullptr);
  EXPECT_TRUE(guides->GetVerticalGuideList().empty());
  EXPECT_TRUE(guides->GetHorizontalGuideList().empty());
  view_->ActionFunc(2021, nullptr);
  // Starting at -1 means that the zeros expected below must have been written by the call.
  int32_t x = -1;
  int32_t y = -1;
  ruler->GetOriginOffset(x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_STREQ(undo->GetLastEntry()->GetName(), "Reset Ruler Origin");

  // Undo runs backwards, so the origin returns first and the guides are still gone.
  undo->Undo();
  ruler->GetOriginOffset(x, y);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 40);
  EXPECT_TRUE(guides->GetVerticalGuideList().empty());
  undo->Undo();
  EXPECT_EQ(guides->GetVerticalGuideList(), (std::vector<double>{10.5, 20.0}));
  EXPECT_EQ(guides->GetHorizontalGuideList(), std::vector<double>{5.0});
  // Redo runs forwards again: first the clearing of the guides, then the origin reset.
  undo->Redo();
  EXPECT_TRUE(guides->GetVerticalGuideList().empty());
  undo->Redo();
  ruler->GetOriginOffset(x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

// Undo entries can outlive the view they were recorded for. They must then do nothing, even when
// another view has taken its place in the same pane.
TEST_F(ViewCommandsTest, AnUndoItemOfAClosedViewLeavesTheNextViewAlone) {
  ZPUndoManager* undo = UndoManagerZP();
  // Fetched now because view_ can't be used once the pane has closed the view.
  ZPViewPane* pane = view_->GetPane();
  view_->GetGuides()->GetVerticalGuideList() = {12.0};
  view_->GetRuler()->SetOriginOffset(7, 8);
  view_->ActionFunc(2019, nullptr);
  view_->ActionFunc(2021, nullptr);
  // The manager has to let go of the view before the pane closes it.
  views_->DeactivateCurrentView();
  // A new view in the same pane (it may well sit where the old one was).
  pane->CloseView();
  // Since the new view may get the old address, an entry that recognised its view by pointer alone
  // would wrongly act on this one.
  view_ = new AidsView(pane);
  pane->GetGuides()->GetVerticalGuideList() = {99.0};
  pane->GetRuler()->SetOriginOffset(1, 2);
  // Two calls for the two entries above. If they still applied, 12.0 would replace 99.0 and the
  // origin would become 7, 8.
  undo->Undo();
  undo->Undo();
  EXPECT_EQ(pane->GetGuides()->GetVerticalGuideList(), std::vector<double>{99.0});
  int32_t x = 0;
  int32_t y = 0;
  pane->GetRuler()->GetOriginOffset(x, y);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 2);
  // Redo is tried as well, as it would otherwise empty the guide list of the new view.
  undo->Redo();
  undo->Redo();
  EXPECT_EQ(pane->GetGuides()->GetVerticalGuideList(), std::vector<double>{99.0});
}

// Covers the menu's whole life: its order of items, the commands behind them, check marks and
// enabling, and the removal on deactivation.
TEST_F(ViewCommandsTest, TheMenuFollowsTheAidsAndSnapSupport) {
  // SetUp has already activated this view through the manager, so this is a repeated activation
  // and must succeed as well.
  ASSERT_EQ(view_->Activate(0), 1);
  const KWMenu* window = FindMenuKW(kKWWindowMenuID);
  ASSERT_NE(window, nullptr);
  const KWMenu* aids = FindMenuKW(9981);
  ASSERT_NE(aids, nullptr);
  std::vector<int32_t> ids;
  for (const auto& item : aids->items)
    ids.push_back(item->id);
  // The order counts, not just the set. Item 9980 is missing here because it sits in the window
  // menu itself, next to the submenu 9981.
  EXPECT_EQ(ids, (std::vector<int32_t>{9992, 9993, 9982, 9983, 9984, 9985, 9986, 9987, 9988,
                                       9989, 9990, 9994, 9995, 9996, 9997}));
  EXPECT_EQ(FindMenuItemKW(9983)->command, 2014u);
  EXPECT_EQ(FindMenuItemKW(9980)->command, 2033u);

  struct Case {
    bool snapSupported, gridShown, gridSnap, guidesShown, guidesSnap, locked, rulers;
  };
  // The first two rows differ only in snap support, which shows that the marks for snapping need
  // both the flag and the support. The last row has hidden but locked guides: the lock item is
  // then checked and disabled at once.
  const Case cases[] = {
      {false, true, true, true, true, true, true},
      {true, true, true, true, true, true, true},
      {true, false, false, false, false, false, false},
      {true, false, true, false, true, true, false},
  };
  for (const Case& c : cases) {
    // The setters alone don't refresh the menu, hence the pair of commands below.
    view_->snapSupported = c.snapSupported;
    view_->GetGrid()->SetShow(c.gridShown);
    view_->GetGrid()->SetSnap(c.gridSnap);
    view_->GetGuides()->SetShow(c.guidesShown);
    view_->GetGuides()->SetSnap(c.guidesSnap);
    view_->GetGuides()->SetLock(c.locked);
    view_->GetRuler()->SetShow(c.rulers);
    // Any command ends by bringing the menu up to date; the lock twice leaves it as it was.
    view_->ActionFunc(2018, nullptr);
    view_->ActionFunc(2018, nullptr);
    const bool snap = c.snapSupported;
    EXPECT_EQ(FindMenuItemKW(9983)->checked, c.gridShown);
    EXPECT_EQ(FindMenuItemKW(9984)->checked, c.gridSnap && snap);
    EXPECT_EQ(FindMenuItemKW(9986)->checked, c.guidesShown);
    EXPECT_EQ(FindMenuItemKW(9987)->checked, c.guidesSnap && snap);
    EXPECT_EQ(FindMenuItemKW(9988)->checked, c.locked);
    EXPECT_EQ(FindMenuItemKW(9992)->checked, c.rulers);
    for (int32_t item : {9984, 9987, 9996, 9997})
      EXPECT_EQ(FindMenuItemKW(item)->enabled, snap) << item;
    EXPECT_EQ(FindMenuItemKW(9988)->enabled, c.guidesShown);
  }

  // Activating again adds nothing twice; deactivating takes every item away.
  ASSERT_EQ(view_->Activate(0), 1);
  // The comparison adds 1 for each match, so a duplicate entry would give 2.
  size_t screenItems = 0;
  for (const auto& item : window->items)
    screenItems += item->id == 9980;
  EXPECT_EQ(screenItems, 1u);
  ASSERT_EQ(view_->Deactivate(), 1);
  // The range runs over the submenu's own id and the unused 9991 too, so nothing from the block
  // may remain.
  for (int32_t id = 9980; id <= 9997; ++id)
    EXPECT_EQ(FindMenuItemKW(id), nullptr) << id;
  EXPECT_EQ(FindMenuKW(9981), nullptr);
}

// Checks the ids and flags of the two tools, then that rebuilding the catalog neither drops the
// chosen tool nor adds the tools a second time.
TEST_F(ViewCommandsTest, TheCatalogHoldsBothAidToolsAndARefreshKeepsTheCurrentOne) {
  auto* guide = tools_->FindTool<ZPMoveGuideTool>();
  auto* origin = tools_->FindTool<ZPMoveRulerOriginTool>();
  ASSERT_NE(guide, nullptr);
  ASSERT_NE(origin, nullptr);
  EXPECT_EQ(guide->GetToolID(), 1u);
  EXPECT_EQ(origin->GetToolID(), 2u);
  EXPECT_EQ(guide->GetIconID(), 12002u);
  EXPECT_TRUE(guide->HasToolFlags(0x460));
  // The same three bits (0x400, 0x40 and 0x20) are read from the raw flags, so the result doesn't
  // hang on how HasToolFlags treats a mask of several bits.
  EXPECT_EQ(guide->GetToolFlags() & 0x460u, 0x460u);
  EXPECT_EQ(origin->GetToolFlags() & 0x460u, 0x460u);
  // The tool with the higher id is chosen, so a refresh that fell back to the first one would be
  // noticed.
  tools_->SetCurrentToolID(2);
  view_->RefreshViewTools();
  ASSERT_NE(tools_->GetCurrentTool(), nullptr);
  EXPECT_EQ(tools_->GetCurrentToolID(), 2u);
  EXPECT_EQ(tools_->GetToolCatalog().size(), 2u);
  // The last tool is remembered over a deactivation.
  views_->DeactivateCurrentView();
  // Deactivating doesn't destroy the view, so it can still be asked.
  EXPECT_EQ(view_->GetLastToolId(), 2u);
  EXPECT_TRUE(tools_->GetToolCatalog().empty());
}

// Moves the pointer over each kind of handle and checks both the cursor and the return value,
// which is 1 when a handle took the move and 0 otherwise.
TEST_F(ViewCommandsTest, HandleCursorsPerRegionAndThePanesOwnWhileAButtonIsHeld) {
  view_->GetRuler()->SetShow(true);
  view_->GetGuides()->SetShow(true);
  double x = 0;
  double y = 0;
  // Guides are stored in document units, so the positions under view x 100 and view y 60 are
  // converted first.
  Doc(100, 0, x, y);
  view_->GetGuides()->GetVerticalGuideList() = {x};
  Doc(0, 60, x, y);
  view_->GetGuides()->GetHorizontalGuideList() = {y};
  // This is the pane's own cursor, chosen to differ from the handle cursors so that a return to it
  // can be seen.
  view_->SetCursor(kKWCursorPan);
  struct Case {
    double vx, vy;
    uint32_t flags;
    uint32_t cursor;
    int32_t taken;
  };
  // The order matters at the end: the corner is visited again to set the cross, so the following
  // row with a button held has a handle cursor to undo. The guide rows are one pixel off their
  // guides, well within reach.
  const Case cases[] = {
      {5, 5, 0, kKWCursorCross, 1},       // the ruler origin comes first
      {101, 8, 0, kKWCursorSizeHor, 1},   // a vertical guide in the top band
      {8, 59, 0, kKWCursorSizeVer, 1},    // a horizontal guide in the left band
      {8, 30, 0, kKWCursorSizeHor, 1},    // the left band makes vertical guides
      {50, 8, 0, kKWCursorSizeVer, 1},    // the top band horizontal ones
      {50, 30, 0, kKWCursorPan, 0},       // elsewhere the pane's own
      {5, 5, 0, kKWCursorCross, 1},
      {5, 5, 0x1, kKWCursorPan, 0},       // a button held restores it
      {5, 5, 0x2, kKWCursorPan, 0},
  };
  for (const Case& c : cases) {
    Doc(c.vx, c.vy, x, y);
    EXPECT_EQ(view_->MouseMove(x, y, c.flags), c.taken) << c.vx << "," << c.vy;
    EXPECT_EQ(view_->GetCursor(), c.cursor) << c.vx << "," << c.vy;
  }
  // With the rulers hidden there is no band; a locked guide is no handle.
  view_->GetRuler()->SetShow(false);
  view_->GetGuides()->SetLock(true);
  // Takes the corner, the guide and the left band again; the guides are still shown, so it is the
  // lock that stops the second one.
  for (const Case& c : {cases[0], cases[1], cases[3]}) {
    Doc(c.vx, c.vy, x, y);
    EXPECT_EQ(view_->MouseMove(x, y, 0), 0);
    EXPECT_EQ(view_->GetCursor(), kKWCursorPan);
  }
}

// A press on a handle switches the current tool only for the current view and only with the
// primary button down.
TEST_F(ViewCommandsTest, APressTakesTheAidToolOnlyOnTheCurrentView) {
  view_->GetRuler()->SetShow(true);
  // Made but never activated, so view_ stays the current view.
  AidsView* other = MakeView(1);
  other->GetRuler()->SetShow(true);
  double x = 0;
  double y = 0;
  tools_->SetCurrentTool(nullptr);
  Doc(5, 5, x, y);
  // The point was converted for view_, but both views have the same size and content, so it falls
  // in this one's corner as well.
  EXPECT_EQ(other->MouseDown(x, y, kPrimaryButton), 0);
  EXPECT_EQ(tools_->GetCurrentTool(), nullptr);
  EXPECT_EQ(view_->MouseDown(x, y, 0), 0);
  EXPECT_EQ(tools_->GetCurrentTool(), nullptr);
  // The call returns 0 even when it switches the tool, so only the tool manager can tell whether
  // the press took effect.
  EXPECT_EQ(view_->MouseDown(x, y, kPrimaryButton), 0);
  EXPECT_NE(dynamic_cast<ZPMoveRulerOriginTool*>(tools_->GetCurrentTool()), nullptr);
  // The origin tool is still current here, so this also covers going straight from one aid tool to
  // the other.
  Doc(50, 8, x, y);
  EXPECT_EQ(view_->MouseDown(x, y, kPrimaryButton), 0);
  EXPECT_NE(dynamic_cast<ZPMoveGuideTool*>(tools_->GetCurrentTool()), nullptr);
  // Inside the picture nothing changes.
  tools_->SetCurrentTool(nullptr);
  Doc(60, 60, x, y);
  view_->MouseDown(x, y, kPrimaryButton);
  EXPECT_EQ(tools_->GetCurrentTool(), nullptr);
}

// The pointer position is rounded to the nearest pixel of the display bitmap, and the colour found
// there goes to the view manager.
TEST_F(ViewCommandsTest, TheReadoutTakesTheDisplayPixelUnderThePointer) {
  view_->display = AllocNativeBitmapKW(32, 200, 100);
  ASSERT_NE(view_->display, nullptr);
  SetNativePixelKW(view_->display, 40, 30, 0x102030);
  double x = 0;
  double y = 0;
  // Rounds to pixel 40, 30, the one just set; cutting off the fraction would read row 29 instead.
  Doc(40.4, 29.6, x, y);
  // Updates are counted from here, so earlier ones don't matter.
  const int32_t updates = views_->Info_GetColorUpdates();
  view_->MouseMove(x, y, 0);
  EXPECT_EQ(views_->Info_GetColorUpdates(), updates + 1);
  EXPECT_EQ(views_->Info_GetColor().red, 0x10);
  EXPECT_EQ(views_->Info_GetColor().green, 0x20);
  EXPECT_EQ(views_->Info_GetColor().blue, 0x30);
  EXPECT_EQ(views_->Info_GetColorRange(), 255);
  // Not while the primary button is down, nor outside the bitmap.
  view_->MouseMove(x, y, 0x1);
  // View x 250 lies past the bitmap's width of 200.
  Doc(250, 30, x, y);
  view_->MouseMove(x, y, 0);
  EXPECT_EQ(views_->Info_GetColorUpdates(), updates + 1);
  FreeNativeBitmapKW(view_->display);
  view_->display = nullptr;
}

// ---- The guide and ruler-origin tools ----

TEST_F(ViewCommandsTest, TheGuideToolCreatesDragsAndDropsGuides) {
  view_->GetRuler()->SetShow(true);
  ZPGuides* guides = view_->GetGuides();
  // A tool of the test's own, driven directly: the view and its handles take no part in choosing
  // it.
  ZPMoveGuideTool tool;
  double x = 0;
  double y = 0;
  // A press in the left band makes a vertical guide and drags it.
  Doc(5, 40, x, y);
  tool.MouseDown(view_, x, y, kPrimaryButton);
  EXPECT_EQ(guides->GetVerticalGuideList(), std::vector<double>{x});
  // Holds the document x under view x 80, which becomes the guide's exact position after the drag.
  double to = 0;
  Doc(80, 40, to, y);
  tool.MouseMove(view_, to, y, kPrimaryButton);
  tool.MouseUp(view_, to, y, 0);
  EXPECT_EQ(guides->GetVerticalGuideList(), std::vector<double>{to});
  // The test never showed the guides itself, so making one must have done it.
  EXPECT_TRUE(guides->GetShow());
  EXPECT_STREQ(UndoManagerZP()->GetLastEntry()->GetName(), "New Guide");

  // Picked where it crosses the top band (strictly within 7 units) and dropped at view x 16:
  // kept; at 15: gone.
  const double guide = to;
  double vx = 0;
  // The pointer is exactly 7.0 units away and misses; at 6.9 the next line hits.
  EXPECT_FALSE(ZPMoveGuideTool::IsOverVerticalGuide(view_, guide - 7.0, 5, 0, vx));
  EXPECT_TRUE(ZPMoveGuideTool::IsOverVerticalGuide(view_, guide - 6.9, 5, 0, vx));
  // The second round picks up the guide that the first one left at view x 16, so the order of the
  // two drops can't be swapped.
  for (double drop : {16.0, 15.0}) {
    double px = 0;
    double py = 0;
    Doc(0, 5, px, py);
    tool.MouseDown(view_, guides->GetVerticalGuideList().front(), py, kPrimaryButton);
    // Checked as fatal, since without a drag the move and release below would prove nothing.
    ASSERT_TRUE(tool.GetDraggedVertical().has_value());
    Doc(drop, 40, px, py);
    tool.MouseMove(view_, px, py, kPrimaryButton);
    tool.MouseUp(view_, px, py, 0);
    EXPECT_EQ(guides->GetVerticalGuideList().size(), drop == 16.0 ? 1u : 0u) << drop;
  }
  EXPECT_STREQ(UndoManagerZP()->GetLastEntry()->GetName(), "Move Guide");
  // Dropping a guide in the band is recorded as a move too, so one Undo brings it back.
  UndoManagerZP()->Undo();
  EXPECT_EQ(guides->GetVerticalGuideList().size(), 1u);

  // With the rulers hidden no guide can be made.
  view_->GetRuler()->SetShow(false);
  // The same press made a guide at the start. The remaining guide is at view x 16, 11 away, so it
  // isn't picked up either.
  Doc(5, 40, x, y);
  tool.MouseDown(view_, x, y, kPrimaryButton);
  tool.MouseUp(view_, x, y, 0);
  EXPECT_EQ(guides->GetVerticalGuideList().size(), 1u);
}

// The reach is measured in document units, so zoom doesn't change it: 7 units cover 14 view pixels
// at zoom 2 and 3.5 at zoom 0.5.
TEST_F(ViewCommandsTest, AGuideIsPickedStrictlyWithinSevenUnitsAtAnyZoom) {
  ZPGuides* guides = view_->GetGuides();
  guides->SetShow(true);
  for (double zoom : {1.0, 2.0, 0.5}) {
    view_->SetZoom(zoom);
    double found = 0;
    guides->GetVerticalGuideList() = {106.9};
    EXPECT_TRUE(ZPMoveGuideTool::IsOverVerticalGuide(view_, 100, 0, 0, found)) << zoom;
    EXPECT_EQ(found, 106.9);
    guides->GetVerticalGuideList() = {107.0};
    EXPECT_FALSE(ZPMoveGuideTool::IsOverVerticalGuide(view_, 100, 0, 0, found)) << zoom;
    // Lies below the pointer value, 100 - 93.1 = 6.9, so the reach is tried on both sides of a
    // guide.
    guides->GetHorizontalGuideList() = {93.1};
    EXPECT_TRUE(ZPMoveGuideTool::IsOverHorizontalGuide(view_, 0, 100, 0, found)) << zoom;
    // Locked guides are drawn and snapped to but never picked.
    guides->SetLock(true);
    EXPECT_FALSE(ZPMoveGuideTool::IsOverHorizontalGuide(view_, 0, 100, 0, found)) << zoom;
    // Unlocked again for the next zoom.
    guides->SetLock(false);
  }
}

// Guides snap within a distance in view pixels, limit included, while the grid uses a share of its
// step. Both preferences are read at each Snap call, so a change takes effect at once.
TEST_F(ViewCommandsTest, SnapTolerancesComeFromThePreferences) {
  ZPPreferenceManager* prefs = app_->GetPreferenceManager();
  ASSERT_NE(prefs->GuidesSnapTolerance, nullptr);
  ZPGuides* guides = view_->GetGuides();
  guides->SetShow(true);
  guides->SetSnap(true);
  guides->GetVerticalGuideList() = {100.0};
  struct Case {
    uint32_t tolerance;
    double zoom;
    double pixels;
    bool snaps;
  } cases[] = {{7, 1.0, 7, true}, {7, 1.0, 8, false}, {7, 2.0, 7, true}, {7, 2.0, 8, false},
               {3, 1.0, 3, true}, {3, 1.0, 4, false}, {3, 0.5, 3, true}, {3, 0.5, 3.5, false}};
  for (const Case& c : cases) {
    *prefs->GuidesSnapTolerance = c.tolerance;
    view_->SetZoom(c.zoom);
    // Turns the pixel distance into document units: 7 pixels at zoom 2 are 3.5 units, so x starts
    // at 96.5, and 3 pixels at zoom 0.5 are 6 units, so it starts at 94.
    double x = 100 - c.pixels / c.zoom;
    double y = 0;
    EXPECT_EQ(guides->Snap(x, y), c.snaps) << c.tolerance << " " << c.zoom << " " << c.pixels;
    // Snap writes the guide's position into x when it catches and leaves x off the guide
    // otherwise.
    EXPECT_EQ(x == 100, c.snaps);
  }
  // "GridSnapTolerance" is a percentage of the subdivision step: 50 of 10 units reaches 5.
  view_->SetZoom(1.0);
  ZPGrid* grid = view_->GetGrid();
  grid->SetShow(true);
  grid->SetSnap(true);
  *prefs->GridSnapTolerance = 50;
  // 4.5 away from the line at 20, so within the reach of 5.
  double x = 24.5;
  double y = 0;
  EXPECT_TRUE(grid->Snap(x, y));
  EXPECT_EQ(x, 20);
  *prefs->GridSnapTolerance = 25;
  // Set again because the successful snap changed x to 20. At 25 percent the reach is 2.5, too
  // short for 4.5.
  x = 24.5;
  EXPECT_FALSE(grid->Snap(x, y));
}

// A stored offset of 0 counts as unset for that axis alone, and only then does the choice place
// it. With choice 1 and a stored 0, 30 in a 200 by 100 area, x becomes 100 while y stays 30; a
// stored 7, 9 wins over choice 5.
TEST_F(ViewCommandsTest, RulerOriginChoicesPlaceAnUnsetOrigin) {
  ZPPreferenceManager* prefs = app_->GetPreferenceManager();
  ASSERT_NE(prefs->RulerOriginChoices, nullptr);
  ZPRuler* ruler = view_->GetRuler();
  struct Case {
    uint32_t choice;
    int32_t storedX, storedY;
    int32_t x, y;
  } cases[] = {{1, 0, 30, 100, 30}, {3, 0, 30, 200, 30}, {4, 0, 0, 0, 100},
               {5, 0, 0, 200, 100}, {2, 0, 0, 0, 0},     {5, 7, 9, 7, 9}};
  for (const Case& c : cases) {
    *prefs->RulerOriginChoices = c.choice;
    ruler->SetOriginOffset(c.storedX, c.storedY);
    int32_t x = -1;
    int32_t y = -1;
    ruler->GetEffectiveOrigin(200, 100, x, y);
    EXPECT_EQ(x, c.x) << c.choice;
    EXPECT_EQ(y, c.y) << c.choice;
  }
}

// The go-to-pixel dialog answered by the test: a number typed and OK, or Cancel.
struct PixelAnswer {
  // Static because the modal hook is a plain function with no object to carry the answer.
  static inline double value = 0;
  static inline bool ok = false;
  static inline int32_t shown = -1;
  // Runs while the dialog is open: notes the number offered, types the answer and presses a
  // button. The number is typed before Cancel too, so a cancelled dialog has to throw it away.
  static void Drive(KWCPalette* dialog) {
    KWItem* item = dialog->GetPalette() ? dialog->GetPalette()->FindItem(kGoToPixelValue) : nullptr;
    if (item == nullptr) {
      ADD_FAILURE() << "no number gadget";
      return;
    }
    // The cast keeps only the whole part, so 60.75 is compared as 60.
    shown = static_cast<int32_t>(item->value);
    // Must be in place before the release is injected, as the event itself carries no number.
    item->value = value;
    InjectGadgetEventKW(item, kKWReasonRelease, 0);
    KWItem* button = dialog->GetPalette()->FindItem(ok ? kKWDialogOk : kKWDialogCancel);
    ASSERT_NE(button, nullptr);
    InjectGadgetEventKW(button, kKWReasonRelease, 0);
  }
};

// A double-click on a guide opens the dialog instead of dragging. The three answers move the guide
// to 150.5, leave it at 60.75 on Cancel, and remove it for 5, which lies in the ruler band.
TEST_F(ViewCommandsTest, ADoubleClickOnAGuideHandleAsksForItsPosition) {
  const KWModalHook previous = SetModalHookKW(&PixelAnswer::Drive);
  view_->GetRuler()->SetShow(true);
  ZPGuides* guides = view_->GetGuides();
  guides->SetShow(true);
  ZPMoveGuideTool tool;
  struct Case {
    double typed;
    bool ok;
    std::vector<double> after;
  } cases[] = {{150.5, true, {150.5}}, {150.5, false, {60.75}}, {5, true, {}}};
  for (const Case& c : cases) {
    guides->GetVerticalGuideList() = {60.75};
    PixelAnswer::value = c.typed;
    PixelAnswer::ok = c.ok;
    // Stays -1 if the dialog never opens, which the check for 60 then catches.
    PixelAnswer::shown = -1;
    double x = 0;
    double y = 0;
    Doc(60.75, 5, x, y);
    // The hook answers within this call, so the dialog is already closed when the release arrives.
    tool.MouseDown(view_, x, y, kPrimaryButton | kKWQualDoubleClick);
    tool.MouseUp(view_, x, y, kKWQualDoubleClick);
    EXPECT_EQ(PixelAnswer::shown, 60) << c.typed << " " << c.ok;
    EXPECT_EQ(guides->GetVerticalGuideList(), c.after) << c.typed << " " << c.ok;
    EXPECT_FALSE(tool.GetDraggedVertical().has_value());
  }
  // Undo brings the guide back from where the typed position removed it.
  EXPECT_STREQ(UndoManagerZP()->GetLastEntry()->GetName(), "Move Guide");
  // Undoes the third case, the last one recorded.
  UndoManagerZP()->Undo();
  EXPECT_EQ(guides->GetVerticalGuideList(), std::vector<double>{60.75});
  // The hook is shared by all tests and TearDown doesn't reset it.
  SetModalHookKW(previous);
}

// Releasing the drag sets the origin only when the pointer is clear of both ruler bands; otherwise
// the old origin stays.
TEST_F(ViewCommandsTest, TheOriginToolMovesOutsideTheBandsAndADoubleClickResets) {
  view_->GetRuler()->SetShow(true);
  ZPRuler* ruler = view_->GetRuler();
  ZPMoveRulerOriginTool tool;
  tool.Activate(view_);
  double x = 0;
  double y = 0;
  int32_t ox = 0;
  int32_t oy = 0;
  struct Case {
    double vx, vy;
    bool moves;
  };
  // At 16, 40 the x value is still in the band, and that one axis is enough to cancel the move. At
  // 17, 17 both are clear.
  for (const Case& c : {Case{16, 40, false}, Case{17, 17, true}}) {
    ruler->SetOriginOffset(0, 0);
    Doc(4, 4, x, y);
    tool.MouseDown(view_, x, y, kPrimaryButton);
    ASSERT_TRUE(tool.IsDragging());
    Doc(c.vx, c.vy, x, y);
    tool.MouseMove(view_, x, y, kPrimaryButton);
    tool.MouseUp(view_, x, y, 0);
    EXPECT_FALSE(tool.IsDragging());
    ruler->GetOriginOffset(ox, oy);
    // The origin is stored in whole units, so the expected value drops the fraction of the
    // document point.
    EXPECT_EQ(ox, c.moves ? static_cast<int32_t>(x) : 0) << c.vx;
    EXPECT_EQ(oy, c.moves ? static_cast<int32_t>(y) : 0) << c.vx;
  }
  EXPECT_STREQ(UndoManagerZP()->GetLastEntry()->GetName(), "Move Ruler Origin");
  // A press outside the corner starts nothing; a double-click in it resets.
  Doc(40, 40, x, y);
  tool.MouseDown(view_, x, y, kPrimaryButton);
  EXPECT_FALSE(tool.IsDragging());
  Doc(4, 4, x, y);
  // The second case left the origin away from zero, so the zeros below come from this press. The
  // reset happens on the press itself, with no release needed.
  tool.MouseDown(view_, x, y, kPrimaryButton | kKWQualDoubleClick);
  ruler->GetOriginOffset(ox, oy);
  EXPECT_EQ(ox, 0);
  EXPECT_EQ(oy, 0);
  EXPECT_STREQ(UndoManagerZP()->GetLastEntry()->GetName(), "Reset Ruler Origin");
  tool.Deactivate(view_);
}

}  // namespace

namespace {

// Loads the key file into three sections, collects the bindings of the three toggles and compares
// them with the bindings of the other sections.
TEST_F(ViewCommandsTest, HostKeyBindsTheAidTogglesToKeysNoOtherSectionTakes) {
  KWKeySection* own = ZPView::GetViewKeySection();
  KWKeySection* bitmap = ZPBitmapView::GetBitmapViewKeySection();
  KWKeySection* operatorView = ZPOperatorView::GetOperatorViewKeySection();
  // Read again here: the first view of the process may have been made without the
  // application folder.
  for (KWKeySection* section : {own, bitmap, operatorView})
    ASSERT_EQ(SetKeyFileKW("Host.key", section), 1) << section->name;
  std::vector<KWKeyBinding> toggles;
  for (const char* name : {"ShowGrid", "ShowGuides", "ShowRulers"}) {
    // An unknown name gives 0, which must not be used to search the bindings.
    const uint32_t id = FindKeyCommandKW(own, name);
    ASSERT_NE(id, 0u) << name;
    size_t found = 0;
    for (const KWKeyBinding& binding : own->bindings)
      if (binding.command == id) {
        toggles.push_back(binding);
        ++found;
      }
    // Exactly one key for each toggle: none would leave it without a shortcut, and two would mean
    // a double entry.
    EXPECT_EQ(found, 1u) << name;
  }
  // Two bindings clash only if key, character and modifiers are all equal, so the same key with
  // another modifier is allowed.
  const std::vector<const KWKeySection*> others{views_->GetKeySection(),
                                                app_->GetHostKeySection(), bitmap, operatorView};
  for (const KWKeySection* other : others)
    for (const KWKeyBinding& theirs : other->bindings)
      for (const KWKeyBinding& ours : toggles)
        EXPECT_FALSE(ours.key == theirs.key && ours.character == theirs.character &&
                     ours.modifiers == theirs.modifiers)
            << other->name << ": " << KeyBindingTextKW(ours);
}

}  // namespace
