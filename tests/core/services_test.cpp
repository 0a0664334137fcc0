#include "core/services.h"

#include <gtest/gtest.h>

#include "core/notification_manager.h"
#include "platform/kw/time_value.h"

namespace {

// A host that answers from a few fields; whatever it does not hold answers null.
class FakeServices final : public ZPHostServices {
 public:
  ZPNotificationManager* GetNotificationManager() override { return &notifications; }
  ZPOperatorManager* GetOperatorManager() override { return nullptr; }
  ZPScriptManager* GetScriptManager() override { return nullptr; }
  ZPUndoManager* GetUndoManager() override { return nullptr; }
  ZPTimeManager* GetTimeManager() override { return nullptr; }
  ZPProcessManager* GetProcessManager() override { return nullptr; }
  ZPRouteManager* GetRouteManager() override { return nullptr; }
  ZPPreferenceManager* GetPreferenceManager() override { return nullptr; }
  ZPDescriptorManager* GetDescriptorManager() override { return nullptr; }
  ZPViewManager* GetViewManager() override { return nullptr; }
  ZPToolManager* GetToolManager() override { return nullptr; }
  Timeline* GetTimeline() override { return nullptr; }
  ZPAudio* GetAudio() override { return nullptr; }
  ZPWorkspace* GetCurrentWorkspace() override { return nullptr; }
  ZPWorkspace* CreateNewCurrentWorkspace() override { return nullptr; }
  void DirtyWorkspace() override { ++dirtied; }
  std::string GetWorkspaceName() override { return "shot"; }
  ZPFoldEntryList* GetRootList() override { return nullptr; }
  KWCHook* GetPreCurrentWorkspaceChangedHook() override { return nullptr; }
  double GetPlayRangeStart() override { return start; }
  double GetPlayRangeEnd() override { return end; }
  void SetPlayRange(double s, double e) override { start = s, end = e; }
  std::string GetTempFolder() override { return "/private/"; }
  int32_t GetUserInterface() override { return 1; }
  uint32_t GetUIRenderQuality() override { return 7; }
  bool GetGlobalTime(KWTimeValue* time) override {
    *time = KWTimeValue{12.0, 24.0};
    return true;
  }
  double GetTimelineFrame() override { return 5.0; }
  ZPOperator* GetDisplayOperator(double*) override { return nullptr; }
  void ShowRenderProgress(int32_t show) override { progress = show; }
  void AdvanceRenderProgress() override { ++steps; }
  KWKeySection* GetViewKeySection() override { return nullptr; }
  int32_t SaveWorkspace() override { return 1; }

  ZPNotificationManager notifications;
  int dirtied = 0;
  double start = 0.0;
  double end = -1.0;
  int32_t progress = 0;
  int steps = 0;
};

TEST(ServicesTest, EveryAccessorHasAnAnswerWithoutAnApplication) {
  ASSERT_EQ(GetHostServicesZP(), nullptr);
  EXPECT_EQ(NotificationManagerZP(), nullptr);
  EXPECT_EQ(OperatorManagerZP(), nullptr);
  EXPECT_EQ(ViewManagerZP(), nullptr);
  EXPECT_EQ(CurrentWorkspaceZP(), nullptr);
  EXPECT_EQ(CreateNewCurrentWorkspaceZP(), nullptr);
  EXPECT_EQ(RootListZP(), nullptr);
  EXPECT_EQ(ViewKeySectionZP(), nullptr);
  EXPECT_EQ(WorkspaceNameZP(), "");
  EXPECT_EQ(TempFolderZP(), "");
  EXPECT_EQ(PlayRangeStartZP(), 0.0);
  EXPECT_EQ(PlayRangeEndZP(), -1.0);
  EXPECT_EQ(UserInterfaceZP(), 0);
  EXPECT_EQ(UIRenderQualityZP(), 9u);
  EXPECT_EQ(TimelineFrameZP(), 0.0);
  EXPECT_EQ(SaveWorkspaceZP(), 0);
  double time = 3.0;
  EXPECT_EQ(DisplayOperatorZP(&time), nullptr);
  KWTimeValue global{1.0, 30.0};
  EXPECT_FALSE(GlobalTimeZP(&global));
  EXPECT_EQ(global.value, 1.0);
  // Commands without an application do nothing rather than fail.
  DirtyWorkspaceZP();
  SetPlayRangeZP(1.0, 2.0);
  ShowRenderProgressZP(1);
  AdvanceRenderProgressZP();
}

TEST(ServicesTest, RegisteredServicesAnswerUntilRemoved) {
  FakeServices fake;
  EXPECT_EQ(SetHostServicesZP(&fake), nullptr);
  EXPECT_EQ(NotificationManagerZP(), &fake.notifications);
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
  EXPECT_FALSE(GlobalTimeZP(nullptr));

  EXPECT_EQ(SetHostServicesZP(nullptr), &fake);
  EXPECT_EQ(NotificationManagerZP(), nullptr);
  EXPECT_EQ(PlayRangeEndZP(), -1.0);
}

}  // namespace
