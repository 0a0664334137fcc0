/*
 * Renders an operator's frames into memory one per job run, then plays them by copying them back
 * into the view's display bitmap. StartRender resets the state and starts the job; each RenderNext
 * asks for the frame numbered first_ plus the count held, so the size of the store is the render's
 * position. StopRender ends the render and, when asked, starts playback through the time manager,
 * whose player picks the frame due from a stopwatch and hands it to ShowFrame. A render can let
 * the interface run, so the view may be stopped or deleted before GetResult returns.
 */
#include "plugins/memory_player/memory_player_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "channels/channel_header.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/route_desc.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/key_section.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/time_value.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "render/audio.h"
#include "render/cache_entry.h"
#include "render/frame_buffer_manager.h"
#include "render/global_cache_manager.h"
#include "render/output_metrics.h"
#include "render/result_desc.h"
#include "render/static_format.h"
#include "viewer/magnifier_tool.h"
#include "viewer/operator_view.h"
#include "viewer/pan_tool.h"
#include "viewer/time_manager.h"
#include "viewer/tool_manager.h"
#include "viewer/view_key_section.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

// Size of the title buffers. Callers of GetTitle write a terminator into the last byte themselves,
// so a title that fills the buffer still ends inside it.
constexpr int32_t kTitleSize = 1024;
// Notification bits of an edit: values changed (final or interactive), connections.
constexpr uint32_t kEditMask = kNotifyValuesChanged | kNotifyValueChanging | kNotifyConnections;
// Time changes: final and interactive.
constexpr uint32_t kTimeMask = 0x30000;

// The progress window's widths, in pixels.
constexpr int32_t kPanelTextWidth = 460;
constexpr int32_t kPanelBarWidth = 380;

const KWKeyCommand kMemoryPlayerCommands[] = {
    {"Stop", kMemoryPlayerStop},
    {"RenderAgain", kMemoryPlayerRenderAgain},
    {"None", 0},
};

// The section is built on the first call, not at program start, because it needs the bitmap view's
// section as its parent.
KWKeySection& MemoryPlayerSection() {
  static KWKeySection section = MakeViewKeySectionZP<MemoryPlayerView>(
      "MemoryPlayer", kMemoryPlayerCommands, ZPBitmapView::GetBitmapViewKeySection());
  return section;
}

// Converts toward zero and clamps, since casting an out-of-range double to an integer is
// undefined. The tests are negated so that NaN falls into the first branch and gives 0. For
// example 3.9 gives 3, -3.9 gives -3 and 1e12 gives INT32_MAX.
int32_t TruncClamped(double value) {
  if (!(value > -2147483648.0))
    return value != value ? 0 : INT32_MIN;
  if (!(value < 2147483647.0))
    return INT32_MAX;
  return static_cast<int32_t>(value);
}

// Rounded to a whole number first, so that the notice reads "12" and not "12.000000".
std::string FrameText(double frame) { return std::to_string(std::llround(frame)); }

}  // namespace

// ---- The descriptor ----

ZPView* MemoryPlayerDesc::CreateView(ZPViewPane* pane, int32_t /*x*/, int32_t /*y*/) {
  ZPView* old = pane ? pane->GetView() : nullptr;
  ZPOperator* op = old ? old->GetDisplayOperator(nullptr) : nullptr;
  if (!op)
    return nullptr;
  return new (std::nothrow) MemoryPlayerView(old->GetRoute(), this, pane, op);
}

// ---- The player ----

MemoryPlayer::MemoryPlayer(MemoryPlayerView* view) : ZPViewPlayer(view), owner_(view) {}

int32_t MemoryPlayer::JobStart(KWJob* job) {
  if (!ZPViewPlayer::JobStart(job))
    return 0;
  // Without a usable period the rate supplies one, for example 0.04 s at 25 frames per second; 24
  // per second is the last resort. The negated test catches NaN too, and JobRun divides by this
  // value.
  if (!(period_ > 0.0))
    period_ = rate_ > 0.0 ? 1.0 / rate_ : 1.0 / 24.0;
  startFrame_ = frame_;
  // -1 lets step 0 pass the test in JobRun, so the first frame is shown without waiting for a
  // period to elapse.
  lastStep_ = -1.0;
  lastIndex_ = -1;
  shown_ = 0.0;
  measuredAt_ = 0.0;
  shownAtMeasure_ = 0.0;
  fps_ = 0;
  return 1;
}

int32_t MemoryPlayer::JobRun(KWJob* /*job*/) {
  double first = 0.0;
  int32_t count = 0;
  // Asked again on each run, because the frames can be cleared or rendered anew between two runs.
  owner_->PlayableFrames(rangeStart_, rangeEnd_, &first, &count);
  if (count <= 0 || owner_->IsRendering())
    return 0;
  double now = 0.0;
  stopwatch_.ElapsedTime(now);
  // The step due now; a late run skips the steps it missed, so playback keeps real time.
  const double step = std::floor(now / period_ + 1e-6);
  // With a period of 0.04 s, 0.1 s elapsed gives step 2. The 1e-6 above makes a time that rounding
  // left just under a multiple count as that multiple. A step already shown needs no new copy.
  if (step <= lastStep_)
    return 0;
  // A start frame outside the frames held begins at the nearest end. The count is at least 1 here,
  // which keeps the bounds of clamp in order.
  const double start = std::clamp(std::round(startFrame_ - first), 0.0, double(count - 1));
  // With 10 frames, a start of 7 and step_ 1, step 5 gives 12, which wraps to index 2. Backwards
  // from 2, step 5 gives -3; fmod keeps the sign, so the count is added and the index is 7.
  double index = std::fmod(start + step_ * step, double(count));
  if (index < 0.0)
    index += count;
  const auto at = static_cast<int32_t>(index);
  // An index that moved against the direction of play means the loop came round, as from 9 to 0
  // going forward; the audio is told so. A lastIndex_ of -1 keeps the first frame shown from
  // counting as a loop.
  const bool wrapped = lastIndex_ >= 0 && (step_ >= 0.0 ? at < lastIndex_ : at > lastIndex_);
  lastStep_ = step;
  lastIndex_ = at;
  frame_ = first + at;
  if (ZPAudio* audio = AudioZP()) {
    KWTimeValue time{frame_, rate_};
    audio->SyncPlayback(view_, time, wrapped ? 1 : 0);
  }
  owner_->ShowFrame(frame_, true);
  // The interface follows the frame shown (the Timeline's cursor, the frame controls), as it
  // follows an ordinary view's playback.
  if (ZPViewManager* views = ViewManagerZP()) {
    KWTimeValue shown{frame_, rate_};
    views->SetUIPlayFrame(view_, &shown);
  }
  shown_ += 1.0;
  // The rate is averaged over at least half a second: 12 frames shown in 0.5 s give 24. The pane's
  // title is updated at the same pace, not for each frame.
  if (now - measuredAt_ >= 0.5) {
    fps_ = static_cast<int32_t>(std::lround((shown_ - shownAtMeasure_) / (now - measuredAt_)));
    measuredAt_ = now;
    shownAtMeasure_ = shown_;
    owner_->UpdateTitle();
  }
  return 1;
}

int32_t MemoryPlayer::JobAbort(KWJob* job) {
  ZPViewPlayer::JobAbort(job);
  // The title drawn over the frame loses the rate reached with the playback, as the pane's
  // title does.
  if (view_)
    owner_->ShowStoppedFrame();
  return 1;
}

// ---- The view ----

MemoryPlayerView::MemoryPlayerView(ZPRouteDesc* route, ZPViewDescriptor* descriptor,
                                   ZPViewPane* pane, ZPOperator* op)
    : ZPBitmapView(route, descriptor, pane, op), alive_(std::make_shared<bool>(true)) {
  SetKeySection(GetMemoryPlayerKeySection());
  // The player is a step of the view history, so that View > Back goes to what the pane
  // showed before it.
  if (ZPViewManager* views = ViewManagerZP(); views && pane)
    views->AddHistoryEntry();
  // Comes last, since it uses the members set up above and reaches GetTitle, which is virtual and
  // resolves to this class's version here.
  StartRender();
}

MemoryPlayerView::~MemoryPlayerView() {
  *alive_ = false;
  // The job goes before the frames, so that no further run can add to the store. The panel keeps a
  // plain pointer to this view, so it is hidden while the view is still whole.
  job_.RemoveJob();
  if (panel_)
    panel_->Hide();
  store_.Clear();
}

KWKeySection* MemoryPlayerView::GetMemoryPlayerKeySection() {
  KWKeySection* section = &MemoryPlayerSection();
  // The static initialiser makes the key file load once, on the first call; the comma expression
  // only supplies a value to store.
  static const bool bound = (SetKeyFileKW("Host.key", section), true);
  (void)bound;
  return section;
}

bool MemoryPlayerView::IsCurrent() const {
  ZPViewManager* views = ViewManagerZP();
  return views && views->GetCurrentView() == this;
}

ZPViewPlayer* MemoryPlayerView::CreatePlayer() { return new (std::nothrow) MemoryPlayer(this); }

void MemoryPlayerView::MakeToolCatalog() {
  if (ZPToolManager* tools = ToolManagerZP()) {
    tools->AddTool(new (std::nothrow) ZPPanTool(), kPanToolID, kPanToolIcon, kPanToolTooltip, 0);
    tools->AddTool(new (std::nothrow) ZPMagnifierTool(), kMagnifierToolID, kMagnifierToolIcon,
                   kMagnifierToolTooltip, 0);
  }
  ZPBitmapView::MakeToolCatalog();
}

// ---- Rendering into memory ----

void MemoryPlayerView::StartRender() {
  // Playback ends before the store is cleared, since the player draws from those frames.
  if (IsPlaying())
    if (ZPTimeManager* time = TimeManagerZP())
      time->StopPlaying();
  store_.Clear();
  stale_ = false;
  stopped_ = false;
  failed_ = false;
  // -1 means that the budget is not known yet; the first frame rendered sets it.
  budget_ = -1;
  double start = 0.0;
  // An end that stays negative stands for a missing out point, or for no range at all without a
  // time manager.
  double end = -1.0;
  if (ZPTimeManager* time = TimeManagerZP()) {
    time->GetLocalPlayRange(&start, &end);
    rate_ = time->GetFrameRate();
    // Without an out point the range runs to the clip's last frame.
    if (end < 0.0) {
      KWTimeValue last{0.0, rate_};
      time->GetClipRange(nullptr, &last);
      end = last.value;
    }
  }
  first_ = std::round(start);
  // Both ends count: a range of 10 to 20 gives 20 - 10 + 1 = 11 frames, and an end of 20.7 gives
  // the same.
  const double count = std::floor(end) - first_ + 1.0;
  // The cap of a million keeps the conversion within int32_t. An empty range gives 0; then no job
  // starts and the status reads "no play range".
  wanted_ = count > 0.0 ? static_cast<int32_t>(std::min(count, 1.0e6)) : 0;
  rendering_ = wanted_ > 0;
  if (rendering_)
    job_.StartJob(0);
  UpdateTitle();
  ShowProgress();
}

int32_t MemoryPlayerView::RenderJob::JobRun(KWJob* /*job*/) {
  // The view, and this job inside it, may be deleted by the time RenderNext returns, so only its
  // result is used.
  return view_ && view_->RenderNext() ? 1 : 0;
}

// Renders, keeps and shows a single frame. Each early exit but the two right after GetResult goes
// through StopRender, which leaves the frames already held playable.
bool MemoryPlayerView::RenderNext() {
  ZPOperator* op = GetDisplayOperator(nullptr);
  const int32_t target = budget_ < 0 ? wanted_ : budget_;
  if (!rendering_ || !op || store_.Count() >= target) {
    StopRender(true);
    return false;
  }
  // With first_ at 10 and 3 frames held, this is frame 13. A frame that is not added leaves the
  // position where it was.
  const double frame = first_ + store_.Count();
  KWTimeValue time{frame, rate_};
  ZPTimeManager* timeManager = TimeManagerZP();
  // In global time mode the route converts the time to the operator's own. Only the request uses
  // it; `frame` stays in the time manager's numbering, as first_ and shownFrame_ are.
  if (timeManager && timeManager->GetTimeMode() == kTimeModeGlobal && GetRoute())
    GetRoute()->GlobalTimeToOp(&time);
  ZPResultDesc request(time);
  const ZPFieldViewMode field = GetFieldMode();
  // The operator is asked for its field order only when the view shows fields.
  if (field == zpFieldViewField1 || field == zpFieldViewField2 || field == zpFieldViewFrame) {
    ZPStaticFormat format;
    op->GetStaticFormat(&format);
    request.SetFieldOrder(format.fieldOrder);
  }
  request.SetGlobalOptionsToUse(UIRenderQualityZP());
  ZPViewOptions* options = GetViewOptions();
  if (options && options->GetOptionsHandle() != 0)
    request.SetViewOptions(options);
  request.RequestBitmapPacket();
  // A frame the cache holds comes back from it without being rendered again.
  const std::shared_ptr<bool> alive = alive_;
  const bool aborted = op->GetResult(nullptr, request);
  // This check must come before any member is read. The local shared pointer keeps the flag itself
  // alive after the view's members are destroyed.
  if (!*alive)
    return false;  // the view went while the render let the interface run
  // Stop, Escape or the loss of the operator may have ended the render during GetResult; the
  // result is then dropped, not added to frames that may be playing or freed.
  if (!rendering_)
    return false;  // stopped meanwhile
  KWCShdPtr<ZPBitmapCacheEntry> entry = request.GetBitmapPacket();
  KWBitmap* bitmap = entry ? entry->GetBitmap() : nullptr;
  if (aborted || !bitmap || !bitmap->data) {
    failed_ = true;
    StopRender(true);
    return false;
  }
  TakeMetrics(entry->GetMetrics(), *bitmap);
  SetShownDepth(GetBitsPerChannelKW(bitmap->type) * 4);
  // The frames are kept without the title, which is drawn over the picture: each frame
  // shown gets the title of its moment.
  untitled_ = true;
  BMApplySettings(bitmap, nullptr);
  untitled_ = false;
  KWNativeBitmap* display = GetDisplayBitmap();
  if (!display) {
    failed_ = true;
    StopRender(true);
    return false;
  }
  if (budget_ < 0) {
    // The first frame tells how big every frame is: the budget follows from it.
    budget_ = wanted_;
    // Without a cache manager the budget stays at the full range.
    if (ZPGlobalCacheManager* cache = ZPGlobalCacheManager::GetInstance()) {
      const uint64_t room = MemoryFrameStore::RoomUnder(
          cache->GetAppMemBudget(), cache->GetAppMemUsage(), cache->GetRamCacheUsage());
      budget_ = MemoryFrameStore::FramesThatFit(room, MemoryFrameStore::FrameBytes(*display),
                                                wanted_);
    }
    // Nothing is held, so there is nothing to play. A budget of 0 together with failed_ selects
    // the message that no frame fits.
    if (budget_ == 0) {
      failed_ = true;
      StopRender(false);
      return false;
    }
  }
  // Zoom and pan are recorded with the first frame only; SameFraming compares the view with them
  // later.
  if (store_.Count() == 0) {
    double x = 0.0;
    double y = 0.0;
    GetPan(&x, &y);
    framing_ = {GetZoom(), x, y};
  }
  if (!store_.Add(*display)) {
    // Out of memory, or the pane changed size: what was rendered stays playable.
    failed_ = true;
    StopRender(true);
    return false;
  }
  shownFrame_ = frame;
  // The last frame's progress is shown too; the next run finds the render done.
  UpdateTitle();
  DrawTitle(*display);
  PutOnScreen();
  ShowProgress();
  return true;
}

// The one place where a render ends and turns into playback. It may be called when no render runs;
// `was` then prevents playback from starting a second time.
void MemoryPlayerView::StopRender(bool play) {
  const bool was = rendering_;
  rendering_ = false;
  // A budget still at -1 counts as 0, so an end before the first frame leaves stopped_ unset.
  if (was && store_.Count() < std::max(budget_, 0))
    stopped_ = true;
  // RenderNext gets here from inside the job's own run, so a running job is asked to stop and is
  // not removed under itself.
  if (!job_.IsJobRunning())
    job_.RemoveJob();
  else
    job_.StopJob();
  UpdateTitle();
  ShowProgress();
  if (store_.Count() == 0) {
    if (KWNativeBitmap* display = GetDisplayBitmap()) {
      DrawNotice(*display, Status());
      PutOnScreen();
    }
    return;
  }
  ShowFrame(shownFrame_, false);
  // A view that is no longer the current one keeps its frames but does not start the transport.
  if (!play || !was || !IsCurrent())
    return;
  ZPTimeManager* time = TimeManagerZP();
  if (!time)
    return;
  // Playback starts at the first frame held.
  const KWTimeValue start{first_, rate_};
  time->SetTime(&start, 0);
  time->PlayForward();
}

void MemoryPlayerView::TakeMetrics(const ZPOutputMetrics& metrics, const KWBitmap& bitmap) {
  // The matrix takes content to bitmap pixels, so its inverse gives the content's origin and size.
  // With a scale of 0.5, an offset of 100 and a bitmap 960 wide, the origin is -200 and the width
  // 1920. A zero scale has no inverse, and the content size is then left as it was.
  const MLMatrix33& m = metrics.transform;
  const double a = m.Get(0, 0);
  const double b = m.Get(1, 1);
  if (a != 0.0 && b != 0.0)
    SetContentSize(TruncClamped(-m.Get(0, 2) / a), TruncClamped(-m.Get(1, 2) / b),
                   TruncClamped(bitmap.width / a), TruncClamped(bitmap.height / b));
  double width = 0.0;
  double height = 0.0;
  metrics.GetNormalSize(&width, &height);
  SetOriginalSize(TruncClamped(width), TruncClamped(height));
  SetPixelAspectRatio(metrics.pixelAspect);
  SetDoctoBitmapMatrix(&m);
}

// ---- Showing frames ----

void MemoryPlayerView::PlayableFrames(double start, double end, double* first,
                                      int32_t* count) const {
  const double held = store_.Count();
  // With frames 10 to 19 held, a range of 12.5 to 15.2 gives 13 to 15, a count of 3.
  double lo = std::max(first_, std::ceil(start));
  double hi = std::min(first_ + held - 1.0, std::floor(end));
  // No overlap, as with a range of 30 to 40 over frames 10 to 19, falls back to all 10 frames.
  // With nothing held the count is 0.
  if (!(hi >= lo)) {
    lo = first_;
    hi = first_ + held - 1.0;
  }
  *first = lo;
  *count = held > 0.0 ? static_cast<int32_t>(hi - lo + 1.0) : 0;
}

void MemoryPlayerView::ShowFrame(double frame, bool playing) {
  KWNativeBitmap* display = GetDisplayBitmap();
  if (!display)
    return;
  // Remembered even when the frame is not held, so that a later redraw repeats the same frame or
  // notice.
  shownFrame_ = frame;
  const double index = std::round(frame - first_);
  // Tested as a double before the cast below, so that a frame far outside the range cannot
  // overflow the index.
  const bool inRange = index >= 0.0 && index < store_.Count();
  char title[kTitleSize];
  GetTitle(title, kTitleSize);
  title[kTitleSize - 1] = '\0';
  MemoryFrameLook look;
  look.generator = GetDisplayGenerator();
  look.title = title;
  look.noticeTop = NoticeTop();
  look.noticeLeft = NoticeLeft();
  // Staleness takes precedence over a changed zoom or pan; only one notice is drawn.
  if (stale_)
    look.notice = "Out of date: the workspace changed. Return renders the frames again";
  else if (!SameFraming())
    look.notice = "The view was zoomed or panned since the frames were rendered: Return "
                  "renders them again";
  const bool held =
      inRange && DrawHeldFrame(store_, static_cast<int32_t>(index), *display, look);
  if (!held) {
    // The display would otherwise keep its former picture under the notice. Index -1 is never
    // held, so the second call draws only the notice and the title.
    FillBitmapKW(display, kKWFillWindowColor);
    look.notice = inRange
                      ? "The pane changed since the frames were rendered: Return renders them again"
                      : "Frame " + FrameText(frame) + " is not in memory";
    DrawHeldFrame(store_, -1, *display, look);
  }
  PutOnScreen();
  // Only a real frame goes to the device, not the screen that says one is absent.
  if (held)
    SendToFrameBuffer(*display, playing);
}

bool MemoryPlayerView::SameFraming() {
  double x = 0.0;
  double y = 0.0;
  GetPan(&x, &y);
  // Exact comparison works because both sides come from the same getters with no arithmetic
  // between. Going back to the recorded zoom and pan makes the notice disappear at the next
  // redraw.
  return framing_.zoom == GetZoom() && framing_.panX == x && framing_.panY == y;
}

void MemoryPlayerView::SendToFrameBuffer(KWNativeBitmap& display, bool playing) {
  if (!IsCurrent())
    return;
  ZPViewManager* views = ViewManagerZP();
  ZPFrameBufferManager* frameBuffer = views ? views->GetFrameBufferManager() : nullptr;
  const MLMatrix33& toBitmap = GetDoctoBitmapMatrix();
  SendHeldFrame(frameBuffer, display, toBitmap.Get(0, 0), toBitmap.Get(1, 1), playing);
}

// Used while rendering, when the picture has just been generated without a title; held frames get
// theirs from DrawHeldFrame.
void MemoryPlayerView::DrawTitle(KWNativeBitmap& display) {
  ZPDisplayGenerator* generator = GetDisplayGenerator();
  if (!generator)
    return;
  char title[kTitleSize];
  GetTitle(title, kTitleSize);
  title[kTitleSize - 1] = '\0';
  generator->SetTitle(title);
  generator->Draw_Title(&display, nullptr);
}

void MemoryPlayerView::PutOnScreen() {
  if (ZPDisplayGenerator* generator = GetDisplayGenerator())
    generator->RedrewBorder(1);
  Refresh(nullptr);
}

void MemoryPlayerView::ShowProgress() {
  if (!rendering_) {
    if (panel_)
      panel_->Hide();
    return;
  }
  // The window is created at the first render and then only hidden, so a later render reuses it.
  if (!panel_)
    panel_.reset(new (std::nothrow) MemoryRenderPanel(this));
  if (!panel_)
    return;
  // Until the first frame fixes the budget, the whole range is the target.
  const int32_t target = budget_ < 0 ? wanted_ : budget_;
  std::string text = "Frame " + std::to_string(store_.Count()) + " of " + std::to_string(target);
  if (budget_ >= 0 && budget_ < wanted_)
    text += "  (the cache budget holds " + std::to_string(budget_) + " of the " +
            std::to_string(wanted_) + " frames)";
  panel_->Show(text, store_.Count(), target);
}

int32_t MemoryPlayerView::NoticeTop() {
  // Under the title as drawn, inside the rulers while they show.
  KWRectT<int32_t> title;
  GetTitleRect(&title);
  return title.top + title.height;
}

int32_t MemoryPlayerView::NoticeLeft() {
  const ZPDisplayGenerator* generator = GetDisplayGenerator();
  return generator ? generator->GetRulerSize() : 0;
}

void MemoryPlayerView::DrawNotice(KWNativeBitmap& display, const std::string& text) {
  DrawMemoryNotice(display, NoticeTop(), NoticeLeft(), text);
}

// ---- Title ----

std::string MemoryPlayerView::Status() const {
  const int32_t target = budget_ < 0 ? wanted_ : budget_;
  std::string status;
  if (rendering_) {
    status = "Frame " + std::to_string(store_.Count()) + " of " + std::to_string(target);
  } else if (store_.Count() == 0) {
    // The order matters: a budget of 0 is reported before an empty range, and the general message
    // comes last.
    status = failed_ && budget_ == 0 ? "no frame fits in the cache budget"
             : wanted_ == 0          ? "no play range"
                                     : "no frame in memory";
  } else {
    status = std::to_string(store_.Count()) + " of " + std::to_string(wanted_) +
             " frames in memory";
    if (stopped_)
      status += " (stopped)";
    else if (failed_)
      status += " (the render failed)";
  }
  // With 100 frames wanted and room for 40, a finished render reads "40 of 100 frames in memory,
  // the cache budget holds 40 of 100".
  if (budget_ >= 0 && budget_ < wanted_)
    status += ", the cache budget holds " + std::to_string(budget_) + " of " +
              std::to_string(wanted_);
  if (stale_)
    status += ", out of date";
  return status;
}

void MemoryPlayerView::GetTitle(char* out, int32_t n) {
  if (!out || n <= 0)
    return;
  // RenderNext sets this flag around the drawing of a frame it keeps; a title drawn then would be
  // frozen into the copy.
  if (untitled_) {
    out[0] = '\0';
    return;
  }
  std::string name;
  ZPOperator* op = GetOwnerOperator();
  if (ChannelHeader* root = op ? op->RootChannel() : nullptr)
    name = root->GetName() ? root->GetName() : "";
  std::string text = name + " - RAM " + Status();
  // The bitmap view's part (channel mode, zoom, depth) follows.
  ZPViewPlayer* player = GetPlayer();
  if (player && player->IsPlaying())
    text += ", " + std::to_string(player->GetFPS()) + " fps";
  BMGetTitle(text.c_str(), out, n);
}

void MemoryPlayerView::ShowStoppedFrame() {
  UpdateTitle();
  if (!rendering_ && store_.Count() > 0)
    ShowFrame(shownFrame_, false);
}

void MemoryPlayerView::UpdateTitle() {
  ZPViewPane* pane = GetPane();
  if (!pane)
    return;
  char title[kTitleSize];
  GetTitle(title, kTitleSize);
  title[kTitleSize - 1] = '\0';
  pane->SetTitle(title);
}

// ---- Notifications, commands, input ----

void MemoryPlayerView::Notification(uint32_t mask) {
  // Frames held when the edit arrives predate it, even in mid-render. Further edits change nothing
  // once stale_ is set, so a drag that sends many notifications redraws once.
  if ((mask & kEditMask) && store_.Count() > 0 && !stale_) {
    stale_ = true;
    UpdateTitle();
    // While rendering or playing, the next frame drawn carries the new status, so no redraw is
    // needed here.
    if (!rendering_ && !IsPlaying())
      ShowFrame(shownFrame_, false);
  }
  // Moving the time by hand shows the matching frame from memory. During playback the player
  // chooses the frame, so time changes are ignored.
  if ((mask & kTimeMask) && !rendering_ && !IsPlaying() && store_.Count() > 0) {
    KWTimeValue now{shownFrame_, rate_};
    if (ZPTimeManager* time = TimeManagerZP())
      time->GetTime(&now);
    ShowFrame(now.value, false);
  }
}

void MemoryPlayerView::ApplySettings(KWRectT<int32_t>* /*rect*/) {
  // The render draws into the display bitmap itself and puts each frame on screen.
  if (rendering_)
    return;
  if (store_.Count() > 0) {
    ShowFrame(shownFrame_, IsPlaying() != 0);
  } else if (KWNativeBitmap* display = GetDisplayBitmap()) {
    DrawNotice(*display, Status());
    PutOnScreen();
  }
}

void MemoryPlayerView::ActionFunc(uint32_t id, KWMenu* menu) {
  switch (id) {
    case kMemoryPlayerStop:
      // Each press undoes one stage: first the render, then the playback, then the view itself.
      // StopRender(true) starts playback, so leaving from a render takes three presses.
      if (rendering_) {
        StopRender(true);
      } else if (IsPlaying()) {
        if (ZPTimeManager* time = TimeManagerZP())
          time->StopPlaying();
      } else {
        Leave();  // this view is gone now
      }
      return;
    case kMemoryPlayerRenderAgain:
      StartRender();
      return;
    default:
      ZPBitmapView::ActionFunc(id, menu);
  }
}

void MemoryPlayerView::OperatorDeleted(ZPOperator* op) {
  if (op && op == GetOwnerOperator()) {
    // StopRender is not used here, because it would show frames that are about to be freed.
    // Clearing the flag also makes a RenderNext waiting in GetResult give up its result.
    rendering_ = false;
    job_.RemoveJob();
    ShowProgress();
    if (IsPlaying())
      if (ZPViewPlayer* player = GetPlayer())
        player->StopPlaying();
    store_.Clear();
  }
  ZPBitmapView::OperatorDeleted(op);
}

void MemoryPlayerView::Leave() {
  ZPViewManager* views = ViewManagerZP();
  ZPViewPane* pane = GetPane();
  if (!views || !pane || !GetRoute())
    return;
  // The copy outlives this view, which the pane's new view replaces and deletes.
  std::unique_ptr<ZPRouteDesc> route(GetRoute()->Copy());
  if (!route)
    return;
  views->ShowOperatorInPane(route.get(), pane, 1, 1, false);
}

// ---- The progress window ----

MemoryRenderPanel::MemoryRenderPanel(MemoryPlayerView* view)
    : KWCPalette(nullptr, 0), view_(view) {}

void MemoryRenderPanel::BuildUI(int32_t /*x*/, int32_t /*y*/) {
  InitGroupKW();
  const TagItem textTags[] = {{kKWTagWidth, kPanelTextWidth}, {TAG_DONE, 0}};
  // The identifiers also serve as anchors: the bar is placed below kText and the button to the
  // right of kBar, so the gadgets are added in that order.
  AddGadgetLabelKW(kText, kKWPlaceLeftAlign | kKWPlaceTopAlign, 0, kKWItemLabel, 6, "Frame 0",
                   textTags);
  const TagItem barTags[] = {{kKWTagWidth, kPanelBarWidth}, {TAG_DONE, 0}};
  AddGadgetLabelKW(kBar, kKWPlaceBelow, static_cast<int32_t>(kText), kKWItemProgress, 6, "",
                   barTags);
  AddGadgetLabelKW(kStop, kKWPlaceRightOf, static_cast<int32_t>(kBar), kKWItemButton, 2, "Stop",
                   nullptr);
  EndGroupKW(1, kKWPlaceLeftAlign | kKWPlaceTopAlign, 0, nullptr, nullptr);
}

int32_t MemoryRenderPanel::OnGadget(KWPaletteEvent* /*event*/, uint32_t id) {
  // The check makes a click that arrives after the render has ended harmless to the playback.
  if (id == kStop && view_ && view_->IsRendering())
    view_->StopRender(true);
  return 1;
}

int32_t MemoryRenderPanel::OnAskClose(KWPaletteEvent* /*event*/) {
  // StopRender reaches ShowProgress, which hides this window, so only the other branch hides it
  // directly.
  if (view_ && view_->IsRendering())
    view_->StopRender(true);
  else
    Hide();
  return 1;
}

void MemoryRenderPanel::Show(const std::string& text, int32_t done, int32_t total) {
  // The window opens on the first call. If it cannot open, the call returns and the render goes on
  // without it.
  if (GetPalette() == nullptr && DoFloater(0) == 0)
    return;
  KWPalette* window = GetPalette();
  if (!window)
    return;
  // FindItemKW is given no window, only an identifier, so this palette is made current for the
  // lookups. The pop below must match it: no return may be added in between.
  PushCurrentPaletteKW(window);
  if (KWItem* label = FindItemKW(kText)) {
    label->label = text;
    UpdateItemKW(label);
  }
  if (KWItem* bar = FindItemKW(kBar)) {
    bar->intMin = 0;
    bar->intMax = std::max(total, 0);
    // The upper bound is kept at 0 or more, since clamp requires its bounds to be in order.
    bar->intValue = std::clamp(done, 0, std::max(total, 0));
    bar->value = bar->intValue;
    UpdateItemKW(bar);
  }
  PopCurrentPaletteKW();
  // Raised over whatever palette came up since (the view's own palettes open as the player
  // becomes current), without taking the keyboard.
  ActivatePaletteKW(window);
}
