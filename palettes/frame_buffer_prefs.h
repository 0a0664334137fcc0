#pragma once

#include <cstdint>
#include <vector>

#include "core/pref_palette.h"

class ZPFrameBufferDesc;
class ZPFrameBufferManager;
struct KWPaletteEvent;

// Gadgets of the frame-buffer page.
inline constexpr uint32_t kFrameBufferPrefsDevice = 1;   // the device list
inline constexpr uint32_t kFrameBufferPrefsLabel = 2;
inline constexpr uint32_t kFrameBufferPrefsKey = 3;      // "KeyedOverVideo"
inline constexpr uint32_t kFrameBufferPrefsRamPlayer = 4;
inline constexpr uint32_t kFrameBufferPrefsDynamic = 5;
inline constexpr uint32_t kFrameBufferPrefsOptions = 6;  // the driver's own options

// The preference page of the external frame buffer: which device mirrors the current view and
// its three options. It works on the frame-buffer manager's live settings; Revert goes back to
// what they were when the page was made or last built, Defaults to no device and no options.
//
// Main thread only.
class zpFrameBufferPrefs : public ZPPrefPalette {
 public:
  explicit zpFrameBufferPrefs(ZPFrameBufferManager* manager);
  zpFrameBufferPrefs(const zpFrameBufferPrefs&) = delete;
  zpFrameBufferPrefs& operator=(const zpFrameBufferPrefs&) = delete;

  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "ZPFrameBufferPrefsPalette"; }
  // The page title (string 5451).
  const char* GetTitle() const override;
  // The category of the device pages (string 5442).
  const char* GetCategory() const override;

  // Builds the page's palette and captures the settings for Revert.
  KWPalette* BuildUI() override;
  // Shows the settings in the current palette's gadgets and enables what applies.
  void InitUI() override;
  void DestroyUI() override;
  // Gadget events of the page's gadgets; 1 when handled.
  int32_t EventHandler(KWPaletteEvent* event) override;
  void Revert() override;
  void Defaults() override;

 private:
  void Capture();
  // The entries of gadget 1 after the no-device entry.
  std::vector<ZPFrameBufferDesc*> devices_;
  ZPFrameBufferManager* manager_;
  uint32_t savedFlags_ = 0;
  ZPFrameBufferDesc* savedDesc_ = nullptr;
};
