#include "plugins/render_process/file_render_process.h"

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
#include "render/process_control.h"
#include "render/result_desc.h"

namespace {

constexpr int32_t kNumberDigits = 4;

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

std::string FileRenderProcess::NumberedFile(const std::string& file, int32_t number) {
  const size_t slash = file.rfind('/');
  const size_t dot = file.rfind('.');
  const bool hasExtension =
      dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  std::string digits = kw::FormatInt(number < 0 ? -int64_t{number} : number);
  if (digits.size() < static_cast<size_t>(kNumberDigits))
    digits.insert(0, static_cast<size_t>(kNumberDigits) - digits.size(), '0');
  if (number < 0) digits.insert(0, 1, '-');
  if (!hasExtension) return file + "." + digits;
  return file.substr(0, dot) + "." + digits + file.substr(dot);
}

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
  const std::string& file = output.GetClip()->outputFile;
  if (file.empty()) {
    LogFailure(name + ": no output file");
    return false;
  }
  const int32_t step = std::max(1, output.GetFrameIncrement());
  const int32_t first = output.GetFirstFrame();
  const int32_t last = output.GetLastFrame();
  const double rate = output.GetClipRate() > 0.0 ? output.GetClipRate() : 30.0;
  const KWBitmapType layout = LayoutOfDepth(output.GetDepth());

  ZPProcessControl control(false);
  int32_t number = output.GetFirstFrameNumber();
  bool complete = true;
  for (int64_t frame = first; frame <= last; frame += step, ++number) {
    const std::string target = NumberedFile(file, number);
    const std::string where = name + ", frame " + kw::FormatInt(frame);
    ZPResultDesc request(KWTimeValue{static_cast<double>(frame), rate});
    request.SetGlobalOptionsToUse(output.GetGlobalOptions());
    request.SetFieldOrder(output.GetFieldOrder());
    request.RequestBitmapPacket();
    if (op.GetResult(&control, request)) {
      LogFailure(where + ": the render was stopped");
      return false;
    }
    KWCShdPtr<ZPBitmapCacheEntry> result = request.GetBitmapPacket();
    const KWBitmap* bitmap = result ? result->GetBitmap() : nullptr;
    if (!bitmap) {
      LogFailure(where + ": nothing was rendered");
      complete = false;
      continue;
    }
    BitmapPtr converted;
    if (bitmap->type != layout) {
      converted = Converted(*bitmap, layout);
      if (!converted) {
        LogFailure(where + ": out of memory");
        complete = false;
        continue;
      }
      bitmap = converted.get();
    }
    if (!WriteImageFileKW(target.c_str(), bitmap, format)) {
      LogFailure(where + ": " + target + ": " + GetImageFileErrorKW());
      complete = false;
    }
  }
  return complete;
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
