#pragma once

#include <array>
#include <cstdint>

#include "palettes/view_palette.h"
#include "platform/kwclass/base.h"

class ZPBitmapCacheEntry;

// The view-LUT palette: the display LUT of the current view, its test patterns and the
// histogram of the frame shown. Here it counts the histogram of every newly shown frame and
// keeps the test-pattern mode; the palette's gadgets and its editing come with the view-LUT
// user interface. The view manager makes it with its other palettes; in screen mode it docks
// in the operator controls' container.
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
  void Notification(uint32_t /*mask*/) override {}

  // The palette that exists, or null.
  static ZPViewLutPalette* GetInstance();

  // Counts the red, green and blue levels of a newly shown frame, unless no test pattern is
  // shown or the entry is the one counted last. Always releases the reference it is given.
  void UpdateHistogram(KWCShdPtr<ZPBitmapCacheEntry> entry);
  // Draws the current mode's pattern into the current view; mode 0 draws nothing. Answers
  // whether a pattern was drawn.
  int32_t DrawTestPattern();

  // 0 none, 1 to 3 the test patterns.
  int32_t GetTestPatternMode() const { return testPattern_; }
  void SetTestPatternMode(int32_t mode) { testPattern_ = mode; }
  // The last frame counted; its counts per channel (levels scaled to 256 bins).
  uint32_t GetCountedEntryID() const { return countedID_; }
  int32_t GetHistogramUpdates() const { return histogramUpdates_; }
  int32_t GetTestPatternRequests() const { return testPatternRequests_; }
  const Histogram& GetHistogram(int32_t channel) const { return histograms_[channel]; }

 private:
  int32_t testPattern_ = 0;
  uint32_t countedID_ = 0;
  bool counted_ = false;
  int32_t histogramUpdates_ = 0;
  int32_t testPatternRequests_ = 0;
  std::array<Histogram, 3> histograms_{};
};
