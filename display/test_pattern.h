#pragma once

#include <cstdint>

class DisplayRenderer;
struct KWNativeBitmap;

// Test patterns of a view LUT: known signals composed in a display bitmap through a display
// renderer set up for source maximum 255, so that the LUT can be judged on them.
enum ZPTestPatternMode : int32_t {
  kTestPatternOff = 0,
  kTestPatternRamps = 1,
  kTestPatternPatterns = 2,
  kTestPatternSolidColor = 3,
};

// Below these sizes the patterns' geometry has no room (a ramp of no entries, cells of no
// pixels): such a view shows only the background.
inline constexpr int32_t kTestPatternMinWidth = 20;
inline constexpr int32_t kTestPatternMinHeight = 87;

// Fills rows top..bottom and columns left..right (both inclusive; the argument order is the
// platform's) of a 16, 24 or 32-bit display bitmap with a colour 0x00RRGGBB. The rectangle is
// clipped to the bitmap; other depths and null are ignored.
void FillNativeRect(KWNativeBitmap* bitmap, int32_t bottom, int32_t left, int32_t top,
                    int32_t right, uint32_t colour);

// The geometry of the two drawn patterns for a view of width w and height h.
struct ZPRampsGeometry {
  int32_t rampEntries;  // w − 19
  int32_t bandHeight;   // (h − 80) / 7, rounded to nearest
};
struct ZPPatternsGeometry {
  int32_t cell;         // a = (h − 80) / 7
  int32_t pitch;        // a + 10
  int32_t columns;      // (w − 10) / pitch
  int32_t half;         // (h − 80) / 14
  int32_t firstRow;     // (h − 7a − 60) / 2
  int32_t firstColumn;  // (w − pitch × columns + 10) / 2
};
// False (and the fields untouched) for a view below the minimum size.
bool GetRampsGeometryZP(int32_t w, int32_t h, ZPRampsGeometry* geometry);
bool GetPatternsGeometryZP(int32_t w, int32_t h, ZPPatternsGeometry* geometry);

// Seven bands of a grey ramp falling from 255 at the left, converted through the renderer,
// shown as red, green, blue, cyan, magenta, yellow and white, on the background.
void DrawRampsZP(KWNativeBitmap* bitmap, const DisplayRenderer& renderer, uint32_t background);
// Seven rows of C cells, one row per colour of the table, darkening to the left: each cell's
// left half a flat colour, its right part alternating bright and dark lines of the same
// average light.
void DrawPatternsZP(KWNativeBitmap* bitmap, const DisplayRenderer& renderer, uint32_t background);
// The whole bitmap in a colour 0x00RRGGBB mapped through the renderer.
void DrawSolidColorZP(KWNativeBitmap* bitmap, const DisplayRenderer& renderer, uint32_t colour);
// The mode's pattern (1 to 3); mode 0 and other modes draw nothing and answer 0.
int32_t DrawTestPatternZP(KWNativeBitmap* bitmap, int32_t mode, const DisplayRenderer& renderer,
                          uint32_t background, uint32_t solidColour);
