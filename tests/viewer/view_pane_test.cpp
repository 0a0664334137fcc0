// View panes: where their mouse events go (the view, the tracker palette, the current tool),
// in which coordinates and with which flags; their zoom/pan storage; their gadget events; what
// they show on the offscreen platform; and real Qt mouse events reaching a view.

#include "viewer/view_pane.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "platform/kw/display_info.h"
#include "platform/kw/menu.h"
#include "platform/kw/native_bitmap.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/qt_input.h"
#include "tracker/tracker_palette.h"
#include "viewer/pan_tool.h"
#include "viewer/tool.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"
#include "viewer/view_descriptor.h"
#include "viewer/view_manager.h"
#include "viewer/view_player.h"

namespace {

// One call a double saw: who, what, where and with which flags.
struct PaneCall {
  // The receiver and the event joined by a dot, such as "view.down" or "tool.up". Tests filter on
  // this text, so a new recorder must keep the prefix form for the "tool." search to work.
  std::string what;
  double x;
  double y;
  uint32_t flags;
  // Coordinates are compared exactly, without a tolerance. That works because the expected points
  // come from the view's own conversion, the same one the pane's calls are expected to use, and
  // not from numbers typed in by hand.
  bool operator==(const PaneCall&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PaneCall; without it a failed comparison prints raw bytes. The stream goes back to decimal after
// the flags because std::hex would otherwise stick to whatever is printed next.
std::ostream& operator<<(std::ostream& out, const PaneCall& c) {
  return out << c.what << "(" << c.x << ", " << c.y << ", 0x" << std::hex << c.flags << std::dec
             << ")";
}

using PaneCalls = std::vector<PaneCall>;

// A view that draws nothing and writes each mouse call into the shared list, so that its order
// relative to the tool and tracker calls can be checked. The public fields steer its answers and
// count the calls that are not mouse events.
class RecordingView : public ZPView {
 public:
  explicit RecordingView(PaneCalls* calls, ZPViewDescriptor* descriptor = nullptr)
      : ZPView(nullptr, descriptor, nullptr, nullptr), calls_(calls) {}

  void Notification(uint32_t) override {}
  void Refresh(KWRectT<int32_t>*) override {
    // Counted before the hook runs, so a hook that reads the counter already sees this refresh.
    ++refreshes;
    if (onRefresh)
      onRefresh(this);
  }
  void ApplySettings(KWRectT<int32_t>*) override { ++applies; }
  ZPViewPlayer* CreatePlayer() override { return nullptr; }

  int32_t MouseDown(double x, double y, uint32_t flags) override {
    // The press is logged before onDown runs. Events the hook sends from inside the press can
    // therefore only appear after "view.down" in the list.
    calls_->push_back({"view.down", x, y, flags});
    if (onDown)
      onDown(this);
    return consume;
  }
  int32_t MouseMove(double x, double y, uint32_t flags) override {
    calls_->push_back({"view.move", x, y, flags});
    return consume;
  }
  int32_t MouseUp(double x, double y, uint32_t flags) override {
    calls_->push_back({"view.up", x, y, flags});
    return consume;
  }
  int32_t MouseWheel(double x, double y, double, double, uint32_t flags) override {
    calls_->push_back({"view.wheel", x, y, flags});
    return consume;
  }
  int32_t MouseEvent(ZPMouseEvent* event) override {
    calls_->push_back({"view.event", event->x, event->y, event->flags});
    // The general event call reports 0 whatever consume says; consume covers only the specific
    // down, move, up and wheel calls.
    return 0;
  }
  void MoveInside(double x, double y, uint32_t flags) override {
    calls_->push_back({"view.inside", x, y, flags});
  }
  void MoveOutside(double x, double y, uint32_t flags) override {
    calls_->push_back({"view.outside", x, y, flags});
  }
  int32_t IgnoreActivationClick() override { return ignoreActivation; }
  void AddContextualMenuItems(int32_t withOptions) override {
    // The command number 77 is what comes back through ActionFunc when the test's menu hook picks
    // this item.
    AddMenuItemKW(0, "Zoom In", 77);
    menuOptions = withOptions;
  }
  void ActionFunc(uint32_t id, KWMenu*) override { actions.push_back(id); }

  // Stays -1 until a menu is built, which tells "never asked" apart from an option value of 0.
  int32_t menuOptions = -1;
  std::vector<uint32_t> actions;
  // What the specific mouse calls return. Nonzero means the view has taken the event, and the pane
  // then offers a press to nobody else.
  int32_t consume = 0;
  int32_t ignoreActivation = 0;
  int32_t refreshes = 0;
  int32_t applies = 0;
  std::function<void(RecordingView*)> onDown;
  std::function<void(RecordingView*)> onRefresh;

 private:
  // Not owned. The list belongs to the fixture and has to outlive the view.
  PaneCalls* calls_;
};

// A tool that logs what it is given. Its flags are set once in the constructor and decide which
// panes reach it and in which coordinates, so each flag combination under test gets a tool of its
// own.
class PaneRecordingTool : public ZPTool {
 public:
  PaneRecordingTool(PaneCalls* calls, uint32_t flags) : calls_(calls) { SetToolFlags(flags); }
  ZPClassID ClassID() const override { return {0x52656354u, 0x6F6F6C21u}; }
  const char* ClassName() const override { return "RecordingTool"; }

  void MouseDown(ZPView*, double x, double y, uint32_t flags) override {
    calls_->push_back({"tool.down", x, y, flags});
  }
  void MouseMove(ZPView*, double x, double y, uint32_t flags) override {
    calls_->push_back({"tool.move", x, y, flags});
  }
  void MouseUp(ZPView*, double x, double y, uint32_t flags) override {
    calls_->push_back({"tool.up", x, y, flags});
  }
  void MouseWheel(ZPView*, double x, double y, double, double, uint32_t flags) override {
    calls_->push_back({"tool.wheel", x, y, flags});
  }
  void MouseEvent(ZPView*, ZPMouseEvent* event) override {
    calls_->push_back({"tool.event", event->x, event->y, event->flags});
  }
  int32_t IgnoreActivationClick() override { return ignoreActivation; }

  int32_t ignoreActivation = 0;

 private:
  PaneCalls* calls_;
};

// Stands in for the tracker palette so that the third receiver of pane events shows up in the same
// list. Its calls return 0, and the tests expect the tool to be served after it.
class PaneRecordingTracker : public ZPTrackerPalette {
 public:
  explicit PaneRecordingTracker(PaneCalls* calls) : calls_(calls) {}
  int32_t Is_Analyzing() override { return analyzing; }
  int32_t MouseDown(ZPView*, double x, double y, uint32_t flags) override {
    calls_->push_back({"tracker.down", x, y, flags});
    return 0;
  }
  int32_t MouseMove(ZPView*, double x, double y, uint32_t flags) override {
    calls_->push_back({"tracker.move", x, y, flags});
    return 0;
  }
  int32_t MouseUp(ZPView*) override {
    // A release reaches the tracker without a position or flags, so zeros fill the record; they
    // are not coordinates.
    calls_->push_back({"tracker.up", 0, 0, 0});
    return 0;
  }
  // While nonzero the tracker claims to be analysing, and gadget mouse events must then reach no
  // receiver.
  int32_t analyzing = 0;

 private:
  PaneCalls* calls_;
};

// The smallest concrete descriptor: only the class id is supplied here, the zoom and pan slots
// come from the base class.
class PaneTestDescriptor : public ZPViewDescriptor {
 public:
  ZPClassID ClassID() const override { return {0x54657374u, 0x56446573u}; }
};

// A host with a view manager, a tool manager (holding the pan tool) and a recording tracker;
// panes are made with a gadget in a palette record and belong to the view manager.
class ViewPaneTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so it has to be checked here
    // before the host is built on a broken set-up.
    if (HasFatalFailure())
      return;
    KWDisplayHooks hooks = GetHeadlessDisplayHooksKW();
    // A fixed display of 1280 × 1024 at 32 bits makes the maximum pane size the same on every
    // machine; ResizeStopsAtTheMaximum depends on these numbers.
    hooks.getDisplayFormat = [](int32_t* w, int32_t* h, int32_t* d) -> int32_t {
      *w = 1280;
      *h = 1024;
      *d = 32;
      return 1;
    };
    previousHooks_ = SetDisplayHooksKW(&hooks);
    // Gui() is virtual so that a derived fixture can ask for a host with a user interface. The
    // call is sound here because SetUp runs on the finished object, which it would not be in a
    // constructor.
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, Gui(), 1, 0);
    views_ = app_->GetViewManager();
    tools_ = app_->GetToolManager();
    // Views fill the catalogue; the temporary pan takes its pan tool.
    tools_->AddTool(std::make_unique<ZPPanTool>());
    auto tracker = std::make_unique<PaneRecordingTracker>(&calls_);
    // The raw pointer is taken before the move, since the view manager owns the tracker from then
    // on. It is valid until app_ is reset.
    tracker_ = tracker.get();
    views_->SetTrackerPalette(std::move(tracker));
  }
  void TearDown() override {
    // The host goes first: its view manager owns the panes, and they point at gadgets inside the
    // palettes closed next. This also ends the views and tools held by the host while calls_,
    // which they write to, still exists.
    app_.reset();
    for (KWPalette* palette : palettes_)
      ClosePaletteKW(palette);
    SetDisplayHooksKW(&previousHooks_);
    HostAppTest::TearDown();
  }
  virtual int32_t Gui() const { return 0; }

  // A pane of `index` on a new 64 × 48 gadget, with its rectangle at (4, 2) and a recording
  // view.
  ZPViewPane* MakePane(int32_t index, RecordingView** view = nullptr,
                       ZPViewDescriptor* descriptor = nullptr, uint32_t flags = 0) {
    // The gadget has to be added between InitPaletteKW and EndPaletteKW. Each pane gets a palette
    // of its own, remembered in palettes_ for TearDown, so palettes_.back() is the one of the pane
    // made last.
    KWPalette* palette = InitPaletteKW("Viewer", nullptr);
    KWItem* gadget = palette->AddGadget(7, "pane", 0, 0, 0, 64, 48);
    EndPaletteKW(0, nullptr, nullptr);
    palettes_.push_back(palette);
    // The margin is 4 pixels left and right and 2 above and below: 4 + 56 + 4 = 64 and 2 + 44 + 2
    // = 48. The uneven offsets expose swapped axes, and turn gadget point (14, 12) into pane point
    // (10, 10).
    KWRectT<int32_t> rect{4, 2, 56, 44};
    ZPViewPane* pane =
        views_->AddPane(std::make_unique<ZPViewPane>(gadget, index, flags, &rect));
    // The flags and the descriptor go to different objects: the pane takes the flags, the view
    // takes the descriptor, which may be null.
    auto* shown = new RecordingView(&calls_, descriptor);
    pane->SetView(shown);
    if (view)
      *view = shown;
    return pane;
  }
  PaneRecordingTool* AddTool(uint32_t flags) {
    // The cast is sound because the object handed over in this very call is a PaneRecordingTool.
    // The tool manager keeps ownership.
    auto* tool = static_cast<PaneRecordingTool*>(
        tools_->AddTool(std::make_unique<PaneRecordingTool>(&calls_, flags)));
    // The new tool becomes current at once, and the one current before it becomes the last tool;
    // TemporaryToolReturnsToThePrimaryTool relies on that by calling this twice.
    tools_->SetCurrentTool(tool);
    return tool;
  }
  // Needed before most mouse tests, because a tool without special flags hears only from the
  // current pane.
  void MakeCurrent(ZPViewPane* pane) { views_->ActivatePane(pane, 0, 0); }
  // The document point of pane point (x, y) in `pane`.
  static std::pair<double, double> Doc(ZPViewPane* pane, double x, double y) {
    // Converts the by-value parameters in place, with the zoom and pan the view has at this
    // moment. Take the expected point while the framing is the same as when the event was sent.
    pane->GetView()->ViewtoDocCoords(&x, &y);
    return {x, y};
  }
  // Sends the event through the gadget, as the platform would, in gadget coordinates. This path
  // includes the activation click and the tracker check, which tests calling pane->MouseDown
  // directly do not exercise.
  static int32_t Send(ZPViewPane* pane, uint16_t code, int32_t x, int32_t y, uint32_t flags) {
    KWCustomEvent event;
    event.code = code;
    event.x = x;
    event.y = y;
    event.modifiers = flags;
    return SendItemEventKW(pane->Gadget(), &event);
  }

  std::unique_ptr<ZPHostApp> app_;
  ZPViewManager* views_ = nullptr;
  ZPToolManager* tools_ = nullptr;
  PaneRecordingTracker* tracker_ = nullptr;
  std::vector<KWPalette*> palettes_;
  // Shared by the views, tools and tracker of a test, so its order is the order of delivery across
  // all of them. Tests clear it between steps.
  PaneCalls calls_;
  KWDisplayHooks previousHooks_{};
};

// With no current tool the press goes to the view's MouseDown, then its MouseEvent, then the
// tracker. The view's flags carry 0x8 on top of the button's 0x1, while the tracker gets the plain
// 0x1.
TEST_F(ViewPaneTest, PressWithoutToolReachesViewAndTrackerOnly) {
  RecordingView* view = nullptr;
  ZPViewPane* pane = MakePane(0, &view);
  MakeCurrent(pane);
  pane->MouseDown(14, 12, kKWQualLeft);
  const auto [dx, dy] = Doc(pane, 10, 10);
  EXPECT_EQ(calls_, (PaneCalls{{"view.down", dx, dy, 0x9},
                           {"view.event", dx, dy, 0x9},
                           {"tracker.down", dx, dy, 0x1}}));
  EXPECT_EQ(pane->GetLastPaneX(), 10);
  EXPECT_EQ(pane->GetLastDocX(), dx);
  // A view that takes the event ends the offer.
  calls_.clear();
  view->consume = 1;
  // The tool is there to prove the point: although one is now current, the consumed press reaches
  // neither it nor the tracker, nor even the view's own MouseEvent.
  AddTool(0);
  pane->MouseDown(14, 12, kKWQualLeft);
  EXPECT_EQ(calls_, (PaneCalls{{"view.down", dx, dy, 0x9}}));
}

// Without flags a tool hears from the current pane only; with kToolLocal it is the other way round
// and only the pane that is not current reaches it. The other two flags change the coordinates and
// can be combined.
TEST_F(ViewPaneTest, ToolFlagsChooseViewsAndCoordinates) {
  struct Case {
    uint32_t toolFlags;
    bool currentPane;
    // What the tool sees of press (at pane point 10, 10), move to (13, 14) and release.
    bool reached;
    bool paneCoords;
    bool relative;
  } cases[] = {
      {0, true, true, false, false},
      {0, false, false, false, false},
      {kToolLocal, true, false, false, false},
      {kToolLocal, false, true, false, false},
      {kToolPaneCoords, true, true, true, false},
      {kToolRelativeMotion, true, true, false, true},
      {kToolRelativeMotion | kToolPaneCoords, true, true, true, true},
  };
  for (const Case& c : cases) {
    calls_.clear();
    // Every round adds a fresh pair of panes; those of earlier rounds stay with the view manager.
    // Activating the new pane 0 is what makes the round independent of them.
    ZPViewPane* current = MakePane(0);
    ZPViewPane* other = MakePane(1);
    MakeCurrent(current);
    ZPViewPane* pane = c.currentPane ? current : other;
    PaneRecordingTool* tool = AddTool(c.toolFlags);
    pane->MouseDown(14, 12, kKWQualLeft);
    pane->MouseMove(17, 16, kKWQualLeft);
    pane->MouseUp(17, 16, kKWQualLeft);
    PaneCalls seen;
    // The view and the tracker are called too, whichever tool flags are set, so only the tool's
    // own records are compared.
    for (const PaneCall& call : calls_)
      if (call.what.rfind("tool.", 0) == 0)
        seen.push_back(call);
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.toolFlags << " current "
                                    << c.currentPane);
    if (!c.reached) {
      EXPECT_TRUE(seen.empty());
      continue;
    }
    auto point = [&](double x, double y) {
      return c.paneCoords ? std::pair<double, double>{x, y} : Doc(pane, x, y);
    };
    const auto [px, py] = point(10, 10);
    const auto [mx, my] = point(13, 14);
    // The motion is the difference of two converted points. In pane coordinates it is (13 - 10, 14
    // - 10) = (3, 4); in document coordinates each end is converted first and then subtracted.
    const auto [dx, dy] = std::pair<double, double>{mx - px, my - py};
    // Relative motion alters only the specific calls: the press and the release report (0, 0) and
    // the move reports the distance. The tool's MouseEvent keeps absolute positions in every case.
    PaneCalls expected{
        {"tool.down", c.relative ? 0 : px, c.relative ? 0 : py, 0x9},
        {"tool.event", px, py, 0x9},
        {"tool.move", c.relative ? dx : mx, c.relative ? dy : my, 0x11 | 0x10},
        {"tool.event", mx, my, 0x11 | 0x10},
        {"tool.up", c.relative ? 0 : mx, c.relative ? 0 : my, 0x21},
        {"tool.event", mx, my, 0x21},
    };
    expected[2].flags = expected[3].flags = 0x1 | 0x10;
    EXPECT_EQ(seen, expected);
    // The flag that marks a held press must be gone after the release, or the tool would still
    // count as pressed.
    EXPECT_FALSE(tool->HasToolFlags(kToolHoldsPress));
    // The tool is taken out of use before it is deleted, so the manager's current tool does not
    // refer to a deleted object and the next round starts without one.
    tools_->SetCurrentTool(nullptr);
    tools_->DeleteTool(tool);
  }
}

// The click that activates a pane can be kept from the view. The pane remembers this until the
// button comes up, so the release is dropped as well and the view never sees half a click.
TEST_F(ViewPaneTest, ActivationClickIsSwallowedWithItsRelease) {
  RecordingView* view = nullptr;
  ZPViewPane* first = MakePane(0);
  ZPViewPane* pane = MakePane(1, &view);
  MakeCurrent(first);
  AddTool(0);
  view->ignoreActivation = 1;
  Send(pane, kKWItemMouseDown, 14, 12, kKWQualLeft);
  EXPECT_EQ(views_->GetCurrentPane(), pane);
  EXPECT_TRUE(pane->WasJustActivated());
  Send(pane, kKWItemMouseUp, 14, 12, kKWQualLeft);
  EXPECT_FALSE(pane->WasJustActivated());
  EXPECT_TRUE(calls_.empty()) << calls_.front();

  // A view that accepts activation clicks gets the press at once.
  view->ignoreActivation = 0;
  // The first pane is made current again, since only a press in a pane that is not current counts
  // as an activation click.
  MakeCurrent(first);
  Send(pane, kKWItemMouseDown, 14, 12, kKWQualLeft);
  ASSERT_FALSE(calls_.empty());
  EXPECT_EQ(calls_.front().what, "view.down");
}

// The right button swaps in the pan tool for the length of the press. The release must bring back
// the very tool that was current, hence the comparison by pointer.
TEST_F(ViewPaneTest, RightButtonPansTemporarilyAndGivesTheToolsBack) {
  ZPViewPane* pane = MakePane(0);
  MakeCurrent(pane);
  PaneRecordingTool* tool = AddTool(0);
  pane->MouseDown(14, 12, kKWQualRight);
  EXPECT_NE(dynamic_cast<ZPPanTool*>(tools_->GetCurrentTool()), nullptr);
  pane->MouseUp(14, 12, kKWQualRight);
  EXPECT_EQ(tools_->GetCurrentTool(), tool);
}

// A tool with kToolTemporaryPress serves one press. The manager's last tool is where the release
// goes back to, which is why it is asserted before the press.
TEST_F(ViewPaneTest, TemporaryToolReturnsToThePrimaryTool) {
  ZPViewPane* pane = MakePane(0);
  MakeCurrent(pane);
  PaneRecordingTool* primary = AddTool(0);
  AddTool(kToolTemporaryPress);
  ASSERT_EQ(tools_->GetLastTool(), primary);
  pane->MouseDown(14, 12, kKWQualLeft);
  pane->MouseUp(14, 12, kKWQualLeft);
  EXPECT_EQ(tools_->GetCurrentTool(), primary);
}

TEST_F(ViewPaneTest, NestedEventsAreDroppedButTheReleaseArrivesAfterwards) {
  RecordingView* view = nullptr;
  ZPViewPane* pane = MakePane(0, &view);
  MakeCurrent(pane);
  AddTool(0);
  // A render inside the press pumps the event loop: a move and the release come in.
  view->onDown = [pane](RecordingView*) {
    // This move arrives while the press is still being handled and is lost for good. The release
    // after it is held back, because a receiver that saw the press has to see its end.
    pane->MouseMove(20, 20, kKWQualLeft);
    pane->MouseUp(20, 20, kKWQualLeft);
  };
  pane->MouseDown(14, 12, kKWQualLeft);
  std::vector<std::string> order;
  // The general event calls are left out to keep the sequence readable. What remains shows all
  // three receivers getting the press before any of them gets the release.
  for (const PaneCall& call : calls_)
    if (call.what != "view.event" && call.what != "tool.event")
      order.push_back(call.what);
  EXPECT_EQ(order, (std::vector<std::string>{"view.down", "tracker.down", "tool.down", "view.up",
                                             "tracker.up", "tool.up"}));
}

TEST_F(ViewPaneTest, ResizeStopsAtTheMaximum) {
  ZPViewPane* pane = MakePane(0);
  // With the 1280 × 1024 display of the fixture the limits lie 180 below each side: 1280 - 180 =
  // 1100 and 1024 - 180 = 844.
  EXPECT_EQ(pane->GetMaxWidth(), 1100);
  EXPECT_EQ(pane->GetMaxHeight(), 844);
  // A size outside the range is refused as a whole and not clamped: after widths of 1101 and 0 the
  // pane still has its 56. The maximum itself is allowed.
  pane->Resize(1101, 200);
  pane->Resize(0, 200);
  EXPECT_EQ(pane->GetRect().width, 56);
  pane->Resize(1100, 844);
  EXPECT_EQ(pane->GetRect().width, 1100);
  EXPECT_EQ(pane->GetRect().height, 844);
}

// Panes whose views share a descriptor keep separate framings in it, one slot per pane index.
// Index 15 has a slot and 16 has none, yet panes with index -1 or 16 must still return the zoom
// they were given.
TEST_F(ViewPaneTest, DescriptorSlotsPerPaneIndex) {
  PaneTestDescriptor descriptor;
  struct Case {
    int32_t index;
    double zoom;
  } cases[] = {{0, 2.0}, {1, 0.5}, {15, 3.0}, {-1, 4.0}, {16, 6.0}};
  std::vector<ZPViewPane*> panes;
  for (const Case& c : cases) {
    RecordingView* view = nullptr;
    ZPViewPane* pane = MakePane(c.index, &view, &descriptor);
    view->SetViewFlags(kViewFlagDescriptorZoomPan);
    pane->SetZoom(c.zoom);
    // The pan is derived from the zoom with opposite signs, so a mixed-up slot or axis shows: pane
    // 15 stores 3.0 and -3.0.
    pane->SetPan(c.zoom, -c.zoom);
    panes.push_back(pane);
  }
  for (size_t i = 0; i < panes.size(); ++i) {
    EXPECT_EQ(panes[i]->GetZoom(), cases[i].zoom) << cases[i].index;
    double zoom = 0, x = 0, y = 0;
    panes[i]->GetLastZoomPan(&zoom, &x, &y);
    // The last zoom is the one before the single SetZoom above, still the initial 1.0.
    EXPECT_EQ(zoom, 1.0);
  }
  EXPECT_EQ(descriptor.GetSlot(1)->zoom, 0.5);
  EXPECT_EQ(descriptor.GetSlot(15)->panY, -3.0);
  EXPECT_EQ(descriptor.GetSlot(16), nullptr);
  // A new view of the same descriptor in pane 1 finds the slot's framing.
  RecordingView* again = new RecordingView(&calls_, &descriptor);
  again->SetViewFlags(kViewFlagDescriptorZoomPan);
  // Setting a view hands the old one back to its owner, here the test.
  ZPView* replaced = panes[1]->GetView();
  panes[1]->SetView(again);
  delete replaced;
  // Nobody set a zoom on the new view, so 0.5 can only come from slot 1, where the first view of
  // that pane left it.
  EXPECT_EQ(panes[1]->GetZoom(), 0.5);
}

TEST_F(ViewPaneTest, ScrollBarsCoverThePictureAndThePane) {
  RecordingView* view = nullptr;
  ZPViewPane* pane = MakePane(0, &view, nullptr, kPaneScrollable);
  view->SetContentSize(0, 0, 100, 20);
  // Bar values are in document units, so page is the pane size divided by the zoom: 56 / 2 = 28.
  // Vertically the picture fits, 20 or 40 pixels in 44, so the range grows to the page (44, then
  // 22) and the position stays 0.
  struct Case {
    double zoom;
    KWScrollBarAttr h;
    KWScrollBarAttr v;
  } cases[] = {
      // 100 × 20 in a 56 × 44 pane: 22 pixels overhang on each side horizontally.
      {1.0, {0, 100, 56, 22, true}, {0, 44, 44, 0, true}},
      // Twice as large: 72 pixels each side, in document units halved.
      {2.0, {0, 100, 28, 36, true}, {0, 22, 22, 0, true}},
  };
  for (const Case& c : cases) {
    pane->SetZoom(c.zoom);
    pane->Update_ScrollBars();
    const KWItem* gadget = pane->Gadget();
    EXPECT_EQ(gadget->hScroll.maximum, c.h.maximum) << c.zoom;
    EXPECT_EQ(gadget->hScroll.page, c.h.page) << c.zoom;
    EXPECT_EQ(gadget->hScroll.position, c.h.position) << c.zoom;
    EXPECT_EQ(gadget->vScroll.maximum, c.v.maximum) << c.zoom;
    EXPECT_EQ(gadget->vScroll.page, c.v.page) << c.zoom;
    EXPECT_EQ(gadget->vScroll.position, c.v.position) << c.zoom;
  }
  // A pane without the flag leaves its bars alone.
  RecordingView* other = nullptr;
  ZPViewPane* plain = MakePane(1, &other);
  other->SetContentSize(0, 0, 100, 20);
  plain->Update_ScrollBars();
  EXPECT_FALSE(plain->Gadget()->hScroll.shown);
}

TEST_F(ViewPaneTest, GadgetEventsDriveThePane) {
  RecordingView* view = nullptr;
  ZPViewPane* pane = MakePane(0, &view);
  MakeCurrent(pane);
  // Activating the pane may already have applied settings, so the test counts from here and not
  // from zero.
  const int32_t applied = view->applies;
  Send(pane, kKWItemWindowClosed, 0, 0, 0);
  EXPECT_TRUE(pane->WasJustDestroyed());
  Send(pane, kKWItemWindowShown, 0, 0, 0);
  EXPECT_FALSE(pane->WasJustDestroyed());
  EXPECT_EQ(view->applies, applied + 1);
  // A lower bound only, because other steps may refresh the view as well.
  EXPECT_GE(view->refreshes, 2);
  // While the tracker analyses, the mouse is not the panes'.
  tracker_->analyzing = 1;
  Send(pane, kKWItemMouseDown, 14, 12, kKWQualLeft);
  Send(pane, kKWItemMouseMove, 15, 12, kKWQualLeft);
  Send(pane, kKWItemWheel, 15, 12, 0);
  EXPECT_TRUE(calls_.empty());
  tracker_->analyzing = 0;
  Send(pane, kKWItemEnter, 14, 12, 0);
  Send(pane, kKWItemLeave, 14, 12, 0);
  // Exactly two records: entering and leaving go to the view's own calls and reach neither its
  // MouseEvent nor the tracker.
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[0].what, "view.inside");
  EXPECT_EQ(calls_[1].what, "view.outside");
  // A playing view is not re-rendered.
  SizeItemKW(pane->Gadget(), 80, 60);
  // The pane takes over the full new size of the gadget, 80 × 60, and not that size less the
  // margins it was created with.
  EXPECT_EQ(pane->GetRect().width, 80);
  EXPECT_EQ(pane->GetRect().height, 60);
}

// The matrices centre the document in the pane: after the pane's gadget is resized the pointer
// must be mapped through the new size, for tools taking document points and for the pan.
TEST_F(ViewPaneTest, PointerPositionsFollowAPaneResize) {
  RecordingView* view = nullptr;
  ZPViewPane* pane = MakePane(0, &view);
  MakeCurrent(pane);
  view->SetContentSize(0, 0, 40, 30);
  ASSERT_EQ(SizeItemKW(pane->Gadget(), 200, 120), 1);
  ASSERT_EQ(pane->GetRect().width, 200);
  // The document centre sits in the middle of the resized pane.
  double x = 20;
  double y = 15;
  // The document centre (40 / 2, 30 / 2) = (20, 15) must land on the pane centre (200 / 2, 120 /
  // 2) = (100, 60). With the old 56 × 44 size it would land on (28, 22).
  view->DoctoViewCoords(&x, &y);
  EXPECT_DOUBLE_EQ(x, 100);
  EXPECT_DOUBLE_EQ(y, 60);

  PaneRecordingTool* tool = AddTool(0);
  // The corner is read after the resize, so the pointer positions below do not depend on where the
  // resize put it.
  const int32_t left = pane->GetRect().left;
  const int32_t top = pane->GetRect().top;
  pane->MouseDown(left + 100, top + 60, kKWQualLeft);
  pane->MouseUp(left + 100, top + 60, kKWQualLeft);
  ASSERT_FALSE(calls_.empty());
  // The tool's press is searched for, because the view and the tracker record theirs in the same
  // list.
  const PaneCall* down = nullptr;
  for (const PaneCall& call : calls_)
    if (call.what == "tool.down")
      down = &call;
  ASSERT_NE(down, nullptr);
  EXPECT_DOUBLE_EQ(down->x, 20);
  EXPECT_DOUBLE_EQ(down->y, 15);
  tools_->SetCurrentTool(nullptr);
  tools_->DeleteTool(tool);

  // A drag with the pan tool moves the pan by the drag, step after step.
  auto* pan = tools_->FindTool<ZPPanTool>();
  ASSERT_NE(pan, nullptr);
  tools_->SetCurrentTool(pan);
  pane->MouseDown(left + 100, top + 60, kKWQualLeft);
  for (int32_t step = 1; step <= 3; ++step)
    pane->MouseMove(left + 100 + 10 * step, top + 60 + 7 * step, kKWQualLeft);
  pane->MouseUp(left + 130, top + 81, kKWQualLeft);
  double px = 0;
  double py = 0;
  view->GetPan(&px, &py);
  // Three moves of (10, 7) add up to (30, 21) at zoom 1. An error in a single step, such as
  // measuring again from the press each time, would give a different sum.
  EXPECT_DOUBLE_EQ(px, 30);
  EXPECT_DOUBLE_EQ(py, 21);
  tools_->SetCurrentTool(nullptr);
}

// What the contextual menu offered last, and the command the "user" picks.
std::vector<std::string> gMenuTexts;
// The command the hook returns: 0 means the user picked nothing.
uint32_t gMenuChoice = 0;

// Takes the place of the real popup, which would wait for a user. It copies the texts because the
// menu's items need not outlive the call.
uint32_t PickFromMenu(KWMenu* menu) {
  gMenuTexts.clear();
  for (const auto& item : menu->items)
    gMenuTexts.push_back(item->separator ? "-" : item->text);
  return gMenuChoice;
}

TEST_F(ViewPaneTest, ContextualMenuOffersTheViewsItemsAndShowChannel) {
  RecordingView* view = nullptr;
  ZPViewPane* pane = MakePane(0, &view);
  MakeCurrent(pane);
  // The hook is global, so the previous one is kept and put back at the end for the tests that
  // follow.
  const KWContextMenuHook previous = SetContextMenuHookKW(PickFromMenu);
  gMenuChoice = 77;
  Send(pane, kKWItemContextMenu, 14, 12, kKWQualRight);
  // The view manager's ten items (process tree, history, zooms, separators) come first.
  ASSERT_EQ(gMenuTexts.size(), 13u);
  // The manager's section ends with a separator at index 9, the view's single item follows at 10,
  // and another separator at 11 sets off the last entry.
  EXPECT_EQ(gMenuTexts[9], "-");
  EXPECT_EQ(gMenuTexts[10], "Zoom In");
  EXPECT_EQ(gMenuTexts[11], "-");
  EXPECT_EQ(view->menuOptions, 1);
  EXPECT_EQ(view->actions, (std::vector<uint32_t>{77}));
  // The manager's own items go to its section, not to the view.
  gMenuChoice = 39;
  Send(pane, kKWItemContextMenu, 14, 12, kKWQualRight);
  EXPECT_EQ(view->actions.size(), 1u);
  // Nothing chosen: no action. The menu never joins the menu bar.
  gMenuChoice = 0;
  Send(pane, kKWItemContextMenu, 14, 12, kKWQualRight);
  EXPECT_EQ(view->actions.size(), 1u);
  EXPECT_EQ(CurrentMenuKW(), nullptr);
  SetContextMenuHookKW(previous);
}

TEST_F(ViewPaneTest, AGadgetWithoutItsPaneIsIgnored) {
  KWPalette* palette = InitPaletteKW("Viewer", nullptr);
  KWItem* gadget = palette->AddGadget(7, "pane", 0, 0, 0, 64, 48);
  EndPaletteKW(0, nullptr, nullptr);
  palettes_.push_back(palette);
  {
    ZPViewPane loose(gadget, 3, 0x4, nullptr);
    // Without a rectangle the pane insets the gadget by 2 pixels on each side: 64 - 4 = 60 and 48
    // - 4 = 44.
    EXPECT_EQ(loose.GetRect(), (KWRectT<int32_t>{2, 2, 60, 44}));
    // The constructor adds 0x200 to the 0x4 passed in.
    EXPECT_EQ(loose.GetFlags(), 0x204u);
    EXPECT_EQ(loose.GetCursor(), 0u);
    // The constructor registers the pane with the gadget, which is how a gadget event finds its
    // pane.
    EXPECT_EQ(gadget->eventUser, &loose);
    KWCustomEvent event;
    event.code = kKWItemWindowClosed;
    // The event counts as handled but changes nothing: this pane was never added to the view
    // manager, so the handler must not act on the pointer stored in the gadget.
    EXPECT_EQ(SendItemEventKW(gadget, &event), 1);
    EXPECT_FALSE(loose.WasJustDestroyed());
  }
  // A pane without gadget keeps its cursor id and draws nothing.
  ZPViewPane bare(nullptr, 0, 0, nullptr);
  bare.SetCursor(5);
  EXPECT_EQ(bare.GetCursor(), 0xFFFFFFFFu);
  EXPECT_EQ(bare.DrawBegin(), nullptr);
  bare.Refresh(nullptr);
}

// The offscreen platform: what a pane's gadget shows.
class ViewPanePictureTest : public ViewPaneTest {
 protected:
  // A host with a user interface, so that palettes can be shown and grabbed.
  int32_t Gui() const override { return 1; }
};

TEST_F(ViewPanePictureTest, GadgetShowsTheStretchedBitmapAndAnEmptyPaneTheBackground) {
  RecordingView* view = nullptr;
  ZPViewPane* pane = MakePane(0, &view);
  KWPalette* palette = palettes_.back();
  ASSERT_EQ(DisplayPaletteKW(palette, nullptr), 1);
  // A 4 × 4 bitmap of four 2 × 2 colour blocks, copied pixel for pixel at the pane's corner.
  KWNativeBitmap* picture = AllocNativeBitmapKW(32, 4, 4);
  // The block index is (y / 2) * 2 + x / 2 in whole numbers: pixel (3, 1) gives 0 * 2 + 1 = 1, the
  // second colour. Four different blocks reveal a flipped or shifted copy.
  const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x)
      SetNativePixelKW(picture, x, y, colours[(y / 2) * 2 + x / 2]);
  view->onRefresh = [pane, picture](RecordingView*) {
    // Drawing has to happen between DrawBegin and DrawEnd. The null check inside the lambda leaves
    // only the lambda, so the test body goes on to the pixel comparison.
    KWCDrawInfo* info = pane->DrawBegin();
    ASSERT_NE(info, nullptr);
    StretchBitmapKW(info, picture, 0, 0, 4, 4, pane->GetRect().left, pane->GetRect().top, 4, 4);
    pane->DrawEnd(info);
  };
  pane->Refresh(nullptr);
  KWNativeBitmap* grab = GrabPaletteKW(palette);
  ASSERT_NE(grab, nullptr);
  // The grab covers the whole palette, so the gadget's position and the pane's (4, 2) are both
  // added to find the picture's corner.
  const KWItem* gadget = pane->Gadget();
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x)
      EXPECT_EQ(GetNativePixelKW(grab, gadget->left + 4 + x, gadget->top + 2 + y),
                colours[(y / 2) * 2 + x / 2])
          << x << ", " << y;
  FreeNativeBitmapKW(grab);

  // Without a view the whole gadget shows the window background.
  pane->CloseView();
  pane->Refresh(nullptr);
  grab = GrabPaletteKW(palette);
  ASSERT_NE(grab, nullptr);
  // Counting the wrong pixels gives one failure message instead of up to 64 × 48 = 3072.
  int32_t wrong = 0;
  for (int32_t y = 0; y < gadget->height; ++y)
    for (int32_t x = 0; x < gadget->width; ++x)
      wrong += GetNativePixelKW(grab, gadget->left + x, gadget->top + y) !=
               WindowBackgroundColorKW();
  EXPECT_EQ(wrong, 0);
  FreeNativeBitmapKW(grab);
  FreeNativeBitmapKW(picture);
}

TEST_F(ViewPanePictureTest, RealQtMouseEventsReachTheView) {
  RecordingView* view = nullptr;
  ZPViewPane* pane = MakePane(0, &view);
  MakeCurrent(pane);
  AddTool(0);
  ASSERT_EQ(DisplayPaletteKW(palettes_.back(), nullptr), 1);
  // Other palettes of the view manager (hidden) have gadgets of that id too: the pane's is the
  // one shown.
  QWidget* widget = qt_input::FindGadget(7);
  ASSERT_NE(widget, nullptr);
  // Gadget points again, less the pane corner: (14, 12) becomes (10, 10) and (18, 15) becomes (14,
  // 13). The held shift key checks that modifiers survive the way from Qt to the view.
  qt_input::Press(widget, {14, 12}, Qt::ShiftModifier);
  qt_input::MoveHeld(widget, {18, 15}, Qt::ShiftModifier);
  qt_input::Release(widget, {18, 15}, Qt::ShiftModifier);
  const auto [px, py] = Doc(pane, 10, 10);
  const auto [mx, my] = Doc(pane, 14, 13);
  PaneCalls viewCalls, toolCalls;
  for (const PaneCall& call : calls_) {
    if (call.what == "view.down" || call.what == "view.move" || call.what == "view.up")
      viewCalls.push_back(call);
    if (call.what == "tool.move")
      toolCalls.push_back(call);
  }
  EXPECT_EQ(viewCalls, (PaneCalls{{"view.down", px, py, 0x8 | 0x401},
                              {"view.move", mx, my, 0x481},
                              {"view.up", mx, my, 0x20 | 0x481}}));
  // The tool's move carries 0x10 on top of the flags the view's move had, as in the direct calls
  // of ToolFlagsChooseViewsAndCoordinates.
  EXPECT_EQ(toolCalls, (PaneCalls{{"tool.move", mx, my, 0x481 | 0x10}}));
}

}  // namespace
