#pragma once

#include <cstdint>
#include <string>

#include "core/kw_color.h"

struct KWCustomEvent;
struct KWItem;
struct KWNativeBitmap;

// Custom gadgets the platform does not have, for palettes of the engine and of plug-ins: a
// multi-row label/value list, two colour swatches, stepping arrows, a time range bar, a
// drag-to-change number field and a label. A palette adds one with the custom-function tag;
// the platform then calls the function with every life-cycle, drawing and pointer event of the
// item. Each function answers 1, also for codes it ignores, and 0 only when it cannot allocate
// its data at create (or, for the time bar, sized), which refuses the item.
//
// Everything here runs on the main thread, from the platform's event dispatch.

int32_t InfoCustomFunc(KWCustomEvent* event);
// The packed swatch: an 8-bit colour 0x00RRGGBB.
int32_t ColorCustomFunc(KWCustomEvent* event);
// The float swatch: a KWFloatRGB with alpha; a release opens the colour picker.
int32_t ColorCustomFuncNew(KWCustomEvent* event);
// The platform's label, unchanged.
int32_t LabelCustomFunc(KWCustomEvent* event);
// Steps the value of a target item: the item whose id is the arrows' user word, or the item
// they were placed relative to.
int32_t ArrowsCustomFunc(KWCustomEvent* event);
// A frame range [intMin, intMax] within `count` frames, with a span limit (intValue) and a
// position marker (position, -1 none); the user word points to the frame rate (30 when null).
int32_t TimeBarCustomFunc(KWCustomEvent* event);
// A number dragged sideways, or typed through the numeric entry of the channel its user word
// points to.
int32_t MoveCustomFunc(KWCustomEvent* event);

// Rows of the info list.
inline constexpr int32_t kInfoRows = 40;
// Row flags.
inline constexpr uint32_t kInfoRowChanged = 0x01;
inline constexpr uint32_t kInfoFirstColumn = 0x02;
inline constexpr uint32_t kInfoSecondColumn = 0x04;  // on the line of the row before
inline constexpr uint32_t kInfoFirstOfThree = 0x08;
inline constexpr uint32_t kInfoMiddleColumn = 0x10;  // on the line of the row before
inline constexpr uint32_t kInfoLastColumn = 0x20;    // on the line of the row before
inline constexpr uint32_t kInfoCentred = 0x40;
inline constexpr uint32_t kInfoRightAligned = 0x80;
// The longest row text; longer formatted texts are cut.
inline constexpr size_t kInfoRowChars = 255;

// Sets row `row` (0 .. 39) of the current palette's info gadget to the formatted text and
// `flags`, marking it changed when its text differs; a null format empties the row (marked
// changed). Nothing happens for a missing gadget, one that is not an info list, or another row.
// The gadget is not redrawn: the caller updates it (UpdateGadgetKW).
void SetInfoGadgetState(uint32_t gadget, int32_t row, uint32_t flags, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The same with the format of string `stringId`; a string without text empties the row.
void SetInfoGadgetState(uint32_t gadget, int32_t row, uint32_t flags, uint32_t stringId, ...);

// Sets a swatch of the current palette: a float swatch takes the four components unless red,
// green and blue are all unchanged; a packed swatch takes the rounded 8-bit components unless
// they are unchanged. Only a changed swatch is redrawn. Missing gadgets are ignored.
void SetColorGadgetState(uint32_t gadget, const KWFloatRGB* colour);
// 0x00RRGGBB forms; both give alpha 1.
void SetColorGadgetState(uint32_t gadget, uint32_t rgb);
void SetColorGadgetState(uint32_t gadget, KWLONGCOLOR rgb);
// The swatch's colour with alpha 1; a missing gadget leaves `colour` untouched.
void GetColorGadgetState(uint32_t gadget, KWFloatRGB* colour);
// The swatch's colour packed with truncated components (0 for a missing gadget).
uint32_t GetColorGadgetState(uint32_t gadget);

// The custom data of the gadgets, for plug-ins that fill them through GetCustomStructKW.
struct InfoGadgetData {
  char* texts[kInfoRows];  // owned, null for an empty row
  uint32_t flags[kInfoRows];
};
struct ColorGadgetData {
  uint32_t rgb;
  int32_t border;
};
// Marks a float swatch in KWItem::customKind.
inline constexpr uint32_t kFloatColorGadgetKind = 0x1234;
struct FloatColorGadgetData {
  KWFloatRGB colour;
  int32_t border;
};
struct TimeBarData {
  KWNativeBitmap* strip;  // owned; null while the bar has no room
  int32_t mode;           // kTimeBarDrag*
  int32_t margin;
  // Captured at the press.
  int32_t pressX;
  int32_t start;
  int32_t end;
  int32_t startPixel;
  int32_t endPixel;
};
struct MoveGadgetData {
  double min;
  double max;
  double step;
  int32_t digits;
  char suffix[2];
};

// The maths of the gadgets, free of any item or drawing.

// Info list: where a row's text goes. `left` and `right` bound its span, `top` its line.
struct InfoRowPlace {
  int32_t left;
  int32_t right;
  int32_t top;
};
// Lays out every row: `user` is the item's user word (first and middle column widths in
// average characters, low byte and second byte); `standardHeight` the style's gadget height
// (an item of exactly that height starts one line higher).
void LayoutInfoRows(const uint32_t* flags, int32_t itemWidth, int32_t itemHeight, uintptr_t user,
                    int32_t charWidth, int32_t charHeight, int32_t standardHeight,
                    InfoRowPlace* places);
// The x of a text `textWidth` pixels wide in its span, after the row's alignment flags.
int32_t InfoTextX(const InfoRowPlace& place, uint32_t flags, int32_t textWidth);

// Swatches: components clamped to 0 .. 1 (NaN as 0), then packed into 0x00RRGGBB rounded
// (c × 255 + 0.5) or truncated (c × 255); and unpacked (each byte ÷ 255, alpha 1).
uint32_t PackColorRounded(const KWFloatRGB& colour);
uint32_t PackColorTruncated(const KWFloatRGB& colour);
KWFloatRGB UnpackColor(uint32_t rgb);

// Arrows: the width of size class 1 from the style's gadget extent; the step of a release at
// `x` in an item `width` wide (±1, × 100 with modifier 0x2, × 10 with 0x4); the change of a
// drag; and the value clamped to the limits (a real-number target uses its real limits, other
// targets their integer limits) with the integer value rounded half away from zero.
int32_t ArrowsWidth(int32_t gadgetExtent);
double ArrowsReleaseStep(int32_t x, int32_t width, uint32_t modifiers);
double ArrowsDragDelta(int32_t dx, bool realTarget, uint32_t modifiers);
void ApplyArrowsValue(KWItem& target, double value);
// The triangle height d of an item `height` tall (odd, at least 1); each triangle is
// (d + 1) / 2 pixels wide.
int32_t ArrowsTriangleHeight(int32_t height);

// Time bar.
inline constexpr int32_t kTimeBarDragNone = 0;
inline constexpr int32_t kTimeBarDragRange = 1;
inline constexpr int32_t kTimeBarDragStart = 2;
inline constexpr int32_t kTimeBarDragEnd = 3;
inline constexpr int32_t kTimeBarStripHeight = 9;
struct TimeBarGeometry {
  int32_t lastFrame;   // c: count − 1, at least 1
  int32_t barWidth;    // W: item width − 2 × margin; no bar when it is 0 or less
  int32_t startPixel;  // s, in strip coordinates
  int32_t endPixel;    // e, at least s
};
TimeBarGeometry GetTimeBarGeometry(int32_t count, int32_t itemWidth, int32_t margin,
                                   int32_t start, int32_t end);
// The strip x of a frame.
int32_t TimeBarFramePixel(const TimeBarGeometry& geometry, int32_t frame);
// The drag a press at strip x `m` starts.
int32_t TimeBarHitMode(int32_t m, int32_t startPixel, int32_t endPixel);
// A drag to strip x `m`: the new start and end. `span` is the longest allowed range in
// frames (0 or less: no limit).
struct TimeBarRange {
  int32_t start;
  int32_t end;
};
TimeBarRange TimeBarDrag(const TimeBarGeometry& geometry, int32_t mode, const TimeBarData& press,
                         int32_t m, int32_t start, int32_t end, int32_t span);

// Move field: the value after a drag of `dx` (clamped to the limits); the text it shows.
double MoveFieldDrag(double value, int32_t dx, double step, double min, double max);
std::string MoveFieldText(const std::string& label, double value, int32_t intValue,
                          const MoveGadgetData* data);
