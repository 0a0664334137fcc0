// The memory player's playback: the player's whole work for each frame it shows against a
// player written the plain way, whose frames are copied at the memory's pace.
//
// Twelve 1920 x 1080 frames of a moving test card, once from an 8-bit source and once from a
// float one, are rendered by the display generator into untitled 32-bit display bitmaps and
// kept in the player's frame store, as the player keeps them. Each iteration shows the next
// frame, looping:
//   play/ours/<source>_1080p: what the player does for a frame it plays (DrawHeldFrame and
//     SendHeldFrame, the view's own calls): the frame copied out of the store into the view's
//     display bitmap, the title of the moment drawn over it, and the frame sent to the
//     frame-buffer device (the shared-memory output, "UseWithRamPlayer" on);
//   play/ref/<source>_1080p: the same frames held in plain buffers, each copied into a display
//     bitmap of its own by plain threads (as many as ours draws on: the worker pool's plus the
//     caller, std::threads woken per frame, each copying its share of the bytes with memcpy),
//     which is what a held frame costs to show at the memory's speed; then the same title
//     drawn and the frame sent to the same device by the same calls;
//   notice/ours, notice/ref: the same with the notice an out-of-date frame gets under the
//     title.
// Before the runs the display each side makes for every frame is compared byte for byte, and
// so is the frame the device got with the display; the program ends with status 3 when one
// differs. The copy to the screen is the platform's and the same for any view, so neither row
// has it. The aim is a speed ratio of at least 1.0; the "fps" counter is frames shown per
// second. Both sides copy on every processor, so on a shared machine the ratios swing with what
// else runs: each ratio line states the load average read before and after the rows, and
// stands only with it.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "display/display_generator.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/native_bitmap.h"
#include "plugins/memory_player/frame_store.h"
#include "plugins/shm_framebuffer/shm_frame_layout.h"
#include "plugins/shm_framebuffer/shm_framebuffer.h"
#include "render/frame_buffer_manager.h"

namespace {

constexpr double kAim = 1.0;
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kFrames = 12;

struct NativeFree {
  void operator()(KWNativeBitmap* bitmap) const { FreeNativeBitmapKW(bitmap); }
};
struct BitmapFree {
  void operator()(KWBitmap* bitmap) const { FreeBitmapKW(bitmap); }
};

// Frame `n` of a card whose bars move across by 16 pixels a frame.
std::unique_ptr<KWBitmap, BitmapFree> Card(KWBitmapType type, int32_t n) {
  std::unique_ptr<KWBitmap, BitmapFree> bitmap(AllocBitmapKW(type, kWidth, kHeight));
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const int32_t bar = ((x + 16 * n) * 8 / kWidth) % 8;
      const float rgb[3] = {(bar & 1) ? 0.9f : 0.1f, (bar & 2) ? 0.9f : 0.1f,
                            y < kHeight * 2 / 3 ? ((bar & 4) ? 0.9f : 0.1f)
                                                : float(x) / float(kWidth - 1)};
      if (type == kwBitmapRGBAFloat) {
        float* p = reinterpret_cast<float*>(bitmap->data + int64_t{y} * bitmap->rowBytes) + 4 * x;
        p[0] = rgb[0];
        p[1] = rgb[1];
        p[2] = rgb[2];
        p[3] = 1.0f;
      } else {
        uint8_t* p = bitmap->data + int64_t{y} * bitmap->rowBytes + 4 * x;
        for (int32_t c = 0; c < 3; ++c)
          p[c] = static_cast<uint8_t>(rgb[c] * 255.0f + 0.5f);
        p[3] = 255;
      }
    }
  }
  return bitmap;
}

// The frame-buffer manager with the shared-memory output chosen for the player, in an object
// of the benchmark's own so that a running application is not disturbed.
ZPFrameBufferManager& FrameBuffer() {
  static ShmFrameBufferDesc descriptor;
  static ZPFrameBufferManager* manager = [] {
    const std::string name = "/vandrel-ramplayer-bench-" + std::to_string(getpid());
    setenv("VANDREL_FRAMEBUFFER", name.c_str(), 1);
    auto* made = new ZPFrameBufferManager;
    made->SetFlags(kFrameBufferUseWithRamPlayer | kFrameBufferDynamicUpdate);
    made->SetFrameBuffer(&descriptor);
    return made;
  }();
  return *manager;
}

std::string Title(int32_t n) {
  return "Gain - RAM 48 of 48 frames in memory, 24 fps (RGB, 100%, 8 bits) " + std::to_string(n);
}

const char kNotice[] = "Out of date: the workspace changed. Return renders the frames again";
constexpr int32_t kNoticeTop = 30;

// The frames of one source type as the player keeps them and as the plain player holds them,
// and the displays each side draws into.
struct Playback {
  explicit Playback(KWBitmapType type)
      : display(AllocNativeBitmapKW(32, kWidth, kHeight)),
        shown(AllocNativeBitmapKW(32, kWidth, kHeight)) {
    ZPDisplayGenerator untitled;
    for (int32_t n = 0; n < kFrames; ++n) {
      const auto source = Card(type, n);
      untitled.Reset();
      untitled.Generate(source.get(), display.get(), nullptr);
      store.Add(*display);
      held[n].assign(display->bits, display->bits + MemoryFrameStore::FrameBytes(*display));
      titles[n] = Title(n);
    }
  }
  MemoryFrameStore store;
  std::vector<uint8_t> held[kFrames];
  std::string titles[kFrames];
  // The player's display and the plain player's, each with a generator that draws its title.
  std::unique_ptr<KWNativeBitmap, NativeFree> display;
  ZPDisplayGenerator titler;
  std::unique_ptr<KWNativeBitmap, NativeFree> shown;
  ZPDisplayGenerator generator;
};

Playback& Frames(KWBitmapType type) {
  static Playback eight(kwBitmapRGBA8);
  static Playback floats(kwBitmapRGBAFloat);
  return type == kwBitmapRGBAFloat ? floats : eight;
}

// The player's work for frame `n`.
bool PlayerShows(Playback& playback, int32_t n, bool notice) {
  MemoryFrameLook look;
  look.generator = &playback.titler;
  look.title = playback.titles[n].c_str();
  if (notice) {
    look.notice = kNotice;
    look.noticeTop = kNoticeTop;
  }
  if (!DrawHeldFrame(playback.store, n, *playback.display, look))
    return false;
  SendHeldFrame(&FrameBuffer(), *playback.display, 1.0, 1.0, true);
  return true;
}

// The plain player's work for frame `n`: the held bytes copied by plain threads, each its
// share in whole cache lines, then the same notice, title and device as the player's.
void PlainShows(Playback& playback, int32_t n, bool notice) {
  const std::vector<uint8_t>& from = playback.held[n];
  uint8_t* to = playback.shown->bits;
  bench::BareThreads::Pool().Run([&](int32_t part, int32_t parts) {
    const size_t first = from.size() / parts * part / 64 * 64;
    const size_t end = part + 1 == parts ? from.size() : from.size() / parts * (part + 1) / 64 * 64;
    std::memcpy(to + first, from.data() + first, end - first);
  });
  if (notice)
    DrawMemoryNotice(*playback.shown, kNoticeTop, 0, kNotice);
  playback.generator.SetTitle(playback.titles[n].c_str());
  playback.generator.Draw_Title(playback.shown.get(), nullptr);
  SendHeldFrame(&FrameBuffer(), *playback.shown, 1.0, 1.0, true);
}

// Every frame the player shows is the plain player's, and the device got it.
void CheckSame(KWBitmapType type, const char* name) {
  Playback& playback = Frames(type);
  const size_t bytes = MemoryFrameStore::FrameBytes(*playback.display);
  bench::ExpectSame(playback.store.Count() == kFrames, "play/%s: the frames could not be kept",
                    name);
  bench::ExpectSame(FrameBuffer().UseWithRamPlayer() != 0, "play/%s: no frame-buffer device",
                    name);
  const auto* header = static_cast<const ShmFrameHeader*>(
      static_cast<ShmFrameBuffer*>(FrameBuffer().GetDevice())->Header());
  for (const bool notice : {false, true}) {
    for (int32_t n = 0; n < kFrames; ++n) {
      PlainShows(playback, n, notice);
      bench::ExpectSame(PlayerShows(playback, n, notice) &&
                            std::memcmp(playback.display->bits, playback.shown->bits, bytes) == 0,
                        "play/%s: frame %d%s differs from the plain player's", name, n,
                        notice ? " with its notice" : "");
      const auto* pixels = reinterpret_cast<const uint8_t*>(header) + kShmFramePixelOffset;
      bool sent = header->width == uint32_t(kWidth) && header->height == uint32_t(kHeight);
      for (int32_t y = 0; sent && y < kHeight; ++y)
        for (int32_t x = 0; sent && x < kWidth; ++x) {
          const uint8_t* a = NativePixelAddressKW(playback.display.get(), x, y);
          const uint8_t* b = pixels + int64_t{y} * header->rowBytes + 4 * x;
          sent = a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
        }
      bench::ExpectSame(sent, "play/%s: the device did not get frame %d", name, n);
    }
  }
}

void PlayOurs(benchmark::State& state, KWBitmapType type, bool notice) {
  Playback& playback = Frames(type);
  int32_t n = 0;
  for (auto _ : state) {
    if (!PlayerShows(playback, n, notice))
      state.SkipWithError("a frame could not be shown");
    n = n + 1 == kFrames ? 0 : n + 1;
    benchmark::DoNotOptimize(playback.display->bits);
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void PlayRef(benchmark::State& state, KWBitmapType type, bool notice) {
  Playback& playback = Frames(type);
  int32_t n = 0;
  for (auto _ : state) {
    PlainShows(playback, n, notice);
    n = n + 1 == kFrames ? 0 : n + 1;
    benchmark::DoNotOptimize(playback.shown->bits);
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The system's load average over the last 1, 5 and 15 minutes as the kernel reports it.
std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  if (!(file >> one >> five >> fifteen))
    return "unknown";
  return one + " " + five + " " + fifteen;
}

void RegisterAll() {
  struct Source {
    const char* name;
    KWBitmapType type;
  };
  for (const Source source : {Source{"8bit", kwBitmapRGBA8}, Source{"float", kwBitmapRGBAFloat}}) {
    for (const bool notice : {false, true}) {
      const KWBitmapType type = source.type;
      const std::string pair = notice ? "notice" : "play";
      const std::string size = std::string(source.name) + "_1080p";
      benchmark::RegisterBenchmark((pair + "/ours/" + size).c_str(),
                                   [type, notice](benchmark::State& state) {
                                     PlayOurs(state, type, notice);
                                   })
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((pair + "/ref/" + size).c_str(),
                                   [type, notice](benchmark::State& state) {
                                     PlayRef(state, type, notice);
                                   })
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  // Pairs alternate over several rounds and the fewest seconds of each side count: the shared
  // machine's noise only ever adds time.
  CheckSame(kwBitmapRGBA8, "8bit");
  CheckSame(kwBitmapRGBAFloat, "float");
  for (int32_t round = 0; round < 3; ++round)
    RegisterAll();
  bench::PairReporter reporter;
  const std::string before = LoadAverage();
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::string after = LoadAverage();
  reporter.ForEachRatio([&](const std::string& name, double ratio) {
    std::printf("%s: speed ratio %.2f (ref time / ours; aim: at least %.1f; both sides "
                "copy on every processor, so the figure stands only with the load stated: load "
                "average (1, 5, 15 minutes) %s before the rows, %s after)\n",
                name.c_str(), ratio, kAim, before.c_str(), after.c_str());
  });
  benchmark::Shutdown();
  return 0;
}
