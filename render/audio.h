#pragma once

#include <cstdint>
#include <vector>
#include <memory>
#include <string>

#include "core/notification_manager.h"
#include "platform/kw/time_value.h"
#include "platform/media/clip_io.h"

class ZPChunkReader;
class ZPChunkWriter;
class ZPOperator;
class ZPRouteDesc;
class ZPView;
struct KWAudioBuffer;
struct KWAudioClip;
struct KWAudioWriter;

// The operator a soundtrack is linked to, as the document floor answers for it. It owns the
// route it was made from.
class ZPAudioLink {
 public:
  virtual ~ZPAudioLink() = default;
  virtual ZPRouteDesc* Route() = 0;
  // The operator the route leads to; null when it leads to none.
  virtual ZPOperator* Operator() = 0;
  // The operator's static-format duration in samples (duration × 44100 / its frame rate);
  // 0x7fffffff when the route leads to no operator.
  virtual int64_t DurationSamples() = 0;
  // Where the operator's time 0 lies on the global timeline, in samples.
  virtual int64_t StartSamples() = 0;
  // 1 when `op` is the linked operator or contains it.
  virtual int32_t Covers(const ZPOperator* op) = 0;
  // The operator's root channel name.
  virtual std::string Name() = 0;
};

// Makes the link of a route (taking the route); registered by the document floor.
using ZPAudioLinkMaker = std::unique_ptr<ZPAudioLink> (*)(ZPRouteDesc* route);
// Seconds that the route to `op` puts it off the global timeline; registered with the maker.
using ZPAudioTimeOffset = double (*)(ZPOperator* op);
void SetAudioLinkMakerZP(ZPAudioLinkMaker maker, ZPAudioTimeOffset timeOffset);

// What the soundtrack asks of the viewer; the application registers it.
class ZPAudioViews {
 public:
  virtual ~ZPAudioViews() = default;
  // The operator `view` shows; null when it shows none.
  virtual ZPOperator* ViewOperator(ZPView* view) = 0;
  virtual int32_t IsCurrentView(ZPView* view) = 0;
  // A time of `view`'s operator on the global timeline.
  virtual KWTimeValue LocalTimeToGlobal(ZPView* view, const KWTimeValue& local) = 0;
  // The current view when it shows an operator (its player made on demand), with its play
  // frame at its route's rate and whether it plays; null otherwise.
  virtual ZPView* CurrentPlayback(KWTimeValue* local, int32_t* plays) = 0;
  virtual void RedrawTimeline() = 0;
};

// What the soundtrack tells its palette; the palette registers itself.
class ZPAudioWatcher {
 public:
  virtual ~ZPAudioWatcher() = default;
  // Stops the palette's own preview.
  virtual void StopPreview() = 0;
  // Enables or disables the preview's transport gadgets (play, stop, rewind).
  virtual void EnableTransport(int32_t enable) = 0;
  // The file changed: restarts the waveform overview (none when nothing is loaded) and
  // refreshes the palette.
  virtual void RestartWaveform() = 0;
};

// The workspace soundtrack: one sound file whose samples are loaded for a region of the file,
// placed on the global timeline by an offset, optionally linked to an operator whose time it
// follows and whose views alone play it. It plays with the current view's player, scrubs with
// the time, renders into output clips and is saved on the workspace's "AudioSetup" line.
//
// The application owns it; it follows value changes as a receiver of the audio priority.
// Positions and lengths are in samples of 44100 a second, 64-bit inside (a long file at a
// high rate overflows 32 bits on the way); the script line holds them in 32 bits.
//
// Main thread only; the platform plays the buffer on its own and positions are read back.
class ZPAudio : public ZPNotificationHandler {
 public:
  static constexpr int32_t kRate = 44100;
  static constexpr int64_t kNotLinkedLength = 0x7fffffff;

  ZPAudio();
  ZPAudio(const ZPAudio&) = delete;
  ZPAudio& operator=(const ZPAudio&) = delete;
  ~ZPAudio() override;

  void SetViews(ZPAudioViews* views) { views_ = views; }
  void SetWatcher(ZPAudioWatcher* watcher) { watcher_ = watcher; }
  ZPAudioWatcher* GetWatcher() const { return watcher_; }

  void Notification(uint32_t mask) override;

  int32_t IsLoaded() const { return clip_ ? 1 : 0; }
  int32_t IsPlaying() const { return playing_; }
  int32_t IsMuted() const { return muteState_; }
  int32_t InSync() const { return inSync_; }
  int32_t IsScrubbing() const { return scrubbing_; }
  int32_t IsStereo() const { return stereo_; }

  // The sample frame at global sample `index`: first = its high 16 bits, second = its low,
  // both sign-extended; 0 outside the buffer.
  void GetSample(int64_t index, int32_t& first, int32_t& second) const;

  // The five arguments of "AudioSetup" (the caller starts and ends the line).
  void Write(ZPChunkWriter* writer) const;
  // Reads "AudioSetup": the file, offset, region and linked route; the samples are loaded by
  // Load() after the whole workspace was read.
  void Read(ZPChunkReader* reader);

  // Reloads the open clip's region (after a workspace was read).
  void Load();
  // Unloads, then opens `path` and loads its region; 1 when it was loaded.
  int32_t Load(const char* path);
  // Opens `path` as the clip without loading samples (Load() loads them); 1 when it opened.
  // A file whose frame rate is not above 0 counts as unreadable.
  int32_t OpenClip(const char* path);
  // Asks for a sound file and loads it; 1 when one was chosen.
  int32_t ReplaceAudio();
  void Unload();
  // Links to the route's operator (taking the route; null unlinks).
  void LinkToOperator(ZPRouteDesc* route);
  void WorkspaceClose();
  // The linked operator's name, or "not linked" (string 5396).
  std::string GetLinkedOperatorName() const;
  ZPAudioLink* GetLink() const { return link_.get(); }

  // 1 when a render of `op` carries the soundtrack.
  int32_t CanRender(const ZPOperator* op) const;
  // Writes the soundtrack's part of frames [firstFrame, firstFrame + frameCount) at the
  // output's frame rate into `out`, silence where the soundtrack has none. 1 when written.
  int32_t Render(KWAudioWriter* out, ZPOperator* op, int32_t firstFrame, int32_t frameCount);
  // The most sample frames Render and a caller of RenderFrames hold at once: a render's
  // soundtrack is as long as its output's frame range, which no memory need hold whole.
  static constexpr int64_t kRenderBlock = int64_t{1} << 16;
  // How many sample frames the soundtrack of `frameCount` frames at `frameRate` is; 0 for none.
  static int64_t RenderLength(int32_t frameCount, double frameRate);
  // Sample frames [at, at + count) of the soundtrack of the frames from `firstFrame` at
  // `frameRate`, as playback frames (44100 a second, the first channel in the high half of
  // each) into `out`, silence where the soundtrack has none: a writer takes the soundtrack a
  // block at a time. 1 when made; 0 when `op`'s render carries no soundtrack.
  int32_t RenderFrames(uint32_t* out, int64_t at, int64_t count, ZPOperator* op,
                       int32_t firstFrame, double frameRate);
  // The same soundtrack as a clip's sound (SetClipSoundSourceKW) for a clip of two channels at
  // 44100 a second, made a run at a time while the clip's file is finished; this object and `op` must
  // outlive the clip's file.
  KWClipSoundSource ClipSoundSource(ZPOperator* op, int32_t firstFrame, double frameRate);
  int32_t GetFirstRenderFrame() const;
  int32_t GetLastRenderFrame() const;

  void SetMuteState(int32_t mute);
  void OffsetBuffer(const KWTimeValue& time);
  void SetScrubRange(double change);
  int64_t GetScrubWindow() const { return scrubWindow_; }

  void Play(ZPView* view, KWTimeValue& localTime);
  void SyncPlayback(ZPView* view, KWTimeValue& localTime, int32_t jump);
  void Stop();
  void Scrub(const KWTimeValue& time, int32_t on);
  void ScrubAtCurrent(int32_t on);
  void EndScrubbing();

  void update_operator_offset();
  // Reloads the region's samples from the open clip (also after a region drag).
  void LoadCurrent();
  // max(duration, one frame of the clip's time-code rate); answers it.
  int64_t SetRegionDuration(int64_t duration);

  // Fields the palette edits and shows.
  const std::string& GetPath() const { return path_; }
  // Why the file last opened could not be opened or read whole, in the sound library's words;
  // empty when it was.
  const std::string& GetProblem() const { return problem_; }
  KWAudioClip* GetClip() const { return clip_.get(); }
  KWAudioBuffer* GetBuffer() const { return buffer_.get(); }
  int64_t GetOffset() const { return offset_; }
  int64_t GetOperatorOffset() const { return operatorOffset_; }
  int64_t GetOperatorLength() const { return operatorLength_; }
  int64_t GetRegionStart() const { return regionStart_; }
  int64_t GetRegionDuration() const { return regionDuration_; }
  // A region set while no file is open is for the next file loaded.
  void SetRegionStart(int64_t start) {
    if (!clip_) regionFile_.clear();
    regionStart_ = start;
  }
  void SetRegion(int64_t start, int64_t duration) {
    if (!clip_) regionFile_.clear();
    regionStart_ = start;
    regionDuration_ = duration;
  }
  void SetOffset(int64_t offset) { offset_ = offset; }

  // Class-wide: the clip's time-code rate (0 before the first load) and length in frames, and
  // the preview position shared with the palette.
  static double AudioFrameRate();
  static int64_t ClipLengthInFrames();
  static int64_t& PreviewPosition();

  // Play range in samples (the host's play range at the global rate).
  void GetPlaybackRange(int64_t& first, int64_t& last) const;
  static int64_t time_to_samples(const KWTimeValue& time);

 private:
  void unmute();
  // The visibility rule: false when `view` shows an operator that the link does not cover.
  bool Visible(ZPView* view);
  int32_t WriteSilence(KWAudioWriter* out, int64_t count);

  ZPAudioViews* views_ = nullptr;
  ZPAudioWatcher* watcher_ = nullptr;

  std::unique_ptr<KWAudioBuffer> buffer_;
  int64_t offset_ = 0;
  int32_t scrubbing_ = 0;
  int64_t scrubWindow_ = kRate / 4;
  int32_t muteState_ = 0;
  int32_t inSync_ = 1;
  int32_t playing_ = 0;
  int32_t stereo_ = 0;
  std::unique_ptr<ZPAudioLink> link_;
  int64_t operatorLength_ = kNotLinkedLength;
  int64_t operatorOffset_ = 0;
  std::unique_ptr<KWAudioClip> clip_;
  std::string path_;
  std::string problem_;
  int64_t regionStart_ = 0;
  int64_t regionDuration_ = 0;
  // The file the region was loaded for (it survives Unload, so that reloading that file keeps
  // it); empty when the region is for whichever file comes next.
  std::string regionFile_;
};
