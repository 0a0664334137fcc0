#pragma once

#include <cstdint>

#include "document/simple_operator.h"
#include "platform/kw/rect.h"
#include "render/cache_id.h"
#include "render/process_section.h"

struct KWBitmap;
struct KWGBuffer;
class ZPProcessControl;
class ZPTransferLutCacheEntry;
class ZPViewOptions;
struct ZPOutputMetrics;
struct ZPSimpleOpParams;

// What one RenderBand call renders: the images of the request, the whole region and the band
// of it to render now. Copied by value for every worker of a threaded pass, so each worker
// has a band of its own while the bitmaps are shared.
struct ZPSimpleRenderParams {
  static constexpr int32_t kInputLayers = 15;

  // The slot of a geometry-buffer layer in `inputLayers`: types 4 to 16 first, then 18,
  // then 17; -1 for any other type.
  static constexpr int32_t LayerIndex(ZPPacketType type) {
    if (type >= kPacketFirstGBuffer && type <= kPacketWeight)
      return static_cast<int32_t>(type - kPacketFirstGBuffer);
    if (type == kPacketSubPixel) return 13;
    if (type == kPacketXValues) return 14;
    return -1;
  }

  ZPProcessControl* control = nullptr;
  int32_t globalOptions = 0;
  // The main input's image.
  KWBitmap* inputBitmap = nullptr;
  // The image to write; null when the operator produces a selection mask instead.
  KWBitmap* outputBitmap = nullptr;
  // The selection mask to write, when the operator produces one.
  KWBitmap* outputMask = nullptr;
  KWGBuffer* inputLayers[kInputLayers] = {};
  double timeValue = 0.0;
  double timeRate = 0.0;
  // The whole area: {0, 0, W, H} of the output bitmap (or mask).
  KWRectT<int32_t> region;
  // The part this call renders.
  KWRectT<int32_t> band;
  int32_t customWidth = 0;
  int32_t customHeight = 0;
  ZPOutputMetrics* metrics = nullptr;
  // The resolution scale: the diagonal of the metrics' transform.
  double xScale = 1.0;
  double yScale = 1.0;
  // The position in the render order of the letter being run, 0 first.
  int32_t passIndex = 0;
  int32_t reserved = 0;
  ZPViewOptions* viewOptions = nullptr;
};

// The base of effects that render an image band by band: the plug-in supplies BeginRender,
// RenderBand and EndRender and a render order; the driver cuts the output into bands as the
// order says and runs them on all processors or on the calling thread.
//
// Render order: passes run in order, each a letter (any case) with an optional modifier.
//   h  horizontal strips, full width, B rows high; v  vertical strips, full height, B columns
//   wide; c  the whole region in one call on the calling thread (modifiers change nothing).
//   (none) bands shared among all processors; "-" bands one after another on the calling
//   thread; "*" threaded with one band per processor.
// B is 20 for regions up to 640 pixels wide, else 12800 / width but at least 2. Worker i of
// n renders bands i, i + n, i + 2n, ... of a threaded pass. An unknown letter is reported
// ("illegal path") and skipped.
//
// Threads: BeginRender, EndRender, GetTransferLut and the "c" and "-" passes run on the
// calling thread; RenderBand of a threaded pass runs concurrently and must write only inside
// its band and change no shared state of the operator.
class ZPSimpleRenderOperator : public ZPSimpleOperator {
 public:
  static constexpr int32_t kMaxRenderOrder = 255;

  ZPSimpleRenderOperator(ZPCreationContext* context, ZPOperatorDesc* desc);
  ~ZPSimpleRenderOperator() override;

  // The band driver: 0 success, 1 failed or aborted. A processing that begins always ends:
  // EndRender runs exactly once, after the last pass, after a failure, or through an
  // abort's clean-up.
  int32_t DoTheProcessing(ZPSimpleOpParams* params) override;

  // New virtual operations, in slot order.
  // Copies at most 255 characters.
  virtual void SetRenderOrder(const char* order);
  // 0 stops the processing as failed.
  virtual int32_t BeginRender(ZPSimpleRenderParams* params) = 0;
  // Renders the record's band; 0 stops the processing as failed.
  virtual int32_t RenderBand(ZPSimpleRenderParams* params) = 0;
  virtual void EndRender() = 0;
  // Called first when the request wants a transfer table (packet type 20); `input` is the
  // input's table or null. Nothing by default.
  virtual void GetTransferLut(double time, ZPTransferLutCacheEntry* input,
                              ZPTransferLutCacheEntry* output);
  virtual uint32_t GetCacheMiscID(void* data);

  const char* GetRenderOrder() const { return renderOrder_; }

  // B for a region `width` pixels wide.
  static int32_t BandSize(int32_t width);

 private:
  struct Run;

  // The body of a threaded pass on worker info->index of info->count.
  static void RenderSub(ZPProcessSection::ThreadInfo* info);
  // The clean-up of an abandoned processing: EndRender, once.
  static void SectionCleanupFunc(void* run, const ZPProcessSection::ThreadList* threads);

  // Runs one pass; false when a band failed or the render was aborted.
  bool RunPass(Run& run, ZPProcessSection* section, char letter, char modifier);

  char renderOrder_[kMaxRenderOrder + 1] = {};
};
