#include "plugins/render_process/file_render_process.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "channels/channel_folder.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/output_info.h"
#include "document/workspace.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/node_list.h"
#include "platform/kw/number_text.h"
#include "platform/kw/packed_pixel.h"
#include "platform/media/clip.h"
#include "platform/media/image_file.h"
#include "platform/media/clip_io.h"
#include "palettes/output_settings_dlg.h"
#include "platform/ui/application.h"
#include "render/clip_generator.h"
#include "render/process_control.h"
#include "render/result_desc.h"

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

bool UserInterfaceShown() {
  ZPHostServices* services = GetHostServicesZP();
  return services && services->GetUserInterface() && KWCApplication::GetApplication();
}

}  // namespace

// Renders one output into its clip, one frame a step: JobRun under the scheduler, or a plain
// loop when nothing drives jobs.
class FileRenderProcess::Generator final : public ZPClipGenerator {
 public:
  Generator(FileRenderProcess& process, ZPOperator& op, ZPOutputInfo& output)
      : process_(process), op_(op), output_(output), name_(OperatorName(op) + ", " + output.GetName()) {
    Reset();
  }

  // Back to the output's first frame.
  void Reset() {
    const ZPOutputInfo& output = output_;
    done_ = 0;
    complete_ = true;
    stopped_ = false;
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
    if (OpenClip(clip, ask, movie ? 0 : 1, 0))
      return true;
    // Declining to overwrite the first frame's file is the user's choice, not a failure.
    struct stat info {};
    if (ask && stat(GetFrameFileName(0).c_str(), &info) == 0)
      return false;
    process_.LogFailure(name_ + ": " + clip->outputFile + ": " + GetClipErrorKW());
    return false;
  }

  bool Done() const { return frame_ > last_ || stopped_; }
  bool Complete() const { return complete_ && !stopped_; }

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
    ZPProcessControl control(false);
    ZPResultDesc request(KWTimeValue{static_cast<double>(frame), rate_});
    request.SetGlobalOptionsToUse(output_.GetGlobalOptions());
    request.SetFieldOrder(output_.GetFieldOrder());
    request.RequestBitmapPacket();
    if (op_.GetResult(&control, request)) {
      process_.LogFailure(where + ": the render was stopped");
      stopped_ = true;
      return false;
    }
    KWCShdPtr<ZPBitmapCacheEntry> result = request.GetBitmapPacket();
    const KWBitmap* bitmap = result ? result->GetBitmap() : nullptr;
    if (!bitmap) {
      process_.LogFailure(where + ": nothing was rendered");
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
    if (!SaveFrame(bitmap, number, 0, 0, 0, 0, 0, nullptr, nullptr, 0)) {
      // The clip is closed on what was written; a movie cannot go on without it.
      process_.LogFailure(where + ": " + target + ": " + GetClipErrorKW());
      stopped_ = true;
      return false;
    }
    ZPBasicInfoStats stats;
    stats.currentTime = {static_cast<double>(frame), rate_};
    stats.frameTotal = total_;
    stats.framePosition = position;
    PostStats(stats);
    return true;
  }

  // Finishes the clip's file; false when its end could not be written.
  bool Finish() {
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
    if (Open(1))
      return 1;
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
  bool complete_ = true;
  bool stopped_ = false;
};

void FileRenderProcess::LogFailure(const std::string& text) {
  log_.LogError(text.c_str(), ZPErrorLog::kError, 0);
}

int32_t FileRenderProcess::DoModal() {
  log_.ResetLog();
  ZPWorkspace* workspace = CurrentWorkspaceZP();
  if (!workspace) return 0;
  bool complete = true;
  List& operators = workspace->GetOperatorList();
  for (MinNode* node = operators.lh_Head.ln_Succ; node && node->ln_Succ; node = node->ln_Succ) {
    ZPOperator* op = static_cast<ZPOperatorLink*>(node)->op;
    if (!op || op->IsDeleted()) continue;
    for (ZPOutputInfo* output = op->GetNextOutputInfo(nullptr); output;
         output = op->GetNextOutputInfo(output)) {
      if (!output->IsSelected() || !output->GetRenderVideo()) continue;
      complete = RenderOutput(*op, *output) && complete;
    }
  }
  log_.ShowErrorMessages(ZPErrorLog::kAllTypes);
  return complete ? 1 : 0;
}

bool FileRenderProcess::RenderOutput(ZPOperator& op, ZPOutputInfo& output) {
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
  Generator generator(*this, op, output);
  if (UserInterfaceShown()) {
    // The dialog runs the generator as a job; it closes itself when the run ends.
    ZPOutputSettingsDlg dialog(KWCApplication::GetApplication(), kStrTitle, &generator);
    dialog.UpdateOutputInfoPtr(&output);
    const int32_t accepted = dialog.DoModal();
    if (generator.IsJobStarted())
      generator.StopProcess();
    return accepted == 1 && generator.GetGeneratorError() == ZPClipGenerator::kErrorNone &&
           generator.Complete();
  }
  if (!generator.Open(0))
    return false;
  while (generator.RenderNext()) {
  }
  const bool finished = generator.Finish();
  return finished && generator.Complete();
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
