// The operator view's mesh display: the display operator's mesh drawn into a mask the size of
// the display bitmap, then painted or blended over the image in the mesh colour.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "core/kw_color.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "display/line_drawing.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "platform/kw/native_bitmap.h"
#include "render/input_params.h"
#include "render/output_metrics.h"
#include "viewer/operator_view.h"
#include "viewer/view_pane.h"

namespace {

uint32_t MeshFlags() {
  ZPPreferenceManager* prefs = PreferenceManagerZP();
  return prefs && prefs->MeshFlags ? *prefs->MeshFlags : kPrefPlayDisplayMesh;
}

uint32_t MeshColor() {
  ZPPreferenceManager* prefs = PreferenceManagerZP();
  return prefs && prefs->MeshColor ? static_cast<uint32_t>(*prefs->MeshColor) : 0x00FF00u;
}

// The coverage of one antialiased segment: along its longer axis one step per whole pixel from
// the first end point towards the second; each step sets the two cells across the exact
// position to their shares of 255. Cells are overwritten, so where lines cross the later wins.
void DrawCoverageLine(uint8_t* cells, int32_t width, int32_t height, double x1, double y1,
                      double x2, double y2) {
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  const bool xMajor = std::fabs(dy) <= std::fabs(dx);
  const double start = xMajor ? x1 : y1;
  const double span = xMajor ? dx : dy;
  const double other = xMajor ? y1 : x1;
  const double slope = span != 0.0 ? (xMajor ? dy : dx) / span : 0.0;
  const double direction = span < 0.0 ? -1.0 : 1.0;
  const int32_t majorLimit = xMajor ? width : height;
  const int32_t minorLimit = xMajor ? height : width;
  // The clipped end points lie inside the bitmap, so the count is small and positive. Each
  // step moves a whole pixel, so the column (or row) is the first one plus the step count.
  const auto steps = static_cast<int32_t>(std::fabs(span));
  const auto first = static_cast<int32_t>(std::floor(start));
  const int32_t stride = xMajor ? 1 : width;      // along the line
  const int32_t across = xMajor ? width : 1;      // to the next cell across it
  const auto step = static_cast<int32_t>(direction);
  for (int32_t k = 0; k <= steps; ++k) {
    const int32_t major = first + step * k;
    if (major < 0 || major >= majorLimit)
      continue;
    const double c = other + slope * (direction * k);
    // Below 0 (rounding at the clipped edge) the cell is outside; from 0 up truncation is the
    // floor.
    if (!(c >= 0.0) || c >= minorLimit)
      continue;
    const auto t = static_cast<int32_t>(c);
    const double f = c - t;
    uint8_t* cell = cells + int64_t{t} * across + int64_t{major} * stride;
    cell[0] = static_cast<uint8_t>((1.0 - f) * 255.0);
    if (t < minorLimit - 1)
      cell[across] = static_cast<uint8_t>(f * 255.0);
  }
}

// A hard one-pixel line into a bit mask (least significant bit first), both end points set.
void DrawBitLine(uint8_t* cells, int32_t rowBytes, int32_t x1, int32_t y1, int32_t x2,
                 int32_t y2) {
  const int32_t adx = std::abs(x2 - x1);
  const int32_t ady = std::abs(y2 - y1);
  const int32_t sx = x2 < x1 ? -1 : 1;
  const int32_t sy = y2 < y1 ? -1 : 1;
  const bool xMajor = ady < adx;
  const int32_t major = xMajor ? adx : ady;
  const int32_t minor = xMajor ? ady : adx;
  int32_t error = 2 * minor - major;
  int32_t x = x1;
  int32_t y = y1;
  for (int32_t i = 0; i <= major; ++i) {
    cells[int64_t{y} * rowBytes + (x >> 3)] |= static_cast<uint8_t>(1u << (x & 7));
    if (error >= 0) {
      if (xMajor)
        y += sy;
      else
        x += sx;
      error -= 2 * major;
    }
    if (xMajor)
      x += sx;
    else
      y += sy;
    error += 2 * minor;
  }
}

// c + ((A × (colour − c)) >> 8): the shift of a negative difference rounds towards minus
// infinity, as the arithmetic shift does.
inline int32_t Blend(int32_t c, int32_t colour, int32_t a) { return c + ((a * (colour - c)) >> 8); }

void BlendRow16(uint8_t* pixel, const uint8_t* cells, int32_t count, int32_t r, int32_t g,
                int32_t b) {
  for (int32_t x = 0; x < count; ++x, pixel += 2) {
    const int32_t a = cells[x];
    if (a == 0)
      continue;
    const int32_t word = pixel[0] | (pixel[1] << 8);
    const int32_t red = Blend((pixel[1] & 0x7C) << 1, r, a);
    const int32_t green = Blend((word >> 2) & 0xF8, g, a);
    const int32_t blue = Blend((pixel[0] & 0x1F) << 3, b, a);
    const int32_t packed = ((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3);
    pixel[0] = static_cast<uint8_t>(packed);
    pixel[1] = static_cast<uint8_t>(packed >> 8);
  }
}

void BlendPixel24Or32(uint8_t* p, int32_t a, int32_t r, int32_t g, int32_t b) {
  p[0] = static_cast<uint8_t>(Blend(p[0], b, a));
  p[1] = static_cast<uint8_t>(Blend(p[1], g, a));
  p[2] = static_cast<uint8_t>(Blend(p[2], r, a));
}

static_assert(std::endian::native == std::endian::little,
              "cells are read eight at a time, the first in the lowest byte");

// The high bit of every byte of `word` that is not 0.
inline uint64_t NonZeroBytes(uint64_t word) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  return (((word & kLow7) + kLow7) | word) & ~kLow7;
}

void BlendRow24Or32(uint8_t* pixel, int32_t pixelBytes, const uint8_t* cells, int32_t count,
                    int32_t r, int32_t g, int32_t b) {
  // Eight cells at a time: most groups are empty and skipped whole; in the others only the
  // covered cells are visited, found by their bits rather than by a test per pixel.
  int32_t x = 0;
  for (; x + 8 <= count; x += 8) {
    uint64_t word;
    std::memcpy(&word, cells + x, sizeof(word));
    if (word == 0)
      continue;
    uint8_t* p = pixel + int64_t{x} * pixelBytes;
    // Cells are bytes in memory order: the lowest byte of the little-endian word is cell x.
    for (uint64_t covered = NonZeroBytes(word); covered != 0; covered &= covered - 1) {
      const int32_t i = __builtin_ctzll(covered) >> 3;
      BlendPixel24Or32(p + i * pixelBytes, cells[x + i], r, g, b);
    }
  }
  for (; x < count; ++x)
    if (cells[x] != 0)
      BlendPixel24Or32(pixel + int64_t{x} * pixelBytes, cells[x], r, g, b);
}

// The mesh touches a few pixels of every row, far apart: fetched one by one, each would be a
// cache miss of its own. The rows a few lines ahead are asked for whole instead, in order,
// so that memory streams them in while this row is blended.
constexpr int32_t kPrefetchRows = 4;

void PrefetchRow(const uint8_t* pixel, int64_t bytes) {
  for (int64_t offset = 0; offset < bytes; offset += 64)
    __builtin_prefetch(pixel + offset, 1);
}

void PaintBitsRow(uint8_t* pixel, int32_t pixelBytes, const uint8_t* bits, int32_t left,
                  int32_t count, uint32_t colour) {
  const auto r = static_cast<uint8_t>(colour >> 16);
  const auto g = static_cast<uint8_t>(colour >> 8);
  const auto b = static_cast<uint8_t>(colour);
  const uint32_t packed16 = ((colour >> 19 & 0x1F) << 10) | ((colour >> 11 & 0x1F) << 5) |
                            (colour >> 3 & 0x1F);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t x = left + i;
    const uint8_t byte = bits[x >> 3];
    if (byte == 0) {
      // The rest of an empty byte holds nothing either.
      i += 7 - (x & 7);
      continue;
    }
    if (!(byte & (1u << (x & 7))))
      continue;
    uint8_t* p = pixel + int64_t{i} * pixelBytes;
    if (pixelBytes == 2) {
      p[0] = static_cast<uint8_t>(packed16);
      p[1] = static_cast<uint8_t>(packed16 >> 8);
    } else {
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  }
}

}  // namespace

const uint8_t* ZPOperatorView::GetMeshBitmap(int32_t* rowBytes, int32_t* rows) const {
  if (rowBytes)
    *rowBytes = meshCells_ ? meshRowBytes_ : 0;
  if (rows)
    *rows = meshCells_ ? meshRows_ : 0;
  return meshCells_.get();
}

void ZPOperatorView::FreeMeshBitmap() {
  meshCells_.reset();
  meshRowBytes_ = 0;
  meshRows_ = 0;
}

void ZPOperatorView::Update_Mesh_Bitmap() {
  ZPOperator* op = GetDisplayOperator(nullptr);
  if (!op || op->GetMeshEdges().empty()) {
    FreeMeshBitmap();
    SetShowMesh(false);
    return;
  }
  KWTimeValue time{0.0, 0.0};
  if (ZPRouteDesc* route = GetRoute())
    time = {route->GetCurrentFrame(), route->GetFrameRate()};
  ZPOutputMetrics metrics;
  op->GetOutputMetrics(&metrics, ZPInputParams(time));
  KWNativeBitmap* display = GetDisplayBitmap();
  if (!display || display->width < 1 || display->height < 1)
    return;
  const int32_t width = display->width;
  const int32_t height = display->height;
  const bool antialiased = (MeshFlags() & kPrefAntiAliasMesh) != 0;
  const int32_t rowBytes = antialiased ? width : (width + 7) >> 3;

  const MLMatrix33& docToView = GetDoctoViewMatrix();
  const bool sameSize = meshCells_ && meshRowBytes_ == rowBytes && meshRows_ == height;
  if (sameSize && meshAntialiased_ == antialiased && !meshDirty_ && docToView == meshMatrix_)
    return;
  const size_t bytes = static_cast<size_t>(rowBytes) * static_cast<size_t>(height);
  if (!sameSize) {
    FreeMeshBitmap();
    meshCells_.reset(new (std::nothrow) uint8_t[bytes]);
    // Without the memory no mesh is drawn; the image stays as it is.
    if (!meshCells_)
      return;
    meshRowBytes_ = rowBytes;
    meshRows_ = height;
  }
  meshAntialiased_ = antialiased;
  std::memset(meshCells_.get(), 0, bytes);
  meshDirty_ = 0;

  const double docWidth = metrics.width;
  const double docHeight = metrics.height;
  for (const ZPOperator::MeshEdge& edge : op->GetMeshEdges()) {
    double x1 = edge.x1 * docWidth;
    double y1 = edge.y1 * docHeight;
    double x2 = edge.x2 * docWidth;
    double y2 = edge.y2 * docHeight;
    DoctoViewCoords(&x1, &y1);
    DoctoViewCoords(&x2, &y2);
    if (!ClipLineToRectZP(&x1, &y1, &x2, &y2, 0, 0, width - 1, height - 1))
      continue;
    if (antialiased)
      DrawCoverageLine(meshCells_.get(), width, height, x1, y1, x2, y2);
    else
      DrawBitLine(meshCells_.get(), rowBytes, static_cast<int32_t>(x1), static_cast<int32_t>(y1),
                  static_cast<int32_t>(x2), static_cast<int32_t>(y2));
  }
  meshMatrix_ = docToView;
}

void ZPOperatorView::Draw_Mesh(KWRectT<int32_t>* rect) {
  if (!rect || rect->width <= 0 || rect->height <= 0)
    return;
  if (!GetShowMesh()) {
    FreeMeshBitmap();
    return;
  }
  if (IsPlaying() && !(MeshFlags() & kPrefPlayDisplayMesh))
    return;
  Update_Mesh_Bitmap();
  KWNativeBitmap* display = GetDisplayBitmap();
  if (!meshCells_ || !display)
    return;
  const int32_t pixelBytes = NativePixelBytesKW(display->depth);
  if (pixelBytes == 0)
    return;
  const bool antialiased = meshAntialiased_;
  KWRectT<int32_t> area = *rect;
  area.Intersect({0, 0, std::min(display->width, antialiased ? meshRowBytes_ : meshRowBytes_ * 8),
                  std::min(display->height, meshRows_)});
  if (area.width <= 0 || area.height <= 0)
    return;
  const uint32_t colour = MeshColor() & 0xFFFFFFu;
  const auto r = static_cast<int32_t>(colour >> 16 & 0xFF);
  const auto g = static_cast<int32_t>(colour >> 8 & 0xFF);
  const auto b = static_cast<int32_t>(colour & 0xFF);
  const int32_t bottom = area.top + area.height;
  for (int32_t y = area.top; y < bottom; ++y) {
    uint8_t* pixel = NativePixelAddressKW(display, area.left, y);
    const uint8_t* cells = meshCells_.get() + int64_t{y} * meshRowBytes_;
    if (antialiased && y + kPrefetchRows < bottom)
      PrefetchRow(NativePixelAddressKW(display, area.left, y + kPrefetchRows),
                  int64_t{area.width} * pixelBytes);
    if (!antialiased)
      PaintBitsRow(pixel, pixelBytes, cells, area.left, area.width, colour);
    else if (pixelBytes == 2)
      BlendRow16(pixel, cells + area.left, area.width, r, g, b);
    else
      BlendRow24Or32(pixel, pixelBytes, cells + area.left, area.width, r, g, b);
  }
}
