#pragma once

#include <cstdint>

struct KWNativeBitmap;

// The few immediate-mode OpenGL calls the view aids use, rasterised in software into a
// display bitmap (16, 24 or 32 bits) that stands for the current context's colour buffer.
// There is no OpenGL library: the names and their arguments are OpenGL's, inside namespace
// kwgl so that they never meet a real OpenGL header.
//
// Coordinates are window coordinates with y counted from the bottom of the bitmap, H its
// height:
// - a vertex (x, y) of a line or a point lies on column floor(x) and row floor(H − y) of the
//   bitmap, so that (x, H) is the top row; a line is drawn from its first vertex up to, not
//   including, its second (the last pixel of a GL_LINES segment belongs to the next segment);
// - pixel rectangles (glDrawPixels, glRecti) cover window areas: window pixel (x, y) is the
//   bitmap's column x and row H − 1 − y.
// Calls without a current target do nothing. The target is per thread.
namespace kwgl {

using GLenum = uint32_t;
using GLint = int32_t;
using GLsizei = int32_t;
using GLfloat = float;
using GLushort = uint16_t;

inline constexpr GLenum GL_POINTS = 0x0000;
inline constexpr GLenum GL_LINES = 0x0001;
inline constexpr GLenum GL_LINE_STIPPLE = 0x0B24;
inline constexpr GLenum GL_UNSIGNED_BYTE = 0x1401;
inline constexpr GLenum GL_RGB = 0x1907;

// Colour components are clamped to [0, 1] and stored as round(c × 255).
void glColor3f(GLfloat red, GLfloat green, GLfloat blue);
// Every width draws one pixel wide; kept for the callers' state.
void glLineWidth(GLfloat width);
// Bit i of `pattern` (counted along each line, one bit per pixel, `factor` pixels a bit)
// says whether the line's i-th pixel is drawn, while GL_LINE_STIPPLE is enabled.
void glLineStipple(GLint factor, GLushort pattern);
void glEnable(GLenum capability);
void glDisable(GLenum capability);
// GL_LINES (pairs of vertices) or GL_POINTS; another mode draws nothing until glEnd.
void glBegin(GLenum mode);
void glVertex2i(GLint x, GLint y);
void glVertex2f(GLfloat x, GLfloat y);
void glVertex2d(double x, double y);
void glEnd();
// The lower-left corner of the next glDrawPixels.
void glRasterPos2i(GLint x, GLint y);
// `width` × `height` pixels of GL_RGB, GL_UNSIGNED_BYTE data, rows bottom to top, each row
// padded to a multiple of 4 bytes (the default unpack alignment); other formats draw nothing.
void glDrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels);
// The window rectangle between the two corners, in the current colour.
void glRecti(GLint x1, GLint y1, GLint x2, GLint y2);

}  // namespace kwgl

// Makes `bitmap` the current target of this thread's kwgl calls, with the default state
// (colour white, stipple off, pattern 0xFFFF), for as long as it lives; the previous target
// and its state come back afterwards. Not owning.
class KWGLTarget {
 public:
  explicit KWGLTarget(KWNativeBitmap* bitmap);
  ~KWGLTarget();
  KWGLTarget(const KWGLTarget&) = delete;
  KWGLTarget& operator=(const KWGLTarget&) = delete;

  struct State;

 private:
  State* previous_;
  State* own_;
};
