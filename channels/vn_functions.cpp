// The functions of the script-visible "VN" object. They run inside an evaluation, on the
// thread that runs it (the engine thread for requests from other threads), and read the
// engine's current channel, time and source name.

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>

#include "channels/channel_engine.h"
#include "channels/channel_graph_node.h"
#include "channels/channel_header.h"
#include "channels/script_engine.h"
#include "channels/vn_functions.h"
#include "core/services.h"
#include "document/fold_entry_list.h"
#include "document/operator.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "document/route_manager.h"
#include "document/workspace.h"
#include "platform/kw/random.h"
#include "platform/kw/strings.h"
#include "platform/kwclass/kw_string.h"
#include "render/static_format.h"

namespace {

constexpr int32_t kSelfReferenceId = 5254;
constexpr int32_t kNotFoundId = 5257;
constexpr int32_t kCycleId = 5258;

std::atomic<uint64_t> gEditGeneration{0};
std::atomic<uint64_t> gPathBuilds{0};

// Ends the running script with the locale text of `id`, `subject` in place of its "%s".
bool Fail(JsCall& call, int32_t id, const std::string& subject) {
  const char* localized = GetStringKW(id);
  std::string text = localized ? localized : "%s";
  if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, subject);
  call.SetResult(0.0);
  return call.ReportError(text);
}

// An operator that leaves its rate unset counts as 30 frames a second.
double FrameRate(ZPOperator* op) {
  ZPStaticFormat format;
  format.frameRate = 30.0;
  op->GetStaticFormat(&format);
  return format.frameRate;
}

// Where a script path starts and what it names.
struct Lookup {
  ZPFoldEntryList* tree = nullptr;
  ZPFoldEntry* start = nullptr;
  ChannelHeader* found = nullptr;
};

// The tree's first entry, or for a path starting with ".." the evaluating channel's entry.
// Answers false (nothing reported) without an open workspace.
bool Resolve(ZPScriptEngine& engine, const std::string& path, Lookup& lookup) {
  ZPWorkspace* workspace = CurrentWorkspaceZP();
  ZPFoldEntryList* tree = workspace ? workspace->RequestRootList() : nullptr;
  if (!tree) return false;
  lookup.tree = tree;
  // The main thread may be rebuilding the tree when a render thread issued the evaluation.
  ZPFoldEntryList::ReadLock lock(*tree);
  ChannelHeader* current = engine.GetCurrentChannel();
  if (current && path.compare(0, 2, "..") == 0)
    lookup.start = tree->FindEntry(current, 0, nullptr, nullptr);
  if (!lookup.start) lookup.start = tree->GetNextEntry(nullptr, 0, nullptr, 1, nullptr);
  lookup.found = tree->GetChannelFromPath(KWCString(path.c_str()), lookup.start);
  return true;
}

// Records that the evaluating channel's expression reads `source`; false when the edge is
// refused. Nothing to record for a channel without an expression.
bool Depend(ChannelHeader* current, ChannelHeader* source) {
  if (!current || !current->GetExpression()) return true;
  ZPChannelGraphNode* node = current->CreateGraphNode();
  return node && node->AddDependency(source);
}

// Calls `visit` with every channel of every point folder below `folder`, in order.
template <typename Visit>
void ForEachPointChannel(ChannelHeader* folder, Visit&& visit) {
  for (ChannelHeader* point = folder->FirstChild(); point; point = point->NextSibling()) {
    for (ChannelHeader* channel = point->FirstChild(); channel; channel = channel->NextSibling())
      if (!visit(point, channel)) return;
  }
}

ChannelHeader* FindControlPoints(ZPFoldEntryList& tree, ZPFoldEntry* start,
                                 const std::string& path) {
  ZPFoldEntryList::ReadLock lock(tree);
  return tree.GetChannelFromPath(KWCString((path + kControlPointsFolder).c_str()), start);
}

bool SameKey(const PathSampleCache& cache, const ZPFoldEntryList& tree, uint64_t stamp,
             const ZPFoldEntry* start, uint64_t generation, const std::string& path, double time,
             double position, bool closed) {
  return cache.valid && cache.tree == &tree && cache.treeStamp == stamp &&
         cache.start == start && cache.editGeneration == generation && cache.time == time &&
         cache.position == position && cache.closed == closed && cache.path == path;
}

}  // namespace

uint64_t ChannelEditGeneration() { return gEditGeneration.load(std::memory_order_acquire); }
void AdvanceChannelEditGeneration() { gEditGeneration.fetch_add(1, std::memory_order_acq_rel); }
uint64_t PathBuildCount() { return gPathBuilds.load(std::memory_order_relaxed); }

bool SampleControlPointPath(ZPFoldEntryList& tree, ZPFoldEntry* start, const std::string& path,
                            double time, double position, bool closed, MLPathPoint& out,
                            PathSampleCache* cache) {
  uint64_t stamp;
  {
    ZPFoldEntryList::ReadLock lock(tree);
    stamp = tree.GetShapeStamp();
  }
  const uint64_t generation = ChannelEditGeneration();
  if (cache && SameKey(*cache, tree, stamp, start, generation, path, time, position, closed)) {
    out = cache->point;
    return true;
  }
  auto remember = [&](const MLPathPoint& point) {
    out = point;
    if (!cache) return;
    cache->valid = true;
    cache->path = path;
    cache->tree = &tree;
    cache->treeStamp = stamp;
    cache->start = start;
    cache->editGeneration = generation;
    cache->time = time;
    cache->position = position;
    cache->closed = closed;
    cache->point = point;
  };

  if (!(position >= 0.0 && position <= 1.0)) {
    remember({});
    return true;
  }
  ChannelHeader* folder = FindControlPoints(tree, start, path);
  if (!folder) return false;

  gPathBuilds.fetch_add(1, std::memory_order_relaxed);
  MLBezierPath bezier(closed ? 1 : 0);
  MLPathBuilder builder(3, closed ? 1 : 0);
  // Values carry over from one point folder to the next when a folder lacks them.
  double x = 0.0, y = 0.0;
  double tan1Angle = 0.0, tan1Distance = 0.0, tan2Angle = 0.0;
  for (ChannelHeader* point = folder->FirstChild(); point; point = point->NextSibling()) {
    for (ChannelHeader* channel = point->FirstChild(); channel; channel = channel->NextSibling()) {
      const char* name = channel->GetName();
      if (!name) continue;
      const std::string_view n(name);
      auto value = [&] { return GetChannelValue(channel, time, 0); };
      if (n == "X") {
        x = value();
      } else if (n == "Y") {
        y = value();
      } else if (n == "Tan1 Angle") {
        tan1Angle = value();
      } else if (n == "Tan1 Distance") {
        tan1Distance = value();
      } else if (n == "Tan2 Angle") {
        tan2Angle = value();
      } else if (n == "Tan2 Distance") {
        bezier.AddKnot(std::make_unique<MLBezierKnot>(x, y, tan1Distance, tan1Angle, value(),
                                                      tan2Angle, 1.0 / 3.0, 1));
        break;
      } else if (n == "Weight") {
        builder.AddPoint(x, y, value());
        break;
      }
    }
  }
  if (builder.PointCount() > 0) builder.BuildPath(bezier, 1.0);
  MLPathPoint point;
  if (!bezier.Evaluate(position, point)) return false;
  remember(point);
  return true;
}

// ---- The natives ----

bool ZPScriptEngine::VNGetCurrentFrame(JsCall& call) {
  call.SetResult(FromCall(call)->GetCurrentTime());
  return true;
}

bool ZPScriptEngine::VNGetLocalTime(JsCall& call) {
  ZPScriptEngine* engine = FromCall(call);
  ChannelHeader* channel = engine->GetCurrentChannel();
  ZPOperator* op = channel ? channel->GetOperator() : nullptr;
  call.SetResult(op ? engine->GetCurrentTime() * FrameRate(op) : 0.0);
  return true;
}

bool ZPScriptEngine::VNGetGlobalTime(JsCall& call) {
  ZPScriptEngine* engine = FromCall(call);
  ChannelHeader* channel = engine->GetCurrentChannel();
  ZPOperator* op = channel ? channel->GetOperator() : nullptr;
  double result = 0.0;
  if (op) {
    ZPRouteManager* manager = RouteManagerZP();
    ZPRoutePtr route(manager ? manager->CreateEasyRoute(op) : ZPRouteManager().CreateEasyRoute(op));
    ZPOperatorReference* top = route ? route->GetReference(0) : nullptr;
    ZPOperator* topOperator = top ? top->GetOperator() : nullptr;
    if (topOperator) result = engine->GetCurrentTime() * FrameRate(topOperator);
  }
  call.SetResult(result);
  return true;
}

bool ZPScriptEngine::VNRandom(JsCall& call) {
  ZPScriptEngine* engine = FromCall(call);
  int32_t seed = 0;
  for (const char* c = engine->GetSourceName(); *c; ++c) seed += static_cast<signed char>(*c);
  // One draw is discarded for each integer i with 0 <= i < time. The generator's period is
  // 2^32, so the count is taken modulo 2^32; negative, NaN and infinite times discard nothing.
  const double time = engine->GetCurrentTime();
  uint32_t discarded = 0;
  if (std::isfinite(time) && time > 0.0)
    discarded = static_cast<uint32_t>(std::fmod(std::ceil(time), 4294967296.0));
  KWRandom15 random(static_cast<uint32_t>(seed));
  random.Discard(discarded);
  call.SetResult(static_cast<double>(random.Next()) / KWRandom15::kMax);
  return true;
}

bool ZPScriptEngine::VNGetChannelValue(JsCall& call) {
  const int32_t count = call.ArgCount();
  if (count < 1 || count > 2) return StopSilently(call);
  std::string path;
  if (!call.ArgToString(0, &path)) return StopSilently(call);
  ZPScriptEngine* engine = FromCall(call);
  double frame = engine->GetCurrentTime();
  if (count == 2) {
    double given;
    if (call.ArgToNumber(1, &given)) frame = given;
  }
  Lookup lookup;
  if (!Resolve(*engine, path, lookup)) return StopSilently(call);
  ChannelHeader* current = engine->GetCurrentChannel();
  if (!lookup.found) return Fail(call, kNotFoundId, path);
  if (lookup.found == current) return Fail(call, kSelfReferenceId, current->GetName() ? current->GetName() : "");
  if (!Depend(current, lookup.found))
    return Fail(call, kCycleId, lookup.found->GetName() ? lookup.found->GetName() : "");
  call.SetResult(GetChannelValue(lookup.found, frame, 0));
  return true;
}

bool ZPScriptEngine::GetPathFrom(JsCall& call, int32_t coordinate) {
  const int32_t count = call.ArgCount();
  if (count < 1 || count > 3) return StopSilently(call);
  std::string path;
  if (!call.ArgToString(0, &path)) return StopSilently(call);
  double position = 0.0;
  if (count >= 2) {
    double given;
    if (call.ArgToNumber(1, &given)) position = given;
  }
  const bool closed = count >= 3 ? call.ArgToBoolean(2) : true;
  ZPScriptEngine* engine = FromCall(call);
  // The longest path the folder lookup takes; a longer one names nothing.
  if (path.size() > kMaxScriptPathBytes) {
    if (!CurrentWorkspaceZP()) return StopSilently(call);
    return Fail(call, kNotFoundId, path);
  }
  Lookup lookup;
  if (!Resolve(*engine, path, lookup)) return StopSilently(call);
  ChannelHeader* current = engine->GetCurrentChannel();
  if (!lookup.found) return Fail(call, kNotFoundId, path);
  if (lookup.found == current) return Fail(call, kSelfReferenceId, current->GetName() ? current->GetName() : "");
  if (current && current->GetExpression()) {
    if (ChannelHeader* folder = FindControlPoints(*lookup.tree, lookup.start, path)) {
      bool accepted = true;
      ForEachPointChannel(folder, [&](ChannelHeader*, ChannelHeader* channel) {
        accepted = Depend(current, channel);
        return accepted;
      });
      if (!accepted)
        return Fail(call, kCycleId, lookup.found->GetName() ? lookup.found->GetName() : "");
    }
  }
  MLPathPoint point;
  if (!SampleControlPointPath(*lookup.tree, lookup.start, path, engine->GetCurrentTime(),
                              position, closed, point, &engine->GetPathSampleCache()))
    return Fail(call, kNotFoundId, path);
  call.SetResult(coordinate == 1 ? point.x : point.y);
  return true;
}

bool ZPScriptEngine::VNGetXPathFrom(JsCall& call) { return GetPathFrom(call, 1); }
bool ZPScriptEngine::VNGetYPathFrom(JsCall& call) { return GetPathFrom(call, 2); }

void ZPScriptEngine::RegisterVNFunctions() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterVNFunction("GetCurrentFrame", &VNGetCurrentFrame, 0);
    RegisterVNFunction("GetLocalTime", &VNGetLocalTime, 0);
    RegisterVNFunction("GetGlobalTime", &VNGetGlobalTime, 0);
    RegisterVNFunction("Random", &VNRandom, 0);
    RegisterVNFunction("GetChannelValue", &VNGetChannelValue, 1);
    RegisterVNFunction("GetXPathFrom", &VNGetXPathFrom, 2);
    RegisterVNFunction("GetYPathFrom", &VNGetYPathFrom, 2);
  });
}
