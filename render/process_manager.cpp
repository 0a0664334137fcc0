/*
 * Queues renders by rank and runs them one after another within a job, telling each owner the
 * outcome. JobRun takes the head of the queue, RenderOne renders it under the run's control, and
 * the instruction removes itself from the queue when it finishes. Pause and Abort can arrive from
 * inside a render, through the interface pump or a callback, so they mark the control as aborted
 * and report at once, while the render itself returns later. The current instruction is held by a
 * second reference for as long as it renders.
 */
#include "render/process_manager.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

#include "core/data_base.h"
#include "core/services.h"
#include "platform/kw/boundary.h"
#include "platform/kw/clock.h"
#include "render/process_control.h"
#include "render/process_node.h"

namespace {
ZPProcessManager* gManager = nullptr;
// What a failed render stopped, for the user.
constexpr char kRenderWork[] = "a render";
}  // namespace

ZPProcessInstruction::ZPProcessInstruction(ZPProcessNode& node, ZPResultDesc& desc)
    : stopwatch_(GetTimeKW()), desc_(desc), node_(&node) {}

ZPProcessInstruction::~ZPProcessInstruction() = default;

int32_t ZPProcessInstruction::Elapsed() const {
  const int64_t elapsed = GetTimeKW() - stopwatch_;
  // A clock that went backwards gives 0, and a span beyond the 32-bit range gives its maximum
  // instead of wrapping to a negative number.
  return static_cast<int32_t>(
      std::clamp<int64_t>(elapsed, 0, std::numeric_limits<int32_t>::max()));
}

bool ZPProcessInstruction::GetResult(ZPProcessControl& control) {
  // Restarted for each attempt, so a paused instruction that runs again does not count its earlier
  // run or its wait.
  stopwatch_ = GetTimeKW();
  beingProcessed_ = true;
  control.SetMinimumRunTime(minimumRunTime_);
  node_->GetResult(&control, desc_);
  // A pause or an abort has reported itself already and left the flag as it wanted.
  if (control.IsAborted())
    return true;
  // Removed before the callback, so that ProcessingDone may queue this same instruction again
  // without being refused as a duplicate. The manager's current_ keeps the object alive after the
  // queue lets go of it.
  if (ZPProcessManager* manager = ZPProcessManager::GetManager())
    manager->RemoveCurrentInstructionFromList();
  ProcessingDone(kDone, Elapsed());
  beingProcessed_ = false;
  return false;
}

void ZPProcessInstruction::Pause() {
  ProcessingDone(kPaused, Elapsed());
  beingProcessed_ = false;
}

void ZPProcessInstruction::Abort() {
  ProcessingDone(kAborted, Elapsed());
  beingProcessed_ = false;
}

void ZPProcessInstruction::UseDefaultMinimumRunTime() {
  if (ZPProcessManager* manager = ZPProcessManager::GetManager())
    minimumRunTime_ = manager->GetSuggestedMinimumRunTime();
}

// Ranks do not follow the numeric order of the priorities: 2 gives 1100 and so runs before 1,
// which gives 900.
int32_t ZPProcessManager::RankOf(int32_t priority) {
  switch (priority) {
    case 0: return 1200;
    case 1: return 900;
    case 2: return 1100;
    case 3: return 800;
    case 4: return 1000;
    default: return 500;
  }
}

ZPProcessManager::ZPProcessManager() {
  // Both pointers start at the private values, so the accessors can dereference them without a
  // check even when the database yields no entry.
  suggestedMinimumRunTime_ = &ownSuggestedMinimumRunTime_;
  degradationEnabled_ = &ownDegradationEnabled_;
  if (ZPDataBase* db = ZPDataBase::GetApplicationDataBase()) {
    const ZPClassID id = ClassID();
    if (int32_t* value = db->FindOrAddEntry<long>(SuperClassID(), &id, ClassName(),
                                                  "SuggestedMinimumRunTime", 100))
      suggestedMinimumRunTime_ = value;
    if (int* value = db->FindOrAddEntry<int>(SuperClassID(), &id, ClassName(),
                                             "DegradationEnabled", 1))
      degradationEnabled_ = value;
  }
  gManager = this;
}

ZPProcessManager::~ZPProcessManager() {
  // Runs while gManager is still set, so callbacks told of the abort can still reach the manager.
  Abort();
  if (gManager == this)
    gManager = nullptr;
}

ZPProcessManager* ZPProcessManager::GetManager() { return gManager; }

bool ZPProcessManager::IsQueued(const ZPProcessInstruction* instruction) const {
  return std::any_of(queue_.begin(), queue_.end(),
                     [instruction](const auto& queued) { return queued.get() == instruction; });
}

bool ZPProcessManager::AddAsyncInstruction(KWCShdPtr<ZPProcessInstruction> instruction,
                                           InstructionPriority priority) {
  if (!instruction || IsQueued(instruction.get()))
    return false;
  const int32_t rank = RankOf(priority);
  // The new entry goes before the first one of strictly lower rank, which keeps equal ranks in
  // arrival order. With 1200, 900, 900 queued, a rank of 1000 lands second and another 900 lands
  // last.
  auto place = std::find_if(queue_.begin(), queue_.end(), [rank](const auto& queued) {
    return queued->GetPriority() < rank;
  });
  instruction->SetPriority(rank);
  queue_.insert(place, std::move(instruction));
  if (!IsJobActive()) {
    StartJob(0);
    GetJob()->flags |= kKWJobOwnerFlag;
  }
  return true;
}

bool ZPProcessManager::CancelAsyncInstruction(KWCShdPtr<ZPProcessInstruction> instruction) {
  if (!instruction || !instruction->IsBeingProcessed())
    return false;
  // Every queued instruction hears kPaused, not just this one. This one stays queued too and will
  // render again unless its owner releases it.
  Pause();
  return true;
}

void ZPProcessManager::Pause() {
  // The control is stopped first, so the slices of the running render have been cleaned up before
  // any owner hears of the pause.
  if (control_)
    control_->Abort();
  // A callback may change the queue: walk a copy.
  const KWSTLList<KWCShdPtr<ZPProcessInstruction>> queued = queue_;
  for (const auto& instruction : queued)
    instruction->Pause();
}

void ZPProcessManager::Abort() {
  if (control_)
    control_->Abort();
  KWSTLList<KWCShdPtr<ZPProcessInstruction>> queued;
  // The queue is emptied before the callbacks run, so an instruction added by one of them stays
  // queued and is not aborted with the rest.
  queued.swap(queue_);
  for (const auto& instruction : queued)
    instruction->Abort();
}

void ZPProcessManager::RemoveInstructionFromList(
    const KWCShdPtr<ZPProcessInstruction>& instruction) {
  auto found = std::find(queue_.begin(), queue_.end(), instruction);
  if (found != queue_.end())
    queue_.erase(found);
}

void ZPProcessManager::RemoveCurrentInstructionFromList() {
  if (current_)
    RemoveInstructionFromList(current_);
}

bool ZPProcessManager::ProcessingAborted() const {
  return control_ && control_->ProcessingAborted();
}

void ZPProcessManager::ProcessingAborted(bool abort) {
  if (abort && control_)
    control_->NeedToAbortProcessing();
}

bool ZPProcessManager::degradationEnabled() const { return *degradationEnabled_ == 1; }

void ZPProcessManager::degradationEnabled(bool enabled) {
  *degradationEnabled_ = enabled ? 1 : 0;
}

int32_t ZPProcessManager::GetSuggestedMinimumRunTime() const {
  // Clamped on reading as well as on writing, since the value can live in the settings database
  // and change there without the setter.
  return std::max(*suggestedMinimumRunTime_, 0);
}

void ZPProcessManager::SetSuggestedMinimumRunTime(int32_t ms) {
  *suggestedMinimumRunTime_ = std::max(ms, 0);
}

void ZPProcessManager::ShowProgress(int32_t show) { ShowRenderProgressZP(show); }

void ZPProcessManager::RenderOne(ZPProcessControl& control) {
  // One control serves the whole run, so the abort flag left by a paused instruction must be
  // cleared or the next render would stop at once.
  control.ResetController();
  control.StartTimer();
  const bool aborted = current_->GetResult(control);
  if (!aborted) {
    // A last pump: what the user did during the render's final stretch is seen now.
    if (!control.IsAborted()) {
      // With a minimum of 0 the check no longer returns early for a short render. The pump
      // interval still applies, so a render that ended within 50 ms of the last pump is not pumped
      // again.
      control.SetMinimumRunTime(0);
      control.CheckAbort();
    }
    // This instruction has already reported kDone and left the queue, so quitting here aborts the
    // others.
    if (control.IsAborted() && control.MustQuitProgram())
      Abort();
  } else if (control.MustQuitProgram() || control.ProcessingAborted()) {
    Abort();
  }
  // Gives up the manager's reference, so that JobRun's count test can see when the queue is the
  // last holder.
  current_.reset();
}

void ZPProcessManager::DropFailed() {
  // A render that failed (a broken invariant, memory it could not have) is not tried again;
  // its owner hears that it was aborted.
  const KWCShdPtr<ZPProcessInstruction> failed = current_;
  current_.reset();
  if (!failed)
    return;
  RemoveInstructionFromList(failed);
  // The callback gets a boundary of its own, because it runs outside the one that caught the
  // failed render. By now the instruction is out of the queue, so a failing callback cannot bring
  // it back.
  RunAtBoundaryKW(kKWBoundaryBackground, kRenderWork, [&failed] { failed->Abort(); });
}

int32_t ZPProcessManager::JobRun(KWJob* job) {
  ShowProgress(1);
  processingHook_.FireNotifications();

  // Put back at the end, so a run started inside another one leaves the outer run's control in
  // place.
  ZPProcessControl* const saved = control_;
  const auto control = std::make_unique<ZPProcessControl>(true);
  control_ = control.get();
  auto next = queue_.begin();
  // Each pass finishes, drops or pauses the head. A paused instruction comes round again until it
  // finishes or its owner releases it, and an abort ends the loop by emptying the queue.
  while (next != queue_.end()) {
    // Only the queue holds it: its owner no longer wants the result.
    if ((*next)->GetReferenceCount() == 1) {
      next = queue_.erase(next);
      continue;
    }
    current_ = *next;
    if (!RunAtBoundaryKW(kKWBoundaryBackground, kRenderWork, [&] { RenderOne(*control); }))
      DropFailed();
    // Instructions were added, dropped or paused meanwhile: start from the head again.
    next = queue_.begin();
  }
  // Restored before the closing notification, and before the local control is destroyed on return,
  // so listeners do not find this run's control still current.
  control_ = saved;
  if (job)
    job->flags &= ~kKWJobActive;
  ShowProgress(0);
  processingHook_.FireNotifications();
  return 1;
}
