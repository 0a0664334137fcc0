// The view aids' stored settings (their part of the view-settings line of workspace scripts)
// and the guides' snapping.

#include <cmath>
#include <limits>

#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "viewer/grid.h"
#include "viewer/guides.h"
#include "viewer/ruler.h"
#include "viewer/view.h"

namespace {

// Reads one BOOL into `out` when present.
bool ReadBool(ZPChunkReader* reader, bool& out) {
  int32_t value = 0;
  if (!reader->NextBool(&value))
    return false;
  out = value != 0;
  return true;
}

}  // namespace

bool ZPGrid::Snap(double& /*x*/, double& /*y*/) const { return false; }

int32_t ZPGrid::SaveSettings(ZPChunkWriter* writer) const {
  writer->WriteBOOL(show_ ? 1 : 0);
  writer->WriteBOOL(snap_ ? 1 : 0);
  return 1;
}

int32_t ZPGrid::LoadSettings(ZPChunkReader* reader) {
  return ReadBool(reader, show_) && ReadBool(reader, snap_) ? 1 : 0;
}

int32_t ZPRuler::SaveSettings(ZPChunkWriter* writer) const {
  writer->WriteBOOL(show_ ? 1 : 0);
  writer->WriteLong(originX_);
  writer->WriteLong(originY_);
  return 1;
}

int32_t ZPRuler::LoadSettings(ZPChunkReader* reader) {
  if (!ReadBool(reader, show_))
    return 0;
  int32_t x = 0;
  int32_t y = 0;
  if (!reader->NextLong(&x) || !reader->NextLong(&y))
    return 0;
  SetOriginOffset(x, y);
  return 1;
}

bool ZPGuides::Snap(double& x, double& y) const {
  if (!show_ || !snap_ || !view_)
    return false;
  const auto nearest = [](const std::vector<double>& guides, double v, double& best) {
    double distance = std::numeric_limits<double>::max();
    for (double g : guides) {
      if (std::fabs(g - v) < distance) {
        distance = std::fabs(g - v);
        best = g;
      }
    }
    return distance;
  };
  double bx = x;
  double by = y;
  const double dx = nearest(vertical_, x, bx);
  const double dy = nearest(horizontal_, y, by);
  // Distances in view pixels through the doc-to-view matrix's linear part.
  const MLMatrix33& m = view_->GetDoctoViewMatrix();
  const bool hasX = dx != std::numeric_limits<double>::max();
  const bool hasY = dy != std::numeric_limits<double>::max();
  const double ex = hasX ? dx : 0.0;
  const double ey = hasY ? dy : 0.0;
  const double px = std::fabs(m.Get(0, 0) * ex + m.Get(0, 1) * ey);
  const double py = std::fabs(m.Get(1, 0) * ex + m.Get(1, 1) * ey);
  bool moved = false;
  if (hasX && px <= kDefaultSnapTolerance && bx != x) {
    x = bx;
    moved = true;
  }
  if (hasY && py <= kDefaultSnapTolerance && by != y) {
    y = by;
    moved = true;
  }
  return moved;
}

int32_t ZPGuides::SaveSettings(ZPChunkWriter* writer) const {
  writer->WriteBOOL(show_ ? 1 : 0);
  writer->WriteBOOL(lock_ ? 1 : 0);
  writer->WriteBOOL(snap_ ? 1 : 0);
  for (const std::vector<double>* list : {&vertical_, &horizontal_}) {
    writer->WriteLong(static_cast<int32_t>(list->size()));
    for (double g : *list)
      writer->WriteDouble(g);
  }
  return 1;
}

int32_t ZPGuides::LoadSettings(ZPChunkReader* reader) {
  Clear();
  if (!ReadBool(reader, show_) || !ReadBool(reader, lock_) || !ReadBool(reader, snap_))
    return 0;
  for (std::vector<double>* list : {&vertical_, &horizontal_}) {
    int32_t count = 0;
    if (!reader->NextLong(&count))
      return 0;
    // A count is no promise: only the values present are taken.
    for (int32_t i = 0; i < count; ++i) {
      double g = 0.0;
      if (!reader->NextDouble(&g))
        return 0;
      if (std::isfinite(g))
        list->push_back(g);
    }
  }
  return 1;
}
