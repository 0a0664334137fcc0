/*
 * Adapts the application object to the services interface that lower layers call, so they can
 * reach its managers and state without including its header. Most calls go straight to the
 * application and return its answer. The others turn a reference into a pointer, go one step
 * further into the view manager, time manager or timeline, or supply a fallback when that object
 * is absent. The adapter holds no state beyond its reference to the application, so each answer
 * reflects the moment of the call.
 */
#include "app/host_services.h"

#include <cmath>

#include "app/host_app.h"
#include "core/services.h"
#include "palettes/color_picker.h"
#include "platform/kw/time_value.h"
#include "timeline/timeline.h"
#include "tracker/tracker_palette.h"
#include "viewer/time_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

class HostAppServices final : public ZPHostServices {
 public:
  explicit HostAppServices(ZPHostApp& app) : app_(app) {}

  ZPNotificationManager* GetNotificationManager() override {
    // The application hands this manager out by reference, so the pointer is never null, unlike
    // the managers passed on as pointers, which are tested below before use.
    return &app_.GetNotificationManager();
  }
  ZPOperatorManager* GetOperatorManager() override { return app_.GetOperatorManager(); }
  ZPScriptManager* GetScriptManager() override { return app_.GetScriptManager(); }
  ZPUndoManager* GetUndoManager() override { return app_.GetUndoManager(); }
  ZPTimeManager* GetTimeManager() override { return app_.GetTimeManager(); }
  ZPProcessManager* GetProcessManager() override { return app_.GetProcessManager(); }
  ZPRouteManager* GetRouteManager() override { return app_.GetRouteManager(); }
  ZPPreferenceManager* GetPreferenceManager() override { return app_.GetPreferenceManager(); }
  ZPDescriptorManager* GetDescriptorManager() override { return app_.GetDescriptorManager(); }
  char* GetDirectoryPreference(int32_t index) override { return app_.GetDirectorySetting(index); }
  ZPViewManager* GetViewManager() override { return app_.GetViewManager(); }
  ZPToolManager* GetToolManager() override { return app_.GetToolManager(); }
  Timeline* GetTimeline() override { return app_.GetTimeline(); }
  ZPAudio* GetAudio() override { return app_.GetAudio(); }

  ZPWorkspace* GetCurrentWorkspace() override { return app_.GetCurrentWorkspace(); }
  ZPWorkspace* CreateNewCurrentWorkspace() override { return app_.CreateNewCurrentWorkspace(); }
  void DirtyWorkspace() override { app_.DirtyWorkspace(); }
  std::string GetWorkspaceName() override { return app_.GetWorkspaceName(); }
  ZPFoldEntryList* GetRootList() override { return app_.GetRootList(); }
  KWCHook* GetPreCurrentWorkspaceChangedHook() override {
    return &app_.GetPreCurrentWorkspaceChangedHook();
  }

  double GetPlayRangeStart() override { return app_.GetPlayRangeStart(); }
  double GetPlayRangeEnd() override { return app_.GetPlayRangeEnd(); }
  void SetPlayRange(double start, double end) override { app_.SetPlayRange(start, end); }
  std::string GetTempFolder() override { return app_.GetTempFolder(); }
  int32_t GetUserInterface() override { return app_.GetUserInterface(); }
  uint32_t GetUIRenderQuality() override { return app_.GetUIGlobalOptions().GetQuality(); }

  // With no time manager the answer is false and `*time` is left as it was, so callers must test
  // the result before reading it.
  bool GetGlobalTime(KWTimeValue* time) override {
    ZPTimeManager* manager = app_.GetTimeManager();
    if (!manager) return false;
    manager->GetGlobalTime(time);
    return true;
  }

  double GetTimelineFrame() override {
    Timeline* timeline = app_.GetTimeline();
    return timeline ? timeline->GetCurrentFrame() : 0.0;
  }

  // Asks the time manager, where GetTimelineFrame asks the timeline, so the two need not agree.
  double GetCurrentFrame() override {
    ZPTimeManager* manager = app_.GetTimeManager();
    if (!manager) return 0.0;
    // Starting from zeros keeps the value defined even if GetTime writes nothing.
    KWTimeValue time{0.0, 0.0};
    manager->GetTime(&time);
    // NaN and infinity become 0.0, so callers get a finite frame on every path.
    return std::isfinite(time.value) ? time.value : 0.0;
  }

  // Null means no view manager, no current view, or a view that shows no operator. In the first
  // two cases `*time` is not written.
  ZPOperator* GetDisplayOperator(double* time) override {
    ZPViewManager* views = app_.GetViewManager();
    ZPView* view = views ? views->GetCurrentView() : nullptr;
    return view ? view->GetDisplayOperator(time) : nullptr;
  }

  void ShowRenderProgress(int32_t show) override {
    if (ZPViewManager* views = app_.GetViewManager()) views->Info_ToggleProgress(show);
  }

  // An untitled workspace is saved through the Save As dialog.
  int32_t SaveWorkspace() override {
    // The local string owns the characters passed to SaveWorkspace, so the pointer stays valid for
    // the whole call even if the application changes its own name meanwhile.
    const std::string path = app_.GetWorkspaceFullName();
    return app_.SaveWorkspace(path.empty() ? nullptr : path.c_str());
  }

  std::string GetWorkspaceFullName() override { return app_.GetWorkspaceFullName(); }
  int32_t IsWorkspaceModified() override { return app_.IsWorkspaceDirty() ? 1 : 0; }
  // The only service that bypasses the application object: the picker is a free function.
  int32_t PickColor(KWFloatRGB* colour, int32_t bitmapType, int32_t channels) override {
    return ColorPickerZP(colour, bitmapType, channels);
  }

  KWKeySection* GetViewKeySection() override {
    ZPViewManager* views = app_.GetViewManager();
    return views ? views->GetKeySection() : nullptr;
  }

  void AdvanceRenderProgress() override {
    if (ZPViewManager* views = app_.GetViewManager()) views->Info_AdvanceProgress();
  }

  int32_t IsPanPending() override { return app_.IsPanPending(); }
  void ResetPanPending() override { app_.ResetPanPending(); }
  void SetPrePanTools(int32_t remember) override { app_.SetPrePanTools(remember); }
  void ShowOperator(ZPRouteDesc* route, uint32_t flags, bool timeline) override {
    if (ZPViewManager* views = app_.GetViewManager()) views->ShowOperator(route, flags, timeline);
  }

  // The notice is dropped when either the view manager or its tracker palette is absent.
  void TrackerChannelChanged(ZPChannelBase* channel, int32_t notify) override {
    ZPViewManager* views = app_.GetViewManager();
    if (ZPTrackerPalette* tracker = views ? views->GetTrackerPalette() : nullptr)
      tracker->ChannelChanged(channel, notify);
  }
  void OperatorDeleted(ZPOperator* op) override {
    if (ZPViewManager* views = app_.GetViewManager()) views->JustDeleted(op);
  }

  void MeshChanged(ZPOperator* op, int32_t built) override {
    if (ZPViewManager* views = app_.GetViewManager()) views->MeshChanged(op, built);
  }

  void UpdateApplicationMenu() override { app_.UpdateMenu(); }
  int32_t GetRamDisplay() override { return app_.GetRamDisplay(); }
  int32_t GetProcessorCount() override { return app_.GetProcessorCount(); }
  int32_t OpenFileCommand(int32_t reserved) override { return app_.OnFileOpen(reserved); }
  // The answer is 1 whatever the command did, so it says nothing about success.
  int32_t RunApplicationCommand(uint32_t command) override {
    app_.ActionHandler(command, nullptr);
    return 1;
  }
  KWKeySection* GetApplicationKeySection() override { return app_.GetHostKeySection(); }

 private:
  // Not owned. The application must outlive this object, because the calls go through this
  // reference.
  ZPHostApp& app_;
};

}  // namespace

// The caller owns the result and must destroy it, or at least stop using it, before `app` goes
// away.
std::unique_ptr<ZPHostServices> MakeHostServicesZP(ZPHostApp& app) {
  return std::make_unique<HostAppServices>(app);
}
