#pragma once

#include <cstdint>

#include "core/kw_color.h"
#include "display/display_generator.h"
#include "platform/kw/rect.h"
#include "viewer/packet_picker_tool.h"

struct KWBitmap;
class ZPChannelFolderRGBColor;
class ZPViewPalette;

// Average of the pixels of `area` (clipped to the bitmap) whose alpha is not 0, as fractions
// of the bitmap's value range; 0 when no pixel counted. One dispatch on the pixel type per
// call, a plain loop per row.
int32_t AverageOpaquePixelsZP(const KWBitmap* bitmap, KWRectT<int32_t> area, KWFloatRGB* out);

// Reads colours out of the rendered result shown in a view: the pixel under the pointer, a
// 3 × 3 area or a dragged rectangle, corrected for the channel display mode, shown in the info
// palettes while the button is held and handed to the owner as the foreground (or background)
// colour. Samples that count for nothing put back the colours from before the press. Cache
// damage is suspended while picking unless "RealTimeUpdates" is on.
//
// Main thread only.
class ZPColorPickerTool : public ZPPacketPickerTool {
 public:
  static constexpr uint32_t kTooltip = 5166;
  static constexpr uint32_t kCursor = 1100;
  static constexpr uint32_t kAreaSampleGadget = 1;
  static constexpr uint32_t kAreaSampleLabel = 5172;
  // Press modifiers that start a region, and the one that picks the background colour.
  static constexpr uint32_t kRegionModifiers = 0x200 | 0x400;
  static constexpr uint32_t kBackgroundModifier = 0x800;

  ZPColorPickerTool();
  ~ZPColorPickerTool() override;

  ZPClassID ClassID() const override { return {0x23C30516u, 0x074A55D4u}; }
  const char* ClassName() const override { return "ZPColorPickertool"; }

  virtual void GetFGColor(ZPView* view, KWFloatRGB* colour) = 0;
  virtual void SetFGColor(ZPView* view, KWFloatRGB* colour, uint32_t modifiers) = 0;
  virtual int32_t AllowBGPick();
  virtual void GetBGColor(ZPView* view, KWFloatRGB* colour);
  virtual void SetBGColor(ZPView* view, KWFloatRGB* colour, uint32_t modifiers);
  // The pixel as fractions of its value range when it lies in the bitmap; else unchanged.
  virtual void GetPixelColor(KWCShdPtr<ZPBitmapCacheEntry> packet, int32_t x, int32_t y,
                             KWFloatRGB* colour);
  // The colour handed on and the one shown for a display mode; 0 rejects the sample.
  virtual int32_t AdjustColorByViewMode(ZPChannelViewMode mode, KWFloatRGB* colour,
                                        KWFloatRGB* shown);

  void GetWanted(ZPView* view, ZPOperator** op, uint32_t* packet,
                 ZPViewOptions** options) override;
  void SetPoint(KWCShdPtr<ZPCacheEntry> packet, double x, double y, uint32_t modifiers) override;
  void Activate(ZPView* view) override;
  // A running pick ends as at a release, with the colours from before the press put back.
  void Deactivate(ZPView* view) override;
  void Abort(ZPView* view) override;
  void MouseDown(ZPView* view, double x, double y, uint32_t modifiers) override;
  void MouseMove(ZPView* view, double x, double y, uint32_t modifiers) override;
  void MouseUp(ZPView* view, double x, double y, uint32_t modifiers) override;
  void UpdateOverlay(ZPView* view, int32_t arg) override;
  void MakeOptions() override;
  void OptionsHandler(ZPView* view, KWEvent* event) override;

  int32_t IsSampling() const { return sampling_; }
  int32_t GetAreaSample() const { return *areaSample_; }
  void SetAreaSample(int32_t on) { *areaSample_ = on ? 1 : 0; }
  uint32_t GetValueRange() const { return valueRange_; }
  const KWFloatRGB& GetWorkingColor() const { return working_; }
  int32_t IsDamageSuspended() const { return damageSuspended_; }

 protected:
  // The dashed rectangle from the press sample to the latest corner.
  void Draw_SelectRect(ZPView* view);

 private:
  // Region start (press), press pixel and region corner from a packet point.
  void Update_Region(const ZPBitmapCacheEntry& entry, double x, double y, bool press);
  void StartSampling(uint32_t modifiers);
  void Sample(const KWCShdPtr<ZPBitmapCacheEntry>& entry, double x, double y,
              uint32_t modifiers);
  // The saved colours go back and the info palettes show the one being picked.
  void PutBack(uint32_t modifiers);
  void Apply(KWFloatRGB colour, uint32_t modifiers);
  void ShowInfo(const KWFloatRGB& shown);
  // Ends a pick: damage resumed, info palettes out of picking, overlay erased.
  void EndSampling();
  ZPChannelViewMode ViewMode() const;

  int32_t sampling_ = 0;
  int32_t draggingRegion_ = 0;
  int32_t regionMode_ = 0;
  int32_t pickBackground_ = 0;
  double startX_ = 0.0;
  double startY_ = 0.0;
  double pressPixelX_ = 0.0;
  double pressPixelY_ = 0.0;
  double cornerX_ = 0.0;
  double cornerY_ = 0.0;
  KWFloatRGB savedBG_;
  KWFloatRGB savedFG_;
  KWFloatRGB working_;
  uint32_t valueRange_ = 255;
  int32_t* areaSample_ = nullptr;
  int32_t ownAreaSample_ = 0;
  ZPView* view_ = nullptr;
  int32_t damageSuspended_ = 0;
};

// A colour picker bound to one colour channel; its palette adds it as a persistent tool.
class ZPSimpleColorPickerTool : public ZPColorPickerTool {
 public:
  static constexpr uint32_t kToolId = 10000;
  static constexpr uint32_t kIconId = 13000;

  // Added to `owner` (when given), which takes it over.
  ZPSimpleColorPickerTool(ZPViewPalette* owner, ZPChannelFolderRGBColor* channel);
  ~ZPSimpleColorPickerTool() override;

  // The channel's colour at the current route's frame.
  void GetFGColor(ZPView* view, KWFloatRGB* colour) override;
  // Keys the colour at the current route's frame, for the channel's operator.
  void SetFGColor(ZPView* view, KWFloatRGB* colour, uint32_t modifiers) override;

  ZPChannelFolderRGBColor* GetChannel() const { return channel_; }

 private:
  ZPChannelFolderRGBColor* channel_;
};

// Streams every pixel of a point, a drag or a dragged rectangle to its owner (BeginColors,
// AddColor, EndColors), for example to build a colour range.
//
// Main thread only.
class ZPBoxColorPickerTool : public ZPPacketPickerTool {
 public:
  // Null `op`: the operator the view displays.
  explicit ZPBoxColorPickerTool(ZPOperator* op);
  ~ZPBoxColorPickerTool() override;

  ZPClassID ClassID() const override { return {0x58B24AE7u, 0x5B6C2E5Du}; }
  const char* ClassName() const override { return "BoxColorPickerTool"; }

  virtual void BeginColors(uint32_t modifiers) = 0;
  virtual void AddColor(KWFloatRGB* colour) = 0;
  virtual void EndColors(uint32_t modifiers) = 0;
  virtual ZPViewOptions* GetViewOptions() = 0;

  void GetWanted(ZPView* view, ZPOperator** op, uint32_t* packet,
                 ZPViewOptions** options) override;
  void SetPoint(KWCShdPtr<ZPCacheEntry> packet, double x, double y, uint32_t modifiers) override;
  void UpdateOverlay(ZPView* view, int32_t arg) override;
  void Activate(ZPView* view) override;

  void SetDrawRect(int32_t on) { drawRegion_ = on; }
  void SetPremultiply(int32_t on) { premultiply_ = on; }
  void DrawRegion();
  void SetColors(const KWBitmap* bitmap, uint32_t modifiers);

 private:
  void ReadPixel(const KWBitmap* bitmap, int32_t x, int32_t y, KWFloatRGB* colour) const;

  ZPOperator* op_;
  ZPView* view_ = nullptr;
  int32_t pressX_ = 0;
  int32_t pressY_ = 0;
  int32_t currentX_ = 0;
  int32_t currentY_ = 0;
  int32_t pressPixelX_ = 0;
  int32_t pressPixelY_ = 0;
  int32_t currentPixelX_ = 0;
  int32_t currentPixelY_ = 0;
  int32_t regionMode_ = 0;
  int32_t dragging_ = 0;
  int32_t hasColor_ = 0;
  int32_t premultiply_ = 0;
  int32_t drawRegion_ = 1;
};
