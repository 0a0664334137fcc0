#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kw/rect.h"

// Drawing into display bitmaps of our own (custom gadgets, list rows, off-screen strips):
// fills, lines, polygons, shine borders, text and tinted, faded or disabled icons, in colours
// that are either 0x00RRGGBB or style pens 0xFF0000nn. Everything but text and icons is plain
// pixel work and draws the same with or without a user interface; text and icons need a Qt
// GUI application and draw nothing without one. Text is measured through the display hooks
// (platform/kw/display_info.h), and drawn only while the text switch is on (SetTextDrawingKW),
// so that a test fixes the metrics and leaves the glyphs out. Main thread only.

struct KWBitmap;
struct KWItem;
struct KWNativeBitmap;

// A style pen: 0xFF000000 + n names entry n of the interface colour scheme.
inline constexpr uint32_t kKWPenBase = 0xFF000000u;
inline constexpr uint32_t KWPen(uint32_t n) { return kKWPenBase + n; }
inline constexpr bool IsPenKW(uint32_t colour) { return (colour & 0xFF000000u) == kKWPenBase; }

// The style pens the interface colours set.
enum KWStylePen : uint32_t {
  kKWPenWindowBackground = 1,
  kKWPenScreenBackground = 2,
  kKWPenButtonFrame = 3,
  kKWPenShineBorder = 4,
  kKWPenShadowBorder = 5,
  kKWPenHilight = 6,
  kKWPenDarkText = 7,
  kKWPenMediumText = 8,
  kKWPenLightText = 9,
  kKWPenButtonFill = 10,
  kKWPenSliderButton = 11,
  kKWPenTextEditButton = 12,
  kKWPenLabel = 14,
  kKWPenButtonHilight = 17,
};
inline constexpr int32_t kKWPenCount = 32;

// Sets or reads style pen n (0 .. kKWPenCount - 1) as 0x00RRGGBB; others are ignored or read
// as 0. The pens start as the dark built-in scheme; RefreshUIKW shows a change.
void SetStylePenKW(uint32_t pen, uint32_t rgb);
uint32_t GetStylePenKW(uint32_t pen);
// Sets every pen back to the built-in defaults.
void ResetStylePensKW();
// Redraws every open palette in the current pens.
void RefreshUIKW();

// A colour as 0x00RRGGBB: pens resolved, other colours passed through (top byte cleared).
uint32_t ResolveColorKW(uint32_t colour);
// Standard colour n: style pen n as 0x00RRGGBB.
uint32_t GetColorKW(uint32_t n);
// The environment's colour table, entries 0 .. kKWEnvColorCount - 1 (0x00RRGGBB): 0 black,
// 1 white, 2 red, 3 green, 4 blue, 5 yellow, 6 cyan, 7 magenta, 8 grey, 9 dark grey,
// 10 light grey, 11 dark red, 12 dark green, 13 the accent, 14 dark blue, 15 olive,
// 16 the key mark, 17 teal, 18 purple, 19 orange, 20 the shadow, 21 the list text,
// 22 the dimmed text, 23 the bright text, 24 the highlight. The named entries are what
// gadgets ask for by their role.
inline constexpr int32_t kKWEnvColorCount = 25;
enum KWEnvColor : int32_t {
  kKWEnvColorAccent = 13,    // cached-frame runs, the lower edge of list frames
  kKWEnvColorKeyMark = 16,   // the fill of a key box of an animatable channel
  kKWEnvColorListText = 21,  // text and outlines of list rows
  kKWEnvColorHilight = 24,   // highlighted objects, state boxes that are on
};
// Entry n of the environment's colour table; black outside it.
uint32_t GetIndexedColorKW(int32_t n);
// Each component multiplied by `factor`, rounded and clamped to 0 .. 255 (pens resolved).
uint32_t ShadeColorKW(uint32_t colour, double factor);
// The colour halfway to the window background: how disabled gadgets draw it.
uint32_t DisableColorKW(uint32_t colour);

// Fonts of text drawing.
enum KWFont : int32_t {
  kKWFontStandard = 0,
  kKWFontSmall = 1,
  kKWFontItalic = 2,
  kKWFontBold = 3,
  kKWFontBoldItalic = 4,
};

// Metrics of the platform style (the fixed style table).
enum KWStyleMetric : int32_t {
  kKWMetricGadgetSpacing = 1,   // horizontal and vertical space between gadgets
  kKWMetricGadgetHeight = 2,    // a standard gadget's height
  kKWMetricGadgetExtent = 3,    // a standard gadget's extent (the arrows' size base)
  kKWMetricPaletteMargin = 4,
  kKWMetricTitleHeight = 5,     // a palette window's title bar
  kKWMetricCharWidth = 6,       // average character width of the standard font
  kKWMetricCharHeight = 7,      // line height of the standard font
  kKWMetricTabHeight = 8,
  kKWMetricScrollerWidth = 12,
  kKWMetricFrameWidth = 15,
};
// The metric's value in pixels; 0 for an unknown one.
int32_t GetStyleMetricKW(int32_t metric);
// The environment's gadget metric n: the same table.
inline int32_t GetGadgetMetricKW(int32_t n) { return GetStyleMetricKW(n); }
// The depth display bitmaps should have on this screen (GetDisplayFormatKW): 16 on a screen
// of 16 bits or fewer, else 32 (Qt draws 32-bit images without conversion); 32 without a
// display.
int32_t SuggestedDepthKW();
inline int32_t GetSuggestedDepthKW() { return SuggestedDepthKW(); }
// The window background colour as 0x00RRGGBB (style pen kKWPenWindowBackground): what
// palettes show behind their gadgets and what an empty view pane shows.
uint32_t WindowBackgroundColorKW();

// Text measures of a font, answered by the display hooks (GetTextWidthKW, GetCharWidthKW,
// GetLineHeightKW): without a user interface a fixed advance per character and a fixed line
// height, the style table's character width and height.
int32_t TextWidthOfKW(const char* text, int32_t font = kKWFontStandard);
int32_t AverageCharWidthKW(int32_t font = kKWFontStandard);
int32_t CharHeightKW(int32_t font = kKWFontStandard);

// Icons: platform images with alpha, as RGBA bitmaps of any KWBitmapType.
// Platform image `id` ("Data/Images/<id>.png") as an 8-bit RGBA bitmap (straight alpha) the
// caller frees with FreeBitmapKW; null when it is missing or unreadable, and without a user
// interface.
KWBitmap* LoadIconKW(int32_t id);
// The image files of icons that were asked for and could not be read since the start, each
// once, in the order asked: an icon the user sees missing.
std::vector<std::string> IconsNotLoadedKW();
void NoteIconNotLoadedKW(const std::string& path);
// The disabled look of an icon, in place: each pixel's colour becomes a grey of its
// luminance pulled halfway to the middle of the range (alpha kept). Accepts null.
void DisableBitmapKW(KWBitmap* bitmap);
// The faded look of an icon, in place: the alpha of every pixel halved in the precision the
// type draws with (8 bits: the alpha byte shifted; 10 and 12 bits: its top 8 bits shifted
// and written back with the low bits 0; 16 bits: the high byte shifted and copied into both
// bytes; float: alpha × 255 truncated, clamped to 0 .. 255, shifted and divided by 255).
// Accepts null.
void FadeBitmapKW(KWBitmap* bitmap);
// Looks of KWCDrawInfo::DrawIcon, combinable.
inline constexpr uint32_t kKWIconFaded = 0x1;     // FadeBitmapKW's look (an off state)
inline constexpr uint32_t kKWIconDisabled = 0x2;  // DisableBitmapKW's look

// A drawing context over one display bitmap (16, 24 or 32 bits): coordinates are the bitmap's
// own, drawing is clipped to the bitmap and to the clip rectangle. Not owning.
class KWCDrawInfo {
 public:
  explicit KWCDrawInfo(KWNativeBitmap* bitmap);
  // The item's own display bitmap, coordinates relative to the item; a context over nothing
  // when the item has none.
  explicit KWCDrawInfo(KWItem* item);
  ~KWCDrawInfo();
  KWCDrawInfo(const KWCDrawInfo&) = delete;
  KWCDrawInfo& operator=(const KWCDrawInfo&) = delete;

  KWNativeBitmap* GetBitmap() const { return bitmap_; }
  // The item drawn on, when made over an item.
  KWItem* GetItem() const { return item_; }
  bool IsValid() const { return bitmap_ != nullptr; }
  int32_t GetWidth() const;
  int32_t GetHeight() const;

  // Clipping; ClearClip goes back to the whole bitmap.
  void SetClip(int32_t left, int32_t top, int32_t width, int32_t height);
  void ClearClip();
  KWRectT<int32_t> GetClip() const { return clip_; }

  void SetFont(int32_t font) { font_ = font; }
  int32_t GetFont() const { return font_; }

  void SetPixel(int32_t x, int32_t y, uint32_t colour);
  uint32_t GetPixel(int32_t x, int32_t y) const;
  void FillRect(int32_t left, int32_t top, int32_t width, int32_t height, uint32_t colour);
  void FrameRect(int32_t left, int32_t top, int32_t width, int32_t height, uint32_t colour);
  // A one-pixel line, both end points included.
  void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
  // Polygon of `count` points (x, y pairs in `points`): filled (even-odd rule, pixel centres
  // inside) or outlined.
  void FillPolygon(const int32_t* points, int32_t count, uint32_t colour);
  void FramePolygon(const int32_t* points, int32_t count, uint32_t colour);
  // Copies `source` with its top-left corner at (x, y), clipped.
  void CopyBitmap(const KWNativeBitmap* source, int32_t x, int32_t y);

  // Text with its top-left corner at (x, y) in the current font; nothing while the text
  // switch is off.
  void DrawText(int32_t x, int32_t y, const char* text, uint32_t colour);
  int32_t TextWidth(const char* text) const { return TextWidthOfKW(text, font_); }
  int32_t AverageCharWidth() const { return AverageCharWidthKW(font_); }
  int32_t CharHeight() const { return CharHeightKW(font_); }
  // Platform image `id` ("Data/Images/<id>.png") at (x, y), blended by its alpha, in the
  // kKWIcon* `look` (a copy of the icon faded or disabled); a tint other than 0xFFFFFFFF
  // replaces the colour of every pixel and keeps its coverage.
  void DrawIcon(int32_t id, int32_t x, int32_t y, uint32_t tint = 0xFFFFFFFFu,
                uint32_t look = 0);
  // An RGBA bitmap of any type (an icon) at (x, y), blended by its alpha and tinted as
  // DrawIcon does.
  void DrawBitmap(const KWBitmap* icon, int32_t x, int32_t y, uint32_t tint = 0xFFFFFFFFu);

 private:
  KWNativeBitmap* bitmap_;
  KWItem* item_ = nullptr;
  KWRectT<int32_t> clip_;
  int32_t font_ = kKWFontStandard;
};

// Borders one pixel wide around the rectangle: raised (shine pen top-left, shadow pen
// bottom-right), sunken (the reverse), and the disabled raised look.
void DrawShineBorderKW(KWCDrawInfo* info, int32_t left, int32_t top, int32_t width,
                       int32_t height);
void DrawIShineBorderKW(KWCDrawInfo* info, int32_t left, int32_t top, int32_t width,
                        int32_t height);
void DrawShineBorder2KW(KWCDrawInfo* info, int32_t left, int32_t top, int32_t width,
                        int32_t height);
// Alignment of CenterTextKW.
inline constexpr int32_t kKWAlignLeft = 0;
inline constexpr int32_t kKWAlignCenter = 1;
inline constexpr int32_t kKWAlignRight = 2;
// Text placed in the rectangle (vertically centred), clipped to it.
void CenterTextKW(KWCDrawInfo* info, int32_t left, int32_t top, int32_t width, int32_t height,
                  const char* text, uint32_t colour, int32_t align = kKWAlignCenter);

// Direct drawing on an item's display bitmap from outside its draw events (view panes).
using KWDrawInfo = KWCDrawInfo;
// Starts drawing on the item's bitmap, clipped to it; null without an item or a bitmap. The
// caller ends it with DrawEndKW.
KWCDrawInfo* DrawBeginKW(KWItem* item);
// Ends the drawing and shows it; accepts null.
void DrawEndKW(KWCDrawInfo* info);
// Copies the source rectangle (sx, sy, sw, sh) of `source` (16, 24 or 32 bits) over the
// destination rectangle (dx, dy, dw, dh) of the context's bitmap, scaled by nearest pixel
// (pixel for pixel at the same size), clipped to the source, the bitmap and the clip.
// Nothing for an empty rectangle.
void StretchBitmapKW(KWCDrawInfo* info, const KWNativeBitmap* source, int32_t sx, int32_t sy,
                     int32_t sw, int32_t sh, int32_t dx, int32_t dy, int32_t dw, int32_t dh);
// Shows what was drawn into the item's bitmap now, without waiting for the event loop.
void FlushDisplayBufferKW(KWItem* item);
