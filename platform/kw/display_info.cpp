/*
 * Answers questions about screens, pointer and text size through one replaceable table of
 * functions, gHooks, which starts as the headless table and has no null entry after an install.
 * Functions that fill in several values hand the hook local variables, tidy what comes back and
 * only then copy it out, so hooks get valid pointers even when the caller passes null. The tooltip
 * and text drawing switches are plain values kept beside the table. Nothing here is locked, so the
 * calls belong on one thread.
 */
#include "platform/kw/display_info.h"

namespace {

int32_t HeadlessDisplayFormat(int32_t* width, int32_t* height, int32_t* depth) {
  if (width != nullptr) *width = 0;
  if (height != nullptr) *height = 0;
  if (depth != nullptr) *depth = 0;
  return 0;
}

int32_t HeadlessMonitorInfo(KWMonitorInfo* info) {
  if (info != nullptr) *info = KWMonitorInfo{};
  return 0;
}

void HeadlessAlwaysOnTop(int32_t) {}

void HeadlessTooltips(int32_t) {}

// Counts characters, not bytes, so that a UTF-8 name measures like its ASCII look-alike.
int32_t HeadlessTextWidth(int32_t, const char* text) {
  if (text == nullptr) return 0;
  int32_t characters = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    // A UTF-8 continuation byte has the top bits 10 and is skipped. A two-byte character such as
    // C3 A9 counts once, at C3, and so measures 7 pixels.
    if ((byte & 0xC0u) != 0x80u) ++characters;
  }
  return characters * kKWHeadlessCharAdvance;
}

int32_t HeadlessScreenLayout(KWScreenLayout* layout) {
  if (layout == nullptr) return 1;
  *layout = KWScreenLayout{};
  const KWMonitorRect screen{0, 0, kKWHeadlessScreenWidth, kKWHeadlessScreenHeight};
  layout->count = 1;
  layout->screens[0] = KWScreenArea{screen, screen};
  layout->menuHeight = kKWHeadlessMenuHeight;
  layout->captionHeight = kKWHeadlessCaptionHeight;
  return 1;
}

int32_t HeadlessCharWidth(int32_t) { return kKWHeadlessCharAdvance; }

int32_t HeadlessLineHeight(int32_t) { return kKWHeadlessLineHeight; }

int32_t HeadlessPointer(int32_t* x, int32_t* y) {
  if (x != nullptr) *x = 0;
  if (y != nullptr) *y = 0;
  return 0;
}

// The entries must follow the member order of KWDisplayHooks. Some neighbours share a signature,
// such as charWidth and lineHeight, so swapping them would still compile.
constexpr KWDisplayHooks kHeadless{&HeadlessDisplayFormat, &HeadlessMonitorInfo,
                                   &HeadlessAlwaysOnTop,   &HeadlessTooltips,
                                   &HeadlessTextWidth,     &HeadlessScreenLayout,
                                   &HeadlessCharWidth,     &HeadlessLineHeight,
                                   &HeadlessPointer};

KWDisplayHooks gHooks = kHeadless;
int32_t gTooltipSwitch = 1;
int32_t gTextDrawing = 1;

}  // namespace

KWDisplayHooks GetHeadlessDisplayHooksKW() { return kHeadless; }

KWDisplayHooks SetDisplayHooksKW(const KWDisplayHooks* hooks) {
  // Copied before the table is overwritten, so that the caller can install the answer again to
  // undo its change.
  const KWDisplayHooks previous = gHooks;
  if (hooks == nullptr) {
    gHooks = kHeadless;
    return previous;
  }
  // The table is taken whole and its gaps are filled afterwards; the functions below rely on this
  // and call through it without a null check.
  gHooks = *hooks;
  if (gHooks.getDisplayFormat == nullptr) gHooks.getDisplayFormat = kHeadless.getDisplayFormat;
  if (gHooks.getMonitorInfo == nullptr) gHooks.getMonitorInfo = kHeadless.getMonitorInfo;
  if (gHooks.setAlwaysOnTop == nullptr) gHooks.setAlwaysOnTop = kHeadless.setAlwaysOnTop;
  if (gHooks.setTooltips == nullptr) gHooks.setTooltips = kHeadless.setTooltips;
  if (gHooks.textWidth == nullptr) gHooks.textWidth = kHeadless.textWidth;
  if (gHooks.getScreenLayout == nullptr) gHooks.getScreenLayout = kHeadless.getScreenLayout;
  if (gHooks.charWidth == nullptr) gHooks.charWidth = kHeadless.charWidth;
  if (gHooks.lineHeight == nullptr) gHooks.lineHeight = kHeadless.lineHeight;
  if (gHooks.getPointer == nullptr) gHooks.getPointer = kHeadless.getPointer;
  return previous;
}

int32_t GetDisplayFormatKW(int32_t* width, int32_t* height, int32_t* depth) {
  int32_t w = 0;
  int32_t h = 0;
  int32_t d = 0;
  const int32_t present = gHooks.getDisplayFormat(&w, &h, &d) != 0 ? 1 : 0;
  // A hook may have written sizes before answering 0; they are dropped here.
  if (present == 0) w = h = d = 0;
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  if (depth != nullptr) *depth = d;
  return present;
}

int32_t GetMonitorInfoKW(KWMonitorInfo* info) {
  KWMonitorInfo answer;
  int32_t count = gHooks.getMonitorInfo(&answer);
  // The hook may report more monitors than the table holds: 6 becomes 4, and a negative answer
  // becomes 0.
  if (count < 0) count = 0;
  if (count > kKWMaxMonitors) count = kKWMaxMonitors;
  answer.count = count;
  // Blanks the entries past the count, so that nothing a hook left there reaches the caller.
  for (int32_t i = count; i < kKWMaxMonitors; ++i) answer.monitors[i] = KWMonitorRect{};
  if (info != nullptr) *info = answer;
  return count;
}

int32_t GetScreenLayoutKW(KWScreenLayout* layout) {
  KWScreenLayout answer;
  int32_t count = gHooks.getScreenLayout(&answer);
  if (count <= 0) {
    // Replaces the whole answer, including any menu or caption height the hook wrote before it
    // reported no screen.
    HeadlessScreenLayout(&answer);
    count = 1;
  }
  if (count > kKWMaxMonitors) count = kKWMaxMonitors;
  answer.count = count;
  for (int32_t i = count; i < kKWMaxMonitors; ++i) answer.screens[i] = KWScreenArea{};
  if (layout != nullptr) *layout = answer;
  return count;
}

void SetAlwaysOnTopKW(int32_t onTop) { gHooks.setAlwaysOnTop(onTop != 0 ? 1 : 0); }

void SetTooltipSwitchKW(int32_t show) {
  // Stored before the hook runs, so a hook that asks GetTooltipSwitchKW sees the new value,
  // already reduced to 0 or 1.
  gTooltipSwitch = show != 0 ? 1 : 0;
  gHooks.setTooltips(gTooltipSwitch);
}

int32_t GetTooltipSwitchKW() { return gTooltipSwitch; }

int32_t GetTextWidthKW(int32_t font, const char* text) {
  if (text == nullptr) return 0;
  return gHooks.textWidth(font, text);
}

int32_t GetCharWidthKW(int32_t font) {
  const int32_t width = gHooks.charWidth(font);
  // A hook's zero or negative width becomes 1, so callers can divide by the answer.
  return width > 0 ? width : 1;
}

int32_t GetLineHeightKW(int32_t font) {
  const int32_t height = gHooks.lineHeight(font);
  return height > 0 ? height : 1;
}

int32_t SetTextDrawingKW(int32_t draw) {
  const int32_t previous = gTextDrawing;
  // No hook is told; the setting works only where GetTextDrawingKW is asked.
  gTextDrawing = draw != 0 ? 1 : 0;
  return previous;
}

int32_t GetTextDrawingKW() { return gTextDrawing; }

int32_t GetScreenPointerKW(int32_t* x, int32_t* y) {
  int32_t px = 0;
  int32_t py = 0;
  const int32_t present = gHooks.getPointer(&px, &py) != 0 ? 1 : 0;
  if (present == 0) px = py = 0;
  if (x != nullptr) *x = px;
  if (y != nullptr) *y = py;
  return present;
}
