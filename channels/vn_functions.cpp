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

// Where a script path starts and what it names, as one hold of the tree's read lock saw it.
// `start` is an entry: a rebuild on the main thread may free it as soon as the lock is
// released, so afterwards it only keys the sample cache (with `stamp`) and is never followed.
struct Lookup {
  ZPFoldEntryList* tree = nullptr;
  ZPFoldEntry* start = nullptr;
  uint64_t stamp = 0;
  ChannelHeader* found = nullptr;
  // "<path>/Control Points", looked up only when asked for.
  ChannelHeader* controlPoints = nullptr;
};

// The tree's first entry, or for a path starting with ".." the evaluating channel's entry.
// Answers false (nothing reported) without an open workspace. With `wantControlPoints` the
// point folder is looked up in the same hold of the lock: a second hold would start from an
// entry that a rebuild in between may have freed.
bool Resolve(ZPScriptEngine& engine, const std::string& path, Lookup& lookup,
             bool wantControlPoints = false) {
  ZPWorkspace* workspace = CurrentWorkspaceZP();
  ZPFoldEntryList* tree = workspace ? workspace->RequestRootList() : nullptr;
  if (!tree) return false;
  lookup.tree = tree;
  // The main thread may be rebuilding the tree when a render thread issued the evaluation.
  ZPFoldEntryList::ReadLock lock(*tree);
  lookup.stamp = tree->GetShapeStamp();
  ChannelHeader* current = engine.GetCurrentChannel();
  if (current && path.compare(0, 2, "..") == 0)
    lookup.start = tree->FindEntry(current, 0, nullptr, nullptr);
  if (!lookup.start) lookup.start = tree->GetNextEntry(nullptr, 0, nullptr, 1, nullptr);
  lookup.found = tree->GetChannelFromPath(KWCString(path.c_str()), lookup.start);
  if (wantControlPoints && lookup.found)
    lookup.controlPoints =
        tree->GetChannelFromPath(KWCString((path + kControlPointsFolder).c_str()), lookup.start);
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

// What a sample answers for: the call's own arguments, where the path was resolved from (a
// ".." path names a different folder from each channel), the tree's shape it was resolved in
// and the channel edits it saw.
struct SampleKey {
  const ZPFoldEntryList* tree;
  uint64_t stamp;
  const ZPFoldEntry* start;
  uint64_t generation;
  const std::string& path;
  double time;
  double position;
  bool closed;
};

bool SameKey(const PathSampleCache& cache, const SampleKey& key) {
  return cache.valid && cache.tree == key.tree && cache.treeStamp == key.stamp &&
         cache.start == key.start && cache.editGeneration == key.generation &&
         cache.time == key.time && cache.position == key.position &&
         cache.closed == key.closed && cache.path == key.path;
}

void Remember(PathSampleCache* cache, const SampleKey& key, const MLPathPoint& point) {
  if (!cache) return;
  cache->valid = true;
  cache->path = key.path;
  cache->tree = key.tree;
  cache->treeStamp = key.stamp;
  cache->start = key.start;
  cache->editGeneration = key.generation;
  cache->time = key.time;
  cache->position = key.position;
  cache->closed = key.closed;
  cache->point = point;
}

// The point of the path that the point folders below `folder` (null: the folder is missing)
// describe; the cache is already known to miss. Reads channels only, never the tree.
bool SampleFolder(ChannelHeader* folder, const SampleKey& key, MLPathPoint& out,
                  PathSampleCache* cache) {
  if (!(key.position >= 0.0 && key.position <= 1.0)) {
    out = {};
    Remember(cache, key, out);
    return true;
  }
  if (!folder) return false;

  gPathBuilds.fetch_add(1, std::memory_order_relaxed);
  const double time = key.time;
  MLBezierPath bezier(key.closed ? 1 : 0);
  MLPathBuilder builder(3, key.closed ? 1 : 0);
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
  if (!bezier.Evaluate(key.position, point)) return false;
  out = point;
  Remember(cache, key, point);
  return true;
}

}  // namespace

uint64_t ChannelEditGeneration() { return gEditGeneration.load(std::memory_order_acquire); }
void AdvanceChannelEditGeneration() { gEditGeneration.fetch_add(1, std::memory_order_acq_rel); }
uint64_t PathBuildCount() { return gPathBuilds.load(std::memory_order_relaxed); }

bool SampleControlPointPath(ZPFoldEntryList& tree, ZPFoldEntry* start, const std::string& path,
                            double time, double position, bool closed, MLPathPoint& out,
                            PathSampleCache* cache) {
  SampleKey key{&tree, 0, start, ChannelEditGeneration(), path, time, position, closed};
  ChannelHeader* folder = nullptr;
  {
    // The stamp and the folder come from one hold, so the sample is keyed on the shape that
    // the folder was found in.
    ZPFoldEntryList::ReadLock lock(tree);
    key.stamp = tree.GetShapeStamp();
    if (cache && SameKey(*cache, key)) {
      out = cache->point;
      return true;
    }
    if (position >= 0.0 && position <= 1.0)
      folder = tree.GetChannelFromPath(KWCString((path + kControlPointsFolder).c_str()), start);
  }
  return SampleFolder(folder, key, out, cache);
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
  // Edit generation first: a point edited after this read makes the sample a miss next time.
  const uint64_t generation = ChannelEditGeneration();
  Lookup lookup;
  if (!Resolve(*engine, path, lookup, true)) return StopSilently(call);
  ChannelHeader* current = engine->GetCurrentChannel();
  if (!lookup.found) return Fail(call, kNotFoundId, path);
  if (lookup.found == current) return Fail(call, kSelfReferenceId, current->GetName() ? current->GetName() : "");
  if (current && current->GetExpression() && lookup.controlPoints) {
    bool accepted = true;
    ForEachPointChannel(lookup.controlPoints, [&](ChannelHeader*, ChannelHeader* channel) {
      accepted = Depend(current, channel);
      return accepted;
    });
    if (!accepted)
      return Fail(call, kCycleId, lookup.found->GetName() ? lookup.found->GetName() : "");
  }
  const SampleKey key{lookup.tree, lookup.stamp, lookup.start, generation, path,
                      engine->GetCurrentTime(), position, closed};
  PathSampleCache& cache = engine->GetPathSampleCache();
  MLPathPoint point;
  if (SameKey(cache, key)) {
    point = cache.point;
  } else if (!SampleFolder(lookup.controlPoints, key, point, &cache)) {
    return Fail(call, kNotFoundId, path);
  }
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
