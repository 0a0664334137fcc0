#pragma once

#include <cstdint>
#include <string>

#include "core/pref_palette.h"

class KWPalette;
struct KWPaletteEvent;

// Units of the amount field.
inline constexpr int32_t kCacheUnitPercent = 0;
inline constexpr int32_t kCacheUnitMegabytes = 1;

// The share of the usable memory a stored "MaxCacheUsage3" stands for: 0 to 1, NaN as 0.
double CacheShareShown(double share);
// The amount field's value for `share` in `unit` of `usable` bytes.
double CacheAmountFromShare(double share, int32_t unit, uint64_t usable);

// What an amount typed in the field does: the share it asks for (when `apply`), and the value
// the field shows when the amount had to be brought into range.
struct ZPCacheAmountEntry {
  bool apply = false;
  double share = 0.0;
  bool clamped = false;
  double field = 0.0;
};
// Percent: 0 to 100. Megabytes: 0 to the usable memory; with no usable memory reported nothing
// can be worked out and the entry changes nothing.
ZPCacheAmountEntry EnterCacheAmount(double amount, int32_t unit, uint64_t usable);
// Whether a share is far enough above the recommended one to ask the user first.
bool CacheShareNeedsConfirmation(double share, double recommended);
// The megabytes the question quotes for the recommended share.
int32_t CacheQuestionMegabytes(double recommended, uint64_t usable);

// Gadget ids of the page.
inline constexpr uint32_t kCachingPrefsAmount = 1;
inline constexpr uint32_t kCachingPrefsUnit = 2;
inline constexpr uint32_t kCachingPrefsLabel = 3;
inline constexpr uint32_t kCachingPrefsCacheBar = 4;

// The preference page of the render cache: how much of the usable memory the cache may take,
// in percent or megabytes, and whether the views show the cache bar. It works on the global
// cache manager's live settings and the view manager's cache-bar switch; either may be missing
// (a headless run), and the page then leaves that part alone.
//
// Main thread only.
class ZPCachingPrefsPalette : public ZPPrefPalette {
 public:
  ZPCachingPrefsPalette() = default;

  ZPClassID ClassID() const override { return ZPClassID(0x063C7CEEu, 0x7B9E3869u); }
  const char* ClassName() const override { return "ZPCachingPrefsPalette"; }
  const char* GetTitle() const override;
  const char* GetCategory() const override;

  void InitUI() override;
  KWPalette* BuildUI() override;
  int32_t EventHandler(KWPaletteEvent* event) override;
  void Revert() override;
  void Defaults() override;

  int32_t GetUnit() const { return unit_; }

 private:
  void Capture();
  void EnterAmount(double amount);

  int32_t unit_ = kCacheUnitPercent;
  // Nothing to put back before the page was first built.
  bool captured_ = false;
  float savedShare_ = 0.0f;
  std::string savedDiskPath_;
  float savedDiskRoom_ = 0.0f;
  bool savedCacheBar_ = true;
};
