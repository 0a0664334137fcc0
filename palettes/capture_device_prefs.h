#pragma once

#include <cstdint>
#include <vector>

#include "core/pref_palette.h"

class ZPCaptureDeviceDesc;
class ZPCaptureDeviceManager;
struct KWPaletteEvent;

// Gadgets of the capture-device page.
inline constexpr uint32_t kCaptureDevicePrefsDevice = 1;   // the device list
inline constexpr uint32_t kCaptureDevicePrefsLabel = 2;
inline constexpr uint32_t kCaptureDevicePrefsOptions = 3;  // the device's own options

// The preference page of the capture device: which device File > Capture runs, and its
// options. It works on the capture-device manager's selection; Revert goes back to the device
// selected when the page was built, Defaults to none.
//
// Main thread only.
class ZPCaptureDevicePrefs : public ZPPrefPalette {
 public:
  explicit ZPCaptureDevicePrefs(ZPCaptureDeviceManager* manager);
  ZPCaptureDevicePrefs(const ZPCaptureDevicePrefs&) = delete;
  ZPCaptureDevicePrefs& operator=(const ZPCaptureDevicePrefs&) = delete;

  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "ZPCaptureDevicePrefs"; }
  // The page title (string 5452).
  const char* GetTitle() const override;
  // The category of the device pages (string 5442).
  const char* GetCategory() const override;

  // Builds the page's palette and remembers the selection for Revert.
  KWPalette* BuildUI() override;
  // Shows the selection in the current palette's gadgets.
  void InitUI() override;
  void DestroyUI() override;
  // Gadget events of the page's gadgets; 1 when handled.
  int32_t EventHandler(KWPaletteEvent* event) override;
  void Revert() override;
  void Defaults() override;

 private:
  // The entries of gadget 1 after the no-device entry.
  std::vector<ZPCaptureDeviceDesc*> devices_;
  ZPCaptureDeviceManager* manager_;
  ZPCaptureDeviceDesc* savedDesc_ = nullptr;
};
