#pragma once

#include <cstdint>

#include "core/kw_color.h"
#include "platform/kw/rect.h"
#include "platform/ui/palette.h"

struct KWCustomEvent;
struct KWMonitorInfo;

// The application's colour chooser: a hue/saturation/value field with its bar (or, for one
// channel, a channel bar), typed percentages, integers in the range of the caller's bitmap
// type, or hue in degrees with saturation and value in percent. ColorPickerZP shows it modally,
// TransientColorPickerZP as a small window at the pointer. Both edit the colour in place and
// answer 1 when the user accepted; otherwise (cancelled, no user interface, a null colour) the
// colour stays bit for bit and the answer is 0. Only one picker is open at a time: its state is
// one static record. Main thread only.

// Which components a picker edits.
enum ZPPickerChannels : int32_t {
  kPickerAll = 0,  // red, green and blue on the HSV field
  kPickerRed = 1,
  kPickerGreen = 2,
  kPickerBlue = 3,
  kPickerAlpha = 4,
  kPickerTransparency = 5,  // 1 - alpha
};

int32_t ColorPickerZP(KWFloatRGB* colour, int32_t bitmapType, int32_t channels);
int32_t TransientColorPickerZP(KWFloatRGB* colour, int32_t bitmapType, int32_t channels);

// Stands in for both pickers while installed (tests script a user's choice with it):
// `transient` is 1 for TransientColorPickerZP. Answers the hook that was installed.
using ZPColorPickerHook = int32_t (*)(KWFloatRGB* colour, int32_t bitmapType, int32_t channels,
                                      int32_t transient);
ZPColorPickerHook SetColorPickerHookZP(ZPColorPickerHook hook);

// Field modes (gadget 3) and display modes (gadget 4).
inline constexpr int32_t kPickerFieldHueSat = 1;  // hue across, saturation up; bar: value
inline constexpr int32_t kPickerFieldHueVal = 2;  // hue across, value up; bar: saturation
inline constexpr int32_t kPickerFieldSatVal = 3;  // saturation across, value up; bar: hue
inline constexpr int32_t kPickerShowPercent = 1;
inline constexpr int32_t kPickerShowIntegers = 2;
inline constexpr int32_t kPickerShowHSV = 3;

// The one picker's state. The three modes keep their values between openings for the rest of
// the run.
struct PickerState {
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
  double alpha = 1.0;
  double hue = 0.0;
  double saturation = 0.0;
  double value = 0.0;
  int32_t channels = kPickerAll;
  int32_t bitmapType = 0;
  KWCPalette* palette = nullptr;
  int32_t closed = 0;
  int32_t transient = 0;
  int32_t fieldMode = kPickerFieldHueSat;
  int32_t displayMode = kPickerShowPercent;         // full picker
  int32_t channelDisplayMode = kPickerShowPercent;  // single-channel picker
};
PickerState& GetPickerStateZP();

// The integer fields of a bitmap type: 0 .. range in steps of `step` with `digits` decimals
// (float: 0 .. 1 in steps of 0.01). An unknown type counts as 8 bits.
struct PickerRange {
  double range;
  double step;
  int32_t digits;
};
PickerRange PickerRangeZP(int32_t bitmapType);

// Hue, saturation and value (0 .. 1; a hue above 1 turns once, then stops at 359/360) to red,
// green and blue.
void HSVToRGBZP(double hue, double saturation, double value, double* red, double* green,
                double* blue);
// Loads the working colour: each component clamped into [0, 1] (NaN as 0), then hue,
// saturation and value derived.
void SetPickerColorZP(const KWFloatRGB& colour);

// Where the transient picker of `width` × `height` opens for a pointer at (x, y): moved left
// and up as far as needed to fit inside the monitor that contains the pointer; at the pointer
// when none does.
KWRectT<int32_t> PlaceTransientPickerZP(int32_t x, int32_t y, int32_t width, int32_t height,
                                        const KWMonitorInfo& monitors);

// The picker's gadgets, in both forms.
enum : uint32_t {
  kPickerField = 1,
  kPickerBar = 2,
  kPickerFieldMode = 3,
  kPickerDisplayMode = 4,
  kPickerRedInt = 5,
  kPickerGreenInt = 6,
  kPickerBlueInt = 7,
  kPickerAlphaInt = 8,
  kPickerTransparencyInt = 9,
  kPickerRedPercent = 10,
  kPickerGreenPercent = 11,
  kPickerBluePercent = 12,
  kPickerAlphaPercent = 13,
  kPickerTransparencyPercent = 14,
  kPickerHue = 15,
  kPickerSaturation = 16,
  kPickerValue = 17,
  kPickerSwatch = 18,
  kPickerReadout = 19,
  kPickerAccept = 20,
  kPickerCancel = 21,
};

// The picker's palette: made by ColorPickerZP and TransientColorPickerZP for one run.
class ZPColorPickerPalette : public KWCPalette {
 public:
  ZPColorPickerPalette(int32_t transient);
  ~ZPColorPickerPalette() override;

  void BuildUI(int32_t x, int32_t y) override;
  int32_t EventHandler(KWPaletteEvent* event) override;
  const char* GetName() const override;
  int32_t IsTransient() const { return transient_; }
  // Sets every numeric field from the working colour.
  void SetFieldsFromColor();
  // Opens the built palette's window for a run.
  int32_t Run(const KWRectT<int32_t>* at);

 private:
  void OnField(KWPaletteEvent* event, uint32_t id);
  void Finish(int32_t accepted);

  int32_t transient_;
};

// The custom functions of the field, the bars and the swatch.
int32_t PickerFieldFunc(KWCustomEvent* event);
int32_t PickerBarFunc(KWCustomEvent* event);
int32_t PickerSwatchFunc(KWCustomEvent* event);
