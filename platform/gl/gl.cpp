/*
 * Draws points, lines, rectangles and RGB pixel blocks in software straight into a KWNativeBitmap,
 * with the drawing state kept in a per-thread record. A KWGLTarget puts its own State in tCurrent
 * and its destructor puts the previous one back, so targets nest and must end in reverse order, on
 * the thread that made them. Between glBegin and glEnd, vertices go through Vertex, which plots
 * points at once and pairs up line ends for Line. All drawing ends in Plot, which clips to the
 * bitmap.
 */
#include "platform/gl/gl.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/kw/native_bitmap.h"

struct KWGLTarget::State {
  KWNativeBitmap* bitmap = nullptr;
  uint32_t colour = 0xFFFFFF;
  float lineWidth = 1.0F;
  kwgl::GLint stippleFactor = 1;
  kwgl::GLushort stipplePattern = 0xFFFF;
  bool stipple = false;
  // The primitive being built, while inside glBegin/glEnd; -1 outside.
  int64_t mode = -1;
  // Set while the first vertex of a GL_LINES pair waits for its partner; pendingX and pendingY
  // mean something only then.
  bool havePending = false;
  double pendingX = 0.0;
  double pendingY = 0.0;
  kwgl::GLint rasterX = 0;
  kwgl::GLint rasterY = 0;
};

namespace {

thread_local KWGLTarget::State* tCurrent = nullptr;

// The bitmap's pixel of a window-space vertex (see gl.h), as a top-down row.
int64_t VertexColumn(double x) { return static_cast<int64_t>(std::floor(x)); }
int64_t VertexRow(const KWNativeBitmap* b, double y) {
  // With a height of 100, y = 100 gives row 0 and y = 0.5 gives row 99, while y = 0 gives row 100,
  // which Plot drops.
  return static_cast<int64_t>(std::floor(b->height - y));
}

// The bound keeps the conversions to int64_t defined and the products in Line, at most about 2e9 ×
// 2e9 = 4e18, within range.
bool Finite(double v) { return std::isfinite(v) && std::fabs(v) < 1e9; }

// Coordinates arrive as 64-bit values so that the range test comes before the narrowing to
// int32_t.
void Plot(KWNativeBitmap* b, int64_t x, int64_t row, uint32_t colour) {
  if (x < 0 || row < 0 || x >= b->width || row >= b->height)
    return;
  SetNativePixelKW(b, static_cast<int32_t>(x), static_cast<int32_t>(row), colour);
}

// A line from the first vertex up to, not including, the second, stepping one pixel along
// the major axis; the stipple counter starts again with each segment.
void Line(KWGLTarget::State& s, double x0, double y0, double x1, double y1) {
  if (!Finite(x0) || !Finite(y0) || !Finite(x1) || !Finite(y1))
    return;
  const int64_t c0 = VertexColumn(x0);
  const int64_t r0 = VertexRow(s.bitmap, y0);
  const int64_t c1 = VertexColumn(x1);
  const int64_t r1 = VertexRow(s.bitmap, y1);
  const int64_t steps = std::max(std::llabs(c1 - c0), std::llabs(r1 - r0));
  const int64_t factor = std::max<kwgl::GLint>(1, s.stippleFactor);
  // When both ends fall on the same pixel, steps is 0: nothing is drawn and the divisions by steps
  // are never reached.
  for (int64_t i = 0; i < steps; ++i) {
    // With factor 2 and pattern 0x0003, pixels 0 to 3 are drawn, 4 to 31 are skipped, and the
    // pattern repeats from 32.
    if (s.stipple && ((s.stipplePattern >> ((i / factor) % 16)) & 1) == 0)
      continue;
    // From column 0, row 0 to column 4, row 2 this visits (0,0), (1,0), (2,1) and (3,1).
    const int64_t c = c0 + (c1 - c0) * i / steps;
    const int64_t r = r0 + (r1 - r0) * i / steps;
    Plot(s.bitmap, c, r, s.colour);
  }
}

void Vertex(double x, double y) {
  KWGLTarget::State* s = tCurrent;
  if (!s || s->mode < 0)
    return;
  if (s->mode == kwgl::GL_POINTS) {
    if (Finite(x) && Finite(y))
      Plot(s->bitmap, VertexColumn(x), VertexRow(s->bitmap, y), s->colour);
    return;
  }
  if (s->mode != kwgl::GL_LINES)
    return;
  if (!s->havePending) {
    s->pendingX = x;
    s->pendingY = y;
    s->havePending = true;
    return;
  }
  // Cleared so that a third vertex opens a new pair instead of continuing from the second.
  s->havePending = false;
  Line(*s, s->pendingX, s->pendingY, x, y);
}

uint8_t Component(float c) {
  // Written as a negated test so that NaN also becomes 0.
  if (!(c > 0.0F))
    return 0;
  if (c >= 1.0F)
    return 255;
  return static_cast<uint8_t>(std::lround(c * 255.0F));
}

}  // namespace

KWGLTarget::KWGLTarget(KWNativeBitmap* bitmap) : previous_(tCurrent), own_(new State) {
  own_->bitmap = bitmap;
  // A null bitmap makes this thread's calls do nothing, even when an outer target exists, until
  // this object is destroyed.
  tCurrent = bitmap ? own_ : nullptr;
}

KWGLTarget::~KWGLTarget() {
  tCurrent = previous_;
  delete own_;
}

namespace kwgl {

void glColor3f(GLfloat red, GLfloat green, GLfloat blue) {
  if (KWGLTarget::State* s = tCurrent)
    s->colour = uint32_t{Component(red)} << 16 | uint32_t{Component(green)} << 8 |
                Component(blue);
}

void glLineWidth(GLfloat width) {
  if (KWGLTarget::State* s = tCurrent)
    s->lineWidth = width;
}

void glLineStipple(GLint factor, GLushort pattern) {
  if (KWGLTarget::State* s = tCurrent) {
    s->stippleFactor = std::clamp(factor, 1, 256);
    s->stipplePattern = pattern;
  }
}

void glEnable(GLenum capability) {
  if (KWGLTarget::State* s = tCurrent; s && capability == GL_LINE_STIPPLE)
    s->stipple = true;
}

void glDisable(GLenum capability) {
  if (KWGLTarget::State* s = tCurrent; s && capability == GL_LINE_STIPPLE)
    s->stipple = false;
}

void glBegin(GLenum mode) {
  if (KWGLTarget::State* s = tCurrent) {
    // The 64-bit field holds every GLenum value as non-negative, so none can be mistaken for the
    // -1 that means outside.
    s->mode = mode;
    s->havePending = false;
  }
}

void glVertex2i(GLint x, GLint y) { Vertex(x, y); }
void glVertex2f(GLfloat x, GLfloat y) { Vertex(x, y); }
void glVertex2d(double x, double y) { Vertex(x, y); }

void glEnd() {
  if (KWGLTarget::State* s = tCurrent) {
    s->mode = -1;
    s->havePending = false;
  }
}

void glRasterPos2i(GLint x, GLint y) {
  if (KWGLTarget::State* s = tCurrent) {
    s->rasterX = x;
    s->rasterY = y;
  }
}

void glDrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type,
                  const void* pixels) {
  KWGLTarget::State* s = tCurrent;
  if (!s || !pixels || width <= 0 || height <= 0 || format != GL_RGB || type != GL_UNSIGNED_BYTE)
    return;
  // A row of 5 pixels has 15 bytes and is rounded up to 16.
  const int64_t rowBytes = (int64_t{width} * 3 + 3) / 4 * 4;
  const auto* data = static_cast<const uint8_t*>(pixels);
  KWNativeBitmap* b = s->bitmap;
  for (int64_t r = 0; r < height; ++r) {
    const int64_t row = int64_t{b->height} - 1 - (int64_t{s->rasterY} + r);
    if (row < 0 || row >= b->height)
      continue;
    const uint8_t* p = data + r * rowBytes;
    for (int64_t c = 0; c < width; ++c, p += 3)
      Plot(b, s->rasterX + c, row, uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
  }
}

void glRecti(GLint x1, GLint y1, GLint x2, GLint y2) {
  KWGLTarget::State* s = tCurrent;
  if (!s)
    return;
  KWNativeBitmap* b = s->bitmap;
  // The corners may come in either order. Clipping the bounds first keeps the loops within the
  // bitmap however large the rectangle is; the upper bounds are exclusive, so x from 2 to 5 fills
  // columns 2, 3 and 4.
  const int64_t left = std::max<int64_t>(0, std::min(x1, x2));
  const int64_t right = std::min<int64_t>(b->width, std::max(x1, x2));
  const int64_t bottom = std::max<int64_t>(0, std::min(y1, y2));
  const int64_t top = std::min<int64_t>(b->height, std::max(y1, y2));
  for (int64_t y = bottom; y < top; ++y)
    for (int64_t x = left; x < right; ++x)
      Plot(b, x, b->height - 1 - y, s->colour);
}

}  // namespace kwgl
