// The operator view's mesh display on a 1920 x 1080 32-bit display bitmap, the test grid of
// Create_Mesh antialiased:
//   mesh_redraw/ours: a zoom change, then Draw_Mesh (which draws the mesh bitmap anew at the
//                     new matrix and blends it over the display);
//   mesh_redraw/ref:  a memcpy of the display bitmap, the least any pass over it costs (a floor
//                     with no mesh of its own: it has no output to compare);
//   aim: ours takes at most 1.0 times ref's time (speed ratio at least 1.0).
// Before timing, ours's pixels are compared with the same lines at the same matrix drawn the
// plain way (a coverage buffer of its own, every cell looked at, then the covered pixels
// blended) over copies of one display at four zooms; a difference ends the program with
// status 3. That plain drawing is not timed: it is slower than ours, so it bounds nothing.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "display/line_drawing.h"
#include "bench/bench_support.h"
#include "core/preference_manager.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "include/zephal/rz.h"
#include "platform/kw/display_info.h"
#include "platform/kw/native_bitmap.h"
#include "render/output_metrics.h"
#include "render/static_format.h"
#include "tests/support/plain_coverage_line.h"
#include "tests/support/test_operator.h"
#include "tests/support/test_view.h"
#include "viewer/operator_view.h"
#include "viewer/view_pane.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

class FrameSizeOperator : public TestOperatorBase {
 public:
  explicit FrameSizeOperator(uint32_t id) : TestOperatorBase(id) {}
  void GetStaticFormat(ZPStaticFormat* format) override { format->frameRate = 24.0; }
  void GetOutputMetricsSub(ZPOutputMetrics* out, const ZPResultDesc*) override {
    *out = ZPOutputMetrics{};
    out->width = kWidth;
    out->height = kHeight;
  }
};

// An operator view drawing into a display bitmap of its own.
class MeshView : public ZPOperatorView {
 public:
  using ZPOperatorView::ZPOperatorView;
  KWNativeBitmap* GetDisplayBitmap() override { return display; }
  KWNativeBitmap* display = nullptr;
};

struct Scene {
  bool Make() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mesh-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      return false;
    folder = pattern;
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    hooks = InstallTestDisplayHooks();
    if (RZ_Initialize2(VANDREL_APP_DIR) != 1)
      return false;
    *Host->GetPreferenceManager()->MeshFlags = kPrefAntiAliasMesh;
    *Host->GetPreferenceManager()->MeshColor = static_cast<KWLONGCOLOR>(0x00FF00);
    op = new FrameSizeOperator(1);
    KWRectT<int32_t> rect{0, 0, kWidth, kHeight};
    pane = std::make_unique<ZPViewPane>(nullptr, 0, 0, &rect);
    ZPRouteDesc route(op);
    view = new MeshView(&route, nullptr, pane.get(), op);
    view->SetContentSize(0, 0, kWidth, kHeight);
    view->SetZoom(1.0);
    view->SetShowMesh(true);
    display = AllocNativeBitmapKW(32, kWidth, kHeight);
    copy = AllocNativeBitmapKW(32, kWidth, kHeight);
    if (!display || !copy)
      return false;
    FillBitmapKW(display, 0x404040);
    view->display = display;
    Create_Mesh(op);
    return op->GetMeshEdges().size() == 705;
  }
  ~Scene() {
    pane.reset();
    if (op)
      op->DeleteThis();
    FreeNativeBitmapKW(display);
    FreeNativeBitmapKW(copy);
    RZ_Cleanup();
    SetDisplayHooksKW(&hooks);
    if (!folder.empty())
      std::filesystem::remove_all(folder);
  }

  std::string folder;
  KWDisplayHooks hooks{};
  FrameSizeOperator* op = nullptr;
  std::unique_ptr<ZPViewPane> pane;
  MeshView* view = nullptr;
  KWNativeBitmap* display = nullptr;
  KWNativeBitmap* copy = nullptr;
};

Scene* gScene = nullptr;

// The plain drawing's own coverage buffer, all zero between passes.
std::vector<uint8_t> gPlainCells;

// The mesh at the view's present matrix drawn into gPlainCells and blended over `display`
// (32 bits) in green, the colour the preferences hold; every cell is left 0 again.
void PlainMeshRedraw(const ZPOperatorView& view, KWNativeBitmap* display) {
  const int32_t width = display->width;
  const int32_t height = display->height;
  uint8_t* cells = gPlainCells.data();
  for (const ZPOperator::MeshEdge& edge : gScene->op->GetMeshEdges()) {
    double x1 = edge.x1 * kWidth;
    double y1 = edge.y1 * kHeight;
    double x2 = edge.x2 * kWidth;
    double y2 = edge.y2 * kHeight;
    view.DoctoViewCoords(&x1, &y1);
    view.DoctoViewCoords(&x2, &y2);
    if (ClipLineToRectZP(&x1, &y1, &x2, &y2, 0, 0, width - 1, height - 1))
      PlainCoverageLine(cells, width, height, x1, y1, x2, y2);
  }
  constexpr int32_t kGreen = 0xFF;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = static_cast<uint8_t*>(display->bits) + int64_t{y} * display->rowBytes;
    uint8_t* rowCells = cells + int64_t{y} * width;
    for (int32_t x = 0; x < width; x += 8) {
      uint64_t word;
      std::memcpy(&word, rowCells + x, sizeof word);
      if (word == 0)
        continue;
      for (int32_t i = 0; i < 8; ++i) {
        const int32_t a = rowCells[x + i];
        if (a == 0)
          continue;
        uint8_t* p = row + int64_t{x + i} * 4;
        p[0] = static_cast<uint8_t>(p[0] + ((a * (0 - p[0])) >> 8));
        p[1] = static_cast<uint8_t>(p[1] + ((a * (kGreen - p[1])) >> 8));
        p[2] = static_cast<uint8_t>(p[2] + ((a * (0 - p[2])) >> 8));
      }
      std::memset(rowCells + x, 0, 8);
    }
  }
}

// The plain drawing gives ours's pixels: both drawn over copies of one display at four zooms.
void ExpectPlainPixels() {
  const size_t bytes = static_cast<size_t>(gScene->display->rowBytes) * kHeight;
  KWNativeBitmap* ours = AllocNativeBitmapKW(32, kWidth, kHeight);
  KWNativeBitmap* plain = AllocNativeBitmapKW(32, kWidth, kHeight);
  bench::ExpectSame(ours && plain && ours->rowBytes == gScene->display->rowBytes &&
                        plain->rowBytes == gScene->display->rowBytes,
                    "mesh_redraw: no bitmaps to compare in");
  KWRectT<int32_t> all{0, 0, kWidth, kHeight};
  for (double zoom : {1.0, 0.9995, 0.37, 2.5}) {
    std::memcpy(ours->bits, gScene->display->bits, bytes);
    std::memcpy(plain->bits, gScene->display->bits, bytes);
    gScene->view->SetZoom(zoom);
    gScene->view->display = ours;
    gScene->view->Draw_Mesh(&all);
    PlainMeshRedraw(*gScene->view, plain);
    size_t differ = 0;
    for (size_t i = 0; i < bytes; ++i)
      differ += ours->bits[i] != plain->bits[i];
    bench::ExpectSame(differ == 0 && std::memcmp(ours->bits, gScene->display->bits, bytes) != 0,
                      "mesh_redraw: at zoom %g, %zu bytes of ours differ from the plain drawing "
                      "(or ours drew nothing)",
                      zoom, differ);
  }
  gScene->view->display = gScene->display;
  FreeNativeBitmapKW(ours);
  FreeNativeBitmapKW(plain);
}

void MeshRedrawOurs(benchmark::State& state) {
  KWRectT<int32_t> all{0, 0, kWidth, kHeight};
  bool near = false;
  for (auto _ : state) {
    // Two zooms a hair apart: the matrix changes every time, the work stays the same.
    near = !near;
    gScene->view->SetZoom(near ? 1.0 : 0.9995);
    gScene->view->Draw_Mesh(&all);
    benchmark::DoNotOptimize(gScene->display->bits);
    benchmark::ClobberMemory();
  }
}

void MeshRedrawRef(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(gScene->display->rowBytes) * kHeight;
  for (auto _ : state) {
    std::memcpy(gScene->copy->bits, gScene->display->bits, bytes);
    benchmark::DoNotOptimize(gScene->copy->bits);
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  Scene scene;
  if (!scene.Make()) {
    std::fprintf(stderr, "mesh_display_bench: cannot set up the view\n");
    return 1;
  }
  gScene = &scene;
  gPlainCells.assign(static_cast<size_t>(kWidth) * kHeight, 0);
  ExpectPlainPixels();
  benchmark::RegisterBenchmark("mesh_redraw/ours/1080p", MeshRedrawOurs)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("mesh_redraw/ref/1080p", MeshRedrawRef)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(1.0);
  benchmark::Shutdown();
  gScene = nullptr;
  return 0;
}
