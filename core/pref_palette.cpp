#include "core/pref_palette.h"

#include "core/preference_manager.h"
#include "platform/ui/gadget_palette.h"

ZPPrefPalette::ZPPrefPalette() : manager_(ZPPreferenceManager::GetManager()) {}

ZPPrefPalette::ZPPrefPalette(ZPPreferenceManager* manager) : manager_(manager) {}

void ZPPrefPalette::UpdateRenderInfoPrefs(ZPRenderInfo&) {}

void ZPPrefPalette::InitUI() {}

void ZPPrefPalette::DestroyUI() {}

int32_t ZPPrefPalette::EventHandlerBridge(KWPaletteEvent* event) {
  if (event == nullptr || event->palette == nullptr)
    return 0;
  auto* page = static_cast<ZPPrefPalette*>(event->palette->user);
  if (page == nullptr)
    return 0;
  // The platform delivers a palette's events without making it current, and a page's
  // handler sets and enables its own gadgets.
  PushCurrentPaletteKW(event->palette);
  const int32_t result = page->EventHandler(event);
  PopCurrentPaletteKW();
  if (event->type == kKWPalCleanUp && page->palette_ == event->palette) {
    page->DestroyUI();
    page->palette_ = nullptr;
  }
  return result;
}
