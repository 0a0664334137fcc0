// One scale-drag step of the shape edit tool against the least a drag step must do.
//
// Fifty selected shapes of 16 Bezier vertices are dragged by a corner of the current one.
// Ours is the tool's step: every shape's recorded transform put back, then its new scale and
// the position that keeps the anchor in place written. The reference is the bound: each
// shape's new scale and position worked out the plain way from the values at the press, set
// once through the same setters, and the transform brought up to date as the step does.
// Before timing, every step of both is checked to leave each shape with the same position,
// scale, rotation and transformed corners. After the runs the time ratio is printed beside
// its aim.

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

// The eight pointer distances a drag step takes, one after another.
constexpr int kSteps = 8;
double StepDistance(int step) { return 5.0 + (step & 7); }

// What a step leaves on one shape.
struct ShapeState {
  double x, y, scaleX, scaleY, rotation;
  std::vector<double> quad;
  bool operator==(const ShapeState&) const = default;
};

std::vector<ShapeState> States(const std::vector<RZDynamicPolygon*>& shapes) {
  std::vector<ShapeState> states;
  for (RZDynamicPolygon* shape : shapes) {
    ShapeState s{};
    shape->GetPosition(s.x, s.y, 0);
    shape->GetScale(s.scaleX, s.scaleY, 0);
    s.rotation = shape->GetRotation(0);
    s.quad = shape->GetTransformedBoundingQuad(0);
    states.push_back(std::move(s));
  }
  return states;
}

// A drag by the bottom-right corner of the current shape, from the press to its release.
class Drag {
 public:
  explicit Drag(Scene& scene)
      : tool_(scene.shapes), quad_(scene.shapes.front()->GetTransformedBoundingQuad(0)) {
    tool_.MouseDown(nullptr, quad_[4], quad_[5], 0);
  }
  ~Drag() { tool_.MouseUp(nullptr, quad_[4], quad_[5], 0); }
  Drag(const Drag&) = delete;
  Drag& operator=(const Drag&) = delete;
  bool TookCorner() const { return tool_.GetAction() == ZPEditPolygonTool::kHitBottomRight; }
  int32_t Step(int step) {
    const double d = StepDistance(step);
    return tool_.TreatMouseMove(nullptr, 0, quad_[4] + d, quad_[5] + d / 2, 0, 0, 0);
  }

 private:
  ListEditTool tool_;
  std::vector<double> quad_;
};

// Puts the shapes' scales and positions back.
void Restore(const std::vector<ShapeState>& states) {
  const std::vector<RZDynamicPolygon*>& shapes = TheScene().shapes;
  for (size_t i = 0; i < shapes.size(); ++i) {
    shapes[i]->SetScale(states[i].scaleX, states[i].scaleY, 0, 0, 0, 0);
    shapes[i]->SetPosition(states[i].x, states[i].y, 0, 0, 0, 0);
    shapes[i]->UpdateTransform(0);
  }
}

// Each shape as the press finds it: the values a scale drag starts from.
struct Pressed {
  double x, y, pivotX, pivotY, scaleX, scaleY, left, top, width, height;
};

std::vector<Pressed>& ThePressed() {
  static std::vector<Pressed> pressed = [] {
    std::vector<Pressed> all;
    for (RZDynamicPolygon* shape : TheScene().shapes) {
      Pressed p{};
      shape->GetPosition(p.x, p.y, 0);
      shape->GetPivot(p.pivotX, p.pivotY, 0);
      shape->GetScale(p.scaleX, p.scaleY, 0);
      KWRectT<double> bounds;
      shape->GetBoundingRect(bounds, 0);
      p.left = bounds.left;
      p.top = bounds.top;
      p.width = bounds.width;
      p.height = bounds.height;
      all.push_back(p);
    }
    return all;
  }();
  return pressed;
}

// The reference's step, the plain way for unrotated shapes in the document: the corner moved
// by (d, d / 2) scales each shape's bounds by their new size over the old, and the position
// moves so that the opposite (top-left) corner stays: position + (corner − pivot) × (old
// scale − new scale).
void RefStep(int step) {
  const double d = StepDistance(step);
  const std::vector<Pressed>& pressed = ThePressed();
  const std::vector<RZDynamicPolygon*>& shapes = TheScene().shapes;
  for (size_t i = 0; i < shapes.size(); ++i) {
    const Pressed& p = pressed[i];
    const double sx = (p.width + d) / p.width * p.scaleX;
    const double sy = (p.height + d / 2) / p.height * p.scaleY;
    shapes[i]->SetScale(sx, sy, 0, 0, 0, 0);
    shapes[i]->SetPosition(p.x + (p.left - p.pivotX) * (p.scaleX - sx),
                           p.y + (p.top - p.pivotY) * (p.scaleY - sy), 0, 0, 0, 0);
    shapes[i]->UpdateTransform(0);
  }
}

// Whether two states are the same within `tolerance` in every value.
bool Near(const std::vector<ShapeState>& a, const std::vector<ShapeState>& b, double tolerance) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const std::vector<double> av{a[i].x, a[i].y, a[i].scaleX, a[i].scaleY, a[i].rotation};
    const std::vector<double> bv{b[i].x, b[i].y, b[i].scaleX, b[i].scaleY, b[i].rotation};
    if (!(bench::LargestDifference(av, bv) <= tolerance) ||
        !(bench::LargestDifference(a[i].quad, b[i].quad) <= tolerance))
      return false;
  }
  return true;
}

// Both sides' steps leave the shapes with the same values and corners; then the shapes go
// back to where the press found them. The tool maps the pointer through each shape's recorded
// transform into the shape's space and back, which rounds differently from the plain formula:
// values of a few hundred units agree to 1e-9.
void ExpectSameSteps() {
  Scene& scene = TheScene();
  const std::vector<ShapeState> pressed = States(scene.shapes);
  for (RZDynamicPolygon* shape : scene.shapes)
    bench::ExpectSame(shape->GetRotation(0) == 0.0, "transform_drag: a shape is rotated");
  ThePressed();
  for (int step = 0; step < kSteps; ++step) {
    std::vector<ShapeState> ours;
    {
      Drag drag(scene);
      bench::ExpectSame(drag.TookCorner(), "transform_drag: the press did not take the corner");
      drag.Step(step);
      ours = States(scene.shapes);
    }
    Restore(pressed);
    RefStep(step);
    bench::ExpectSame(Near(ours, States(scene.shapes), 1e-9),
                      "transform_drag: step %d of ours and ref leave other shapes", step);
    Restore(pressed);
  }
  bench::ExpectSame(States(scene.shapes) == pressed, "transform_drag: the shapes stay moved");
}

void Ours(benchmark::State& state) {
  Drag drag(TheScene());
  if (!drag.TookCorner()) {
    state.SkipWithError("the press did not take the corner");
    return;
  }
  int step = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(drag.Step(step++));
}

void Ref(benchmark::State& state) {
  int step = 0;
  for (auto _ : state) {
    RefStep(step++);
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ExpectSameSteps();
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
