#pragma once

#include <cstdint>

#include "palettes/view_palette.h"

// The tracker palette: trackers on the current operator. A receiver of the tree lists'
// priority; the view manager owns it. It is offered keys before the current tool. It docks in
// the tracker container, or floats.
class ZPTrackerPalette : public ZPComponentPalette {
 public:
  ZPTrackerPalette();
  ~ZPTrackerPalette() override;

  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "ZPTrackerPalette"; }
  const char* GetName() const override;
  uint32_t GetID() const override { return kPaletteIdTracker; }
  ZPViewPalettePlacement GetScreenPlacement() const override { return {kPaletteTracker, 0, 0, 0, 0}; }
  int32_t CanShowAdditionalControls() override { return DefaultCanShowAdditionalControls(); }

  void Notification(uint32_t mask) override;
  // Non-zero when a tracker took the key.
  virtual int32_t KeyHit(int32_t character, int32_t key, uint32_t flags);
  // Removes the trackers of the current operator.
  virtual void Delete_All_Trackers();
};
