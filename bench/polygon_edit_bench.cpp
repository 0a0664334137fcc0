// One scale-drag step of the shape edit tool against the least a drag step must do.
//
// Fifty selected shapes of 16 Bezier vertices are dragged by a corner of the current one.
// Ours is the tool's step: every shape's recorded transform put back, then its new scale and
// the position that keeps the anchor in place written. The reference is the bound: each
// shape's final position, rotation and scale set once through the same setters. After the
// runs the time ratio is printed beside its aim.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "channels/polygon_channel.h"
#include "viewer/edit_polygon_tool.h"

namespace {

constexpr int kShapes = 50;
constexpr int kVertices = 16;
constexpr double kPi = 3.14159265358979323846;

// The tool over a fixed list of shapes (a plug-in supplies its list the same way).
class ListEditTool : public ZPEditPolygonTool {
 public:
  explicit ListEditTool(std::vector<RZDynamicPolygon*> shapes)
      : ZPEditPolygonTool(nullptr, 0), shapes_(std::move(shapes)) {}
  std::vector<RZDynamicPolygon*> GetPolygonList(ZPView*) override { return shapes_; }

 private:
  std::vector<RZDynamicPolygon*> shapes_;
};

struct Scene {
  Scene() : root(nullptr, "root", 1) {
    for (int s = 0; s < kShapes; ++s) {
      auto* shape = new ZPChannelPolygon(&root, "Shape", 0u);
      shape->SetDynamicAllocation(1);
      for (int i = 0; i < kVertices; ++i) {
        const double a = 2 * kPi * i / kVertices;
        const double x = 30 * std::cos(a), y = 20 * std::sin(a);
        const double tx = -std::sin(a) * 4, ty = std::cos(a) * 4;
        shape->AddVertex(0, RZVertex::kBezier, x, y, x - tx, y - ty, x + tx, y + ty);
      }
      shape->SetClosed(true);
      shape->SetPosition(50 + 10 * s, 60 + 5 * s, 0, 1, 0, 1);
      shape->SetSelected(true);
      shape->UpdateTransform(0);
      shapes.push_back(shape);
    }
    shapes.front()->SetCurrentSelected(true);
  }
  ZPChannelFolder root;
  std::vector<RZDynamicPolygon*> shapes;
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void Ours(benchmark::State& state) {
  Scene& scene = TheScene();
  ListEditTool tool(scene.shapes);
  // The bottom-right corner of the current shape.
  const std::vector<double> quad = scene.shapes.front()->GetTransformedBoundingQuad(0);
  tool.MouseDown(nullptr, quad[4], quad[5], 0);
  if (tool.GetAction() != ZPEditPolygonTool::kHitBottomRight) {
    state.SkipWithError("the press did not take the corner");
    return;
  }
  int step = 0;
  for (auto _ : state) {
    const double d = 5.0 + (step++ & 7);
    benchmark::DoNotOptimize(tool.TreatMouseMove(nullptr, 0, quad[4] + d, quad[5] + d / 2, 0, 0, 0));
  }
  tool.MouseUp(nullptr, quad[4], quad[5], 0);
}

void Ref(benchmark::State& state) {
  Scene& scene = TheScene();
  int step = 0;
  for (auto _ : state) {
    const double d = 5.0 + (step++ & 7);
    for (RZDynamicPolygon* shape : scene.shapes) {
      shape->SetPosition(100 + d, 80 + d, 0, 0, 0, 0);
      shape->SetRotation(0.0, 0, 0, 0, 0);
      shape->SetScale(1 + d / 60, 1 + d / 80, 0, 0, 0, 0);
      shape->UpdateTransform(0);
    }
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RegisterBenchmark("transform_drag/ours/50", Ours);
  benchmark::RegisterBenchmark("transform_drag/ref/50", Ref);
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.ForEachRatio([](const std::string& name, double ratio) {
    std::printf("%s: time ratio %.2f (ours time / ref; aim: at most 2.0)\n", name.c_str(),
                1.0 / ratio);
  });
  return 0;
}
