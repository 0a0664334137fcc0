#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "display/display_renderer.h"
#include "palettes/view_lut_controller.h"
#include "palettes/view_palette.h"
#include "platform/kwclass/base.h"

class ZPBitmapCacheEntry;
class ZPViewPane;

// The view-LUT palette: the display LUT of the current view, its slots, methods and handles,
// the LUT editor over the histogram of the frame shown, and the test patterns. Binding and the
// controls' meaning live in ZPViewLutController; this class is the widget layer over it and
// the way to the view manager. The view manager makes it with its other palettes; in screen
// mode it docks in the operator controls' container.
//
// The first one made is the one the view pane and the operator view reach through
// GetInstance. Main thread only.
class ZPViewLutPalette : public ZPComponentPalette {
 public:
  static constexpr int32_t kBins = 256;
  using Histogram = std::array<uint32_t, kBins>;

  ZPViewLutPalette();
  ZPViewLutPalette(const ZPViewLutPalette&) = delete;
  ZPViewLutPalette& operator=(const ZPViewLutPalette&) = delete;
  ~ZPViewLutPalette() override;

  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "ZPViewLutPalette"; }
  const char* GetName() const override;
  uint32_t GetID() const override { return kPaletteIdViewLut; }
  ZPViewPalettePlacement GetScreenPlacement() const override {
    return {kPaletteViewLut, 0, 0, 0, 0};
  }
  int32_t CanShowAdditionalControls() override { return DefaultCanShowAdditionalControls(); }
  void BuildUI(int32_t x, int32_t y) override;
  void UpdateUI() override;
  int32_t EventHandler(KWPaletteEvent* event) override;
  // 0x22F0000 updates the controls; 0x200000 with a pattern shown draws it again.
  void Notification(uint32_t mask) override;

  // The palette that exists, or null.
  static ZPViewLutPalette* GetInstance();

  // Counts the red, green and blue levels of a newly shown frame when the palette is in
  // front of its window and not blocked, no test pattern is shown and the entry is not the
  // one counted last. Always releases the reference it is given.
  void UpdateHistogram(KWCShdPtr<ZPBitmapCacheEntry> entry);
  // Draws the current mode's pattern into the current view through its LUT and keeps the pane
  // suspended so that normal redraws leave it; mode 0 draws nothing. Answers whether a
  // pattern was drawn.
  int32_t DrawTestPattern();
  // Gives the pattern pane back: its suspended flag cleared, its view redrawn, forgotten.
  void EndTestPattern();

  // 0 none, 1 to 3 the test patterns.
  int32_t GetTestPatternMode() const { return controller_->GetPatternMode(); }
  void SetTestPatternMode(int32_t mode) { controller_->SetPatternMode(mode); }
  ZPViewPane* GetPatternPane() const { return patternPane_; }
  uint32_t GetCountedEntryID() const { return countedID_; }
  int32_t GetHistogramUpdates() const { return histogramUpdates_; }
  int32_t GetTestPatternRequests() const { return testPatternRequests_; }
  const Histogram& GetHistogram(int32_t channel) const { return histograms_[channel]; }
  ZPViewLutController& GetController() { return *controller_; }

 private:
  class Host;
  // Shows the controller's decisions in the controls.
  void ShowState(const ZPViewLutUIState& ui);
  // Closes up the shown groups below the method's row (the current palette is this one's).
  void StackGroups(const ZPViewLutUIState& ui);
  void ClearHistogram();
  bool IsFrontPalette() const;

  char* saveDirectory_ = nullptr;
  char* loadDirectory_ = nullptr;
  std::unique_ptr<Host> host_;
  std::unique_ptr<ZPViewLutController> controller_;
  // The unique id of the cache entry counted last; none yet.
  uint32_t countedID_ = 0x7FFFFFFF;
  std::array<Histogram, 3> histograms_{};
  ZPViewPane* patternPane_ = nullptr;
  uint32_t* solidColour_ = nullptr;
  char ownSave_[256] = {};
  char ownLoad_[256] = {};
  DisplayRenderer renderer_;
  int32_t histogramUpdates_ = 0;
  int32_t testPatternRequests_ = 0;
  bool built_ = false;
};
