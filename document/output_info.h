#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/class_id.h"
#include "document/script_interface.h"
#include "platform/kw/files.h"
#include "platform/media/clip.h"

class ZPChunkReader;
class ZPChunkWriter;
class ZPGlobalOptions;
class ZPOperator;
class ZPSchematicChanData;
struct KWFloatRGB;

// The encoder hand-off of an output: read only by the render process, which knows what the
// texts mean; the fourth text is kept in memory but never written.
struct bravelaData {
  static constexpr size_t kTextSize = 1024;
  char text1[kTextSize] = {};
  char text2[kTextSize] = {};
  char text3[kTextSize] = {};
  char text4[kTextSize] = {};
  uint8_t flag = 0;
};

// The file-transfer hand-off of an output, read only by the render process. The password is
// kept in memory for the session and never written into a file.
struct FTPData {
  std::string server;
  int32_t port = 0;
  std::string user;
  std::string password;
  std::string folder;
  uint8_t flag = 0;
};

// One render output of an operator (one render-queue item): which video and audio files a
// render writes, in which format, size, depth, channels and fields, over which frames, and
// what happens when it is done. The video and audio settings live in two clip records that
// the render process hands to the clip writer unchanged.
//
// The operator owns its outputs and writes each as a section of its script; a subset of the
// settings is also written and read as a named preset (the preset form). While an output's
// section is read it is the script manager's current interface, so its commands reach it.
//
// Main thread only.
class ZPOutputInfo : public ZPClassInfo, public ZPScriptInterface {
 public:
  static constexpr ZPClassID kClassID{0x2E1076BBu, 0x58022CC7u};
  static constexpr size_t kTextSize = 256;
  static constexpr int32_t kMaxDurationUnlimited = 2147483647;
  // Option blocks larger than this in a file are taken as damage.
  static constexpr int32_t kMaxOptionBytes = 65536;
  // Output-size preset that uses the custom width and height.
  static constexpr int32_t kOutputPresetCustom = 5;

  using Quality = int32_t;
  using OutputPreset = int32_t;
  using Channels = int32_t;
  using FieldOrder = int32_t;
  using PullDown = int32_t;
  using SampleRate = int32_t;
  using BytesPerSample = int32_t;
  using AudioChannels = int32_t;

  // Defaults; `name` null names the output by string 5158 (with an operator) or 5159.
  ZPOutputInfo(ZPOperator* op = nullptr, const char* name = nullptr, int32_t selected = 0);
  // The same, both clips copies of `clip` (when not null).
  ZPOutputInfo(ZPOperator* op, const char* name, int32_t selected, const KWClip* clip);
  // The defaults, then source's settings (encoder and transfer data are not copied, nor the
  // source name). `dropFile` non-zero leaves the video clip without its file.
  ZPOutputInfo(ZPOperator* op, const char* name, int32_t selected, const ZPOutputInfo* source,
               int32_t dropFile);
  ZPOutputInfo(const ZPOutputInfo&) = delete;
  ZPOutputInfo& operator=(const ZPOutputInfo&) = delete;
  // Stops being the script manager's current output.
  ~ZPOutputInfo() override;

  ZPClassID ClassID() const override { return kClassID; }
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "OutputInfo"; }

  // Applies a preset's settings to this output; 0 for a null preset, else 1.
  virtual int32_t ReadPresetInfo(const ZPOutputInfo* preset);

  // Command handlers, one per line of the block; they always succeed and leave a field alone
  // when its value is missing or out of range.
  virtual int32_t Info(ZPChunkReader& reader);
  virtual int32_t Video(ZPChunkReader& reader);
  virtual int32_t VideoFormat(ZPChunkReader& reader);
  virtual int32_t QualityCommand(ZPChunkReader& reader);
  virtual int32_t Compression(ZPChunkReader& reader);
  virtual int32_t InstanceID(ZPChunkReader& reader);
  virtual int32_t InstanceOptions(ZPChunkReader& reader);
  virtual int32_t FrameSize(ZPChunkReader& reader);
  virtual int32_t ChannelsCommand(ZPChunkReader& reader);
  virtual int32_t Fields(ZPChunkReader& reader);
  virtual int32_t VideoFileName(ZPChunkReader& reader);
  virtual int32_t SequenceOptions(ZPChunkReader& reader);
  virtual int32_t CompletionOptions(ZPChunkReader& reader);
  virtual int32_t Audio(ZPChunkReader& reader);
  virtual int32_t AudioFormat(ZPChunkReader& reader);
  virtual int32_t AudioOptions(ZPChunkReader& reader);
  virtual int32_t AudioFileName(ZPChunkReader& reader);
  virtual int32_t Bin(ZPChunkReader& reader);
  virtual int32_t JobName(ZPChunkReader& reader);
  virtual int32_t BinName(ZPChunkReader& reader);
  virtual int32_t SourceName(ZPChunkReader& reader);
  virtual int32_t DescriptionCommand(ZPChunkReader& reader);
  virtual int32_t Scene(ZPChunkReader& reader);
  virtual int32_t Take(ZPChunkReader& reader);
  virtual int32_t Range(ZPChunkReader& reader);
  virtual int32_t RenderTime(ZPChunkReader& reader);
  virtual int32_t Initialized(ZPChunkReader& reader);
  virtual int32_t Ftp(ZPChunkReader& reader);
  virtual int32_t Bravela(ZPChunkReader& reader);

  int32_t NeedToSave() override { return 1; }
  // The block in the current form, the schematic data's lines and an empty line.
  int32_t WriteScript(ZPChunkWriter* writer) override;
  void PostLoad() override {}

  // The preset form: the block without name, files, job texts, range and timing, with the
  // operator kind the settings came from.
  int32_t WriteAsPreset(ZPChunkWriter& writer);
  // One command of the preset form; 1 when the output knows the word.
  int32_t ReadAsPreset(const char* command, ZPChunkReader& reader);
  int32_t IsFullForm() const { return fullForm_; }

  // ---- identity ----
  ZPOperator* Parent() const { return op_; }
  // The operator's list sets it when it takes the output.
  void SetParent(ZPOperator* op) { op_ = op; }
  const char* GetName() const { return name_.c_str(); }
  void SetName(const char* name);
  const char* GetPresetName() const { return presetName_.c_str(); }
  void SetPresetName(const char* name);
  int32_t IsSelected() const { return selected_; }
  // Sets the flag and the status text; `propagate` non-zero makes the operator selected
  // exactly when one of its outputs is.
  virtual void SetSelected(int32_t selected, int32_t propagate);
  int32_t GetInitialized() const { return initialized_; }
  void SetInitialized(int32_t on) { initialized_ = on; }
  const char* GetStatus() const { return status_.c_str(); }
  void SetStatus(const char* status);

  // ---- video ----
  KWClip* GetClip() { return &video_; }
  const KWClip* GetClip() const { return &video_; }
  int32_t GetRenderVideo() const { return renderVideo_; }
  void SetRenderVideo(int32_t on) { renderVideo_ = on; }
  const KWFileSpec* VideoMediaSpec() const { return videoMedia_.get(); }
  void VideoMediaSpec(const KWFileSpec* spec) { videoMedia_.reset(CopyFileSpecKW(spec)); }
  int32_t GetOriginalWidth() const { return opWidth_; }
  void SetOriginalWidth(int32_t w) { opWidth_ = w; }
  int32_t GetOriginalHeight() const { return opHeight_; }
  void SetOriginalHeight(int32_t h) { opHeight_ = h; }
  int32_t GetOriginalDepth() const { return opDepth_; }
  void SetOriginalDepth(int32_t d) { opDepth_ = d; }
  int32_t GetLockAspectRatio() const { return lockAspect_; }
  void SetLockAspectRatio(int32_t on) { lockAspect_ = on; }
  Quality GetQuality() const { return quality_; }
  void SetQuality(Quality quality) { quality_ = quality; }
  ZPClassID GetClassID() const { return classID_; }
  void SetClassID(const ZPClassID& id) { classID_ = id; }
  uint32_t GetInstanceOptions() const { return instanceOptions_; }
  void SetInstanceOptions(uint32_t options) { instanceOptions_ = options; }
  // The identity of the owning operator's kind; all ones without one.
  ZPClassID GetParentClassID() const;

  double GetClipRate() const { return video_.frameRate; }
  // The video clip's frame rate; the audio clip takes it and the video clip's media rate.
  void SetClipRate(double rate);
  double GetMediaRate() const { return video_.mediaRate; }
  uint32_t GetBGColor() const { return video_.backgroundColor; }
  void SetBGColor(uint32_t rgb) { video_.backgroundColor = rgb & 0x00FFFFFFu; }
  // Each component times 255, truncated and clamped to 0..255, as 0x00RRGGBB.
  void SetBGColor(const KWFloatRGB* color);
  const double* GetPreMultiplyColor() const { return video_.premultiplyColor; }
  void SetPreMultiplyColor(const double rgba[4]);

  const KWFormatDesc* GetVideoFormat() const { return video_.format; }
  // Empty without a format.
  const char* GetVideoFormatName() const;
  void SetVideoFormat(const KWFormatDesc* format);
  // The format of that name when it writes pictures; otherwise the first such format of the
  // list and *found 0.
  void SetVideoFormatName(const char* name, int32_t* found);
  const KWHandle* GetVideoFormatOptions() const { return &video_.formatOptions; }
  // Replaces the video clip's options and drops its audio options; null leaves both empty.
  void SetVideoFormatOptions(const KWHandle* options);
  const KWHandle* GetVideoClipAudioFormatOptions() const { return &video_.audioFormatOptions; }
  void SetVideoClipAudioFormatOptions(const KWHandle* options);

  OutputPreset GetOutputPreset() const { return video_.outputPreset; }
  void SetOutputPreset(OutputPreset preset);
  int32_t GetCustomWidth() const { return video_.customWidth; }
  int32_t GetCustomHeight() const { return video_.customHeight; }
  // With the aspect lock on the other side follows, never below 8 pixels.
  void SetCustomWidth(int32_t w);
  void SetCustomHeight(int32_t h);
  int32_t GetDepth() const { return video_.depth; }
  void SetDepth(int32_t depth) { video_.depth = depth; }
  // The deflate level of the files of an image sequence whose format takes one
  // (platform/media/image_file.h): -1, the format's own default, or 0 to 9. Saved only when
  // it is not the default, so outputs that keep it are written as they always were.
  int32_t GetCompression() const { return video_.compression; }
  void SetCompression(int32_t level) { video_.compression = level; }
  Channels GetChannels() const { return video_.channels; }
  void SetChannels(Channels channels) { video_.channels = channels; }
  int32_t GetPremultiply() const { return video_.premultiply; }
  void SetPremultiply(int32_t on) { video_.premultiply = on; }
  int32_t GetInvertAlpha() const { return video_.invertAlpha; }
  void SetInvertAlpha(int32_t on) { video_.invertAlpha = on; }
  FieldOrder GetFieldOrder() const { return video_.fieldOrder; }
  // Order 0 also clears the pull-down.
  void SetFieldOrder(FieldOrder order);
  PullDown GetPullDown() const { return video_.pullDown; }
  void SetPullDown(PullDown pullDown);

  // ---- sequence and completion ----
  int32_t GetCheckFrameNumber() const { return checkFrameNumber_; }
  void SetCheckFrameNumber(int32_t on) { checkFrameNumber_ = on; }
  int32_t GetFirstFrameNumber() const { return video_.firstFrameNumber; }
  // n, or n + 1 when frame numbers are not checked and time shows as frames from 1.
  void SetFirstFrameNumber(int32_t n);
  int32_t GetSkipFrames() const { return skipFrames_; }
  void SetSkipFrames(int32_t on) { skipFrames_ = on; }
  int32_t GetImportIntoWorkspace() const { return importIntoWorkspace_; }
  void SetImportIntoWorkspace(int32_t on) { importIntoWorkspace_ = on; }
  int32_t AttachToEmail() const { return attachToEmail_; }
  void AttachToEmail(int32_t on) { attachToEmail_ = on; }

  // ---- encoder and transfer ----
  int32_t isBravelaEnabled() const { return bravelaEnabled_; }
  void EnableBravela(int32_t on) { bravelaEnabled_ = on; }
  const bravelaData& GetBravelaData() const { return bravela_; }
  void SetBravelaData(const bravelaData& data) { bravela_ = data; }
  int32_t isFtpEnabled() const { return ftpEnabled_; }
  void EnableFtp(int32_t on) { ftpEnabled_ = on; }
  const FTPData& GetFtpData() const { return ftp_; }
  void SetFtpData(const FTPData& data) { ftp_ = data; }

  // ---- audio ----
  KWClip* GetAudioClip() { return &audio_; }
  const KWClip* GetAudioClip() const { return &audio_; }
  int32_t GetCanRenderAudio() const { return canRenderAudio_; }
  void SetCanRenderAudio(int32_t on) { canRenderAudio_ = on; }
  int32_t GetRenderAudio() const { return renderAudio_; }
  // The user's choice: it stays whether or not there is a soundtrack to render.
  void SetRenderAudio(int32_t on) {
    renderAudio_ = on;
    audioOffForNoSound_ = false;
  }
  const KWFileSpec* AudioMediaSpec() const { return audioMedia_.get(); }
  void AudioMediaSpec(const KWFileSpec* spec) { audioMedia_.reset(CopyFileSpecKW(spec)); }
  const KWFormatDesc* GetAudioFormat() const { return audio_.format; }
  const char* GetAudioFormatName() const;
  // Drops the audio clip's options and the video clip's audio options.
  void SetAudioFormat(const KWFormatDesc* format);
  // The format of that name; otherwise the list's first sound format and *found 0.
  void SetAudioFormatName(const char* name, int32_t* found);
  const KWHandle* GetAudioFormatOptions() const { return &audio_.formatOptions; }
  void SetAudioFormatOptions(const KWHandle* options);
  SampleRate GetSampleRate() const { return sampleRate_; }
  // Codes 0..5 are 5000, 11025, 22050, 32000, 44100 and 48000 Hz; any other is 44100.
  void SetSampleRate(SampleRate code);
  BytesPerSample GetBytesPerSample() const { return bytesPerSample_; }
  void SetBytesPerSample(BytesPerSample code);
  AudioChannels GetAudioChannels() const { return audioChannels_; }
  void SetAudioChannels(AudioChannels code);
  int32_t GetAddAudioToBin() const { return addAudioToBin_; }
  void SetAddAudioToBin(int32_t on) { addAudioToBin_ = on; }
  int32_t GetSeparateAudio() const { return separateAudio_; }
  void SetSeparateAudio(int32_t on) { separateAudio_ = on; }

  // The clip's file as a path, or the text of string 5162 without one; cut to `maxLength`
  // bytes with the terminator when it is above 0.
  void GetVideoOutputFile(char* out, int32_t maxLength) const;
  void GetAudioOutputFile(char* out, int32_t maxLength) const;
  // Null or empty leaves none; otherwise the file with its extension made valid.
  void SetVideoOutputFile(const char* path);
  void SetAudioOutputFile(const char* path);
  // With render to bin: the job path joined with the source name, or no file when either is
  // empty.
  void SetEditOutputFile();

  // ---- bin ----
  int32_t GetRenderToBin() const { return renderToBin_; }
  void SetRenderToBin(int32_t on) { renderToBin_ = on; }
  const char* GetJobPath() const { return jobPath_.c_str(); }
  void SetJobPath(const char* text);
  const char* GetJobName() const { return jobName_.c_str(); }
  void SetJobName(const char* text);
  const char* GetBinName() const { return binName_.c_str(); }
  void SetBinName(const char* text);
  const char* GetSourceName() const { return sourceName_.c_str(); }
  void SetSourceName(const char* text);
  const char* GetDescription() const { return description_.c_str(); }
  void SetDescription(const char* text);
  const char* GetScene() const { return scene_.c_str(); }
  void SetScene(const char* text);
  const char* GetTake() const { return take_.c_str(); }
  void SetTake(const char* text);

  // ---- range and timing ----
  int32_t GetFirstFrame() const { return firstFrame_; }
  int32_t GetLastFrame() const { return lastFrame_; }
  int32_t GetFrameIncrement() const { return frameIncrement_; }
  int32_t GetFrameIncrementNameSequential() const { return nameSequential_; }
  void SetFrameIncrementNameSequential(int32_t on) { nameSequential_ = on; }
  int32_t GetClipFrames() const { return video_.frames; }
  int32_t GetMaxFrames() const { return maxFrames_; }
  // At least 1.
  void SetMaxFrames(int32_t frames) { maxFrames_ = frames < 1 ? 1 : frames; }
  int32_t GetMaxDuration() const { return maxDuration_; }
  // With `clamp` the other end follows so that the clip stays within the maximum duration.
  void SetFirstFrame(int32_t first, int32_t clamp);
  void SetLastFrame(int32_t last, int32_t clamp);
  // Shortens the range to `frames` frames (and to the maximum duration), within the
  // operator's frames.
  void SetClipFrames(int32_t frames);
  void SetMaxRange();
  // The application's play range; 0 (nothing changed) when it lies outside the operator's
  // frames or starts after its end.
  int32_t SetMarkersRange();
  // Values below 1 are refused.
  void SetMaxDuration(int32_t duration);
  void SetFrameIncrement(int32_t increment);
  int32_t GetFrameRenderTime() const { return frameRenderTime_; }
  void SetFrameRenderTime(int32_t time);
  int32_t GetRenderTime() const { return renderTime_; }
  void SetRenderTime(int32_t time) { renderTime_ = time; }
  int32_t GetStartTime() const { return startTime_; }
  void SetStartTime(int32_t time) { startTime_ = time; }
  int32_t GetElapsedTime() const { return elapsedTime_; }
  void SetElapsedTime(int32_t time) { elapsedTime_ = time; }
  int32_t GetClock() const { return clock_; }
  void SetClock(int32_t clock) { clock_ = clock; }

  // Quality and the render options' quality: 1 → 8, 2 → 7, 3 → 6, any other → 9.
  ZPGlobalOptions GetGlobalOptions() const;
  void SetGlobalOptions(const ZPGlobalOptions& options);
  // Labels of bit depths: 8, 10, 12, 16 and 32 bits, any other "other".
  static int32_t DepthStrID(int32_t depth);
  int32_t GetDepthStrID() const { return DepthStrID(GetDepth()); }
  const char* GetDepthStr() const;
  int32_t GetOriginalDepthStrID() const { return DepthStrID(opDepth_); }
  const char* GetOriginalDepthStr() const;

  // Takes size, depth, frames, rate and colours from the owning operator.
  void SetBasicOperatorInfo();
  // SetBasicOperatorInfo, then the clip sizes, the whole range and the field order.
  void SetAllOperatorInfo();

  ZPSchematicChanData* GetSchematicData() const { return schematic_.get(); }
  // Takes `data` over (null: none).
  void SetSchematicData(ZPSchematicChanData* data);

 private:
  struct SpecDeleter {
    void operator()(KWFileSpec* spec) const { FreeFileSpecKW(spec); }
  };
  struct SchematicDeleter {
    void operator()(ZPSchematicChanData* data) const;
  };
  using SpecPtr = std::unique_ptr<KWFileSpec, SpecDeleter>;

  void RegisterCommands();
  void ApplySize();
  void ApplyRate() { SetClipOptionKW(&video_, kwClipFrameRate, video_.frameRate); }
  // Clip frames and render time from the range.
  void UpdateClipFrames();
  int64_t CountClipFrames(int64_t first, int64_t last) const;
  bool ClipTooLong() const { return video_.frames > maxDuration_; }
  int32_t WriteBlock(ZPChunkWriter& writer);
  int32_t WriteOptions(ZPChunkWriter& writer, const KWHandle& options);
  // Reads a count and that many byte values; false (and nothing stored) for a damaged block.
  bool ReadOptions(ZPChunkReader& reader, const KWFormatDesc* format, KWHandle* options);
  void ReportLoadProblem(int32_t fullFormId, int32_t presetFormId, const char* subject);
  template <typename Member>
  const char* Word(Member member) const {
    return FindCommandWord<ZPOutputInfo>(member);
  }
  int32_t ReadText(ZPChunkReader& reader, void (ZPOutputInfo::*setter)(const char*),
                   int32_t fullOnly);

  int32_t fullForm_ = 1;
  ZPOperator* op_ = nullptr;
  std::string name_;
  std::string presetName_;
  int32_t selected_ = 0;
  int32_t initialized_ = 1;
  std::string status_;

  int32_t renderVideo_ = 1;
  KWClip video_;
  SpecPtr videoMedia_;
  int32_t opWidth_ = 0;
  int32_t opHeight_ = 0;
  int32_t opDepth_ = 0;
  int32_t lockAspect_ = 1;
  Quality quality_ = 0;
  ZPClassID classID_{0xFFFFFFFFu, 0xFFFFFFFFu};
  uint32_t instanceOptions_ = 0;

  int32_t checkFrameNumber_ = 0;
  int32_t skipFrames_ = 0;
  int32_t importIntoWorkspace_ = 0;
  int32_t attachToEmail_ = 0;

  int32_t bravelaEnabled_ = 0;
  bravelaData bravela_;
  int32_t ftpEnabled_ = 0;
  FTPData ftp_;

  int32_t canRenderAudio_ = 1;
  int32_t renderAudio_ = 1;
  // Render audio was switched off only because there was no soundtrack to render, not by a
  // choice: a soundtrack loaded later switches it back on, as a new output would have it.
  bool audioOffForNoSound_ = false;
  KWClip audio_;
  SpecPtr audioMedia_;
  SampleRate sampleRate_ = 5;
  BytesPerSample bytesPerSample_ = 2;
  AudioChannels audioChannels_ = 2;
  int32_t addAudioToBin_ = 0;
  int32_t separateAudio_ = 0;

  int32_t renderToBin_ = 0;
  std::string jobName_;
  std::string jobPath_;
  std::string binName_;
  std::string sourceName_;
  std::string description_;
  std::string scene_;
  std::string take_;

  int32_t firstFrame_ = 0;
  int32_t lastFrame_ = 0;
  int32_t frameIncrement_ = 1;
  int32_t maxFrames_ = 1;
  int32_t maxDuration_ = kMaxDurationUnlimited;
  int32_t nameSequential_ = 1;

  int32_t frameRenderTime_ = -1;
  int32_t renderTime_ = 0;
  int32_t startTime_ = 0;
  int32_t elapsedTime_ = 0;
  int32_t clock_ = 0;

  std::unique_ptr<ZPSchematicChanData, SchematicDeleter> schematic_;
};

// The operator's output at 0-based `index`; null below 0, past the end and for a null
// operator.
ZPOutputInfo* GetOutputInfoZP(const ZPOperator* op, int32_t index);
// Appends a new output with default settings to `op` (as AddOutputInfo(selected)) and answers
// it; null for a null operator or without memory.
ZPOutputInfo* AddOutputInfoZP(ZPOperator* op, int32_t selected);
