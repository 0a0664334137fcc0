/*
 * Holds the render settings of one output, either of an operator or, with a null op_, of none, and
 * saves and loads them as lines of a script. The setters keep the stored codes, the two clip
 * records video_ and audio_, the written size and the frame count in step with each other.
 * Operator data enters through SetBasicOperatorInfo and SetAllOperatorInfo, another output's
 * settings through ReadPresetInfo. RegisterCommands ties script words to handler methods, and
 * WriteBlock writes the lines in an order those handlers rely on. Writer and handlers both consult
 * fullForm_, so a block has to be read in the form it was written in.
 */
#include "document/output_info.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <vector>

#include "channels/schematic_chan_data.h"
#include "core/kw_color.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "document/creation_context.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/script_manager.h"
#include "document/workspace.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/env.h"
#include "platform/kw/path.h"
#include "platform/kw/strings.h"
#include "platform/kw/timecode.h"
#include "render/audio.h"
#include "render/global_options.h"
#include "render/input_params.h"
#include "render/output_metrics.h"
#include "render/static_format.h"

namespace {

// Names and status texts of outputs, labels of bit depths, and the load problems of blocks.
constexpr int32_t kStrOutputName = 5158;
constexpr int32_t kStrPresetOutputName = 5159;
constexpr int32_t kStrQueued = 5160;
constexpr int32_t kStrNotQueued = 5161;
constexpr int32_t kStrNoFile = 5162;
constexpr int32_t kStrMissingFormat = 142;
constexpr int32_t kStrMissingPresetFormat = 143;
constexpr int32_t kStrDamagedOptions = 145;

// Texts read from scripts arrive in buffers of this size before they are cut to the field.
constexpr int64_t kReadBufferSize = 1024;
// This build's platform code in "ScriptInfo" lines: option blocks in its byte order.
constexpr int32_t kThisPlatform = 1;
// The smallest side the aspect lock computes.
constexpr int32_t kMinLockedSide = 8;

std::string Text(int32_t id) {
  const char* text = GetStringKW(id);
  return text ? text : "";
}

// `text` cut to a field of `size` bytes with its terminator, without splitting a UTF-8
// sequence.
std::string CutToField(const char* text, size_t size) {
  const std::string_view view = text ? text : "";
  // The size counts the terminator, so a text of exactly `size` bytes is already too long. Callers
  // pass a size of at least 1, because the cut position below is size - 1.
  if (view.size() < size) return std::string(view);
  // With size 4 and the bytes a, b, C3, A9, x the cut starts at 3, finds the continuation byte A9
  // and steps back to 2, giving "ab" rather than half a character.
  size_t cut = size - 1;
  while (cut > 0 && (static_cast<unsigned char>(view[cut]) & 0xC0) == 0x80) --cut;
  return std::string(view.substr(0, cut));
}

// The string's text with each "%s" in turn replaced by the next argument; the text comes from
// a locale file, so it is never used as a printf format.
std::string FormatText(int32_t id, std::initializer_list<std::string_view> args) {
  const std::string pattern = Text(id);
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
      // A "%s" beyond the last argument is dropped without a replacement, and surplus arguments
      // are ignored. The pattern "%s in %s" with the arguments A and B gives "A in B".
      if (next != args.end()) out.append(*next++);
      ++i;
      continue;
    }
    out.push_back(pattern[i]);
  }
  return out;
}

// Values outside the 32-bit range stick to its nearest end instead of wrapping: 3000000000 becomes
// 2147483647.
int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

int32_t Truncate32(double value) {
  // Both tests are negated so that a NaN, which fails every comparison, ends in the first branch
  // and never reaches the cast, which would be undefined for it.
  if (!(value > -2147483648.0)) return std::numeric_limits<int32_t>::min();
  if (!(value < 2147483647.0)) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

// The component times 255, truncated, within 0..255.
uint32_t ColorByte(double component) {
  const double scaled = component * 255.0;
  // The negated test sends NaN to 0 together with negative components. In between, 0.5 gives 127.5
  // and so 127.
  if (!(scaled > 0.0)) return 0;
  if (scaled >= 255.0) return 255;
  return static_cast<uint32_t>(scaled);
}

// Every output's section is told apart by an id of its own from the operator ids' counter.
uint32_t NewInstanceNumber() {
  // The id counter needs the host services and the operator manager. Without either of them the
  // section gets the fixed number 1, so ids are then not distinct.
  if (!GetHostServicesZP() || !OperatorManagerZP()) return 1;
  ZPCreationContext context;
  return context.GetUniqueID();
}

int32_t TimeUnitsFramesBias1() {
  ZPPreferenceManager* preferences = ZPPreferenceManager::GetManager();
  // Each step is checked before the next is followed: no manager or no TimeUnits value counts as
  // "not this unit".
  return preferences && preferences->TimeUnits &&
         *preferences->TimeUnits == kTimeUnitsFramesBias1;
}

}  // namespace

// Defined here because delete needs the complete type, which this file gets from the channel data
// header; code that only sees the type's name could not run its destructor.
void ZPOutputInfo::SchematicDeleter::operator()(ZPSchematicChanData* data) const { delete data; }

// The other constructors delegate to this one, so every output starts with both clips made, its
// commands registered and a status text that matches selected_. A null name picks a default text,
// a different one for an output without an operator. The codes set below stand for 48000 Hz, 2
// bytes per sample and 2 channels.
ZPOutputInfo::ZPOutputInfo(ZPOperator* op, const char* name, int32_t selected)
    : ZPScriptInterface(static_cast<const ZPClassInfo*>(this), NewInstanceNumber(),
                        kSectionPerObject),
      op_(op),
      video_(MakeClipKW(kwClipVideo)),
      audio_(MakeClipKW(kwClipAudio)) {
  SetName(name ? name : Text(op ? kStrOutputName : kStrPresetOutputName).c_str());
  selected_ = selected ? 1 : 0;
  status_ = Text(selected_ ? kStrQueued : kStrNotQueued);
  // Through the setters, so that both clips hold what the codes say.
  SetSampleRate(5);
  SetBytesPerSample(2);
  SetAudioChannels(2);
  RegisterCommands();
}

ZPOutputInfo::ZPOutputInfo(ZPOperator* op, const char* name, int32_t selected, const KWClip* clip)
    : ZPOutputInfo(op, name, selected) {
  // A null clip leaves the defaults of the delegated constructor. Otherwise both records are
  // replaced whole by copies of the same clip.
  if (!clip) return;
  video_ = *clip;
  audio_ = *clip;
}

// Copies the settings of `source` on top of the defaults, while name and selection come from the
// arguments. The instance number is a new one from the delegated constructor, so the two objects
// keep separate script sections. With dropFile set only the picture's file path is left out; the
// sound's path comes along inside audio_.
ZPOutputInfo::ZPOutputInfo(ZPOperator* op, const char* name, int32_t selected,
                           const ZPOutputInfo* source, int32_t dropFile)
    : ZPOutputInfo(op, name, selected) {
  if (!source) return;
  presetName_ = source->presetName_;
  video_ = source->video_;
  if (dropFile) video_.outputFile.clear();
  opWidth_ = source->opWidth_;
  opHeight_ = source->opHeight_;
  opDepth_ = source->opDepth_;
  lockAspect_ = source->lockAspect_;
  renderVideo_ = source->renderVideo_;
  quality_ = source->quality_;
  classID_ = source->classID_;
  instanceOptions_ = source->instanceOptions_;
  checkFrameNumber_ = source->checkFrameNumber_;
  frameIncrement_ = source->frameIncrement_;
  nameSequential_ = source->nameSequential_;
  skipFrames_ = source->skipFrames_;
  importIntoWorkspace_ = source->importIntoWorkspace_;
  attachToEmail_ = source->attachToEmail_;
  audio_ = source->audio_;
  canRenderAudio_ = source->canRenderAudio_;
  renderAudio_ = source->renderAudio_;
  audioOffForNoSound_ = source->audioOffForNoSound_;
  addAudioToBin_ = source->addAudioToBin_;
  separateAudio_ = source->separateAudio_;
  // Runs after both clips are copied, because the setter writes the rate in hertz into each of
  // them.
  SetSampleRate(source->sampleRate_);
  bytesPerSample_ = source->bytesPerSample_;
  audioChannels_ = source->audioChannels_;
  renderToBin_ = source->renderToBin_;
  jobName_ = source->jobName_;
  jobPath_ = source->jobPath_;
  binName_ = source->binName_;
  description_ = source->description_;
  scene_ = source->scene_;
  take_ = source->take_;
  firstFrame_ = source->firstFrame_;
  lastFrame_ = source->lastFrame_;
  maxFrames_ = source->maxFrames_;
  frameRenderTime_ = source->frameRenderTime_;
  renderTime_ = source->renderTime_;
  maxDuration_ = source->maxDuration_;
  // schematic_ owns its data and deletes it, so the copy needs a clone of its own; sharing the
  // pointer would delete the data twice.
  if (source->schematic_) schematic_.reset(source->schematic_->Clone());
}

ZPOutputInfo::~ZPOutputInfo() {
  UnregisterAllCommands();
  ZPScriptManager* scripts = ZPScriptManager::GetManager();
  // The script manager keeps a plain pointer to the current output. It is cleared when it points
  // here, otherwise it would outlive the object.
  if (scripts && scripts->GetCurrentOutputInfo() == this) scripts->SetCurrentOutputInfo(nullptr);
}

void ZPOutputInfo::RegisterCommands() {
  using O = ZPOutputInfo;
  // Pairs each script word with the method that reads its line. WriteBlock asks Word for the word
  // of the same method, so a line is written under the word it will be read by, and renaming a
  // word here changes the saved form.
  static constexpr siEntry<O> kCommands[] = {
      {"OutputInfo.Info", &O::Info},
      {"OutputInfo.Video", &O::Video},
      {"OutputInfo.VideoFormat", &O::VideoFormat},
      {"OutputInfo.Quality", &O::QualityCommand},
      {"OutputInfo.Compression", &O::Compression},
      {"OutputInfo.InstanceID", &O::InstanceID},
      {"OutputInfo.InstanceOptions", &O::InstanceOptions},
      {"OutputInfo.FrameSize", &O::FrameSize},
      {"OutputInfo.Channels", &O::ChannelsCommand},
      {"OutputInfo.Fields", &O::Fields},
      {"OutputInfo.VideoFileName", &O::VideoFileName},
      {"OutputInfo.SequenceOptions", &O::SequenceOptions},
      {"OutputInfo.CompletionOptions", &O::CompletionOptions},
      {"OutputInfo.Audio", &O::Audio},
      {"OutputInfo.AudioFormat", &O::AudioFormat},
      {"OutputInfo.AudioOptions", &O::AudioOptions},
      {"OutputInfo.AudioFileName", &O::AudioFileName},
      {"OutputInfo.Bin", &O::Bin},
      {"OutputInfo.JobName", &O::JobName},
      {"OutputInfo.BinName", &O::BinName},
      {"OutputInfo.SourceName", &O::SourceName},
      {"OutputInfo.Description", &O::DescriptionCommand},
      {"OutputInfo.Scene", &O::Scene},
      {"OutputInfo.Take", &O::Take},
      {"OutputInfo.Range", &O::Range},
      {"OutputInfo.RenderTime", &O::RenderTime},
      {"OutputInfo.Initialized", &O::Initialized},
      {"OutputInfo.Ftp", &O::Ftp},
      {"OutputInfo.bravela", &O::Bravela},
  };
  ZPScriptInterface::RegisterCommands(kCommands, this);
}

// ---- identity ----

void ZPOutputInfo::SetName(const char* name) { name_ = CutToField(name, kTextSize); }

void ZPOutputInfo::SetPresetName(const char* name) { presetName_ = CutToField(name, kTextSize); }

void ZPOutputInfo::SetStatus(const char* status) { status_ = CutToField(status, kTextSize); }

// Sets the flag and replaces the status text to match, which discards a text set earlier through
// SetStatus. With `propagate` the operator's own selection is derived again from all its outputs.
void ZPOutputInfo::SetSelected(int32_t selected, int32_t propagate) {
  selected_ = selected ? 1 : 0;
  status_ = Text(selected_ ? kStrQueued : kStrNotQueued);
  if (!propagate || !op_) return;
  int32_t found = 0;
  // The operator counts as selected while at least one output is. Deselecting one of two selected
  // outputs therefore leaves it selected, and the loop stops at the first hit.
  for (int32_t i = 0; i < op_->GetOutputEntries() && !found; ++i)
    found = op_->GetOutputInfo(i)->IsSelected();
  op_->SetSelected(found, 0);
}

ZPClassID ZPOutputInfo::GetParentClassID() const {
  if (!op_ || !op_->GetOperatorDesc()) return ZPClassID();
  return op_->GetOperatorDesc()->ClassID();
}

// ---- video ----

void ZPOutputInfo::SetClipRate(double rate) {
  // The video clip goes first: the audio clip then takes over the mediaRate that the video clip
  // holds after the option is set.
  SetClipOptionKW(&video_, kwClipFrameRate, rate);
  audio_.frameRate = rate;
  audio_.mediaRate = video_.mediaRate;
}

void ZPOutputInfo::SetBGColor(const KWFloatRGB* color) {
  if (!color) return;
  // Packs the color as 0xRRGGBB. Red 1.0, green 0.5 and blue 0.0 give 0xFF7F00.
  video_.backgroundColor =
      (ColorByte(color->red) << 16) | (ColorByte(color->green) << 8) | ColorByte(color->blue);
}

void ZPOutputInfo::SetPreMultiplyColor(const double rgba[4]) {
  if (!rgba) return;
  // Reads four components, so the caller's array must hold at least that many.
  std::copy(rgba, rgba + 4, video_.premultiplyColor);
}

const char* ZPOutputInfo::GetVideoFormatName() const {
  return video_.format ? video_.format->name : "";
}

void ZPOutputInfo::SetVideoFormat(const KWFormatDesc* format) {
  ChangeClipFormatParamsKW(&video_, format, 0);
}

// A format that exists but cannot write video is treated like an unknown name: `found` becomes 0
// and the clip gets format 0. The clip is thus given a format either way, and callers use `found`
// to decide whether stored options still fit it.
void ZPOutputInfo::SetVideoFormatName(const char* name, int32_t* found) {
  const KWFormatDesc* format = FindFormatKW(name);
  const bool usable = format && (GetImportPropertiesKW(format) & kwFormatWritesVideo);
  if (found) *found = usable ? 1 : 0;
  SetVideoFormat(usable ? format : GetFormatKW(0));
}

// Also drops the clip's sound options, so a caller that wants both has to set the sound options
// afterwards. `options` must not point at this clip's own bytes, as they are cleared before the
// copy. Null just clears.
void ZPOutputInfo::SetVideoFormatOptions(const KWHandle* options) {
  video_.formatOptions.bytes.clear();
  video_.audioFormatOptions.bytes.clear();
  if (options) video_.formatOptions = *options;
}

// Options for sound live in one of two places: here when the sound goes into the picture's file,
// in audio_.formatOptions when separateAudio_ asks for a file of its own.
void ZPOutputInfo::SetVideoClipAudioFormatOptions(const KWHandle* options) {
  video_.audioFormatOptions.bytes.clear();
  if (options) video_.audioFormatOptions = *options;
}

void ZPOutputInfo::SetOutputPreset(OutputPreset preset) {
  video_.outputPreset = preset;
  ApplySize();
}

// The written size: the custom size, or the operator's size at the preset's scale.
void ZPOutputInfo::ApplySize() {
  static constexpr double kPresetScale[] = {1.0, 0.5, 1.0 / 3.0, 0.25, 2.0};
  int32_t width = video_.customWidth;
  int32_t height = video_.customHeight;
  // The table covers the codes 0 to 4, and a code outside it that is not the custom one counts as
  // full size. Results are truncated: an operator width of 1921 at code 1 gives 960.5 and so 960.
  if (video_.outputPreset != kOutputPresetCustom) {
    const bool known = video_.outputPreset >= 0 && video_.outputPreset < 5;
    const double scale = known ? kPresetScale[video_.outputPreset] : 1.0;
    width = Truncate32(opWidth_ * scale);
    height = Truncate32(opHeight_ * scale);
  }
  SetClipOptionKW(&video_, kwClipWidth, width);
  SetClipOptionKW(&video_, kwClipHeight, height);
}

// Stores the custom width and, under the aspect lock, derives the height from the operator's
// proportions. For a 1920x1080 operator, 960 gives 540, while 10 gives 5.625, truncated to 5 and
// raised to 8. A zero width or an unknown operator size leaves the height alone, which also avoids
// a division by zero. ApplySize shows the custom pair in the clip only under the custom preset.
void ZPOutputInfo::SetCustomWidth(int32_t w) {
  video_.customWidth = w;
  if (lockAspect_ && w != 0 && opWidth_ != 0 && opHeight_ != 0) {
    const double h = static_cast<double>(w) / opWidth_ * opHeight_;
    video_.customHeight = std::max(kMinLockedSide, Truncate32(h));
  }
  ApplySize();
}

// The mirror of SetCustomWidth: the side given last wins and the other one follows it, so with the
// lock on, calling both setters may change the side that was set first.
void ZPOutputInfo::SetCustomHeight(int32_t h) {
  video_.customHeight = h;
  if (lockAspect_ && h != 0 && opWidth_ != 0 && opHeight_ != 0) {
    const double w = static_cast<double>(h) / opHeight_ * opWidth_;
    video_.customWidth = std::max(kMinLockedSide, Truncate32(w));
  }
  ApplySize();
}

void ZPOutputInfo::SetFieldOrder(FieldOrder order) {
  video_.fieldOrder = order;
  // A pull-down makes sense only with fields, so order 0 removes it and recomputes the rate. Other
  // orders keep the pull-down and leave the rate as it is.
  if (order != 0) return;
  video_.pullDown = 0;
  ApplyRate();
}

void ZPOutputInfo::SetPullDown(PullDown pullDown) {
  video_.pullDown = pullDown;
  ApplyRate();
}

void ZPOutputInfo::SetFirstFrameNumber(int32_t n) {
  // Adds 1 when the preference counts frames from 1 and checkFrameNumber_ is off, so 0 is stored
  // as 1. Callers must therefore set checkFrameNumber_ first. The last test keeps n + 1 from
  // overflowing.
  const bool bias = !checkFrameNumber_ && TimeUnitsFramesBias1() &&
                    n < std::numeric_limits<int32_t>::max();
  video_.firstFrameNumber = bias ? n + 1 : n;
}

// ---- audio ----

const char* ZPOutputInfo::GetAudioFormatName() const {
  return audio_.format ? audio_.format->name : "";
}

// Options belong to a format, so a change of format empties both places that can hold sound
// options. Set the options after the format.
void ZPOutputInfo::SetAudioFormat(const KWFormatDesc* format) {
  ChangeClipFormatParamsKW(&audio_, format, 0);
  audio_.formatOptions.bytes.clear();
  video_.audioFormatOptions.bytes.clear();
}

void ZPOutputInfo::SetAudioFormatName(const char* name, int32_t* found) {
  const KWFormatDesc* format = FindFormatKW(name);
  if (found) *found = format ? 1 : 0;
  // A sound clip falls back to a sound format: a picture format cannot write it.
  SetAudioFormat(format ? format : FirstFormatKW(kwFormatSound));
}

// Stores options for a separate sound file and clears those kept for sound inside the picture's
// file, so that only one of the two places is filled.
void ZPOutputInfo::SetAudioFormatOptions(const KWHandle* options) {
  audio_.formatOptions.bytes.clear();
  video_.audioFormatOptions.bytes.clear();
  if (options) audio_.formatOptions = *options;
}

// The code is an index: 4 means 44100 Hz and 5 means 48000 Hz. A code outside the table sets 44100
// Hz in the clips, while sampleRate_ keeps the code as given and is what gets saved.
void ZPOutputInfo::SetSampleRate(SampleRate code) {
  static constexpr int32_t kRates[] = {5000, 11025, 22050, 32000, 44100, 48000};
  sampleRate_ = code;
  const int32_t hertz = code >= 0 && code < 6 ? kRates[code] : 44100;
  video_.sampleRate = hertz;
  audio_.sampleRate = hertz;
}

// Code 1 means one byte and every other code two. As with the sample rate, the code is stored
// unchanged and only the clips get the resolved value.
void ZPOutputInfo::SetBytesPerSample(BytesPerSample code) {
  bytesPerSample_ = code;
  video_.bytesPerSample = code == 1 ? 1 : 2;
  audio_.bytesPerSample = video_.bytesPerSample;
}

void ZPOutputInfo::SetAudioChannels(AudioChannels code) {
  audioChannels_ = code;
  video_.audioChannels = code == 1 ? 1 : 2;
  audio_.audioChannels = video_.audioChannels;
}

// ---- files ----

namespace {

// An output without a file yields a placeholder text, so the result is not necessarily a path. A
// positive maxLength counts the terminator; zero or less copies the text whole, and then the
// caller's buffer must be large enough for any path.
void CopyOutputFile(const KWClip& clip, char* out, int32_t maxLength) {
  if (!out) return;
  const std::string text = clip.outputFile.empty() ? Text(kStrNoFile) : clip.outputFile;
  if (maxLength <= 0) {
    std::memcpy(out, text.c_str(), text.size() + 1);
    return;
  }
  const std::string cut = CutToField(text.c_str(), static_cast<size_t>(maxLength));
  std::memcpy(out, cut.c_str(), cut.size() + 1);
}

// The extension is fitted to the clip's format, so the format has to be set before the path.
// `path` must not point into the clip's own outputFile, which is cleared before it is read. A null
// or empty path leaves the output without a file.
void SetOutputFile(KWClip& clip, const char* path) {
  clip.outputFile.clear();
  if (!path || !*path) return;
  clip.outputFile = kw::NormalizePath(path);
  MakeValidExtensionKW(&clip.outputFile, 1, clip.format, 0, 1);
}

}  // namespace

void ZPOutputInfo::GetVideoOutputFile(char* out, int32_t maxLength) const {
  CopyOutputFile(video_, out, maxLength);
}

void ZPOutputInfo::GetAudioOutputFile(char* out, int32_t maxLength) const {
  CopyOutputFile(audio_, out, maxLength);
}

void ZPOutputInfo::SetVideoOutputFile(const char* path) { SetOutputFile(video_, path); }

void ZPOutputInfo::SetAudioOutputFile(const char* path) { SetOutputFile(audio_, path); }

// For an output that renders to a bin, the file path follows from the job's folder and the source
// name. If either is missing the path is cleared, so no earlier file stays in use; outputs outside
// a bin keep theirs.
void ZPOutputInfo::SetEditOutputFile() {
  if (!renderToBin_) return;
  if (jobPath_.empty() || sourceName_.empty()) {
    video_.outputFile.clear();
    return;
  }
  SetVideoOutputFile(kw::JoinPath(kw::NormalizePath(jobPath_), sourceName_).c_str());
}

// ---- bin texts ----

void ZPOutputInfo::SetJobPath(const char* text) { jobPath_ = CutToField(text, kTextSize); }
void ZPOutputInfo::SetJobName(const char* text) { jobName_ = CutToField(text, kTextSize); }
void ZPOutputInfo::SetBinName(const char* text) { binName_ = CutToField(text, kTextSize); }
void ZPOutputInfo::SetSourceName(const char* text) { sourceName_ = CutToField(text, kTextSize); }
void ZPOutputInfo::SetDescription(const char* text) {
  description_ = CutToField(text, kTextSize);
}
void ZPOutputInfo::SetScene(const char* text) { scene_ = CutToField(text, kTextSize); }
void ZPOutputInfo::SetTake(const char* text) { take_ = CutToField(text, kTextSize); }

// ---- range ----
//
// Every step works in 64 bits and stores within 32, the increment and the maximum duration
// are at least 1, and each clamp loop ends after its second pass: the second pass starts
// from a range of exactly the maximum duration.

int64_t ZPOutputInfo::CountClipFrames(int64_t first, int64_t last) const {
  // Counts the frames hit when stepping from first by the increment, rounding up. For 0 to 9 with
  // increment 3, n is 10 and 10 / 3 leaves a rest, so the count is 4: frames 0, 3, 6 and 9. A
  // reversed range counts 0. The int64_t parameters keep the difference from overflowing.
  const int64_t n = last - first + 1;
  if (n <= 0) return 0;
  const int64_t increment = std::max(frameIncrement_, 1);
  return n / increment + (n % increment ? 1 : 0);
}

// Brings the frame count and total time back in line with the range. It has to run after any
// change to the first or last frame, the increment or the time per frame, and before ClipTooLong
// is asked.
void ZPOutputInfo::UpdateClipFrames() {
  const int64_t frames = CountClipFrames(firstFrame_, lastFrame_);
  video_.frames = Clamp32(frames);
  // A negative time per frame means that no time is known, and the total is then -1. The product
  // is formed in 64 bits, as frames is an int64_t.
  renderTime_ = frameRenderTime_ < 0 ? -1 : Clamp32(frameRenderTime_ * frames);
}

void ZPOutputInfo::SetFrameRenderTime(int32_t time) {
  frameRenderTime_ = time;
  UpdateClipFrames();
}

// Without `clamp` the value is stored as it is, even if it lies behind the last frame. With it,
// the last frame is pushed along when needed, and a range that is too long is shortened by moving
// the first frame. With a last frame of 99, an increment of 2 and at most 10 frames, asking for 0
// gives 99 - 9 * 2 = 81.
void ZPOutputInfo::SetFirstFrame(int32_t first, int32_t clamp) {
  firstFrame_ = first;
  UpdateClipFrames();
  if (!clamp) return;
  for (int pass = 0; pass < 3; ++pass) {
    if (lastFrame_ < firstFrame_) lastFrame_ = firstFrame_;
    UpdateClipFrames();
    if (!ClipTooLong()) return;
    firstFrame_ = Clamp32(int64_t{lastFrame_} - int64_t{maxDuration_ - 1} * frameIncrement_);
  }
  UpdateClipFrames();
}

// The mirror of SetFirstFrame: a last frame before the first pulls the first back, and a range
// that is too long loses its end. From first frame 0 with increment 1 and at most 10 frames,
// asking for 99 gives 9.
void ZPOutputInfo::SetLastFrame(int32_t last, int32_t clamp) {
  lastFrame_ = last;
  UpdateClipFrames();
  if (!clamp) return;
  for (int pass = 0; pass < 3; ++pass) {
    if (lastFrame_ < firstFrame_) firstFrame_ = lastFrame_;
    UpdateClipFrames();
    if (!ClipTooLong()) return;
    lastFrame_ = Clamp32(int64_t{firstFrame_} + int64_t{maxDuration_ - 1} * frameIncrement_);
  }
  UpdateClipFrames();
}

// Keeps the first frame and moves the last one, never past maxFrames_ - 1. From frame 10 with
// increment 2, 5 frames end at 10 + 4 * 2 = 18. If the result is too long, the next pass asks for
// maxDuration_ frames instead.
void ZPOutputInfo::SetClipFrames(int32_t frames) {
  int64_t wanted = frames;
  for (int pass = 0; pass < 3; ++pass) {
    const int64_t last = std::min<int64_t>(int64_t{maxFrames_} - 1,
                                           firstFrame_ + (wanted - 1) * frameIncrement_);
    lastFrame_ = Clamp32(last);
    UpdateClipFrames();
    wanted = maxDuration_;
    if (!ClipTooLong()) return;
  }
}

void ZPOutputInfo::SetMaxRange() {
  firstFrame_ = 0;
  lastFrame_ = maxFrames_ - 1;
  UpdateClipFrames();
  // With 100 frames and at most 30 allowed, the call first tries 100, finds it too long, and
  // settles on frames 0 to 29.
  if (ClipTooLong()) SetClipFrames(maxFrames_);
}

int32_t ZPOutputInfo::SetMarkersRange() {
  if (!GetHostServicesZP()) return 0;
  const double start = PlayRangeStartZP();
  const double end = PlayRangeEndZP();
  const double lastFrame = maxFrames_ - 1.0;
  // The first two tests are negated so that a NaN marker is refused as well. On refusal the range
  // stays as it was and the caller gets 0.
  if (!(start <= lastFrame) || !(end <= lastFrame) || start > end) return 0;
  firstFrame_ = Truncate32(start);
  lastFrame_ = Truncate32(end);
  UpdateClipFrames();
  // The markers may span more than is allowed; the start marker is then kept and the end moves in.
  if (ClipTooLong()) SetClipFrames(maxDuration_);
  return 1;
}

// A limit that still fits the current frame count only gets stored. A lower one discards the
// chosen range and starts again from frame 0, cut to the new limit. Limits below 1 are ignored,
// which keeps maxDuration_ - 1 from going negative in the clamping.
void ZPOutputInfo::SetMaxDuration(int32_t duration) {
  if (duration < 1) return;
  maxDuration_ = duration;
  if (duration >= video_.frames) return;
  firstFrame_ = 0;
  lastFrame_ = maxFrames_ - 1;
  UpdateClipFrames();
  if (ClipTooLong()) SetClipFrames(maxFrames_);
}

void ZPOutputInfo::SetFrameIncrement(int32_t increment) {
  if (increment < 1) return;
  frameIncrement_ = increment;
  UpdateClipFrames();
  // A smaller increment picks more frames from the same range and can exceed the limit; the first
  // frame is kept and the last moves in.
  if (ClipTooLong()) SetClipFrames(maxDuration_);
}

// ---- options of the render ----

ZPGlobalOptions ZPOutputInfo::GetGlobalOptions() const {
  // The two scales run in opposite directions: quality_ 0, 1, 2, 3 correspond to 9, 8, 7, 6.
  // SetGlobalOptions is the inverse, and in both directions a value outside the list lands on the
  // pair 0 and 9.
  switch (quality_) {
    case 1: return ZPGlobalOptions(8);
    case 2: return ZPGlobalOptions(7);
    case 3: return ZPGlobalOptions(6);
    default: return ZPGlobalOptions(9);
  }
}

void ZPOutputInfo::SetGlobalOptions(const ZPGlobalOptions& options) {
  switch (options.GetQuality()) {
    case 6: quality_ = 3; break;
    case 7: quality_ = 2; break;
    case 8: quality_ = 1; break;
    default: quality_ = 0; break;
  }
}

// Depths without a label of their own share the last id, so every depth yields an id.
int32_t ZPOutputInfo::DepthStrID(int32_t depth) {
  switch (depth) {
    case 8: return 5805;
    case 10: return 5806;
    case 12: return 5807;
    case 16: return 5808;
    case 32: return 5809;
    default: return 5810;
  }
}

const char* ZPOutputInfo::GetDepthStr() const {
  const char* text = GetStringKW(GetDepthStrID());
  return text ? text : "";
}

const char* ZPOutputInfo::GetOriginalDepthStr() const {
  const char* text = GetStringKW(GetOriginalDepthStrID());
  return text ? text : "";
}

// ---- settings from the operator ----

namespace {

// The operator's format; its defaults stay where the operator sets nothing.
ZPStaticFormat StaticFormatOf(ZPOperator& op) {
  ZPStaticFormat format;
  op.GetStaticFormat(&format);
  return format;
}

}  // namespace

// Takes over what the operator reports now: size, depth, length, rate, background and whether it
// can render sound. The chosen range is kept as far as it still fits, unlike in
// SetAllOperatorInfo, which resets it. An output without an operator is left unchanged.
void ZPOutputInfo::SetBasicOperatorInfo() {
  if (!op_) return;
  ZPOutputMetrics metrics;
  op_->GetOutputMetrics(&metrics, ZPInputParams(KWTimeValue{0.0, 0.0}));
  const ZPStaticFormat format = StaticFormatOf(*op_);
  if (op_->GetOperatorDesc()) classID_ = GetParentClassID();
  opWidth_ = metrics.width;
  opHeight_ = metrics.height;
  opDepth_ = GetBitsPerChannelKW(metrics.bitmapType);
  SetClipOptionKW(&video_, kwClipWidth, opWidth_);
  SetClipOptionKW(&video_, kwClipHeight, opHeight_);
  SetClipOptionKW(&video_, kwClipDepth, opDepth_);
  SetClipOptionKW(&video_, kwClipScale, metrics.scale1);
  // An operator that reports no frames still renders one.
  const int32_t frames = std::max(format.frameCount, 1);
  // The limit is applied while maxFrames_ still holds the old length, and only then is the new
  // length stored. Going from 100 frames to 40 with the range 0 to 99 yields 0 to 39; going from
  // 40 to 100 leaves a range of 0 to 39 as it is.
  SetMaxDuration(frames);
  maxFrames_ = frames;
  // A short range can pass the limit and still lie beyond the new end. With 40 frames, the range
  // 50 to 59 becomes 39 to 59 here and 39 to 39 in the next step.
  if (firstFrame_ > maxFrames_ - 1) SetFirstFrame(maxFrames_ - 1, 1);
  if (lastFrame_ > maxFrames_ - 1) SetLastFrame(maxFrames_ - 1, 1);
  SetClipRate(format.frameRate);
  video_.backgroundColor = (ColorByte(format.background[0]) << 16) |
                           (ColorByte(format.background[1]) << 8) |
                           ColorByte(format.background[2]);
  SetPreMultiplyColor(format.background);
  ZPAudio* audio = AudioZP();
  canRenderAudio_ = audio && audio->CanRender(op_) ? 1 : 0;
  if (canRenderAudio_) {
    // audioOffForNoSound_ remembers that sound was switched on when the operator could not deliver
    // any. Once it can, sound is switched on again and the note is erased.
    if (audioOffForNoSound_) renderAudio_ = 1;
    audioOffForNoSound_ = false;
    return;
  }
  // The note is only set here, never cleared, because on a second call renderAudio_ is already 0
  // and the earlier wish would be lost.
  if (renderAudio_) audioOffForNoSound_ = true;
  renderAudio_ = 0;
  addAudioToBin_ = 0;
  separateAudio_ = 0;
}

// Resets the output to the operator's full size, its whole length as far as the limit allows, and
// its field order. SetBasicOperatorInfo must run first, as the steps below use the size and length
// it stores.
void ZPOutputInfo::SetAllOperatorInfo() {
  if (!op_) return;
  SetBasicOperatorInfo();
  for (KWClip* clip : {&video_, &audio_}) {
    SetClipOptionKW(clip, kwClipWidth, opWidth_);
    SetClipOptionKW(clip, kwClipHeight, opHeight_);
  }
  // Given the operator's own width, the aspect lock computes the operator's own height, so the
  // order of these two calls does not alter the result for sides of 8 and more.
  SetCustomWidth(opWidth_);
  SetCustomHeight(opHeight_);
  SetClipOptionKW(&video_, kwClipDepth, opDepth_);
  firstFrame_ = 0;
  lastFrame_ = maxFrames_ - 1;
  UpdateClipFrames();
  if (ClipTooLong()) SetClipFrames(maxFrames_);
  SetFieldOrder(StaticFormatOf(*op_).fieldOrder);
}

// Takes ownership of `data` and deletes what was held before. The pointer must not be the one
// already held; null just drops the old data.
void ZPOutputInfo::SetSchematicData(ZPSchematicChanData* data) { schematic_.reset(data); }

// ---- presets ----

int32_t ZPOutputInfo::ReadPresetInfo(const ZPOutputInfo* preset) {
  // Applies another output's settings to this one, mostly through the setters so that clips and
  // derived values follow. The output's own name, file paths and frame range are not touched. The
  // result is 0 only when there is no preset.
  if (!preset) return 0;
  SetPresetName(preset->presetName_.c_str());
  renderVideo_ = preset->renderVideo_;
  if (preset->video_.format) {
    int32_t found = 0;
    SetVideoFormatName(preset->video_.format->name, &found);
    // Options are meaningful only for the format they were made for, so they are skipped when the
    // fallback format was taken.
    if (found) SetVideoFormatOptions(&preset->video_.formatOptions);
  }
  quality_ = preset->quality_;
  // Instance options are taken only from a preset made for the same class of operator; otherwise
  // this output keeps its own.
  if (preset->classID_ == GetParentClassID()) instanceOptions_ = preset->instanceOptions_;
  SetOutputPreset(preset->video_.outputPreset);
  // For a custom size the lock goes off before the two setters run, so that the preset's width and
  // height both arrive unchanged.
  lockAspect_ = preset->video_.outputPreset == kOutputPresetCustom ? 0 : preset->lockAspect_;
  SetCustomWidth(preset->video_.customWidth);
  SetCustomHeight(preset->video_.customHeight);
  video_.depth = preset->video_.depth;
  video_.channels = preset->video_.channels;
  video_.premultiply = preset->video_.premultiply;
  video_.invertAlpha = preset->video_.invertAlpha;
  SetFieldOrder(preset->video_.fieldOrder);
  SetPullDown(preset->video_.pullDown);
  // Set before the first frame number, whose setter depends on it.
  checkFrameNumber_ = preset->checkFrameNumber_;
  SetFirstFrameNumber(preset->video_.firstFrameNumber);
  skipFrames_ = preset->skipFrames_;
  importIntoWorkspace_ = preset->importIntoWorkspace_;
  // When the operator has no sound, the preset's wish is only noted, and SetBasicOperatorInfo acts
  // on it once sound becomes available.
  if (canRenderAudio_)
    renderAudio_ = preset->renderAudio_;
  else
    audioOffForNoSound_ = preset->renderAudio_ != 0;
  separateAudio_ = preset->separateAudio_;
  if (preset->audio_.format) {
    int32_t found = 0;
    SetAudioFormatName(preset->audio_.format->name, &found);
    // separateAudio_ was taken from the preset above and decides which of the two places holds its
    // sound options.
    if (found && separateAudio_)
      SetAudioFormatOptions(&preset->audio_.formatOptions);
    else if (found)
      SetVideoClipAudioFormatOptions(&preset->video_.audioFormatOptions);
  }
  SetSampleRate(preset->sampleRate_);
  SetBytesPerSample(preset->bytesPerSample_);
  SetAudioChannels(preset->audioChannels_);
  addAudioToBin_ = preset->addAudioToBin_;
  renderToBin_ = preset->renderToBin_;
  return 1;
}

// Clears fullForm_ for the duration of the write, which leaves out what belongs to one output
// only, such as its name, files, bin texts and range. The result is held back so that the flag
// returns to 1 after a failed write too.
int32_t ZPOutputInfo::WriteAsPreset(ZPChunkWriter& writer) {
  fullForm_ = 0;
  const int32_t written = WriteScript(&writer);
  fullForm_ = 1;
  return written;
}

// Runs one command of a preset with fullForm_ cleared. Lines in preset form lack some values: an
// Info line starts with the preset name, and read in full form that text would become the output's
// name.
int32_t ZPOutputInfo::ReadAsPreset(const char* command, ZPChunkReader& reader) {
  if (!command) return 0;
  fullForm_ = 0;
  const int32_t known = ExecuteScriptCommand(command, reader);
  fullForm_ = 1;
  return known;
}

// ---- writing ----

int32_t ZPOutputInfo::WriteOptions(ZPChunkWriter& writer, const KWHandle& options) {
  // Nothing is written for empty options, so the line ends after the format name and ReadOptions
  // finds no count.
  if (options.Empty()) return 1;
  // The count is rounded up to a multiple of 4 and the rest filled with zeros: 5 bytes are written
  // as the count 8, the 5 bytes and 3 zeros. After loading, the options therefore have 8 bytes.
  // Each byte is written as a number of its own.
  const size_t count = (options.Size() + 3) / 4 * 4;
  if (!writer.WriteLong(static_cast<int32_t>(count))) return 0;
  for (size_t i = 0; i < count; ++i) {
    const int32_t byte = i < options.Size() ? options.bytes[i] : 0;
    if (!writer.WriteLong(byte)) return 0;
  }
  return 1;
}

int32_t ZPOutputInfo::WriteScript(ZPChunkWriter* writer) {
  if (!writer) return 0;
  // Each later step runs only if the ones before it succeeded, so after a failure neither the
  // schematic data nor the closing EndChunk follows.
  bool ok = WriteBlock(*writer) != 0;
  if (schematic_) ok = ok && schematic_->MainSave(writer);
  ok = ok && writer->EndChunk();
  return ok ? 1 : 0;
}

// Writes one line per command. The order matters for loading: a format comes before its file name,
// whose extension depends on it, and before settings that a change of format may reset. Values
// within a line must keep the order in which the handler reads them, including those present only
// in full form.
int32_t ZPOutputInfo::WriteBlock(ZPChunkWriter& w) {
  using O = ZPOutputInfo;
  const bool full = fullForm_ != 0;
  const KWFileSpec videoFile{video_.outputFile};
  const KWFileSpec audioFile{audio_.outputFile};
  // One line consists of its word, its values and its end. The first failing call stops the line,
  // and through ok all lines after it.
  const auto line = [&w](const char* word, auto&& values) {
    return w.StartChunk(word) && values() && w.EndChunk();
  };
  bool ok = line(Word(&O::Info), [&] {
    return (!full || w.WriteUnqualifiedString(name_.c_str())) &&
           w.WriteUnqualifiedString(presetName_.c_str()) && w.WriteBOOL(selected_);
  });
  ok = ok && line(Word(&O::Video), [&] { return w.WriteBOOL(renderVideo_); });
  ok = ok && line(Word(&O::VideoFormat), [&] {
    return w.WriteUnqualifiedString(GetVideoFormatName()) && WriteOptions(w, video_.formatOptions);
  });
  ok = ok && line(Word(&O::QualityCommand), [&] { return w.WriteLong(quality_); });
  // A negative level stands for the format's default and is expressed by the absence of the line.
  if (video_.compression >= 0)
    ok = ok && line(Word(&O::Compression), [&] { return w.WriteLong(video_.compression); });
  // Only a preset needs to record the operator class, as ReadPresetInfo compares it before it
  // takes the instance options.
  if (!full) {
    ok = ok && line(Word(&O::InstanceID), [&] {
      return w.WriteLongHex(classID_.PartA()) && w.WriteLongHex(classID_.PartB());
    });
  }
  // The leading 1 is a value that the InstanceOptions handler reads and passes over; without it
  // the options would be taken for that first value.
  ok = ok && line(Word(&O::InstanceOptions),
                  [&] { return w.WriteLong(1) && w.WriteLongHex(instanceOptions_); });
  ok = ok && line(Word(&O::FrameSize), [&] {
    return w.WriteLong(video_.outputPreset) && w.WriteLong(video_.customWidth) &&
           w.WriteLong(video_.customHeight) && (!full || w.WriteBOOL(lockAspect_)) &&
           w.WriteLong(video_.depth);
  });
  ok = ok && line(Word(&O::ChannelsCommand), [&] {
    return w.WriteLong(video_.channels) && w.WriteBOOL(video_.premultiply) &&
           w.WriteBOOL(video_.invertAlpha);
  });
  ok = ok && line(Word(&O::Fields), [&] {
    return w.WriteLong(video_.fieldOrder) && w.WriteLong(video_.pullDown);
  });
  if (full)
    ok = ok && line(Word(&O::VideoFileName), [&] { return w.WriteFileSpec(&videoFile); });
  ok = ok && line(Word(&O::SequenceOptions), [&] {
    return w.WriteBOOL(checkFrameNumber_) && w.WriteLong(video_.firstFrameNumber) &&
           w.WriteBOOL(skipFrames_);
  });
  ok = ok && line(Word(&O::CompletionOptions), [&] {
    return w.WriteBOOL(importIntoWorkspace_) && (!full || w.WriteBOOL(attachToEmail_));
  });
  // Has to precede the AudioFormat line: on loading, separateAudio_ decides where the sound
  // options are stored, just as it decides below which ones are written.
  ok = ok && line(Word(&O::Audio),
                  [&] { return w.WriteBOOL(renderAudio_) && w.WriteBOOL(separateAudio_); });
  ok = ok && line(Word(&O::AudioFormat), [&] {
    const KWHandle& options = separateAudio_ ? audio_.formatOptions : video_.audioFormatOptions;
    return w.WriteUnqualifiedString(GetAudioFormatName()) && WriteOptions(w, options);
  });
  ok = ok && line(Word(&O::AudioOptions), [&] {
    return w.WriteLong(sampleRate_) && w.WriteLong(bytesPerSample_) &&
           w.WriteLong(audioChannels_) && w.WriteBOOL(addAudioToBin_);
  });
  if (full)
    ok = ok && line(Word(&O::AudioFileName), [&] { return w.WriteFileSpec(&audioFile); });
  ok = ok && line(Word(&O::Bin), [&] { return w.WriteBOOL(renderToBin_); });
  if (full) {
    // These texts share one shape, so a table of handler and field replaces a block for each.
    // Adding an entry here also needs its word in RegisterCommands.
    const std::pair<int32_t (O::*)(ZPChunkReader&), const std::string*> texts[] = {
        {&O::JobName, &jobName_},     {&O::BinName, &binName_}, {&O::SourceName, &sourceName_},
        {&O::DescriptionCommand, &description_}, {&O::Scene, &scene_}, {&O::Take, &take_},
    };
    for (const auto& entry : texts) {
      const std::string* text = entry.second;
      ok = ok && line(Word(entry.first), [&] { return w.WriteUnqualifiedString(text->c_str()); });
    }
    ok = ok && line(Word(&O::Range), [&] {
      return w.WriteLong(firstFrame_) && w.WriteLong(lastFrame_) && w.WriteLong(frameIncrement_);
    });
    ok = ok && line(Word(&O::RenderTime), [&] { return w.WriteLong(frameRenderTime_); });
  }
  ok = ok && line(Word(&O::Ftp), [&] {
    return w.WriteBOOL(ftpEnabled_) && w.WriteUnqualifiedString(ftp_.server.c_str()) &&
           w.WriteLong(ftp_.port) && w.WriteUnqualifiedString(ftp_.user.c_str()) &&
           w.WriteUnqualifiedString(ftp_.folder.c_str()) && w.WriteLong(ftp_.flag);
  });
  ok = ok && line(Word(&O::Bravela), [&] {
    return w.WriteBOOL(bravelaEnabled_) && w.WriteUnqualifiedString(bravela_.text1) &&
           w.WriteUnqualifiedString(bravela_.text2) && w.WriteUnqualifiedString(bravela_.text3) &&
           w.WriteLong(bravela_.flag);
  });
  return ok ? 1 : 0;
}

// ---- reading ----

void ZPOutputInfo::ReportLoadProblem(int32_t fullFormId, int32_t presetFormId,
                                     const char* subject) {
  // In preset form the problem is shown as a message that names the preset. In full form it goes
  // to the workspace's log as a warning that names the output, and without a current workspace it
  // is dropped.
  if (!fullForm_) {
    const std::string text = FormatText(presetFormId, {subject, presetName_});
    // The text goes in as an argument, not as the format, since names from a file may contain
    // percent signs.
    HdcMessageRun("%s", text.c_str());
    return;
  }
  const std::string text = FormatText(fullFormId, {subject, name_});
  ZPWorkspace* workspace = CurrentWorkspaceZP();
  if (workspace && !text.empty())
    workspace->GetScriptLoadingErrorLog().LogError(text.c_str(), ZPErrorLog::kWarning, 0);
}

// Returns true only when a complete set of options was read. A missing or zero count means there
// are none and is not reported, while a bad count or byte is. The bytes are gathered in a local
// vector first, so `options` stays unchanged on failure.
bool ZPOutputInfo::ReadOptions(ZPChunkReader& reader, const KWFormatDesc* format,
                               KWHandle* options) {
  int32_t count = 0;
  if (!reader.NextLong(&count) || count == 0) return false;
  const char* formatName = format ? format->name : "";
  // The count comes from the file: it is checked before anything is sized by it.
  if (count < 0 || count > kMaxOptionBytes) {
    ReportLoadProblem(kStrDamagedOptions, kStrDamagedOptions, formatName);
    return false;
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    int32_t value = 0;
    if (!reader.NextLong(&value) || value < 0 || value > 255) {
      ReportLoadProblem(kStrDamagedOptions, kStrDamagedOptions, formatName);
      return false;
    }
    bytes.push_back(static_cast<uint8_t>(value));
  }
  options->bytes = std::move(bytes);
  // Options written on a platform with another code are converted for this one. This needs the
  // format they belong to, so the caller sets the clip's format first.
  if (reader.GetPlatform() != kThisPlatform) ClipConvertEndianOptionsKW(format, options);
  return true;
}

int32_t ZPOutputInfo::ReadText(ZPChunkReader& reader, void (ZPOutputInfo::*setter)(const char*),
                               int32_t fullOnly) {
  // The result 1 tells that the command is known, even though its text is not for presets and is
  // left unread.
  if (fullOnly && !fullForm_) return 1;
  char text[kReadBufferSize] = {};
  // A line without a text keeps the current value. The setter cuts the text again to the field's
  // own size.
  if (reader.NextString(text, sizeof text)) (this->*setter)(text);
  return 1;
}

int32_t ZPOutputInfo::Info(ZPChunkReader& reader) {
  char text[kReadBufferSize] = {};
  if (fullForm_ && reader.NextString(text, sizeof text)) SetName(text);
  if (reader.NextString(text, sizeof text)) SetPresetName(text);
  int32_t selected = 0;
  // In full form the operator's selection is updated as well; a preset being read must not change
  // it.
  if (reader.NextBool(&selected)) SetSelected(selected, fullForm_);
  return 1;
}

int32_t ZPOutputInfo::Video(ZPChunkReader& reader) {
  int32_t on = 0;
  if (reader.NextBool(&on)) renderVideo_ = on;
  return 1;
}

int32_t ZPOutputInfo::VideoFormat(ZPChunkReader& reader) {
  char name[kReadBufferSize] = {};
  if (!reader.NextString(name, sizeof name) || !*name) return 1;
  int32_t found = 0;
  SetVideoFormatName(name, &found);
  // The clip already holds the fallback format by now. The options on the line belong to the
  // missing one and are therefore left unread.
  if (!found) {
    ReportLoadProblem(kStrMissingFormat, kStrMissingPresetFormat, name);
    return 1;
  }
  KWHandle options;
  if (ReadOptions(reader, video_.format, &options)) SetVideoFormatOptions(&options);
  return 1;
}

int32_t ZPOutputInfo::QualityCommand(ZPChunkReader& reader) {
  int32_t quality = 0;
  if (reader.NextLong(&quality)) quality_ = quality;
  return 1;
}

int32_t ZPOutputInfo::Compression(ZPChunkReader& reader) {
  int32_t level = -1;
  // A level outside the range (a damaged line) keeps the format's default.
  if (reader.NextLong(&level)) video_.compression = level >= 0 && level <= 9 ? level : -1;
  return 1;
}

int32_t ZPOutputInfo::InstanceID(ZPChunkReader& reader) {
  uint32_t a = 0;
  uint32_t b = 0;
  // Both halves must be present, otherwise the class stays as it was. In full form the line has no
  // effect, since the class comes from the operator.
  if (!fullForm_ && reader.NextLong(&a) && reader.NextLong(&b)) classID_ = ZPClassID(a, b);
  return 1;
}

int32_t ZPOutputInfo::InstanceOptions(ZPChunkReader& reader) {
  int32_t first = 0;
  uint32_t options = 0;
  if (reader.NextLong(&first) && reader.NextLong(&options)) instanceOptions_ = options;
  return 1;
}

int32_t ZPOutputInfo::FrameSize(ZPChunkReader& reader) {
  int32_t preset = 0;
  int32_t width = 0;
  int32_t height = 0;
  // Starts from the current lock, so a preset line, which carries none, leaves it as it is.
  int32_t lock = lockAspect_;
  int32_t depth = 0;
  if (!reader.NextLong(&preset) || !reader.NextLong(&width) || !reader.NextLong(&height))
    return 1;
  // The lock stands before the depth in full form only. Reading it in preset form would consume
  // the depth.
  if (fullForm_) reader.NextBool(&lock);
  // The file holds a matching pair already: recomputing one side from the other would move
  // it by a rounding step on every load.
  lockAspect_ = 0;
  // With the lock on and an operator of 1920x1080, a saved 1000x562 would turn into 999x562,
  // because 562 / 1080 * 1920 is 999.1.
  SetOutputPreset(preset);
  SetCustomWidth(width);
  SetCustomHeight(height);
  lockAspect_ = lock;
  if (reader.NextLong(&depth)) video_.depth = depth;
  return 1;
}

int32_t ZPOutputInfo::ChannelsCommand(ZPChunkReader& reader) {
  int32_t value = 0;
  if (reader.NextLong(&value)) video_.channels = value;
  if (reader.NextBool(&value)) video_.premultiply = value;
  if (reader.NextBool(&value)) video_.invertAlpha = value;
  return 1;
}

int32_t ZPOutputInfo::Fields(ZPChunkReader& reader) {
  int32_t order = 0;
  int32_t pullDown = 0;
  if (!reader.NextLong(&order)) return 1;
  // The fields are stored directly rather than through the setters, so the rate is computed once,
  // from the final pair. Order 0 forces the pull-down to 0 whatever the line says.
  video_.fieldOrder = order;
  if (reader.NextLong(&pullDown)) video_.pullDown = order == 0 ? 0 : pullDown;
  if (order == 0) video_.pullDown = 0;
  ApplyRate();
  return 1;
}

int32_t ZPOutputInfo::VideoFileName(ZPChunkReader& reader) {
  if (!fullForm_) return 1;
  KWFileSpec* spec = nullptr;
  if (reader.NextFileSpec(&spec)) SetVideoOutputFile(spec ? spec->path.c_str() : nullptr);
  // The path has been copied into the clip by now, so the spec can be freed; doing so earlier
  // would leave the setter a dangling pointer.
  FreeFileSpecKW(spec);
  return 1;
}

int32_t ZPOutputInfo::SequenceOptions(ZPChunkReader& reader) {
  int32_t value = 0;
  // Read first because SetFirstFrameNumber consults it.
  if (reader.NextBool(&value)) checkFrameNumber_ = value;
  if (reader.NextLong(&value)) SetFirstFrameNumber(value);
  if (reader.NextBool(&value)) skipFrames_ = value;
  return 1;
}

int32_t ZPOutputInfo::CompletionOptions(ZPChunkReader& reader) {
  int32_t value = 0;
  if (reader.NextBool(&value)) importIntoWorkspace_ = value;
  if (fullForm_ && reader.NextBool(&value)) attachToEmail_ = value;
  return 1;
}

int32_t ZPOutputInfo::Audio(ZPChunkReader& reader) {
  int32_t value = 0;
  if (reader.NextBool(&value)) SetRenderAudio(value);
  if (reader.NextBool(&value)) separateAudio_ = value;
  return 1;
}

int32_t ZPOutputInfo::AudioFormat(ZPChunkReader& reader) {
  char name[kReadBufferSize] = {};
  if (!reader.NextString(name, sizeof name) || !*name) return 1;
  int32_t found = 0;
  SetAudioFormatName(name, &found);
  if (!found) return 1;
  KWHandle options;
  if (!ReadOptions(reader, audio_.format, &options)) return 1;
  // Relies on the Audio line having been read before, which WriteBlock ensures by its order.
  if (separateAudio_)
    SetAudioFormatOptions(&options);
  else
    SetVideoClipAudioFormatOptions(&options);
  return 1;
}

int32_t ZPOutputInfo::AudioOptions(ZPChunkReader& reader) {
  int32_t value = 0;
  if (reader.NextLong(&value)) SetSampleRate(value);
  if (reader.NextLong(&value)) SetBytesPerSample(value);
  if (reader.NextLong(&value)) SetAudioChannels(value);
  if (reader.NextBool(&value)) addAudioToBin_ = value;
  return 1;
}

int32_t ZPOutputInfo::AudioFileName(ZPChunkReader& reader) {
  if (!fullForm_) return 1;
  KWFileSpec* spec = nullptr;
  if (reader.NextFileSpec(&spec)) SetAudioOutputFile(spec ? spec->path.c_str() : nullptr);
  FreeFileSpecKW(spec);
  return 1;
}

int32_t ZPOutputInfo::Bin(ZPChunkReader& reader) {
  int32_t value = 0;
  if (reader.NextBool(&value)) renderToBin_ = value;
  return 1;
}

int32_t ZPOutputInfo::JobName(ZPChunkReader& reader) {
  return ReadText(reader, &ZPOutputInfo::SetJobName, 1);
}
int32_t ZPOutputInfo::BinName(ZPChunkReader& reader) {
  return ReadText(reader, &ZPOutputInfo::SetBinName, 1);
}
int32_t ZPOutputInfo::SourceName(ZPChunkReader& reader) {
  return ReadText(reader, &ZPOutputInfo::SetSourceName, 1);
}
int32_t ZPOutputInfo::DescriptionCommand(ZPChunkReader& reader) {
  return ReadText(reader, &ZPOutputInfo::SetDescription, 1);
}
int32_t ZPOutputInfo::Scene(ZPChunkReader& reader) {
  return ReadText(reader, &ZPOutputInfo::SetScene, 1);
}
int32_t ZPOutputInfo::Take(ZPChunkReader& reader) {
  return ReadText(reader, &ZPOutputInfo::SetTake, 1);
}

int32_t ZPOutputInfo::Range(ZPChunkReader& reader) {
  if (!fullForm_) return 1;
  int32_t first = 0;
  int32_t last = 0;
  int32_t increment = 0;
  if (!reader.NextLong(&first) || !reader.NextLong(&last)) return 1;
  // Both ends are clamped against the limit already in force, so the operator's length should be
  // known before the line is read. Until the increment below is stored, the previous one is used.
  SetFirstFrame(first, 1);
  SetLastFrame(last, 1);
  // An increment below 1 would break the counting and is ignored. The new one changes the number
  // of frames, hence the recount and the renewed check.
  if (reader.NextLong(&increment) && increment >= 1) frameIncrement_ = increment;
  UpdateClipFrames();
  if (ClipTooLong()) SetClipFrames(maxDuration_);
  return 1;
}

int32_t ZPOutputInfo::RenderTime(ZPChunkReader& reader) {
  int32_t time = 0;
  if (fullForm_ && reader.NextLong(&time)) SetFrameRenderTime(time);
  return 1;
}

int32_t ZPOutputInfo::Initialized(ZPChunkReader& reader) {
  int32_t value = 0;
  if (fullForm_ && reader.NextBool(&value)) initialized_ = value;
  return 1;
}

int32_t ZPOutputInfo::Ftp(ZPChunkReader& reader) {
  int32_t value = 0;
  if (!reader.NextBool(&value)) return 1;
  ftpEnabled_ = value;
  // Works on a copy that replaces the old data in one step. Its texts start out empty so that old
  // ones do not carry over, while port and flag keep their present values if the line ends early.
  FTPData data = ftp_;
  data.server.clear();
  data.user.clear();
  data.folder.clear();
  reader.NextString(data.server);
  if (reader.NextLong(&value)) data.port = value;
  reader.NextString(data.user);
  reader.NextString(data.folder);
  if (reader.NextLong(&value)) data.flag = static_cast<uint8_t>(value);
  ftp_ = std::move(data);
  return 1;
}

int32_t ZPOutputInfo::Bravela(ZPChunkReader& reader) {
  int32_t value = 0;
  if (!reader.NextBool(&value)) return 1;
  bravelaEnabled_ = value;
  // Each text is read straight into its fixed field, with the field's size as the bound, and the
  // flag is cut to a byte.
  reader.NextString(bravela_.text1, sizeof bravela_.text1);
  reader.NextString(bravela_.text2, sizeof bravela_.text2);
  reader.NextString(bravela_.text3, sizeof bravela_.text3);
  if (reader.NextLong(&value)) bravela_.flag = static_cast<uint8_t>(value);
  return 1;
}

// Lets callers pass an operator that may be null and get null back instead of having to test it
// themselves; the same holds for AddOutputInfoZP.
ZPOutputInfo* GetOutputInfoZP(const ZPOperator* op, int32_t index) {
  return op ? op->GetOutputInfo(index) : nullptr;
}

ZPOutputInfo* AddOutputInfoZP(ZPOperator* op, int32_t selected) {
  return op ? op->AddOutputInfo(selected) : nullptr;
}
