// Handing a displayed frame to the automation client: the RGBA to ARGB copy into the shared
// object, forked over the worker pool, against memcpy of the same bytes. The client answers
// at once and the shared object is kept between frames of one size and type, so the copy is
// what is measured. Before the timed transfers of each size the client checks it received the
// frame alpha first (SameAsARGB), or the program stops.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "app/automation_link.h"
#include "app/host_app.h"
#include "bench/bench_support.h"
#include "render/cache_entry.h"
#include "render/cache_id.h"
#include "render/static_format.h"
#include "tests/support/test_operator.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// Set while the check runs: the frame the shared object must hold alpha first.
const KWBitmap* gExpected = nullptr;
bool gSame = false;

// The memcpy reference copies the bytes without reordering them, so its output is not the
// client's; ours is checked instead against the frame's components reordered plainly (alpha,
// red, green, blue, each component as it is), on every row, or the program stops.
bool SameAsARGB(const KWBitmap& frame, const KWBitmap& shared) {
  if (shared.width != frame.width || shared.height != frame.height) return false;
  const size_t component = frame.type == kwBitmapRGBA16 ? 2 : 1;
  const size_t pixel = 4 * component;
  for (int32_t y = 0; y < frame.height; ++y) {
    const uint8_t* in = frame.data + int64_t{y} * frame.rowBytes;
    const uint8_t* out = shared.data + int64_t{y} * shared.rowBytes;
    for (int32_t x = 0; x < frame.width; ++x, in += pixel, out += pixel) {
      static constexpr int kFrom[4] = {3, 0, 1, 2};
      for (int c = 0; c < 4; ++c)
        if (std::memcmp(out + c * component, in + kFrom[c] * component, component) != 0)
          return false;
    }
  }
  return true;
}

class ReadyClient : public ZPAutomationClient {
 public:
  explicit ReadyClient(const ZPAutomationLink* link) : link_(link) {}
  ZPAutomationStatus DocumentClosed() override { return ZPAutomationStatus::Done(); }
  ZPAutomationStatus FrameReady(int32_t) override {
    if (gExpected != nullptr) {
      const KWBitmap* shared = link_->GetTransferBitmap();
      gSame = shared != nullptr && SameAsARGB(*gExpected, *shared);
    }
    return ZPAutomationStatus::Done();
  }
  ZPAutomationStatus WorkspaceSaved(const std::string&) override { return ZPAutomationStatus::Done(); }
  ZPAutomationStatus BeforeTimeChange() override { return ZPAutomationStatus::Done(); }
  ZPAutomationStatus DocumentOpened(int32_t) override { return ZPAutomationStatus::Done(); }

 private:
  const ZPAutomationLink* link_;
};

class FrameOperator : public TestOperatorBase {
 public:
  explicit FrameOperator(uint32_t id) : TestOperatorBase(id) {}
};

// One application, one link with a client, one operator: made once for the process.
struct Setup {
  Setup() {
    app = std::make_unique<ZPHostApp>("vandrel-bench", nullptr, nullptr, 0, 0, 0);
    int32_t code = 0;
    link.NewDocument(std::make_unique<ReadyClient>(&link), &code);
    op = new FrameOperator(1);
    link.SetRenderOperator(1);
  }
  ~Setup() { op->DeleteThis(); }

  std::unique_ptr<ZPHostApp> app;
  ZPAutomationLink link;
  FrameOperator* op = nullptr;
};

// Destroyed at exit, so that the link removes its shared object.
Setup& GetSetup() {
  static Setup setup;
  return setup;
}

KWCShdPtr<ZPBitmapCacheEntry> Frame(KWBitmapType type) {
  ZPOutputMetrics metrics;
  metrics.width = kWidth;
  metrics.height = kHeight;
  metrics.bitmapType = type;
  ZPCacheID id;
  id.type = 1;
  KWCShdPtr<ZPBitmapCacheEntry> entry(ZPBitmapCacheEntry::Create(id, metrics, type));
  KWBitmap& bitmap = *entry->GetBitmap();
  for (int64_t i = 0; i < bitmap.rowBytes * bitmap.height; ++i)
    bitmap.data[i] = static_cast<uint8_t>(i * 13);
  return entry;
}

void Ours(benchmark::State& state, KWBitmapType type) {
  Setup& setup = GetSetup();
  KWCShdPtr<ZPBitmapCacheEntry> entry = Frame(type);
  // Once, before the timed transfers: the client must receive the frame alpha first.
  gExpected = entry->GetBitmap();
  gSame = false;
  setup.link.DoTransfer(setup.op, entry, 0);
  gExpected = nullptr;
  bench::ExpectSame(gSame, "transfer/ours/1920x1080x%d: the client did not receive the frame "
                    "alpha first", GetBitsPerChannelKW(type));
  const int64_t bytes = entry->GetBitmap()->rowBytes * kHeight;
  for (auto _ : state) {
    setup.link.DoTransfer(setup.op, entry, 0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void Reference(benchmark::State& state, KWBitmapType type) {
  KWCShdPtr<ZPBitmapCacheEntry> entry = Frame(type);
  const int64_t bytes = entry->GetBitmap()->rowBytes * kHeight;
  std::vector<uint8_t> out(static_cast<size_t>(bytes));
  for (auto _ : state) {
    std::memcpy(out.data(), entry->GetBitmap()->data, static_cast<size_t>(bytes));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

BENCHMARK_CAPTURE(Ours, rgba8, kwBitmapRGBA8)->Name("transfer/ours/1920x1080x8")->UseRealTime();
BENCHMARK_CAPTURE(Reference, rgba8, kwBitmapRGBA8)->Name("transfer/ref/1920x1080x8")->UseRealTime();
BENCHMARK_CAPTURE(Ours, rgba16, kwBitmapRGBA16)->Name("transfer/ours/1920x1080x16")->UseRealTime();
BENCHMARK_CAPTURE(Reference, rgba16, kwBitmapRGBA16)->Name("transfer/ref/1920x1080x16")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
