// The toolbar's layout, its buttons' state machine and the group pop-up.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "platform/kw/env.h"
#include "platform/kw/event.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_view.h"
#include "viewer/menu_tool.h"
#include "viewer/tool.h"
#include "viewer/tool_manager.h"
#include "viewer/toolbar_palette.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

// A tool that records what it is asked as text.
class LoggingTool : public ZPTool {
 public:
  // The tool keeps the log's address, not a copy, so the vector must outlive every tool that
  // writes to it. Several tools may share one log; the name prefix then shows who was called and
  // the order of entries shows when.
  LoggingTool(std::vector<std::string>* log, std::string name, uint32_t flags)
      : log_(log), name_(std::move(name)) {
    SetToolFlags(flags);
  }
  ZPClassID ClassID() const override { return {0x54426172u, 0x54657374u}; }
  void Activate(ZPView*) override {
    // Sets the active flag by hand, and Deactivate() clears it again. The drag test relies on the
    // pair, since it compares the tool's flags before and after a drive.
    AddToolFlags(kToolActive);
    log_->push_back(name_ + ".Activate");
  }
  void Deactivate(ZPView*) override {
    ClearToolFlags(kToolActive);
    log_->push_back(name_ + ".Deactivate");
  }
  void MouseDown(ZPView*, double x, double y, uint32_t m) override { Log("Down", x, y, m); }
  void MouseMove(ZPView*, double x, double y, uint32_t m) override { Log("Move", x, y, m); }
  void MouseUp(ZPView*, double x, double y, uint32_t m) override { Log("Up", x, y, m); }
  void DoubleClick(ZPView*) override { log_->push_back(name_ + ".DoubleClick"); }
  void MakeOptions() override {
    // Returning before a group is opened leaves the tool without gadgets of its own, which is how
    // a test gets the placeholder options.
    if (!withOptions)
      return;
    InitGroupKW();
    // The gadget's number 1 is what the options test expects back as the event's command, logged
    // as "b.Options(1)".
    AddGadgetKW(1, kKWPlaceLeftAlign | kKWPlaceTopAlign, 0, kKWItemCheck, 0, 0, nullptr);
    EndGroupKW(1, kKWPlaceLeftAlign | kKWPlaceTopAlign, 0, nullptr, nullptr);
  }
  void OptionsHandler(ZPView*, KWEvent* event) override {
    // A null event is logged as command 0 instead of being dereferenced.
    log_->push_back(name_ + ".Options(" + std::to_string(event ? event->command : 0) + ")");
  }
  // Read when the options are made, so tests set it before they call Build().
  bool withOptions = false;

 private:
  // Coordinates lose their fraction toward zero and the modifiers are written in hexadecimal
  // without a prefix, so x 10, y -3 and modifiers 0x91 give "Move(10,-3,91)".
  void Log(const char* what, double x, double y, uint32_t m) {
    char flags[16];
    std::snprintf(flags, sizeof flags, "%x", m);
    log_->push_back(name_ + "." + what + "(" + std::to_string(static_cast<int>(x)) + "," +
                    std::to_string(static_cast<int>(y)) + "," + flags + ")");
  }
  std::vector<std::string>* log_;
  std::string name_;
};

// ---- Layout ----

TEST(ToolbarLayout, RowsGroupsAndPersistentTools) {
  // Declared before the tools so that it is destroyed after them.
  std::vector<std::string> log;
  std::vector<std::unique_ptr<LoggingTool>> owned;
  // Hands out a plain pointer while `owned` keeps the tool. The pointers stay valid when the
  // vector grows, because only the unique_ptrs move.
  auto make = [&](uint32_t flags) {
    owned.push_back(std::make_unique<LoggingTool>(&log, "t", flags));
    return owned.back().get();
  };
  // Writes each button as row:column+grouped, where the last number counts the further tools
  // behind the button. "1:1+1 " is thus row 1, column 1, with one more tool sharing it.
  auto shape = [](const std::vector<ZPToolbarButtonLayout>& buttons) {
    std::string text;
    for (const auto& b : buttons)
      text += std::to_string(b.row) + ":" + std::to_string(b.column) + "+" +
              std::to_string(b.grouped.size()) + " ";
    return text;
  };

  std::vector<ZPTool*> nine;
  for (int i = 0; i < 9; ++i)
    nine.push_back(make(0));
  std::vector<ZPToolbarButtonLayout> buttons = LayOutToolbarZP(nine);
  // Eight buttons fill a row, so the ninth tool wraps to row 1, column 0. Its id is 9 because ids
  // start at one.
  EXPECT_EQ(shape(buttons), "0:0+0 0:1+0 0:2+0 0:3+0 0:4+0 0:5+0 0:6+0 0:7+0 1:0+0 ");
  EXPECT_EQ(buttons[8].id, 9u);

  // A new-row tool breaks early; a persistent tool gets no button; a group shares one.
  ZPMenuTool group;
  // Tools 0 and 1 open row 0, tool 2 starts row 1, tool 3 is skipped, tools 4 and 5 share column 1
  // and tool 6 takes column 2. Seven tools give five buttons.
  std::vector<ZPTool*> mixed = {make(0), make(0), make(kToolNewRow), make(kToolOwnedByPalette),
                                make(0), make(0), make(0)};
  group.AddTool(mixed[4], 5, 0, 0, 0);
  group.AddTool(mixed[5], 6, 0, 0, 0);
  buttons = LayOutToolbarZP(mixed);
  EXPECT_EQ(shape(buttons), "0:0+0 0:1+0 1:0+0 1:1+1 1:2+0 ");
  EXPECT_EQ(buttons[3].tool, mixed[4]);
  EXPECT_EQ(buttons[3].grouped, std::vector<ZPTool*>{mixed[5]});
  // The id counts buttons, not tools: the seventh tool sits on the fifth button and so gets 5.
  EXPECT_EQ(buttons[4].id, 5u);
}

// ---- Buttons ----

class ToolbarTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    // A fatal failure in the base SetUp() only returns from that function, so it has to be checked
    // here before anything is built on it.
    if (HasFatalFailure())
      return;
    // The test hooks go in before the application is created and come out after it is destroyed,
    // so its whole life runs on the same display measures.
    previousHooks_ = InstallTestDisplayHooks();
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 0, 1, 0);
    views_ = app_->GetViewManager();
    tools_ = app_->GetToolManager();
    KWRectT<int32_t> rect{0, 0, 64, 48};
    ZPViewPane* pane = views_->AddPane(std::make_unique<ZPViewPane>(nullptr, 0, 0, &rect));
    view_ = new PlainView(pane);
    view_->SetContentSize(0, 0, 64, 48);
    view_->SetTransformation();
    pane->SetView(view_);
    views_->ActivateView(view_, 0, 0, false, false);
    ASSERT_EQ(views_->GetCurrentView(), view_);
  }
  void TearDown() override {
    // Teardown runs backwards through the setup: the buttons go first, then the toolbar lets go of
    // its palette and is destroyed, and only then are the palette and the application closed. Both
    // checks are needed because a test may end before Build() has run.
    if (toolbar_) {
      toolbar_->ReleaseButtons();
      toolbar_->SetPalette(nullptr);
      toolbar_.reset();
    }
    if (palette_)
      ClosePaletteKW(palette_);
    app_.reset();
    SetDisplayHooksKW(&previousHooks_);
    HostAppTest::TearDown();
  }
  LoggingTool* Add(const std::string& name, uint32_t flags) {
    auto* tool = new LoggingTool(&log_, name, flags);
    // Ids run on from the catalogue's size, so tools added one after another get consecutive
    // numbers. The group test passes 2 and 3 for its second and third tool to match.
    tools_->AddTool(tool, static_cast<uint32_t>(tools_->GetToolCatalog().size() + 1), 0, 0, 0);
    return tool;
  }
  // Builds a toolbar into a palette record, as showing it does.
  void Build() {
    toolbar_ = std::make_unique<ZPToolbarPalette>();
    palette_ = InitPaletteKW("Toolbar", nullptr);
    // BuildUI() is given no palette, so it has to run between InitPaletteKW() and EndPaletteKW().
    // The toolbar is told of the record only once that is finished.
    toolbar_->BuildUI(0, 0);
    EndPaletteKW(0, nullptr, nullptr);
    toolbar_->SetPalette(palette_);
  }
  // at() throws for a missing button, so a wrong count fails the test instead of reading past the
  // vector.
  ZPToolGadget& Button(size_t n) { return *toolbar_->GetButtons().at(n); }
  // Press and release share one event, so there is no movement between them and the modifiers are
  // the same for both.
  static void Click(ZPToolGadget& button, uint32_t modifiers = 0x1) {
    KWCustomEvent event;
    event.modifiers = modifiers;
    button.OnMouseDown(&event);
    button.OnMouseUp(&event);
  }

  KWDisplayHooks previousHooks_{};
  std::unique_ptr<ZPHostApp> app_;
  ZPViewManager* views_ = nullptr;
  ZPToolManager* tools_ = nullptr;
  PlainView* view_ = nullptr;
  std::unique_ptr<ZPToolbarPalette> toolbar_;
  KWPalette* palette_ = nullptr;
  // The tools hold this vector's address. As a later member it would be destroyed before app_, so
  // TearDown() resets app_ explicitly while the log still exists.
  std::vector<std::string> log_;
};

TEST_F(ToolbarTest, ButtonsReflectTheCurrentToolAndOptionsFollowIt) {
  LoggingTool* a = Add("a", 0);
  LoggingTool* b = Add("b", 0);
  LoggingTool* kept = Add("kept", kToolOwnedByPalette);
  b->withOptions = true;
  kept->withOptions = true;
  tools_->SetCurrentTool(a);
  Build();
  // Three tools but two buttons: "kept" belongs to the palette and gets none, though it still gets
  // options below.
  ASSERT_EQ(toolbar_->GetButtons().size(), 2u);
  EXPECT_TRUE(Button(0).IsSelected());
  EXPECT_FALSE(Button(1).IsSelected());
  EXPECT_NE(a->GetToolbarItem(), nullptr);
  EXPECT_EQ(kept->GetToolbarItem(), nullptr);
  // Every tool gets options; those that make none get the placeholder gadget.
  EXPECT_TRUE(b->HasToolFlags(kToolHasOptions));
  EXPECT_TRUE(kept->HasToolFlags(kToolHasOptions));
  EXPECT_FALSE(a->HasToolFlags(kToolHasOptions));
  EXPECT_EQ(toolbar_->GetShownOptions(), a->GetOptionsPalette());
  // The options palettes sit on the toolbar's page below the buttons, with the placeholder and
  // the help line; only the current tool's is shown there.
  ASSERT_EQ(palette_->subPalettes.size(), 5u);
  // Finds the lowest edge of the toolbar's own items, the line that no options palette may start
  // above.
  int32_t buttonsBottom = 0;
  for (const auto& item : palette_->GetItems())
    buttonsBottom = std::max(buttonsBottom, item->top + item->height);
  for (KWPalette* options : palette_->subPalettes) {
    EXPECT_EQ(options->host, palette_);
    EXPECT_GE(options->subTop, buttonsBottom);
    EXPECT_EQ(options->subShown, options == a->GetOptionsPalette());
  }
  // The tool b is not current yet, so its options are hidden here; the palette's height must
  // already leave room for them.
  EXPECT_GE(palette_->GetContentHeight(),
            b->GetOptionsPalette()->subTop + b->GetOptionsPalette()->GetContentHeight());

  Click(Button(1));
  EXPECT_EQ(tools_->GetCurrentTool(), b);
  EXPECT_FALSE(Button(0).IsSelected());
  EXPECT_TRUE(Button(1).IsSelected());
  EXPECT_EQ(toolbar_->GetShownOptions(), b->GetOptionsPalette());
  for (KWPalette* options : palette_->subPalettes)
    EXPECT_EQ(options->subShown, options == b->GetOptionsPalette());
  // A gadget of the shown options reaches the tool through the toolbar.
  KWPalette* options = b->GetOptionsPalette();
  ASSERT_FALSE(options->GetItems().empty());
  // Drops what the click on b's button logged, so that only the gadget's event is compared.
  log_.clear();
  InjectGadgetEventKW(options->GetItems().front().get(), 0, 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"b.Options(1)"}));

  // A tool that goes takes the buttons with it (they are built again for the new catalogue)
  // and its options.
  toolbar_->ForgetTool(b);
  EXPECT_TRUE(toolbar_->GetButtons().empty());
  EXPECT_EQ(a->GetToolbarItem(), nullptr);
  EXPECT_EQ(b->GetOptionsPalette(), nullptr);
  EXPECT_EQ(b->GetToolbarItem(), nullptr);
  EXPECT_TRUE(palette_->subPalettes.empty());
}

TEST_F(ToolbarTest, ToggleBackOneShotAndDoubleClick) {
  LoggingTool* a = Add("a", 0);
  LoggingTool* back = Add("back", kToolToggleBack);
  LoggingTool* once = Add("once", kToolOneShot);
  tools_->SetCurrentTool(a);
  Build();

  Click(Button(1));
  ASSERT_EQ(tools_->GetCurrentTool(), back);
  // A click on the current toggle-back tool returns to the one before.
  Click(Button(1));
  EXPECT_EQ(tools_->GetCurrentTool(), a);
  EXPECT_FALSE(Button(1).IsSelected());

  // A one-shot tool runs and leaves its button unselected.
  log_.clear();
  Click(Button(2));
  EXPECT_EQ(tools_->GetCurrentTool(), a);
  EXPECT_FALSE(Button(2).IsSelected());

  // A double click on the current tool's button.
  log_.clear();
  // Sets the selected state directly, so the double click does not depend on what the earlier
  // clicks left behind.
  Button(0).SetSelected(true);
  Click(Button(0), 0x41);
  // The whole log is compared: the double click must not activate the tool a second time.
  EXPECT_EQ(log_, std::vector<std::string>{"a.DoubleClick"});
  (void)once;
}

TEST_F(ToolbarTest, DraggingOutOfAButtonDrivesTheTool) {
  LoggingTool* a = Add("a", 0);
  LoggingTool* driven = Add("drive", kToolDragToDrive | kToolPaneCoords);
  tools_->SetCurrentTool(a);
  Build();
  log_.clear();
  const uint32_t flagsBefore = driven->GetToolFlags();

  KWCustomEvent event;
  event.modifiers = 0x1;
  Button(1).OnMouseDown(&event);
  event.x = 3;
  event.y = 4;
  Button(1).OnMouseMove(&event);  // no drag yet: nothing happens
  EXPECT_FALSE(Button(1).IsDriving());
  // Only the added 0x80 differs from the move before, and that is what starts the drive, at the
  // point (3, 4).
  event.modifiers = 0x81;
  Button(1).OnMouseMove(&event);
  EXPECT_TRUE(Button(1).IsDriving());
  EXPECT_TRUE(driven->HasToolFlags(0x201));
  event.x = 13;
  event.y = 1;
  Button(1).OnMouseMove(&event);
  Button(1).OnMouseUp(&event);
  EXPECT_FALSE(Button(1).IsDriving());

  // Positions count from where the drive began: (13, 1) less (3, 4) is (10, -3). The event's 0x81
  // reaches the tool with one more bit per phase: 0x89 for down, 0x91 for move, 0xa1 for up. The
  // release is expected at (0, 0), although the event still holds (13, 1). No entry for "a"
  // appears, so the current tool is not deactivated meanwhile.
  EXPECT_EQ(log_, (std::vector<std::string>{"drive.Activate", "drive.Down(0,0,89)",
                                            "drive.Move(10,-3,91)", "drive.Up(0,0,a1)",
                                            "drive.Deactivate"}));
  EXPECT_EQ(driven->GetToolFlags(), flagsBefore);
  EXPECT_EQ(tools_->GetCurrentTool(), a);
  EXPECT_FALSE(Button(1).IsSelected());
}

// The modal hook's lambda captures nothing, so it passes what it saw to the test through these two
// globals.
KWCPalette* gOpenPopup = nullptr;
void* gWordWhileOpen = nullptr;

TEST_F(ToolbarTest, GroupPopupPicksAToolAndAlwaysClearsTheTransientWord) {
  LoggingTool* a = Add("a", 0);
  ZPMenuTool group;
  LoggingTool* first = Add("first", 0);
  LoggingTool* second = Add("second", 0);
  group.AddTool(first, 2, 0, 0, 0);
  group.AddTool(second, 3, 0, 0, 0);
  tools_->SetCurrentTool(a);
  Build();
  ASSERT_EQ(toolbar_->GetButtons().size(), 2u);
  ToolMenuListPalette* popup = Button(1).GetPopup();
  ASSERT_NE(popup, nullptr);
  ASSERT_EQ(popup->GetList().GetEntries().size(), 2u);

  // Escape while the pop-up runs: it was marked open, and is not any more.
  KWModalHook previous = SetModalHookKW([](KWCPalette* palette) {
    gOpenPopup = palette;
    gWordWhileOpen = GetEnvKW().transientWindow.load();
    KWPaletteEvent key;
    key.type = kKWPalKey;
    key.key = kKWKeyEscape;
    palette->Handler(&key);
  });
  KWCustomEvent event;
  event.modifiers = 0x1;
  Button(1).OnMouseDown(&event);
  event.modifiers = 0x81;
  Button(1).OnMouseMove(&event);
  SetModalHookKW(previous);
  EXPECT_EQ(gOpenPopup, popup);
  EXPECT_EQ(gWordWhileOpen, popup);
  EXPECT_EQ(GetEnvKW().transientWindow.load(), nullptr);
  EXPECT_FALSE(popup->IsOpen());

  // A release on a hilited entry picks its tool.
  const int32_t height = popup->GetList().GetEntryHeight();
  // This y lies one pixel past 2 plus a whole entry height, so inside the second entry, whose
  // index is 1. With a height of 16 it would be 19.
  EXPECT_EQ(popup->GetList().HiliteAt(2 + height + 1), 1);
  popup->Pick();
  EXPECT_EQ(tools_->GetCurrentTool(), second);
  EXPECT_EQ(Button(1).GetCurrentTool(), second);
  toolbar_->ReflectCurrentTool(second);
  EXPECT_TRUE(Button(1).IsSelected());
  EXPECT_FALSE(Button(0).IsSelected());

  // A pop-up destroyed while marked open clears the word too.
  GetEnvKW().transientWindow = popup;
  // Destroys the pop-up along with its button, so `popup` must not be used after this. TearDown()
  // calls ReleaseButtons() again, which therefore has to cope with no buttons left.
  toolbar_->ReleaseButtons();
  EXPECT_EQ(GetEnvKW().transientWindow.load(), nullptr);
}

}  // namespace
