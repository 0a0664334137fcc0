// Reading a footage frame against OpenImageIO:
//   footage_read/ours/<file>: the footage operator of plugins/footage rendering one frame of a
//       3840 x 2160 RGBA still through GetResult (cache emptied before each frame, so every
//       frame is decoded into a new cache bitmap);
//   footage_read/ref/<file>: OIIO::ImageInput::open and read_image of the same file into a
//       buffer of the same component type, allocated per frame too.
// Files: "tiff16" a 16-bit TIFF (read as 16-bit pixels), "exr_half" a half-float OpenEXR (read
// as float pixels). Before the runs each file's frame from both sides is compared value for
// value (the same decoder underneath: the values are the same); the program ends with status 3
// when they differ. After the runs every pair is printed with its speed ratio (ref time / ours;
// aim: at least 0.9).

#include <benchmark/benchmark.h>

#include <OpenImageIO/imageio.h>

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "document/creation_context.h"
#include "plugins/footage/footage_operator.h"
#include "render/cache_entry.h"
#include "render/cache_manager.h"
#include "render/global_cache_manager.h"
#include "render/process_control.h"
#include "render/result_desc.h"

namespace {

constexpr int32_t kWidth = 3840;
constexpr int32_t kHeight = 2160;

struct Source {
  const char* name;
  const char* file;
  OIIO::TypeDesc stored;
  // What the footage operator decodes the file to: the reference reads the same.
  OIIO::TypeDesc read;
};

const Source kSources[] = {
    {"tiff16", "frame.tif", OIIO::TypeDesc::UINT16, OIIO::TypeDesc::UINT16},
    {"exr_half", "frame.exr", OIIO::TypeDesc::HALF, OIIO::TypeDesc::FLOAT},
};

std::string gFolder;

std::string PathOf(const Source& source) { return gFolder + "/" + source.file; }

// A smooth picture with some noise, so that compression neither vanishes nor explodes.
bool WriteSource(const Source& source) {
  std::vector<float> pixels(size_t{kWidth} * kHeight * 4);
  std::mt19937 random(11);
  std::uniform_real_distribution<float> noise(0.0f, 0.02f);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      float* p = &pixels[(size_t{static_cast<size_t>(y)} * kWidth + x) * 4];
      p[0] = static_cast<float>(x) / kWidth + noise(random);
      p[1] = static_cast<float>(y) / kHeight + noise(random);
      p[2] = 0.5f + noise(random);
      p[3] = 1.0f;
    }
  auto out = OIIO::ImageOutput::create(PathOf(source));
  if (!out) return false;
  OIIO::ImageSpec spec(kWidth, kHeight, 4, source.stored);
  return out->open(PathOf(source), spec) &&
         out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()) && out->close();
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '*') out += '*';
    out += c;
  }
  return out + "\"";
}

FootageOperator* OpenFootage(FootageDesc& desc, ZPCreationContext& context, const Source& source) {
  auto* op = static_cast<FootageOperator*>(desc.CreateOperator(&context));
  op->ExecuteCommand(FootageOperator::kFilename, "%s 2 0", Quoted(PathOf(source)).c_str());
  return op;
}

// The frame as the footage operator renders it and as OpenImageIO reads it hold the same
// values, row by row, in the type the operator decodes to.
void CheckSame(const Source& source) {
  FootageDesc desc;
  ZPCreationContext context(0, nullptr);
  FootageOperator* op = OpenFootage(desc, context, source);
  ZPProcessControl control(false);
  ZPResultDesc request(KWTimeValue{0.0, 30.0});
  request.RequestBitmapPacket();
  op->GetResult(&control, request);
  const KWCShdPtr<ZPBitmapCacheEntry> entry = request.GetBitmapPacket();
  const KWBitmap* bitmap = entry ? entry->GetBitmap() : nullptr;

  auto in = OIIO::ImageInput::open(PathOf(source));
  const size_t rowBytes = size_t{kWidth} * 4 * source.read.size();
  std::vector<uint8_t> ref(rowBytes * kHeight);
  const bool read = in && in->read_image(0, 0, 0, 4, source.read, ref.data());
  bench::ExpectSame(bitmap && read && bitmap->width == kWidth && bitmap->height == kHeight &&
                        BytesPerPixelKW(bitmap->type) == static_cast<int32_t>(4 * source.read.size()),
                    "footage_read/%s: the frames differ in size or type", source.name);
  int32_t differing = 0;
  for (int32_t y = 0; y < kHeight; ++y)
    differing += std::memcmp(bitmap->data + int64_t{y} * bitmap->rowBytes,
                             ref.data() + rowBytes * y, rowBytes) != 0;
  bench::ExpectSame(differing == 0, "footage_read/%s: %d rows differ", source.name, differing);
  op->GetCacheManager()->FlushAll();
  op->DeleteThis();
}

void Ours(benchmark::State& state, const Source* source) {
  FootageDesc desc;
  ZPCreationContext context(0, nullptr);
  FootageOperator* op = OpenFootage(desc, context, *source);
  ZPProcessControl control(false);
  for (auto _ : state) {
    op->GetCacheManager()->FlushAll();
    ZPResultDesc request(KWTimeValue{0.0, 30.0});
    request.RequestBitmapPacket();
    op->GetResult(&control, request);
    if (!request.GetBitmapPacket()) state.SkipWithError("nothing rendered");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
  op->GetCacheManager()->FlushAll();
  op->DeleteThis();
}

void Ref(benchmark::State& state, const Source* source) {
  const std::string path = PathOf(*source);
  for (auto _ : state) {
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
      state.SkipWithError("open failed");
      break;
    }
    const OIIO::ImageSpec& spec = in->spec();
    std::unique_ptr<uint8_t[]> buffer(
        new uint8_t[spec.image_pixels() * 4 * source->read.size()]);
    if (!in->read_image(0, 0, 0, 4, source->read, buffer.get()))
      state.SkipWithError("read failed");
    benchmark::DoNotOptimize(buffer.get());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string pattern = (std::filesystem::temp_directory_path() / "footage-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  gFolder = pattern;
  for (const Source& source : kSources) {
    if (!WriteSource(source)) {
      std::fprintf(stderr, "footage_bench: %s could not be written\n", source.file);
      std::filesystem::remove_all(gFolder);
      return 1;
    }
  }
  ZPGlobalCacheManager::Instantiate();
  for (const Source& source : kSources)
    CheckSame(source);
  for (const Source& source : kSources) {
    benchmark::RegisterBenchmark((std::string("footage_read/ours/") + source.name).c_str(), Ours,
                                 &source)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("footage_read/ref/") + source.name).c_str(), Ref,
                                 &source)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(0.9);
  benchmark::Shutdown();
  ZPGlobalCacheManager::DeleteInstance();
  std::filesystem::remove_all(gFolder);
  return 0;
}
