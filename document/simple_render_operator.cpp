// The band driver of the simple render operators: the packets of a request become one
// record, the output is cut into bands as the render order says, and the bands run on all
// processors through a processing section or on the calling thread.
//
// Threads: the driver runs on the render's thread. During a threaded pass the workers read
// the shared run record (never write it) and report a failed band through its atomic flag.

#include "document/simple_render_operator.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "document/simple_op_params.h"
#include "platform/kw/env.h"
#include "platform/kw/processors.h"
#include "render/cache_entry.h"
#include "render/cache_manager.h"
#include "render/output_metrics.h"
#include "render/process_control.h"

namespace {

constexpr int32_t kNarrowWidth = 640;
constexpr int32_t kNarrowBand = 20;
constexpr int32_t kBandPixels = 12800;
constexpr int32_t kMinBand = 2;

bool IsRegistered(const ZPProcessControl& control, const ZPProcessSection* section) {
  const auto& sections = control.GetSections();
  return std::find(sections.begin(), sections.end(), section) != sections.end();
}

// Cuts `band` at the region's right and bottom edges; false when nothing is left.
bool Clip(KWRectT<int32_t>& band, const KWRectT<int32_t>& region) {
  const int64_t right = int64_t{region.left} + region.width;
  const int64_t bottom = int64_t{region.top} + region.height;
  if (int64_t{band.left} + band.width > right)
    band.width = static_cast<int32_t>(right - band.left);
  if (int64_t{band.top} + band.height > bottom)
    band.height = static_cast<int32_t>(bottom - band.top);
  return band.width >= 1 && band.height >= 1;
}

void Move(KWRectT<int32_t>& band, int32_t stepX, int32_t stepY, int32_t steps) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  band.left = static_cast<int32_t>(std::min(band.left + int64_t{stepX} * steps, kMax));
  band.top = static_cast<int32_t>(std::min(band.top + int64_t{stepY} * steps, kMax));
}

int32_t CeilDiv(int32_t a, int32_t b) { return b > 0 ? (a + b - 1) / b : a; }

}  // namespace

// One DoTheProcessing call: the record of the current pass and how its bands step. The
// section's user data, so that an abort's clean-up can end the render.
struct ZPSimpleRenderOperator::Run {
  ZPSimpleRenderOperator* op = nullptr;
  ZPSimpleRenderParams params;
  int32_t stepX = 0;
  int32_t stepY = 0;
  // Set by any worker whose RenderBand failed; the others stop at their next band.
  std::atomic<bool> failed{false};
  // EndRender has been called (render thread only).
  bool ended = false;

  void End() {
    if (ended) return;
    ended = true;
    op->EndRender();
  }
};

ZPSimpleRenderOperator::ZPSimpleRenderOperator(ZPCreationContext* context, ZPOperatorDesc* desc)
    : ZPSimpleOperator(context, desc) {}

ZPSimpleRenderOperator::~ZPSimpleRenderOperator() = default;

void ZPSimpleRenderOperator::SetRenderOrder(const char* order) {
  if (!order) order = "";
  const size_t length = std::min(std::strlen(order), size_t{kMaxRenderOrder});
  std::memcpy(renderOrder_, order, length);
  renderOrder_[length] = '\0';
}

void ZPSimpleRenderOperator::GetTransferLut(double, ZPTransferLutCacheEntry*,
                                            ZPTransferLutCacheEntry*) {}

uint32_t ZPSimpleRenderOperator::GetCacheMiscID(void*) { return 0; }

int32_t ZPSimpleRenderOperator::BandSize(int32_t width) {
  if (width <= kNarrowWidth) return kNarrowBand;
  return std::max(kBandPixels / width, kMinBand);
}

void ZPSimpleRenderOperator::SectionCleanupFunc(void* run, const ZPProcessSection::ThreadList*) {
  if (run) static_cast<Run*>(run)->End();
}

void ZPSimpleRenderOperator::RenderSub(ZPProcessSection::ThreadInfo* info) {
  Run& run = *static_cast<Run*>(info->userData);
  ZPSimpleRenderParams record = run.params;
  if (run.stepX == 0 && run.stepY == 0) {
    HdcMessageRun("problem");
    return;
  }
  Move(record.band, run.stepX, run.stepY, info->index);
  if (!Clip(record.band, record.region)) return;
  for (;;) {
    if (run.failed.load(std::memory_order_relaxed)) return;
    if (!run.op->RenderBand(&record)) {
      run.failed.store(true, std::memory_order_relaxed);
      return;
    }
    Move(record.band, run.stepX, run.stepY, info->count);
    if (info->CheckAbort()) return;
    if (!Clip(record.band, record.region)) return;
  }
}

bool ZPSimpleRenderOperator::RunPass(Run& run, ZPProcessSection* section, char letter,
                                     char modifier) {
  ZPSimpleRenderParams& params = run.params;
  const KWRectT<int32_t>& region = params.region;
  int32_t size = BandSize(region.width);
  if (modifier == '*') {
    const int32_t processors = std::max(GetProcessorsInUseKW(), 1);
    size = std::max(CeilDiv(letter == 'v' ? region.width : region.height, processors), 1);
  }
  params.band = region;
  run.stepX = 0;
  run.stepY = 0;
  if (letter == 'h') {
    params.band.height = std::min(size, region.height);
    run.stepY = size;
  } else if (letter == 'v') {
    params.band.width = std::min(size, region.width);
    run.stepX = size;
  } else {
    run.stepX = region.width;
    run.stepY = region.height;
  }
  if (params.band.width < 1 || params.band.height < 1) return true;

  ZPProcessControl* control = params.control;
  if (letter == 'c') {
    if (!RenderBand(&params)) return false;
    return !(control && control->CheckAbort());
  }
  if (modifier == '-') {
    do {
      if (!RenderBand(&params)) return false;
      Move(params.band, run.stepX, run.stepY, 1);
    } while (Clip(params.band, region));
    return !(control && control->CheckAbort());
  }
  if (section->DoThread(&RenderSub, &run) != 0) return false;
  return !run.failed.load(std::memory_order_relaxed);
}

int32_t ZPSimpleRenderOperator::DoTheProcessing(ZPSimpleOpParams* params) {
  if (!params || !params->inPackets || !params->outPackets) return 1;
  ZPSimpleOpPacketSet& inputs = *params->inPackets;
  ZPSimpleOpPacketSet& outputs = *params->outPackets;

  if (auto lut = CacheEntryCast<ZPTransferLutCacheEntry>(outputs.At(kPacketTransferLut))) {
    auto inputLut = CacheEntryCast<ZPTransferLutCacheEntry>(inputs.At(kPacketTransferLut));
    GetTransferLut(params->timeValue, inputLut.get(), lut.get());
  }

  KWBitmap* input = inputs.Bitmap(kPacketBitmap);
  KWBitmap* outputMask = outputs.Bitmap(kPacketSelection);
  KWBitmap* outputBitmap = outputMask ? nullptr : outputs.Bitmap(kPacketBitmap);
  if (!input) {
    // Nothing to render from: no image and no mask of this operator may be cached unfilled.
    ZPCacheManager* cache = GetCacheManager();
    for (ZPPacketType type : {kPacketBitmap, kPacketSelection}) {
      if (cache) cache->Flush(outputs.At(type));
      outputs.At(type).reset();
    }
    return 0;
  }
  if (!outputMask && !outputBitmap) return 0;

  Run run;
  run.op = this;
  ZPProcessControl* control = params->control;
  ZPProcessControl ownControl(false);
  if (!control) control = &ownControl;
  ZPProcessSection* section = control->AddSection(&SectionCleanupFunc, &run);
  if (!section) return 1;

  ZPSimpleRenderParams& record = run.params;
  const KWBitmap* target = outputMask ? outputMask : outputBitmap;
  record.control = control;
  record.globalOptions = params->globalOptions;
  record.inputBitmap = input;
  record.outputBitmap = outputBitmap;
  record.outputMask = outputMask;
  for (int32_t index = 0; index < ZPSimpleOpPacketSet::kSlots; ++index) {
    const int32_t layer = ZPSimpleRenderParams::LayerIndex(ZPSimpleOpPacketSet::TypeAt(index));
    if (layer < 0) continue;
    if (auto entry = CacheEntryCast<ZPGBufferCacheEntry>(inputs.packets[index]))
      record.inputLayers[layer] = entry->GetGBuffer();
  }
  record.timeValue = params->timeValue;
  record.timeRate = params->timeRate;
  record.region = {0, 0, target->width, target->height};
  record.band = record.region;
  record.customWidth = params->customWidth;
  record.customHeight = params->customHeight;
  record.metrics = params->metrics;
  if (params->metrics) params->metrics->GetResolution(&record.xScale, &record.yScale);
  record.viewOptions = params->viewOptions;

  // Whatever ends the processing early ends the render too: EndRender runs once, here or
  // in the clean-up an abort already ran, and the section is gone before the run record.
  auto abandon = [&] {
    if (IsRegistered(*control, section)) {
      run.End();
      section->DeleteThis();
    }
    return 1;
  };

  if (!BeginRender(&record)) return abandon();
  int32_t letterIndex = 0;
  for (const char* p = renderOrder_; *p; ++letterIndex) {
    const char letter = static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p);
    ++p;
    char modifier = '\0';
    if (*p == '-' || *p == '*') modifier = *p++;
    if (letter != 'h' && letter != 'v' && letter != 'c') {
      HdcMessageRun("illegal path");
      continue;
    }
    record.passIndex = letterIndex;
    if (!RunPass(run, section, letter, modifier)) return abandon();
  }
  run.End();
  section->DeleteThis();
  return 0;
}
