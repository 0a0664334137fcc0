#include "tracker/tracking_control.h"

#include <cmath>
#include <limits>
#include <string>

#include "core/ml_matrix33.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "platform/kw/number_text.h"
#include "platform/kw/rect.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "platform/ui/gui_pump.h"
#include "render/cache_entry.h"
#include "render/output_metrics.h"
#include "render/result_desc.h"
#include "tracker/tracker.h"
#include "tracker/tracker_context.h"
#include "tracker/tracker_palette.h"
#include "viewer/time_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

constexpr uint32_t kAnalysisUndoText = 5778;
constexpr uint32_t kNotifyFrameShown = 0x10000;
constexpr uint32_t kNotifyObjectsChanged = 0x40000;
constexpr int32_t kMsgFeatureLost = 5723;

// A whole frame toward zero of a value that may be huge or not a number: clamped to 32 bits
// first, so that the conversion is defined.
double TruncFrame(double value) {
  if (std::isnan(value)) return 0.0;
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  return std::trunc(std::fmin(std::fmax(value, kMin), kMax));
}

long TruncSize(double value) { return static_cast<long>(TruncFrame(value)); }

void ProcessNotifications() {
  if (GetHostServicesZP())
    if (ZPNotificationManager* notes = NotificationManagerZP()) notes->ProcessNotifications();
}

void SendNotification(uint32_t bits) {
  if (GetHostServicesZP())
    if (ZPNotificationManager* notes = NotificationManagerZP())
      notes->SendNotification(nullptr, bits);
}

// String 5723 with the tracker's name and the frame in place of its "%s" and "%d"; the text
// comes from a locale file, so it is never used as a printf format.
void ReportLostFeature(const ZPTracker& tracker, double frame) {
  const char* text = GetStringKW(kMsgFeatureLost);
  std::string message = text && *text ? text
                                      : "%s lost its feature at frame %d: the track stops at "
                                        "the frame before.";
  if (const size_t at = message.find("%s"); at != std::string::npos)
    message.replace(at, 2, tracker.name);
  if (const size_t at = message.find("%d"); at != std::string::npos)
    message.replace(at, 2, kw::FormatInt(static_cast<int32_t>(TruncFrame(frame))));
  UserMessageKW("%s", message.c_str());
}

// The move in whole pane pixels that brings the span [lo, hi] back inside [0, last], 0 when it
// is inside: rounded away from zero, since a picture that starts inside the pane starts on a
// whole pixel and a move by a fraction could leave part of the span outside.
double PanInto(double lo, double hi, double last) {
  if (lo < 0.0) return std::ceil(-lo);
  if (hi > last) return std::floor(last - hi);
  return 0.0;
}

bool Finite(const MLMatrix33& m) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (!std::isfinite(m.Get(r, c))) return false;
  return true;
}

// A transform whose inverse is finite: a singular one leaves the correlators' matrices alone.
bool Invertible(const MLMatrix33& m) {
  MLMatrix33 inverse = m;
  inverse.Invert();
  return Finite(m) && Finite(inverse);
}

}  // namespace

// ---- The request ----

TrackerInstruction::TrackerInstruction(ZPOperator& source, ZPResultDesc& desc,
                                       ZPTrackerPalette* palette, double frame)
    : ZPProcessInstruction(source, desc), palette_(palette), frame_(frame) {}

TrackerInstruction::~TrackerInstruction() = default;

void TrackerInstruction::ProcessingDone(int32_t status, int32_t /*elapsedMilliseconds*/) {
  // The palette may let go of this request below.
  const KWCShdPtr<TrackerInstruction> held(this);
  ZPTrackerPalette* palette = palette_;
  if (!palette) return;
  if (status == kPaused) {
    // Still queued: it renders again when the queue resumes.
    palette->SetFrameWhenAborted(frame_);
    return;
  }
  palette->ResetInstruction();
  if (status != kDone) {
    palette->SetFrameWhenAborted(frame_);
    return;
  }
  palette->AnalyseImage(GetResultDesc().GetBitmapPacket(), frame_);
  // The pump may deliver a stop, a key or the palette's end: nothing here touches it after.
  AdvanceGUIKW(1);
}

// ---- Starting and stopping ----

void ZPTrackerPalette::StartAnalysis(double step, double first, double end, bool tolerance,
                                     bool needsPositive) {
  const bool wasRunning = Is_Analyzing() != 0;
  Stop_Analyzing();
  if (ZPProcessManager* manager = ZPProcessManager::GetManager()) manager->Abort();
  if (!context_) return;
  if (needsPositive && !(frame_ > 0.0)) return;
  if (wasRunning && !tolerance) return;
  ZPTrackerNode* it = nullptr;
  ZPTracker* firstTracker = Next_Selected_Tracker(&it);
  if (!firstTracker) return;
  step_ = step;
  analysisFrame_ = first;
  endFrame_ = end;
  pass_ = 1;
  iterator_ = it;
  analysedTracker_ = firstTracker;
  if (!tolerance) {
    context_->flags |= ZPTrackerContext::kAnalysing;
    Backup_Selected_Trackers(kAnalysisUndoText);
    // Every selected tracker runs in the direction of the run: one left backward while the
    // others go forward would read its previous frame on the wrong side.
    ZPTrackerNode* sel = nullptr;
    while (ZPTracker* tracker = Next_Selected_Tracker(&sel)) tracker->step = step;
  }
  Analyze(Do_Analyze(nullptr, -1.0));
}

void ZPTrackerPalette::TrackOneFrameBackward() {
  StartAnalysis(-1.0, frame_ - 1.0, frame_ - 1.0, false, true);
}

void ZPTrackerPalette::TrackBackward() {
  StartAnalysis(-1.0, frame_ - 1.0, kEndOfPlayRange, false, true);
}

void ZPTrackerPalette::TrackForward() { StartAnalysis(1.0, frame_, kEndOfPlayRange, false, false); }

void ZPTrackerPalette::TrackOneFrameForward() {
  StartAnalysis(1.0, frame_, frame_ + 1.0, false, false);
}

void ZPTrackerPalette::TrackNextFrameKey() {
  StartAnalysis(1.0, frame_ + 1.0, frame_ + 1.0, false, false);
}

void ZPTrackerPalette::RetrackAfterTolerance() { StartAnalysis(1.0, frame_, frame_, true, false); }

void ZPTrackerPalette::ResetInstruction() {
  KWCShdPtr<TrackerInstruction> pending = std::move(pending_);
  pending_.reset();
  if (pending) pending->ForgetPalette();
}

void ZPTrackerPalette::Stop_Analyzing() {
  ResetInstruction();
  if (!context_ || !Is_Analyzing()) return;
  endFrame_ = -1.0;
  context_->flags &= ~ZPTrackerContext::kAnalysing;
  SendNotification(kNotifyObjectsChanged);
  ProcessNotifications();
  UpdateTrackerUI();
  if (ZPRouteDesc* route = GetRoute()) frame_ = ZPTracker::SnapFrame(route->GetCurrentFrame());
}

void ZPTrackerPalette::SetFrameWhenAborted(double frame) { Set_Frame(frame - step_); }

// ---- The frame loop ----

void ZPTrackerPalette::Analyze(double frame) {
  if (!context_) return;
  double start = PlayRangeStartZP();
  double end = PlayRangeEndZP();
  ZPTimeManager* times = GetHostServicesZP() ? TimeManagerZP() : nullptr;
  // Without an out point (-1) the range runs to the clip's last frame; taken as it stands,
  // a forward run would stop before its first frame.
  if (end < 0.0 && times) {
    KWTimeValue last{};
    times->GetClipRange(nullptr, &last);
    end = last.value;
  }
  if (ZPRouteDesc* route = GetRoute()) {
    const double rate = times ? times->GetFrameRate() : route->GetFrameRate();
    KWTimeValue s{start, rate};
    KWTimeValue e{end, rate};
    route->GlobalTimeToOp(&s);
    route->GlobalTimeToOp(&e);
    start = s.value;
    end = e.value;
  }
  const double s = start < 0.0 ? 0.0 : TruncFrame(start + 1e-7);
  const double e = end >= 0.0 ? TruncFrame(end + 1e-7) : TruncFrame(end - 1e-7);
  if ((step_ < 0.0 && s > frame) || (step_ > 0.0 && frame > e) || std::isnan(frame)) {
    Stop_Analyzing();
    return;
  }
  // The offset of this very frame: a layer's time offset may be animated.
  double offset = 0.0;
  ZPOperator* source = context_->GetSourceOperatorAt(frame, &offset);
  // The picture went (its layer's input deleted): nothing is left to analyse.
  if (!source) {
    Stop_Analyzing();
    return;
  }
  ZPResultDesc desc(KWTimeValue{frame - offset, context_->SourceFrameRate(*source)});
  desc.RequestBitmapPacket();
  KWCShdPtr<TrackerInstruction> request(new (std::nothrow)
                                            TrackerInstruction(*source, desc, this, frame));
  if (!request) {
    Stop_Analyzing();
    return;
  }
  ResetInstruction();
  pending_ = request;
  if (ZPProcessManager* manager = ZPProcessManager::GetManager())
    manager->AddAsyncInstruction(request, ZPProcessManager::kPriorityPlayer);
}

void ZPTrackerPalette::AnalyseImage(KWCShdPtr<ZPBitmapCacheEntry> image, double t) {
  // The context may have gone (and detached) while the frame rendered.
  if (!context_ || !Is_Analyzing()) return;
  if (!image || !image->GetBitmap()) {
    Stop_Analyzing();
    return;
  }
  const MLMatrix33& transform = image->GetMetrics().transform;
  if (Invertible(transform))
    for (::KWCMinNode* n = context_->trackers.GetHead(); n; n = n->GetNext())
      static_cast<ZPTrackerNode*>(n)->tracker->correlator.SetTransform(transform);
  ZPView* view = context_->GetView();
  ZPRouteDesc* route = GetRoute();
  if (view && route && GetHostServicesZP()) {
    KWTimeValue global{t, route->GetFrameRate()};
    route->OpToGlobalTime(&global);
    if (ZPViewManager* views = ViewManagerZP()) views->SetUIPlayFrame(view, &global);
    if (ZPTimeManager* times = TimeManagerZP()) times->SetGlobalTime(&global, 0);
  }
  if (!context_ || !Is_Analyzing()) return;
  const double next = Do_Analyze(image->GetBitmap(), t);
  ProcessNotifications();
  if (!context_) return;
  AutoPan(t);
  if (next < 0.0) {
    Stop_Analyzing();
  } else {
    Set_Frame(t);
    Analyze(next);
  }
}

double ZPTrackerPalette::Do_Analyze(KWBitmap* bitmap, double frame) {
  if (!analysedTracker_ || !context_) return -1.0;
  context_->flags |= ZPTrackerContext::kAnalysing;
  int32_t order = 0;
  context_->GetFieldOrder(&order);
  for (;;) {
    frame_ = frame >= 0.0 ? ZPTracker::SnapFrame(frame) : frame;
    ZPTracker* tracker = analysedTracker_;
    tracker->correlator.SetFieldMode(order, frame);
    const double answered = tracker->AnalyseStep(bitmap, analysisFrame_, frame, pass_);
    if (tracker->restart) pass_ = 1;
    if (bitmap && tracker->failed && !tracker->restart) {
      // Its match fell below the tolerance: the track ends at the last good frame, and the
      // user is told, instead of keys running away from the feature.
      Apply_Track(analysisFrame_);
      SendNotification(kNotifyObjectsChanged);
      ReportLostFeature(*tracker, analysisFrame_);
      break;
    }
    if (answered != frame) return answered;
    if (++pass_ <= 4) continue;
    pass_ = 1;
    if (ZPTracker* next = Next_Selected_Tracker(&iterator_)) {
      analysedTracker_ = next;
      continue;
    }
    Apply_Track(analysisFrame_);
    SendNotification(kNotifyFrameShown | kNotifyObjectsChanged);
    if (!context_ || endFrame_ == analysisFrame_ || endFrame_ < 0.0) break;
    // Passes that did not ask for the frame (tracking switched off) must not spin here: the
    // analysis frame's own image is asked for instead.
    if (analysisFrame_ != frame) return analysisFrame_;
    analysisFrame_ += step_;
    iterator_ = nullptr;
    analysedTracker_ = Next_Selected_Tracker(&iterator_);
    if (!analysedTracker_) break;
  }
  if (context_) context_->flags &= ~ZPTrackerContext::kAnalysing;
  UpdateTrackerUI();
  return -1.0;
}

void ZPTrackerPalette::AutoPan(double t) {
  ZPView* view = context_ ? context_->GetView() : nullptr;
  ZPTracker* tracker = context_ ? context_->currentTracker : nullptr;
  if (!view || !tracker || !(GetFlags() & kFlagAutoPan) || !view->GetPane()) return;
  double x = 0.0, y = 0.0;
  if (!tracker->TrackedPosition(t, &x, &y)) return;
  const double hw = tracker->GetTrackWidth(t) / 2.0;
  const double hh = tracker->GetTrackHeight(t) / 2.0;
  double x1 = x - hw, y1 = y - hh, x2 = x + hw, y2 = y + hh;
  context_->LineDocCoords_to_ScreenCoords(frame_, &x1, &y1, &x2, &y2);
  // View pixels count from the pane's own corner, not the window's.
  const KWRectT<int32_t>& pane = view->GetPane()->GetRect();
  const double right = pane.width - 1.0;
  const double bottom = pane.height - 1.0;
  const double dx = PanInto(x1, x2, right);
  const double dy = PanInto(y1, y2, bottom);
  if (dx == 0.0 && dy == 0.0) return;
  double sx = 1.0, sy = 1.0;
  view->GetScale(&sx, &sy);
  if (sx == 0.0 || sy == 0.0 || !std::isfinite(sx) || !std::isfinite(sy)) return;
  double px = 0.0, py = 0.0;
  view->GetPan(&px, &py);
  view->SetPan(px + dx / sx, py + dy / sy);
}

// ---- The source ----

KWCShdPtr<ZPBitmapCacheEntry> ZPTrackerPalette::GetSourceBitmapPacket(double frame) {
  if (!context_) return nullptr;
  double offset = 0.0;
  ZPOperator* source = context_->GetSourceOperatorAt(frame, &offset);
  if (!source) return nullptr;
  double rate = 0.0;
  if (GetHostServicesZP())
    if (ZPTimeManager* times = TimeManagerZP()) {
      KWTimeValue now = times->GetGlobalTime();
      if (ZPRouteDesc* route = GetRoute()) route->GlobalTimeToOp(&now);
      rate = now.rate;
    }
  double value = frame - offset;
  const double sourceRate = context_->SourceFrameRate(*source);
  if (!(rate > 0.0) || !std::isfinite(rate)) rate = sourceRate;
  if (sourceRate != rate) {
    value = value * sourceRate / rate;
    rate = sourceRate;
  }
  ZPResultDesc desc(KWTimeValue{value, rate});
  desc.RequestBitmapPacket();
  if (source->GetResult(nullptr, desc)) return nullptr;
  return desc.GetBitmapPacket();
}

void ZPTrackerPalette::GetSourceSize(double frame, KWRectT<long>* rect) {
  if (!rect) return;
  rect->width = 0;
  rect->height = 0;
  double offset = 0.0;
  ZPOperator* source = context_ ? context_->GetSourceOperatorAt(frame, &offset) : nullptr;
  if (!source) return;
  ZPOutputMetrics metrics;
  const KWTimeValue time{frame - offset, context_->SourceFrameRate(*source)};
  source->GetOutputMetrics(&metrics, ZPInputParams(time));
  MLMatrix33 inverse = metrics.transform;
  inverse.Invert();
  // A singular transform has no source rectangle.
  if (!Finite(inverse)) return;
  rect->left = TruncSize(inverse.Get(0, 2));
  rect->top = TruncSize(inverse.Get(1, 2));
  rect->width = TruncSize(inverse.Get(0, 0) * metrics.width);
  rect->height = TruncSize(inverse.Get(1, 1) * metrics.height);
}

void ZPTrackerPalette::GetOutputMetrics(ZPOutputMetrics* metrics) {
  if (!metrics) return;
  double offset = 0.0;
  ZPOperator* source = context_ ? context_->GetSourceOperatorAt(frame_, &offset) : nullptr;
  if (!source) return;
  const KWTimeValue time{frame_ - offset, context_->SourceFrameRate(*source)};
  source->GetOutputMetrics(metrics, ZPInputParams(time));
  if (!Invertible(metrics->transform)) return;
  for (::KWCMinNode* n = context_->trackers.GetHead(); n; n = n->GetNext())
    static_cast<ZPTrackerNode*>(n)->tracker->correlator.SetTransform(metrics->transform);
}
