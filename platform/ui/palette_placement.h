#pragma once

#include <cstdint>
#include <vector>

#include "platform/kw/rect.h"

// Where a floating palette opens the first time, and where the picture goes when palettes
// already cover it: the one place that decides both, from rectangles alone, so that a table of
// screens and open palettes tests it without a window. Every rectangle is on the screen and
// holds a window's frame (title bar and borders), not only its inside.

// What a palette's first place is chosen among.
struct KWPaletteRoom {
  // The screen's usable area (without panels), and the main window's client area on it.
  KWRectT<int32_t> screen;
  KWRectT<int32_t> main;
  // The picture the user works on, with a little room around it; empty while none shows.
  KWRectT<int32_t> picture;
  // What a new palette keeps off: the frames of the palettes open, the main window's title
  // and menu bars.
  std::vector<KWRectT<int32_t>> taken;
  // A title bar's height: where no place is clear, no title bar is hidden.
  int32_t titleBar = 0;
};

// The frame of a palette `width` x `height` (frame included) opened in `room`. Tool palettes
// go along the main window's right edge from its top, column by column, a wide one (the
// timeline) along its bottom edge, none over another: beside the picture where the main window
// or the rest of the screen has room; else still off the picture, over the least of the other
// palettes and none of their title bars nor the main window's bars; else where it hides the
// least of the picture, else where it hides the least of the other palettes, never off the
// screen.
KWRectT<int32_t> PlacePaletteKW(const KWPaletteRoom& room, int32_t width, int32_t height);

// Whether a palette `width` wide goes along the bottom edge rather than the right one in a
// main window `mainWidth` wide: wider than two fifths of it, or than a column of palettes.
bool IsWidePaletteKW(int32_t width, int32_t mainWidth);

// Where `picture` goes in `bounds` clear of the palettes' frames `taken` (all in one
// coordinate system): unchanged when nothing covers it; else the clear place nearest to it,
// centred in the room around that place, across first, then up and down. False when no place
// is clear (the picture stays where it is).
bool PlacePictureClearKW(const KWRectT<double>& picture, const KWRectT<double>& bounds,
                         const std::vector<KWRectT<double>>& taken, KWRectT<double>* place);
