// The keyframe fit and the Simplify operation built on it:
//   curve_fit: TLFitBezierRun over 100,000 seeded noisy samples of a smooth curve at tolerance
//              4, against a plain fit written here that copies its points into new vectors at
//              every recursion and works on nothing in place. Both must emit the same segments
//              (checked before the runs); ours at least as fast, aiming at twice.
//   simplify:  Simplify of a channel keyed on 100,000 frames, every key selected, end to end
//              through the timeline, against a row of the same work without the timeline: the
//              same sampling, our fit into a bare channel, the fitted keys' eases and one
//              coefficient recalculation. Ours at most 1.5 times its time, so the replaced keys
//              go in one pass. Both must leave the same keys (checked before the runs).
// A mismatch ends the program with status 3 before any figure is printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "bench/bench_support.h"
#include "bench/channels_operator.h"
#include "channels/channel.h"
#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/channel_list_builder.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"
#include "document/workspace.h"
#include "render/static_format.h"
#include "timeline/curve_fit.h"
#include "timeline/math_operations.h"
#include "timeline/timeline.h"

namespace {

constexpr int32_t kPoints = 100000;
constexpr double kTolerance = 4.0;

std::vector<TLFitPoint> NoisyCurve() {
  std::mt19937 random(81);
  std::uniform_real_distribution<double> noise(-1.5, 1.5);
  std::vector<TLFitPoint> points(kPoints);
  for (int32_t i = 0; i < kPoints; ++i) {
    const double x = i;
    points[static_cast<size_t>(i)] =
        TLFitPoint{x, 60.0 * std::sin(x * 0.004) + 25.0 * std::sin(x * 0.031) + noise(random), 0};
  }
  return points;
}

struct Emitted {
  std::vector<TLFitPoint> controls;  // four a segment
};

void Collect(const TLFitPoint* segment, void* context) {
  auto& out = static_cast<Emitted*>(context)->controls;
  out.insert(out.end(), segment, segment + 4);
}

// ---- The plain fit: the same mathematics on copied vectors ----

namespace plain {

using Points = std::vector<TLFitPoint>;

// The cubic in Bernstein form (as ours evaluates it); the derivatives by de Casteljau.
TLFitPoint Eval(const Points& controls, double u) {
  if (controls.size() == 4) {
    const double v = 1 - u;
    const double b0 = v * v * v, b1 = 3 * u * v * v, b2 = 3 * u * u * v, b3 = u * u * u;
    return {b0 * controls[0].x + b1 * controls[1].x + b2 * controls[2].x + b3 * controls[3].x,
            b0 * controls[0].y + b1 * controls[1].y + b2 * controls[2].y + b3 * controls[3].y, 0};
  }
  Points work = controls;
  for (size_t level = 1; level < work.size(); ++level)
    for (size_t i = 0; i + level < work.size(); ++i) {
      work[i].x = (1 - u) * work[i].x + u * work[i + 1].x;
      work[i].y = (1 - u) * work[i].y + u * work[i + 1].y;
    }
  return work[0];
}

TLTangent Unit(TLTangent t) {
  const double l = std::hypot(t.x, t.y);
  return l == 0 ? t : TLTangent{t.x / l, t.y / l};
}

std::vector<double> Chord(const Points& p) {
  std::vector<double> u(p.size(), 0.0);
  for (size_t i = 1; i < p.size(); ++i) u[i] = u[i - 1] + std::hypot(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y);
  if (u.back() != 0)
    for (size_t i = 1; i < p.size(); ++i) u[i] /= u.back();
  return u;
}

double Limit(double alpha, double tx, double span) {
  return span > 0 && alpha * std::fabs(tx) > span ? span / std::fabs(tx) : alpha;
}

Points Solve(Points p, std::vector<double> u, TLTangent t1, TLTangent t2) {
  const TLFitPoint p0 = p.front();
  const TLFitPoint p3 = p.back();
  if (p.size() == 3) {
    auto mid = [](const TLFitPoint& a, const TLFitPoint& b, double ua, double ub) {
      return std::make_pair(TLFitPoint{(a.x + b.x) / 2, (a.y + b.y) / 2, 0}, (ua + ub) / 2);
    };
    const auto [m1, u1] = mid(p[0], p[1], u[0], u[1]);
    const auto [m2, u2] = mid(p[1], p[2], u[1], u[2]);
    p = {p[0], m1, p[1], m2, p[2]};
    u = {u[0], u1, u[1], u2, u[2]};
  }
  double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
  for (size_t i = 1; i + 1 < p.size(); ++i) {
    const double t = u[i], s = 1 - t;
    const double b0 = s * s * s, b1 = 3 * t * s * s, b2 = 3 * t * t * s, b3 = t * t * t;
    const TLTangent a1{t1.x * b1, t1.y * b1}, a2{t2.x * b2, t2.y * b2};
    c00 += a1.x * a1.x + a1.y * a1.y;
    c01 += a1.x * a2.x + a1.y * a2.y;
    c11 += a2.x * a2.x + a2.y * a2.y;
    const double tx = p[i].x - (p0.x * (b0 + b1) + p3.x * (b2 + b3));
    const double ty = p[i].y - (p0.y * (b0 + b1) + p3.y * (b2 + b3));
    x0 += a1.x * tx + a1.y * ty;
    x1 += a2.x * tx + a2.y * ty;
  }
  double det = c00 * c11 - c01 * c01;
  if (det == 0) det = c00 * c11 * 1e-11;
  const double chord = std::hypot(p3.x - p0.x, p3.y - p0.y) / 3;
  double al = chord, ar = chord;
  if (det != 0) {
    al = (c11 * x0 - c01 * x1) / det;
    ar = (c00 * x1 - c01 * x0) / det;
    if (al < 0 || ar < 0 || !std::isfinite(al) || !std::isfinite(ar)) al = ar = chord;
  }
  al = Limit(al, t1.x, p3.x - p0.x);
  ar = Limit(ar, t2.x, p3.x - p0.x);
  return {p0, {p0.x + al * t1.x, p0.y + al * t1.y, 0}, {p3.x + ar * t2.x, p3.y + ar * t2.y, 0}, p3};
}

double MaxError(const Points& p, const std::vector<double>& u, const Points& s, size_t* split) {
  *split = (p.size()) / 2;
  double worst = 0;
  for (size_t i = 1; i + 1 < p.size(); ++i) {
    const TLFitPoint q = Eval(s, u[i]);
    const double d = (q.x - p[i].x) * (q.x - p[i].x) + (q.y - p[i].y) * (q.y - p[i].y);
    if (d >= worst) {
      worst = d;
      *split = i;
    }
  }
  return worst;
}

double Refine(const Points& s, const TLFitPoint& p, double u) {
  Points d1(3), d2(2);
  for (int i = 0; i < 3; ++i) d1[i] = {3 * (s[i + 1].x - s[i].x), 3 * (s[i + 1].y - s[i].y), 0};
  for (int i = 0; i < 2; ++i) d2[i] = {2 * (d1[i + 1].x - d1[i].x), 2 * (d1[i + 1].y - d1[i].y), 0};
  const TLFitPoint q = Eval(s, u), q1 = Eval(d1, u), q2 = Eval(d2, u);
  const double dx = q.x - p.x, dy = q.y - p.y;
  const double den = q1.x * q1.x + q1.y * q1.y + dx * q2.x + dy * q2.y;
  if (den == 0) return u;
  const double next = u - (dx * q1.x + dy * q1.y) / den;
  return std::isfinite(next) ? std::clamp(next, 0.0, 1.0) : u;
}

double Angle(double x, double y) {
  if (x == 0) return y < 0 ? 1.5708 : 4.71239;
  const double a = std::atan(std::fabs(y / x));
  if (x > 0) return y > 0 ? 6.283185 - a : a;
  return y >= 0 ? 3.14159 + a : 3.14159 - a;
}

void Fit(Points p, TLTangent t1, TLTangent t2, double e, Emitted& out) {
  if (p.size() == 2) {
    const double d = std::hypot(p[1].x - p[0].x, p[1].y - p[0].y) / 3;
    const double span = p[1].x - p[0].x;
    TLFitPoint c1 = p[0], c2 = p[1];
    if (const double l = std::hypot(t1.x, t1.y); l != 0) {
      const double a = Limit(d, t1.x / l, span);
      c1 = {p[0].x + a * t1.x / l, p[0].y + a * t1.y / l, 0};
    }
    if (const double l = std::hypot(t2.x, t2.y); l != 0) {
      const double a = Limit(d, t2.x / l, span);
      c2 = {p[1].x + a * t2.x / l, p[1].y + a * t2.y / l, 0};
    }
    out.controls.insert(out.controls.end(), {p[0], c1, c2, p[1]});
    return;
  }
  std::vector<double> u = Chord(p);
  Points s = Solve(p, u, t1, t2);
  size_t split = 0;
  double error = MaxError(p, u, s, &split);
  if (error < e) {
    out.controls.insert(out.controls.end(), s.begin(), s.end());
    return;
  }
  if (error < e * e) {
    for (int pass = 0; pass < 5; ++pass) {
      for (size_t i = 0; i < p.size(); ++i) u[i] = Refine(s, p[i], u[i]);
      s = Solve(p, u, t1, t2);
      error = MaxError(p, u, s, &split);
      if (error < e) {
        out.controls.insert(out.controls.end(), s.begin(), s.end());
        return;
      }
    }
  }
  TLTangent left{}, right{};
  for (size_t i = split >= 3 ? split - 3 : 0; i < split; ++i) {
    left.x += p[i].x - p[split].x;
    left.y += p[i].y - p[split].y;
  }
  for (size_t i = split + 1; i <= std::min(split + 3, p.size() - 1); ++i) {
    right.x += p[i].x - p[split].x;
    right.y += p[i].y - p[split].y;
  }
  left = Unit(left);
  right = Unit(right);
  if (std::fabs(std::fabs(Angle(left.x, left.y) - Angle(right.x, right.y)) - 3.141592653589793) <
      0.6283185307179586) {
    left = Unit(TLTangent{(left.x - right.x) / 2, (left.y - right.y) / 2});
    right = TLTangent{-left.x, -left.y};
  }
  Fit(Points(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(split) + 1), t1, left, e, out);
  Fit(Points(p.begin() + static_cast<std::ptrdiff_t>(split), p.end()), right, t2, e, out);
}

}  // namespace plain

void Tangents(const std::vector<TLFitPoint>& points, TLTangent* t1, TLTangent* t2) {
  const int32_t last = static_cast<int32_t>(points.size()) - 1;
  TLStartTangent(last, 0, points.data(), t1);
  TLEndTangent(points.data(), last, 0, t2);
}

Emitted FitOurs(std::vector<TLFitPoint>& points) {
  TLTangent t1, t2;
  Tangents(points, &t1, &t2);
  Emitted out;
  out.controls.reserve(4096);
  TLFitBezierRun(points.data(), 0, static_cast<int32_t>(points.size()) - 1, t1, t2, kTolerance,
                 &Collect, &out);
  return out;
}

Emitted FitRef(const std::vector<TLFitPoint>& points) {
  TLTangent t1, t2;
  Tangents(points, &t1, &t2);
  Emitted out;
  plain::Fit(points, t1, t2, kTolerance, out);
  return out;
}

// The same mathematics in another order of operations (copies, sums taken afresh), so the
// control points agree to rounding: 1e-6 in frames and values that span 100,000 frames and
// about ±90, while a segment split elsewhere moves its points by whole frames.
void ExpectSameSegments() {
  std::vector<TLFitPoint> points = NoisyCurve();
  const Emitted ours = FitOurs(points);
  const Emitted ref = FitRef(NoisyCurve());
  bench::ExpectSame(!ours.controls.empty() && ours.controls.size() == ref.controls.size(),
                    "curve_fit: ours emits %zu control points, the plain fit %zu",
                    ours.controls.size(), ref.controls.size());
  for (size_t i = 0; i < ours.controls.size(); ++i)
    bench::ExpectSame(std::fabs(ours.controls[i].x - ref.controls[i].x) <= 1e-6 &&
                          std::fabs(ours.controls[i].y - ref.controls[i].y) <= 1e-6,
                      "curve_fit: control point %zu is (%.9g, %.9g) in ours, (%.9g, %.9g) in "
                      "the plain fit",
                      i, ours.controls[i].x, ours.controls[i].y, ref.controls[i].x,
                      ref.controls[i].y);
}

void CurveFitOurs(benchmark::State& state) {
  std::vector<TLFitPoint> points = NoisyCurve();
  for (auto _ : state) benchmark::DoNotOptimize(FitOurs(points).controls.size());
}

void CurveFitRef(benchmark::State& state) {
  const std::vector<TLFitPoint> points = NoisyCurve();
  for (auto _ : state) benchmark::DoNotOptimize(FitRef(points).controls.size());
}

// ---- Simplify through the timeline ----

// One channel, "curve", under the folder "op".
class KeyedOperator : public BenchChannelsOperator {
 public:
  KeyedOperator() : BenchChannelsOperator(1, "op", {"curve"}) {}
  ZPChannelDouble* Channel() { return Channels()[0].get(); }
};

class World {
 public:
  World() : app_("curve-fit-bench", nullptr, nullptr, 0, 0, 0) {
    app_.InitializeRootListBuilder();
    ZPWorkspace* workspace = app_.CreateNewCurrentWorkspace();
    op_ = new KeyedOperator();
    op_->AddReference(nullptr, 0, nullptr);
    app_.GetNotificationManager().ClearPendingNotifications(0xFFFFFFFFu, nullptr);
    workspace->UpdateRootList();
    timeline_ = app_.GetTimeline();
    timeline_->GetListManager()->UnfoldAll();
    // The keyed original every run starts from.
    const std::vector<TLFitPoint> curve = NoisyCurve();
    source_.info = Channel()->info;
    source_.value = &sourceValue_;
    for (const TLFitPoint& p : curve) {
      auto* key = new ChannelData;
      key->frame = static_cast<int32_t>(p.x);
      key->value = p.y;
      key->interpolation = kIpolLinear;
      key->tanMul1 = key->tanMul2 = 1.0f;
      AddTail(&source_.keys, key);
    }
    RecalcChannelCoeffs(&source_);
    row_ = timeline_->GetListManager()->FindEntry(Channel(), static_cast<ZPFoldEntry*>(nullptr));
    timeline_->GetListManager()->SelectEntry(row_, false, false);
  }
  ~World() { ClearAllSelections(timeline_); }

  ZPChannelDouble* Channel() const { return op_->Channel(); }
  ChannelHeader* Source() { return &source_; }
  Timeline* timeline() const { return timeline_; }

  // The original keys back in the channel, every one of them selected.
  void Reset() {
    ClearAllSelections(timeline_);
    CloneChannel(&source_, Channel());
    for (MinNode* n = Channel()->keys.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
      auto* node = new TimelineSelectionNode;
      node->entry = row_;
      node->keyChannel = Channel();
      node->key = static_cast<ChannelData*>(n);
      node->keyFrame = node->key->frame;
      AddTail(&timeline_->selectionList, node);
    }
  }

 private:
  ZPHostApp app_;
  KeyedOperator* op_ = nullptr;
  Timeline* timeline_ = nullptr;
  ZPFoldEntry* row_ = nullptr;
  ChannelHeader source_;
  double sourceValue_ = 0;
};

std::unique_ptr<World> gWorld;

// Copies of a channel's keys, for comparing two runs.
std::vector<ChannelData> Keys(ChannelHeader* channel) {
  std::vector<ChannelData> keys;
  for (MinNode* n = channel->keys.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
    ChannelData copy;
    std::memcpy(static_cast<void*>(&copy), static_cast<void*>(static_cast<ChannelData*>(n)),
                sizeof copy);
    keys.push_back(copy);
  }
  return keys;
}

void SimplifyOurs(benchmark::State& state) {
  TLMathOperations::simplify.tolerance = kTolerance;
  for (auto _ : state) {
    state.PauseTiming();
    gWorld->Reset();
    state.ResumeTiming();
    TLMathOperations::simplify.Apply(gWorld->timeline());
  }
}

// The same work without the timeline: sampling, the fit into a bare channel, the eases of the
// keys the fit wrote and one recalculation. `keep` receives the keys when it is not null.
void SimplifyBare(ChannelHeader* source, ChannelInfo& info, double& value,
                  std::vector<ChannelData>* keep) {
  {
    ChannelHeader target;
    target.info = &info;
    target.value = &value;
    std::vector<TLFitPoint> points(kPoints);
    for (int32_t f = 0; f < kPoints; ++f)
      points[static_cast<size_t>(f)] = TLFitPoint{static_cast<double>(f),
                                                  (GetChannelValue(source, f, 1) + info.valueAdd) * info.valueMul, 0};
    TLTangent t1, t2;
    Tangents(points, &t1, &t2);
    TLFitTarget fit;
    fit.channel = &target;
    fit.offset = info.valueAdd;
    fit.scale = info.valueMul != 0 ? info.valueMul : 1.0;
    TLFitBezierRun(points.data(), 0, kPoints - 1, t1, t2, kTolerance, &EmitFitSegment, &fit);
    for (auto& [key, sides] : fit.written) {
      if (sides & 0x1)
        key->CalcInverseInTangent(key->tanX1, key->tanY1, &key->tanMul1, &key->tanY1Add);
      if (sides & 0x2)
        key->CalcInverseOutTangent(key->tanX2, key->tanY2, &key->tanMul2, &key->tanY2Add);
    }
    RecalcChannelCoeffs(&target);
    benchmark::DoNotOptimize(target.keys.lh_Head.ln_Succ);
    if (keep != nullptr) *keep = Keys(&target);
    FreeChannelKeys(&target);
  }
}

void SimplifyRef(benchmark::State& state) {
  ChannelHeader* source = gWorld->Source();
  ChannelInfo info = *source->info;
  double value = 0;
  for (auto _ : state) SimplifyBare(source, info, value, nullptr);
}

// Whether two keys are the same to the bit: frame, value, interpolation, handles, eases and
// coefficients.
bool SameKey(const ChannelData& o, const ChannelData& r) {
  return o.frame == r.frame && o.interpolation == r.interpolation &&
         std::memcmp(&o.value, &r.value, sizeof o.value) == 0 &&
         std::memcmp(&o.coeffsX, &r.coeffsX, sizeof o.coeffsX) == 0 &&
         std::memcmp(&o.coeffsY, &r.coeffsY, sizeof o.coeffsY) == 0 &&
         std::memcmp(&o.tanX1, &r.tanX1,
                     reinterpret_cast<const char*>(&o.tanMul2 + 1) -
                         reinterpret_cast<const char*>(&o.tanX1)) == 0;
}

// Both runs compute every key with the same functions on the same samples, so the keys are
// the same to the bit.
void ExpectSameKeys() {
  TLMathOperations::simplify.tolerance = kTolerance;
  gWorld->Reset();
  TLMathOperations::simplify.Apply(gWorld->timeline());
  const std::vector<ChannelData> ours = Keys(gWorld->Channel());
  ChannelInfo info = *gWorld->Source()->info;
  double value = 0;
  std::vector<ChannelData> ref;
  SimplifyBare(gWorld->Source(), info, value, &ref);
  size_t same = 0;
  while (same < ours.size() && same < ref.size() && SameKey(ours[same], ref[same])) ++same;
  const bool all = !ours.empty() && same == ours.size() && same == ref.size();
  // The world goes before the exit does: its destructor needs the application's singletons,
  // which the exit would end first.
  if (!all) gWorld.reset();
  bench::ExpectSame(all,
                    "simplify: ours leaves %zu keys, the bare run %zu; the first to differ is "
                    "key %zu",
                    ours.size(), ref.size(), same);
}

double Aim(const std::string& name) { return name.rfind("curve_fit", 0) == 0 ? 2.0 : 1.0 / 1.5; }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ExpectSameSegments();
  gWorld = std::make_unique<World>();
  ExpectSameKeys();
  const std::string size = std::to_string(kPoints);
  benchmark::RegisterBenchmark(("curve_fit/ours/" + size).c_str(), CurveFitOurs);
  benchmark::RegisterBenchmark(("curve_fit/ref/" + size).c_str(), CurveFitRef);
  benchmark::RegisterBenchmark(("simplify/ours/" + size).c_str(), SimplifyOurs)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("simplify/ref/" + size).c_str(), SimplifyRef)
      ->Unit(benchmark::kMillisecond);
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.ForEachRatio([](const std::string& name, double ratio) {
    std::printf("%s: speed ratio %.2f (ref time / ours; aim: at least %.2f)\n", name.c_str(),
                ratio, Aim(name));
  });
  gWorld.reset();
  return 0;
}
