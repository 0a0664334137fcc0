/*
 * Runs a preference page that edits values in place, through pointers held by the preference
 * manager. BuildUI first captures the current values for Revert and then lays out the gadgets,
 * InitUI loads the values into them, and EventHandler writes one edited value back and has Changed
 * redraw the preview and the views. The preview keeps no copy: its custom function reads the
 * preferences each time it draws. Revert and Defaults write the preferences and redraw the views,
 * but leave the gadgets to InitUI. The label, swatch, picker and number helpers hold no state and
 * also serve the interface colour page.
 */
#include "palettes/transparency_prefs_palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/preference_manager.h"
#include "core/services.h"
#include "palettes/color_picker.h"
#include "palettes/custom_gadgets.h"
#include "platform/kw/display_info.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/strings.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "viewer/view_manager.h"

namespace {

constexpr uint32_t kStrTitle = 5444;
constexpr uint32_t kStrCategory = 5442;
constexpr uint32_t kStrPercent = 5001;
constexpr uint32_t kStrPatternGroup = 5487;
constexpr uint32_t kStrOverlayGroup = 5488;
constexpr uint32_t kStrPatternLabel = 5490;
constexpr uint32_t kStrPatternSizes = 5491;
constexpr uint32_t kStrOverlayColor = 5492;
constexpr uint32_t kStrOpacity = 5493;

// Labels share one id space with the controls, which take 1 to 6, so these ids must stay clear of
// those.
constexpr uint32_t kLabelPattern = 10;
constexpr uint32_t kLabelOverlayColor = 7;
constexpr uint32_t kLabelPatternGroup = 8;
constexpr uint32_t kLabelOverlayGroup = 9;
constexpr uint32_t kSuffixOpacity = 11;
constexpr uint32_t kLabelOpacity = 12;

// Popup item n stands for entry n - 1, and PatternSizeItem names the first and last entries by
// index, so the order matters.
constexpr int32_t kPatternSizes[3] = {4, 8, 16};
constexpr int32_t kDefaultPatternSize = 8;
constexpr uint32_t kDefaultColor1 = 0xCCCCCC;
constexpr uint32_t kDefaultColor2 = 0xFFFFFF;
constexpr uint32_t kDefaultOverlayColor = 0xFF0000;
constexpr double kDefaultOpacity = 0.5;

// A preference without storage reads as 0, which is black.
uint32_t Rgb(const KWLONGCOLOR* colour) { return colour ? static_cast<uint32_t>(*colour) : 0; }

// The slow way of drawing, and the fallback of DrawCheckerboard. `square` must be at least 1,
// since it is both divisor and loop step. A square takes `second` when exactly one of its row and
// column is odd: with squares of 8, the one at (8, 0) is `second` and the one at (8, 8) is `first`
// again.
void FillSquares(KWNativeBitmap* bitmap, int32_t square, uint32_t first, uint32_t second) {
  for (int32_t top = 0; top < bitmap->height; top += square) {
    const bool oddRow = (top / square) % 2 != 0;
    for (int32_t left = 0; left < bitmap->width; left += square) {
      const bool oddColumn = (left / square) % 2 != 0;
      const uint32_t colour = oddRow != oddColumn ? second : first;
      // Squares at the edges are cut to the bitmap: 20 pixels wide with squares of 8 leaves a last
      // square from 16 to 20.
      const int32_t bottom = std::min(top + square, bitmap->height);
      const int32_t right = std::min(left + square, bitmap->width);
      for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x) SetNativePixelKW(bitmap, x, y, colour);
    }
  }
}

}  // namespace

// ---- Helpers ----

int32_t PrefsLabelWidth(std::initializer_list<uint32_t> ids) {
  // Starting from 0, an empty list gives just the margin of 8.
  int32_t width = 0;
  for (const uint32_t id : ids)
    width = std::max(width, GetTextWidthKW(kKWFontStandard, GetStringKW(static_cast<int32_t>(id))));
  // Room for the label's own margins.
  return width + 8;
}

void AddPrefsLabel(uint32_t id, int32_t place, int32_t reference, uint32_t textId, int32_t width) {
  const TagItem tags[] = {{kKWTagWidth, static_cast<uintptr_t>(width)}, {TAG_DONE, 0}};
  AddGadgetKW(id, place, reference, kKWItemLabel, 3, textId, tags);
}

void AddPrefsColorSwatch(uint32_t id, int32_t place, int32_t reference) {
  const TagItem tags[] = {{kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&ColorCustomFunc)},
                          {TAG_DONE, 0}};
  // The flag is set on the finished item, because the tags carry only the drawing function. The
  // release it reports is what lets a page's EventHandler open the picker.
  if (KWItem* swatch = AddGadgetKW(id, place, reference, kKWItemCustom, 1, 0, tags))
    swatch->flags |= kKWItemReportRelease;
}

bool PickPrefsColor(KWLONGCOLOR* colour, uint32_t gadget) {
  // A preference without storage counts as cancelled, and the picker does not open.
  if (colour == nullptr) return false;
  // The picker edits an unpacked copy, so a cancelled choice has nothing to undo in the
  // preference.
  KWFloatRGB picked = UnpackColor(static_cast<uint32_t>(*colour));
  // The 8-bit range: the picker's integers are the colour's own bytes.
  if (ColorPickerZP(&picked, 1, kPickerAll) != 1) return false;
  *colour = static_cast<KWLONGCOLOR>(PackColorRounded(picked));
  // The swatch gets the stored value, after rounding to bytes, so it shows exactly what was kept.
  SetColorGadgetState(gadget, *colour);
  return true;
}

void ShowPrefsNumber(uint32_t gadget, double value, double minimum, double maximum) {
  // NaN needs its own test: it compares false with both limits, so std::clamp would hand it
  // straight back. It shows as the minimum.
  SetGadgetValueKW(gadget, std::isnan(value) ? minimum : std::clamp(value, minimum, maximum));
}

void RefreshPrefsViews() {
  if (ZPViewManager* views = ViewManagerZP()) views->RefreshViews();
}

// ---- The checkerboard ----

int32_t PatternSizeItem(int32_t size) {
  // Only 4 and 16 are matched exactly. A stored 10 shows as item 2 and stays 10 until the popup is
  // used.
  if (size == kPatternSizes[0]) return 1;
  if (size == kPatternSizes[2]) return 3;
  return 2;
}

// Clamping keeps the index inside the table: item 0 gives 4 and item 7 gives 16.
int32_t PatternSizeFromItem(int32_t item) { return kPatternSizes[std::clamp(item, 1, 3) - 1]; }

// Keeps the divisor of the drawing loops above zero.
int32_t CheckerboardSquare(int32_t size) { return size < 1 ? kDefaultPatternSize : size; }

void DrawCheckerboard(KWNativeBitmap* bitmap, int32_t size, uint32_t first, uint32_t second,
                      bool useRows) {
  if (bitmap == nullptr || bitmap->bits == nullptr || bitmap->width < 1 || bitmap->height < 1)
    return;
  // From here on the square is at least 1, as both ways of drawing need.
  const int32_t square = CheckerboardSquare(size);
  KWNativeBitmap* rowA = useRows ? AllocNativeBitmapKW(bitmap->depth, bitmap->width, 1) : nullptr;
  KWNativeBitmap* rowB = useRows ? AllocNativeBitmapKW(bitmap->depth, bitmap->width, 1) : nullptr;
  // One strip may exist although the other failed, so both are handed back before falling back to
  // single pixels.
  if (rowA == nullptr || rowB == nullptr) {
    FreeNativeBitmapKW(rowA);
    FreeNativeBitmapKW(rowB);
    FillSquares(bitmap, square, first, second);
    return;
  }
  // The strips are opposites: rowA starts with `first`, rowB with `second`. With squares of 8,
  // pixel 8 is `second` in rowA and `first` in rowB.
  for (int32_t x = 0; x < bitmap->width; ++x) {
    const bool odd = (x / square) % 2 != 0;
    SetNativePixelKW(rowA, x, 0, odd ? second : first);
    SetNativePixelKW(rowB, x, 0, odd ? first : second);
  }
  // Counts only the pixels of a row, in 64 bits so that the product cannot overflow: 96 pixels of
  // 32 bits make 384 bytes. The strips have the bitmap's own depth, which is what makes a plain
  // byte copy valid.
  const auto bytes = static_cast<size_t>(int64_t{bitmap->width} * bitmap->depth / 8);
  for (int32_t y = 0; y < bitmap->height; ++y) {
    // The strips alternate every `square` rows: with 8, rows 0 to 7 copy rowA and rows 8 to 15
    // copy rowB.
    const KWNativeBitmap* row = (y / square) % 2 != 0 ? rowB : rowA;
    std::memcpy(NativePixelAddressKW(bitmap, 0, y), row->bits, bytes);
  }
  FreeNativeBitmapKW(rowA);
  FreeNativeBitmapKW(rowB);
}

int32_t CheckerboardCustomFunc(KWCustomEvent* event) {
  KWItem* item = event ? event->item : nullptr;
  if (item == nullptr) return 1;
  if (event->code != kKWCustomDraw && event->code != kKWCustomUpdate) return 1;
  // BuildUI stores the page as a ZPPrefPalette pointer before it becomes an integer. Both ends
  // must name that same type, or the pointer could be off by a base class offset.
  const auto* page = reinterpret_cast<const ZPPrefPalette*>(item->user);
  const ZPPreferenceManager* prefs = page ? page->GetPreferenceManager() : nullptr;
  // Without a stored size nothing is drawn, while a missing colour draws as black.
  if (prefs == nullptr || prefs->BGPatternSize == nullptr) return 1;
  DrawCheckerboard(item->bitmap, *prefs->BGPatternSize, Rgb(prefs->BGColor1),
                   Rgb(prefs->BGColor2));
  return 1;
}

// ---- The page ----

const char* ZPTransparencyPrefsPalette::GetTitle() const { return GetStringKW(kStrTitle); }

const char* ZPTransparencyPrefsPalette::GetCategory() const { return GetStringKW(kStrCategory); }

KWPalette* ZPTransparencyPrefsPalette::BuildUI() {
  if (const ZPPreferenceManager* prefs = GetPreferenceManager()) {
    // Marks the saved values as real. They are taken before any gadget exists, so Revert returns
    // to the state the page was built from.
    captured_ = true;
    savedPatternSize_ = prefs->BGPatternSize ? *prefs->BGPatternSize : kDefaultPatternSize;
    savedColor1_ = static_cast<KWLONGCOLOR>(Rgb(prefs->BGColor1));
    savedColor2_ = static_cast<KWLONGCOLOR>(Rgb(prefs->BGColor2));
    savedOverlayColor_ = static_cast<KWLONGCOLOR>(Rgb(prefs->AlphaOverlayColor));
    savedOpacity_ = prefs->AlphaOVerlayOpacity ? *prefs->AlphaOVerlayOpacity : kDefaultOpacity;
  }
  InitPaletteKW(GetTitle(), nullptr);
  InitGroupKW();
  AddGadgetKW(kLabelPatternGroup, 0, 0, kKWItemLabel, 4, kStrPatternGroup, nullptr);
  // One width for all three labels puts the fields beside them in one column.
  const int32_t labels = PrefsLabelWidth({kStrPatternLabel, kStrOverlayColor, kStrOpacity});
  AddPrefsLabel(kLabelPattern, kKWPlaceBelow, kLabelPatternGroup, kStrPatternLabel, labels);
  const TagItem sizeTags[] = {
      {kKWTagItemNames, reinterpret_cast<uintptr_t>(GetStringKW(kStrPatternSizes))},
      {TAG_DONE, 0}};
  AddGadgetKW(kTransparencyPrefsPattern, kKWPlaceRightOf, kLabelPattern, kKWItemCycle, 4, 0,
              sizeTags);
  AddPrefsColorSwatch(kTransparencyPrefsColor1, kKWPlaceBelow, kLabelPattern);
  AddPrefsColorSwatch(kTransparencyPrefsColor2, kKWPlaceRightOf, kTransparencyPrefsColor1);
  const TagItem previewTags[] = {
      {kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&CheckerboardCustomFunc)},
      {kKWTagWidth, kTransparencyPreviewSize},
      {kKWTagHeight, kTransparencyPreviewSize},
      {kKWTagUser, reinterpret_cast<uintptr_t>(static_cast<ZPPrefPalette*>(this))},
      {TAG_DONE, 0}};
  AddGadgetKW(kTransparencyPrefsPreview, kKWPlaceBelow, kTransparencyPrefsColor1, kKWItemCustom,
              1, 0, previewTags);
  AddGadgetKW(kLabelOverlayGroup, kKWPlaceBelow, kTransparencyPrefsPreview, kKWItemLabel, 4,
              kStrOverlayGroup, nullptr);
  AddPrefsLabel(kLabelOverlayColor, kKWPlaceBelow, kLabelOverlayGroup, kStrOverlayColor, labels);
  AddPrefsColorSwatch(kTransparencyPrefsOverlayColor, kKWPlaceRightOf, kLabelOverlayColor);
  AddPrefsLabel(kLabelOpacity, kKWPlaceBelow, kLabelOverlayColor, kStrOpacity, labels);
  // The field counts in whole percent, while the preference holds a fraction from 0 to 1.
  const TagItem opacityTags[] = {{kKWTagIntMin, 0}, {kKWTagIntMax, 100}, {TAG_DONE, 0}};
  AddGadgetKW(kTransparencyPrefsOpacity, kKWPlaceRightOf, kLabelOpacity, kKWItemInteger, 2, 0,
              opacityTags);
  // Takes only the first character of the text as the suffix.
  const std::string percent(GetStringKW(kStrPercent), 0, 1);
  AddGadgetLabelKW(kSuffixOpacity, kKWPlaceRightOf, kTransparencyPrefsOpacity, kKWItemLabel, 0,
                   percent.c_str(), nullptr);
  EndGroupKW(1, 0, 0, nullptr, nullptr);
  return EndPaletteKW(0, GetTitle(), nullptr);
}

// Copies the preferences into the gadgets and changes none of them. Gadgets whose size or opacity
// has no storage are left as they are.
void ZPTransparencyPrefsPalette::InitUI() {
  const ZPPreferenceManager* prefs = GetPreferenceManager();
  if (prefs == nullptr) return;
  if (prefs->BGPatternSize)
    SetGadgetStateKW(kTransparencyPrefsPattern, PatternSizeItem(*prefs->BGPatternSize));
  SetColorGadgetState(kTransparencyPrefsColor1, Rgb(prefs->BGColor1));
  SetColorGadgetState(kTransparencyPrefsColor2, Rgb(prefs->BGColor2));
  SetColorGadgetState(kTransparencyPrefsOverlayColor, Rgb(prefs->AlphaOverlayColor));
  // Rounding undoes the error of binary fractions: 0.29 * 100.0 comes out just under 29 and must
  // still show as 29.
  if (prefs->AlphaOVerlayOpacity)
    ShowPrefsNumber(kTransparencyPrefsOpacity, std::round(*prefs->AlphaOVerlayOpacity * 100.0),
                    0.0, 100.0);
  UpdateGadgetKW(kTransparencyPrefsPreview);
}

// The preference must already be written when this runs, because the preview reads it while
// drawing.
void ZPTransparencyPrefsPalette::Changed() {
  UpdateGadgetKW(kTransparencyPrefsPreview);
  RefreshPrefsViews();
}

// Answers 1 for the page's own editing gadgets and 0 for anything else, including events without
// an item.
int32_t ZPTransparencyPrefsPalette::EventHandler(KWPaletteEvent* event) {
  ZPPreferenceManager* prefs = GetPreferenceManager();
  if (event == nullptr || event->type != kKWPalGadget || event->item == nullptr ||
      prefs == nullptr)
    return 0;
  switch (event->item->id) {
    case kTransparencyPrefsPattern:
      // The popup reports items from 1, so item 3 stores 16.
      if (prefs->BGPatternSize) *prefs->BGPatternSize = PatternSizeFromItem(event->item->intValue);
      break;
    case kTransparencyPrefsColor1:
      PickPrefsColor(prefs->BGColor1, kTransparencyPrefsColor1);
      break;
    case kTransparencyPrefsColor2:
      PickPrefsColor(prefs->BGColor2, kTransparencyPrefsColor2);
      break;
    case kTransparencyPrefsOverlayColor:
      PickPrefsColor(prefs->AlphaOverlayColor, kTransparencyPrefsOverlayColor);
      break;
    case kTransparencyPrefsOpacity:
      // An entry of 35 is stored as 0.35, and 250 is held at 100 and stored as 1.
      if (prefs->AlphaOVerlayOpacity)
        *prefs->AlphaOVerlayOpacity = std::clamp(event->item->value, 0.0, 100.0) * 0.01;
      break;
    default:
      return 0;
  }
  // Reached after a cancelled picker too, which merely redraws the same colours.
  Changed();
  return 1;
}

void ZPTransparencyPrefsPalette::Revert() {
  ZPPreferenceManager* prefs = GetPreferenceManager();
  // Without a capture the saved fields hold only their initial values, and writing those would
  // overwrite real preferences.
  if (prefs == nullptr || !captured_) return;
  if (prefs->BGPatternSize) *prefs->BGPatternSize = savedPatternSize_;
  if (prefs->BGColor1) *prefs->BGColor1 = savedColor1_;
  if (prefs->BGColor2) *prefs->BGColor2 = savedColor2_;
  if (prefs->AlphaOverlayColor) *prefs->AlphaOverlayColor = savedOverlayColor_;
  if (prefs->AlphaOVerlayOpacity) *prefs->AlphaOVerlayOpacity = savedOpacity_;
  RefreshPrefsViews();
}

// Leaves the captured values alone, so Revert can still undo a return to the defaults.
void ZPTransparencyPrefsPalette::Defaults() {
  ZPPreferenceManager* prefs = GetPreferenceManager();
  if (prefs == nullptr) return;
  if (prefs->BGPatternSize) *prefs->BGPatternSize = kDefaultPatternSize;
  if (prefs->BGColor1) *prefs->BGColor1 = static_cast<KWLONGCOLOR>(kDefaultColor1);
  if (prefs->BGColor2) *prefs->BGColor2 = static_cast<KWLONGCOLOR>(kDefaultColor2);
  if (prefs->AlphaOverlayColor)
    *prefs->AlphaOverlayColor = static_cast<KWLONGCOLOR>(kDefaultOverlayColor);
  if (prefs->AlphaOVerlayOpacity) *prefs->AlphaOVerlayOpacity = kDefaultOpacity;
  RefreshPrefsViews();
}
