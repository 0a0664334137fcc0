/*
 * Runs a preference page that edits a cache limit, stored as a share from 0 to 1 but typed as a
 * percentage or in megabytes, plus a cache-bar switch. Free functions do the unit conversion,
 * range checks and confirmation test without touching gadgets or managers. A finished edit goes
 * from EventHandler to EnterAmount, which may ask the user before storing the share, and InitUI
 * then redraws from the live setting. BuildUI captures the old values that Revert writes back.
 */
#include "palettes/caching_prefs_palette.h"

#include <algorithm>
#include <cmath>

#include "core/services.h"
#include "palettes/transparency_prefs_palette.h"
#include "platform/kw/display_info.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "render/global_cache_manager.h"
#include "viewer/view_manager.h"

namespace {

constexpr uint32_t kStrTitle = 5448;
constexpr uint32_t kStrCategory = 5442;
constexpr uint32_t kStrLabel = 5568;
constexpr uint32_t kStrUnits = 5569;
constexpr int32_t kStrQuestion = 5570;
constexpr double kMegabyte = 1048576.0;
// The field takes any amount; the page brings it into range when the edit ends.
constexpr double kFieldLimit = 1e12;
// What the field's amount counts as when it holds none.
constexpr double kNoAmount = 10.0;
// The megabytes quoted by the question: close to, but not exactly, one over 1048576, as the
// message has always shown them.
constexpr double kQuestionMegabyteFactor = 9.630794e-7;
// A tenth of a percentage point, so small rounding differences around the recommended share do not
// raise the question.
constexpr double kConfirmMargin = 0.001;

ZPGlobalCacheManager* Cache() { return ZPGlobalCacheManager::GetInstance(); }

}  // namespace

double CacheShareShown(double share) {
  // NaN needs its own test because std::clamp would hand it back unchanged.
  if (std::isnan(share)) return 0.0;
  return std::clamp(share, 0.0, 1.0);
}

// A share of 0.25 with 8 GiB usable gives 2048 in megabytes and 25 in percent. A unit other than
// megabytes is treated as percent.
double CacheAmountFromShare(double share, int32_t unit, uint64_t usable) {
  const double shown = CacheShareShown(share);
  if (unit == kCacheUnitMegabytes) return shown * static_cast<double>(usable) / kMegabyte;
  return shown * 100.0;
}

ZPCacheAmountEntry EnterCacheAmount(double amount, int32_t unit, uint64_t usable) {
  ZPCacheAmountEntry entry;
  const double v = std::isnan(amount) ? kNoAmount : amount;
  if (unit == kCacheUnitMegabytes) {
    // Leaves apply false, which also avoids dividing by zero below.
    if (usable == 0) return entry;
    const double bytes = v * kMegabyte;
    const auto most = static_cast<double>(usable);
    entry.apply = true;
    if (bytes < 0.0) {
      entry.clamped = true;
      entry.field = 0.0;
      entry.share = 0.0;
    } else if (bytes > most) {
      entry.clamped = true;
      entry.field = most / kMegabyte;
      entry.share = 1.0;
    } else {
      // For example, 512 megabytes of 2 GiB usable is a share of 0.25. The field value is left
      // unset here, as it has meaning just for clamped entries.
      entry.share = bytes / most;
    }
    return entry;
  }
  entry.apply = true;
  if (v < 0.0) {
    entry.clamped = true;
    entry.field = 0.0;
    entry.share = 0.0;
  } else if (v > 100.0) {
    // Typing 150 lands here: the field is to show 100 and the share becomes 1.0.
    entry.clamped = true;
    entry.field = 100.0;
    entry.share = 1.0;
  } else {
    entry.share = v * 0.01;
  }
  return entry;
}

// With 0.5 recommended, 0.5005 passes without a question and 0.502 asks.
bool CacheShareNeedsConfirmation(double share, double recommended) {
  return share > recommended + kConfirmMargin;
}

int32_t CacheQuestionMegabytes(double recommended, uint64_t usable) {
  // Half of 8 GiB quotes 4136 here, where an exact conversion would give 4096.
  const double megabytes = recommended * static_cast<double>(usable) * kQuestionMegabyteFactor;
  // The clamp comes before the cast because converting a double outside the int32_t range is
  // undefined behaviour.
  return static_cast<int32_t>(std::clamp(std::trunc(megabytes), 0.0, 2147483647.0));
}

// ---- The page ----

const char* ZPCachingPrefsPalette::GetTitle() const { return GetStringKW(kStrTitle); }

const char* ZPCachingPrefsPalette::GetCategory() const { return GetStringKW(kStrCategory); }

void ZPCachingPrefsPalette::Capture() {
  captured_ = true;
  if (ZPGlobalCacheManager* cache = Cache()) {
    savedShare_ = cache->GetMaxCacheUsage();
    // A std::string cannot be assigned from a null pointer, so a null path is kept as an empty
    // string.
    savedDiskPath_ = cache->GetCacheToDiskPath() ? cache->GetCacheToDiskPath() : "";
    savedDiskRoom_ = cache->GetCacheToDiskRoom();
  }
  if (ZPViewManager* views = ViewManagerZP()) savedCacheBar_ = views->IsCacheBarEnabled();
}

KWPalette* ZPCachingPrefsPalette::BuildUI() {
  Capture();
  // Reopening the page starts in percent again, whatever unit was chosen last.
  unit_ = kCacheUnitPercent;
  InitPaletteKW(GetTitle(), nullptr);
  InitGroupKW();
  AddPrefsLabel(kCachingPrefsLabel, 0, 0, kStrLabel, PrefsLabelWidth({kStrLabel}));
  // The real limits are passed as addresses cast to integers, so they need named variables that
  // are still alive when AddGadgetKW reads them.
  const double low = -kFieldLimit;
  const double high = kFieldLimit;
  const TagItem amountTags[] = {{kKWTagRealMin, reinterpret_cast<uintptr_t>(&low)},
                                {kKWTagRealMax, reinterpret_cast<uintptr_t>(&high)},
                                {kKWTagDigits, 2},
                                {TAG_DONE, 0}};
  AddGadgetKW(kCachingPrefsAmount, kKWPlaceRightOf, kCachingPrefsLabel, kKWItemReal, 2, 0,
              amountTags);
  const TagItem unitTags[] = {
      {kKWTagItemNames, reinterpret_cast<uintptr_t>(GetStringKW(kStrUnits))}, {TAG_DONE, 0}};
  AddGadgetKW(kCachingPrefsUnit, kKWPlaceRightOf, kCachingPrefsAmount, kKWItemCycle, 3, 0,
              unitTags);
  const char* cacheBar = "Cache bar enabled";
  const TagItem cacheBarTags[] = {
      {kKWTagWidth, static_cast<uintptr_t>(GetTextWidthKW(kKWFontStandard, cacheBar) + 32)},
      {TAG_DONE, 0}};
  AddGadgetLabelKW(kCachingPrefsCacheBar, kKWPlaceBelow, kCachingPrefsLabel, kKWItemCheck, 4,
                   cacheBar, cacheBarTags);
  EndGroupKW(1, 0, 0, nullptr, nullptr);
  return EndPaletteKW(0, GetTitle(), nullptr);
}

void ZPCachingPrefsPalette::InitUI() {
  if (ZPGlobalCacheManager* cache = Cache())
    SetGadgetValueKW(kCachingPrefsAmount, CacheAmountFromShare(cache->GetMaxCacheUsage(), unit_,
                                                               cache->GetMaxUsableMemSize()));
  // The cycle gadget counts its entries from 1 while unit_ counts from 0; EventHandler subtracts
  // the 1 again.
  SetGadgetStateKW(kCachingPrefsUnit, unit_ + 1);
  ZPViewManager* views = ViewManagerZP();
  SetGadgetStateKW(kCachingPrefsCacheBar, views == nullptr || views->IsCacheBarEnabled() ? 1 : 0);
}

void ZPCachingPrefsPalette::EnterAmount(double amount) {
  ZPGlobalCacheManager* cache = Cache();
  if (cache == nullptr) return;
  const uint64_t usable = cache->GetMaxUsableMemSize();
  const ZPCacheAmountEntry entry = EnterCacheAmount(amount, unit_, usable);
  if (!entry.apply) return;
  // Done before the question, so the field already shows the amount in range while the user
  // decides.
  if (entry.clamped) SetGadgetValueKW(kCachingPrefsAmount, entry.field);
  const double recommended = cache->GetRecommendedCacheUsage();
  // Any answer but 1 leaves the stored share alone. The InitUI call that follows in EventHandler
  // then replaces the typed amount with the live one.
  if (CacheShareNeedsConfirmation(entry.share, recommended) &&
      AskUserKW(kStrQuestion, recommended * 100.0, CacheQuestionMegabytes(recommended, usable)) !=
          1)
    return;
  cache->SetMaxCacheUsage(static_cast<float>(entry.share));
}

int32_t ZPCachingPrefsPalette::EventHandler(KWPaletteEvent* event) {
  if (event == nullptr || event->type != kKWPalGadget || event->item == nullptr) return 0;
  switch (event->item->id) {
    case kCachingPrefsAmount:
      // Edits still in progress are consumed without effect, so half-typed amounts neither change
      // the cache nor raise the question.
      if ((event->reason & kKWReasonRelease) == 0) return 1;
      EnterAmount(event->item->value);
      InitUI();
      return 1;
    case kCachingPrefsUnit:
      unit_ = std::clamp(event->item->intValue - 1, kCacheUnitPercent, kCacheUnitMegabytes);
      // Switching units re-expresses the stored share in the new unit and leaves the share itself
      // unchanged.
      InitUI();
      return 1;
    case kCachingPrefsCacheBar:
      if (ZPViewManager* views = ViewManagerZP())
        views->SetCacheBarEnabled(event->item->intValue != 0);
      return 1;
    default:
      return 0;
  }
}

void ZPCachingPrefsPalette::Revert() {
  // Without this guard, a call before BuildUI would write the members' initial values, setting the
  // share to 0 and turning the cache bar on.
  if (!captured_) return;
  if (ZPGlobalCacheManager* cache = Cache()) {
    cache->SetMaxCacheUsage(savedShare_);
    cache->SetCacheToDiskPath(savedDiskPath_.c_str());
    cache->SetCacheToDiskRoom(savedDiskRoom_);
  }
  if (ZPViewManager* views = ViewManagerZP()) views->SetCacheBarEnabled(savedCacheBar_);
}

void ZPCachingPrefsPalette::Defaults() {
  if (ZPGlobalCacheManager* cache = Cache()) {
    // Goes straight to the cache manager, bypassing EnterAmount: the recommended share can never
    // exceed itself by the margin, so there is nothing to confirm. The gadgets keep their old
    // contents until InitUI runs.
    cache->SetMaxCacheUsage(cache->GetRecommendedCacheUsage());
    cache->SetCacheToDiskPath("");
    cache->SetCacheToDiskRoom(0.0f);
  }
  if (ZPViewManager* views = ViewManagerZP()) views->SetCacheBarEnabled(true);
}
