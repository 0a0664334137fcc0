#include "plugins/render_process/file_render_process.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "channels/channel_folder.h"
#include "channels/expression.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/output_info.h"
#include "document/workspace.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/env.h"
#include "platform/kw/node_list.h"
#include "platform/kw/number_text.h"
#include "platform/kw/packed_pixel.h"
#include "platform/kw/path.h"
#include "platform/kw/sequence_name.h"
#include "platform/kw/user_message.h"
#include "platform/media/audio_clip.h"
#include "platform/media/clip.h"
#include "platform/media/image_file.h"
#include "platform/media/image_write_queue.h"
#include "platform/media/sequence_sound.h"
#include "platform/media/clip_io.h"
#include "palettes/output_settings_dlg.h"
#include "platform/ui/application.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/audio.h"
#include "render/clip_generator.h"
#include "render/file_browser_desc.h"
#include "render/global_cache_manager.h"
#include "render/process_control.h"
#include "render/result_desc.h"
#include "render/write_queue_budget.h"

namespace {

struct BitmapDeleter {
  void operator()(KWBitmap* bitmap) const { FreeBitmapKW(bitmap); }
};
using BitmapPtr = std::unique_ptr<KWBitmap, BitmapDeleter>;

KWBitmapType LayoutOfDepth(int32_t depth) {
  switch (depth) {
    case 10:
      return kwBitmapRGBA10;
    case 12:
      return kwBitmapRGBA12;
    case 16:
      return kwBitmapRGBA16;
    case 32:
      return kwBitmapRGBAFloat;
    default:
      return kwBitmapRGBA8;
  }
}

// One pixel as four fractions of full scale.
void ReadPixel(const KWBitmap& b, int32_t x, int32_t y, float v[4]) {
  const uint8_t* p = b.data + int64_t{y} * b.rowBytes + int64_t{x} * GetPackSizeKW(b.type);
  switch (b.type) {
    case kwBitmapRGBA8:
      for (int c = 0; c < 4; ++c) v[c] = p[c] / 255.0f;
      return;
    case kwBitmapRGBA16:
      for (int c = 0; c < 4; ++c) {
        uint16_t w;
        std::memcpy(&w, p + 2 * c, 2);
        v[c] = w / 65535.0f;
      }
      return;
    case kwBitmapRGBAFloat:
      std::memcpy(v, p, 16);
      return;
    case kwBitmapRGBA10:
    case kwBitmapRGBA12: {
      const int bits = PackedBitsKW(b.type);
      uint32_t packed[4];
      UnpackPixelKW(p, bits, packed);
      for (int c = 0; c < 4; ++c)
        v[c] = static_cast<float>(packed[c]) / static_cast<float>(PackedMaxKW(bits));
      return;
    }
  }
}

uint32_t Quantize(float value, uint32_t max) {
  const float clamped = std::clamp(std::isfinite(value) ? value : 0.0f, 0.0f, 1.0f);
  return static_cast<uint32_t>(clamped * static_cast<float>(max) + 0.5f);
}

void WritePixel(const KWBitmap& b, int32_t x, int32_t y, const float v[4]) {
  uint8_t* p = b.data + int64_t{y} * b.rowBytes + int64_t{x} * GetPackSizeKW(b.type);
  switch (b.type) {
    case kwBitmapRGBA8:
      for (int c = 0; c < 4; ++c) p[c] = static_cast<uint8_t>(Quantize(v[c], 255));
      return;
    case kwBitmapRGBA16:
      for (int c = 0; c < 4; ++c) {
        const uint16_t w = static_cast<uint16_t>(Quantize(v[c], 65535));
        std::memcpy(p + 2 * c, &w, 2);
      }
      return;
    case kwBitmapRGBAFloat:
      std::memcpy(p, v, 16);
      return;
    case kwBitmapRGBA10:
    case kwBitmapRGBA12: {
      const int bits = PackedBitsKW(b.type);
      uint32_t packed[4];
      for (int c = 0; c < 4; ++c) packed[c] = Quantize(v[c], PackedMaxKW(bits));
      PackPixelKW(p, bits, packed);
      return;
    }
  }
}

// `source` in layout `type`; null without memory.
BitmapPtr Converted(const KWBitmap& source, KWBitmapType type) {
  BitmapPtr result(AllocBitmapKW(type, source.width, source.height));
  if (!result) return result;
  float v[4];
  for (int32_t y = 0; y < source.height; ++y)
    for (int32_t x = 0; x < source.width; ++x) {
      ReadPixel(source, x, y, v);
      WritePixel(*result, x, y, v);
    }
  return result;
}

std::string OperatorName(ZPOperator& op) {
  ZPChannelFolder* root = op.GetRootChannel();
  const char* name = root ? root->GetName() : nullptr;
  return name && *name ? std::string(name) : "operator " + kw::FormatInt(op.GetUniqueID());
}

}  // namespace

// ---- Render process ----

namespace {

constexpr uint32_t kStrTitle = 5610;
// The host's render folder preference.
constexpr int32_t kHostRenderDirectory = 3;

bool UserInterfaceShown() {
  ZPHostServices* services = GetHostServicesZP();
  return services && services->GetUserInterface() && KWCApplication::GetApplication();
}

// The operator the current view shows; null without one.
ZPOperator* ShownOperator() {
  ZPHostServices* services = GetHostServicesZP();
  double time = 0.0;
  return services ? services->GetDisplayOperator(&time) : nullptr;
}

// The operator's name as the start of a file name: up to its first '.' or '[' (a footage
// operator is named after its files), without the characters a file name cannot hold.
std::string FileNameBase(ZPOperator& op) {
  ZPChannelFolder* root = op.GetRootChannel();
  std::string name = root && root->GetName() ? root->GetName() : "";
  name = name.substr(0, name.find_first_of(".["));
  ZPOutputSettingsDlg::ValidateFilename(name.data());
  name.resize(std::strlen(name.c_str()));
  while (!name.empty() && (name.back() == ' ' || name.back() == '-' || name.back() == '_'))
    name.pop_back();
  while (!name.empty() && name.front() == ' ')
    name.erase(0, 1);
  return name.empty() ? std::string("render") : name;
}

// Whether `folder` holds a file of the numbered run that `file` is written as.
bool RunExists(const std::string& folder, const std::string& file) {
  std::string sequence;
  if (!FileNameToSequenceNameKW(file, sequence, true))
    return false;
  return CountSequenceFilesZP(folder, sequence) > 0;
}

// The output as its operator is now: Composition Settings may have changed the operator's
// length or rate since the output was set up. An output over all of the operator's frames
// stays over all of them; one reaching past a shortened end is pulled in. The depth chosen
// for the files stays.
void FollowOperator(ZPOutputInfo& output) {
  const int32_t before = output.GetMaxFrames();
  const bool whole = output.GetFirstFrame() == 0 && output.GetLastFrame() == before - 1;
  const int32_t depth = output.GetDepth();
  output.SetBasicOperatorInfo();
  output.SetDepth(depth);
  if (whole && output.GetMaxFrames() != before)
    output.SetMaxRange();
}

// "/a/shot.0000.png … shot.0009.png" for the files of one output.
std::string FilesLine(const std::vector<std::string>& files) {
  if (files.empty())
    return {};
  if (files.size() == 1)
    return files.front();
  return files.front() + " … " + kw::FileNameOf(files.back());
}

// The output settings as this process renders them: format, depth and file. Frames are
// written at the operator's own size, so no other size is offered. Below the progress, the
// outputs of other operators, each with a check that includes it in this render.
class RenderDialog final : public ZPOutputSettingsDlg {
 public:
  // `ended` is told of a run that ended early (stopped or failed), which leaves the dialog
  // open.
  RenderDialog(KWCApplication* app, ZPClipGenerator* generator,
               std::vector<FileRenderProcess::OtherOutput>* others, std::function<void()> ended)
      : ZPOutputSettingsDlg(app, kStrTitle, generator), others_(others), ended_(std::move(ended)) {
    SetBuildFlags(kBuildDepth);
  }

  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override {
    if (others_ && id >= FileRenderProcess::kOtherOutputGadget &&
        id < FileRenderProcess::kOtherOutputGadget + others_->size()) {
      KWItem* item = event ? event->item : nullptr;
      if (item)
        (*others_)[id - FileRenderProcess::kOtherOutputGadget].include = item->intValue != 0;
      return 1;
    }
    return ZPOutputSettingsDlg::OnGadget(event, id);
  }

 protected:
  // The user learns at once how a run that leaves the dialog open ended, not only once the
  // dialog is closed.
  void ProcessDone(KWCHook* hook) override {
    ZPOutputSettingsDlg::ProcessDone(hook);
    // A run that ended early leaves the dialog open; one that ran to its end closed it.
    if (hook && static_cast<ZPClipGenerator::ProcessDoneHook*>(hook)->IsAborted() && ended_)
      ended_();
  }

  void BuildProgressBar() override {
    ZPOutputSettingsDlg::BuildProgressBar();
    if (!others_ || others_->empty())
      return;
    InitGroupKW();
    uint32_t id = FileRenderProcess::kOtherOutputGadget;
    for (const FileRenderProcess::OtherOutput& other : *others_) {
      const std::string label = "Also render " + other.name;
      if (KWItem* check = AddGadgetLabelKW(id, id == FileRenderProcess::kOtherOutputGadget ? 0
                                                                                         : kKWPlaceBelow,
                                           static_cast<int32_t>(id - 1), kKWItemCheck, 6,
                                           label.c_str(), nullptr))
        check->intValue = other.include ? 1 : 0;
      ++id;
    }
    EndGroupKW(static_cast<int32_t>(kOthersGroup), kKWPlaceBelow, -1, nullptr, nullptr);
  }

 private:
  static constexpr uint32_t kOthersGroup = 204;
  std::vector<FileRenderProcess::OtherOutput>* others_;
  std::function<void()> ended_;
};

}  // namespace

// Renders one output into its clip, one frame a step: JobRun under the scheduler, or a plain
// loop when nothing drives jobs.
class FileRenderProcess::Generator final : public ZPClipGenerator {
 public:
  Generator(FileRenderProcess& process, ZPOperator& op, ZPOutputInfo& output)
      : process_(process), op_(op), output_(output), name_(OperatorName(op) + ", " + output.GetName()) {
    Reset();
  }

  // Back to the output's first frame, nothing written yet.
  void Reset() {
    const ZPOutputInfo& output = output_;
    done_ = 0;
    kept_ = 0;
    complete_ = true;
    stopped_ = false;
    opened_ = false;
    reported_ = false;
    files_.clear();
    sound_.clear();
    logStart_ = process_.log_.LogCount();
    step_ = std::max(1, output.GetFrameIncrement());
    frame_ = output.GetFirstFrame();
    last_ = output.GetLastFrame();
    rate_ = output.GetClipRate() > 0.0 ? output.GetClipRate() : 30.0;
    layout_ = LayoutOfDepth(output.GetDepth());
    number_ = output.GetFirstFrameNumber();
    total_ = last_ >= frame_ ? static_cast<int32_t>((int64_t{last_} - frame_) / step_ + 1) : 0;
  }

  // Opens the output's clip; with `ask`, asks before overwriting (and for a missing name).
  bool Open(int32_t ask) {
    KWClip* clip = output_.GetClip();
    clip->frameRate = rate_;
    const bool movie = (GetExportPropertiesKW(clip->format) & kwExportClip) != 0;
    InitClipStartTime(clip, static_cast<uint32_t>(std::max(0, number_)));
    if (OpenClip(clip, ask, movie ? 0 : 1, 0)) {
      AddSoundtrack(*clip, movie);
      // A sequence's files are encoded and written on the worker pool while the next frames
      // render; a movie's frames go into its one file in order, here.
      writes_.reset();
      pendingStats_.clear();
      if (!movie)
        writes_ = std::make_unique<KWImageWriteQueue>();
      return true;
    }
    // Declining to overwrite the first frame's file is the user's choice, not a failure.
    struct stat info {};
    if (ask && stat(GetFrameFileName(0).c_str(), &info) == 0)
      return false;
    process_.LogFailure(name_ + ": " + clip->outputFile + ": " + GetClipErrorKW());
    return false;
  }

  bool Done() const { return frame_ > last_ || stopped_; }
  bool Complete() const { return complete_ && !stopped_; }
  bool Started() const { return started_; }
  // The frames written into the output's files.
  int32_t FramesKept() const { return kept_; }
  int32_t FramesTotal() const { return total_; }
  // Whether the clip was opened, so that the run rendered (or tried to).
  bool Opened() const { return opened_; }
  // The failures this run logged start at this entry of the process's log.
  int32_t LogStart() const { return logStart_; }
  // Whether the user was told how this run ended while its dialog stayed open.
  bool Reported() const { return reported_; }
  void SetReported() { reported_ = true; }
  const std::string& GetName() const { return name_; }
  // The files written, in order (a movie once).
  const std::vector<std::string>& GetFiles() const { return files_; }

  // Renders and writes the next frame; false when the run cannot go on.
  bool RenderNext() {
    if (Done())
      return false;
    const int64_t frame = frame_;
    const int32_t number = number_;
    const int32_t position = done_;
    frame_ += step_;
    ++number_;
    ++done_;
    const std::string where = name_ + ", frame " + kw::FormatInt(frame);
    const uint64_t expressionFailures = ZPExpression::FailureCount();
    ZPProcessControl control(false);
    ZPResultDesc request(KWTimeValue{static_cast<double>(frame), rate_});
    request.SetGlobalOptionsToUse(output_.GetGlobalOptions());
    request.SetFieldOrder(output_.GetFieldOrder());
    request.RequestBitmapPacket();
    const bool aborted = op_.GetResult(&control, request);
    // The user stopped the run while the frame rendered (the render lets the interface run):
    // the clip is finished already, and the frame is not one that failed.
    if (GetGeneratorError() == kErrorStopped) {
      stopped_ = true;
      return false;
    }
    if (aborted) {
      process_.LogFailure(where + ": the render was stopped");
      stopped_ = true;
      return false;
    }
    // A frame that lacks a part (a layer whose file cannot be read) is not written.
    if (control.HasFailed()) {
      process_.LogFailure(where + ": " + control.GetFailureReason());
      complete_ = false;
      return true;
    }
    KWCShdPtr<ZPBitmapCacheEntry> result = request.GetBitmapPacket();
    const KWBitmap* bitmap = result ? result->GetBitmap() : nullptr;
    if (!bitmap) {
      process_.LogFailure(where + ": nothing was rendered");
      complete_ = false;
      return true;
    }
    // A channel whose expression could not be evaluated took 0 instead: the picture is not
    // the frame the workspace describes.
    if (ZPExpression::FailureCount() != expressionFailures) {
      process_.LogFailure(where + ": " + std::string(ZPExpression::LastFailure().View()));
      complete_ = false;
      return true;
    }
    BitmapPtr converted;
    if (bitmap->type != layout_) {
      converted = Converted(*bitmap, layout_);
      if (!converted) {
        process_.LogFailure(where + ": out of memory");
        complete_ = false;
        return true;
      }
      bitmap = converted.get();
    }
    const std::string target = GetFrameFileName(number);
    if (writes_) {
      const KWClip* clip = GetClip();
      // The queue writes from the rendered (or converted) pixels themselves, held until the
      // file is written: nothing is copied on this thread. The frames waiting hold at most
      // the cache budget's share for them.
      const uint64_t frameBytes = KWImageWriteQueue::PixelBytes(*bitmap);
      writes_->SetMaxBytes(WriteQueueBudgetZP(frameBytes));
      std::shared_ptr<const KWBitmap> image;
      if (converted) {
        image = std::shared_ptr<const KWBitmap>(converted.release(), BitmapDeleter());
      } else {
        auto holder = std::make_shared<KWCShdPtr<ZPBitmapCacheEntry>>(std::move(result));
        image = std::shared_ptr<const KWBitmap>(holder, bitmap);
      }
      writes_->Add(target, std::move(image), clip->format, ClipFileDepthKW(*clip),
                   clip->compression);
      pendingStats_.push_back({frame, position});
      return TakeWritten(writes_->TakeDone());
    }
    if (!SaveFrame(bitmap, number, 0, 0, 0, 0, 0, nullptr, nullptr, 0)) {
      // The clip is closed on what was written; a movie cannot go on without it.
      process_.LogFailure(where + ": " + target + ": " + GetClipErrorKW());
      stopped_ = true;
      return false;
    }
    if (files_.empty() || files_.back() != target)
      files_.push_back(target);
    ++kept_;
    PostFrameStats(frame, position);
    return true;
  }

  // Takes over the files the queue has finished, in frame order: a written one is listed
  // and counted in the progress, a failed one ends the run (the frames queued after it are
  // still written). False once a write failed.
  bool TakeWritten(const std::vector<KWImageWriteQueue::Result>& results) {
    for (const KWImageWriteQueue::Result& result : results) {
      const PendingStats stats = pendingStats_.front();
      pendingStats_.pop_front();
      if (!result.written) {
        process_.LogFailure(name_ + ", frame " + kw::FormatInt(stats.frame) + ": " +
                            result.path + ": " + result.error);
        stopped_ = true;
        continue;
      }
      files_.push_back(result.path);
      ++kept_;
      PostFrameStats(stats.frame, stats.position);
    }
    return !stopped_;
  }

  void PostFrameStats(int64_t frame, int32_t position) {
    ZPBasicInfoStats stats;
    stats.currentTime = {static_cast<double>(frame), rate_};
    stats.frameTotal = total_;
    stats.framePosition = position;
    PostStats(stats);
  }

  // The workspace's soundtrack over the output's frames, when the output renders audio: into
  // the output's own audio file when it is set apart, else with the clip (in a movie, or the
  // sound file the clip writer puts beside a sequence). Its length follows the output's frame
  // range, so it is made and written a block at a time, never held whole.
  void AddSoundtrack(KWClip& clip, bool movie) {
    if (!output_.GetRenderAudio() || !output_.GetCanRenderAudio() || total_ <= 0)
      return;
    ZPHostServices* services = GetHostServicesZP();
    ZPAudio* audio = services ? services->GetAudio() : nullptr;
    if (!audio || !audio->GetClip() || !audio->CanRender(&op_))
      return;
    // Sound the file no longer holds is written as silence: the render says so.
    if (!audio->GetProblem().empty())
      process_.LogFailure(name_ + ": the soundtrack could not be read: " + audio->GetProblem());
    const int32_t first = static_cast<int32_t>(frame_);
    const int32_t count = static_cast<int32_t>(int64_t{last_} - frame_ + 1);
    const int64_t length = ZPAudio::RenderLength(count, rate_);
    if (length <= 0) {
      process_.LogFailure(name_ + ": the soundtrack could not be rendered");
      return;
    }
    KWClip* separate = output_.GetAudioClip();
    if (output_.GetSeparateAudio() && separate && !separate->outputFile.empty()) {
      separate->frameRate = rate_;
      std::unique_ptr<KWAudioWriter> writer = CreateClipKW(static_cast<const KWClip*>(separate));
      bool written = writer != nullptr;
      std::vector<uint32_t> block;
      for (int64_t at = 0; written && at < length; at += ZPAudio::kRenderBlock) {
        const int64_t run = std::min(length - at, ZPAudio::kRenderBlock);
        block.resize(static_cast<size_t>(run));
        if (!audio->RenderFrames(block.data(), at, run, &op_, first, rate_)) {
          process_.LogFailure(name_ + ": the soundtrack could not be rendered");
          return;
        }
        written = AddAudioKW(writer.get(), block.data(), run) != 0;
      }
      written = written && CloseOutputClipKW(writer.get());
      if (written)
        sound_ = separate->outputFile;
      else
        process_.LogFailure(name_ + ": " + separate->outputFile + ": the soundtrack could not be written");
      return;
    }
    clip.sampleRate = 44100;
    clip.audioChannels = 2;
    // Drawn from the soundtrack as the clip's end writes it; the soundtrack and `op_` outlive
    // the clip's file, which Finish closes.
    KWClipSoundSource source = audio->ClipSoundSource(&op_, first, rate_);
    if (!SetClipSoundSourceKW(&clip, length, std::move(source))) {
      process_.LogFailure(name_ + ": the soundtrack: " + GetClipErrorKW());
      return;
    }
    sound_ = movie ? std::string() : SequenceSoundFileKW(clip.outputFile);
  }

 public:
  // The sound file written apart from the frames; empty for none (or inside a movie).
  const std::string& GetSoundFile() const { return sound_; }

  // Waits for the files still being written, then finishes the clip's file (a sequence's
  // soundtrack); false when a file or the end could not be written.
  bool Finish() {
    if (writes_) {
      const bool written = TakeWritten(writes_->Finish());
      writes_.reset();
      if (!written)
        complete_ = false;
    }
    if (!IsClipOpenKW(GetClip()))
      return true;
    if (CloseClip())
      return true;
    process_.LogFailure(name_ + ": " + GetClip()->outputFile + ": " + GetClipErrorKW());
    return false;
  }

 protected:
  // A run from the dialog: from the first frame, into a freshly opened clip.
  int32_t JobStart(KWJob* /*job*/) override {
    Reset();
    started_ = true;
    if (Open(1)) {
      opened_ = true;
      return 1;
    }
    SetGeneratorError(kErrorAborted);
    return 0;
  }
  int32_t JobRun(KWJob* /*job*/) override {
    if (!RenderNext() || Done()) {
      if (!Finish())
        complete_ = false;
      if (GetGeneratorError() == kErrorNone)
        SetGeneratorError(Complete() ? kErrorNone : kErrorAborted);
      RemoveJob();
    }
    return 1;
  }
  int32_t JobAbort(KWJob* job) override {
    Finish();
    return ZPClipGenerator::JobAbort(job);
  }

 private:
  FileRenderProcess& process_;
  ZPOperator& op_;
  ZPOutputInfo& output_;
  std::string name_;
  int32_t step_ = 1;
  int64_t frame_ = 0;
  int32_t last_ = 0;
  double rate_ = 30.0;
  KWBitmapType layout_ = kwBitmapRGBA8;
  int32_t number_ = 0;
  int32_t total_ = 0;
  int32_t done_ = 0;
  int32_t kept_ = 0;
  int32_t logStart_ = 0;
  bool complete_ = true;
  bool stopped_ = false;
  bool started_ = false;
  bool opened_ = false;
  bool reported_ = false;
  std::vector<std::string> files_;
  std::string sound_;
  // A sequence's writes in flight, and the progress each reports once written, in order.
  struct PendingStats {
    int64_t frame;
    int32_t position;
  };
  std::unique_ptr<KWImageWriteQueue> writes_;
  std::deque<PendingStats> pendingStats_;
};

void FileRenderProcess::LogFailure(const std::string& text) {
  log_.LogError(text.c_str(), ZPErrorLog::kError, 0);
}

int32_t FileRenderProcess::DoModal() {
  log_.ResetLog();
  written_.clear();
  others_.clear();
  ran_ = false;
  unreported_ = false;
  shownLog_ = 0;
  quitting_ = false;
  ZPWorkspace* workspace = CurrentWorkspaceZP();
  if (!workspace) return 0;
  std::vector<std::pair<ZPOperator*, ZPOutputInfo*>> queue;
  List& operators = workspace->GetOperatorList();
  for (MinNode* node = operators.lh_Head.ln_Succ; node && node->ln_Succ; node = node->ln_Succ) {
    ZPOperator* op = static_cast<ZPOperatorLink*>(node)->op;
    if (!op || op->IsDeleted()) continue;
    for (ZPOutputInfo* output = op->GetNextOutputInfo(nullptr); output;
         output = op->GetNextOutputInfo(output))
      if (output->IsSelected() && output->GetRenderVideo()) queue.emplace_back(op, output);
  }
  // In the window, the render is of what the view shows: its own outputs, or one offered when
  // it has none, in the dialog where it can be changed before it is rendered. Outputs set up
  // on other operators (an earlier render of another one leaves its output behind) are listed
  // in the first dialog, each rendered after it only when the user includes it there. Without
  // a window, or a view showing nothing, every selected output is rendered.
  ZPOperator* shown = UserInterfaceShown() ? ShownOperator() : nullptr;
  ZPOutputInfo* offered = nullptr;
  if (shown) {
    std::vector<std::pair<ZPOperator*, ZPOutputInfo*>> own;
    for (const auto& [op, output] : queue) {
      if (op == shown)
        own.emplace_back(op, output);
      else
        others_.push_back({op, output, OperatorName(*op) + ", " + output->GetName(), false});
    }
    if (own.empty()) {
      offered = AddDefaultOutput(*shown, DefaultFolder());
      if (!offered) {
        UserMessageKW("No output could be set up: the PNG format is missing.");
        return 0;
      }
      own.emplace_back(shown, offered);
    }
    queue = std::move(own);
  } else if (queue.empty() && UserInterfaceShown()) {
    UserMessageKW("There is nothing to render: open footage or a workspace first.");
    return 0;
  }
  bool complete = true;
  for (size_t i = 0; i < queue.size() && !quitting_; ++i)
    complete = RenderOutput(*queue[i].first, *queue[i].second, i == 0 ? &others_ : nullptr) &&
               complete;
  // As the first dialog left the checks; closed without rendering, it renders nothing more.
  const std::vector<OtherOutput> included = ran_ ? others_ : std::vector<OtherOutput>();
  for (const OtherOutput& other : included)
    if (other.include && !quitting_) complete = RenderOutput(*other.op, *other.output) && complete;
  // An offered output the user closed without rendering leaves the workspace as it was.
  if (offered && !ran_) shown->RemoveOutputInfo(offered);
  // Stopped to quit: the user is leaving, and the files written stay where the dialog said.
  if (!quitting_) Report();
  return complete && !quitting_ ? 1 : 0;
}

int32_t FileRenderProcess::SendEvent(uint32_t event, uint32_t, uint32_t, uint32_t) {
  if (event != kEventQuit) return 1;
  // Set before the dialog stops the run, so that the stop is not reported to a user leaving.
  quitting_ = true;
  if (dialog_ && !dialog_->StopForQuit()) {
    quitting_ = false;
    return 0;
  }
  return 1;
}

// "Files written:" and a line an output, or that none was.
std::string FileRenderProcess::FilesText(const std::vector<std::string>& lines) {
  if (lines.empty()) return "No file was written.\n";
  std::string text = "Files written:\n";
  for (const std::string& line : lines) text += "- " + line + "\n";
  return text;
}

// "The render failed:" and the failures logged from entry `from` on; empty for none.
std::string FileRenderProcess::FailuresText(int32_t from) const {
  std::string text;
  for (int32_t i = std::max(0, from); i < log_.LogCount(); ++i)
    text += std::string("- ") + log_.GetLog(i).Get() + "\n";
  return text.empty() ? text : "The render failed:\n" + text + "\n";
}

void FileRenderProcess::Report() const {
  if (!UserInterfaceShown()) {
    log_.ShowErrorMessages(ZPErrorLog::kAllTypes);
    return;
  }
  // A run whose end was reported while its dialog stayed open is not reported again.
  if (!unreported_ && log_.LogCount() == shownLog_) return;
  const std::string text = FailuresText(0) + FilesText(written_);
  UserScrollMessageKW(log_.LogCount() ? "Render failed" : "Render finished", text.c_str());
}

void FileRenderProcess::ReportEnded(Generator& generator) {
  // Stopped to quit, the user is leaving; a run the user declined to start (an overwrite
  // refused) has nothing to say.
  if (quitting_ || generator.Reported()) return;
  if (!generator.Opened() && log_.LogCount() == generator.LogStart()) return;
  generator.SetReported();
  const bool stopped = generator.GetGeneratorError() == ZPClipGenerator::kErrorStopped;
  std::string text;
  if (stopped) {
    const int32_t kept = generator.FramesKept();
    const std::string count = kw::FormatInt(kept);
    text = "The render was stopped after " + count + " of " +
           kw::FormatInt(generator.FramesTotal()) + " frames; " +
           (kept == 0   ? std::string("no frame was written.\n\n")
            : kept == 1 ? std::string("the frame written is kept.\n\n")
                        : "the " + count + " frames written are kept.\n\n");
  }
  text += FailuresText(generator.LogStart()) + FilesText(WrittenLines(generator));
  shownLog_ = log_.LogCount();
  UserScrollMessageKW(stopped ? "Render stopped" : "Render failed", text.c_str());
}

std::string FileRenderProcess::DefaultFolder() {
  ZPHostServices* services = GetHostServicesZP();
  const std::string workspace = services ? services->GetWorkspaceFullName() : std::string();
  if (!workspace.empty()) return kw::FolderOf(workspace);
  // The render folder the user chose; its default, the program's own folder, is no place
  // for renders.
  const char* render = services ? services->GetDirectoryPreference(kHostRenderDirectory) : nullptr;
  if (render && *render && kw::NormalizePath(render) != kw::NormalizePath(GetEnvKW().appFolder) &&
      kw::NormalizePath(render) != kw::NormalizePath(GetEnvKW().appFolder + "/"))
    return render;
  const char* home = std::getenv("HOME");
  return home && *home ? home : ".";
}

ZPOutputInfo* FileRenderProcess::AddDefaultOutput(ZPOperator& op, const std::string& folder) {
  const KWFormatDesc* png = FindFormatKW("PNG");
  if (!png) return nullptr;
  ZPOutputInfo* output = op.AddOutputInfo(1);
  if (!output) return nullptr;
  output->SetAllOperatorInfo();
  // Whole frames, as the view shows them and vandrel-render writes them: fields rendered from
  // an interlaced operator's order would put every other row half a frame later.
  output->SetFieldOrder(0);
  // Outside the play range the whole operator is rendered.
  output->SetMarkersRange();
  output->SetVideoFormat(png);
  output->SetDepth(output->GetOriginalDepth() > 8 ? 16 : 8);
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base += '/';
  // Never over files already there, the footage being rendered above all.
  const std::string name = FileNameBase(op);
  std::string file = name + ".png";
  for (int32_t n = 1; RunExists(folder, file) && n < 1000; ++n)
    file = name + "_render" + (n > 1 ? kw::FormatInt(n) : std::string()) + ".png";
  output->SetVideoOutputFile((base + file).c_str());
  return output;
}

bool FileRenderProcess::RenderOutput(ZPOperator& op, ZPOutputInfo& output,
                                     std::vector<OtherOutput>* others) {
  const std::string name = OperatorName(op) + ", " + output.GetName();
  const KWFormatDesc* format = output.GetVideoFormat();
  if (!format || !(GetImportPropertiesKW(format) & kwFormatWritesVideo)) {
    LogFailure(name + ": no image format to write");
    return false;
  }
  if (output.GetClip()->outputFile.empty()) {
    LogFailure(name + ": no output file");
    return false;
  }
  FollowOperator(output);
  Generator generator(*this, op, output);
  if (UserInterfaceShown()) {
    // The dialog runs the generator as a job; it closes itself when the run ends.
    RenderDialog dialog(KWCApplication::GetApplication(), &generator, others,
                        [this, &generator] { ReportEnded(generator); });
    dialog.UpdateOutputInfoPtr(&output);
    dialog_ = &dialog;
    const int32_t accepted = dialog.DoModal();
    dialog_ = nullptr;
    if (generator.IsJobStarted())
      generator.StopProcess();
    Collect(generator);
    return accepted == 1 && generator.GetGeneratorError() == ZPClipGenerator::kErrorNone &&
           generator.Complete();
  }
  ran_ = true;
  // Without a window the render goes once over its frames: the cache keeps only what the
  // next frame uses. In the window, the views keep what they cache.
  ZPGlobalCacheManager* cache = ZPGlobalCacheManager::GetInstance();
  const bool onePass = cache && cache->IsOnePassRender();
  if (cache)
    cache->SetOnePassRender(true);
  const bool opened = generator.Open(0);
  if (opened) {
    while (generator.RenderNext()) {
    }
  }
  const bool finished = opened && generator.Finish();
  if (cache)
    cache->SetOnePassRender(onePass);
  Collect(generator);
  return finished && generator.Complete();
}

std::vector<std::string> FileRenderProcess::WrittenLines(const Generator& generator) {
  std::vector<std::string> lines;
  const std::vector<std::string>& files = generator.GetFiles();
  if (!files.empty())
    lines.push_back(generator.GetName() + ": " +
                    kw::FormatInt(static_cast<int64_t>(files.size())) +
                    (files.size() == 1 ? " file, " : " files, ") + FilesLine(files));
  if (!generator.GetSoundFile().empty())
    lines.push_back(generator.GetName() + ": soundtrack, " + generator.GetSoundFile());
  return lines;
}

void FileRenderProcess::Collect(const Generator& generator) {
  if (!generator.Started()) return;
  ran_ = true;
  if (!generator.Reported()) unreported_ = true;
  for (std::string& line : WrittenLines(generator)) written_.push_back(std::move(line));
}

// ---- Descriptor ----

FileRenderProcessDesc::FileRenderProcessDesc() { SetFlags(kDescRank1); }

const ZPClassID& FileRenderProcessDesc::ID() {
  static const ZPClassID id("File Render Process", "Vandrel Sample Plug-ins");
  return id;
}

ZPRenderProcess* FileRenderProcessDesc::CreateRenderProcess() {
  return new (std::nothrow) FileRenderProcess(this);
}
