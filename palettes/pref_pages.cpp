/*
 * Builds the list of factories for the built-in preference pages. Each entry constructs its page
 * only when it is called, so making the list creates no page and asks for no manager.
 * InitializeDialog runs the factories in list order, hands each page to the preference manager and
 * skips a null result. The push order is therefore the order the pages are registered in.
 */
#include "palettes/pref_pages.h"

#include "core/services.h"
#include "palettes/animation_prefs_palette.h"
#include "palettes/behavior_prefs_palette.h"
#include "palettes/caching_prefs_palette.h"
#include "palettes/capture_device_prefs.h"
#include "palettes/frame_buffer_prefs.h"
#include "palettes/general_prefs_palette.h"
#include "palettes/mesh_prefs_palette.h"
#include "palettes/monitor_prefs_palette.h"
#include "palettes/transparency_prefs_palette.h"
#include "palettes/ui_prefs_palette.h"
#include "palettes/view_prefs_palette.h"
#include "render/capture_device_manager.h"
#include "viewer/view_manager.h"

namespace {

template <typename Page>
ZPPrefPageFactory Make() {
  return [] { return std::unique_ptr<ZPPrefPalette>(new Page()); };
}

}  // namespace

std::vector<ZPPrefPageFactory> BuiltInPrefPagesZP() {
  std::vector<ZPPrefPageFactory> pages;
  pages.push_back(Make<ZPGeneralPrefsPalette>());
  pages.push_back(Make<ZPTransparencyPrefsPalette>());
  pages.push_back(Make<ZPViewPrefsPalette>());
  pages.push_back(Make<ZPUIPrefsPalette>());
  // ProcessManagerZP is asked when the factory runs, not when the list is built.
  pages.push_back([]() -> std::unique_ptr<ZPPrefPalette> {
    return std::make_unique<ZPBehaviorPrefsPalette>(ProcessManagerZP());
  });
  pages.push_back(Make<ZPCachingPrefsPalette>());
  pages.push_back(Make<ZPAnimationPrefsPalette>());
  pages.push_back([]() -> std::unique_ptr<ZPPrefPalette> {
    ZPViewManager* viewManager = ViewManagerZP();
    // Without a view manager there is no frame buffer manager to edit, so the page is left out.
    if (viewManager == nullptr)
      return nullptr;
    return std::make_unique<zpFrameBufferPrefs>(viewManager->GetFrameBufferManager());
  });
  // The capture manager is made here, before the plug-ins load, so that the stored device
  // comes back when they have.
  pages.push_back([]() -> std::unique_ptr<ZPPrefPalette> {
    return std::make_unique<ZPCaptureDevicePrefs>(ZPCaptureDeviceManager::GetManager());
  });
  pages.push_back(Make<ZPMeshPrefsPalette>());
  pages.push_back(Make<ZPMonitorPrefsPalette>());
  return pages;
}
