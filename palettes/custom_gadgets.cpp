/*
 * Draws and drives the palettes' custom gadgets: info list, colour swatches, arrows beside a
 * number, time bar and draggable value field. The platform sends events to an item's custom
 * function, which keeps its private data in item->customData, changes the item, draws and posts
 * gadget events to the owner. Most gadgets make that data on the create event, but the time bar
 * makes it on the sized event because it depends on the width. Layout, hit testing and drag
 * arithmetic are plain functions of their arguments, called by the drawing and event code. The
 * state functions work from outside: they look a gadget up by id and check its custom function
 * before they touch its data.
 */
#include "palettes/custom_gadgets.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "channels/channel_header.h"
#include "core/services.h"
#include "core/time_string.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "palettes/ask_numeric.h"
#include "palettes/color_picker.h"
#include "platform/kw/memory.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/typed_number.h"
#include "platform/kw/strings.h"
#include "platform/kw/tag_item.h"
#include "platform/kw/time_value.h"
#include "platform/kw/timecode.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "render/global_options.h"
#include "render/output_metrics.h"
#include "viewer/view_manager.h"

namespace {

// Standard colours of the gadgets.
constexpr uint32_t kBackgroundColour = 1;  // the palette's face
constexpr uint32_t kTextColour = 7;
constexpr uint32_t kRed = 0xFF0000;
// Used when a time bar has no rate pointer or the rate is not above zero.
constexpr double kDefaultFrameRate = 30.0;

// Custom data lives in the platform allocator, zero-filled, so that a shortage refuses the
// item instead of throwing through the platform's dispatch.
template <typename T>
T* AllocData() {
  // FreeData releases the block without running a destructor, so a type that needs one would leak
  // what it owns.
  static_assert(std::is_trivially_destructible_v<T>);
  // Callers depend on the clearing: a null text means an info row that holds nothing, and a null
  // strip means a time bar without room.
  void* block = AllocMemKW(sizeof(T), kwMemClear);
  return block ? static_cast<T*>(block) : nullptr;
}

// Nulling the pointer lets handlers that test their data treat later events as having nothing to
// do.
void FreeData(KWItem* item) {
  FreeMemKW(item->customData);
  item->customData = nullptr;
}

template <typename T>
T* DataOf(KWItem* item) {
  // The cast is unchecked, so the caller must know which custom function made the data. Code that
  // gets an item by id compares customFunc first.
  return static_cast<T*>(item->customData);
}

// With low 10 and high 3, a 5 first drops to 3 and then rises to 10. NaN fails both comparisons
// and comes back as NaN, so callers that can meet one test for it themselves.
double Clamp(double value, double low, double high) {
  // Limits the wrong way round clamp to the lower one, as the minimum wins.
  if (value > high)
    value = high;
  if (value < low)
    value = low;
  return value;
}

// Converting a double outside the int32_t range is undefined in C++, so both ends are cut off
// before the cast.
int32_t ClampToInt(double value) {
  // Written as a negated comparison so that NaN, for which every ordering test is false, also
  // enters this branch and becomes 0.
  if (!(value > std::numeric_limits<int32_t>::min()))
    return std::isnan(value) ? 0 : std::numeric_limits<int32_t>::min();
  if (!(value < std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
  return static_cast<int32_t>(value);
}

// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t RoundHalfAway(double value) { return ClampToInt(std::round(value)); }

uint32_t ColourOf(uint32_t colour, bool disabled) {
  return disabled ? DisableColorKW(colour) : ResolveColorKW(colour);
}

// Another item of the same palette.
KWItem* FindInPalette(KWItem* item, uint32_t id) {
  return item->palette ? item->palette->FindItem(id) : nullptr;
}

// ---- Info list -------------------------------------------------------------------------

void FreeInfoTexts(InfoGadgetData* data) {
  // The loop variable is a reference to the pointer, so the null is written into the array itself.
  for (char*& text : data->texts) {
    FreeMemKW(text);
    text = nullptr;
  }
}

// A full draw paints background, border and all rows. Otherwise only rows marked kInfoRowChanged
// are erased and written again. Both kinds clear the marks.
void DrawInfo(KWItem* item, bool full) {
  auto* data = DataOf<InfoGadgetData>(item);
  KWCDrawInfo info(item);
  // Leaving here keeps the change marks, so rows that could not be drawn now are still due at the
  // next update.
  if (!data || !info.IsValid())
    return;
  const uint32_t background = ShadeColorKW(GetColorKW(kBackgroundColour), 0.85);
  const uint32_t ink = GetColorKW(kTextColour);
  if (full) {
    info.FillRect(0, 0, item->width, item->height, background);
    DrawIShineBorderKW(&info, 0, 0, item->width, item->height);
  }
  // Keeps long texts off the two-pixel border, which a partial draw does not repaint.
  info.SetClip(2, 2, item->width - 4, item->height - 4);
  InfoRowPlace places[kInfoRows];
  const int32_t lineHeight = info.CharHeight();
  // All rows are laid out even for a partial draw, because a row's position depends on the flags
  // of the rows before it.
  LayoutInfoRows(data->flags, item->width, item->height, item->user, info.AverageCharWidth(),
                 lineHeight, GetStyleMetricKW(kKWMetricGadgetHeight), places);
  for (int32_t row = 0; row < kInfoRows; ++row) {
    // Copied before the mark is cleared below, since the test for a partial draw needs the old
    // value.
    const uint32_t flags = data->flags[row];
    const InfoRowPlace& place = places[row];
    const char* text = data->texts[row];
    data->flags[row] &= ~kInfoRowChanged;
    if (!full) {
      if (!(flags & kInfoRowChanged))
        continue;
      // Erases just this row's own column, so a neighbour on the same line that did not change
      // stays visible.
      info.FillRect(place.left, place.top, place.right - place.left, lineHeight, background);
    }
    if (text && *text)
      info.DrawText(InfoTextX(place, flags, info.TextWidth(text)), place.top, text, ink);
  }
  info.ClearClip();
}

// Common part of both SetInfoGadgetState overloads. It stores the text and marks the row but does
// not draw, so the new text appears at the item's next draw or update event.
void SetInfoRow(uint32_t gadget, int32_t row, uint32_t flags, const char* format, va_list args) {
  if (row < 0 || row >= kInfoRows)
    return;
  KWItem* item = FindItemKW(gadget);
  // The comparison of customFunc is what makes the cast to InfoGadgetData valid for an id that
  // came from outside.
  if (!item || item->customFunc != InfoCustomFunc || !item->customData)
    return;
  auto* data = DataOf<InfoGadgetData>(item);
  char*& stored = data->texts[row];
  // A null format empties the row. It is marked regardless of what it held, so that a partial draw
  // erases the old text.
  if (!format) {
    FreeMemKW(stored);
    stored = nullptr;
    data->flags[row] = flags | kInfoRowChanged;
    return;
  }
  // Formatting is bounded: a longer text keeps its first kInfoRowChars characters.
  char buffer[kInfoRowChars + 1];
  // A negative result means the text could not be formatted and the buffer's content cannot be
  // relied on, so the row becomes empty.
  const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (written < 0)
    buffer[0] = '\0';
  // Must be worked out before the old text is freed below. A row that held no text counts as
  // changed.
  const bool changed = !stored || std::strcmp(stored, buffer) != 0;
  const size_t length = std::strlen(buffer);
  char* copy = static_cast<char*>(AllocMemKW(length + 1, 0));
  if (!copy) {
    // Without memory the old text stays, unmarked, rather than a half-set row.
    return;
  }
  std::memcpy(copy, buffer, length + 1);
  FreeMemKW(stored);
  stored = copy;
  data->flags[row] = flags | (changed ? kInfoRowChanged : 0u);
}

// ---- Swatches --------------------------------------------------------------------------

double Component(double c) { return std::isnan(c) ? 0.0 : Clamp(c, 0.0, 1.0); }

// An `add` of 0.5 rounds to the nearest byte and 0.0 truncates: a component of 0.5 becomes 127.5,
// giving 128 or 127.
uint32_t Pack(const KWFloatRGB& colour, double add) {
  const auto byte = [add](double c) {
    // Component limits the value to 0 .. 1 with NaN as 0, so the largest sum is 255.5 and the
    // result fits in a byte.
    return static_cast<uint32_t>(Component(c) * 255.0 + add) & 0xFFu;
  };
  // Red is the highest of the three bytes: red 1, green 0.5 and blue 0 give 0xFF8000 when rounded.
  return byte(colour.red) << 16 | byte(colour.green) << 8 | byte(colour.blue);
}

// The look selects the border style; kDisabled also changes the fill colour.
enum class SwatchLook { kRaised, kSunken, kDisabled };

void DrawSwatch(KWItem* item, uint32_t rgb, int32_t border, SwatchLook look) {
  KWCDrawInfo info(item);
  if (!info.IsValid())
    return;
  const uint32_t fill = look == SwatchLook::kDisabled ? DisableColorKW(rgb) : rgb;
  // Without a border the colour covers the whole item, so the raised and sunken looks are the
  // same.
  if (!border) {
    info.FillRect(0, 0, item->width, item->height, fill);
    return;
  }
  info.FillRect(0, 0, item->width, item->height, GetColorKW(kBackgroundColour));
  switch (look) {
    case SwatchLook::kRaised: DrawShineBorderKW(&info, 0, 0, item->width, item->height); break;
    case SwatchLook::kSunken: DrawIShineBorderKW(&info, 0, 0, item->width, item->height); break;
    case SwatchLook::kDisabled: DrawShineBorder2KW(&info, 0, 0, item->width, item->height); break;
  }
  info.FillRect(2, 2, item->width - 4, item->height - 4, fill);
}

// Gate for the state functions: it accepts null, and an item that passes has swatch data of one of
// the two layouts.
bool IsSwatch(const KWItem* item) {
  return item && item->customData &&
         (item->customFunc == ColorCustomFunc || item->customFunc == ColorCustomFuncNew);
}

// Tells which layout customData has. Call it after IsSwatch, because it does not test the item for
// null.
bool IsFloatSwatch(const KWItem* item) {
  return item->customFunc == ColorCustomFuncNew && item->customKind == kFloatColorGadgetKind;
}

void DrawPackedSwatch(KWItem* item, SwatchLook look) {
  const auto* data = DataOf<ColorGadgetData>(item);
  DrawSwatch(item, data->rgb, data->border, look);
}

void DrawFloatSwatch(KWItem* item) {
  const auto* data = DataOf<FloatColorGadgetData>(item);
  // Disabled wins over pressed, and pressed over raised.
  const SwatchLook look = item->IsDisabled() ? SwatchLook::kDisabled
                          : item->pressed    ? SwatchLook::kSunken
                                             : SwatchLook::kRaised;
  DrawSwatch(item, PackColorTruncated(data->colour), data->border, look);
}

// The bitmap type the current view's operator puts out; 0 without one.
int32_t CurrentOutputBitmapType() {
  ZPViewManager* views = ViewManagerZP();
  ZPRouteDesc* route = views ? views->GetCurrentOperator() : nullptr;
  ZPOperator* op = route ? route->GetOperator() : nullptr;
  if (!op)
    return 0;
  ZPOutputMetrics metrics;
  // The answer is also 0 when the operator cannot give its metrics for the route's current frame.
  if (!op->GetOutputMetrics(route->GetCurrentFrame(), route->GetFrameRate(),
                            ZPGlobalOptions(UIRenderQualityZP()), metrics))
    return 0;
  return metrics.bitmapType;
}

// ---- Arrows ----------------------------------------------------------------------------

KWItem* ArrowsTarget(KWItem* item) {
  // A non-zero user value is the id of the number to change; with zero it is the item this one is
  // placed relative to.
  const uint32_t id = item->user != 0 ? static_cast<uint32_t>(item->user) : item->relativeTo;
  return FindInPalette(item, id);
}

void DrawArrows(KWItem* item) {
  KWCDrawInfo info(item);
  if (!info.IsValid())
    return;
  const bool disabled = item->IsDisabled();
  info.FillRect(0, 0, item->width, item->height, GetColorKW(kBackgroundColour));
  // Pressed is tested first, so it decides the border even on a disabled item.
  if (item->pressed)
    DrawIShineBorderKW(&info, 0, 0, item->width, item->height);
  else if (disabled)
    DrawShineBorder2KW(&info, 0, 0, item->width, item->height);
  else
    DrawShineBorderKW(&info, 0, 0, item->width, item->height);
  info.FillRect(2, 2, item->width - 4, item->height - 4, ColourOf(KWPen(kKWPenButtonFill), disabled));
  const uint32_t ink = ColourOf(GetColorKW(kTextColour), disabled);
  // At height 20 the triangle height is 5 and half is 3, so each arrow is built from three
  // vertical lines.
  const int32_t d = ArrowsTriangleHeight(item->height);
  const int32_t half = (d + 1) / 2;
  const int32_t cx = item->width / 2;
  const int32_t cy = item->height / 2;
  for (int32_t i = 0; i < half; ++i) {
    // Left-pointing: the tip at the left; right-pointing: the tip at the right.
    info.DrawLine(cx - 1 - half + i, cy - i, cx - 1 - half + i, cy + i, ink);
    // Mirrors the left arrow: with half 3 the lines reach 2, 1 and 0 pixels above and below the
    // middle, ending in the tip.
    const int32_t reach = half - 1 - i;
    info.DrawLine(cx + 1 + i, cy - reach, cx + 1 + i, cy + reach, ink);
  }
}

// ---- Time bar --------------------------------------------------------------------------

double FrameRateOf(const KWItem* item) {
  // The user value is the address of a double that belongs to the caller. It is read again at each
  // sizing and draw, so it must stay valid as long as the bar is in use.
  const auto* rate = reinterpret_cast<const double*>(item->user);
  return rate && *rate > 0.0 ? *rate : kDefaultFrameRate;
}

std::string Timecode(int32_t frame, double rate) {
  char text[kTimecodeTextSize];
  const KWTimeValue time{static_cast<double>(frame), rate};
  TimecodeToStringZP(text, sizeof text, &time, 0);
  return text;
}

// Computed afresh from the item on each call, so it follows intMin and intMax, which hold the
// selected start and end frames.
TimeBarGeometry GeometryOf(const KWItem* item, const TimeBarData* data) {
  return GetTimeBarGeometry(item->count, item->width, data->margin, item->intMin, item->intMax);
}

// The strip goes first, since its only pointer lies in the data block freed after it.
void FreeTimeBar(KWItem* item) {
  if (auto* data = DataOf<TimeBarData>(item))
    FreeNativeBitmapKW(data->strip);
  FreeData(item);
}

// Builds everything anew for the current width, so it can run at each resize. A result of 0 means
// memory ran short and no data is left behind.
int32_t SizeTimeBar(KWItem* item) {
  FreeTimeBar(item);
  auto* data = AllocData<TimeBarData>();
  if (!data)
    return 0;
  item->customData = data;
  // Same lower limit as in GetTimeBarGeometry, so the label measured here is the one drawn at the
  // right end.
  const int32_t lastFrame = item->count - 1 < 1 ? 1 : item->count - 1;
  // Half the width of the last timecode. The bar's two ends then stand over the middle of the
  // labels, which are drawn flush with the item's edges.
  data->margin = TextWidthOfKW(Timecode(lastFrame, FrameRateOf(item)).c_str()) / 2;
  // A negative position means no position mark; DrawTimeBar draws one from frame 0 up.
  item->position = -1;
  const TimeBarGeometry geometry = GeometryOf(item, data);
  // A bar without room keeps no strip: it draws nothing and takes no drags.
  if (geometry.barWidth <= 0)
    return 1;
  // The bar's pixels run from 9 to barWidth + 9 inclusive. Nine more on either side hold the
  // handles, which reach out by 8, so the width is 9 + barWidth + 1 + 9.
  data->strip = AllocNativeBitmapKW(GetSuggestedDepthKW(), geometry.barWidth + 19,
                                    kTimeBarStripHeight);
  if (!data->strip) {
    FreeTimeBar(item);
    return 0;
  }
  return 1;
}

// Range, handles and position mark are composed in the strip bitmap and reach the window in one
// copy; tick lines and labels are then drawn straight into the item.
void DrawTimeBar(KWItem* item) {
  auto* data = DataOf<TimeBarData>(item);
  KWCDrawInfo info(item);
  if (!data || !info.IsValid())
    return;
  const bool disabled = item->IsDisabled();
  const uint32_t face = GetColorKW(kBackgroundColour);
  info.FillRect(0, 0, item->width, item->height, face);
  const TimeBarGeometry g = GeometryOf(item, data);
  if (!data->strip || g.barWidth <= 0)
    return;

  KWCDrawInfo strip(data->strip);
  const int32_t s = g.startPixel;
  const int32_t e = g.endPixel;
  const int32_t h = kTimeBarStripHeight;
  strip.FillRect(0, 0, strip.GetWidth(), h, face);
  // Both end pixels belong to the range, hence the + 1: a range of a single frame is still one
  // pixel wide.
  strip.FillRect(s, 0, e - s + 1, h, ColourOf(KWPen(kKWPenButtonFill), disabled));
  if (disabled)
    DrawShineBorder2KW(&strip, s, 0, e - s + 1, h);
  else
    DrawShineBorderKW(&strip, s, 0, e - s + 1, h);
  const uint32_t handle = ColourOf(KWPen(kKWPenHilight), disabled);
  const uint32_t outline = ColourOf(KWPen(kKWPenButtonFrame), disabled);
  // Points are x, y pairs. The triangles lean outwards from the range, to s - 8 on the left and e
  // + 8 on the right.
  const int32_t startHandle[] = {s - 8, h - 1, s, 0, s, h - 1};
  const int32_t endHandle[] = {e, 0, e + 8, h - 1, e, h - 1};
  strip.FillPolygon(startHandle, 3, handle);
  strip.FramePolygon(startHandle, 3, outline);
  strip.FillPolygon(endHandle, 3, handle);
  strip.FramePolygon(endHandle, 3, outline);
  if (item->position >= 0) {
    // A position outside the selection shows at its nearer end: with 10 .. 50 selected, frame 70
    // is marked at 50.
    const int32_t frame = item->position < item->intMin   ? item->intMin
                          : item->position > item->intMax ? item->intMax
                                                          : item->position;
    const int32_t x = TimeBarFramePixel(g, frame);
    strip.FillRect(x, 0, 2, h, disabled ? DisableColorKW(kRed) : kRed);
  }

  // Strip pixel 9 stands for frame 0, so this offset puts frame 0 at the item's x = margin.
  const int32_t stripX = data->margin - 9;
  info.CopyBitmap(data->strip, stripX, 0);
  const uint32_t ink = ColourOf(GetColorKW(kTextColour), disabled);
  info.DrawLine(stripX + s, h, stripX + s, h + 4, ink);
  info.DrawLine(stripX + e, h, stripX + e, h + 4, ink);
  const double rate = FrameRateOf(item);
  info.DrawText(0, 14, Timecode(0, rate).c_str(), ink);
  const std::string last = Timecode(g.lastFrame, rate);
  info.DrawText(item->width - info.TextWidth(last.c_str()), 14, last.c_str(), ink);
}

// ---- Move field ------------------------------------------------------------------------

void DrawMoveField(KWItem* item) {
  KWCDrawInfo info(item);
  if (!info.IsValid())
    return;
  const bool disabled = item->IsDisabled();
  info.FillRect(0, 0, item->width, item->height, ColourOf(KWPen(kKWPenButtonFill), disabled));
  DrawIShineBorderKW(&info, 0, 0, item->width, item->height);
  const std::string text =
      MoveFieldText(item->label, item->value, item->intValue, DataOf<MoveGadgetData>(item));
  CenterTextKW(&info, 2, 2, item->width - 4, item->height - 4, text.c_str(),
               ColourOf(GetColorKW(kTextColour), disabled), kKWAlignCenter);
}

}  // namespace

// ---- Maths -----------------------------------------------------------------------------

void LayoutInfoRows(const uint32_t* flags, int32_t itemWidth, int32_t itemHeight, uintptr_t user,
                    int32_t charWidth, int32_t charHeight, int32_t standardHeight,
                    InfoRowPlace* places) {
  // The low byte of user is the width of the first column in characters, the next byte that of the
  // middle one. With 0x0A08 and 7-pixel characters, c1 is 6 + 8 * 7 = 62 and c2 is 62 + 10 * 7 =
  // 132.
  const int32_t c1 = 6 + static_cast<int32_t>(user & 0xFF) * charWidth;
  const int32_t c2 = c1 + static_cast<int32_t>((user >> 8) & 0xFF) * charWidth;
  const int32_t right = itemWidth - 7;
  int32_t y = itemHeight == standardHeight ? 3 : 4;
  for (int32_t row = 0; row < kInfoRows; ++row) {
    // A row for the second, middle or last column steps back up to share the line of the row
    // before it, so it has to follow the row that opens that line. With 12-pixel lines from 4, the
    // rows first column, second column, plain get the tops 4, 4 and 16.
    const uint32_t f = flags[row];
    if (f & (kInfoSecondColumn | kInfoMiddleColumn | kInfoLastColumn))
      y -= charHeight;
    InfoRowPlace& place = places[row];
    place.top = y;
    if (f & (kInfoFirstColumn | kInfoFirstOfThree)) {
      place.left = 6;
      place.right = c1;
    } else if (f & kInfoSecondColumn) {
      place.left = c1;
      place.right = right;
    } else if (f & kInfoMiddleColumn) {
      place.left = c1;
      place.right = c2;
    } else if (f & kInfoLastColumn) {
      place.left = c2;
      place.right = right;
    } else {
      place.left = 6;
      place.right = right;
    }
    y += charHeight;
  }
}

// Centring wins if both flags are set. In a place from 6 to 106, a text 40 wide starts at 36
// centred and at 66 right-aligned.
int32_t InfoTextX(const InfoRowPlace& place, uint32_t flags, int32_t textWidth) {
  if (flags & kInfoCentred)
    return place.left + (place.right - place.left - textWidth) / 2;
  if (flags & kInfoRightAligned)
    return place.right - textWidth;
  return place.left;
}

uint32_t PackColorRounded(const KWFloatRGB& colour) { return Pack(colour, 0.5); }
// Paints the float swatch and answers the packed GetColorGadgetState, so the number read back
// matches the colour shown. A component of 0.999 gives 254 here but 255 rounded.
uint32_t PackColorTruncated(const KWFloatRGB& colour) { return Pack(colour, 0.0); }

KWFloatRGB UnpackColor(uint32_t rgb) {
  KWFloatRGB colour;
  // Bits above the lower 24 are ignored, and alpha comes out as 1 because the packed form has
  // none.
  colour.red = ((rgb >> 16) & 0xFF) / 255.0;
  colour.green = ((rgb >> 8) & 0xFF) / 255.0;
  colour.blue = (rgb & 0xFF) / 255.0;
  colour.alpha = 1.0;
  return colour;
}

// A third of the extent, with an odd result raised to the next even number: 20 gives 6 and 21
// gives 8. An even width splits into equal halves for the two arrows.
int32_t ArrowsWidth(int32_t gadgetExtent) { return (gadgetExtent / 3 + 1) & ~1; }

double ArrowsReleaseStep(int32_t x, int32_t width, uint32_t modifiers) {
  // The left half counts down and the right half up. The qualifiers multiply, so both together
  // give steps of 1000.
  double step = x < width / 2 ? -1.0 : 1.0;
  if (modifiers & kKWQualRight)
    step *= 100.0;
  if (modifiers & kKWQualMiddle)
    step *= 10.0;
  return step;
}

double ArrowsDragDelta(int32_t dx, bool realTarget, uint32_t modifiers) {
  // Ten pixels change a real target by 2 and any other by 5, or by 20 and 50 with the middle
  // qualifier.
  double delta = dx * (realTarget ? 0.2 : 0.5);
  if (modifiers & kKWQualMiddle)
    delta *= 10.0;
  return delta;
}

void ApplyArrowsValue(KWItem& target, double value) {
  // The item's kind decides which pair of limits applies.
  if (target.kind == kKWItemReal)
    value = Clamp(value, target.realMin, target.realMax);
  else
    value = Clamp(value, target.intMin, target.intMax);
  // Clamp lets NaN through, so it has to be caught before it is stored.
  if (std::isnan(value))
    value = 0.0;
  // The fraction stays in value while intValue is rounded, so slow drags on an integer add up:
  // from 4, two steps of 0.5 give 4.5 and then 5.
  target.value = value;
  target.intValue = RoundHalfAway(value);
}

int32_t ArrowsTriangleHeight(int32_t height) {
  // A height of 30 gives 22 * 0.4 = 8.8, cut to 8 and made 9 below.
  int32_t d = static_cast<int32_t>((height - 8) * 0.4);
  if (d < 1)
    d = 1;
  // Sets the lowest bit so that the height is odd, which gives the arrow a middle row for its tip.
  return d | 1;
}

TimeBarGeometry GetTimeBarGeometry(int32_t count, int32_t itemWidth, int32_t margin,
                                   int32_t start, int32_t end) {
  TimeBarGeometry g;
  // At least 1, because TimeBarFramePixel divides by it.
  g.lastFrame = count - 1 < 1 ? 1 : count - 1;
  g.barWidth = itemWidth - 2 * margin;
  // lastFrame and barWidth must be set before this point, as TimeBarFramePixel reads them from g.
  g.startPixel = TimeBarFramePixel(g, start);
  g.endPixel = TimeBarFramePixel(g, end);
  // An end before the start is treated as lying on the start, so widths computed from the pair do
  // not turn negative.
  if (g.endPixel < g.startPixel)
    g.endPixel = g.startPixel;
  return g;
}

int32_t TimeBarFramePixel(const TimeBarGeometry& geometry, int32_t frame) {
  // Multiplied in 64 bits because frame times width can exceed 32. With 101 frames on 200 pixels,
  // frame 25 lies at 25 * 200 / 100 + 9 = 59.
  const int64_t pixel = int64_t{frame} * geometry.barWidth / geometry.lastFrame + 9;
  // The limit leaves callers room to add handle widths and subtract two pixels without overflowing
  // int32_t.
  return static_cast<int32_t>(Clamp(static_cast<double>(pixel), -1e9, 1e9));
}

// All three values are strip pixels. For a range from 59 to 109, 48 .. 61 takes the start, 62 ..
// 106 the whole range and 107 .. 120 the end. The start is tested first and wins where the zones
// of a short range overlap.
int32_t TimeBarHitMode(int32_t m, int32_t startPixel, int32_t endPixel) {
  if (m > startPixel - 12 && m < startPixel + 3)
    return kTimeBarDragStart;
  if (m >= startPixel + 3 && m <= endPixel - 3)
    return kTimeBarDragRange;
  if (m > endPixel - 3 && m < endPixel + 12)
    return kTimeBarDragEnd;
  return kTimeBarDragNone;
}

// Positions are worked out from the state saved at the press rather than from the previous drag
// event, so rounding does not build up. The current start and end supply the side that is not
// being dragged.
TimeBarRange TimeBarDrag(const TimeBarGeometry& g, int32_t mode, const TimeBarData& press,
                         int32_t m, int32_t start, int32_t end, int32_t span) {
  TimeBarRange range{start, end};
  // Without width the division by w below would fail, so the range stays as it is.
  if (g.barWidth <= 0)
    return range;
  const int64_t c = g.lastFrame;
  const int64_t w = g.barWidth;
  // Half the pixels per frame, added so that a pixel goes to the nearest frame. With 100 frames on
  // 200 pixels it is 1, and pixels 58 and 59 both give frame 25. It is 0 when a frame is narrower
  // than two pixels.
  const int64_t halfStep = (w / c) / 2;
  const auto frameAt = [&](int64_t pixel) {
    return static_cast<int32_t>(Clamp(static_cast<double>(c * (halfStep + pixel - 9) / w),
                                      -2e9, 2e9));
  };
  const int64_t moved = int64_t{m} - press.pressX;
  switch (mode) {
    case kTimeBarDragRange: {
      // Taken from the press, so moving the range keeps its length. A range of 10 .. 30 dragged to
      // start at -5 becomes 0 .. 20.
      const int32_t length = press.end - press.start;
      range.start = frameAt(press.startPixel + moved);
      range.end = range.start + length;
      if (range.start < 0) {
        range.start = 0;
        range.end = length;
      }
      if (range.end > c) {
        range.end = static_cast<int32_t>(c);
        range.start = range.end - length;
      }
      break;
    }
    case kTimeBarDragStart: {
      int64_t pixel = press.startPixel + moved;
      // Pixel 9 is frame 0, the leftmost place for the start.
      if (pixel < 9)
        pixel = 9;
      range.start = frameAt(pixel);
      // A positive span is the largest number of frames, both ends counted. The dragged side gives
      // way: with span 10 and end 50, the start goes no lower than 41.
      if (span > 0 && int64_t{range.end} - range.start + 1 > span)
        range.start = range.end - span + 1;
      // The start may meet the end but not pass it.
      if (range.start > range.end)
        range.start = range.end;
      break;
    }
    case kTimeBarDragEnd: {
      int64_t pixel = press.endPixel + moved;
      // Pixel w + 9 is the last frame, the rightmost place for the end.
      if (pixel > w + 9)
        pixel = w + 9;
      range.end = frameAt(pixel);
      // Mirror of the start case: here the start stays and the end is held back.
      if (span > 0 && int64_t{range.end} - range.start + 1 > span)
        range.end = range.start + span - 1;
      if (range.end < range.start)
        range.end = range.start;
      break;
    }
    default:
      break;
  }
  return range;
}

double MoveFieldDrag(double value, int32_t dx, double step, double min, double max) {
  // From 5 with a step of 0.5, four pixels to the right give 7, or 6 if that is the maximum. If
  // the sum is NaN, the old value is kept.
  const double moved = Clamp(value + dx * step, min, max);
  return std::isnan(moved) ? value : moved;
}

std::string MoveFieldText(const std::string& label, double value, int32_t intValue,
                          const MoveGadgetData* data) {
  std::string text;
  if (!label.empty())
    text = label + " ";
  // A zero value shows the magnitude of intValue instead, for an item where just the integer is
  // set.
  if (value == 0.0)
    value = std::fabs(static_cast<double>(intValue));
  int32_t digits = data ? data->digits : 0;
  digits = digits < 0 ? 0 : digits > 15 ? 15 : digits;
  // The loop after this skips zero bytes in the suffix, so unused places in it add nothing to the
  // text.
  text += kw::FormatFixedTyped(value, digits);
  if (data)
    for (char c : data->suffix)
      if (c != '\0')
        text += c;
  return text;
}

// ---- The custom functions --------------------------------------------------------------

int32_t InfoCustomFunc(KWCustomEvent* event) {
  KWItem* item = event ? event->item : nullptr;
  if (!item)
    return 1;
  switch (event->code) {
    case kKWCustomCreate: {
      auto* data = AllocData<InfoGadgetData>();
      if (!data)
        return 0;
      item->customData = data;
      return 1;
    }
    case kKWCustomDispose:
      // The row texts are blocks of their own and must go before the data that points to them.
      if (auto* data = DataOf<InfoGadgetData>(item))
        FreeInfoTexts(data);
      FreeData(item);
      return 1;
    case kKWCustomSizeQuery:
      // Room for the lines plus 8 pixels of edge: three rows of 12 make 44. Without the tag the
      // height stays as it was.
      if (const TagItem* rows = FindTagItem(kKWTagRows, item->tags.data()))
        item->height = CharHeightKW() * static_cast<int32_t>(rows->ti_Data) + 8;
      return 1;
    case kKWCustomDraw:
    case kKWCustomDrawDisabled:
      DrawInfo(item, true);
      return 1;
    case kKWCustomUpdate:
      DrawInfo(item, false);
      return 1;
    case kKWCustomPress:
      item->pressed = 1;
      return 1;
    case kKWCustomRelease:
      // A release counts only after a press this item took, so a stray one posts nothing.
      if (item->pressed) {
        item->pressed = 0;
        PostGadgetEventKW(event, item, kKWReasonRelease);
      }
      return 1;
    default:
      return 1;
  }
}

int32_t ColorCustomFunc(KWCustomEvent* event) {
  KWItem* item = event ? event->item : nullptr;
  if (!item)
    return 1;
  auto* data = DataOf<ColorGadgetData>(item);
  // Handled ahead of the null test below, as there is no data before creation.
  if (event->code == kKWCustomCreate) {
    data = AllocData<ColorGadgetData>();
    if (!data)
      return 0;
    data->rgb = 0;
    data->border = 1;
    item->customData = data;
    return 1;
  }
  if (!data)
    return 1;
  switch (event->code) {
    case kKWCustomDispose:
      FreeData(item);
      break;
    case kKWCustomDraw:
    case kKWCustomUpdate:
      DrawPackedSwatch(item, item->pressed ? SwatchLook::kSunken : SwatchLook::kRaised);
      break;
    case kKWCustomDrawDisabled:
      DrawPackedSwatch(item, SwatchLook::kDisabled);
      break;
    case kKWCustomPress:
      if (!item->IsDisabled()) {
        item->pressed = 1;
        DrawPackedSwatch(item, SwatchLook::kSunken);
      }
      break;
    case kKWCustomEnter:
      if (item->pressed)
        DrawPackedSwatch(item, SwatchLook::kSunken);
      break;
    // Leaving with the button held changes just the look. The pressed flag stays set, so entering
    // again can sink the swatch.
    case kKWCustomLeave:
      if (item->pressed)
        DrawPackedSwatch(item, SwatchLook::kRaised);
      break;
    case kKWCustomRelease:
      if (item->pressed) {
        item->pressed = 0;
        if (item->flags & kKWItemReportRelease)
          PostGadgetEventKW(event, item, kKWReasonRelease);
        // Raised again either way: a swatch that reports nothing must not stay pushed in.
        DrawPackedSwatch(item, SwatchLook::kRaised);
      }
      break;
    case kKWCustomSetState: {
      const KWCustomState* state = event->state;
      // Kind 0 carries a pointer to a colour and kind 2 a packed number. Other kinds, and a
      // missing state, set black.
      const int32_t kind = state ? state->kind : 1;
      uint32_t rgb = 0;
      if (kind == 0) {
        const auto* colour = reinterpret_cast<const KWFloatRGB*>(state->value);
        if (!colour) {
          // A null colour leaves the swatch as it is and reports no change.
          event->changed = 0;
          break;
        }
        rgb = PackColorRounded(*colour);
      } else if (kind == 2) {
        rgb = static_cast<uint32_t>(state->value) & 0xFFFFFFu;
      }
      // Compared in packed form, so a difference too small to alter a byte is not reported.
      event->changed = rgb != data->rgb ? 1 : 0;
      if (event->changed)
        data->rgb = rgb;
      break;
    }
    default:
      break;
  }
  return 1;
}

int32_t ColorCustomFuncNew(KWCustomEvent* event) {
  KWItem* item = event ? event->item : nullptr;
  if (!item)
    return 1;
  auto* data = DataOf<FloatColorGadgetData>(item);
  if (event->code == kKWCustomCreate) {
    data = AllocData<FloatColorGadgetData>();
    if (!data)
      return 0;
    // Starts the colour with alpha 1, which the zero-filled block would not give.
    new (&data->colour) KWFloatRGB{0.0, 0.0, 0.0, 1.0};
    data->border = 1;
    item->customData = data;
    // Together with customFunc this is the mark IsFloatSwatch looks for.
    item->customKind = kFloatColorGadgetKind;
    return 1;
  }
  if (!data)
    return 1;
  switch (event->code) {
    case kKWCustomDispose:
      FreeData(item);
      break;
    case kKWCustomDraw:
    case kKWCustomUpdate:
    case kKWCustomDrawDisabled:
      DrawFloatSwatch(item);
      break;
    case kKWCustomPress:
      if (!item->IsDisabled()) {
        item->pressed = 1;
        DrawFloatSwatch(item);
      }
      break;
    case kKWCustomEnter:
      if (item->pressed)
        DrawSwatch(item, PackColorTruncated(data->colour), data->border, SwatchLook::kSunken);
      break;
    case kKWCustomLeave:
      // The look is passed directly because pressed is still set, and DrawFloatSwatch would paint
      // the swatch sunken.
      if (item->pressed)
        DrawSwatch(item, PackColorTruncated(data->colour), data->border, SwatchLook::kRaised);
      break;
    case kKWCustomRelease: {
      if (!item->pressed)
        break;
      const int32_t bitmapType = CurrentOutputBitmapType();
      // Cleared before the event is posted and a picker runs, so neither meets a swatch that still
      // counts as pressed.
      item->pressed = 0;
      if (item->flags & kKWItemReportRelease)
        PostGadgetEventKW(event, item, kKWReasonRelease);
      KWPalette* current = GetCurrentPaletteKW();
      // The picker edits a copy, and the swatch takes it over only when the user accepted.
      KWFloatRGB picked = data->colour;
      // The middle or control qualifier opens the small picker at the pointer instead of the modal
      // one.
      const int32_t accepted = (event->modifiers & (kKWQualMiddle | kKWQualControl))
                                   ? TransientColorPickerZP(&picked, bitmapType, 0)
                                   : ColorPickerZP(&picked, bitmapType, 0);
      // The picker opens a palette of its own, so the one that was current is made current again.
      SetCurrentPaletteKW(current);
      if (accepted)
        data->colour = picked;
      // Raised again and in the picked colour whether or not the release reports.
      DrawFloatSwatch(item);
      break;
    }
    case kKWCustomSetState: {
      const KWCustomState* state = event->state;
      const int32_t kind = state ? state->kind : 1;
      if (kind == 0) {
        if (const auto* colour = reinterpret_cast<const KWFloatRGB*>(state->value))
          data->colour = *colour;
      } else if (kind == 1) {
        data->colour.red = data->colour.green = data->colour.blue = 0.0;
      } else if (kind == 2) {
        // A packed number has no alpha, so the stored one is carried across.
        const double alpha = data->colour.alpha;
        data->colour = UnpackColor(static_cast<uint32_t>(state->value));
        data->colour.alpha = alpha;
      }
      // Reported without comparing old and new, unlike ColorCustomFunc.
      event->changed = 1;
      break;
    }
    default:
      break;
  }
  return 1;
}

int32_t LabelCustomFunc(KWCustomEvent* event) { return KWLib_LabelCustomFunc(event); }

int32_t ArrowsCustomFunc(KWCustomEvent* event) {
  KWItem* item = event ? event->item : nullptr;
  if (!item)
    return 1;
  switch (event->code) {
    case kKWCustomSizeQuery:
      if (item->sizeClass == 1)
        item->width = ArrowsWidth(GetStyleMetricKW(kKWMetricGadgetExtent));
      break;
    case kKWCustomDraw:
    case kKWCustomUpdate:
    case kKWCustomDrawDisabled:
      DrawArrows(item);
      break;
    case kKWCustomPress: {
      if (item->IsDisabled())
        break;
      item->pressed = 1;
      DrawArrows(item);
      KWItem* target = ArrowsTarget(item);
      // Posted in the name of the number the arrows serve, so its owner handles it like an event
      // of that field; without a target the arrows report themselves.
      PostGadgetEventKW(event, target ? target : item, kKWReasonPress);
      break;
    }
    case kKWCustomRelease: {
      if (!item->pressed)
        break;
      item->pressed = 0;
      KWItem* target = ArrowsTarget(item);
      // After a movement the drag events have already changed the value, so just a plain click
      // adds a step: on the right half with the middle qualifier, 5 becomes 15.
      if (target && !(event->modifiers & kKWQualMoved)) {
        ApplyArrowsValue(*target,
                         target->value + ArrowsReleaseStep(event->x, item->width, event->modifiers));
        UpdateItemKW(target);
      }
      DrawArrows(item);
      // Posted after the target has its new value, so the receiver can read it.
      PostGadgetEventKW(event, target ? target : item, kKWReasonRelease);
      break;
    }
    case kKWCustomDrag: {
      if (!item->pressed)
        break;
      KWItem* target = ArrowsTarget(item);
      if (!target)
        break;
      // Each drag event adds its own dx to the value the previous one left.
      ApplyArrowsValue(*target, target->value + ArrowsDragDelta(event->dx,
                                                                target->kind == kKWItemReal,
                                                                event->modifiers));
      UpdateItemKW(target);
      PostGadgetEventKW(event, target, kKWReasonDrag);
      break;
    }
    default:
      break;
  }
  return 1;
}

int32_t TimeBarCustomFunc(KWCustomEvent* event) {
  KWItem* item = event ? event->item : nullptr;
  if (!item)
    return 1;
  auto* data = DataOf<TimeBarData>(item);
  switch (event->code) {
    case kKWCustomSized:
      return SizeTimeBar(item);
    // Either event may come first; the other then finds customData already null.
    case kKWCustomRemoved:
    case kKWCustomDispose:
      FreeTimeBar(item);
      return 1;
    case kKWCustomDraw:
    case kKWCustomUpdate:
    case kKWCustomDrawDisabled:
      // While a handle is held these draws are skipped, and the drag case paints the bar itself
      // after each change.
      if (data && data->mode == kTimeBarDragNone)
        DrawTimeBar(item);
      return 1;
    case kKWCustomPress: {
      if (!data || !data->strip || item->IsDisabled())
        return 1;
      // Only the strip's height takes presses; the tick lines and labels below it do not.
      if (event->y < 0 || event->y > kTimeBarStripHeight)
        return 1;
      const TimeBarGeometry g = GeometryOf(item, data);
      // Converts the item's x to strip pixels, the reverse of the offset in DrawTimeBar: with
      // margin 30, x = 80 becomes 59.
      const int32_t m = event->x - data->margin + 9;
      // A press beside the range gives kTimeBarDragNone. The item still counts as pressed and
      // posts its release, but drags do nothing.
      data->mode = TimeBarHitMode(m, g.startPixel, g.endPixel);
      item->pressed = 1;
      // From here to endPixel the state at the press is saved for TimeBarDrag, which measures the
      // whole movement from it.
      data->pressX = m;
      data->start = item->intMin;
      data->end = item->intMax;
      data->startPixel = g.startPixel;
      data->endPixel = g.endPixel;
      return 1;
    }
    case kKWCustomDrag: {
      if (!data || !data->strip || !item->pressed || data->mode == kTimeBarDragNone)
        return 1;
      const TimeBarGeometry g = GeometryOf(item, data);
      // The item's intValue serves as the span limit; zero or less means no limit.
      const TimeBarRange range =
          TimeBarDrag(g, data->mode, *data, event->x - data->margin + 9, item->intMin,
                      item->intMax, item->intValue);
      item->intMin = range.start;
      item->intMax = range.end;
      DrawTimeBar(item);
      PostGadgetEventKW(event, item, kKWReasonDrag);
      return 1;
    }
    case kKWCustomRelease:
      if (!data || !item->pressed)
        return 1;
      // Ending the mode lets ordinary draw events paint the bar again.
      data->mode = kTimeBarDragNone;
      item->pressed = 0;
      PostGadgetEventKW(event, item, kKWReasonRelease);
      return 1;
    default:
      return 1;
  }
}

int32_t MoveCustomFunc(KWCustomEvent* event) {
  KWItem* item = event ? event->item : nullptr;
  if (!item)
    return 1;
  switch (event->code) {
    case kKWCustomCreate: {
      auto* data = AllocData<MoveGadgetData>();
      if (!data)
        return 0;
      // These copies record the limits at creation; dragging reads realMin and realMax from the
      // item.
      data->min = item->realMin;
      data->max = item->realMax;
      data->step = 1.0;
      item->customData = data;
      return 1;
    }
    case kKWCustomDispose:
      FreeData(item);
      return 1;
    case kKWCustomDraw:
    case kKWCustomUpdate:
    case kKWCustomDrawDisabled:
      DrawMoveField(item);
      return 1;
    case kKWCustomPress:
      if (item->IsDisabled())
        return 1;
      item->pressed = 1;
      PostGadgetEventKW(event, item, kKWReasonPress);
      DrawMoveField(item);
      return 1;
    case kKWCustomDrag: {
      // Movement counts only with kKWQualMoved set, the same flag that keeps the release from
      // opening the number entry.
      if (!item->pressed || !(event->modifiers & kKWQualMoved))
        return 1;
      const auto* data = DataOf<MoveGadgetData>(item);
      const double step = data ? data->step : 1.0;
      const double value =
          MoveFieldDrag(item->value, event->dx, step, item->realMin, item->realMax);
      // Compared before the value is overwritten. The event is posted either way, but the field is
      // redrawn only on a change.
      const bool changed = value != item->value;
      item->value = value;
      item->intValue = ClampToInt(value);
      PostGadgetEventKW(event, item, kKWReasonDrag);
      if (changed)
        DrawMoveField(item);
      return 1;
    }
    case kKWCustomRelease: {
      if (!item->pressed)
        return 1;
      // The user value is the address of a channel header or null. With a channel, a click without
      // movement asks for a number, and the field takes the channel's value if the entry was
      // accepted.
      auto* channel = reinterpret_cast<ChannelHeader*>(item->user);
      if (channel && !(event->modifiers & kKWQualMoved) &&
          AskNumeric(item->label.c_str(), channel, nullptr, nullptr, 0) &&
          channel->value) {
        const ChannelInfo* info = channel->info;
        // Converts the channel's stored value to the field's units: 0.5 with valueMul 100 and
        // valueScale 1 shows as 50. Without info it is taken unscaled.
        const double scale = info ? info->valueMul * info->valueScale : 1.0;
        item->value = *channel->value * scale;
        item->intValue = ClampToInt(item->value);
      }
      item->pressed = 0;
      PostGadgetEventKW(event, item, kKWReasonRelease);
      DrawMoveField(item);
      return 1;
    }
    default:
      return 1;
  }
}

// ---- State functions -------------------------------------------------------------------

void SetInfoGadgetState(uint32_t gadget, int32_t row, uint32_t flags, const char* format, ...) {
  va_list args;
  va_start(args, format);
  SetInfoRow(gadget, row, flags, format, args);
  va_end(args);
}

void SetInfoGadgetState(uint32_t gadget, int32_t row, uint32_t flags, uint32_t stringId, ...) {
  // The string found under the id serves as the format, so its placeholders must match the
  // arguments passed.
  const char* format = GetStringKW(static_cast<int32_t>(stringId));
  va_list args;
  va_start(args, stringId);
  SetInfoRow(gadget, row, flags, format, args);
  va_end(args);
}

void SetColorGadgetState(uint32_t gadget, const KWFloatRGB* colour) {
  KWItem* item = FindItemKW(gadget);
  if (!IsSwatch(item) || !colour)
    return;
  if (IsFloatSwatch(item)) {
    auto* data = DataOf<FloatColorGadgetData>(item);
    // Alpha is not compared, so a colour that differs only there is not stored and causes no
    // redraw.
    if (data->colour.red == colour->red && data->colour.green == colour->green &&
        data->colour.blue == colour->blue)
      return;
    data->colour = *colour;
  } else {
    auto* data = DataOf<ColorGadgetData>(item);
    // Comparing packed colours avoids redraws for invisible changes: 0.500 and 0.501 both round to
    // 128.
    const uint32_t rgb = PackColorRounded(*colour);
    if (rgb == data->rgb)
      return;
    data->rgb = rgb;
  }
  UpdateItemKW(item);
}

void SetColorGadgetState(uint32_t gadget, uint32_t rgb) {
  // For a packed swatch the bytes survive the detour through floating point, because the other
  // overload rounds when it packs them again.
  const KWFloatRGB colour = UnpackColor(rgb);
  SetColorGadgetState(gadget, &colour);
}

void SetColorGadgetState(uint32_t gadget, KWLONGCOLOR rgb) {
  SetColorGadgetState(gadget, static_cast<uint32_t>(rgb));
}

void GetColorGadgetState(uint32_t gadget, KWFloatRGB* colour) {
  KWItem* item = FindItemKW(gadget);
  // For an id that is not a swatch the caller's colour stays untouched.
  if (!IsSwatch(item) || !colour)
    return;
  if (IsFloatSwatch(item))
    *colour = DataOf<FloatColorGadgetData>(item)->colour;
  else
    *colour = UnpackColor(DataOf<ColorGadgetData>(item)->rgb);
  // The answer is opaque whatever alpha a float swatch holds.
  colour->alpha = 1.0;
}

uint32_t GetColorGadgetState(uint32_t gadget) {
  // Starts as black, so an id that is not a swatch answers 0.
  KWFloatRGB colour{0.0, 0.0, 0.0, 1.0};
  GetColorGadgetState(gadget, &colour);
  return PackColorTruncated(colour);
}
