/*
 * Shows the general settings as a page of gadgets and stores edits straight into the preference
 * manager, with no separate apply step. BuildUI takes a snapshot of the live values and lays out
 * the gadgets, InitUI fills them from a new Read, and EventHandler stores the setting whose gadget
 * changed. Revert writes the snapshot back and Defaults the factory values, both through Write and
 * then ApplyEffects, since storing alone changes neither the processor count nor the tooltip
 * switch. The settings are reached through pointers that may be null: a read then falls back to a
 * default and a write is skipped.
 */
#include "palettes/general_prefs_palette.h"

#include <algorithm>
#include <utility>

#include "core/notification_manager.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "platform/kw/display_info.h"
#include "platform/kw/env.h"
#include "platform/kw/strings.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "viewer/view_manager.h"

namespace {

constexpr uint32_t kStrTitle = 5443;
constexpr uint32_t kStrCategory = 5442;
constexpr uint32_t kStrSaveWindowPos = 5459;
constexpr uint32_t kStrPSEmulation = 5460;
constexpr uint32_t kStrMultiProcessing = 5464;
constexpr uint32_t kStrFileBrowser = 5465;
constexpr uint32_t kStrUndoLevels = 5466;
constexpr uint32_t kStrTimeUnits = 5467;
constexpr uint32_t kStrTimeUnitsItems = 5468;
constexpr uint32_t kStrAtStartup = 5469;
constexpr uint32_t kStrAtStartupItems = 5470;
constexpr uint32_t kStrDisplayTooltips = 5479;
constexpr uint32_t kStrRememberAlwaysOnTop = 5480;
constexpr uint32_t kStrMarqueeThreshold = 5481;
constexpr uint32_t kStrAutoSave = 5482;
constexpr uint32_t kStrMinutes = 5483;
constexpr uint32_t kStrSaveThumbnail = 5484;
constexpr uint32_t kStrIncrementSave = 5485;

// Both cycle gadgets count from 1, so each count is also the highest valid value and serves as the
// upper clamp: a stored time unit of 5 shows as 3.
constexpr int32_t kTimeUnitsCount = 3;
constexpr int32_t kAtStartupCount = 4;
// The limits below feed both the gadgets' range tags and the clamps in InitUI and EventHandler, so
// a change here keeps the two in step.
constexpr int32_t kMarqueeMin = 1;
constexpr int32_t kMarqueeMax = 254;
constexpr int32_t kUndoMin = 1;
constexpr int32_t kUndoMax = 10000;
constexpr int32_t kAutoSaveMin = 1;
constexpr int32_t kAutoSaveMax = 100000;

// The factory values.
constexpr uint32_t kDefaultFlags =
    kPrefSaveWindowPos | kPrefPSEmulation | kPrefMultiProcessing | kPrefFileBrowser;

// The bit of "Flags" each flag toggle edits.
struct FlagToggle {
  uint32_t id;
  uint32_t bit;
};
// InitUI and EventHandler both walk this table, so a new flag needs a row here and a gadget in
// BuildUI, but no case in the switch.
constexpr FlagToggle kFlagToggles[] = {
    {kGeneralPrefsSaveWindowPos, kPrefSaveWindowPos},
    {kGeneralPrefsPSEmulation, kPrefPSEmulation},
    {kGeneralPrefsMultiProcessing, kPrefMultiProcessing},
    {kGeneralPrefsFileBrowser, kPrefFileBrowser},
    {kGeneralPrefsAutoSave, kPrefAutoSave},
};

// T is deduced from both arguments, so the setting and its fallback must have exactly the same
// type.
template <typename T>
T Get(const T* value, T fallback) {
  return value ? *value : fallback;
}
// Converts to the target's own type, so one call form serves settings of different types. A null
// target is skipped and the other settings are still written.
template <typename T, typename V>
void Put(T* target, V value) {
  if (target)
    *target = static_cast<T>(value);
}

// The explicit casts are needed because turning a signed variable into an unsigned value inside
// braces would be a narrowing conversion, which does not compile.
TagItem IntRange(uint32_t tag, int32_t value) {
  return {tag, static_cast<uintptr_t>(static_cast<intptr_t>(value))};
}

}  // namespace

const char* ZPGeneralPrefsPalette::GetTitle() const { return GetStringKW(kStrTitle); }

const char* ZPGeneralPrefsPalette::GetCategory() const { return GetStringKW(kStrCategory); }

// Starts from the initial values in Values and replaces those whose setting exists; without a
// manager the caller gets them unchanged.
ZPGeneralPrefsPalette::Values ZPGeneralPrefsPalette::Read() const {
  Values v;
  const ZPPreferenceManager* m = GetPreferenceManager();
  if (m == nullptr)
    return v;
  v.flags = Get(m->Flags, v.flags);
  // These two are cast by hand because their stored type need not be int32_t, which Get would
  // insist on.
  v.timeUnits = m->TimeUnits ? static_cast<int32_t>(*m->TimeUnits) : v.timeUnits;
  v.atStartup = m->AtStartup ? static_cast<int32_t>(*m->AtStartup) : v.atStartup;
  v.autoSaveTimeout = Get(m->AutoSaveTimeout, v.autoSaveTimeout);
  v.undoLevels = Get(m->UndoLevels, v.undoLevels);
  v.marqueeThreshold = Get(m->MarqueeThreshold, v.marqueeThreshold);
  v.rememberAlwaysOnTop = Get(m->RememberAlwaysOnTop, v.rememberAlwaysOnTop);
  // No gadget on this page edits this setting, but it travels with the others, so Revert restores
  // it and Defaults sets it back to 1.
  v.reverseImportOrder = Get(m->ReverseImportOrder, v.reverseImportOrder);
  v.displayTooltips = Get(m->DisplayTooltips, v.displayTooltips);
  v.saveThumbnail = Get(m->SaveThumbnail, v.saveThumbnail);
  v.incrementSave = Get(m->IncrementSave, v.incrementSave);
  return v;
}

// Stores the values as given, without clamping, so Revert also puts back a value that lies outside
// its gadget's range.
void ZPGeneralPrefsPalette::Write(const Values& v) const {
  ZPPreferenceManager* m = GetPreferenceManager();
  if (m == nullptr)
    return;
  Put(m->Flags, v.flags);
  Put(m->TimeUnits, v.timeUnits);
  Put(m->AtStartup, v.atStartup);
  Put(m->AutoSaveTimeout, v.autoSaveTimeout);
  Put(m->UndoLevels, v.undoLevels);
  Put(m->MarqueeThreshold, v.marqueeThreshold);
  Put(m->RememberAlwaysOnTop, v.rememberAlwaysOnTop);
  Put(m->ReverseImportOrder, v.reverseImportOrder);
  Put(m->DisplayTooltips, v.displayTooltips);
  Put(m->SaveThumbnail, v.saveThumbnail);
  Put(m->IncrementSave, v.incrementSave);
}

// Works from the manager's stored settings and not from a Values, so it must run after the new
// value has been written. A missing Flags gives one processor.
void ZPGeneralPrefsPalette::ApplyEffects() const {
  const ZPPreferenceManager* m = GetPreferenceManager();
  if (m == nullptr)
    return;
  const bool multi = m->Flags && (*m->Flags & kPrefMultiProcessing);
  // The lower bound of 1 covers a detected count of 0. With 8 processors this yields 8 when
  // multiprocessing is on and 1 when it is off.
  GetEnvKW().processorsInUse = multi ? std::max(ProcessorCountZP(), 1) : 1;
  SetTooltipSwitchKW(m->DisplayTooltips && *m->DisplayTooltips ? 1 : 0);
}

void ZPGeneralPrefsPalette::Capture() { saved_ = Read(); }

KWPalette* ZPGeneralPrefsPalette::BuildUI() {
  // The snapshot has to come before the user can touch a gadget, because edits go directly to the
  // live settings. Building the page again moves the point Revert returns to.
  Capture();
  if (InitPaletteKW(GetTitle(), nullptr) == nullptr)
    return nullptr;
  const TagItem checkTags[] = {{kKWTagWidth, 260}, {TAG_DONE, 0}};
  InitGroupKW();
  AddGadgetKW(kGeneralPrefsSaveThumbnail, 0, 0, kKWItemCheck, 4, kStrSaveThumbnail, checkTags);
  // Each toggle below the one before.
  const std::pair<uint32_t, uint32_t> toggles[] = {
      {kGeneralPrefsSaveWindowPos, kStrSaveWindowPos},
      {kGeneralPrefsPSEmulation, kStrPSEmulation},
      {kGeneralPrefsMultiProcessing, kStrMultiProcessing},
      {kGeneralPrefsFileBrowser, kStrFileBrowser},
      {kGeneralPrefsDisplayTooltips, kStrDisplayTooltips},
      {kGeneralPrefsRememberAlwaysOnTop, kStrRememberAlwaysOnTop},
      {kGeneralPrefsIncrementSave, kStrIncrementSave}};
  // The chain starts at the thumbnail check placed above: gadget 1 goes below 19, then 4 below 1,
  // and so on in array order.
  uint32_t above = kGeneralPrefsSaveThumbnail;
  for (const auto& [id, text] : toggles) {
    AddGadgetKW(id, kKWPlaceBelow, static_cast<int32_t>(above), kKWItemCheck, 4, text, checkTags);
    above = id;
  }
  // Anchored to the last entry of the toggles array; if another toggle is appended there, this
  // anchor must change with it or the two will share a place.
  AddGadgetKW(kGeneralPrefsMarqueeLabel, kKWPlaceBelow, kGeneralPrefsIncrementSave, kKWItemLabel,
              5, kStrMarqueeThreshold, nullptr);
  const TagItem marqueeTags[] = {IntRange(kKWTagIntMin, kMarqueeMin),
                                 IntRange(kKWTagIntMax, kMarqueeMax), {TAG_DONE, 0}};
  AddGadgetKW(kGeneralPrefsMarqueeThreshold, kKWPlaceRightOf, kGeneralPrefsMarqueeLabel,
              kKWItemInteger, 2, 0, marqueeTags);
  // Hangs below the marquee's label and not its number field, which keeps the checks in the left
  // column.
  AddGadgetKW(kGeneralPrefsAutoSave, kKWPlaceBelow, kGeneralPrefsMarqueeLabel, kKWItemCheck, 6,
              kStrAutoSave, nullptr);
  const TagItem timeoutTags[] = {IntRange(kKWTagIntMin, kAutoSaveMin),
                                 IntRange(kKWTagIntMax, kAutoSaveMax), {TAG_DONE, 0}};
  AddGadgetKW(kGeneralPrefsAutoSaveTimeout, kKWPlaceRightOf, kGeneralPrefsAutoSave,
              kKWItemInteger, 2, 0, timeoutTags);
  AddGadgetKW(kGeneralPrefsMinutes, kKWPlaceRightOf, kGeneralPrefsAutoSaveTimeout, kKWItemLabel, 3,
              kStrMinutes, nullptr);
  EndGroupKW(1, 0, 0, nullptr, nullptr);

  InitGroupKW();
  AddGadgetKW(kGeneralPrefsTimeUnitsLabel, 0, 0, kKWItemLabel, 4, kStrTimeUnits, nullptr);
  // The names come from the string table while the clamps use kTimeUnitsCount. A fourth name
  // without a higher count would be stored as 3.
  const TagItem timeTags[] = {
      {kKWTagItemNames, reinterpret_cast<uintptr_t>(GetStringKW(kStrTimeUnitsItems))},
      {TAG_DONE, 0}};
  AddGadgetKW(kGeneralPrefsTimeUnits, kKWPlaceRightOf, kGeneralPrefsTimeUnitsLabel, kKWItemCycle,
              5, 0, timeTags);
  AddGadgetKW(kGeneralPrefsAtStartupLabel, kKWPlaceBelow, kGeneralPrefsTimeUnitsLabel,
              kKWItemLabel, 4, kStrAtStartup, nullptr);
  const TagItem startTags[] = {
      {kKWTagItemNames, reinterpret_cast<uintptr_t>(GetStringKW(kStrAtStartupItems))},
      {TAG_DONE, 0}};
  AddGadgetKW(kGeneralPrefsAtStartup, kKWPlaceRightOf, kGeneralPrefsAtStartupLabel, kKWItemCycle,
              5, 0, startTags);
  AddGadgetKW(kGeneralPrefsUndoLevelsLabel, kKWPlaceBelow, kGeneralPrefsAtStartupLabel,
              kKWItemLabel, 4, kStrUndoLevels, nullptr);
  const TagItem undoTags[] = {IntRange(kKWTagIntMin, kUndoMin), IntRange(kKWTagIntMax, kUndoMax),
                              {TAG_DONE, 0}};
  AddGadgetKW(kGeneralPrefsUndoLevels, kKWPlaceRightOf, kGeneralPrefsUndoLevelsLabel,
              kKWItemInteger, 2, 0, undoTags);
  EndGroupKW(2, kKWPlaceBelow, -1, nullptr, nullptr);
  return EndPaletteKW(0, nullptr, nullptr);
}

void ZPGeneralPrefsPalette::InitUI() {
  const Values v = Read();
  for (const FlagToggle& toggle : kFlagToggles)
    SetGadgetStateKW(toggle.id, (v.flags & toggle.bit) ? 1 : 0);
  SetGadgetStateKW(kGeneralPrefsDisplayTooltips, v.displayTooltips ? 1 : 0);
  SetGadgetStateKW(kGeneralPrefsRememberAlwaysOnTop, v.rememberAlwaysOnTop ? 1 : 0);
  SetGadgetStateKW(kGeneralPrefsSaveThumbnail, v.saveThumbnail ? 1 : 0);
  SetGadgetStateKW(kGeneralPrefsIncrementSave, v.incrementSave ? 1 : 0);
  // Values outside a control's range (a hand-edited file) show at the nearest limit and stay
  // stored until the user edits them.
  SetGadgetStateKW(kGeneralPrefsMarqueeThreshold,
                   std::clamp(v.marqueeThreshold, kMarqueeMin, kMarqueeMax));
  SetGadgetStateKW(kGeneralPrefsAutoSaveTimeout,
                   std::clamp(v.autoSaveTimeout, kAutoSaveMin, kAutoSaveMax));
  // The timeout can be edited only while autosave is on; EventHandler repeats this when the
  // autosave check changes.
  EnableGadgetKW(kGeneralPrefsAutoSaveTimeout, (v.flags & kPrefAutoSave) ? 1 : 0);
  SetGadgetStateKW(kGeneralPrefsTimeUnits, std::clamp(v.timeUnits, 1, kTimeUnitsCount));
  SetGadgetStateKW(kGeneralPrefsAtStartup, std::clamp(v.atStartup, 1, kAtStartupCount));
  SetGadgetStateKW(kGeneralPrefsUndoLevels, std::clamp(v.undoLevels, kUndoMin, kUndoMax));
}

// Returns 1 for a gadget of this page that holds a setting and 0 for anything else, including the
// labels.
int32_t ZPGeneralPrefsPalette::EventHandler(KWPaletteEvent* event) {
  ZPPreferenceManager* m = GetPreferenceManager();
  if (event == nullptr || event->type != kKWPalGadget || event->item == nullptr || m == nullptr)
    return 0;
  const uint32_t id = event->item->id;
  const int32_t state = event->item->intValue;
  for (const FlagToggle& toggle : kFlagToggles) {
    if (toggle.id != id)
      continue;
    // Sets or clears just this toggle's bit and keeps the rest: flags 0x5 with bit 0x4 switched
    // off become 0x1.
    if (m->Flags)
      *m->Flags = state ? (*m->Flags | toggle.bit) : (*m->Flags & ~toggle.bit);
    // Of the flags in the table, this is the one ApplyEffects looks at, and it reads the bit
    // stored just above.
    if (id == kGeneralPrefsMultiProcessing)
      ApplyEffects();
    if (id == kGeneralPrefsAutoSave)
      EnableGadgetKW(kGeneralPrefsAutoSaveTimeout, state ? 1 : 0);
    return 1;
  }
  switch (id) {
    case kGeneralPrefsDisplayTooltips:
      Put(m->DisplayTooltips, state ? 1 : 0);
      ApplyEffects();
      return 1;
    case kGeneralPrefsRememberAlwaysOnTop:
      Put(m->RememberAlwaysOnTop, state ? 1 : 0);
      return 1;
    case kGeneralPrefsSaveThumbnail:
      Put(m->SaveThumbnail, state ? 1 : 0);
      return 1;
    case kGeneralPrefsIncrementSave:
      Put(m->IncrementSave, state ? 1 : 0);
      return 1;
    // The clamped value is stored on each event, even in the middle of a drag, so 300 becomes 254;
    // only the refresh of the views waits for the final event.
    case kGeneralPrefsMarqueeThreshold:
      Put(m->MarqueeThreshold, std::clamp(state, kMarqueeMin, kMarqueeMax));
      // The marquee shows in the views; presses and drags of the field are not final.
      if ((event->reason & (kKWReasonPress | kKWReasonDrag)) == 0)
        if (ZPViewManager* views = ViewManagerZP())
          views->RefreshViews();
      return 1;
    case kGeneralPrefsAutoSaveTimeout:
      Put(m->AutoSaveTimeout, std::clamp(state, kAutoSaveMin, kAutoSaveMax));
      return 1;
    case kGeneralPrefsTimeUnits:
      // Stored before the notification goes out, so a receiver that reads the setting finds the
      // new unit.
      Put(m->TimeUnits, std::clamp(state, 1, kTimeUnitsCount));
      // Every time shown changes its form.
      if (ZPNotificationManager* notifications = NotificationManagerZP())
        notifications->SendNotification(nullptr, kNotifyGeneralState);
      return 1;
    case kGeneralPrefsAtStartup:
      Put(m->AtStartup, std::clamp(state, 1, kAtStartupCount));
      return 1;
    case kGeneralPrefsUndoLevels:
      Put(m->UndoLevels, std::clamp(state, kUndoMin, kUndoMax));
      return 1;
    default:
      return 0;
  }
}

// Puts back the last Capture. The gadgets are not touched here; InitUI is what brings them in line
// with the settings.
void ZPGeneralPrefsPalette::Revert() {
  Write(saved_);
  ApplyEffects();
}

void ZPGeneralPrefsPalette::Defaults() {
  Values v;
  // The initial flags in Values are 0, the fallback for a missing setting, so the factory flags
  // are set explicitly. The other members already start at their factory values, such as 10 undo
  // levels.
  v.flags = kDefaultFlags;
  Write(v);
  ApplyEffects();
}
