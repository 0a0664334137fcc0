// Outline hits of a dynamic shape against the same hit on its static form built beforehand.
//
// The shape has 1,000 Bezier vertices on a circle, every channel keyed at frames 0 and 10; the
// hit is asked at frame 5, between the keys, for a point inside the shape far from the outline,
// so the whole outline is walked. Ours takes the static form at the time on every call; the
// reference is that form, made once. After the runs the time ratio is printed beside its aim.
// Before timing, both answer the timed hit and a hit on the outline, and must agree exactly:
// the same form asked the same question.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "bench/bench_support.h"
#include "channels/polygon_channel.h"

namespace {

constexpr int kVertices = 1000;
constexpr double kPi = 3.14159265358979323846;

struct Shape {
  Shape() : root(nullptr, "root", 1) {
    polygon = new ZPChannelPolygon(&root, "Shape", 0u);
    polygon->SetDynamicAllocation(1);
    for (int i = 0; i < kVertices; ++i)
      polygon->AddVertex(0, RZVertex::kBezier, 0, 0, 0, 0, 0, 0);
    polygon->SetClosed(true);
    for (int32_t frame : {0, 10}) {
      for (int i = 0; i < kVertices; ++i) {
        const double a = 2 * kPi * i / kVertices, r = 500 + frame;
        const double x = r * std::cos(a), y = r * std::sin(a);
        const double tx = -std::sin(a) * 1.2, ty = std::cos(a) * 1.2;
        RZDynamicVertex* v = polygon->GetVertex(i);
        v->KeyPosition(frame, x, y);
        v->KeyTangents(frame, x - tx, y - ty, x + tx, y + ty);
      }
    }
  }
  ZPChannelFolder root;
  ZPChannelPolygon* polygon = nullptr;
};

Shape& TheShape() {
  static Shape shape;
  return shape;
}

void Ours(benchmark::State& state) {
  Shape& shape = TheShape();
  for (auto _ : state) {
    double position = 0;
    benchmark::DoNotOptimize(shape.polygon->HitTestOutline(5.0, 3.0, 7.0, position));
  }
}

void Ref(benchmark::State& state) {
  RZStaticPolygon form(*TheShape().polygon, 5.0);
  for (auto _ : state) {
    double position = 0;
    benchmark::DoNotOptimize(form.HitTestOutline(5.0, 3.0, 7.0, position));
  }
}

}  // namespace

// The answer and the position of both at (x, y), frame 5.
void ExpectSameHit(double x, double y) {
  double oursPosition = -1;
  double refPosition = -1;
  const bool ours = TheShape().polygon->HitTestOutline(5.0, x, y, oursPosition);
  RZStaticPolygon form(*TheShape().polygon, 5.0);
  const bool ref = form.HitTestOutline(5.0, x, y, refPosition);
  bench::ExpectSame(ours == ref && oursPosition == refPosition,
                    "shape_hit at (%g, %g): ours %d at %.17g, ref %d at %.17g", x, y, ours,
                    oursPosition, ref, refPosition);
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ExpectSameHit(3.0, 7.0);
  // On the outline at frame 5 (radius 505), between two vertices.
  ExpectSameHit(505.0 * std::cos(0.0031), 505.0 * std::sin(0.0031));
  benchmark::RegisterBenchmark("shape_hit/ours/1000", Ours);
  benchmark::RegisterBenchmark("shape_hit/ref/1000", Ref);
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.ForEachRatio([](const std::string& name, double ratio) {
    std::printf("%s: time ratio %.2f (ours time / ref; aim: at most 1.5)\n", name.c_str(),
                1.0 / ratio);
  });
  return 0;
}
