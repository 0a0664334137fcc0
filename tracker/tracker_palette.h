#pragma once

#include <cstdint>

#include "palettes/view_palette.h"

class ZPTrackerContext;
class ZPView;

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

  // Non-zero while tracking runs; the view panes then ignore the mouse.
  virtual int32_t Is_Analyzing();
  // Mouse input in a view, document coordinates: non-zero when a tracker took the event (a
  // press starts a drag; the panes also offer wheel events through MouseDown). MouseUp is
  // non-zero when a tracker drag ended.
  virtual int32_t MouseDown(ZPView* view, double x, double y, uint32_t flags);
  virtual int32_t MouseMove(ZPView* view, double x, double y, uint32_t flags);
  virtual int32_t MouseUp(ZPView* view);
  // Attaches the context the trackers work in (null detaches it) at `frame`.
  virtual void Set_Context(ZPTrackerContext* context, double frame);
  ZPTrackerContext* Get_Context() const { return context_; }
  // Redraws the trackers' overlay in `view`.
  virtual void UpdateOverlay(ZPView* view);
  // The kinds of tracks that can be made: `count` of `kind`.
  virtual void Set_Available_Tracks(int32_t kind, int32_t count, int32_t flags, void* list);

  // The display and analysis options ("Flags", stored as the names of its bits; 0x4000 has
  // no name and lasts for the run).
  static constexpr uint32_t kFlagShowBoxes = 0x100;
  static constexpr uint32_t kFlagShowPaths = 0x200;
  static constexpr uint32_t kFlagShowMatch = 0x400;
  static constexpr uint32_t kFlagHideObjects = 0x800;
  static constexpr uint32_t kFlagShowCross = 0x2000;
  // A failed match re-anchors the reference at the frame before and is tried once more.
  static constexpr uint32_t kFlagRetryFromPrevious = 0x4000;
  static constexpr uint32_t kFlagAutoPan = 0x8000;
  static constexpr uint32_t kDefaultFlags = 0xAF00;
  uint32_t GetFlags() const { return *flags_; }
  void SetFlags(uint32_t flags) { *flags_ = flags; }

 private:
  ZPTrackerContext* context_ = nullptr;
  // The live "Flags" value: the settings database's, or our own without one (tests).
  uint32_t* flags_ = &ownFlags_;
  uint32_t ownFlags_ = kDefaultFlags;
};
