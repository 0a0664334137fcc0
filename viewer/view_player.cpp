#include "viewer/view_player.h"

#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "core/preference_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "platform/kw/time_value.h"
#include "render/audio.h"
#include "render/cache_entry.h"
#include "render/process_node.h"
#include "render/result_desc.h"
#include "render/static_format.h"
#include "viewer/time_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

constexpr double kSameFrame = 1e-7;
// Room for a view's title.
constexpr int32_t kTitleSize = 1024;

ZPPlayMode CurrentPlayMode() {
  const ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
  return prefs && prefs->PlayMode ? *prefs->PlayMode : kPlayModeOnce;
}

// The workspace's end time in the time manager's frames.
double EndFrame() {
  KWTimeValue end{0.0, 0.0};
  if (ZPTimeManager* time = TimeManagerZP())
    time->GetEndTime(&end);
  return end.value;
}

// trunc(a) mod trunc(b) in doubles, 0 when b truncates to 0 or either is not finite.
double TruncatedModulo(double a, double b) {
  const double divisor = std::trunc(b);
  if (!std::isfinite(a) || !std::isfinite(divisor) || divisor == 0.0)
    return 0.0;
  return std::fmod(std::trunc(a), divisor);
}

// The frame reached from `from` by adding `step` until it is no longer beyond `limit` (above
// it for a negative step, below it for a positive one), in one computation: a frame far out of
// the range must not cost a loop per frame.
double StepBackInside(double from, double step, double limit) {
  const double distance = step < 0.0 ? from - limit : limit - from;
  if (!(distance > 0.0) || step == 0.0)
    return from;
  return from + std::ceil(distance / std::fabs(step)) * step;
}

}  // namespace

// ---- Requests ----

ZPViewPlayer::Instruction::Instruction(ZPViewPlayer* player, ZPProcessNode& node,
                                       ZPResultDesc& desc, double frame)
    : ZPProcessInstruction(node, desc), player_(player), frame_(frame) {}

void ZPViewPlayer::Instruction::ProcessingDone(int32_t status, int32_t /*elapsedMilliseconds*/) {
  if (player_)
    player_->RequestDone(*this, status);
}

// ---- Life ----

ZPViewPlayer::ZPViewPlayer(ZPView* view) : view_(view) {}

ZPViewPlayer::~ZPViewPlayer() {
  CancelAsyncRequest();
  // The view is going too (it deletes its player first): there is no title to put back.
  view_ = nullptr;
  RemoveJob();
}

// ---- Starting and stopping ----

void ZPViewPlayer::PlayForward() { Start(1.0); }

void ZPViewPlayer::PlayReverse() { Start(-1.0); }

void ZPViewPlayer::StopThroughTimeManager() {
  if (ZPTimeManager* time = TimeManagerZP())
    time->StopPlaying();
  if (playing_)
    StopPlaying();
}

void ZPViewPlayer::Start(double direction) {
  if (playing_) {
    StopThroughTimeManager();
    if (ZPNotificationManager* notifications = NotificationManagerZP())
      notifications->SendNotification(nullptr, 0x10000);
    return;
  }
  KWTimeValue now{frame_, rate_};
  double end = 0.0;
  if (ZPTimeManager* time = TimeManagerZP()) {
    time->GetTime(&now);
    end = EndFrame();
  }
  double start = now.value;
  if (direction > 0.0) {
    if (CurrentPlayMode() == kPlayModeOnce) {
      if (std::fabs(now.value - rangeEnd_) < kSameFrame)
        start = rangeStart_;
      else if (std::fabs(now.value - end) < kSameFrame)
        start = 0.0;
    }
  } else if (std::fabs(now.value - rangeStart_) < kSameFrame) {
    start = rangeEnd_;
  } else if (std::fabs(now.value) < kSameFrame) {
    start = end;
  }
  frame_ = start;
  rate_ = now.rate;
  step_ = direction;
  StartJob(0);
}

double ZPViewPlayer::StopPlaying() {
  RemoveJob();
  step_ = 0.0;
  return frame_;
}

void ZPViewPlayer::SetPlayRange(double start, double end) {
  rangeStart_ = start;
  rangeEnd_ = end;
}

int32_t ZPViewPlayer::GetPlayDirection() const {
  if (step_ > 0.0)
    return 1;
  return step_ < 0.0 ? -1 : 0;
}

void ZPViewPlayer::SetFrameRate(double rate) {
  const bool running = IsJobActive();
  if (running)
    RemoveJob();
  rate_ = rate;
  if (rate != 0.0)
    period_ = 1.0 / rate;
  if (running)
    StartJob(0);
}

int32_t ZPViewPlayer::GetTimeProperties(double* rate, uint32_t* frameCount) {
  // Without a rate the time manager would divide by it.
  if (!(rate_ > 0.0))
    return 0;
  if (rate)
    *rate = rate_;
  if (frameCount) {
    const double count = std::trunc(rangeEnd_ - rangeStart_ + 1.0);
    constexpr double kMost = std::numeric_limits<uint32_t>::max();
    *frameCount = count > 0.0 ? static_cast<uint32_t>(count < kMost ? count : kMost) : 0u;
  }
  return 1;
}

// ---- The job ----

int32_t ZPViewPlayer::JobStart(KWJob* job) {
  // No frame due is a run like any other: the job keeps running.
  job->flags |= kKWJobPolls;
  playing_ = 1;
  framesCounter_ = 1.0;
  double rate = 0.0;
  if (ZPTimeManager* time = TimeManagerZP())
    rate = time->GetFrameRate();
  if (!(rate > 0.0))
    rate = rate_;
  if (rate > 0.0)
    period_ = 1.0 / rate;
  lastFrameTime_ = 0.0;
  lastFpsTime_ = 0.0;
  lastFpsFrames_ = 1.0;
  // What an earlier playback measured says nothing about this one.
  samples_ = 0.0;
  accumulatedIncrement_ = 0.0;
  lastWaitingTime_ = 0.0;
  lateness_ = 0.0;
  outsideRange_ = frame_ < rangeStart_ || frame_ > rangeEnd_ ? 1 : 0;
  stopwatch_.Start();
  if (ZPAudio* audio = AudioZP()) {
    KWTimeValue time{frame_, rate_};
    audio->Play(view_, time);
  }
  return 1;
}

int32_t ZPViewPlayer::JobRun(KWJob* /*job*/) {
  double now = 0.0;
  stopwatch_.ElapsedTime(now);
  // A run that comes late (the renderer held the main thread) catches up one step at a time:
  // every step is requested, and each request replaces the one before it while it waits.
  // Without a positive period (an operator without a frame rate played in its own time)
  // every run is due and catching up would never end: one advance per run then.
  int32_t requested = 0;
  while (playing_ && AdvanceIfDue(now)) {
    requested = 1;
    if (!(period_ > 0.0))
      break;
  }
  return requested;
}

int32_t ZPViewPlayer::AdvanceIfDue(double now) {
  const double waiting = now - lastFrameTime_;
  double average = 0.0;
  if (lastWaitingTime_ != 0.0) {
    accumulatedIncrement_ += waiting - lastWaitingTime_;
    samples_ += 1.0;
    average = accumulatedIncrement_ / samples_;
  }
  if (!(waiting + average / 2.0 + lateness_ > period_)) {
    lastWaitingTime_ = waiting;
    return 0;
  }

  lateness_ += waiting - period_;
  samples_ = 0.0;
  accumulatedIncrement_ = 0.0;
  lastWaitingTime_ = 0.0;
  lastFrameTime_ = now;
  double next = frame_ + step_;
  framesCounter_ += 1.0;
  const int32_t wrapped = AdjustFrameToPlayRange(next, 0);
  // "PlayMode" Once stopped at the range's end: the time manager shows the frame now.
  if (!playing_)
    return 0;

  double offset = 0.0;
  ZPOperator* op = view_ ? view_->GetDisplayOperator(&offset) : nullptr;
  if (!op)
    return 0;
  frame_ = next;
  KWTimeValue time{offset + next, rate_};
  if (ZPAudio* audio = AudioZP())
    audio->SyncPlayback(view_, time, wrapped);
  ZPTimeManager* timeManager = TimeManagerZP();
  if (timeManager && timeManager->GetTimeMode() == kTimeModeGlobal && view_->GetRoute())
    view_->GetRoute()->GlobalTimeToOp(&time);

  ZPResultDesc desc(time);
  AdjustResultDesc(desc, *op);
  desc.RequestBitmapPacket();
  desc.RequestSelectionPacket();
  const ZPProcessManager* processes = ZPProcessManager::GetManager();
  GotoFrameAsync(*op, desc, ZPProcessManager::kPriorityPlayer,
                 processes ? processes->GetSuggestedMinimumRunTime() : 0);

  if (now - lastFpsTime_ > 0.5) {
    fps_ = static_cast<int32_t>(
        std::lround((framesCounter_ - lastFpsFrames_) / (now - lastFpsTime_)));
    lastFpsTime_ = now;
    lastFpsFrames_ = framesCounter_;
    lateness_ = 0.0;
  }
  return 1;
}

int32_t ZPViewPlayer::JobAbort(KWJob* /*job*/) {
  if (ZPAudio* audio = AudioZP())
    audio->Stop();
  playing_ = 0;
  ZPViewPane* pane = view_ ? view_->GetPane() : nullptr;
  if (!pane)
    return 0;
  char text[kTitleSize] = {};
  view_->GetTitle(text, kTitleSize);
  text[kTitleSize - 1] = '\0';
  // While playing, the title carries the measured rate after the zoom percentage.
  std::string title = text;
  const size_t percent = title.rfind('%');
  if (percent != std::string::npos)
    title = title.substr(0, percent + 1) + ")";
  pane->SetTitle(title.c_str());
  return 1;
}

// ---- The play range ----

int32_t ZPViewPlayer::AdjustFrameToPlayRange(double& frame, int32_t modulo) {
  const ZPPlayMode mode = CurrentPlayMode();
  if (outsideRange_) {
    const double end = EndFrame();
    const bool pastEnd = frame > end;
    if (pastEnd || frame < 0.0) {
      if (mode == kPlayModeLoop) {
        frame = pastEnd ? rangeStart_ + (modulo ? TruncatedModulo(frame, end + 1.0) : 0.0)
                        : rangeEnd_ - (modulo ? TruncatedModulo(-frame, end + 1.0) : 0.0);
        outsideRange_ = 0;
      } else if (mode == kPlayModePingPong) {
        step_ = -step_;
        frame = frame_ + step_;
      } else {
        StopThroughTimeManager();
        frame = frame_;
      }
      return 1;
    }
    if (frame >= rangeStart_ && frame <= rangeEnd_)
      outsideRange_ = 0;
    return 0;
  }

  if (frame > rangeEnd_) {
    if (mode == kPlayModeLoop) {
      frame = rangeStart_;
    } else if (mode == kPlayModePingPong) {
      if (step_ > 0.0)
        step_ = -step_;
      frame = StepBackInside(frame_, step_, rangeEnd_);
    } else {
      StopThroughTimeManager();
      frame = frame_;
    }
    return 1;
  }
  if (frame < rangeStart_) {
    if (mode == kPlayModeLoop) {
      frame = rangeEnd_;
    } else if (mode == kPlayModePingPong) {
      if (step_ < 0.0)
        step_ = -step_;
      frame = StepBackInside(frame_, step_, rangeStart_);
    } else {
      StopThroughTimeManager();
      frame = rangeStart_;
    }
    return 1;
  }
  return 0;
}

// ---- Frame requests ----

void ZPViewPlayer::AdjustResultDesc(ZPResultDesc& desc, ZPProcessNode& node) {
  FieldOrder order = 0;
  const ZPFieldViewMode field = view_ ? view_->GetFieldMode() : ZPFieldViewMode{};
  if (field == zpFieldViewField1 || field == zpFieldViewField2 || field == zpFieldViewFrame) {
    ZPStaticFormat format;
    node.GetStaticFormat(&format);
    order = format.fieldOrder;
  }
  desc.SetFieldOrder(order);
  ZPViewOptions* options = view_ ? view_->GetViewOptions() : nullptr;
  if (options && options->GetOptionsHandle() != 0)
    desc.SetViewOptions(options);
  desc.SetGlobalOptionsToUse(UIRenderQualityZP());
}

void ZPViewPlayer::GotoFrameAsync(ZPProcessNode& node, ZPResultDesc& desc,
                                  ZPProcessManager::InstructionPriority priority,
                                  int32_t minimumRunTime) {
  ZPProcessManager* manager = ZPProcessManager::GetManager();
  if (!manager)
    return;
  if (pending_ && pending_->IsBeingProcessed()) {
    // Rendering already: it finishes and is shown, however late. Cancelling it would leave a
    // renderer slower than the period with nothing on screen.
    if (rendering_)
      rendering_->Release();
    rendering_ = std::move(pending_);
  } else if (pending_) {
    // Still waiting: the process manager drops it unrendered once nobody else holds it.
    pending_->Release();
    pending_.reset();
  }
  KWCShdPtr<Instruction> request(new (std::nothrow) Instruction(this, node, desc, frame_));
  if (!request)
    return;
  if (minimumRunTime != 0)
    request->SetMinimumRunTime(minimumRunTime);
  pending_ = request;
  manager->AddAsyncInstruction(request, priority);
}

void ZPViewPlayer::CancelAsyncRequest() {
  ZPProcessManager* manager = ZPProcessManager::GetManager();
  for (KWCShdPtr<Instruction>* slot : {&pending_, &rendering_}) {
    KWCShdPtr<Instruction> request = std::move(*slot);
    slot->reset();
    if (!request)
      continue;
    request->Release();
    if (manager && request->IsBeingProcessed())
      manager->CancelAsyncInstruction(request);
  }
}

void ZPViewPlayer::RequestDone(Instruction& request, int32_t status) {
  // The slots may hold the last references besides the caller's: keep it for this call.
  const KWCShdPtr<Instruction> held(&request);
  if (status == ZPProcessInstruction::kPaused) {
    // Still queued, to render again when its turn comes, unless a newer request replaced it.
    if (held == rendering_) {
      rendering_.reset();
      if (pending_)
        request.Release();
      else
        pending_ = held;
    }
    return;
  }
  if (held == rendering_)
    rendering_.reset();
  if (held == pending_)
    pending_.reset();
  request.Release();
  if (status != ZPProcessInstruction::kDone)
    return;

  ZPViewManager* views = ViewManagerZP();
  const bool exists = views && views->ViewExists(view_);
  if (exists) {
    ZPResultDesc& result = request.GetResultDesc();
    ShowFrame(result.GetBitmapPacket(), result.GetSelectionPacket());
  }
  if (!views)
    return;
  if (!exists || !playing_) {
    views->RefreshFrameControls();
    return;
  }
  KWTimeValue shown{request.GetFrame(), rate_};
  views->SetUIPlayFrame(view_, &shown);
}

void ZPViewPlayer::ShowFrame(KWCShdPtr<ZPBitmapCacheEntry> bitmap,
                             KWCShdPtr<ZPBitmapCacheEntry> selection) {
  lastBitmap_ = std::move(bitmap);
  lastSelection_ = std::move(selection);
}
