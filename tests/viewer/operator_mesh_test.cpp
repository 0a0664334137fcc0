// The operator mesh: building it from edges and triangles (merged end points, repeated edges
// dropped), the test grid, and its display in an operator view: the hard bit mask, the
// antialiased coverage, the blend at every display depth, reuse and playback.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/notification_manager.h"
#include "core/preference_manager.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "display/line_drawing.h"
#include "platform/kw/env.h"
#include "platform/kw/native_bitmap.h"
#include "render/cache_entry.h"
#include "render/cache_manager.h"
#include "render/output_metrics.h"
#include "render/packet_request.h"
#include "render/result_desc.h"
#include "render/static_format.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/picture_compare.h"
#include "tests/support/plain_coverage_line.h"
#include "tests/support/test_operator.h"
#include "tests/support/test_view.h"
#include "viewer/operator_view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"
#include "viewer/view_player.h"

namespace {

constexpr int32_t kOutput = 16;

// A 16 × 16 output that renders nothing; only its size matters to the mesh.
class MeshOperator : public TestOperatorBase {
 public:
  explicit MeshOperator(uint32_t id) : TestOperatorBase(id) {}
  void GetStaticFormat(ZPStaticFormat* format) override { format->frameRate = 30.0; }
  void GetOutputMetricsSub(ZPOutputMetrics* out, const ZPResultDesc*) override {
    *out = ZPOutputMetrics{};
    out->width = kOutput;
    out->height = kOutput;
  }
};

// An operator view drawing into a display bitmap the test chooses (any depth).
class MeshView : public ZPOperatorView {
 public:
  using ZPOperatorView::ZPOperatorView;
  KWNativeBitmap* GetDisplayBitmap() override {
    return display ? display : ZPOperatorView::GetDisplayBitmap();
  }
  KWNativeBitmap* display = nullptr;
};

struct NativeFree {
  void operator()(KWNativeBitmap* bitmap) const { FreeNativeBitmapKW(bitmap); }
};
using NativePtr = std::unique_ptr<KWNativeBitmap, NativeFree>;

// Records the notification bits delivered.
class MaskRecorder : public ZPNotificationHandler {
 public:
  MaskRecorder() : ZPNotificationHandler(nullptr, 0) {}
  void Notification(uint32_t mask) override { masks.push_back(mask); }
  std::vector<uint32_t> masks;
};

size_t CountEdges(const ZPOperator& op, bool (*kind)(const ZPOperator::MeshEdge&)) {
  size_t count = 0;
  for (const ZPOperator::MeshEdge& edge : op.GetMeshEdges())
    count += kind(edge) ? 1 : 0;
  return count;
}

class OperatorMeshTest : public WorkspaceHostTest {
 protected:
  void SetUp() override {
    WorkspaceHostTest::SetUp();
    if (HasFatalFailure())
      return;
    previousHooks_ = InstallTestDisplayHooks();
    op_ = new MeshOperator(911);
    KWRectT<int32_t> rect{0, 0, 32, 24};
    pane_ = std::make_unique<ZPViewPane>(nullptr, 0, 0, &rect);
    ZPRouteDesc route(op_);
    view_ = new MeshView(&route, nullptr, pane_.get(), op_);
    view_->SetContentSize(0, 0, kOutput, kOutput);
    view_->SetZoom(1.0);
    prefs_ = app_->GetPreferenceManager();
    // The document sits in the pane at a whole-pixel offset: view = doc + (ox, oy).
    double x = 0.0;
    double y = 0.0;
    view_->DoctoViewCoords(&x, &y);
    ox_ = static_cast<int32_t>(x);
    oy_ = static_cast<int32_t>(y);
    ASSERT_EQ(x, ox_);
    ASSERT_EQ(y, oy_);
  }
  void TearDown() override {
    if (app_)
      app_->GetViewManager()->DeactivateCurrentView();
    pane_.reset();
    if (op_)
      op_->DeleteThis();
    SetDisplayHooksKW(&previousHooks_);
    WorkspaceHostTest::TearDown();
  }

  // One edge in document pixels of the 16 × 16 output.
  void SetEdge(double x1, double y1, double x2, double y2) {
    op_->Clear_Mesh();
    op_->Set_Mesh_Edge(static_cast<float>(x1 / kOutput), static_cast<float>(y1 / kOutput),
                       static_cast<float>(x2 / kOutput), static_cast<float>(y2 / kOutput));
    op_->Mesh_Build_Complete();
    view_->ForceMeshUpdate();
  }
  NativePtr Display(int32_t depth, uint32_t fill) {
    NativePtr display(AllocNativeBitmapKW(depth, 32, 24));
    FillBitmapKW(display.get(), fill);
    view_->display = display.get();
    return display;
  }
  void SetMeshFlags(uint32_t flags) { *prefs_->MeshFlags = flags; }
  uint8_t Cell(int32_t x, int32_t y) {
    int32_t rowBytes = 0;
    const uint8_t* cells = view_->GetMeshBitmap(&rowBytes, nullptr);
    return cells[y * rowBytes + x];
  }
  bool Bit(int32_t x, int32_t y) {
    int32_t rowBytes = 0;
    const uint8_t* cells = view_->GetMeshBitmap(&rowBytes, nullptr);
    return (cells[y * rowBytes + (x >> 3)] >> (x & 7)) & 1;
  }

  MeshOperator* op_ = nullptr;
  std::unique_ptr<ZPViewPane> pane_;
  MeshView* view_ = nullptr;
  ZPPreferenceManager* prefs_ = nullptr;
  int32_t ox_ = 0;
  int32_t oy_ = 0;
  KWDisplayHooks previousHooks_{};
};

// ---- Building ----

TEST_F(OperatorMeshTest, TwoTrianglesSharingAnEdgeGiveFiveEdges) {
  const float triangles[] = {0.f, 0.f, 1.f, 0.f, 0.f, 1.f,   // the shared edge 1,0 – 0,1
                             1.f, 0.f, 1.f, 1.f, 0.f, 1.f};
  op_->Set_Mesh(2, triangles);
  EXPECT_EQ(op_->GetMeshEdges().size(), 5u);
}

TEST_F(OperatorMeshTest, AnEdgeWhoseEndsMeetOnTheGridIsDropped) {
  // 2^-18 apart: both ends truncate to the same 17-bit grid point.
  op_->Set_Mesh_Edge(0.25f, 0.5f, 0.25f + 1.0f / 262144.0f, 0.5f);
  op_->Set_Mesh_Edge(0.25f, 0.5f, 0.75f, 0.5f);
  op_->Mesh_Build_Complete();
  ASSERT_EQ(op_->GetMeshEdges().size(), 1u);
  EXPECT_EQ(op_->GetMeshEdges()[0].x2, 0.75);
}

TEST_F(OperatorMeshTest, CreateMeshGivesTheGridWithItsDiagonals) {
  Create_Mesh(op_);
  EXPECT_EQ(op_->GetMeshEdges().size(), 705u);
  EXPECT_EQ(CountEdges(*op_, [](const ZPOperator::MeshEdge& e) { return e.y1 == e.y2; }), 240u);
  EXPECT_EQ(CountEdges(*op_, [](const ZPOperator::MeshEdge& e) { return e.x1 == e.x2; }), 240u);
  // Every diagonal runs from a cell's top-right to its bottom-left corner.
  EXPECT_EQ(CountEdges(*op_,
                       [](const ZPOperator::MeshEdge& e) {
                         return e.x1 != e.x2 && e.y1 != e.y2 &&
                                (e.x2 - e.x1) * (e.y2 - e.y1) < 0.0;
                       }),
            225u);
  Create_Mesh(nullptr);  // nothing to do
}

TEST_F(OperatorMeshTest, VerticesFarOutsideAndCloseTogetherStillMerge) {
  // Below -1 and from 2 up every y shares one end of the range; descending y values a grid
  // step apart are each put in front of the ones before.
  std::vector<float> ys = {-3.0f, -1.5f, 2.0f, 7.25f};
  for (int32_t k = 0; k < 40; ++k)
    ys.push_back(0.5f - static_cast<float>(k) / 131072.0f);
  for (int32_t pass = 0; pass < 2; ++pass)
    for (float y : ys) {
      if (pass == 0)
        op_->Set_Mesh_Edge(0.0f, y, 1.0f, y);
      else
        op_->Set_Mesh_Edge(1.0f, y, 0.0f, y);  // the same edge from its other end
    }
  // One edge joining two of the far vertices already present.
  op_->Set_Mesh_Edge(0.0f, -3.0f, 0.0f, 7.25f);
  op_->Mesh_Build_Complete();
  EXPECT_EQ(op_->GetMeshEdges().size(), ys.size() + 1);
}

TEST_F(OperatorMeshTest, ADeletedOperatorsMeshIsCleared) {
  Create_Mesh(op_);
  MaskRecorder recorder;
  app_->GetNotificationManager().ProcessNotifications();
  recorder.masks.clear();
  op_->Clear_Mesh();
  app_->GetNotificationManager().ProcessNotifications();
  ASSERT_FALSE(recorder.masks.empty());
  EXPECT_TRUE(recorder.masks.back() & 0x2040000u);
  EXPECT_TRUE(op_->GetMeshEdges().empty());

  // Deleting an operator with a mesh tells the views the same.
  auto* other = new MeshOperator(912);
  Create_Mesh(other);
  app_->GetNotificationManager().ProcessNotifications();
  recorder.masks.clear();
  other->DeleteThis();
  app_->GetNotificationManager().ProcessNotifications();
  ASSERT_FALSE(recorder.masks.empty());
  EXPECT_TRUE(recorder.masks.back() & 0x2040000u);
}

TEST_F(OperatorMeshTest, ABuiltMeshIsSwitchedOnInTheCurrentViewShowingIt) {
  app_->GetViewManager()->ActivateView(view_, 0, 0, false, false);
  ASSERT_FALSE(view_->GetShowMesh());
  Create_Mesh(op_);
  EXPECT_TRUE(view_->GetShowMesh());
  op_->Clear_Mesh();
  auto display = Display(32, 0);
  KWRectT<int32_t> all{0, 0, 32, 24};
  view_->Draw_Mesh(&all);
  // Without a mesh the bitmap goes and the pane's flag with it.
  EXPECT_EQ(view_->GetMeshBitmap(nullptr, nullptr), nullptr);
  EXPECT_FALSE(view_->GetShowMesh());
}

// ---- The mesh bitmap ----

TEST_F(OperatorMeshTest, HardLinesSetBitsLeastSignificantFirstAndAreClipped) {
  auto display = Display(32, 0);
  SetMeshFlags(0);
  // Vertical at document x 4: view column ox + 4, both end points included.
  SetEdge(4, 0, 4, 16);
  view_->Update_Mesh_Bitmap();
  int32_t rowBytes = 0;
  int32_t rows = 0;
  ASSERT_NE(view_->GetMeshBitmap(&rowBytes, &rows), nullptr);
  EXPECT_EQ(rowBytes, (32 + 7) >> 3);
  EXPECT_EQ(rows, 24);
  const int32_t x = ox_ + 4;
  for (int32_t y = 0; y < 24; ++y)
    EXPECT_EQ(Bit(x, y), y >= oy_ && y <= oy_ + 16) << y;
  EXPECT_FALSE(Bit(x - 1, oy_ + 3));
  EXPECT_FALSE(Bit(x + 1, oy_ + 3));
  // The bit of column x is bit x & 7 of byte x >> 3.
  const uint8_t* cells = view_->GetMeshBitmap(nullptr, nullptr);
  EXPECT_EQ(cells[(oy_ + 3) * rowBytes + (x >> 3)], 1u << (x & 7));

  // A line running far past the bitmap is clipped to it, every column in between set.
  SetEdge(-40, 2, 80, 2);
  view_->Update_Mesh_Bitmap();
  for (int32_t column = 0; column < 32; ++column)
    EXPECT_TRUE(Bit(column, oy_ + 2)) << column;
  EXPECT_FALSE(Bit(5, oy_ + 1));
  EXPECT_FALSE(Bit(5, oy_ + 3));
  // A line wholly outside draws nothing.
  SetEdge(-40, -40, -20, -40);
  view_->Update_Mesh_Bitmap();
  for (int32_t i = 0; i < rowBytes * rows; ++i)
    ASSERT_EQ(view_->GetMeshBitmap(nullptr, nullptr)[i], 0) << i;
}

TEST_F(OperatorMeshTest, AntialiasedLinesShareEachStepBetweenTwoCells) {
  auto display = Display(32, 0);
  SetMeshFlags(kPrefAntiAliasMesh);
  // Shallow: y rises a quarter pixel a column.
  SetEdge(0, 4, 16, 8);
  view_->Update_Mesh_Bitmap();
  int32_t rowBytes = 0;
  ASSERT_NE(view_->GetMeshBitmap(&rowBytes, nullptr), nullptr);
  EXPECT_EQ(rowBytes, 32);
  struct Step {
    int32_t column;  // document column
    int32_t row;     // document row of the upper cell
    uint8_t upper;
    uint8_t lower;
  };
  const Step shallow[] = {{0, 4, 255, 0}, {1, 4, 191, 63}, {2, 4, 127, 127}, {3, 4, 63, 191},
                          {4, 5, 255, 0}, {16, 8, 255, 0}};
  for (const Step& s : shallow) {
    SCOPED_TRACE(s.column);
    EXPECT_EQ(Cell(ox_ + s.column, oy_ + s.row), s.upper);
    EXPECT_EQ(Cell(ox_ + s.column, oy_ + s.row + 1), s.lower);
  }
  EXPECT_EQ(Cell(ox_ + 1, oy_ + 3), 0);
  // Steep: x moves a quarter pixel a row; the pair is side by side.
  SetEdge(4, 0, 8, 16);
  view_->Update_Mesh_Bitmap();
  const Step steep[] = {{4, 0, 255, 0}, {4, 1, 191, 63}, {4, 2, 127, 127}, {4, 3, 63, 191}};
  for (const Step& s : steep) {
    SCOPED_TRACE(s.row);
    EXPECT_EQ(Cell(ox_ + s.column, oy_ + s.row), s.upper);
    EXPECT_EQ(Cell(ox_ + s.column + 1, oy_ + s.row), s.lower);
  }
}

TEST_F(OperatorMeshTest, TheBitmapIsReusedAtAnEqualMatrixUntilAnUpdateIsForced) {
  auto display = Display(32, 0);
  SetMeshFlags(0);
  SetEdge(4, 0, 4, 16);
  view_->Update_Mesh_Bitmap();
  const int32_t x = ox_ + 4;
  ASSERT_TRUE(Bit(x, oy_ + 8));
  // The view is not current: a new mesh does not reach it by itself.
  op_->Clear_Mesh();
  op_->Set_Mesh_Edge(0.0f, 0.5f, 1.0f, 0.5f);
  op_->Mesh_Build_Complete();
  view_->Update_Mesh_Bitmap();
  EXPECT_TRUE(Bit(x, oy_ + 2));
  view_->ForceMeshUpdate();
  view_->Update_Mesh_Bitmap();
  EXPECT_FALSE(Bit(x, oy_ + 2));
  EXPECT_TRUE(Bit(ox_ + 1, oy_ + 8));
  // Zooming changes the matrix: the mesh is drawn anew at the new scale.
  view_->SetZoom(0.5);
  view_->Update_Mesh_Bitmap();
  double vx = 0.0;
  double vy = 8.0;
  view_->DoctoViewCoords(&vx, &vy);
  EXPECT_TRUE(Bit(static_cast<int32_t>(vx) + 1, static_cast<int32_t>(vy)));
}

// ---- Drawing over the display ----

TEST_F(OperatorMeshTest, AntialiasedBlendAtEveryDepth) {
  SetMeshFlags(kPrefAntiAliasMesh);
  *prefs_->MeshColor = static_cast<KWLONGCOLOR>(0x00FF00);
  pane_->SetShowMesh(true);
  struct Case {
    int32_t depth;
    uint32_t full;     // where the coverage is 255
    uint32_t quarter;  // coverage 191
  };
  // Over 0x102030: c + ((A × (colour − c)) >> 8) per channel; 16 bits keep five bits of each
  // (read back with the low bits repeated).
  const Case cases[] = {
      {32, 0x00FE00u, 0x04C60Cu},
      {24, 0x00FE00u, 0x04C60Cu},
      {16, 0x00FF00u, 0x00C608u},
      {8, 0x30u, 0x30u},  // other depths are left alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    auto display = Display(c.depth, 0x102030);
    SetEdge(0, 4, 16, 8);
    KWRectT<int32_t> all{0, 0, 32, 24};
    view_->Draw_Mesh(&all);
    EXPECT_EQ(GetNativePixelKW(display.get(), ox_, oy_ + 4) & 0xFFFFFFu, c.full);
    EXPECT_EQ(GetNativePixelKW(display.get(), ox_ + 1, oy_ + 4) & 0xFFFFFFu, c.quarter);
    // Outside the mesh the image stays.
    const uint32_t background = GetNativePixelKW(display.get(), 0, 0) & 0xFFFFFFu;
    EXPECT_EQ(GetNativePixelKW(display.get(), ox_ + 1, oy_ + 2) & 0xFFFFFFu, background);
  }
}

// Coverage is cleared and blended by the groups of cells the lines wrote: a mesh drawn after
// another leaves none of the earlier one's cells, and a rectangle cutting groups blends exactly
// its own pixels, each by its cell.
TEST_F(OperatorMeshTest, AntialiasedMeshDrawnAgainKeepsNoEarlierCellAndBlendsOnlyItsRectangle) {
  auto display = Display(32, 0x102030);
  SetMeshFlags(kPrefAntiAliasMesh);
  *prefs_->MeshColor = static_cast<KWLONGCOLOR>(0x00FF00);
  pane_->SetShowMesh(true);
  int32_t rowBytes = 0;
  int32_t rows = 0;
  // A steep line whose cell pairs cross from one group of eight into the next.
  const auto steep = [&] { SetEdge(7.5, 0, 8.75, 16); };
  steep();
  view_->Update_Mesh_Bitmap();
  const uint8_t* cells = view_->GetMeshBitmap(&rowBytes, &rows);
  ASSERT_NE(cells, nullptr);
  const std::vector<uint8_t> alone(cells, cells + rowBytes * rows);

  // An earlier mesh over the whole output, then the steep line again.
  op_->Clear_Mesh();
  op_->Set_Mesh_Edge(0.0f, 0.1f, 1.0f, 0.9f);
  op_->Set_Mesh_Edge(0.95f, 0.0f, 0.05f, 1.0f);
  op_->Set_Mesh_Edge(0.0f, 0.5f, 1.0f, 0.5f);
  op_->Mesh_Build_Complete();
  view_->ForceMeshUpdate();
  view_->Update_Mesh_Bitmap();
  steep();
  view_->Update_Mesh_Bitmap();
  cells = view_->GetMeshBitmap(nullptr, nullptr);
  for (int32_t i = 0; i < rowBytes * rows; ++i)
    ASSERT_EQ(cells[i], alone[i]) << "cell " << i % rowBytes << ", " << i / rowBytes;

  // Five columns around the line, cutting the groups on either side of it.
  const NativePtr before(AllocNativeBitmapKW(32, 32, 24));
  std::memcpy(before->bits, display->bits, static_cast<size_t>(display->rowBytes) * 24);
  const int32_t left = ox_ + 5;
  KWRectT<int32_t> rect{left, 0, 5, 24};
  view_->Draw_Mesh(&rect);
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      SCOPED_TRACE(::testing::Message() << x << ", " << y);
      const uint8_t* was = NativePixelAddressKW(before.get(), x, y);
      const uint8_t* now = NativePixelAddressKW(display.get(), x, y);
      const int32_t a = x >= left && x < left + 5 ? alone[y * rowBytes + x] : 0;
      const int32_t colour[3] = {0x00, 0xFF, 0x00};  // blue, green, red
      for (int32_t c = 0; c < 3; ++c)
        EXPECT_EQ(now[c], was[c] + ((a * (colour[c] - was[c])) >> 8)) << c;
      EXPECT_EQ(now[3], was[3]);
    }
}

// Lines along a row or a column are filled rather than stepped: at every zoom and pan, and
// after a mesh drawn at another matrix, the cells and the blended pixels are those of the plain
// walk (the test grid's rows and columns, lines running off every side and the last row and
// column, a reversed line, a point, diagonals crossing them).
TEST_F(OperatorMeshTest, AntialiasedCellsAndBlendMatchThePlainWalkAtEveryMatrix) {
  SetMeshFlags(kPrefAntiAliasMesh);
  *prefs_->MeshColor = static_cast<KWLONGCOLOR>(0x20C040);
  pane_->SetShowMesh(true);
  Create_Mesh(op_);
  const float extra[][4] = {{-0.5f, 0.3f, 1.5f, 0.3f},   {0.61f, -0.4f, 0.61f, 1.3f},
                            {1.0f, 0.72f, 0.05f, 0.72f},  {0.2f, 0.9f, 0.2f, 0.1f},
                            {0.0f, 1.0f, 1.0f, 1.0f},     {1.0f, 0.0f, 1.0f, 1.0f},
                            {0.33f, 0.33f, 0.33f, 0.33f}, {-0.2f, 1.1f, 1.2f, -0.3f},
                            {0.47f, -0.1f, 0.52f, 1.2f}};
  for (const auto& e : extra)
    op_->Set_Mesh_Edge(e[0], e[1], e[2], e[3]);
  op_->Mesh_Build_Complete();
  // An odd width, and the display bigger than the pane so the mesh reaches every edge.
  constexpr int32_t kW = 67;
  constexpr int32_t kH = 45;
  NativePtr display(AllocNativeBitmapKW(32, kW, kH));
  view_->display = display.get();
  const NativePtr before(AllocNativeBitmapKW(32, kW, kH));
  struct Matrix {
    double zoom, panX, panY;
  };
  const Matrix matrices[] = {{1.0, 0.0, 0.0},   {0.9995, 0.0, 0.0}, {1.37, 0.3, -0.45},
                             {2.5, -2.6, 1.25}, {3.0, 4.0, 5.5},    {0.5, 0.125, 0.0},
                             {4.0, -7.3, -3.9}};
  for (const Matrix& m : matrices) {
    SCOPED_TRACE(::testing::Message() << m.zoom << " at " << m.panX << ", " << m.panY);
    view_->SetZoom(m.zoom);
    view_->SetPan(m.panX, m.panY);
    std::vector<uint8_t> walked(static_cast<size_t>(kW) * kH, 0);
    for (const ZPOperator::MeshEdge& edge : op_->GetMeshEdges()) {
      double x1 = edge.x1 * kOutput;
      double y1 = edge.y1 * kOutput;
      double x2 = edge.x2 * kOutput;
      double y2 = edge.y2 * kOutput;
      view_->DoctoViewCoords(&x1, &y1);
      view_->DoctoViewCoords(&x2, &y2);
      if (ClipLineToRectZP(&x1, &y1, &x2, &y2, 0, 0, kW - 1, kH - 1))
        PlainCoverageLine(walked.data(), kW, kH, x1, y1, x2, y2);
    }
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x)
        *reinterpret_cast<uint32_t*>(NativePixelAddressKW(display.get(), x, y)) =
            0x5A000000u | static_cast<uint32_t>(x * 3 + y * 5) << 16 | (x * 7 & 0xFF) << 8 |
            (y * 11 & 0xFF);
    std::memcpy(before->bits, display->bits, static_cast<size_t>(display->rowBytes) * kH);
    KWRectT<int32_t> all{0, 0, kW, kH};
    view_->Draw_Mesh(&all);
    int32_t rowBytes = 0;
    const uint8_t* cells = view_->GetMeshBitmap(&rowBytes, nullptr);
    ASSERT_NE(cells, nullptr);
    ASSERT_EQ(rowBytes, kW);
    int32_t wrong = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const int32_t a = walked[static_cast<size_t>(y) * kW + x];
        if (cells[y * rowBytes + x] != a && wrong++ < 5)
          ADD_FAILURE() << "cell " << x << ", " << y << " is " << int{cells[y * rowBytes + x]}
                        << " instead of " << a;
        const uint8_t* was = NativePixelAddressKW(before.get(), x, y);
        const uint8_t* now = NativePixelAddressKW(display.get(), x, y);
        const int32_t colour[4] = {0x40, 0xC0, 0x20, was[3]};  // blue, green, red, kept
        for (int32_t c = 0; c < 4; ++c)
          if (now[c] != was[c] + ((a * (colour[c] - was[c])) >> 8) && wrong++ < 5)
            ADD_FAILURE() << "pixel " << x << ", " << y << " byte " << c << " is "
                          << int{now[c]};
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(OperatorMeshTest, HardPixelsTakeTheMeshColourOnlyInsideTheRectangle) {
  SetMeshFlags(0);
  *prefs_->MeshColor = static_cast<KWLONGCOLOR>(0xFF8040);
  pane_->SetShowMesh(true);
  for (int32_t depth : {32, 16}) {
    SCOPED_TRACE(depth);
    auto display = Display(depth, 0);
    SetEdge(-40, 2, 80, 2);
    // Only the left half was regenerated.
    KWRectT<int32_t> left{0, 0, 16, 24};
    view_->Draw_Mesh(&left);
    const uint32_t expected = depth == 16 ? 0xFF8442u : 0xFF8040u;
    EXPECT_EQ(GetNativePixelKW(display.get(), 3, oy_ + 2) & 0xFFFFFFu, expected);
    EXPECT_EQ(GetNativePixelKW(display.get(), 15, oy_ + 2) & 0xFFFFFFu, expected);
    EXPECT_EQ(GetNativePixelKW(display.get(), 16, oy_ + 2) & 0xFFFFFFu, 0u);
    EXPECT_EQ(GetNativePixelKW(display.get(), 3, oy_ + 3) & 0xFFFFFFu, 0u);
  }
}

TEST_F(OperatorMeshTest, NothingIsDrawnWithTheFlagClearOrDuringPlaybackWithoutPlayDisplay) {
  SetMeshFlags(0);
  auto display = Display(32, 0);
  SetEdge(-40, 2, 80, 2);
  KWRectT<int32_t> all{0, 0, 32, 24};
  const auto drawn = [&] { return (GetNativePixelKW(display.get(), 3, oy_ + 2) & 0xFFFFFFu) != 0; };

  pane_->SetShowMesh(false);
  view_->Draw_Mesh(&all);
  EXPECT_FALSE(drawn());
  EXPECT_EQ(view_->GetMeshBitmap(nullptr, nullptr), nullptr);

  pane_->SetShowMesh(true);
  view_->GetPlayer()->PlayForward();
  ASSERT_EQ(view_->IsPlaying(), 1);
  view_->Draw_Mesh(&all);
  EXPECT_FALSE(drawn());
  SetMeshFlags(kPrefPlayDisplayMesh);
  view_->Draw_Mesh(&all);
  EXPECT_TRUE(drawn());
  view_->GetPlayer()->StopPlaying();

  FillBitmapKW(display.get(), 0);
  SetMeshFlags(0);
  view_->Draw_Mesh(&all);
  EXPECT_TRUE(drawn());
  // An empty rectangle draws nothing.
  FillBitmapKW(display.get(), 0);
  KWRectT<int32_t> none{0, 0, 0, 24};
  view_->Draw_Mesh(&none);
  EXPECT_FALSE(drawn());
}

// ---- Pictures ----

// An opaque black 150 × 150 frame.
class BlackOperator : public TestOperatorBase {
 public:
  static constexpr int32_t kSize = 150;
  explicit BlackOperator(uint32_t id) : TestOperatorBase(id) {}
  void GetStaticFormat(ZPStaticFormat* format) override { format->frameRate = 30.0; }
  bool ConfirmCacheID(ZPCacheID* id, ZPViewOptions*) override { return id->type == kPacketBitmap; }
  void GetOutputMetricsSub(ZPOutputMetrics* out, const ZPResultDesc*) override {
    *out = ZPOutputMetrics{};
    out->width = kSize;
    out->height = kSize;
  }
  void GetResultSub(ZPProcessControl*, const ZPResultDesc* request) override {
    ZPCacheID id;
    KWCShdPtr<ZPCacheEntry>* slot = request->GetPacketRequest()->RemovePacket(kPacketBitmap, &id);
    if (!slot)
      return;
    ZPOutputMetrics metrics;
    GetOutputMetricsSub(&metrics, request);
    KWCShdPtr<ZPBitmapCacheEntry> entry =
        GetCacheManager()->AllocBitmapCacheEntry(id, metrics, kwBitmapRGBA8);
    if (!entry)
      return;
    KWBitmap& bitmap = *entry->GetBitmap();
    for (int32_t y = 0; y < bitmap.height; ++y)
      for (int32_t x = 0; x < bitmap.width; ++x)
        std::memcpy(bitmap.data + y * bitmap.rowBytes + x * 4, "\0\0\0\xff", 4);
    *slot = entry;
  }
};

class OperatorMeshPictureTest : public WorkspaceHostTest {
 protected:
  void SetUp() override {
    WorkspaceHostTest::SetUp();
    if (HasFatalFailure())
      return;
    previousHooks_ = InstallTestDisplayHooks();
    // The pane around the frame shows the window background: the picture's own.
    previousWindowColor_ = GetEnvKW().windowColor.exchange(0x404040u);
    op_ = new BlackOperator(921);
    KWRectT<int32_t> rect{0, 0, 180, 170};
    pane_ = std::make_unique<ZPViewPane>(nullptr, 0, 0, &rect);
    ZPRouteDesc route(op_);
    view_ = new ZPOperatorView(&route, nullptr, pane_.get(), op_);
    view_->SetContentSize(0, 0, BlackOperator::kSize, BlackOperator::kSize);
    view_->SetZoom(1.0);
    app_->GetViewManager()->ActivateView(view_, 0, 0, false, false);
    Create_Mesh(op_);
    ASSERT_TRUE(view_->GetShowMesh());
    prefs_ = app_->GetPreferenceManager();
  }
  void TearDown() override {
    if (app_)
      app_->GetViewManager()->DeactivateCurrentView();
    pane_.reset();
    if (op_)
      op_->DeleteThis();
    SetDisplayHooksKW(&previousHooks_);
    GetEnvKW().windowColor = previousWindowColor_;
    WorkspaceHostTest::TearDown();
  }

  BlackOperator* op_ = nullptr;
  uint32_t previousWindowColor_ = 0;
  std::unique_ptr<ZPViewPane> pane_;
  ZPOperatorView* view_ = nullptr;
  ZPPreferenceManager* prefs_ = nullptr;
  KWDisplayHooks previousHooks_{};
};

TEST_F(OperatorMeshPictureTest, HardMeshShowsExactlyTheGridsGreenPixels) {
  *prefs_->MeshFlags = kPrefPlayDisplayMesh;
  pane_->ApplySettings(nullptr);
  const KWNativeBitmap* display = view_->GetDisplayBitmap();
  ASSERT_NE(display, nullptr);
  double ox = 0.0;
  double oy = 0.0;
  view_->DoctoViewCoords(&ox, &oy);
  ASSERT_EQ(ox, std::floor(ox));
  ASSERT_EQ(oy, std::floor(oy));

  // The grid's corners as the mesh keeps them (on the 17-bit grid), in whole view pixels.
  int32_t at[16];
  for (int32_t j = 0; j <= 15; ++j) {
    const double kept = std::trunc(static_cast<double>(static_cast<float>(j) / 15) * 131072.0);
    at[j] = static_cast<int32_t>(kept / 131072.0 * BlackOperator::kSize);
  }
  // The expected picture: the grid drawn with the line painter of display bitmaps over the
  // black frame; the mesh is drawn only where the frame was regenerated.
  const int32_t ix = static_cast<int32_t>(ox);
  const int32_t iy = static_cast<int32_t>(oy);
  NativePtr expected(AllocNativeBitmapKW(32, display->width, display->height));
  FillBitmapKW(expected.get(), 0x000000);
  const auto line = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    DrawNativeLineZP(expected.get(), at[x1] + ix, at[y1] + iy, at[x2] + ix, at[y2] + iy,
                     0x00FF00);
  };
  for (int32_t j = 0; j <= 15; ++j) {
    line(j, 0, j, 15);
    line(0, j, 15, j);
  }
  // Clipping hands the diagonals back from their left end.
  for (int32_t i = 0; i < 15; ++i)
    for (int32_t j = 0; j < 15; ++j)
      line(j, i + 1, j + 1, i);
  const uint32_t background = GetEnvKW().windowColor.load() & 0xFFFFFFu;
  int32_t wrong = 0;
  int32_t greens = 0;
  for (int32_t py = 0; py < display->height; ++py)
    for (int32_t px = 0; px < display->width; ++px) {
      const uint32_t shown = GetNativePixelKW(display, px, py) & 0xFFFFFFu;
      const bool inFrame = px >= ix && px < ix + BlackOperator::kSize && py >= iy &&
                           py < iy + BlackOperator::kSize;
      const uint32_t want =
          inFrame ? GetNativePixelKW(expected.get(), px, py) & 0xFFFFFFu : background;
      greens += shown == 0x00FF00u ? 1 : 0;
      if (shown != want && wrong++ < 5)
        ADD_FAILURE() << "(" << px << ", " << py << ") shows " << std::hex << shown
                      << " instead of " << want;
    }
  EXPECT_GT(greens, 15 * 150 * 2);
  EXPECT_EQ(wrong, 0);
}

TEST_F(OperatorMeshPictureTest, AntialiasedMeshMatchesItsPicture) {
  *prefs_->MeshFlags = kPrefPlayDisplayMesh | kPrefAntiAliasMesh;
  pane_->ApplySettings(nullptr);
  EXPECT_TRUE(vandrel_test::MatchesReferencePicture(view_->GetDisplayBitmap(),
                                                    "viewer/mesh_aa.png", {1, 0.0}));
}

}  // namespace
