/*
 * Edits four animation settings in place through the preference manager's pointers, with one popup
 * for the interpolation kind and three check boxes. BuildUI first captures the current values and
 * then lays out the gadgets; InitUI copies the settings into the gadgets, and EventHandler writes
 * each user change straight back. Because changes take effect at once, Revert relies on the
 * captured copy to undo them. A missing manager or a null setting pointer is skipped on every
 * write.
 */
#include "palettes/animation_prefs_palette.h"

#include <cmath>

#include "core/preference_manager.h"
#include "palettes/presets.h"
#include "platform/kw/strings.h"
#include "platform/kwclass/node_list.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"

namespace {

constexpr uint32_t kStrTitle = 5449;
constexpr uint32_t kStrCategory = 5442;
constexpr uint32_t kStrInterpolation = 5474;
constexpr uint32_t kStrUseSpeedChannel = 5475;
constexpr uint32_t kStrAddFirstKeyFrame = 5476;
constexpr uint32_t kStrOverwriteOnPaste = 5477;

// Bezier.
constexpr uint32_t kDefaultMethod = 6;

// The member pointer selects an int* inside the manager, so reading a setting takes two steps:
// m->*setting gives the pointer, which may be null, and a further dereference gives the value.
struct Toggle {
  uint32_t id;
  int* ZPPreferenceManager::*setting;
};
// InitUI and EventHandler loop over this table, but BuildUI, Capture, Revert and Defaults name
// each option themselves, so a new row needs matching code there.
constexpr Toggle kToggles[] = {
    {kAnimationPrefsUseSpeedChannel, &ZPPreferenceManager::UseSpeedChannel},
    {kAnimationPrefsAddFirstKeyFrame, &ZPPreferenceManager::AddFirstKeyFrame},
    {kAnimationPrefsOverwriteOnPaste, &ZPPreferenceManager::OverwriteKeyframesOnPaste},
};

void Set(ZPPreferenceManager* m, int* ZPPreferenceManager::*setting, int value) {
  if (m && m->*setting)
    *(m->*setting) = value;
}

}  // namespace

const char* ZPAnimationPrefsPalette::GetTitle() const { return GetStringKW(kStrTitle); }

const char* ZPAnimationPrefsPalette::GetCategory() const { return GetStringKW(kStrCategory); }

// A null setting pointer is captured as the value Defaults would write. Without a manager the
// earlier saved values stay.
void ZPAnimationPrefsPalette::Capture() {
  const ZPPreferenceManager* m = GetPreferenceManager();
  if (m == nullptr)
    return;
  savedMethod_ = m->InterpolationMethod ? *m->InterpolationMethod : kDefaultMethod;
  savedUseSpeed_ = m->UseSpeedChannel ? *m->UseSpeedChannel : 0;
  savedAddFirst_ = m->AddFirstKeyFrame ? *m->AddFirstKeyFrame : 1;
  savedOverwrite_ = m->OverwriteKeyframesOnPaste ? *m->OverwriteKeyframesOnPaste : 0;
}

KWPalette* ZPAnimationPrefsPalette::BuildUI() {
  // Runs before any gadget can change a setting; a later build moves the point Revert returns to.
  Capture();
  if (InitPaletteKW(GetTitle(), nullptr) == nullptr)
    return nullptr;
  InitGroupKW();
  AddGadgetKW(kAnimationPrefsInterpolationLabel, 0, 0, kKWItemLabel, 2, kStrInterpolation,
              nullptr);
  AddGadgetKW(kAnimationPrefsInterpolation, kKWPlaceRightOf, kAnimationPrefsInterpolationLabel,
              kKWItemCycle, 5, 0, nullptr);
  // The last preset stands for "the preference's kind" and is no choice here.
  KWCList list;
  ZPIPolPresets().GetPresetList(list, 1, -1);
  ModifyItemKW(kAnimationPrefsInterpolation, kKWTagItemList, reinterpret_cast<uintptr_t>(&list));
  while (KWCMinNode* node = list.RemHead())
    delete node;
  AddGadgetKW(kAnimationPrefsUseSpeedChannel, kKWPlaceBelow, kAnimationPrefsInterpolationLabel,
              kKWItemCheck, 6, kStrUseSpeedChannel, nullptr);
  AddGadgetKW(kAnimationPrefsAddFirstKeyFrame, kKWPlaceBelow, kAnimationPrefsUseSpeedChannel,
              kKWItemCheck, 6, kStrAddFirstKeyFrame, nullptr);
  AddGadgetKW(kAnimationPrefsOverwriteOnPaste, kKWPlaceBelow, kAnimationPrefsAddFirstKeyFrame,
              kKWItemCheck, 6, kStrOverwriteOnPaste, nullptr);
  EndGroupKW(1, 0, 0, nullptr, nullptr);
  return EndPaletteKW(0, nullptr, nullptr);
}

void ZPAnimationPrefsPalette::InitUI() {
  const ZPPreferenceManager* m = GetPreferenceManager();
  if (m == nullptr)
    return;
  const uint32_t method = m->InterpolationMethod ? *m->InterpolationMethod : kDefaultMethod;
  // The setting is looked up by preset value, so a stored 6 is sought as 6.0 and not as the sixth
  // entry.
  ZPIPolPresets().QueryPreset(static_cast<double>(method), kAnimationPrefsInterpolation);
  for (const Toggle& toggle : kToggles)
    SetGadgetStateKW(toggle.id, m->*toggle.setting && *(m->*toggle.setting) ? 1 : 0);
}

int32_t ZPAnimationPrefsPalette::EventHandler(KWPaletteEvent* event) {
  ZPPreferenceManager* m = GetPreferenceManager();
  if (event == nullptr || event->type != kKWPalGadget || event->item == nullptr || m == nullptr)
    return 0;
  const uint32_t id = event->item->id;
  const int32_t state = event->item->intValue;
  if (id == kAnimationPrefsInterpolation) {
    // A negative value is refused because the setting is unsigned, and rounding makes 5.9999 store
    // 6 where a plain cast would give 5.
    double value = 0.0;
    // The setting holds the preset's value, not its place in the popup.
    if (ZPIPolPresets().GetPreset(state, &value, nullptr, nullptr, nullptr) && value >= 0.0 &&
        m->InterpolationMethod)
      *m->InterpolationMethod = static_cast<uint32_t>(std::lround(value));
    // Reading the setting back makes the popup show what is stored, even when the choice was
    // refused.
    InitUI();
    return 1;
  }
  for (const Toggle& toggle : kToggles) {
    if (toggle.id == id) {
      Set(m, toggle.setting, state ? 1 : 0);
      return 1;
    }
  }
  return 0;
}

// Writes the settings only; the gadgets follow at the next InitUI.
void ZPAnimationPrefsPalette::Revert() {
  ZPPreferenceManager* m = GetPreferenceManager();
  if (m == nullptr)
    return;
  if (m->InterpolationMethod)
    *m->InterpolationMethod = savedMethod_;
  Set(m, &ZPPreferenceManager::UseSpeedChannel, savedUseSpeed_);
  Set(m, &ZPPreferenceManager::AddFirstKeyFrame, savedAddFirst_);
  Set(m, &ZPPreferenceManager::OverwriteKeyframesOnPaste, savedOverwrite_);
}

// Leaves the captured values alone, so Revert still undoes a Defaults.
void ZPAnimationPrefsPalette::Defaults() {
  ZPPreferenceManager* m = GetPreferenceManager();
  if (m == nullptr)
    return;
  if (m->InterpolationMethod)
    *m->InterpolationMethod = kDefaultMethod;
  Set(m, &ZPPreferenceManager::UseSpeedChannel, 0);
  Set(m, &ZPPreferenceManager::AddFirstKeyFrame, 1);
  Set(m, &ZPPreferenceManager::OverwriteKeyframesOnPaste, 0);
}
