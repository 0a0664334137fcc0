// Packing a rendered frame into a caller's bitmap (the exported frame calls' last step): 1920 x
// 1080 and 3840 x 2160 frames to 16, 24 and 32 bits per pixel from 8-bit RGBA and to 64 from
// 16-bit RGBA, rows forked over the worker pool, against a single-threaded memcpy of the
// destination's bytes. Aim: a speed ratio (memcpy time / ours) of at least 1.0 for each.
// The memcpy is a yardstick of the bytes moved, not a second packer: what ours packs is checked
// before the timing against the layouts written out plainly, pixel by pixel.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/render_host_app.h"
#include "bench/bench_support.h"
#include "platform/kw/bitmap.h"

namespace {

constexpr double kAim = 1.0;

struct Size {
  int32_t width;
  int32_t height;
  const char* name;
};

struct Depth {
  int32_t bitsPerPixel;
  KWBitmapType source;
};

// A frame of varied pixels, so that premultiplication does real work.
KWBitmap* MakeFrame(KWBitmapType type, int32_t width, int32_t height) {
  KWBitmap* frame = AllocBitmapKW(type, width, height);
  if (!frame) return nullptr;
  const size_t bytes = static_cast<size_t>(frame->rowBytes) * static_cast<size_t>(height);
  for (size_t i = 0; i < bytes; ++i) frame->data[i] = static_cast<uint8_t>(i * 131u + 7u);
  return frame;
}

// The destination layout of one source pixel, the plain way: 16 bits are a little-endian word
// red << 10 | green << 5 | blue of the colours premultiplied by alpha (c × a / 255, truncated)
// and cut to five bits; 24 bits are blue, green, red premultiplied; 32 and 64 bits are the
// pixel's own components, alpha first.
void PlainPixel(const uint8_t* in, int32_t bitsPerPixel, uint8_t* out) {
  if (bitsPerPixel == 64) {
    std::memcpy(out, in + 6, 2);
    std::memcpy(out + 2, in, 6);
    return;
  }
  if (bitsPerPixel == 32) {
    out[0] = in[3];
    std::memcpy(out + 1, in, 3);
    return;
  }
  const uint32_t r = in[0] * uint32_t{in[3]} / 255, g = in[1] * uint32_t{in[3]} / 255,
                 b = in[2] * uint32_t{in[3]} / 255;
  if (bitsPerPixel == 24) {
    out[0] = static_cast<uint8_t>(b);
    out[1] = static_cast<uint8_t>(g);
    out[2] = static_cast<uint8_t>(r);
    return;
  }
  const uint32_t word = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
  out[0] = static_cast<uint8_t>(word & 0xff);
  out[1] = static_cast<uint8_t>(word >> 8);
}

// Ends the program when ours's packing of `frame` differs from the plain one anywhere.
void ExpectPlainPacking(const KWBitmap& frame, int32_t bitsPerPixel, const uint8_t* packed) {
  const int32_t bytes = bitsPerPixel / 8;
  const int32_t inBytes = GetPackSizeKW(frame.type);
  uint8_t expected[8];
  for (int32_t y = 0; y < frame.height; ++y)
    for (int32_t x = 0; x < frame.width; ++x) {
      PlainPixel(frame.data + int64_t{y} * frame.rowBytes + int64_t{x} * inBytes, bitsPerPixel,
                 expected);
      const uint8_t* ours = packed + (int64_t{y} * frame.width + x) * bytes;
      bench::ExpectSame(std::memcmp(ours, expected, static_cast<size_t>(bytes)) == 0,
                        "pack%d of a %dx%d frame: pixel (%d, %d) differs from the plain layout",
                        bitsPerPixel, frame.width, frame.height, x, y);
    }
}

void Ours(benchmark::State& state, Size size, Depth depth) {
  KWBitmap* frame = MakeFrame(depth.source, size.width, size.height);
  const int64_t rowBytes = int64_t{size.width} * (depth.bitsPerPixel / 8);
  std::vector<uint8_t> out(static_cast<size_t>(rowBytes * size.height));
  bench::ExpectSame(PackFrameZP(*frame, depth.bitsPerPixel, rowBytes, out.data()) != 0,
                    "pack%d refused a %dx%d frame", depth.bitsPerPixel, size.width, size.height);
  ExpectPlainPacking(*frame, depth.bitsPerPixel, out.data());
  for (auto _ : state) {
    if (!PackFrameZP(*frame, depth.bitsPerPixel, rowBytes, out.data())) {
      state.SkipWithError("packing failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
  FreeBitmapKW(frame);
}

void Ref(benchmark::State& state, Size size, Depth depth) {
  const size_t bytes = static_cast<size_t>(size.width) * size.height * (depth.bitsPerPixel / 8);
  std::vector<uint8_t> in(bytes, 0x5a);
  std::vector<uint8_t> out(bytes);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::Processors processors(bench::AllProcessors());
  const Size sizes[] = {{1920, 1080, "1920x1080"}, {3840, 2160, "3840x2160"}};
  const Depth depths[] = {{16, kwBitmapRGBA8}, {24, kwBitmapRGBA8}, {32, kwBitmapRGBA8},
                          {64, kwBitmapRGBA16}};
  for (const Size& size : sizes)
    for (const Depth& depth : depths) {
      const std::string what = "pack" + std::to_string(depth.bitsPerPixel);
      benchmark::RegisterBenchmark((what + "/ours/" + size.name).c_str(), Ours, size, depth)
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((what + "/ref/" + size.name).c_str(), Ref, size, depth)
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
    }
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(kAim);
  benchmark::Shutdown();
  return 0;
}
