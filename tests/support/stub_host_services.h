/*
 * Gives each host service a default answer, so that a test double has to override just the calls
 * its subject makes. Calls that hand out objects answer null and calls that act do nothing, so no
 * state is kept from one call to the next. Code run against it must cope with null managers unless
 * the derived class supplies them.
 */
#pragma once

#include <cstdint>
#include <string>

#include "core/services.h"

// A host with no services: every manager is missing, no workspace is open, nothing is shown.
// Tests derive from it and answer only what the code under test asks for.
class StubHostServices : public ZPHostServices {
 public:
  ZPNotificationManager* GetNotificationManager() override { return nullptr; }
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
  // Answers null as well, so asking for a new workspace does not change what GetCurrentWorkspace()
  // says.
  ZPWorkspace* CreateNewCurrentWorkspace() override { return nullptr; }
  void DirtyWorkspace() override {}
  std::string GetWorkspaceName() override { return ""; }
  ZPFoldEntryList* GetRootList() override { return nullptr; }
  KWCHook* GetPreCurrentWorkspaceChangedHook() override { return nullptr; }
  double GetPlayRangeStart() override { return 0.0; }
  double GetPlayRangeEnd() override { return 0.0; }
  // The range is dropped: GetPlayRangeStart() and GetPlayRangeEnd() still answer 0.0 afterwards.
  void SetPlayRange(double, double) override {}
  std::string GetTempFolder() override { return ""; }
  int32_t GetUserInterface() override { return 0; }
  // The one number here that is not zero.
  uint32_t GetUIRenderQuality() override { return 9; }
  // The time passed in is not written, so a caller may use it only after a true answer.
  bool GetGlobalTime(KWTimeValue*) override { return false; }
  double GetTimelineFrame() override { return 0.0; }
  ZPOperator* GetDisplayOperator(double*) override { return nullptr; }
  void ShowRenderProgress(int32_t) override {}
  void AdvanceRenderProgress() override {}
  KWKeySection* GetViewKeySection() override { return nullptr; }
  int32_t SaveWorkspace() override { return 0; }
};
