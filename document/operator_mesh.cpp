#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/notification_manager.h"
#include "core/services.h"
#include "document/operator.h"

// The mesh an operator carries for display. While it is built, end points live on a 17-bit
// fixed-point grid, so points that meet on the grid are one vertex and an edge between two
// vertices is kept once; completing the build emits the edges vertex by vertex, in the order
// of the vertices' y (then of their creation).

namespace {

constexpr double kFixedScale = 131072.0;  // 2^17
// The mesh changed: views redraw it.
constexpr uint32_t kNotifyMeshChanged = 0x2040000u;

// The fixed-point grid coordinate of `value`. Values that would not fit (and NaN) are clamped
// first, so the conversion is always defined.
int32_t ToFixed(float value) {
  constexpr double kLimit = 2147483520.0 / kFixedScale;  // keeps the product within int32
  double v = std::isnan(value) ? 0.0 : static_cast<double>(value);
  v = std::clamp(v, -kLimit, kLimit);
  return static_cast<int32_t>(std::trunc(v * kFixedScale));
}

void AnnounceMeshChange(bool deliver) {
  if (!GetHostServicesZP())
    return;
  NotificationManagerZP()->SendNotification(nullptr, kNotifyMeshChanged);
  if (deliver)
    NotificationManagerZP()->ProcessNotifications();
}

}  // namespace

struct ZPOperator::MeshState {
  struct Vertex {
    int32_t x;
    int32_t y;
    std::vector<size_t> edges;
  };
  struct Edge {
    size_t a;
    size_t b;
  };

  std::vector<MeshEdge> edges;
  // The mesh under construction.
  std::vector<Vertex> vertices;
  std::map<std::pair<int32_t, int32_t>, size_t> vertexAt;  // (y, x) → vertex
  std::vector<Edge> building;
  std::set<std::pair<size_t, size_t>> joined;  // (lower, higher) vertex index

  size_t AddVertex(int32_t x, int32_t y) {
    auto [it, added] = vertexAt.emplace(std::make_pair(y, x), vertices.size());
    if (added)
      vertices.push_back(Vertex{x, y, {}});
    return it->second;
  }
  void ClearBuild() {
    vertices.clear();
    vertexAt.clear();
    building.clear();
    joined.clear();
  }
};

void ZPOperator::MeshStateDeleter::operator()(MeshState* state) const { delete state; }

const std::vector<ZPOperator::MeshEdge>& ZPOperator::GetMeshEdges() const {
  static const std::vector<MeshEdge> kNone;
  return mesh_ ? mesh_->edges : kNone;
}

void ZPOperator::Set_Mesh_Edge(float x1, float y1, float x2, float y2) {
  if (!mesh_)
    mesh_.reset(new MeshState);
  const size_t a = mesh_->AddVertex(ToFixed(x1), ToFixed(y1));
  const size_t b = mesh_->AddVertex(ToFixed(x2), ToFixed(y2));
  if (a == b || !mesh_->joined.emplace(std::min(a, b), std::max(a, b)).second)
    return;
  const size_t edge = mesh_->building.size();
  mesh_->building.push_back(MeshState::Edge{a, b});
  mesh_->vertices[a].edges.push_back(edge);
  mesh_->vertices[b].edges.push_back(edge);
}

void ZPOperator::Mesh_Build_Complete() {
  if (!mesh_ || mesh_->vertices.empty())
    return;
  MeshState& state = *mesh_;
  std::vector<size_t> order(state.vertices.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&state](size_t l, size_t r) {
    return state.vertices[l].y < state.vertices[r].y;
  });
  std::vector<bool> emitted(state.building.size(), false);
  constexpr double kUnit = 1.0 / kFixedScale;
  for (size_t v : order) {
    for (size_t e : state.vertices[v].edges) {
      if (emitted[e])
        continue;
      emitted[e] = true;
      const MeshState::Vertex& a = state.vertices[state.building[e].a];
      const MeshState::Vertex& b = state.vertices[state.building[e].b];
      state.edges.push_back(MeshEdge{a.x * kUnit, a.y * kUnit, b.x * kUnit, b.y * kUnit});
    }
  }
  state.ClearBuild();
  MeshChangedZP(this, 1);
  AnnounceMeshChange(true);
}

void ZPOperator::Set_Mesh(int32_t count, const float* triangles) {
  const bool hadMesh = mesh_ && !mesh_->edges.empty();
  if (mesh_) {
    mesh_->edges.clear();
    mesh_->ClearBuild();
  }
  if (count <= 0 || triangles == nullptr) {
    if (hadMesh)
      AnnounceMeshChange(true);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    const float* t = triangles + int64_t{i} * 6;
    Set_Mesh_Edge(t[0], t[1], t[2], t[3]);
    Set_Mesh_Edge(t[2], t[3], t[4], t[5]);
    Set_Mesh_Edge(t[4], t[5], t[0], t[1]);
  }
  Mesh_Build_Complete();
}

void ZPOperator::Clear_Mesh() {
  if (!mesh_ || mesh_->edges.empty())
    return;
  mesh_->edges.clear();
  MeshChangedZP(this, 0);
  AnnounceMeshChange(false);
}

void Create_Mesh(ZPOperator* op) {
  if (!op)
    return;
  op->Clear_Mesh();
  constexpr int32_t kCells = 15;
  for (int32_t i = 0; i < kCells; ++i) {
    for (int32_t j = 0; j < kCells; ++j) {
      const float x0 = static_cast<float>(j) / kCells;
      const float x1 = static_cast<float>(j + 1) / kCells;
      const float y0 = static_cast<float>(i) / kCells;
      const float y1 = static_cast<float>(i + 1) / kCells;
      op->Set_Mesh_Edge(x0, y0, x1, y0);
      op->Set_Mesh_Edge(x0, y0, x0, y1);
      op->Set_Mesh_Edge(x1, y0, x0, y1);
      op->Set_Mesh_Edge(x0, y1, x1, y1);
      op->Set_Mesh_Edge(x1, y1, x1, y0);
      // The diagonal once more: building merges it away with the neighbours' shared sides.
      op->Set_Mesh_Edge(x1, y0, x0, y1);
    }
  }
  op->Mesh_Build_Complete();
}
