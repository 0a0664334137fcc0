/*
 * Builds and runs a preference page over two live stores: a word of flag bits held by the
 * preference manager and two settings of the process manager. BuildUI snapshots the current values
 * before it lays out the gadgets, InitUI copies live values into the gadgets, and EventHandler
 * writes edits straight back. There is no separate apply step, so Revert undoes edits by writing
 * the snapshot, while Defaults writes fixed values. Either store may be absent, and writes to it
 * are then skipped.
 */
#include "palettes/behavior_prefs_palette.h"

#include <algorithm>

#include "core/preference_manager.h"
#include "platform/kw/strings.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "render/process_manager.h"

namespace {

constexpr uint32_t kStrTitle = 5447;
constexpr uint32_t kStrCategory = 5442;
constexpr uint32_t kStrPlayUpdateUI = 5462;
constexpr uint32_t kStrShowWireframePlay = 5463;
constexpr uint32_t kStrDegradation = 5542;
constexpr uint32_t kStrRunTime = 5543;
constexpr uint32_t kStrSwitchCurrentOp = 5544;

// The switch-current-op bit is left out, so that option is off by default.
constexpr uint32_t kDefaultFlags = kPrefPlayUpdateUI | kPrefShowWireframePlay;
constexpr int32_t kDefaultRunTime = 100;

struct FlagToggle {
  uint32_t id;
  uint32_t bit;
};
// Ties each check gadget to the bit it edits. InitUI and EventHandler both walk this table, so a
// new flag needs a row here and a gadget in BuildUI.
constexpr FlagToggle kFlagToggles[] = {
    {kBehaviorPrefsSwitchCurrentOp, kPrefSwitchCurrentOpWithView},
    {kBehaviorPrefsPlayUpdateUI, kPrefPlayUpdateUI},
    {kBehaviorPrefsShowWireframePlay, kPrefShowWireframePlay},
};

}  // namespace

ZPBehaviorPrefsPalette::ZPBehaviorPrefsPalette(ZPProcessManager* process) : process_(process) {}

const char* ZPBehaviorPrefsPalette::GetTitle() const { return GetStringKW(kStrTitle); }

const char* ZPBehaviorPrefsPalette::GetCategory() const { return GetStringKW(kStrCategory); }

// Has to run before the first edit, because a later call would make the edited values the ones
// Revert restores. A missing store yields the same values Defaults would write.
void ZPBehaviorPrefsPalette::Capture() {
  const ZPPreferenceManager* m = GetPreferenceManager();
  savedFlags_ = m && m->BehaviorFlags ? *m->BehaviorFlags : kDefaultFlags;
  savedDegradation_ = process_ ? process_->degradationEnabled() : true;
  savedRunTime_ = process_ ? process_->GetSuggestedMinimumRunTime() : kDefaultRunTime;
}

KWPalette* ZPBehaviorPrefsPalette::BuildUI() {
  Capture();
  if (InitPaletteKW(GetTitle(), nullptr) == nullptr)
    return nullptr;
  const TagItem checkTags[] = {{kKWTagWidth, 320}, {TAG_DONE, 0}};
  InitGroupKW();
  // Each later gadget is placed relative to one added before it, so inserting or removing a row
  // means re-anchoring the row that follows.
  AddGadgetKW(kBehaviorPrefsSwitchCurrentOp, 0, 0, kKWItemCheck, 5, kStrSwitchCurrentOp, checkTags);
  AddGadgetKW(kBehaviorPrefsPlayUpdateUI, kKWPlaceBelow, kBehaviorPrefsSwitchCurrentOp,
              kKWItemCheck, 5, kStrPlayUpdateUI, checkTags);
  AddGadgetKW(kBehaviorPrefsShowWireframePlay, kKWPlaceBelow, kBehaviorPrefsPlayUpdateUI,
              kKWItemCheck, 5, kStrShowWireframePlay, checkTags);
  AddGadgetKW(kBehaviorPrefsDegradation, kKWPlaceBelow, kBehaviorPrefsShowWireframePlay,
              kKWItemCheck, 5, kStrDegradation, checkTags);
  AddGadgetKW(kBehaviorPrefsRunTimeLabel, kKWPlaceBelow, kBehaviorPrefsDegradation, kKWItemLabel,
              5, kStrRunTime, nullptr);
  const TagItem runTimeTags[] = {
      {kKWTagIntMin, static_cast<uintptr_t>(kBehaviorRunTimeMin)},
      {kKWTagIntMax, static_cast<uintptr_t>(kBehaviorRunTimeMax)},
      {TAG_DONE, 0}};
  AddGadgetKW(kBehaviorPrefsRunTime, kKWPlaceRightOf, kBehaviorPrefsRunTimeLabel, kKWItemInteger,
              2, 0, runTimeTags);
  EndGroupKW(1, 0, 0, nullptr, nullptr);
  return EndPaletteKW(0, nullptr, nullptr);
}

void ZPBehaviorPrefsPalette::InitUI() {
  const ZPPreferenceManager* m = GetPreferenceManager();
  const uint32_t flags = m && m->BehaviorFlags ? *m->BehaviorFlags : 0;
  for (const FlagToggle& toggle : kFlagToggles)
    SetGadgetStateKW(toggle.id, (flags & toggle.bit) ? 1 : 0);
  const bool degradation = process_ && process_->degradationEnabled();
  SetGadgetStateKW(kBehaviorPrefsDegradation, degradation ? 1 : 0);
  EnableGadgetKW(kBehaviorPrefsDegradation, process_ ? 1 : 0);
  // The clamp affects just the number displayed: a live budget of 5 shows as 10, and this method
  // does not write the 10 back.
  const int32_t runTime = process_ ? process_->GetSuggestedMinimumRunTime() : kDefaultRunTime;
  SetGadgetStateKW(kBehaviorPrefsRunTime,
                   std::clamp(runTime, kBehaviorRunTimeMin, kBehaviorRunTimeMax));
  // Without a process manager degradation is already false, so the field is disabled in that case
  // too.
  EnableGadgetKW(kBehaviorPrefsRunTime, degradation ? 1 : 0);
}

int32_t ZPBehaviorPrefsPalette::EventHandler(KWPaletteEvent* event) {
  if (event == nullptr || event->type != kKWPalGadget || event->item == nullptr)
    return 0;
  const uint32_t id = event->item->id;
  const int32_t state = event->item->intValue;
  ZPPreferenceManager* m = GetPreferenceManager();
  for (const FlagToggle& toggle : kFlagToggles) {
    if (toggle.id != id)
      continue;
    // The event counts as handled even when there is no flag word to write. Otherwise one bit
    // changes and the rest of the word is kept.
    if (m && m->BehaviorFlags) {
      const uint32_t flags = *m->BehaviorFlags;
      *m->BehaviorFlags = state ? (flags | toggle.bit) : (flags & ~toggle.bit);
    }
    return 1;
  }
  if (id == kBehaviorPrefsDegradation) {
    if (process_)
      process_->degradationEnabled(state != 0);
    // Applies the same rule as InitUI at once, without a full refresh: the budget can be edited
    // while degradation is on.
    EnableGadgetKW(kBehaviorPrefsRunTime, state ? 1 : 0);
    return 1;
  }
  // Input is pulled into range before it is stored: 5 becomes 10 and 5000 becomes 2000.
  if (id == kBehaviorPrefsRunTime) {
    if (process_)
      process_->SetSuggestedMinimumRunTime(
          std::clamp(state, kBehaviorRunTimeMin, kBehaviorRunTimeMax));
    return 1;
  }
  return 0;
}

void ZPBehaviorPrefsPalette::Revert() {
  ZPPreferenceManager* m = GetPreferenceManager();
  // Restores the whole word, so bits that have no gadget here also return to their captured state.
  if (m && m->BehaviorFlags)
    *m->BehaviorFlags = savedFlags_;
  if (process_) {
    process_->degradationEnabled(savedDegradation_);
    process_->SetSuggestedMinimumRunTime(savedRunTime_);
  }
}

void ZPBehaviorPrefsPalette::Defaults() {
  ZPPreferenceManager* m = GetPreferenceManager();
  // Replaces the whole word, which clears the switch-current-op bit and any bit without a gadget.
  // The gadgets are not updated here; InitUI does that from the live values.
  if (m && m->BehaviorFlags)
    *m->BehaviorFlags = kDefaultFlags;
  if (process_) {
    process_->degradationEnabled(true);
    process_->SetSuggestedMinimumRunTime(kDefaultRunTime);
  }
}
