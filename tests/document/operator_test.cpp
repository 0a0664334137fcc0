/*
 * Exercises operators as a whole: how damage spreads through a graph, how cycles are refused, what
 * is saved to script, which defaults an operator starts with and how trim points are extended.
 * Most tests build graphs through the fixture's Make and Feed and read the ids collected in
 * flushes_, where the order of the ids matters as much as their presence. Notifications are queued
 * until ProcessNotifications runs, so tests that watch them drain the queue first. The trim tests
 * use their own operator class, which holds the trim range and records each change report.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "core/notification_manager.h"
#include "document/chunk_writer.h"
#include "document/output_info.h"
#include "document/route_desc.h"
#include "document/script_manager.h"
#include "document/operator_palette.h"
#include "platform/kw/files.h"
#include "platform/kwclass/guid.h"
#include "tests/document/operator_fixture.h"
#include "tests/document/writer_capture.h"
#include "viewer/operator_view.h"
#include "viewer/time_manager.h"

namespace {

using OperatorIds = std::vector<uint32_t>;

// The walk is depth first and crosses each reference once per wave. From A it goes to B, D and E,
// then back to C and D. D is flushed twice because it has two input references, but E only once
// because the D to E reference was already crossed.
TEST_F(OperatorGraphTest, DiamondDamagesEachInputReferenceOnceProducersFirst) {
  // A feeds B and C, both feed D, D alone feeds E.
  GraphOperator* a = Make(1);
  GraphOperator* b = Make(2);
  GraphOperator* c = Make(3);
  GraphOperator* d = Make(4);
  GraphOperator* e = Make(5);
  Feed(a, b, 1);
  Feed(a, c, 1);
  Feed(b, d, 1);
  Feed(c, d, 2);
  Feed(d, e, 1);
  e->AddReference(nullptr, 0, nullptr);

  a->Damage();
  EXPECT_EQ(flushes_, (OperatorIds{1, 2, 4, 5, 3, 4}));

  // A second wave crosses the same edges again.
  flushes_.clear();
  // The same result again shows that whatever marks a reference as crossed does not carry over
  // into the next wave; otherwise the second wave would stop early.
  a->Damage();
  EXPECT_EQ(flushes_, (OperatorIds{1, 2, 4, 5, 3, 4}));
}

TEST_F(OperatorGraphTest, DoubleInputIsDamagedOncePerAffectingInput) {
  GraphOperator* s = Make(1);
  GraphOperator* both = Make(2);
  GraphOperator* passive = Make(3);
  // The input at point 2 does not affect this operator's output, so two inputs from S damage it
  // once. The operator called both has no such point and is damaged twice.
  passive->passivePoint = 2;
  Feed(s, both, 1);
  Feed(s, both, 2);
  Feed(s, passive, 1);
  Feed(s, passive, 2);

  s->Damage();
  EXPECT_EQ(flushes_, (OperatorIds{1, 2, 2, 3}));

  flushes_.clear();
  // The callback accepts every cache id, so the selective form must reach the same operators in
  // the same order as Damage.
  s->DamageSelective([](const ZPCacheID&, void*) { return int32_t{1}; }, nullptr);
  EXPECT_EQ(flushes_, (OperatorIds{1, 2, 2, 3}));

  flushes_.clear();
  // Only the consumers are damaged here; S's own id, 1, is absent.
  s->DamageDependents();
  EXPECT_EQ(flushes_, (OperatorIds{2, 2, 3}));
}

TEST_F(OperatorGraphTest, CheckedEntryRefusesCyclesAndLogsThem) {
  GraphOperator* a = Make(1);
  GraphOperator* b = Make(2);
  Feed(a, b, 1);
  ZPErrorLog& log = workspace_->GetScriptLoadingErrorLog();

  // A already feeds B, so B as an input of A would close a loop. Each refusal returns null, leaves
  // the would-be parent's inputs unchanged and adds one warning to the script loading log.
  EXPECT_EQ(b->AddReferenceChecked(a, 1, nullptr), nullptr);  // B as an input of A
  EXPECT_EQ(a->AddReferenceChecked(a, 2, nullptr), nullptr);  // A as its own input
  ASSERT_EQ(log.LogCount(), 2);
  EXPECT_EQ(log.GetLogEntry(0).GetErrorType(), ZPErrorLog::kWarning);
  EXPECT_TRUE(InputsOf(a).empty());

  // A second connection from A to B at another point runs in the same direction, so it is no
  // cycle: it is accepted and nothing is logged.
  ZPOperatorReference* second = a->AddReferenceChecked(b, 2, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(InputsOf(b), (std::vector<ZPOperator*>{a, a}));
  EXPECT_EQ(log.LogCount(), 2);

  // The two-operator form takes the input first and the consumer second: A feeds B, so (a, b) is 1
  // and (b, a) is 0. An operator is not its own parent, and a null operator gives 0.
  EXPECT_EQ(b->IsParentOf(a, b), 1);
  EXPECT_EQ(b->IsParentOf(b, a), 0);
  EXPECT_EQ(a->IsParentOf(a), 0);
  EXPECT_EQ(a->IsParentOf(nullptr, b), 0);
  // Had either refused reference been left behind, the wave would come back to A and list 1 again.
  a->Damage();
  EXPECT_EQ(flushes_, (OperatorIds{1, 2, 2}));
}

// The queries must visit each operator once rather than follow each path. There are only 82
// operators, but a walk over all the paths would in practice never finish.
TEST_F(OperatorGraphTest, GraphQueriesOnStackedDiamondsReturnAtOnce) {
  // 40 levels of two operators, each fed by both of the level below: 2^40 paths.
  GraphOperator* source = Make(1);
  std::vector<GraphOperator*> below{source, Make(2)};
  uint32_t id = 3;
  for (int level = 0; level < 40; ++level) {
    std::vector<GraphOperator*> row{Make(id), Make(id + 1)};
    id += 2;
    for (GraphOperator* parent : row) {
      Feed(below[0], parent, 1);
      Feed(below[1], parent, 2);
    }
    below = row;
  }
  GraphOperator* top = below[0];
  EXPECT_EQ(top->IsParentOf(source), 1);
  EXPECT_EQ(top->IsParentOf(top, source), 0);
  // A negative answer cannot stop early: every consumer above the source has to be ruled out.
  EXPECT_FALSE(source->IsInScope());
}

// Claims to define a scope for whatever reference it is asked about, so the test depends only on
// whether the search reaches it.
class ScopeOperator : public GraphOperator {
 public:
  using GraphOperator::GraphOperator;
  bool DefinesScopeFor(ZPOperatorReference&) override { return true; }
};

TEST_F(OperatorGraphTest, InScopeWhenAConsumerDownstreamDefinesAScope) {
  GraphOperator* a = Make(1);
  GraphOperator* b = Make(2);
  Feed(a, b, 1);
  EXPECT_FALSE(a->IsInScope());
  // Created directly because Make returns plain GraphOperators; it is given the fixture's lists so
  // that it records like the others.
  auto* scope = new ScopeOperator(3, &flushes_, &deleted_);
  Feed(b, scope, 1);
  // A is two steps away from the scope, through B, so the search must go beyond direct consumers.
  EXPECT_TRUE(a->IsInScope());
  EXPECT_TRUE(b->IsInScope());
}

// Keeps each delivered mask together with the workspace's dirty state at that moment, which lets a
// test check the order of marking and delivery.
class OperatorReceiver : public ZPNotificationHandler {
 public:
  OperatorReceiver() : ZPNotificationHandler(nullptr, 0) {}
  void Notification(uint32_t mask) override {
    masks.push_back(mask);
    dirtyAtDelivery.push_back(Host->IsWorkspaceDirty());
  }
  std::vector<uint32_t> masks;
  std::vector<uint8_t> dirtyAtDelivery;
};

TEST_F(OperatorGraphTest, ChannelChangedMarksDirtyThenPostsFinalOrInteractive) {
  GraphOperator* op = Make(1);
  OperatorReceiver receiver;
  ZPNotificationManager& notifications = app_->GetNotificationManager();
  // Creating the operator may have queued messages. They are delivered and dropped here so that
  // masks[0] belongs to the first ChannelChanged.
  notifications.ProcessNotifications();
  receiver.masks.clear();

  app_->SetWorkspaceDirty(0);
  // The cast chooses the ChannelHeader overload, since a bare null would not say which one is
  // meant. The last argument is 1 for a final change and 0 for one still in progress.
  op->ChannelChanged(static_cast<ChannelHeader*>(nullptr), 1);
  EXPECT_EQ(app_->IsWorkspaceDirty(), 1);
  // The queue is run after each change so that the two posts arrive as separate deliveries.
  notifications.ProcessNotifications();
  op->ChannelChanged(static_cast<ChannelHeader*>(nullptr), 0);
  notifications.ProcessNotifications();
  ASSERT_EQ(receiver.masks.size(), 2u);
  EXPECT_TRUE(receiver.masks[0] & kNotifyValuesChanged);
  EXPECT_FALSE(receiver.masks[0] & kNotifyValueChanging);
  EXPECT_TRUE(receiver.masks[1] & kNotifyValueChanging);
  EXPECT_EQ(receiver.dirtyAtDelivery[0], 1);
}

using OperatorCapture = WriterCapture;

// An operator with a root folder, whose name is what the save writes as the operator name. The
// null third argument means no list receives its deletion.
class RootedGraphOperator : public GraphOperator {
 public:
  RootedGraphOperator(uint32_t id, std::vector<uint32_t>* flushes)
      : GraphOperator(id, flushes, nullptr), root(nullptr, "Blur Layer", id) {
    root.SetOperator(this);
    SetRootChannel(&root);
  }
  ZPChannelFolder root;
};

TEST_F(OperatorGraphTest, MainSaveOfAnOperatorThatSavesNothing) {
  // The expected output is plain text, so the guard has to stay in force for both saves.
  ZPScriptManager::EncryptGuard plain(false);
  auto* op = new RootedGraphOperator(12, &flushes_);
  {
    OperatorCapture capture;
    EXPECT_EQ(op->MainSave(&capture.writer), 1);
    EXPECT_EQ(capture.Text(),
              "SetCurrentOperator 12\r\n"
              "\tOperatorEnabled on\r\n"
              "\tSetOperatorName \"Blur Layer\"\r\n"
              "\r\n"
              "\r\n");
  }
  // Saving must not leave this operator or its channels as the script manager's current ones, or
  // later script commands could apply to them.
  EXPECT_EQ(app_->GetScriptManager()->GetCurrentOperator(), nullptr);
  EXPECT_EQ(app_->GetScriptManager()->GetCurrentChannel(), nullptr);

  // A GUID and an output add their lines.
  const KWCGUID guid = KWCGUID::Nil();
  op->SetGUID(&guid);
  op->AddOutputInfo(std::make_unique<ZPOutputInfo>());
  OperatorCapture capture;
  EXPECT_EQ(op->MainSave(&capture.writer), 1);
  // The output's own block (its lines are the output's business) stands one level deeper.
  const std::string text = capture.Text();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // first output is number 1 in the script, although GetOutputInfo counts from 0.
  EXPECT_EQ(text.rfind("SetCurrentOperator 12\r\n"
                       "\tOperatorEnabled on\r\n"
                       "\tSetOperatorName \"Blur Layer\"\r\n"
                       "\tSetOperatorGUID {00000000-0000-0000-0000-000000000000}\r\n"
                       "\r\n"
                       "\tSetCurrentOutputInfo 1\r\n"
                       "\t\tOutputInfo.Info ",
                       0),
            0u);
  // The expected ending is exactly 20 characters long: 2 for the line break, 1 for the tab, 13 for
  // the word and 4 for the last two breaks.
  EXPECT_EQ(text.substr(text.size() - 20), "\r\n\tEndOutputInfo\r\n\r\n");
  op->DeleteThis();
}

TEST_F(OperatorGraphTest, GuidRules) {
  GraphOperator* op = Make(1);
  EXPECT_EQ(op->GetGUID(), nullptr);
  op->SetGUID(nullptr);
  EXPECT_EQ(op->GetGUID(), nullptr);
  op->GenerateGUID();
  ASSERT_NE(op->GetGUID(), nullptr);
  // The value is copied, not the pointer, so the later comparisons are against the old GUID even
  // if the operator changes its own in place.
  const KWCGUID first = *op->GetGUID();
  op->GenerateGUID();
  EXPECT_EQ(*op->GetGUID(), first);
  op->SetGUID(nullptr);
  EXPECT_EQ(*op->GetGUID(), first);
  const KWCGUID nil = KWCGUID::Nil();
  // A null pointer is ignored, but a nil GUID is a real value and replaces the existing one.
  op->SetGUID(&nil);
  EXPECT_EQ(*op->GetGUID(), nil);
}

TEST_F(OperatorGraphTest, DefaultsAndZeroFilledAllocation) {
  struct Extra : GraphOperator {
    using GraphOperator::GraphOperator;
    int32_t unset;  // set by no constructor
  };
  auto* op = new Extra(1, &flushes_, &deleted_);
  // Nothing assigns this member, so the zero comes from the memory the operator's allocation hands
  // out. Derived classes created with new rely on that.
  EXPECT_EQ(op->unset, 0);
  EXPECT_EQ(op->GetRenderID(), -1);
  EXPECT_EQ(op->GetRenderTag(), 0);
  EXPECT_EQ(op->IsTaggedForRendering(), 0);
  EXPECT_EQ(op->IsSelected(), 1);
  EXPECT_EQ(op->GetChannelEditStatus(static_cast<ChannelHeader*>(nullptr)), 139u);
  EXPECT_EQ(op->GetCapabilities(), 0u);
  // Odd starting values prove that the call writes both fields: 0 frames at rate 1, whatever time
  // is passed in.
  KWTimeValue offset{5.0, 5.0};
  op->GetDescendantFrameOffset(nullptr, KWTimeValue{3.0, 25.0}, &offset);
  EXPECT_EQ(offset.value, 0.0);
  EXPECT_EQ(offset.rate, 1.0);
  // Without keyframes the search returns the time it was given.
  EXPECT_EQ(op->GetNextKeyframe(12.5), 12.5);
  EXPECT_EQ(op->GetPrevKeyframe(12.5), 12.5);
  ASSERT_NE(op->GetKeySection(), nullptr);
  EXPECT_STREQ(op->GetKeySection()->name, "Operator");
  // Both operators return the same pointer, so the key section is shared rather than built for
  // each one. The Make(2) here is also the second entry in the operator count below.
  EXPECT_EQ(op->GetKeySection(), Make(2)->GetKeySection());
  EXPECT_EQ(List_Entries(&workspace_->GetOperatorList()), 2);
}

TEST_F(OperatorGraphTest, SlotDefaults) {
  GraphOperator* op = Make(1);
  // Both outputs start with values that differ from the defaults, so the checks show that they
  // were written.
  char name[8] = "x";
  int32_t out = 0;
  op->GetDynamicConnectionInfo(0, name, &out);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(out, 1);
  EXPECT_EQ(op->GetNumDynamicConnectionTypes(), 0);
  EXPECT_EQ(op->GetFirstPrimaryConnectionPoint(), 0u);
  EXPECT_EQ(op->InputAffectsOutput(7), 1);
  EXPECT_EQ(op->IsClipBoardEmpty(), 1);
  EXPECT_EQ(op->GetThingEnableState(nullptr), 1);
  EXPECT_EQ(op->HasMenu(), 0);
  EXPECT_EQ(GraphOperator::ShowChannelFlags(1), 0x1u);
  // Passing 0 keeps bit 0x1 and adds 0x10.
  EXPECT_EQ(GraphOperator::ShowChannelFlags(0), 0x11u);

  // Folder overloads reach the header overloads instead of calling themselves.
  ZPChannelFolder folder(nullptr, "f", 9);
  const ZPChannelFolder* constFolder = &folder;
  // An overload that called itself would recurse until the stack ran out, so merely returning is
  // part of the test.
  op->ChannelChanged(static_cast<const ZPChannelBase*>(constFolder), 1);
  EXPECT_EQ(op->Copy(nullptr, constFolder), 0);
  EXPECT_EQ(op->DuplicateStart(nullptr, &folder), 0);

  ZPRouteDesc route(op);
  std::unique_ptr<ZPView> view(op->CreateView(nullptr, &route, nullptr, 0));
  auto* operatorView = dynamic_cast<ZPOperatorView*>(view.get());
  ASSERT_NE(operatorView, nullptr);
  EXPECT_EQ(operatorView->GetOperator(), op);
  ASSERT_NE(view->GetRoute(), nullptr);
  // The view must hold a route object other than the caller's, which here is a local variable.
  EXPECT_NE(view->GetRoute(), &route);
}

TEST_F(OperatorGraphTest, SelectionReachesOutputsOnlyWhenAsked) {
  GraphOperator* op = Make(1);
  op->AddOutputInfo(std::make_unique<ZPOutputInfo>());
  op->SetSelected(1, 1);
  EXPECT_EQ(op->GetOutputInfo(0)->IsSelected(), 1);
  // With a second argument of 0 only the operator is deselected; its output keeps the 1 from the
  // call before.
  op->SetSelected(0, 0);
  EXPECT_EQ(op->IsSelected(), 0);
  EXPECT_EQ(op->GetOutputInfo(0)->IsSelected(), 1);
}

TEST_F(OperatorGraphTest, PalettesAreFoundByIdAndDeletedWithTheOperator) {
  GraphOperator* op = Make(1);
  auto* p7 = new ZPOperatorPalette(7);
  auto* p9 = new ZPOperatorPalette(9);
  op->AddViewPalette(p7);
  op->AddViewPalette(p9);
  EXPECT_EQ(op->FindPalette(9), p9);
  EXPECT_EQ(op->FindPalette(8), nullptr);
  // Removal only unlinks the palette. Ownership returns to the caller, which is why the test
  // deletes p9 itself.
  op->RemoveViewPalette(p9);
  EXPECT_EQ(op->FindPalette(9), nullptr);
  delete p9;
  op->DeleteThis();  // deletes p7; the address sanitizer would see a leak or a double free
  EXPECT_TRUE(WasDeleted(1));
  EXPECT_EQ(List_Entries(&workspace_->GetOperatorList()), 0);
}

TEST_F(OperatorGraphTest, ExecuteCommandFormatsWithoutALimitInTheCLocale) {
  GraphOperator* op = Make(1);
  // A name of 2000 characters would be cut short by a modest fixed-size buffer. The %.2f checks
  // that the decimal separator is a point.
  const std::string name(2000, 'x');
  op->ExecuteCommand(4, "SetName \"%s\" %.2f %d", name.c_str(), 1.5, 42);
  ASSERT_EQ(op->commands.size(), 1u);
  EXPECT_EQ(op->commands[0], "SetName \"" + name + "\" 1.50 42");
  EXPECT_EQ(op->nullReaders, 0);
}

// An operator with a trim range on its root folder.
class TrimOperator : public TestOperatorBase {
 public:
  // The flags make the root folder eligible for trimming; the end of the trim test clears
  // kEditable and the range then stays put.
  TrimOperator() : TestOperatorBase(40), root(nullptr, "root", 40) {
    root.SetOperator(this);
    root.flags |= ChannelHeader::kUseTimeBar | ChannelHeader::kSelectable |
                  ChannelHeader::kEditable;
    SetRootChannel(&root);
  }
  int32_t GetTrimInfo(ChannelHeader*, TrimInfo* info) override {
    *info = trim;
    return 1;
  }
  void SetTrimInfo(ChannelHeader*, TrimInfo* info) override { trim = *info; }
  // Records the final flag of each report, so a test can tell no report from one or several.
  void ChannelChanged(ChannelHeader*, int32_t final) override { finals.push_back(final); }

  TrimInfo trim;
  std::vector<int32_t> finals;
  ZPChannelFolder root;
};

// Times lose their fraction, so 20.9 becomes 20. An edge may not pass the other one: in at 70
// stops at 50, out at 3 stops at 10. Flag 0x1 also keeps the edges inside the media range, so in
// at 2 becomes 5, while without it 2 stands. Flag 0x2 locks the in point and 0x4 the out point,
// each without affecting the other edge.
TEST_F(OperatorGraphTest, TrimExtensionTable) {
  struct Case {
    const char* name;
    bool in;
    uint32_t flags;
    double time;
    int32_t wantIn, wantOut;
  };
  // Trim before each case: layer 10..50, media 5..60.
  const Case cases[] = {
      {"in moves", true, 0, 20.9, 20, 50},
      {"in clamps to out", true, 0, 70.0, 50, 50},
      {"in bounded by media", true, 0x1, 2.0, 5, 50},
      {"in free of media", true, 0, 2.0, 2, 50},
      {"in locked", true, 0x2, 20.0, 10, 50},
      {"out moves", false, 0, 30.5, 10, 30},
      {"out clamps to in", false, 0, 3.0, 10, 10},
      {"out bounded by media", false, 0x1, 80.0, 10, 60},
      {"out locked", false, 0x4, 30.0, 10, 50},
      {"out ignores in lock", false, 0x2, 30.0, 10, 30},
  };
  for (const Case& c : cases) {
    TrimOperator op;
    // The values are flags, layer in, layer out, media in and media out. A new operator for each
    // case keeps earlier reports out of finals.
    op.trim = TrimInfo{c.flags, 10, 50, 5, 60};
    if (c.in)
      ZPOperator::ExtendInPoints(&op.root, c.time);
    else
      ZPOperator::ExtendOutPoints(&op.root, c.time);
    EXPECT_EQ(op.trim.layerIn, c.wantIn) << c.name;
    EXPECT_EQ(op.trim.layerOut, c.wantOut) << c.name;
    // A locked edge reports nothing. Any other case reports one final change, even when the
    // requested time was clamped.
    const bool locked = (c.in && (c.flags & 0x2)) || (!c.in && (c.flags & 0x4));
    EXPECT_EQ(op.finals, locked ? std::vector<int32_t>{} : std::vector<int32_t>{1}) << c.name;
  }

  TrimOperator plain;
  plain.root.flags &= ~ChannelHeader::kEditable;
  plain.trim = TrimInfo{0, 10, 50, 5, 60};
  ZPOperator::ExtendInPoints(&plain.root, 20.0);
  EXPECT_EQ(plain.trim.layerIn, 10);
  // A null channel is accepted and does nothing; the test only has to get past this call.
  ZPOperator::ExtendInPoints(nullptr, 20.0);

  // The key-section action uses the route's frame.
  TrimOperator routed;
  routed.trim = TrimInfo{0, 10, 50, 5, 60};
  ZPRouteDesc route(&routed);
  // The operator reports no frame rate, so the route's frame is the global frame at rate 1.
  const KWTimeValue now{44.0, 1.0};
  Host->GetTimeManager()->SetGlobalTime(&now, 0);
  // The out point moves from 50 to frame 44, taken from the route.
  routed.ActionFunc(&route, ZPOperator::kExtendOutPoint, nullptr);
  EXPECT_EQ(routed.trim.layerOut, 44);
  // Without a route the frame is 0, so the in point goes from 10 to 0. The media start of 5 does
  // not hold it back because flag 0x1 is not set.
  routed.ActionFunc(nullptr, ZPOperator::kExtendInPoint, nullptr);
  EXPECT_EQ(routed.trim.layerIn, 0);
}

}  // namespace
