#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct KWNativeBitmap;

// Gadget flags.
inline constexpr uint32_t kKWGadgetToggle = 0x10;   // turns on when pressed
inline constexpr uint32_t kKWGadgetRelease = 0x20;  // toggles when released over it
// Modifier bit of a button-down event that reports the gadget whatever its kind.
inline constexpr uint32_t kKWModifierReport = 0x40;

// Custom gadget events.
inline constexpr int32_t kKWEventDrawEnabled = 104;
inline constexpr int32_t kKWEventDrawEnabledAlt = 105;
inline constexpr int32_t kKWEventDrawDisabled = 106;
inline constexpr int32_t kKWEventButtonUp = 107;
inline constexpr int32_t kKWEventButtonDown = 108;
inline constexpr int32_t kKWEventDragOver = 110;
inline constexpr int32_t kKWEventLeave = 111;
// The result of an event that reports its gadget as hit.
inline constexpr int32_t kKWEventResultHit = 5;

// Environment colours, 0x00RRGGBB.
inline constexpr uint32_t kKWColorNormal = 0xc0c0c0;
inline constexpr uint32_t kKWColorSelected = 0x5078b4;
inline constexpr uint32_t kKWColorText = 0x000000;
inline constexpr uint32_t kKWColorLight = 0xffffff;
inline constexpr uint32_t kKWColorShadow = 0x606060;

// One gadget of a palette: its id, label, kind flags, state, the caller's tag values and
// where it lies in the palette's drawing.
struct KWGadget {
  uint16_t id = 0;
  std::string label;
  uint32_t flags = 0;
  int32_t state = 0;
  int32_t pressed = 0;
  int32_t enabled = 1;
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::map<uint32_t, int32_t> tags;
};

// The gadget model of a parameter palette: gadgets by id with state and tags. It draws into
// a display bitmap of its own; with no user interface that bitmap is all there is, so the
// model and its drawing can be driven offscreen. Main thread only.
class KWPalette {
 public:
  KWPalette() = default;
  KWPalette(const KWPalette&) = delete;
  KWPalette& operator=(const KWPalette&) = delete;
  ~KWPalette();

  // Adds a gadget (an existing id is replaced); answers it.
  KWGadget* AddGadget(uint16_t id, const char* label, uint32_t flags, int32_t left, int32_t top,
                      int32_t width, int32_t height);
  KWGadget* FindGadget(uint16_t id);
  // Nothing for an unknown id; unknown ids and tags read as 0.
  void SetGadgetState(uint16_t id, int32_t state);
  int32_t GetGadgetState(uint16_t id);
  void SetGadgetTag(uint16_t id, uint32_t tag, int32_t value);
  int32_t GetGadgetTag(uint16_t id, uint32_t tag);
  // The palette's drawing, sized to hold every gadget; null before the first gadget.
  KWNativeBitmap* GetBitmap();

 private:
  std::vector<KWGadget> gadgets_;
  KWNativeBitmap* bitmap_ = nullptr;
};

// The palette that gadget calls without a palette argument address; answers the previous one.
KWPalette* SetCurrentPaletteKW(KWPalette* palette);
KWPalette* GetCurrentPaletteKW();

// An event for a custom gadget's function.
struct KWCustomEvent {
  int32_t type = 0;
  KWPalette* palette = nullptr;
  KWGadget* gadget = nullptr;
  uint32_t modifiers = 0;
  // Set by the function: kKWEventResultHit with the gadget reported.
  int32_t result = 0;
  KWGadget* hit = nullptr;
};

// Drawing into a palette's bitmap, clipped to it.
void FillRectKW(KWNativeBitmap* bitmap, int32_t left, int32_t top, int32_t width, int32_t height,
                uint32_t rgb);
// A one-pixel bevel: raised (light top-left) or sunken (dark top-left).
void DrawBevelKW(KWNativeBitmap* bitmap, int32_t left, int32_t top, int32_t width,
                 int32_t height, bool sunken, bool disabled);
// The colour halfway to the normal background: how disabled gadgets draw a colour.
uint32_t DisableColorKW(uint32_t rgb);
