/*
 * Keeps a region of a sound file in memory as packed stereo frames, plays it in step with a view,
 * sounds short stretches of it while scrubbing, and writes it into rendered output. Opening a file
 * only checks it and keeps its description; LoadCurrent then opens it again, settles the region
 * and fills buffer_, without which playback, scrubbing and rendering do nothing. On the global
 * timeline the buffer's first sample sounds at offset_ + operatorOffset_. The playback device is
 * reached through free functions and holds a plain pointer to the buffer, so the buffer is
 * detached there before it is freed.
 */
#include "render/audio.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "core/services.h"
#include "platform/kw/strings.h"
#include "platform/media/audio_clip.h"
#include "platform/media/audio_output.h"
#include "render/file_request.h"
#include "render/global_cache_manager.h"

namespace {

constexpr uint32_t kStrNotLinked = 5396;
constexpr uint32_t kStrReplaceTitle = 5397;
constexpr int32_t kImportLruSet = 1;
constexpr uint32_t kRecentCount = 10;
// Drift thresholds of playback against the view's time: within the first it is in step,
// within the second a jump puts it back, beyond it the sound is muted until the next jump.
constexpr int64_t kDriftReposition = 5000;
constexpr int64_t kDriftMute = 10000;
// Bounds of the scrub window in samples; SetScrubRange keeps the window between them.
constexpr int64_t kScrubMin = 4410;
constexpr int64_t kScrubMax = 88200;

// Both hooks stay null until SetAudioLinkMakerZP is called, so they are tested before each use:
// without them nothing is linked and no operator shifts the sound.
ZPAudioLinkMaker gLinkMaker = nullptr;
ZPAudioTimeOffset gTimeOffset = nullptr;

// Class-wide values: the clip's time-code rate is set at each load and 0 before the first.
double gAudioFrameRate = 0.0;
// Shared by all ZPAudio objects and overwritten by the latest load; unloading a clip does not
// reset it.
int64_t gClipLength = 0;
int64_t gPreviewPosition = 0;

// A double into int64 without the undefined conversion of NaN or out-of-range values.
int64_t Trunc64(double value) {
  // NaN is the one value that differs from itself.
  if (!(value == value)) return 0;
  // A little below 2^63 (about 9.22e18), so both limits convert exactly and leave some headroom.
  // Values between them are cut towards zero: 2.9 gives 2 and -2.9 gives -2.
  constexpr double kLimit = 9.0e18;
  if (value >= kLimit) return static_cast<int64_t>(kLimit);
  if (value <= -kLimit) return -static_cast<int64_t>(kLimit);
  return static_cast<int64_t>(value);
}

int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Reads `duration` samples of `clip` from `start` into a new buffer a block at a time, the
// buffer growing as the sound arrives: a header that promises more sound than its file holds
// costs no more memory than the sound that is there. The buffer starts at what the file is
// known to hold. A read that fails leaves the buffer silent, as long as what was read, with
// the reason in `problem`; null when memory is short.
std::unique_ptr<KWAudioBuffer> ReadRegion(KWAudioClip& clip, int64_t start, int64_t duration,
                                          std::string* problem) {
  if (duration <= 0) return nullptr;
  constexpr int64_t kBlock = int64_t{1} << 20;
  // A failed allocation here is turned into bad_alloc, so it ends in the same handler as a vector
  // that cannot grow.
  auto buffer = std::unique_ptr<KWAudioBuffer>(new (std::nothrow) KWAudioBuffer);
  try {
    if (!buffer) throw std::bad_alloc();
    const int64_t held = ClipHeldSamplesKW(&clip) - start;
    // With 10,000,000 samples asked for and 3,000,000 held, 3,000,000 are reserved. When the file
    // holds nothing past `start`, `held` is zero or negative and one block is reserved, or
    // `duration` if that is less.
    buffer->frames.reserve(static_cast<size_t>(std::min(duration, std::max(held, kBlock))));
    for (int64_t done = 0; done < duration;) {
      const int64_t run = std::min(kBlock, duration - done);
      // The last block is cut to fit: 2,500,000 samples are read as 1,048,576, 1,048,576 and
      // 402,848.
      buffer->frames.resize(static_cast<size_t>(done + run));
      if (!GetAudioFramesKW(&clip, start + done, buffer->frames.data() + done, run)) {
        *problem = clip.error;
        // Blocks that were read well are wiped too, so a failed read never leaves half a sound.
        std::fill(buffer->frames.begin(), buffer->frames.end(), 0u);
        return buffer;
      }
      done += run;
    }
  } catch (const std::bad_alloc&) {
    *problem = "there is not enough memory for the sound file's sound";
    return nullptr;
  }
  return buffer;
}

}  // namespace

void SetAudioLinkMakerZP(ZPAudioLinkMaker maker, ZPAudioTimeOffset timeOffset) {
  gLinkMaker = maker;
  gTimeOffset = timeOffset;
}

ZPAudio::ZPAudio() : ZPNotificationHandler(nullptr, kNotifyPriorityAudio) {}

ZPAudio::~ZPAudio() {
  // The platform must not keep playing a buffer that goes away with us.
  Unload();
  // Comes after Unload: with clip_ gone, a change of the region's length in there cannot start a
  // reload.
  LinkToOperator(nullptr);
  regionStart_ = 0;
  regionDuration_ = 0;
}

double ZPAudio::AudioFrameRate() { return gAudioFrameRate; }
int64_t ZPAudio::ClipLengthInFrames() { return gClipLength; }
int64_t& ZPAudio::PreviewPosition() { return gPreviewPosition; }

// `time.value` counts units of which `time.rate` make a second: 48 at a rate of 24 is two seconds,
// 2 * kRate samples. A rate that is zero, negative or not finite gives 0.
int64_t ZPAudio::time_to_samples(const KWTimeValue& time) {
  if (!(time.rate > 0.0) || !std::isfinite(time.rate)) return 0;
  return Trunc64(time.value * kRate / time.rate);
}

void ZPAudio::GetSample(int64_t index, int32_t& first, int32_t& second) const {
  // Turns a global sample position into an index of the buffer; positions before or after the
  // sound answer two zeros.
  index -= offset_ + operatorOffset_;
  first = 0;
  second = 0;
  if (!buffer_ || index < 0 || index >= static_cast<int64_t>(buffer_->frames.size())) return;
  // One frame packs both channels, the first in the high half: 0x7fff8000 gives 32767 and -32768.
  const uint32_t frame = buffer_->frames[static_cast<size_t>(index)];
  first = static_cast<int16_t>(frame >> 16);
  second = static_cast<int16_t>(frame & 0xffff);
}

void ZPAudio::Load() {
  if (clip_) LoadCurrent();
  if (watcher_) watcher_->RestartWaveform();
}

// Checks that the file opens and has a usable rate. clip_ and path_ change only on success; a
// refusal leaves its reason in problem_, except for a null or empty path, which returns at once.
int32_t ZPAudio::OpenClip(const char* path) {
  if (!path || !*path) return 0;
  auto clip = std::make_unique<KWAudioClip>();
  clip->path = path;
  problem_.clear();
  if (!OpenClipKW(clip.get())) {
    problem_ = clip->error;
    return 0;
  }
  // A clip without a usable frame rate cannot be placed in samples.
  if (!(clip->frameRate > 0.0) || !std::isfinite(clip->frameRate)) {
    problem_ = "the sound file's sample rate is damaged";
    return 0;
  }
  // Only the description is kept; LoadCurrent opens the clip again when it reads the sound.
  CloseClipKW(clip.get());
  clip_ = std::move(clip);
  path_ = path;
  return 1;
}

int32_t ZPAudio::Load(const char* path) {
  // A region belongs to the file it was loaded for: another file starts from its own default
  // region (the linked operator's length, the play range or the whole file).
  const bool otherFile = !regionFile_.empty() && (path == nullptr || regionFile_ != path);
  // Clears path_ but not regionFile_ or the region, so loading the same file again keeps the
  // region chosen for it.
  Unload();
  if (otherFile) {
    regionStart_ = 0;
    regionDuration_ = 0;
    regionFile_.clear();
  }
  if (!OpenClip(path)) return 0;
  // The answer tells whether the file was opened; a failure while its sound is read here shows in
  // problem_ instead.
  LoadCurrent();
  if (watcher_) watcher_->RestartWaveform();
  return 1;
}

int32_t ZPAudio::ReplaceAudio() {
  ZPSingleSource request(kImportLruSet, false, kRecentCount);
  request.BrowseAudioSources(true);
  if (!request.RequestSources(ZPFileRequest::kModeImport, 0, GetStringKW(kStrReplaceTitle),
                              kTimeUnitsTimecode))
    return 0;
  const std::string file = request.GetFileSpec();
  if (file.empty()) return 0;
  Load(file.c_str());
  return 1;
}

// Stops the sound, takes the buffer from the device, then frees it, in that order. The region, the
// offsets and the link survive.
void ZPAudio::Unload() {
  if (playing_ || scrubbing_) {
    Stop();
    if (scrubbing_) StopAudioPlaybackKW();
    scrubbing_ = 0;
  } else if (watcher_) {
    watcher_->StopPreview();
  }
  // Detaches only a buffer of this object; the device may be holding another one.
  if (buffer_ && GetAudioPlaybackBufferKW() == buffer_.get()) {
    StopAudioPlaybackKW();
    SetAudioPlaybackBufferKW(nullptr);
  }
  buffer_.reset();
  ClearAudioKW();
  clip_.reset();
  path_.clear();
  stereo_ = 0;
  if (watcher_) watcher_->RestartWaveform();
}

// A null route, or no link maker, leaves the sound unlinked. A new link also drops any shift that
// OffsetBuffer had gathered.
void ZPAudio::LinkToOperator(ZPRouteDesc* route) {
  link_.reset();
  if (route && gLinkMaker) link_ = gLinkMaker(route);
  offset_ = 0;
  operatorLength_ = link_ ? link_->DurationSamples() : kNotLinkedLength;
  // One frame of the clip's time-code rate at least, once a clip was ever loaded: before that
  // the rate is unknown.
  if (gAudioFrameRate > 0.0) {
    const int64_t before = regionDuration_;
    SetRegionDuration(regionDuration_);
    // Reads the sound again only if the minimum of one frame really lengthened the region.
    if (regionDuration_ != before && clip_) LoadCurrent();
  }
  update_operator_offset();
}

void ZPAudio::WorkspaceClose() {
  Unload();
  LinkToOperator(nullptr);
  // Must follow LinkToOperator, which raises an empty region to one frame once a rate is known.
  // Zero makes the next load choose a default region.
  regionStart_ = 0;
  regionDuration_ = 0;
  regionFile_.clear();
}

std::string ZPAudio::GetLinkedOperatorName() const {
  if (link_) return link_->Name();
  const char* text = GetStringKW(kStrNotLinked);
  return text ? text : "";
}

// Needs loaded sound. With no operator given or no link the sound belongs to everything; otherwise
// the link decides.
int32_t ZPAudio::CanRender(const ZPOperator* op) const {
  if (!clip_ || !buffer_) return 0;
  if (!op || !link_) return 1;
  return link_->Covers(op);
}

// Applies the lower bound only, one time-code frame; LoadCurrent cuts the region to the clip's
// length. The buffer keeps its old length until then.
int64_t ZPAudio::SetRegionDuration(int64_t duration) {
  const int64_t frame = gAudioFrameRate > 0.0 ? Trunc64(kRate / gAudioFrameRate) : 0;
  regionDuration_ = std::max(duration, frame);
  return regionDuration_;
}

void ZPAudio::update_operator_offset() {
  operatorOffset_ = link_ ? link_->StartSamples() : 0;
}

// Settles the region against the clip's real length, then fills the buffer. If the clip cannot be
// opened, the old region and buffer stay as they are.
void ZPAudio::LoadCurrent() {
  if (!clip_) return;
  problem_.clear();
  if (!OpenClipKW(clip_.get())) {
    problem_ = clip_->error;
    return;
  }
  KWAudioClip& clip = *clip_;
  if (!(clip.frameRate > 0.0) || !std::isfinite(clip.frameRate)) {
    CloseClipKW(&clip);
    return;
  }
  const int64_t length = ClipSamplesKW(&clip);
  // Only an empty region gets a default: the linked operator's length, else the play range, else
  // the whole clip. The range includes its end frame, so 0 to 99 is 100 frames, four seconds at a
  // rate of 25.
  if (regionDuration_ <= 0) {
    int64_t fallback = 0;
    if (link_) {
      fallback = link_->DurationSamples();
    } else {
      KWTimeValue global{0.0, 0.0};
      const double frames = PlayRangeEndZP() - PlayRangeStartZP() + 1.0;
      if (GlobalTimeZP(&global) && frames > 0.0) fallback = time_to_samples({frames, global.rate});
    }
    if (fallback <= 0) fallback = length;
    regionDuration_ = std::min(length, fallback);
  }
  // A region that runs past the end slides back before it is shortened: with a length of 1000,
  // start 800 and duration 500 become start 500 and duration 500.
  regionStart_ = std::max<int64_t>(0, std::min(regionStart_, length - regionDuration_));
  regionDuration_ = std::min(regionDuration_, length);
  // Load compares this with the next path to decide whether the region still applies.
  regionFile_ = path_;
  gAudioFrameRate = clip.frameRate;
  gClipLength = clip.lengthInFrames;

  bool restart = false;
  // A buffer of the right length is refilled in place, so the device's pointer to it stays valid.
  // One of another length is replaced, and the device must let go of it first.
  if (buffer_ && buffer_->Length() != regionDuration_) {
    if (GetAudioPlaybackBufferKW() == buffer_.get()) {
      if (AudioIsRunningKW()) {
        StopAudioPlaybackKW();
        // Only real playback resumes with the new buffer; a scrub that was running stays stopped.
        restart = playing_ != 0;
      }
      SetAudioPlaybackBufferKW(nullptr);
    }
    buffer_.reset();
  }
  if (!buffer_) {
    buffer_ = ReadRegion(clip, regionStart_, regionDuration_, &problem_);
    if (ZPGlobalCacheManager* caches = ZPGlobalCacheManager::GetInstance()) caches->CheckCacheSize();
    if (buffer_ && restart) {
      SetAudioPlaybackBufferKW(buffer_.get());
      StartAudioPlaybackKW(kwAudioPlayReported);
    }
  } else if (!GetAudioKW(&clip, {static_cast<double>(regionStart_), kRate}, buffer_.get())) {
    problem_ = clip.error;
    // The buffer keeps its length here, but all of it becomes silence.
    std::fill(buffer_->frames.begin(), buffer_->frames.end(), 0u);
  }
  stereo_ = clip.channels == 2 ? 1 : 0;
  CloseClipKW(&clip);
  if (views_) views_->RedrawTimeline();
  // A jump puts the device back at the view's present time after the reload.
  if (playing_ && views_) {
    KWTimeValue local{0.0, 0.0};
    int32_t plays = 0;
    if (ZPView* view = views_->CurrentPlayback(&local, &plays)) SyncPlayback(view, local, 1);
  }
}

// Both ends are inclusive sample positions: frames 0 to 24 at a rate of 25 give 0 and kRate - 1.
// Without a usable global rate the range is the empty 0 to -1.
void ZPAudio::GetPlaybackRange(int64_t& first, int64_t& last) const {
  KWTimeValue global{0.0, 0.0};
  double rate = 0.0;
  if (GlobalTimeZP(&global)) rate = global.rate;
  if (!(rate > 0.0)) {
    first = 0;
    last = -1;
    return;
  }
  first = Trunc64(PlayRangeStartZP() * kRate / rate);
  last = Trunc64((PlayRangeEndZP() + 1.0) * kRate / rate) - 1;
}

int32_t ZPAudio::GetFirstRenderFrame() const {
  return Clamp32(Trunc64(static_cast<double>(operatorOffset_ + offset_) * gAudioFrameRate / kRate));
}

// Measured from the position just after the last sample: two seconds of sound with no offset, at a
// rate of 25, give 50.
int32_t ZPAudio::GetLastRenderFrame() const {
  const int64_t length = buffer_ ? buffer_->Length() : 0;
  return Clamp32(
      Trunc64(static_cast<double>(length + operatorOffset_ + offset_) * gAudioFrameRate / kRate));
}

// Remembers the wanted state apart from the device's own, because SyncPlayback mutes the device on
// drift without touching muteState_; unmute() then restores what was chosen here.
void ZPAudio::SetMuteState(int32_t mute) {
  muteState_ = mute ? 1 : 0;
  MuteAudioKW(muteState_);
}

void ZPAudio::unmute() { MuteAudioKW(muteState_); }

// Adds to the present shift rather than replacing it, and tells the device at once.
void ZPAudio::OffsetBuffer(const KWTimeValue& time) {
  offset_ += time_to_samples(time);
  SetAudioBufferTimeOffsetKW(offset_ + operatorOffset_);
}

void ZPAudio::SetScrubRange(double change) {
  if (!std::isfinite(change)) return;
  // 83790 is kScrubMax - kScrubMin, so a change of 1 crosses the whole range. From 4410, a change
  // of 0.5 adds 41895 and gives 46305.
  const int64_t window = Trunc64(change * 83790.0 + static_cast<double>(scrubWindow_));
  scrubWindow_ = std::clamp(window, kScrubMin, kScrubMax);
}

// The sound counts as visible unless it is linked and the view shows an operator that the link
// does not cover.
bool ZPAudio::Visible(ZPView* view) {
  if (!link_ || !views_) return true;
  ZPOperator* shown = views_->ViewOperator(view);
  return !shown || link_->Covers(shown);
}

void ZPAudio::Play(ZPView* view, KWTimeValue& localTime) {
  if (!buffer_) return;
  if (watcher_) {
    watcher_->StopPreview();
    watcher_->EnableTransport(0);
  }
  if (!Visible(view)) return;
  int64_t first = 0;
  int64_t last = -1;
  GetPlaybackRange(first, last);
  // Range, buffer, offset and position are all set before the start, so the device never begins
  // with values left from a scrub or an earlier playback.
  SetAudioPlaybackRegionKW(first, last);
  SetAudioPlaybackBufferKW(buffer_.get());
  SetAudioBufferTimeOffsetKW(operatorOffset_ + offset_);
  const KWTimeValue global = views_ ? views_->LocalTimeToGlobal(view, localTime) : localTime;
  SetAudioPositionKW(time_to_samples(global));
  unmute();
  StartAudioPlaybackKW(kwAudioPlayReported);
  playing_ = 1;
}

void ZPAudio::SyncPlayback(ZPView* view, KWTimeValue& localTime, int32_t jump) {
  if (!playing_ || !buffer_) return;
  if (views_ && !views_->IsCurrentView(view)) return;
  if (!Visible(view)) return;
  const KWTimeValue global = views_ ? views_->LocalTimeToGlobal(view, localTime) : localTime;
  const int64_t t = time_to_samples(global);
  // A jump sets the position without measuring drift, and lifts a mute that drift had caused.
  if (jump) {
    SetAudioPositionKW(t);
    inSync_ = 1;
    unmute();
    return;
  }
  int64_t first = 0;
  int64_t last = -1;
  GetPlaybackRange(first, last);
  SetAudioPlaybackRegionKW(first, last);
  const int64_t length = last - first;
  // Playback loops in the range, so a position far ahead is the time just behind.
  int64_t drift = GetAudioPositionKW() - t;
  // With a range of 0 to 99999, the device at 99000 and the view at 1000, the drift of 98000
  // becomes -1999: in step, not far ahead.
  if (drift > length / 2) drift -= length;
  if (drift < -length / 2) drift += length;
  const int64_t d = drift < 0 ? -drift : drift;
  if (d < kDriftReposition) {
    inSync_ = 1;
  } else if (d < kDriftMute) {
    SetAudioPositionKW(t);
    inSync_ = 1;
  } else {
    // muteState_ is left alone, so the next jump or stop returns to the user's own setting.
    inSync_ = 0;
    MuteAudioKW(1);
  }
}

void ZPAudio::Stop() {
  // Keeps a mute caused by drift from outlasting the playback.
  unmute();
  inSync_ = 1;
  playing_ = 0;
  StopAudioPlaybackKW();
  if (watcher_) watcher_->EnableTransport(clip_ ? 1 : 0);
}

// Sounds a window of scrubWindow_ samples from `time`, and gives way to any playback under way.
// Repeated calls with `on` move the window; only the first starts the device.
void ZPAudio::Scrub(const KWTimeValue& time, int32_t on) {
  if (!buffer_ || playing_ || AudioIsPlayingKW()) return;
  const int64_t s = time_to_samples(time);
  SetAudioPlaybackRegionKW(s, s + scrubWindow_);
  const int64_t position = GetAudioPositionKW();
  // A position still inside the window is kept, so small moves do not restart the sound. With a
  // window of 4410 at 10000, position 12000 stays and 15000 goes back to 10000.
  if (position < s || position > s + scrubWindow_) SetAudioPositionKW(s);
  if (on && !scrubbing_) {
    SetAudioPlaybackBufferKW(buffer_.get());
    update_operator_offset();
    SetAudioBufferTimeOffsetKW(operatorOffset_ + offset_);
    StartAudioPlaybackKW(kwAudioPlayQuiet);
  } else if (!on && scrubbing_) {
    StopAudioPlaybackKW();
  }
  scrubbing_ = on ? 1 : 0;
}

void ZPAudio::ScrubAtCurrent(int32_t on) {
  KWTimeValue global{0.0, 0.0};
  if (GlobalTimeZP(&global)) Scrub(global, on);
}

void ZPAudio::EndScrubbing() { ScrubAtCurrent(0); }

void ZPAudio::Notification(uint32_t mask) {
  if ((mask & kNotifyActiveView) && views_) {
    KWTimeValue local{0.0, 0.0};
    int32_t plays = 0;
    if (ZPView* view = views_->CurrentPlayback(&local, &plays)) {
      // Compares what the view does with playing_: a difference starts or stops the sound,
      // agreement jumps to the view's time. When neither plays, SyncPlayback returns at once.
      if (plays && !playing_)
        Play(view, local);
      else if (playing_ && !plays)
        Stop();
      else
        SyncPlayback(view, local, 1);
    }
  }
  if ((mask & kNotifyValuesChanged) && link_) operatorLength_ = link_->DurationSamples();
}

// An empty or negative count succeeds and writes nothing. If a write fails midway, the blocks
// already added stay in the output.
int32_t ZPAudio::WriteSilence(KWAudioWriter* out, int64_t count) {
  if (count <= 0) return 1;
  // One block of silence written as often as needed: the span comes from the output's frame
  // range, which no memory need hold whole.
  std::unique_ptr<KWAudioBuffer> silence = AllocAudioBufferKW(std::min(count, kRenderBlock));
  if (ZPGlobalCacheManager* caches = ZPGlobalCacheManager::GetInstance()) caches->CheckCacheSize();
  if (!silence) return 0;
  for (int64_t done = 0; done < count;) {
    const int64_t run = std::min(count - done, kRenderBlock);
    if (!AddAudioKW(out, silence->frames.data(), run)) return 0;
    done += run;
  }
  return 1;
}

int64_t ZPAudio::RenderLength(int32_t frameCount, double frameRate) {
  if (!(frameRate > 0.0) || !std::isfinite(frameRate)) return 0;
  return std::max<int64_t>(0, Trunc64(static_cast<double>(frameCount) * kRate / frameRate));
}

// Fills `out` with `count` packed frames, starting `at` samples after `firstFrame`. It answers 1
// with pure silence where the sound does not reach, and 0 when there is no sound for `op` or an
// argument is unusable.
int32_t ZPAudio::RenderFrames(uint32_t* out, int64_t at, int64_t count, ZPOperator* op,
                              int32_t firstFrame, double frameRate) {
  if (!clip_ || !buffer_) return 0;
  if (op && link_ && !link_->Covers(op)) return 0;
  if (!(frameRate > 0.0) || !std::isfinite(frameRate)) return 0;
  if (count <= 0) return 1;
  if (!out) return 0;
  double shift = 0.0;
  // The hook answers seconds. The linked operator itself gets no shift, since operatorOffset_
  // already places the sound for it.
  if (op && (!link_ || link_->Operator() != op) && gTimeOffset) shift = gTimeOffset(op) * kRate;
  update_operator_offset();
  const int64_t a = offset_ + operatorOffset_;
  const int64_t m = Trunc64(static_cast<double>(firstFrame) * kRate / frameRate + shift) + at;
  // Silence, then the soundtrack's samples where they overlap [m, m + count).
  std::fill(out, out + count, 0u);
  const int64_t length = buffer_->Length();
  const int64_t from = std::max(a, m);
  const int64_t to = std::min(a + length, m + count);
  // With a = 100, a length of 50, m = 80 and a count of 100, t runs from 100 to 149 and fills
  // out[20] to out[69]. Without overlap `from` is not below `to` and the loop does nothing.
  for (int64_t t = from; t < to; ++t) out[t - m] = buffer_->frames[static_cast<size_t>(t - a)];
  return 1;
}

// The returned function holds plain pointers to this object and to `op`, so both must outlive it.
// Its copies share one scratch block and must not run at the same time.
KWClipSoundSource ZPAudio::ClipSoundSource(ZPOperator* op, int32_t firstFrame,
                                           double frameRate) {
  auto block = std::make_shared<std::vector<uint32_t>>();
  return [this, op, firstFrame, frameRate, block](int64_t at, int64_t run,
                                                  int16_t* out) -> int32_t {
    block->resize(static_cast<size_t>(run));
    if (!RenderFrames(block->data(), at, run, op, firstFrame, frameRate)) return 0;
    // Playback frames hold the first channel in the high half.
    for (int64_t i = 0; i < run; ++i) {
      const uint32_t frame = (*block)[static_cast<size_t>(i)];
      out[2 * i] = static_cast<int16_t>(static_cast<uint16_t>(frame >> 16));
      out[2 * i + 1] = static_cast<int16_t>(static_cast<uint16_t>(frame & 0xFFFFu));
    }
    return 1;
  };
}

// Writes the whole span to `out` in order: silence before the sound, the overlapping samples,
// silence after. The positions are found as in RenderFrames, but at the writer's own frame rate.
int32_t ZPAudio::Render(KWAudioWriter* out, ZPOperator* op, int32_t firstFrame,
                        int32_t frameCount) {
  if (!clip_ || !buffer_ || !out) return 0;
  if (op && link_ && !link_->Covers(op)) return 0;
  double shift = 0.0;
  if (op && (!link_ || link_->Operator() != op) && gTimeOffset) shift = gTimeOffset(op) * kRate;
  update_operator_offset();
  const int64_t a = offset_ + operatorOffset_;
  const double rate = out->frameRate;
  if (!(rate > 0.0) || !std::isfinite(rate)) return 0;
  const int64_t n = Trunc64(static_cast<double>(frameCount) * kRate / rate);
  const int64_t m = Trunc64(static_cast<double>(firstFrame) * kRate / rate + shift);
  const int64_t o = m + n;
  const int64_t length = buffer_->Length();
  int64_t remaining = n;
  // With a = 100, a length of 50, m = 80 and n = 100, `before` is 20, `copy` 50 and `after` 30. If
  // the span starts inside the sound, `before` is 0 and `skip` passes over the samples already
  // gone by.
  if (a < o && m < a + length) {
    const int64_t after = std::max<int64_t>(o - (a + length), 0);
    const int64_t before = std::max<int64_t>(a - m, 0);
    const int64_t copy = n - after - before;
    const int64_t skip = std::max<int64_t>(m - a, 0);
    if (a > m && !WriteSilence(out, before)) return 0;
    if (!AddAudioKW(out, buffer_->frames.data() + skip, copy)) return 0;
    if (o - (a + length) < 1) return 1;
    remaining = after;
  }
  // Writes the tail after the sound, or the full span when nothing overlapped.
  return WriteSilence(out, remaining);
}
