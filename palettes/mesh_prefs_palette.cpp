/*
 * Runs the preference page for the mesh overlay's two flag bits and its colour. BuildUI captures
 * the stored values and then lays out the gadgets, InitUI copies the stored values into them, and
 * EventHandler writes changes straight to the preference manager. There is no separate apply step,
 * so Revert undoes edits by writing the captured values back.
 */
#include "palettes/mesh_prefs_palette.h"

#include "core/preference_manager.h"
#include "palettes/custom_gadgets.h"
#include "palettes/transparency_prefs_palette.h"
#include "platform/kw/strings.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"

namespace {

constexpr uint32_t kStrTitle = 5450;
constexpr uint32_t kStrCategory = 5442;
constexpr uint32_t kStrAntiAlias = 5539;
constexpr uint32_t kStrPlayDisplay = 5540;
constexpr uint32_t kStrColor = 5541;
constexpr uint32_t kLabelColor = 4;
// Defaults writes this whole word, so afterwards only the play-display bit is set and
// anti-aliasing is off.
constexpr uint32_t kDefaultFlags = kPrefPlayDisplayMesh;
constexpr uint32_t kDefaultColor = 0x00FF00;

}  // namespace

const char* ZPMeshPrefsPalette::GetTitle() const { return GetStringKW(kStrTitle); }

const char* ZPMeshPrefsPalette::GetCategory() const { return GetStringKW(kStrCategory); }

KWPalette* ZPMeshPrefsPalette::BuildUI() {
  if (const ZPPreferenceManager* prefs = GetPreferenceManager()) {
    // Taken before any gadget exists, so that Revert has the values from before the user's edits.
    // Building the page again captures anew. A null pointer is saved as 0, and Revert skips that
    // value if the pointer is still null.
    captured_ = true;
    savedFlags_ = prefs->MeshFlags ? *prefs->MeshFlags : 0;
    savedColor_ = prefs->MeshColor ? static_cast<uint32_t>(*prefs->MeshColor) : 0;
  }
  InitPaletteKW(GetTitle(), nullptr);
  InitGroupKW();
  const TagItem toggleTags[] = {
      {kKWTagWidth, static_cast<uintptr_t>(PrefsLabelWidth({kStrAntiAlias, kStrPlayDisplay}) + 24)},
      {TAG_DONE, 0}};
  AddGadgetKW(kMeshPrefsAntiAlias, 0, 0, kKWItemCheck, 4, kStrAntiAlias, toggleTags);
  AddGadgetKW(kMeshPrefsPlayDisplay, kKWPlaceBelow, kMeshPrefsAntiAlias, kKWItemCheck, 4,
              kStrPlayDisplay, toggleTags);
  AddPrefsLabel(kLabelColor, kKWPlaceBelow, kMeshPrefsPlayDisplay, kStrColor,
                PrefsLabelWidth({kStrColor}));
  AddPrefsColorSwatch(kMeshPrefsColor, kKWPlaceRightOf, kLabelColor);
  EndGroupKW(1, 0, 0, nullptr, nullptr);
  return EndPaletteKW(0, GetTitle(), nullptr);
}

void ZPMeshPrefsPalette::InitUI() {
  const ZPPreferenceManager* prefs = GetPreferenceManager();
  if (prefs == nullptr) return;
  const uint32_t flags = prefs->MeshFlags ? *prefs->MeshFlags : 0;
  SetGadgetStateKW(kMeshPrefsAntiAlias, (flags & kPrefAntiAliasMesh) != 0 ? 1 : 0);
  SetGadgetStateKW(kMeshPrefsPlayDisplay, (flags & kPrefPlayDisplayMesh) != 0 ? 1 : 0);
  if (prefs->MeshColor) SetColorGadgetState(kMeshPrefsColor, *prefs->MeshColor);
}

int32_t ZPMeshPrefsPalette::EventHandler(KWPaletteEvent* event) {
  ZPPreferenceManager* prefs = GetPreferenceManager();
  if (event == nullptr || event->type != kKWPalGadget || event->item == nullptr ||
      prefs == nullptr || prefs->MeshFlags == nullptr)
    return 0;
  const bool on = event->item->intValue != 0;
  uint32_t& flags = *prefs->MeshFlags;
  switch (event->item->id) {
    case kMeshPrefsAntiAlias:
      // The flags word holds more than one setting, so only this gadget's bit is set or cleared.
      // The overlay's look changes at once, hence the redraw.
      flags = on ? (flags | kPrefAntiAliasMesh) : (flags & ~kPrefAntiAliasMesh);
      RefreshPrefsViews();
      return 1;
    case kMeshPrefsPlayDisplay:
      // Read when playback starts: nothing to redraw now.
      flags = on ? (flags | kPrefPlayDisplayMesh) : (flags & ~kPrefPlayDisplayMesh);
      return 1;
    case kMeshPrefsColor:
      if (PickPrefsColor(prefs->MeshColor, kMeshPrefsColor)) RefreshPrefsViews();
      return 1;
    default:
      return 0;
  }
}

void ZPMeshPrefsPalette::Revert() {
  ZPPreferenceManager* prefs = GetPreferenceManager();
  // Without a capture the saved fields still hold their initial 0, and writing them would wipe the
  // stored flags and colour.
  if (prefs == nullptr || !captured_) return;
  if (prefs->MeshFlags) *prefs->MeshFlags = savedFlags_;
  if (prefs->MeshColor) *prefs->MeshColor = static_cast<KWLONGCOLOR>(savedColor_);
  RefreshPrefsViews();
}

void ZPMeshPrefsPalette::Defaults() {
  ZPPreferenceManager* prefs = GetPreferenceManager();
  if (prefs == nullptr) return;
  if (prefs->MeshFlags) *prefs->MeshFlags = kDefaultFlags;
  if (prefs->MeshColor) *prefs->MeshColor = static_cast<KWLONGCOLOR>(kDefaultColor);
  RefreshPrefsViews();
}
