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
  const char* GetTitle() const;
  // The category of the device pages (string 5442).
  const char* GetCategory() const override;

  // Adds the page's gadgets to the palette being built and remembers the selection for Revert.
  void BuildUI();
  // Shows the selection in the current palette's gadgets.
  void InitUI();
  void DestroyUI();
  // Gadget events of the page's gadgets; 1 when handled.
  int32_t EventHandler(KWPaletteEvent* event);
  void Revert();
  void Defaults();

 private:
  // The entries of gadget 1 after the no-device entry.
  std::vector<ZPCaptureDeviceDesc*> devices_;
  ZPCaptureDeviceManager* manager_;
  ZPCaptureDeviceDesc* savedDesc_ = nullptr;
};
