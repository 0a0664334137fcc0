// The operator view's mesh display on a 1920 x 1080 32-bit display bitmap, the test grid of
// Create_Mesh antialiased:
//   mesh_redraw/ours: a zoom change, then Draw_Mesh (which draws the mesh bitmap anew at the
//                     new matrix and blends it over the display);
//   mesh_redraw/ref:  a memcpy of the display bitmap, the least any pass over it costs;
//   aim: ours takes at most 1.0 times ref's time (speed ratio at least 1.0).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "bench/bench_support.h"
#include "core/preference_manager.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "include/zephal/rz.h"
#include "platform/kw/display_info.h"
#include "platform/kw/native_bitmap.h"
#include "render/output_metrics.h"
#include "render/static_format.h"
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
