#pragma once

#include <cstdint>

#include "palettes/view_palette.h"

// The palettes every monitor's viewer has a copy of: frame controls (transport), view controls,
// quality controls and the info row. Each family is one class; the copy of monitor n
// (ZPFrameControlsPalette1 to 4 and so on) only gives it its own class identity, so that its
// settings are kept per monitor, and its own window name. The view manager owns them and docks
// each in its monitor's container. Until their gadgets are built they are empty palettes with
// their identity and placement.

class ZPMonitorPalette : public ZPViewPalette {
 public:
  // The copy of monitor `variant` (1-4; 0 the family itself).
  ZPMonitorPalette(uint32_t nameId, int32_t variant);
  ~ZPMonitorPalette() override;

  int32_t GetVariant() const { return variant_; }
  // The family's own handler does nothing yet; a count lets the frame refresh be seen.
  void Notification(uint32_t mask) override {
    lastMask_ = mask;
    ++notifications_;
  }
  uint32_t GetLastNotification() const { return lastMask_; }
  int32_t GetNotificationCount() const { return notifications_; }

 protected:
  // The variant's entry of a four-row table (row 0 for the family itself).
  template <class T>
  const T& Pick(const T (&table)[5]) const {
    return table[variant_ >= 0 && variant_ <= 4 ? variant_ : 0];
  }

 private:
  int32_t variant_;
  uint32_t lastMask_ = 0;
  int32_t notifications_ = 0;
};

class ZPFrameControlsPalette : public ZPMonitorPalette {
 public:
  explicit ZPFrameControlsPalette(int32_t variant = 0);
  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "ZPFrameControlsPalette"; }
  const char* GetName() const override;
  uint32_t GetID() const override { return kPaletteIdFrameControls; }
  ZPViewPalettePlacement GetScreenPlacement() const override {
    return {kPaletteFrameControls, 0, 0, 0, 0};
  }
};

class ZPViewControlsPalette : public ZPMonitorPalette {
 public:
  explicit ZPViewControlsPalette(int32_t variant = 0);
  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "ZPViewControlsPalette"; }
  const char* GetName() const override;
  uint32_t GetID() const override { return kPaletteIdViewControls; }
  ZPViewPalettePlacement GetScreenPlacement() const override {
    return {kPaletteViewControls, 0, 0, 0, 0};
  }
};

class ZPQualityControlsPalette : public ZPMonitorPalette {
 public:
  explicit ZPQualityControlsPalette(int32_t variant = 0);
  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "ZPQualityControlsPalette"; }
  const char* GetName() const override;
  uint32_t GetID() const override { return kPaletteIdQualityControls; }
  ZPViewPalettePlacement GetScreenPlacement() const override {
    return {kPaletteQualityControls, 0, 0, 0, 0};
  }
};

class ZPInfoPalette : public ZPMonitorPalette {
 public:
  explicit ZPInfoPalette(int32_t variant = 0);
  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "ZPInfoPalette"; }
  const char* GetName() const override;
  uint32_t GetID() const override { return kPaletteIdInfo; }
  ZPViewPalettePlacement GetScreenPlacement() const override {
    return {kPaletteInfo, 0, 0, 0, 0};
  }
};

// Monitor n's copy of a family.
template <class Family, int32_t N>
class ZPMonitorPaletteCopy final : public Family {
 public:
  ZPMonitorPaletteCopy() : Family(N) {}
};

using ZPFrameControlsPalette1 = ZPMonitorPaletteCopy<ZPFrameControlsPalette, 1>;
using ZPFrameControlsPalette2 = ZPMonitorPaletteCopy<ZPFrameControlsPalette, 2>;
using ZPFrameControlsPalette3 = ZPMonitorPaletteCopy<ZPFrameControlsPalette, 3>;
using ZPFrameControlsPalette4 = ZPMonitorPaletteCopy<ZPFrameControlsPalette, 4>;
using ZPViewControlsPalette1 = ZPMonitorPaletteCopy<ZPViewControlsPalette, 1>;
using ZPViewControlsPalette2 = ZPMonitorPaletteCopy<ZPViewControlsPalette, 2>;
using ZPViewControlsPalette3 = ZPMonitorPaletteCopy<ZPViewControlsPalette, 3>;
using ZPViewControlsPalette4 = ZPMonitorPaletteCopy<ZPViewControlsPalette, 4>;
using ZPQualityControlsPalette1 = ZPMonitorPaletteCopy<ZPQualityControlsPalette, 1>;
using ZPQualityControlsPalette2 = ZPMonitorPaletteCopy<ZPQualityControlsPalette, 2>;
using ZPQualityControlsPalette3 = ZPMonitorPaletteCopy<ZPQualityControlsPalette, 3>;
using ZPQualityControlsPalette4 = ZPMonitorPaletteCopy<ZPQualityControlsPalette, 4>;
using ZPInfoPalette1 = ZPMonitorPaletteCopy<ZPInfoPalette, 1>;
using ZPInfoPalette2 = ZPMonitorPaletteCopy<ZPInfoPalette, 2>;
using ZPInfoPalette3 = ZPMonitorPaletteCopy<ZPInfoPalette, 3>;
using ZPInfoPalette4 = ZPMonitorPaletteCopy<ZPInfoPalette, 4>;
