/*
 * Lets the user pick a colour in a modal window or a small transient one at the pointer, keeping a
 * single shared working colour as both RGB and HSV. The entry points copy the caller's colour into
 * that state, run the palette's event loop and write the colour back when the result is an accept.
 * In between, pointer input on the field and bar and edits in the numeric fields change one form
 * of the colour, rebuild the other and then refresh the gadgets that show it. Drawing reads the
 * same state, so a change has to be stored before anything is redrawn. One picker can run at a
 * time, and an installed hook replaces the built-in one altogether.
 */
#include "palettes/color_picker.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "palettes/monitor_palettes.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/display_info.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/strings.h"
#include "platform/kw/tag_item.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"

namespace {

// While this is non-null, both entry points forward to it and RunPicker is not reached.
ZPColorPickerHook gHook = nullptr;
// The custom gadget functions receive just an event, so they find the working colour here. Its RGB
// and HSV members describe one colour: whoever writes one set must refresh the other with
// DeriveHSV or RebuildRGB. The field and display modes also live here and carry over from one
// picker to the next.
PickerState gState;

// String ids.
constexpr uint32_t kStrAccept = 5002;
constexpr uint32_t kStrCancel = 5003;
constexpr uint32_t kStrTitle = 5629;
constexpr uint32_t kStrFieldModes = 5630;
constexpr uint32_t kStrDisplayModes = 5631;
constexpr uint32_t kStrChannelDisplayModes = 5632;
// The ids from red to value must stay consecutive, because LabelWidth walks them as a range.
constexpr uint32_t kStrRed = 5633;
constexpr uint32_t kStrGreen = 5634;
constexpr uint32_t kStrBlue = 5635;
constexpr uint32_t kStrAlpha = 5636;
constexpr uint32_t kStrHue = 5637;
constexpr uint32_t kStrSaturation = 5638;
constexpr uint32_t kStrValue = 5639;

// Palette events the picker reads beyond the gadget ones.
constexpr int32_t kKeyCancelLetter = 99;   // 'c'
constexpr int32_t kKeyAcceptLetter = 111;  // 'o'
// A transient picker's gadget event carrying this closes it accepted.
constexpr uint32_t kReasonCloseTransient = 0x40;

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;

const char* Str(uint32_t id) {
  const char* text = GetStringKW(static_cast<int32_t>(id));
  return text ? text : "";
}

// NaN is tested first because std::clamp would return it unchanged, and converting NaN to an
// integer, as the packing helpers do, is undefined.
double Clamp01(double c) { return std::isnan(c) ? 0.0 : std::clamp(c, 0.0, 1.0); }

// Truncates instead of rounding: 0.5 gives 127.5 and so 127, and a component reaches 255 at
// nothing less than 1.0.
uint32_t PackTruncated(double r, double g, double b) {
  auto byte = [](double c) { return static_cast<uint32_t>(Clamp01(c) * 255.0); };
  return (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

// The weights add up to 1, so components in 0 .. 1 give a result in 0 .. 1. Callers compare it
// with 0.5 to choose a black or a white mark.
double Luma(double r, double g, double b) { return 0.299 * r + 0.587 * g + 0.114 * b; }

// To be called after RGB has been written directly.
void DeriveHSV() {
  RGBToHSV(gState.red, gState.green, gState.blue, &gState.hue, &gState.saturation, &gState.value);
}

// To be called after an HSV edit. HSV itself stays as set, so a hue survives while value or
// saturation is 0, which black or grey RGB alone could not preserve.
void RebuildRGB() {
  HSVToRGBZP(gState.hue, gState.saturation, gState.value, &gState.red, &gState.green,
             &gState.blue);
}

// The colour at (u, w) of the field in its mode (u across, w down, both 0 .. 1).
void FieldColour(double u, double w, double* r, double* g, double* b) {
  // The component that is not on an axis keeps its working value; that is the one the bar edits.
  // FieldMarker and ApplyField must use the same axes and directions as this switch.
  switch (gState.fieldMode) {
    case kPickerFieldHueVal:
      HSVToRGBZP(u, gState.saturation, 1.0 - w, r, g, b);
      break;
    case kPickerFieldSatVal:
      // Both axes run downwards here, so full saturation and full value meet at the top left
      // corner.
      HSVToRGBZP(gState.hue, 1.0 - u, 1.0 - w, r, g, b);
      break;
    default:
      HSVToRGBZP(u, 1.0 - w, gState.value, r, g, b);
      break;
  }
}

// The field's marker for the working colour.
void FieldMarker(int32_t width, int32_t height, int32_t* x, int32_t* y) {
  // The inverse of FieldColour. Hue runs across in two of the three modes, so it is the starting
  // value for u. With a width of 256, a hue of 0.5 lands at 127.5, truncated to column 127.
  double u = gState.hue;
  double w = 1.0 - gState.saturation;
  if (gState.fieldMode == kPickerFieldHueVal)
    w = 1.0 - gState.value;
  else if (gState.fieldMode == kPickerFieldSatVal) {
    u = 1.0 - gState.saturation;
    w = 1.0 - gState.value;
  }
  *x = static_cast<int32_t>(Clamp01(u) * (width - 1));
  *y = static_cast<int32_t>(Clamp01(w) * (height - 1));
}

// The field's pixels as floats, made when it is sized and filled on every draw.
struct FieldData {
  // Three floats a pixel, row after row. It is empty before the first sizing and after removal,
  // and the drawing code checks for that before indexing.
  std::vector<float> rgb;
  // The size the buffer was made for. Indexing uses this and not the item's current size, so it
  // must change together with rgb.
  int32_t width = 0;
  int32_t height = 0;
  // Set from press to release; a drag that arrives while it is 0 changes nothing.
  int32_t pressed = 0;
  // Starts well off the field, so a marker redraw before the first full draw has nothing to
  // restore: the patch would end at column -95 and is clipped away.
  int32_t markerX = -100;
  int32_t markerY = -100;
};

// One mask a row; DrawRing tests bit `col` for column `col`.
constexpr uint16_t kRing[9] = {0x38, 0x44, 0x82, 0x101, 0x101, 0x101, 0x82, 0x44, 0x38};

// The centre is index 4 of 9, so the ring covers cx - 4 to cx + 4. RedrawFieldMarker restores
// exactly that square, so the two sizes have to change together.
void DrawRing(KWCDrawInfo& draw, int32_t cx, int32_t cy, uint32_t colour) {
  for (int32_t row = 0; row < 9; ++row)
    for (int32_t col = 0; col < 9; ++col)
      if (kRing[row] & (1u << col))
        draw.SetPixel(cx - 4 + col, cy - 4 + row, colour);
}

// Copies stored pixels without computing colours again. The rectangle is clipped to the buffer, so
// one that is partly or wholly outside, as around a marker at the edge, never indexes beyond it.
void ShowFieldArea(KWCDrawInfo& draw, const FieldData& data, int32_t left, int32_t top,
                   int32_t width, int32_t height) {
  const int32_t right = std::min(data.width, left + width);
  const int32_t bottom = std::min(data.height, top + height);
  for (int32_t y = std::max(0, top); y < bottom; ++y)
    for (int32_t x = std::max(0, left); x < right; ++x) {
      // Widening before the multiplication keeps the index arithmetic out of 32 bits.
      const float* p = &data.rgb[(static_cast<size_t>(y) * data.width + x) * 3];
      draw.SetPixel(x, y, PackTruncated(p[0], p[1], p[2]));
    }
}

// Stores the new marker position in `data`, where the next RedrawFieldMarker finds the patch to
// restore. The ring's shade is chosen against the working colour, which is the colour lying under
// it.
void DrawFieldMarker(KWCDrawInfo& draw, FieldData& data) {
  FieldMarker(data.width, data.height, &data.markerX, &data.markerY);
  const bool light = Luma(gState.red, gState.green, gState.blue) > 0.5;
  DrawRing(draw, data.markerX, data.markerY, light ? kBlack : kWhite);
}

// Computes the whole buffer again, since the component held fixed may have changed through the
// bar, a numeric field or the mode. The marker goes on last because the pixels would cover it.
void DrawField(KWItem* item, FieldData& data) {
  KWCDrawInfo draw(item);
  if (!draw.IsValid() || data.rgb.empty())
    return;
  // Dividing by width - 1 makes the last column reach u = 1: for 256 columns the step is 1/255. A
  // single column uses 0 and avoids a division by zero.
  const double du = data.width > 1 ? 1.0 / (data.width - 1) : 0.0;
  const double dw = data.height > 1 ? 1.0 / (data.height - 1) : 0.0;
  for (int32_t y = 0; y < data.height; ++y)
    for (int32_t x = 0; x < data.width; ++x) {
      double r, g, b;
      FieldColour(x * du, y * dw, &r, &g, &b);
      float* p = &data.rgb[(static_cast<size_t>(y) * data.width + x) * 3];
      p[0] = static_cast<float>(r);
      p[1] = static_cast<float>(g);
      p[2] = static_cast<float>(b);
    }
  ShowFieldArea(draw, data, 0, 0, data.width, data.height);
  DrawFieldMarker(draw, data);
}

// The transient form's readout follows the working colour.
void UpdateReadout() {
  // No running picker, no window yet, or a modal picker, which has no readout, all end in the
  // early return. That lets PointerEvent call this unconditionally.
  KWPalette* window = gState.palette ? gState.palette->GetPalette() : nullptr;
  KWItem* readout = window ? window->FindItem(kPickerReadout) : nullptr;
  if (!readout)
    return;
  const KWFloatRGB colour{gState.red, gState.green, gState.blue, gState.alpha};
  auto* data = static_cast<InfoColorValuesData*>(readout->customData);
  SetInfoColorValues(readout, &colour, data ? data->range : 255);
}

// The bar's colour at t (0 top .. 1 bottom) in the field's mode.
void BarColour(double t, double* r, double* g, double* b) {
  // The bar runs through the component the field leaves out. Saturation and value fall from 1 at
  // the top, whereas hue rises from 0 at the top; DrawBar's mark and ApplyBar rely on the same
  // directions.
  switch (gState.fieldMode) {
    case kPickerFieldHueVal:
      HSVToRGBZP(gState.hue, 1.0 - t, gState.value, r, g, b);
      break;
    case kPickerFieldSatVal:
      HSVToRGBZP(t, gState.saturation, gState.value, r, g, b);
      break;
    default:
      HSVToRGBZP(gState.hue, gState.saturation, 1.0 - t, r, g, b);
      break;
  }
}

// A single-channel bar's colour at t (0 left .. 1 right).
void ChannelColour(double t, double* r, double* g, double* b) {
  *r = *g = *b = 0.0;
  // Alpha and transparency take the default, a ramp from black to white.
  switch (gState.channels) {
    case kPickerRed:
      *r = t;
      break;
    case kPickerGreen:
      *g = t;
      break;
    case kPickerBlue:
      *b = t;
      break;
    default:
      *r = *g = *b = t;
      break;
  }
}

// Transparency uses the same position as alpha, matching ApplyBar, which stores the position as
// alpha for both. The form 1 - alpha appears in the numeric fields.
double ChannelValue() {
  switch (gState.channels) {
    case kPickerRed:
      return gState.red;
    case kPickerGreen:
      return gState.green;
    case kPickerBlue:
      return gState.blue;
    case kPickerTransparency:
      return gState.alpha;
    default:
      return gState.alpha;
  }
}

// 16 bits a component, as the bar's rows are made.
uint32_t Pack16(double r, double g, double b) {
  // Scales to 16 bits and keeps the upper 8, which can differ by one from PackTruncated: 0.998
  // becomes 65403 and then 255 here, but 254 there.
  auto word = [](double c) { return static_cast<uint32_t>(Clamp01(c) * 65535.0) >> 8; };
  return (word(r) << 16) | (word(g) << 8) | word(b);
}

// Draws a vertical bar of one-pixel rows for the full picker and a horizontal bar of one-pixel
// columns for a single channel. Nothing is cached, so a pointer move simply draws it all again.
void DrawBar(KWItem* item) {
  KWCDrawInfo draw(item);
  if (!draw.IsValid())
    return;
  const int32_t width = draw.GetWidth();
  const int32_t height = draw.GetHeight();
  double r, g, b;
  if (gState.channels == kPickerAll) {
    for (int32_t y = 0; y < height; ++y) {
      BarColour(height > 1 ? double(y) / (height - 1) : 0.0, &r, &g, &b);
      draw.FillRect(0, y, width, 1, Pack16(r, g, b));
    }
    // The inverse of BarColour: finds the t at which the bar shows the working colour.
    double t = 1.0 - gState.value;
    if (gState.fieldMode == kPickerFieldHueVal)
      t = 1.0 - gState.saturation;
    else if (gState.fieldMode == kPickerFieldSatVal)
      t = gState.hue;
    const int32_t y = static_cast<int32_t>(Clamp01(t) * (height - 1));
    // The contrast is judged on the bar's own colour at the mark, not on the field's.
    BarColour(Clamp01(t), &r, &g, &b);
    const uint32_t mark = Luma(r, g, b) > 0.5 ? kBlack : kWhite;
    // Two strokes leave the middle third open so the colour there stays visible. At a width of 24
    // they cover columns 0 to 8 and 16 to 23.
    draw.FillRect(0, y, width / 3 + 1, 1, mark);
    draw.FillRect(2 * width / 3, y, width - 2 * width / 3, 1, mark);
    return;
  }
  for (int32_t x = 0; x < width; ++x) {
    ChannelColour(width > 1 ? double(x) / (width - 1) : 0.0, &r, &g, &b);
    draw.FillRect(x, 0, 1, height, Pack16(r, g, b));
  }
  const double t = Clamp01(ChannelValue());
  const int32_t x = static_cast<int32_t>(t * (width - 1));
  ChannelColour(t, &r, &g, &b);
  const uint32_t mark = Luma(r, g, b) > 0.5 ? kBlack : kWhite;
  // The same split mark turned upright, with the middle of the column left open.
  draw.FillRect(x, 0, 1, height / 3 + 1, mark);
  draw.FillRect(x, 2 * height / 3, 1, height - 2 * height / 3, mark);
}

// Shared by the field, the bar and the channel bar: press, drag and release.
bool PointerEvent(KWCustomEvent* event, int32_t* pressed, void (*apply)(KWItem*, int32_t, int32_t),
                  void (*redraw)(KWItem*, bool press)) {
  // `pressed` belongs to the gadget's own data, `apply` writes the working colour and `redraw`
  // shows it. The order matters: the readout and the redraw both read what `apply` has just
  // stored.
  KWItem* item = event->item;
  switch (event->code) {
    case kKWCustomPress:
      *pressed = 1;
      // The press is posted before the colour changes, the drag after it.
      PostGadgetEventKW(event, item, kKWReasonPress);
      [[fallthrough]];
    case kKWCustomDrag: {
      // A drag without a press on this gadget is answered through replyKind and counts as handled,
      // but leaves the colour alone.
      if (!*pressed) {
        event->replyKind = 2;
        return true;
      }
      // A pointer dragged past the edge keeps picking the edge pixel. The inner max keeps the
      // upper bound at 0 or more, since std::clamp needs its bounds in order even for an item of
      // zero width.
      const int32_t x = std::clamp(event->x, 0, std::max(0, item->width - 1));
      const int32_t y = std::clamp(event->y, 0, std::max(0, item->height - 1));
      apply(item, x, y);
      UpdateReadout();
      if (event->code == kKWCustomDrag)
        PostGadgetEventKW(event, item, kKWReasonDrag);
      redraw(item, event->code == kKWCustomPress);
      return true;
    }
    case kKWCustomRelease:
      // A release is reported just when a press came first; the flag is then cleared so later
      // drags are refused.
      if (*pressed)
        PostGadgetEventKW(event, item, kKWReasonRelease);
      *pressed = 0;
      return true;
    // Codes not handled here leave `pressed` and the colour untouched.
    default:
      return false;
  }
}

void ApplyField(KWItem* item, int32_t x, int32_t y) {
  // Turns the pixel back into the two components FieldColour plots there. In a field 256 wide, x =
  // 255 gives u = 1, which is the highest hue, or zero saturation in the saturation and value
  // mode.
  const double u = item->width > 1 ? double(x) / (item->width - 1) : 0.0;
  const double w = item->height > 1 ? double(y) / (item->height - 1) : 0.0;
  switch (gState.fieldMode) {
    case kPickerFieldHueVal:
      gState.hue = u;
      gState.value = 1.0 - w;
      break;
    case kPickerFieldSatVal:
      gState.saturation = 1.0 - u;
      gState.value = 1.0 - w;
      break;
    default:
      gState.hue = u;
      gState.saturation = 1.0 - w;
      break;
  }
  // The edit was made in HSV, so RGB has to follow before the readout or the marker uses it.
  RebuildRGB();
}

// While dragging only the 9 × 9 patch under the old marker is made again.
void RedrawFieldMarker(KWItem* item, bool) {
  // The stored pixels are still right during a drag, because a move in the field changes just the
  // two components on its axes and not the one held fixed.
  auto* data = static_cast<FieldData*>(item->customData);
  KWCDrawInfo draw(item);
  if (!draw.IsValid() || !data || data->rgb.empty())
    return;
  // This must come before DrawFieldMarker, which overwrites markerX and markerY; in the other
  // order the old ring would stay on screen.
  ShowFieldArea(draw, *data, data->markerX - 4, data->markerY - 4, 9, 9);
  DrawFieldMarker(draw, *data);
  FlushDisplayBufferKW(item);
}

void ApplyBar(KWItem* item, int32_t x, int32_t y) {
  if (gState.channels != kPickerAll) {
    const double t = item->width > 1 ? double(x) / (item->width - 1) : 0.0;
    const double alpha = gState.alpha;
    // Clearing first leaves the chosen channel alone in the colour: a click halfway along a red
    // bar gives (0.5, 0, 0), the same colour the bar shows there.
    gState.red = gState.green = gState.blue = 0.0;
    gState.alpha = alpha;
    switch (gState.channels) {
      case kPickerRed:
        gState.red = t;
        break;
      case kPickerGreen:
        gState.green = t;
        break;
      case kPickerBlue:
        gState.blue = t;
        break;
      default:
        gState.alpha = t;
        break;
    }
    // RGB was written directly in this branch, so HSV is derived; the full picker's branch below
    // edits HSV and goes the other way.
    DeriveHSV();
    return;
  }
  // Sets the component the field does not cover, with BarColour's directions: the bottom row gives
  // t = 1, hence a saturation or value of 0, or a hue of 1.
  const double t = item->height > 1 ? double(y) / (item->height - 1) : 0.0;
  if (gState.fieldMode == kPickerFieldHueVal)
    gState.saturation = 1.0 - t;
  else if (gState.fieldMode == kPickerFieldSatVal)
    gState.hue = t;
  else
    gState.value = 1.0 - t;
  RebuildRGB();
}

void RedrawBar(KWItem* item, bool) {
  DrawBar(item);
  FlushDisplayBufferKW(item);
}

struct BarData {
  // Kept per gadget, so a press on the field does not let a drag on the bar through.
  int32_t pressed = 0;
};

}  // namespace

// Hands out the live state, not a copy. A caller that writes RGB through it leaves HSV as it was;
// SetPickerColorZP updates both.
PickerState& GetPickerStateZP() { return gState; }

// `range` is the number a full component of 1.0 is shown as, for example 1023 for 10 bits.
// `digits` of 0 makes BuildUI use integer gadgets, otherwise real ones with that many decimals.
// Types not listed are treated as 8 bits a component.
PickerRange PickerRangeZP(int32_t bitmapType) {
  switch (bitmapType) {
    case kwBitmapRGBA10:
      return {1023.0, 4.0, 0};
    case kwBitmapRGBA12:
      return {4095.0, 16.0, 0};
    case kwBitmapRGBA16:
      return {65535.0, 256.0, 0};
    case kwBitmapRGBAFloat:
      return {1.0, 0.01, 2};
    default:
      return {255.0, 1.0, 0};
  }
}

void HSVToRGBZP(double hue, double saturation, double value, double* red, double* green,
                double* blue) {
  // Without saturation the result is grey and the hue is not looked at.
  double r = value, g = value, b = value;
  if (saturation != 0.0) {
    // Wraps once: 1.25 becomes 0.25. Exactly 1.0 is not wrapped but goes to the clamp below.
    if (hue > 1.0)
      hue -= 1.0;
    // The upper limit keeps hue * 6 below 6, at about 5.98, so the sector is 0 to 5. A hue of 1.0
    // therefore gives a red very slightly towards magenta, and a negative hue becomes 0.
    hue = std::clamp(std::isnan(hue) ? 0.0 : hue, 0.0, 359.0 / 360.0);
    const double h6 = hue * 6.0;
    const int32_t sector = static_cast<int32_t>(h6);
    const double f = h6 - sector;
    // Within a sector one component stays at `value`, one at the minimum p, and the third falls
    // along q or rises along t. For hue 0.25 with saturation and value 1, h6 is 1.5, so sector 1
    // and f = 0.5 give q = 0.5 and the colour (0.5, 1, 0).
    const double p = value * (1.0 - saturation);
    const double q = value * (1.0 - saturation * f);
    const double t = value * (1.0 - saturation * (1.0 - f));
    switch (sector) {
      case 0: r = value; g = t; b = p; break;
      case 1: r = q; g = value; b = p; break;
      case 2: r = p; g = value; b = t; break;
      case 3: r = p; g = q; b = value; break;
      case 4: r = t; g = p; b = value; break;
      // Sector 5, the last one the clamped hue can reach.
      default: r = value; g = p; b = q; break;
    }
  }
  *red = r;
  *green = g;
  *blue = b;
}

// Components are limited before HSV is derived. A float colour with a component of 1.5 is held as
// 1.0, and that is what accepting writes back.
void SetPickerColorZP(const KWFloatRGB& colour) {
  gState.red = Clamp01(colour.red);
  gState.green = Clamp01(colour.green);
  gState.blue = Clamp01(colour.blue);
  gState.alpha = Clamp01(colour.alpha);
  DeriveHSV();
}

// Shifts the frame so that it fits on the monitor holding the point (x, y). If no monitor holds
// it, the frame is returned with its corner unchanged.
KWRectT<int32_t> PlaceTransientPickerZP(int32_t x, int32_t y, int32_t width, int32_t height,
                                        const KWMonitorInfo& monitors) {
  KWRectT<int32_t> frame{x, y, width, height};
  for (int32_t i = 0; i < std::min(monitors.count, kKWMaxMonitors); ++i) {
    const KWMonitorRect& m = monitors.monitors[i];
    // The right and bottom edges are exclusive, so a point on the border of two adjoining monitors
    // belongs to one of them.
    if (x < m.left || y < m.top || x >= m.left + m.width || y >= m.top + m.height)
      continue;
    // On a monitor from 0 to 1920, x = 1800 with a width of 224 moves left to 1696. The outer max
    // wins when the picker is larger than the monitor, keeping its top left corner visible.
    frame.left = std::max(m.left, std::min(x, m.left + m.width - width));
    frame.top = std::max(m.top, std::min(y, m.top + m.height - height));
    break;
  }
  return frame;
}

// Owns the FieldData behind customData: made on create, given its buffer on sizing, emptied on
// removal and deleted on dispose. A result of 0 reports that an allocation failed or that there is
// no data to size.
int32_t PickerFieldFunc(KWCustomEvent* event) {
  KWItem* item = event ? event->item : nullptr;
  if (!item)
    return 1;
  auto* data = static_cast<FieldData*>(item->customData);
  switch (event->code) {
    case kKWCustomCreate:
      item->customData = new (std::nothrow) FieldData();
      return item->customData ? 1 : 0;
    case kKWCustomDispose:
      delete data;
      item->customData = nullptr;
      return 1;
    case kKWCustomSized:
      if (!data)
        return 0;
      // std::vector reports a failed allocation by throwing, so it is caught here and turned into
      // a result of 0.
      try {
        data->rgb.assign(static_cast<size_t>(item->width) * item->height * 3, 0.0f);
      } catch (const std::bad_alloc&) {
        return 0;
      }
      // Recorded after the buffer has been made, so a failed allocation does not leave a larger
      // size to index with.
      data->width = item->width;
      data->height = item->height;
      return 1;
    case kKWCustomRemoved:
      if (data) {
        // The pixels go but the FieldData stays, since the gadget may be sized again. Until then
        // DrawField and RedrawFieldMarker see an empty buffer and draw nothing.
        data->rgb.clear();
        data->rgb.shrink_to_fit();
      }
      return 1;
    case kKWCustomDraw:
    case kKWCustomUpdate:
      if (data)
        DrawField(item, *data);
      return 1;
    default:
      if (data)
        PointerEvent(event, &data->pressed, ApplyField, RedrawFieldMarker);
      return 1;
  }
}

// The bar keeps no pixels, so sizing and removal need no work: they reach the default case, where
// PointerEvent ignores codes it does not know.
int32_t PickerBarFunc(KWCustomEvent* event) {
  KWItem* item = event ? event->item : nullptr;
  if (!item)
    return 1;
  auto* data = static_cast<BarData*>(item->customData);
  switch (event->code) {
    case kKWCustomCreate:
      item->customData = new (std::nothrow) BarData();
      return item->customData ? 1 : 0;
    case kKWCustomDispose:
      delete data;
      item->customData = nullptr;
      return 1;
    case kKWCustomDraw:
    case kKWCustomUpdate:
      DrawBar(item);
      return 1;
    default:
      if (data)
        PointerEvent(event, &data->pressed, ApplyBar, RedrawBar);
      return 1;
  }
}

// Purely a display: pointer events return before anything is drawn or changed.
int32_t PickerSwatchFunc(KWCustomEvent* event) {
  KWItem* item = event ? event->item : nullptr;
  if (!item || (event->code != kKWCustomDraw && event->code != kKWCustomUpdate))
    return 1;
  KWCDrawInfo draw(item);
  if (!draw.IsValid())
    return 1;
  const int32_t w = draw.GetWidth();
  const int32_t h = draw.GetHeight();
  draw.FillRect(0, 0, w, h, KWPen(kKWPenWindowBackground));
  DrawIShineBorderKW(&draw, 0, 0, w, h);
  // Inset by 2 on each side so the border stays visible; a 64 pixel swatch shows 60 pixels of
  // colour. Alpha plays no part in it.
  draw.FillRect(2, 2, w - 4, h - 4, PackTruncated(gState.red, gState.green, gState.blue));
  return 1;
}

// ---- The palette -------------------------------------------------------------------------

ZPColorPickerPalette::ZPColorPickerPalette(int32_t transient)
    : KWCPalette(nullptr, kStrTitle), transient_(transient) {}

// RunPicker refuses to start while gState.palette is set, so a pointer left behind would block
// later pickers as well as dangle. The comparison protects a pointer that belongs to another
// palette.
ZPColorPickerPalette::~ZPColorPickerPalette() {
  if (gState.palette == this)
    gState.palette = nullptr;
}

const char* ZPColorPickerPalette::GetName() const { return Str(kStrTitle); }

namespace {

// `place` and `after` set the position relative to a gadget added earlier; the first gadget of a
// group passes 0 for both.
KWItem* AddCustom(uint32_t id, int32_t place, uint32_t after, KWCustomFunc func, int32_t width,
                  int32_t height) {
  const TagItem tags[] = {{kKWTagCustomFunc, reinterpret_cast<uintptr_t>(func)},
                          {kKWTagWidth, static_cast<uintptr_t>(width)},
                          {kKWTagHeight, static_cast<uintptr_t>(height)},
                          {TAG_DONE, 0}};
  return AddGadgetKW(id, place, static_cast<int32_t>(after), kKWItemCustom, 0, 0, tags);
}

// The label of numeric field `id`: fields draw no text of their own, so each stands right of
// a label gadget, shown and hidden with it.
constexpr uint32_t kLabelBase = 100;
// Label ids are derived, not listed, so gadget ids must not fall in the range these sums occupy.
constexpr uint32_t LabelOf(uint32_t id) { return kLabelBase + id; }

// Every label as wide as the widest a picker can show, so that the fields line up.
int32_t LabelWidth() {
  // Measures the strings from red to value, so a label with an id outside that span would not be
  // counted in the common width.
  int32_t widest = 0;
  for (uint32_t id = kStrRed; id <= kStrValue; ++id)
    widest = std::max(widest, TextWidthOfKW(Str(id)));
  return widest + 4;
}

// Adds field `id` with its label `label` (a string id), the label below `after`; the next
// row goes below the label, whose id is LabelOf(id).
void AddNumber(uint32_t id, uint32_t after, uint32_t label, bool integer, double max,
               int32_t digits) {
  const TagItem labelTags[] = {{kKWTagWidth, static_cast<uintptr_t>(LabelWidth())},
                               {TAG_DONE, 0}};
  AddGadgetKW(LabelOf(id), kKWPlaceBelow, static_cast<int32_t>(after), kKWItemLabel, 1, label,
              labelTags);
  // The limits of a real field are passed by address, so `zero` and `max` must stay alive until
  // AddGadgetKW returns. Integer limits travel in the tag itself.
  const double zero = 0.0;
  std::vector<TagItem> tags;
  if (integer) {
    tags = {{kKWTagIntMin, 0}, {kKWTagIntMax, static_cast<uintptr_t>(max)}};
  } else {
    tags = {{kKWTagRealMin, reinterpret_cast<uintptr_t>(&zero)},
            {kKWTagRealMax, reinterpret_cast<uintptr_t>(&max)},
            {kKWTagDigits, static_cast<uintptr_t>(digits)}};
  }
  tags.push_back({kKWTagLabelWidth, static_cast<uintptr_t>(-6)});
  // The terminator has to be the last tag, after whichever limits were chosen above.
  tags.push_back({TAG_DONE, 0});
  AddGadgetKW(id, kKWPlaceRightOf, static_cast<int32_t>(LabelOf(id)),
              integer ? kKWItemInteger : kKWItemReal, 2, label, tags.data());
}

// Which numeric fields each display mode shows.
bool ShownIn(int32_t mode, uint32_t id) {
  // These tests need the ids of each group to be consecutive. An id outside the three groups is
  // shown in any mode.
  if (id >= kPickerRedInt && id <= kPickerTransparencyInt)
    return mode == kPickerShowIntegers;
  if (id >= kPickerRedPercent && id <= kPickerTransparencyPercent)
    return mode == kPickerShowPercent;
  if (id >= kPickerHue && id <= kPickerValue)
    return mode == kPickerShowHSV;
  return true;
}

// Returns a reference so that OnField can assign through it. The full picker and the
// single-channel picker each remember their own mode.
int32_t& CurrentDisplayMode() {
  return gState.channels == kPickerAll ? gState.displayMode : gState.channelDisplayMode;
}

// Works on the current palette, so the caller must have made the picker current. Fields this form
// did not build are skipped, and a label is shown or hidden along with its field.
void ApplyDisplayMode() {
  for (uint32_t id = kPickerRedInt; id <= kPickerValue; ++id)
    if (FindItemKW(id)) {
      const int32_t shown = ShownIn(CurrentDisplayMode(), id) ? 1 : 0;
      ShowGadgetKW(id, shown);
      if (FindItemKW(LabelOf(id)))
        ShowGadgetKW(LabelOf(id), shown);
    }
}

// A field that was not built reads as 0.
double FieldValue(uint32_t id) {
  KWItem* item = FindItemKW(id);
  return item ? item->value : 0.0;
}

}  // namespace

void ZPColorPickerPalette::BuildUI(int32_t, int32_t) {
  // Called with gState already filled in: the bitmap type sets the scale of the numeric fields and
  // the channel choice sets the layout.
  const PickerRange range = PickerRangeZP(gState.bitmapType);
  const bool all = gState.channels == kPickerAll;
  const bool integer = range.digits == 0;
  InitGroupKW();
  // The transient form has no buttons and no numeric fields. It closes through a gadget event, a
  // key or the loss of activation.
  if (transient_) {
    if (all) {
      AddCustom(kPickerField, 0, 0, PickerFieldFunc, 192, 150);
      AddCustom(kPickerBar, kKWPlaceRightOf, kPickerField, PickerBarFunc, 24, 150);
    } else {
      AddCustom(kPickerBar, 0, 0, PickerBarFunc, 150, 24);
    }
    if (KWItem* readout =
            AddCustom(kPickerReadout, kKWPlaceBelow, all ? kPickerField : kPickerBar,
                      InfoColorValuesFunc, all ? 216 : 150, 16)) {
      // Starts the readout in percent with the type's own range. OnField also uses this range as
      // its scale when there are no numeric fields.
      if (auto* data = static_cast<InfoColorValuesData*>(readout->customData)) {
        data->range = static_cast<int32_t>(range.range);
        data->mode = 1;
        data->percent = 1;
      }
    }
    EndGroupKW(1, 0, 0, nullptr, nullptr);
    return;
  }
  uint32_t column = 0;
  if (all) {
    AddCustom(kPickerField, 0, 0, PickerFieldFunc, 256, 200);
    AddCustom(kPickerBar, kKWPlaceRightOf, kPickerField, PickerBarFunc, 32, 200);
    const TagItem fieldModes[] = {{kKWTagItemNames, reinterpret_cast<uintptr_t>(Str(kStrFieldModes))},
                                  {TAG_DONE, 0}};
    AddGadgetKW(kPickerFieldMode, kKWPlaceBelow, kPickerField, kKWItemCycle, 3, 0, fieldModes);
    const TagItem displayModes[] = {
        {kKWTagItemNames, reinterpret_cast<uintptr_t>(Str(kStrDisplayModes))}, {TAG_DONE, 0}};
    AddGadgetKW(kPickerDisplayMode, kKWPlaceRightOf, kPickerFieldMode, kKWItemCycle, 3, 0,
                displayModes);
    AddCustom(kPickerSwatch, kKWPlaceRightOf, kPickerBar, PickerSwatchFunc, 64, 64);
    // The percent, integer and HSV columns all begin below the swatch and so share the same place;
    // ApplyDisplayMode keeps one of them visible.
    column = kPickerSwatch;
    const uint32_t labels[3] = {kStrRed, kStrGreen, kStrBlue};
    for (uint32_t i = 0; i < 3; ++i) {
      // Adding i steps from red to green to blue, so these ids must be consecutive.
      AddNumber(kPickerRedPercent + i, column, labels[i], false, 100.0, 1);
      column = LabelOf(kPickerRedPercent + i);
    }
    column = kPickerSwatch;
    for (uint32_t i = 0; i < 3; ++i) {
      AddNumber(kPickerRedInt + i, column, labels[i], integer, range.range, range.digits);
      column = LabelOf(kPickerRedInt + i);
    }
    const uint32_t hsvLabels[3] = {kStrHue, kStrSaturation, kStrValue};
    // These limits match the factors SetFieldsFromColor writes with and OnField divides by.
    const double hsvMax[3] = {360.0, 100.0, 100.0};
    column = kPickerSwatch;
    for (uint32_t i = 0; i < 3; ++i) {
      AddNumber(kPickerHue + i, column, hsvLabels[i], false, hsvMax[i], 1);
      column = LabelOf(kPickerHue + i);
    }
  } else {
    AddCustom(kPickerBar, 0, 0, PickerBarFunc, 200, 32);
    const TagItem displayModes[] = {
        {kKWTagItemNames, reinterpret_cast<uintptr_t>(Str(kStrChannelDisplayModes))},
        {TAG_DONE, 0}};
    AddGadgetKW(kPickerDisplayMode, kKWPlaceBelow, kPickerBar, kKWItemCycle, 3, 0, displayModes);
    // Starts out as red; the switch replaces all three values for any other channel.
    uint32_t percentId = kPickerRedPercent, intId = kPickerRedInt, label = kStrRed;
    switch (gState.channels) {
      case kPickerGreen: percentId = kPickerGreenPercent; intId = kPickerGreenInt; label = kStrGreen; break;
      case kPickerBlue: percentId = kPickerBluePercent; intId = kPickerBlueInt; label = kStrBlue; break;
      case kPickerAlpha: percentId = kPickerAlphaPercent; intId = kPickerAlphaInt; label = kStrAlpha; break;
      case kPickerTransparency:
        percentId = kPickerTransparencyPercent; intId = kPickerTransparencyInt; label = kStrAlpha;
        break;
      default: break;
    }
    AddNumber(percentId, kPickerDisplayMode, label, false, 100.0, 1);
    // The single-channel integer field runs over the type's range, as its value does.
    AddNumber(intId, kPickerDisplayMode, label, integer, range.range, range.digits);
    column = intId;
  }
  // One channel's fields take the row below its display mode (one shown at a time): the
  // buttons go under that row.
  AddGadgetKW(kPickerAccept, kKWPlaceBelow, all ? kPickerFieldMode : LabelOf(column),
              kKWItemButton, 2, kStrAccept, nullptr);
  AddGadgetKW(kPickerCancel, kKWPlaceRightOf, kPickerAccept, kKWItemButton, 2, kStrCancel,
              nullptr);
  EndGroupKW(1, 0, 0, nullptr, nullptr);
}

void ZPColorPickerPalette::SetFieldsFromColor() {
  KWPalette* window = GetPalette();
  if (!window)
    return;
  // The lookups and setters below work on the current palette, so the picker is made current and
  // the previous one is put back at the end.
  KWPalette* previous = SetCurrentPaletteKW(window);
  const double range = PickerRangeZP(gState.bitmapType).range;
  const bool integer = PickerRangeZP(gState.bitmapType).digits == 0;
  // Tries every field and skips those this form lacks, so one routine serves all the layouts.
  auto set = [](uint32_t id, double value) {
    if (FindItemKW(id))
      SetGadgetValueKW(id, value);
  };
  // Integer types round to the nearest step: 0.5 at a range of 255 gives 127.5 and is shown as
  // 128. Float types keep the fraction.
  auto level = [&](double c) { return integer ? std::round(range * c) : range * c; };
  set(kPickerRedPercent, gState.red * 100.0);
  set(kPickerGreenPercent, gState.green * 100.0);
  set(kPickerBluePercent, gState.blue * 100.0);
  set(kPickerAlphaPercent, gState.alpha * 100.0);
  set(kPickerTransparencyPercent, (1.0 - gState.alpha) * 100.0);
  set(kPickerRedInt, level(gState.red));
  set(kPickerGreenInt, level(gState.green));
  set(kPickerBlueInt, level(gState.blue));
  set(kPickerAlphaInt, level(gState.alpha));
  set(kPickerTransparencyInt, level(1.0 - gState.alpha));
  set(kPickerHue, gState.hue * 360.0);
  set(kPickerSaturation, gState.saturation * 100.0);
  set(kPickerValue, gState.value * 100.0);
  if (FindItemKW(kPickerFieldMode))
    SetGadgetStateKW(kPickerFieldMode, gState.fieldMode);
  if (FindItemKW(kPickerDisplayMode))
    SetGadgetStateKW(kPickerDisplayMode, CurrentDisplayMode());
  ApplyDisplayMode();
  SetCurrentPaletteKW(previous);
}

// The first result wins; later calls do nothing until activation or a new run clears `closed`.
void ZPColorPickerPalette::Finish(int32_t accepted) {
  if (gState.closed)
    return;
  // Set before Close, so a deactivation that arrives while closing cannot turn a cancel into an
  // accept.
  gState.closed = 1;
  Close(accepted ? 1 : 0);
}

void ZPColorPickerPalette::OnField(KWPaletteEvent* event, uint32_t id) {
  // The scale of the integer fields: the first one's upper limit, or the readout's range.
  double c = 0.0;
  // Takes the limit from the first such field that exists. For float types the gadget is a real
  // one, so its limit is in realMax.
  for (uint32_t field = kPickerRedInt; field <= kPickerTransparencyInt && c == 0.0; ++field)
    if (KWItem* item = FindItemKW(field))
      c = item->kind == kKWItemInteger ? item->intMax : item->realMax;
  if (c == 0.0)
    if (KWItem* readout = FindItemKW(kPickerReadout))
      if (auto* data = static_cast<InfoColorValuesData*>(readout->customData))
        c = data->range;
  // The last resort, which also keeps the divisions below away from zero.
  if (c <= 0.0)
    c = 255.0;
  const double v = FieldValue(id);
  bool numeric = true;
  switch (id) {
    // RGB edits derive HSV, HSV edits rebuild RGB, and alpha edits need neither.
    case kPickerRedPercent: gState.red = v * 0.01; DeriveHSV(); break;
    case kPickerGreenPercent: gState.green = v * 0.01; DeriveHSV(); break;
    case kPickerBluePercent: gState.blue = v * 0.01; DeriveHSV(); break;
    case kPickerRedInt: gState.red = v / c; DeriveHSV(); break;
    case kPickerGreenInt: gState.green = v / c; DeriveHSV(); break;
    case kPickerBlueInt: gState.blue = v / c; DeriveHSV(); break;
    case kPickerAlphaPercent: gState.alpha = v * 0.01; break;
    case kPickerTransparencyPercent: gState.alpha = (100.0 - v) * 0.01; break;
    case kPickerAlphaInt: gState.alpha = v / c; break;
    // With c = 255, a transparency of 51 gives 204 / 255, an alpha of 0.8.
    case kPickerTransparencyInt: gState.alpha = (c - v) / c; break;
    case kPickerHue: gState.hue = v / 360.0; RebuildRGB(); break;
    case kPickerSaturation: gState.saturation = v * 0.01; RebuildRGB(); break;
    case kPickerValue: gState.value = v * 0.01; RebuildRGB(); break;
    default: numeric = false; break;
  }
  gState.red = Clamp01(gState.red);
  gState.green = Clamp01(gState.green);
  gState.blue = Clamp01(gState.blue);
  gState.alpha = Clamp01(gState.alpha);
  if (numeric) {
    UpdateGadgetKW(kPickerField);
    UpdateGadgetKW(kPickerBar);
    // While a numeric field is being pressed or dragged, the other fields are left alone; they
    // catch up at the first event without those reasons.
    if (!(event->reason & (kKWReasonPress | kKWReasonDrag)))
      SetFieldsFromColor();
  } else {
    switch (id) {
      case kPickerFieldMode:
        // A mode decides what both the field and the bar show, so both are drawn again.
        gState.fieldMode = std::clamp(GetGadgetStateKW(kPickerFieldMode), 1, 3);
        UpdateGadgetKW(kPickerField);
        UpdateGadgetKW(kPickerBar);
        break;
      case kPickerDisplayMode:
        // The new mode takes effect in SetFieldsFromColor below, which shows and hides the fields.
        CurrentDisplayMode() = std::clamp(GetGadgetStateKW(kPickerDisplayMode), 1, 3);
        break;
      case kPickerField:
        // PointerEvent has already redrawn the gadget that was used, so the field updates the bar
        // and the bar updates the field.
        UpdateGadgetKW(kPickerBar);
        break;
      case kPickerBar:
        UpdateGadgetKW(kPickerField);
        break;
      case kPickerReadout:
        if (event->reason & kKWReasonRelease) {
          KWItem* readout = FindItemKW(kPickerReadout);
          // Percent, then HSV (range values for one channel), then range values, then percent.
          if (GetInfoColorValuesMode(readout) == 0) {
            SetInfoColorValuesMode(readout, 1);
            // Percent is cleared here too, so that the next step shows range values.
            SetInfoColorValuesPercent(readout, 0);
          } else if (GetInfoColorValuesPercent(readout)) {
            if (gState.channels == kPickerAll) {
              SetInfoColorValuesMode(readout, 0);
            } else {
              SetInfoColorValuesPercent(readout, 0);
            }
          } else {
            SetInfoColorValuesPercent(readout, 1);
          }
          UpdateReadout();
        }
        break;
      case kPickerAccept:
        Finish(1);
        // Returns at once, so no gadget is refreshed after closing.
        return;
      case kPickerCancel:
        Finish(0);
        return;
      default:
        break;
    }
    // A click on the readout changes how the colour is written, not the colour itself, so the
    // fields need no new values.
    if (id != kPickerReadout)
      SetFieldsFromColor();
  }
  UpdateGadgetKW(kPickerSwatch);
  // Checked last, so the colour brought by the closing event is already part of what is accepted.
  if (transient_ && (event->reason & kReasonCloseTransient))
    Finish(1);
}

// Returns 1 for an event it has used and 0 for one it leaves to others.
int32_t ZPColorPickerPalette::EventHandler(KWPaletteEvent* event) {
  if (!event)
    return 0;
  switch (event->type) {
    case kKWPalAction:
      if (event->command == 1 || event->command == 2) {
        Finish(event->command == 1);
        return 1;
      }
      return 0;
    case kKWPalKey:
      // Keys held with a command modifier are passed on, so that shortcuts using the same letters
      // do not close the picker.
      if (event->modifiers & kKWQualCommandKeys)
        return 0;
      if (event->key == kKeyCancelLetter || event->key == kKWPalKeyEscape) {
        Finish(0);
        return 1;
      }
      if (event->key == kKeyAcceptLetter || event->key == kKWPalKeyReturn ||
          event->key == kKWPalKeyEnter) {
        Finish(1);
        return 1;
      }
      return 0;
    case kKWPalActivate:
      // Lets Finish work again once the window is active.
      gState.closed = 0;
      return 1;
    case kKWPalDeactivate:
      // A transient picker the user clicked away from takes what it shows.
      if (transient_ && !gState.closed)
        Finish(1);
      return 1;
    case kKWPalGadget: {
      // OnField finds gadgets by id in the current palette, so the picker is made current for the
      // call and the previous palette is restored afterwards.
      KWPalette* previous = SetCurrentPaletteKW(GetPalette());
      OnField(event, event->item ? event->item->id : 0);
      SetCurrentPaletteKW(previous);
      return 1;
    }
    default:
      return 0;
  }
}

int32_t ZPColorPickerPalette::Run(const KWRectT<int32_t>* at) {
  // A window that already exists is reused. A failed build returns 0, which RunPicker treats like
  // a cancel.
  if (!GetPalette() && !BuildPlatformPalette())
    return 0;
  KWPalette* window = GetPalette();
  // Separate names keep the placement stored for the transient window apart from that of the modal
  // one.
  window->windowName = transient_ ? "RequestersColorPickerTransient" : "RequestersColorPicker";
  if (at) {
    KWRectT<int32_t> frame = *at;
    // The caller's size was an estimate; the real content size is known now, and it is kept at 1
    // or more.
    frame.width = std::max(window->GetContentWidth(), 1);
    frame.height = std::max(window->GetContentHeight(), 1);
    SetWindowPrefKW(window->windowName.c_str(), frame);
  }
  // The gadgets must hold the starting colour before the event loop begins.
  SetFieldsFromColor();
  return transient_ ? DoTransient(0) : DoModal(0);
}

namespace {

int32_t RunPicker(KWFloatRGB* colour, int32_t bitmapType, int32_t channels, int32_t transient) {
  // The state is shared, so a second picker started while one is open is refused with 0 and must
  // not touch the first one's colour.
  if (!colour || gState.palette != nullptr)
    return 0;
  SetPickerColorZP(*colour);
  gState.channels = std::clamp(channels, 0, 5);
  gState.bitmapType = bitmapType;
  gState.closed = 0;
  gState.transient = transient;
  KWPalette* current = GetCurrentPaletteKW();
  ZPColorPickerPalette picker(transient);
  // Set before Run because UpdateReadout reaches the window through this pointer.
  gState.palette = &picker;
  KWRectT<int32_t> at;
  const KWRectT<int32_t>* place = nullptr;
  if (transient) {
    int32_t x = 0, y = 0;
    GetScreenPointerKW(&x, &y);
    KWMonitorInfo monitors;
    GetMonitorInfoKW(&monitors);
    // The size is known once built; Run keeps the corner and takes the size.
    at = PlaceTransientPickerZP(x, y, gState.channels == kPickerAll ? 224 : 158,
                                gState.channels == kPickerAll ? 178 : 52, monitors);
    place = &at;
  }
  const int32_t accepted = picker.Run(place);
  // Cleared as soon as the loop ends, which allows the next picker to start.
  gState.palette = nullptr;
  SetCurrentPaletteKW(current);
  // With any other result the caller's colour is left exactly as it was.
  if (accepted == 1) {
    colour->red = gState.red;
    colour->green = gState.green;
    colour->blue = gState.blue;
    colour->alpha = gState.alpha;
    return 1;
  }
  return 0;
}

}  // namespace

// A null colour gives 0 on both paths, so a hook is never called with one. The last argument tells
// the hook which form was asked for: 0 for modal, 1 for transient.
int32_t ColorPickerZP(KWFloatRGB* colour, int32_t bitmapType, int32_t channels) {
  if (gHook != nullptr)
    return colour != nullptr ? gHook(colour, bitmapType, channels, 0) : 0;
  return RunPicker(colour, bitmapType, channels, 0);
}

int32_t TransientColorPickerZP(KWFloatRGB* colour, int32_t bitmapType, int32_t channels) {
  if (gHook != nullptr)
    return colour != nullptr ? gHook(colour, bitmapType, channels, 1) : 0;
  return RunPicker(colour, bitmapType, channels, 1);
}

// Returns the previous hook so the caller can restore it later; passing null brings back the
// built-in picker.
ZPColorPickerHook SetColorPickerHookZP(ZPColorPickerHook hook) {
  ZPColorPickerHook previous = gHook;
  gHook = hook;
  return previous;
}
