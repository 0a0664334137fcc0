/*
 * Keeps one process-wide pointer to the registered ZPHostServices and turns each free accessor
 * into a call through it. An accessor loads the pointer once, tests it and calls on that same
 * copy; without a host it answers a fixed fallback or does nothing. The host is not owned, and
 * replacing the registration does not wait for calls under way, so the object must outlive any
 * call that has already loaded it.
 */
#include "core/services.h"

#include <atomic>

#include "platform/kw/time_value.h"

namespace {

// Written on the main thread at start-up and shut-down, read from any thread.
std::atomic<ZPHostServices*> gServices{nullptr};

// The acquire load pairs with the release half of the exchange in SetHostServicesZP: a thread that
// sees a new pointer also sees what the registering thread wrote to the object beforehand.
ZPHostServices* Services() { return gServices.load(std::memory_order_acquire); }

// Forwards to the registered services, or answers `fallback` without them.
template <class Result, class Call>
Result Ask(Call call, Result fallback) {
  // Kept in a local because a second load after the test could answer null if the registration
  // were removed in between.
  ZPHostServices* services = Services();
  return services ? call(*services) : fallback;
}

}  // namespace

ZPHostServices* SetHostServicesZP(ZPHostServices* services) {
  // One atomic step, so the pointer answered is exactly the one replaced; passing it back in
  // restores that registration.
  return gServices.exchange(services, std::memory_order_acq_rel);
}

ZPHostServices* GetHostServicesZP() { return Services(); }

// Type* is spelled out for Ask because a bare nullptr would make Result std::nullptr_t. For
// example, ZPAudio, AudioZP, GetAudio defines ZPAudio* AudioZP(), which answers s.GetAudio() or
// null.
#define ZP_SERVICE(Type, Name, Getter)                                              \
  Type* Name() {                                                                    \
    return Ask<Type*>([](ZPHostServices& s) { return s.Getter(); }, nullptr);       \
  }

// Nothing is cached here: each call asks the host again, so two calls may answer different
// pointers.
ZP_SERVICE(ZPNotificationManager, NotificationManagerZP, GetNotificationManager)
ZP_SERVICE(ZPOperatorManager, OperatorManagerZP, GetOperatorManager)
ZP_SERVICE(ZPScriptManager, ScriptManagerZP, GetScriptManager)
ZP_SERVICE(ZPUndoManager, UndoManagerZP, GetUndoManager)
ZP_SERVICE(ZPTimeManager, TimeManagerZP, GetTimeManager)
ZP_SERVICE(ZPProcessManager, ProcessManagerZP, GetProcessManager)
ZP_SERVICE(ZPRouteManager, RouteManagerZP, GetRouteManager)
ZP_SERVICE(ZPPreferenceManager, PreferenceManagerZP, GetPreferenceManager)
ZP_SERVICE(ZPDescriptorManager, DescriptorManagerZP, GetDescriptorManager)
ZP_SERVICE(ZPViewManager, ViewManagerZP, GetViewManager)
ZP_SERVICE(ZPToolManager, ToolManagerZP, GetToolManager)
ZP_SERVICE(Timeline, TimelineZP, GetTimeline)
ZP_SERVICE(ZPAudio, AudioZP, GetAudio)
ZP_SERVICE(ZPWorkspace, CurrentWorkspaceZP, GetCurrentWorkspace)
ZP_SERVICE(ZPWorkspace, CreateNewCurrentWorkspaceZP, CreateNewCurrentWorkspace)
ZP_SERVICE(ZPFoldEntryList, RootListZP, GetRootList)
ZP_SERVICE(KWCHook, PreCurrentWorkspaceChangedHookZP, GetPreCurrentWorkspaceChangedHook)
ZP_SERVICE(KWKeySection, ViewKeySectionZP, GetViewKeySection)

#undef ZP_SERVICE

void DirtyWorkspaceZP() {
  if (ZPHostServices* services = Services()) services->DirtyWorkspace();
}

std::string WorkspaceNameZP() {
  return Ask<std::string>([](ZPHostServices& s) { return s.GetWorkspaceName(); }, {});
}

double PlayRangeStartZP() {
  return Ask<double>([](ZPHostServices& s) { return s.GetPlayRangeStart(); }, 0.0);
}

double PlayRangeEndZP() {
  // The end lies before the start's fallback of 0, which marks the range as empty; 0 here would
  // look like a range that begins and ends on frame 0.
  return Ask<double>([](ZPHostServices& s) { return s.GetPlayRangeEnd(); }, -1.0);
}

void SetPlayRangeZP(double start, double end) {
  if (ZPHostServices* services = Services()) services->SetPlayRange(start, end);
}

std::string TempFolderZP() {
  return Ask<std::string>([](ZPHostServices& s) { return s.GetTempFolder(); }, {});
}

int32_t UserInterfaceZP() {
  return Ask<int32_t>([](ZPHostServices& s) { return s.GetUserInterface(); }, 0);
}

uint32_t UIRenderQualityZP() {
  return Ask<uint32_t>([](ZPHostServices& s) { return s.GetUIRenderQuality(); }, 9u);
}

bool GlobalTimeZP(KWTimeValue* time) {
  ZPHostServices* services = Services();
  // The tests run left to right, so the host is asked only when there is a place to write the
  // time.
  return services && time && services->GetGlobalTime(time);
}

ZPOperator* DisplayOperatorZP(double* time) {
  // Unlike in GlobalTimeZP, `time` is passed on untested, so a null reaches the host.
  return Ask<ZPOperator*>([time](ZPHostServices& s) { return s.GetDisplayOperator(time); },
                          nullptr);
}

void ShowRenderProgressZP(int32_t show) {
  if (ZPHostServices* services = Services()) services->ShowRenderProgress(show);
}

void ShowOperatorZP(ZPRouteDesc* route, uint32_t flags, bool timeline) {
  if (ZPHostServices* services = Services()) services->ShowOperator(route, flags, timeline);
}

void OperatorDeletedZP(ZPOperator* op) {
  if (ZPHostServices* services = Services()) services->OperatorDeleted(op);
}

void MeshChangedZP(ZPOperator* op, int32_t built) {
  if (ZPHostServices* services = Services()) services->MeshChanged(op, built);
}

void UpdateApplicationMenuZP() {
  if (ZPHostServices* services = Services()) services->UpdateApplicationMenu();
}

int32_t ProcessorCountZP() {
  // The fallback is 1, not 0, so a caller that divides work by the count still has one processor.
  return Ask<int32_t>([](ZPHostServices& s) { return s.GetProcessorCount(); }, 1);
}

int32_t OpenFileCommandZP(int32_t reserved) {
  return Ask<int32_t>([reserved](ZPHostServices& s) { return s.OpenFileCommand(reserved); }, 0);
}

int32_t RunApplicationCommandZP(uint32_t command) {
  return Ask<int32_t>([command](ZPHostServices& s) { return s.RunApplicationCommand(command); },
                      0);
}

int32_t RamDisplayZP() {
  return Ask<int32_t>([](ZPHostServices& s) { return s.GetRamDisplay(); }, 0);
}

void AdvanceRenderProgressZP() {
  if (ZPHostServices* services = Services()) services->AdvanceRenderProgress();
}

int32_t SaveWorkspaceZP() {
  // A 0 does not tell a failed save from a missing host.
  return Ask<int32_t>([](ZPHostServices& s) { return s.SaveWorkspace(); }, 0);
}

int32_t IsPanPendingZP() {
  return Ask<int32_t>([](ZPHostServices& s) { return s.IsPanPending(); }, 0);
}

void ResetPanPendingZP() {
  if (ZPHostServices* services = Services()) services->ResetPanPending();
}

void SetPrePanToolsZP(int32_t remember) {
  if (ZPHostServices* services = Services()) services->SetPrePanTools(remember);
}

double TimelineFrameZP() {
  return Ask<double>([](ZPHostServices& s) { return s.GetTimelineFrame(); }, 0.0);
}

double CurrentFrameZP() {
  return Ask<double>([](ZPHostServices& s) { return s.GetCurrentFrame(); }, 0.0);
}

std::string WorkspaceFullNameZP() {
  ZPHostServices* services = Services();
  // The same single load and test as in Ask, written out; an empty string can mean an unsaved
  // workspace or no host.
  return services ? services->GetWorkspaceFullName() : std::string();
}

int32_t WorkspaceModifiedZP() {
  ZPHostServices* services = Services();
  return services ? services->IsWorkspaceModified() : 0;
}

int32_t PickColorZP(KWFloatRGB* colour, int32_t bitmapType, int32_t channels) {
  ZPHostServices* services = Services();
  // A null colour answers 0 without opening the picker, the same answer as a cancelled pick.
  return services && colour ? services->PickColor(colour, bitmapType, channels) : 0;
}
