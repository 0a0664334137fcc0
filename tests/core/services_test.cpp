/*
 * Checks the free functions ending in ZP in two states: with no host registered, where each has a
 * fixed fallback answer, and with a FakeServices object registered through SetHostServicesZP,
 * where each has to reach its matching virtual. Getters are checked by the address or value they
 * return, commands by the fields they change in the fake. Registration is state that outlives a
 * test, so the first test needs to start with no host and the second removes its own before the
 * fake goes out of scope.
 */
#include "core/services.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "core/notification_manager.h"
#include "platform/kw/time_value.h"

namespace {

// A host that answers from a few fields. Managers it does not hold answer distinct addresses
// of its own that nobody dereferences, so that an accessor that asks the wrong getter shows.
class FakeServices final : public ZPHostServices {
 public:
  // The index picks a 16-byte row of tags whatever T is, so index 3 lies 48 bytes past index 0.
  // Rows run from 0 to 17; a further getter needs an unused index and a longer array, or two
  // getters would answer the same address and a mix-up between them would go unnoticed.
  template <class T>
  T* Tag(int index) {
    return reinterpret_cast<T*>(&tags[index]);
  }
  // This one is a real object rather than a tag, so the test compares its address with that of the
  // member.
  ZPNotificationManager* GetNotificationManager() override { return &notifications; }
  ZPOperatorManager* GetOperatorManager() override { return Tag<ZPOperatorManager>(0); }
  ZPScriptManager* GetScriptManager() override { return Tag<ZPScriptManager>(1); }
  ZPUndoManager* GetUndoManager() override { return Tag<ZPUndoManager>(2); }
  ZPTimeManager* GetTimeManager() override { return Tag<ZPTimeManager>(3); }
  ZPProcessManager* GetProcessManager() override { return Tag<ZPProcessManager>(4); }
  ZPRouteManager* GetRouteManager() override { return Tag<ZPRouteManager>(5); }
  ZPPreferenceManager* GetPreferenceManager() override { return Tag<ZPPreferenceManager>(6); }
  ZPDescriptorManager* GetDescriptorManager() override { return Tag<ZPDescriptorManager>(7); }
  ZPViewManager* GetViewManager() override { return Tag<ZPViewManager>(8); }
  ZPToolManager* GetToolManager() override { return Tag<ZPToolManager>(9); }
  Timeline* GetTimeline() override { return Tag<Timeline>(10); }
  ZPAudio* GetAudio() override { return Tag<ZPAudio>(11); }
  ZPWorkspace* GetCurrentWorkspace() override { return Tag<ZPWorkspace>(12); }
  ZPWorkspace* CreateNewCurrentWorkspace() override { return Tag<ZPWorkspace>(13); }
  void DirtyWorkspace() override { ++dirtied; }
  std::string GetWorkspaceName() override { return "shot"; }
  ZPFoldEntryList* GetRootList() override { return Tag<ZPFoldEntryList>(14); }
  KWCHook* GetPreCurrentWorkspaceChangedHook() override { return Tag<KWCHook>(15); }
  double GetPlayRangeStart() override { return start; }
  double GetPlayRangeEnd() override { return end; }
  void SetPlayRange(double s, double e) override { start = s, end = e; }
  std::string GetTempFolder() override { return "/private/"; }
  int32_t GetUserInterface() override { return 1; }
  uint32_t GetUIRenderQuality() override { return 7; }
  // Writes through the pointer without a check, so the null case in the registered test depends on
  // GlobalTimeZP answering false before it gets here.
  bool GetGlobalTime(KWTimeValue* time) override {
    *time = KWTimeValue{12.0, 24.0};
    return true;
  }
  double GetTimelineFrame() override { return 5.0; }
  // Adds to the caller's value instead of replacing it, which shows that the pointer is passed on
  // with its content intact: 3.0 has to come back as 103.0, not 100.0.
  ZPOperator* GetDisplayOperator(double* time) override {
    *time += 100.0;
    return Tag<ZPOperator>(16);
  }
  void ShowRenderProgress(int32_t show) override { progress = show; }
  void AdvanceRenderProgress() override { ++steps; }
  KWKeySection* GetViewKeySection() override { return Tag<KWKeySection>(17); }
  int32_t SaveWorkspace() override { return 1; }
  int32_t IsPanPending() override { return panPending; }
  void ResetPanPending() override { panPending = 0; }
  void SetPrePanTools(int32_t remember) override { prePan = remember; }
  void ShowOperator(ZPRouteDesc* route, uint32_t flags, bool timeline) override {
    shown = route;
    shownFlags = flags;
    shownInTimeline = timeline;
  }
  void OperatorDeleted(ZPOperator* op) override { deleted = op; }
  void UpdateApplicationMenu() override { ++menuUpdates; }

  ZPNotificationManager notifications;
  // The cast pointers are suitably aligned in every row as long as max_align_t asks for no more
  // than 16 bytes, the size of a row.
  alignas(std::max_align_t) unsigned char tags[18][16] = {};
  int dirtied = 0;
  // The range starts out equal to the fallback answers 0.0 and -1.0, so a test has to set another
  // range before reading it can tell the fake from having no host.
  double start = 0.0;
  double end = -1.0;
  int32_t progress = 0;
  int steps = 0;
  // Starts non-zero because the fallback answer is 0; the reset is then visible as a change from 1
  // to 0.
  int32_t panPending = 1;
  // Neither 0 nor 1, so that both values the test passes show up as a change.
  int32_t prePan = -1;
  ZPRouteDesc* shown = nullptr;
  uint32_t shownFlags = 0;
  bool shownInTimeline = false;
  ZPOperator* deleted = nullptr;
  int menuUpdates = 0;
};

// Pins the fallback answers that callers get when no host is registered: null for pointers, zero
// or empty for most values, and -1.0 and 9 for the two exceptions.
TEST(ServicesTest, EveryAccessorHasAnAnswerWithoutAnApplication) {
  // An ASSERT, since a host left registered by another test would make every expectation below
  // meaningless.
  ASSERT_EQ(GetHostServicesZP(), nullptr);
  EXPECT_EQ(NotificationManagerZP(), nullptr);
  EXPECT_EQ(OperatorManagerZP(), nullptr);
  EXPECT_EQ(ScriptManagerZP(), nullptr);
  EXPECT_EQ(UndoManagerZP(), nullptr);
  EXPECT_EQ(TimeManagerZP(), nullptr);
  EXPECT_EQ(ProcessManagerZP(), nullptr);
  EXPECT_EQ(RouteManagerZP(), nullptr);
  EXPECT_EQ(PreferenceManagerZP(), nullptr);
  EXPECT_EQ(DescriptorManagerZP(), nullptr);
  EXPECT_EQ(ViewManagerZP(), nullptr);
  EXPECT_EQ(ToolManagerZP(), nullptr);
  EXPECT_EQ(TimelineZP(), nullptr);
  EXPECT_EQ(AudioZP(), nullptr);
  EXPECT_EQ(CurrentWorkspaceZP(), nullptr);
  EXPECT_EQ(CreateNewCurrentWorkspaceZP(), nullptr);
  EXPECT_EQ(RootListZP(), nullptr);
  EXPECT_EQ(PreCurrentWorkspaceChangedHookZP(), nullptr);
  EXPECT_EQ(ViewKeySectionZP(), nullptr);
  EXPECT_EQ(IsPanPendingZP(), 0);
  EXPECT_EQ(WorkspaceNameZP(), "");
  EXPECT_EQ(TempFolderZP(), "");
  EXPECT_EQ(PlayRangeStartZP(), 0.0);
  // The end lies below the start of 0.0, so the fallback is not a range of one frame at zero.
  EXPECT_EQ(PlayRangeEndZP(), -1.0);
  EXPECT_EQ(UserInterfaceZP(), 0);
  EXPECT_EQ(UIRenderQualityZP(), 9u);
  EXPECT_EQ(TimelineFrameZP(), 0.0);
  EXPECT_EQ(SaveWorkspaceZP(), 0);
  double time = 3.0;
  EXPECT_EQ(DisplayOperatorZP(&time), nullptr);
  // A false answer has to leave the caller's time as it was, hence a starting value that is not
  // zero.
  KWTimeValue global{1.0, 30.0};
  EXPECT_FALSE(GlobalTimeZP(&global));
  EXPECT_EQ(global.value, 1.0);
  // Commands without an application do nothing rather than fail.
  DirtyWorkspaceZP();
  SetPlayRangeZP(1.0, 2.0);
  ShowRenderProgressZP(1);
  AdvanceRenderProgressZP();
  ResetPanPendingZP();
  SetPrePanToolsZP(1);
  ShowOperatorZP(nullptr, 1, true);
  OperatorDeletedZP(nullptr);
  UpdateApplicationMenuZP();
}

// Uses EXPECT rather than ASSERT throughout, so that a failed check still lets the test run on to
// the removal at the end; otherwise the registered pointer would outlive the local fake.
TEST(ServicesTest, RegisteredServicesAnswerUntilRemoved) {
  FakeServices fake;
  // Registering returns the host that was there before, here none.
  EXPECT_EQ(SetHostServicesZP(&fake), nullptr);
  EXPECT_EQ(NotificationManagerZP(), &fake.notifications);
  EXPECT_EQ(OperatorManagerZP(), fake.Tag<ZPOperatorManager>(0));
  EXPECT_EQ(ScriptManagerZP(), fake.Tag<ZPScriptManager>(1));
  EXPECT_EQ(UndoManagerZP(), fake.Tag<ZPUndoManager>(2));
  EXPECT_EQ(TimeManagerZP(), fake.Tag<ZPTimeManager>(3));
  EXPECT_EQ(ProcessManagerZP(), fake.Tag<ZPProcessManager>(4));
  EXPECT_EQ(RouteManagerZP(), fake.Tag<ZPRouteManager>(5));
  EXPECT_EQ(PreferenceManagerZP(), fake.Tag<ZPPreferenceManager>(6));
  EXPECT_EQ(DescriptorManagerZP(), fake.Tag<ZPDescriptorManager>(7));
  EXPECT_EQ(ViewManagerZP(), fake.Tag<ZPViewManager>(8));
  EXPECT_EQ(ToolManagerZP(), fake.Tag<ZPToolManager>(9));
  EXPECT_EQ(TimelineZP(), fake.Tag<Timeline>(10));
  EXPECT_EQ(AudioZP(), fake.Tag<ZPAudio>(11));
  EXPECT_EQ(CurrentWorkspaceZP(), fake.Tag<ZPWorkspace>(12));
  EXPECT_EQ(CreateNewCurrentWorkspaceZP(), fake.Tag<ZPWorkspace>(13));
  EXPECT_EQ(RootListZP(), fake.Tag<ZPFoldEntryList>(14));
  EXPECT_EQ(PreCurrentWorkspaceChangedHookZP(), fake.Tag<KWCHook>(15));
  EXPECT_EQ(ViewKeySectionZP(), fake.Tag<KWKeySection>(17));
  double time = 3.0;
  EXPECT_EQ(DisplayOperatorZP(&time), fake.Tag<ZPOperator>(16));
  EXPECT_EQ(time, 103.0);
  EXPECT_EQ(UserInterfaceZP(), 1);
  EXPECT_EQ(SaveWorkspaceZP(), 1);
  EXPECT_EQ(WorkspaceNameZP(), "shot");
  EXPECT_EQ(TempFolderZP(), "/private/");
  EXPECT_EQ(UIRenderQualityZP(), 7u);
  EXPECT_EQ(TimelineFrameZP(), 5.0);
  SetPlayRangeZP(10.0, 20.0);
  EXPECT_EQ(PlayRangeStartZP(), 10.0);
  EXPECT_EQ(PlayRangeEndZP(), 20.0);
  DirtyWorkspaceZP();
  EXPECT_EQ(fake.dirtied, 1);
  ShowRenderProgressZP(1);
  AdvanceRenderProgressZP();
  EXPECT_EQ(fake.progress, 1);
  EXPECT_EQ(fake.steps, 1);
  KWTimeValue global{};
  EXPECT_TRUE(GlobalTimeZP(&global));
  EXPECT_EQ(global.value, 12.0);
  // The fake is still registered and would answer true, so this false comes from the null argument
  // alone.
  EXPECT_FALSE(GlobalTimeZP(nullptr));
  EXPECT_EQ(IsPanPendingZP(), 1);
  ResetPanPendingZP();
  EXPECT_EQ(IsPanPendingZP(), 0);
  SetPrePanToolsZP(1);
  EXPECT_EQ(fake.prePan, 1);
  SetPrePanToolsZP(0);
  EXPECT_EQ(fake.prePan, 0);
  // Row 0 also stands for the operator manager, but here the address is only passed through and
  // compared, so sharing it does no harm.
  auto* route = fake.Tag<ZPRouteDesc>(0);
  ShowOperatorZP(route, 6, true);
  EXPECT_EQ(fake.shown, route);
  EXPECT_EQ(fake.shownFlags, 6u);
  EXPECT_TRUE(fake.shownInTimeline);
  auto* op = fake.Tag<ZPOperator>(1);
  OperatorDeletedZP(op);
  EXPECT_EQ(fake.deleted, op);
  UpdateApplicationMenuZP();
  EXPECT_EQ(fake.menuUpdates, 1);

  // Removal hands back the fake, and the accessors return to their fallbacks: the range end reads
  // -1.0 again although the fake still holds 20.0.
  EXPECT_EQ(SetHostServicesZP(nullptr), &fake);
  EXPECT_EQ(NotificationManagerZP(), nullptr);
  EXPECT_EQ(PlayRangeEndZP(), -1.0);
}

}  // namespace
