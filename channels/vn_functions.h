#pragma once

#include <cstdint>
#include <string>

#include "channels/bezier_path.h"

class ZPFoldEntry;
class ZPFoldEntryList;

// The last point sampled from a control-point path. One per script engine, used only on the
// engine thread. Besides the call's own arguments it is keyed on the start entry (a ".." path
// names a different folder from each channel), on the tree's shape and on the channel edit
// generation (a moved control point must not answer its old point); a new workspace has a new
// tree, whose stamp no earlier tree shares.
struct PathSampleCache {
  bool valid = false;
  std::string path;
  const ZPFoldEntryList* tree = nullptr;
  const ZPFoldEntry* start = nullptr;
  uint64_t treeStamp = 0;
  uint64_t editGeneration = 0;
  double time = 0.0;
  double position = 0.0;
  bool closed = false;
  MLPathPoint point;

  void Clear() { valid = false; }
};

// The path through the control-point folder "<path>/Control Points", resolved from `start`
// (null: the top of the tree), sampled at `position` (0..1) along the path its point folders
// describe at `time`. A position outside 0..1 gives {0, 0, 0} without reading the points.
// False when the folder is missing or describes no knot. `cache` may be null. `start` must be
// an entry of the tree in its present shape: main thread (the script functions, which run for
// other threads too, resolve their path and find the folder under one hold of the read lock).
bool SampleControlPointPath(ZPFoldEntryList& tree, ZPFoldEntry* start, const std::string& path,
                            double time, double position, bool closed, MLPathPoint& out,
                            PathSampleCache* cache = nullptr);

// How many paths SampleControlPointPath has built in this process (for tests and benchmarks).
uint64_t PathBuildCount();

// The folder of control points below a shape, and the longest path the script functions take
// (with that folder's name appended, within 1024 bytes).
inline constexpr const char kControlPointsFolder[] = "/Control Points";
inline constexpr size_t kMaxScriptPathBytes = 1024 - sizeof(kControlPointsFolder);

// Advanced by every channel change and read by the path cache.
uint64_t ChannelEditGeneration();
void AdvanceChannelEditGeneration();
