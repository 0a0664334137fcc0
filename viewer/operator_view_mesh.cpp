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
#include "display/display_kernels.h"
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

// The groups of eight coverage cells a row's lines wrote: bit g of a row's words stands for
// cells 8g … 8g + 7.
struct CoverageGroups {
  uint64_t* bits;
  int32_t words;
  void Mark(int64_t row, int64_t column) const {
    const int64_t group = column >> 3;
    bits[row * words + (group >> 6)] |= uint64_t{1} << (group & 63);
  }
};

// A segment along a row or a column (slope 0): every step lands at the same position across
// it, so the two cells of each step hold the same two values all along, the steps' cells
// `from` … `to` along the line (those inside the bitmap) are filled at once, and the
// groups they wrote are marked as the stepping marks them. The groups come by value, so that
// the cells' stores cannot alias them and they stay in registers.
void DrawLevelCoverageLine(uint8_t* cells, CoverageGroups groups, int32_t width,
                           bool xMajor, double c, int32_t minorLimit, int32_t from, int32_t to,
                           int32_t majorLimit) {
  if (!(c >= 0.0) || c >= minorLimit)
    return;
  from = std::max(from, 0);
  to = std::min(to, majorLimit - 1);
  if (from > to)
    return;
  const auto t = static_cast<int32_t>(c);
  const double f = c - t;
  const auto near = static_cast<uint8_t>((1.0 - f) * 255.0);
  const auto far = static_cast<uint8_t>(f * 255.0);
  const bool second = t < minorLimit - 1;
  if (xMajor) {
    // Along row t (and the next): one run of cells and one run of groups in each.
    for (int32_t row = t; row <= t + (second ? 1 : 0); ++row) {
      std::memset(cells + int64_t{row} * width + from, row == t ? near : far,
                  static_cast<size_t>(to - from + 1));
      for (int32_t group = from >> 3; group <= to >> 3; ++group)
        groups.Mark(row, int64_t{group} << 3);
    }
    return;
  }
  // Down column t (and the next): the same two cells in every row.
  const bool nextGroup = second && ((t + 1) & 7) == 0;
  for (int32_t row = from; row <= to; ++row) {
    uint8_t* cell = cells + int64_t{row} * width + t;
    cell[0] = near;
    if (second)
      cell[1] = far;
    groups.Mark(row, t);
    if (nextGroup)
      groups.Mark(row, t + 1);
  }
}

// The steps of a sloped segment, four at a time: the positions across it and the two shares of
// each step are worked out as lanes (the same double operations as one step at a time, so the
// same values), then each step stores its cells and marks its groups. Past the last step the
// lanes go unused; every position lies within a few pixels of the bitmap, so converting them
// is defined.
ZP_ROW_CLONES void StepCoverageLine(uint8_t* __restrict cells, uint64_t* __restrict bits,
                                    int32_t words, int32_t width, bool xMajor, int32_t first,
                                    int32_t step, int32_t steps, double other, double slope,
                                    double direction, int32_t majorLimit, int32_t minorLimit) {
  typedef double Doubles __attribute__((vector_size(32)));
  typedef int32_t Ints __attribute__((vector_size(16)));
  const CoverageGroups groups{bits, words};
  const int32_t stride = xMajor ? 1 : width;  // along the line
  const int32_t across = xMajor ? width : 1;  // to the next cell across it
  int64_t markedRow = -1;
  int64_t markedGroup = -1;
  for (int32_t k0 = 0; k0 <= steps; k0 += 4) {
    const auto base = static_cast<double>(k0);
    const Doubles k = {base, base + 1.0, base + 2.0, base + 3.0};
    const Doubles c = other + slope * (direction * k);
    const Ints whole = __builtin_convertvector(c, Ints);
    const Doubles f = c - __builtin_convertvector(whole, Doubles);
    const Ints nearShare = __builtin_convertvector((1.0 - f) * 255.0, Ints);
    const Ints farShare = __builtin_convertvector(f * 255.0, Ints);
    const int32_t lanes = std::min(4, steps - k0 + 1);
    for (int32_t i = 0; i < lanes; ++i) {
      const int32_t major = first + step * (k0 + i);
      if (major < 0 || major >= majorLimit)
        continue;
      // Below 0 (rounding at the clipped edge) the cell is outside; from 0 up truncation is
      // the floor.
      if (!(c[i] >= 0.0) || c[i] >= minorLimit)
        continue;
      const int32_t t = whole[i];
      uint8_t* cell = cells + int64_t{t} * across + int64_t{major} * stride;
      cell[0] = static_cast<uint8_t>(nearShare[i]);
      const bool second = t < minorLimit - 1;
      if (second)
        cell[across] = static_cast<uint8_t>(farShare[i]);
      // Consecutive steps mostly fall in the group marked last: marked once.
      const int64_t row = xMajor ? t : major;
      const int64_t group = (xMajor ? major : t) >> 3;
      if (row != markedRow || group != markedGroup) {
        groups.Mark(row, group << 3);
        if (xMajor && row + 1 < minorLimit)
          groups.Mark(row + 1, group << 3);
        markedRow = row;
        markedGroup = group;
      }
      // Across a row the second cell may start the next group.
      if (!xMajor && second && ((t + 1) & 7) == 0)
        groups.Mark(row, t + 1);
    }
  }
}

// The coverage of one antialiased segment: along its longer axis one step per whole pixel from
// the first end point towards the second; each step sets the two cells across the exact
// position to their shares of 255. Cells are overwritten, so where lines cross the later wins.
void DrawCoverageLine(uint8_t* cells, const CoverageGroups& groups, int32_t width,
                      int32_t height, double x1, double y1, double x2, double y2) {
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
  const auto step = static_cast<int32_t>(direction);
  if (slope == 0.0) {
    DrawLevelCoverageLine(cells, groups, width, xMajor, other, minorLimit,
                          step > 0 ? first : first - steps, step > 0 ? first + steps : first,
                          majorLimit);
    return;
  }
  StepCoverageLine(cells, groups.bits, groups.words, width, xMajor, first, step, steps, other,
                   slope, direction, majorLimit, minorLimit);
}

// Zeroes the cells of a row's marked groups and the marks. Every group but perhaps the row's
// last lies wholly inside it and is cleared with one store.
void ClearMarkedGroups(uint8_t* row, uint64_t* bits, int32_t words, int32_t rowBytes) {
  const int32_t whole = rowBytes >> 3;
  for (int32_t w = 0; w < words; ++w) {
    for (uint64_t set = bits[w]; set != 0; set &= set - 1) {
      const int32_t group = w * 64 + __builtin_ctzll(set);
      uint8_t* cells = row + int64_t{group} * 8;
      if (group < whole) {
        constexpr uint64_t kNone = 0;
        std::memcpy(cells, &kNone, sizeof kNone);
      } else {
        std::fill(cells, row + rowBytes, uint8_t{0});
      }
    }
    bits[w] = 0;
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

// Calls visit(first, end) for the cells of every marked group of a row that lie inside the
// columns left … right − 1, in order.
template <class Visit>
void ForEachGroup(const uint64_t* bits, int32_t words, int32_t left, int32_t right,
                  Visit&& visit) {
  for (int32_t w = 0; w < words; ++w)
    for (uint64_t set = bits[w]; set != 0; set &= set - 1) {
      const int32_t first = (w * 64 + __builtin_ctzll(set)) * 8;
      const int32_t from = std::max(first, left);
      const int32_t to = std::min(first + 8, right);
      if (from < to)
        visit(from, to);
    }
}

// The marked groups of a 32-bit display row inside columns left … right − 1. A whole group's
// eight pixels are blended by its eight cells as plain lane arithmetic (a lane whose cell is 0
// blends by 0 and keeps its value), so that a group costs a few vector operations rather than
// a blend a pixel. The fourth byte of every pixel is kept. (Written out here rather than
// through ForEachGroup: the helpers would not be built for the clone's instruction set.)
ZP_ROW_CLONES void BlendGroupsRow32(uint8_t* __restrict row, const uint8_t* __restrict cells,
                                    const uint64_t* bits, int32_t words, int32_t left,
                                    int32_t right, int32_t r, int32_t g, int32_t b) {
  typedef int32_t Lanes __attribute__((vector_size(32)));
  typedef uint32_t Unsigned __attribute__((vector_size(32)));
  const Unsigned kPlaces = {0, 8, 16, 24, 0, 8, 16, 24};
  for (int32_t w = 0; w < words; ++w)
    for (uint64_t set = bits[w]; set != 0; set &= set - 1) {
      const int32_t first = (w * 64 + __builtin_ctzll(set)) * 8;
      uint8_t* pixel = row + int64_t{first} * 4;
      if (first < left || first + 8 > right) {
        const int32_t from = std::max(first, left);
        const int32_t to = std::min(first + 8, right);
        for (int32_t x = from; x < to; ++x)
          if (cells[x] != 0)
            BlendPixel24Or32(row + int64_t{x} * 4, cells[x], r, g, b);
        continue;
      }
      uint64_t covered;
      std::memcpy(&covered, cells + first, sizeof covered);
      // A group whose cells are all 0 (a line's far cells on a whole pixel) keeps its pixels.
      if (covered == 0)
        continue;
      // Cell i is byte i of the little-endian word: lanes 0-3 take it from the low half, 4-7
      // from the high half, each shifted down by its place.
      const auto low = static_cast<uint32_t>(covered);
      const auto high = static_cast<uint32_t>(covered >> 32);
      const Unsigned halves = {low, low, low, low, high, high, high, high};
      const Lanes a = __builtin_convertvector((halves >> kPlaces) & 0xFF, Lanes);
      Lanes p;
      std::memcpy(&p, pixel, sizeof p);
      const Lanes blue = p & 0xFF;
      const Lanes green = p >> 8 & 0xFF;
      const Lanes red = p >> 16 & 0xFF;
      // The shift of a negative product rounds towards minus infinity, as Blend's does.
      const Lanes outBlue = blue + ((a * (b - blue)) >> 8);
      const Lanes outGreen = green + ((a * (g - green)) >> 8);
      const Lanes outRed = red + ((a * (r - red)) >> 8);
      const Lanes out =
          (p & static_cast<int32_t>(0xFF000000u)) | outRed << 16 | outGreen << 8 | outBlue;
      std::memcpy(pixel, &out, sizeof out);
    }
}

// The mesh touches a few pixels of every row, far apart: fetched one by one, each would be a
// cache miss of its own. The covered pixels of the row a few lines ahead are asked for
// instead, so that memory brings them in while this row is blended; the display's other lines
// are never fetched.
constexpr int32_t kPrefetchRows = 4;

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
  meshGroups_.reset();
  meshGroupWords_ = 0;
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
  // The coverage cells' groups: the cells a previous drawing marked are cleared alone.
  const int32_t groupWords = antialiased ? (((rowBytes + 7) >> 3) + 63) >> 6 : 0;
  const size_t groupCount = static_cast<size_t>(groupWords) * static_cast<size_t>(height);
  if (sameSize && meshAntialiased_ && antialiased && meshGroups_ && meshGroupWords_ == groupWords) {
    uint8_t* cells = meshCells_.get();
    for (int32_t y = 0; y < height; ++y)
      ClearMarkedGroups(cells + int64_t{y} * rowBytes,
                        meshGroups_.get() + static_cast<size_t>(y) * groupWords, groupWords,
                        rowBytes);
  } else {
    std::memset(meshCells_.get(), 0, bytes);
    meshGroups_.reset();
    meshGroupWords_ = 0;
    if (antialiased) {
      meshGroups_.reset(new (std::nothrow) uint64_t[groupCount]());
      // Without the memory no mesh is drawn, as without the cells.
      if (!meshGroups_) {
        FreeMeshBitmap();
        return;
      }
      meshGroupWords_ = groupWords;
    }
  }
  meshAntialiased_ = antialiased;
  meshDirty_ = 0;
  const CoverageGroups groups{meshGroups_.get(), meshGroupWords_};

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
      DrawCoverageLine(meshCells_.get(), groups, width, height, x1, y1, x2, y2);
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
  const int32_t right = area.left + area.width;
  if (antialiased && meshGroups_) {
    // Only the groups of cells a line wrote; the rest of the display is never touched.
    const auto groupsOf = [this](int32_t y) {
      return meshGroups_.get() + static_cast<size_t>(y) * meshGroupWords_;
    };
    for (int32_t y = area.top; y < bottom; ++y) {
      uint8_t* row = NativePixelAddressKW(display, 0, y);
      const uint8_t* cells = meshCells_.get() + int64_t{y} * meshRowBytes_;
      if (y + kPrefetchRows < bottom) {
        uint8_t* ahead = NativePixelAddressKW(display, 0, y + kPrefetchRows);
        ForEachGroup(groupsOf(y + kPrefetchRows), meshGroupWords_, area.left, right,
                     [&](int32_t from, int32_t to) {
                       __builtin_prefetch(ahead + int64_t{from} * pixelBytes, 1);
                       __builtin_prefetch(ahead + int64_t{to} * pixelBytes - 1, 1);
                     });
      }
      if (pixelBytes == 4) {
        BlendGroupsRow32(row, cells, groupsOf(y), meshGroupWords_, area.left, right, r, g, b);
        continue;
      }
      ForEachGroup(groupsOf(y), meshGroupWords_, area.left, right, [&](int32_t from, int32_t to) {
        uint8_t* pixel = row + int64_t{from} * pixelBytes;
        if (pixelBytes == 2)
          BlendRow16(pixel, cells + from, to - from, r, g, b);
        else
          BlendRow24Or32(pixel, pixelBytes, cells + from, to - from, r, g, b);
      });
    }
    return;
  }
  for (int32_t y = area.top; y < bottom; ++y) {
    uint8_t* pixel = NativePixelAddressKW(display, area.left, y);
    const uint8_t* cells = meshCells_.get() + int64_t{y} * meshRowBytes_;
    if (!antialiased)
      PaintBitsRow(pixel, pixelBytes, cells, area.left, area.width, colour);
    else if (pixelBytes == 2)
      BlendRow16(pixel, cells + area.left, area.width, r, g, b);
    else
      BlendRow24Or32(pixel, pixelBytes, cells + area.left, area.width, r, g, b);
  }
}
