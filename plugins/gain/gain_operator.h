#pragma once

#include <cstdint>
#include <memory>
#include <semaphore>

#include "core/class_id.h"
#include "document/operator_desc.h"
#include "document/simple_render_operator.h"

class ZPChannel;
class ZPCreationContext;

// The gain effect: each of red, green and blue becomes value × gain + offset (fractions of full
// scale, clamped to the layout's range for the integer layouts); alpha passes unchanged. All
// five bitmap layouts, in horizontal strips on every processor.
//
// Its palette ("Gain", palette id kPaletteId) shows the six channels as sliders.
//
// Channels (ids 1 to 6): "Red Gain", "Green Gain", "Blue Gain" shown in percent, 100 % by
// default, 0 to 1000 %; "Red Offset", "Green Offset", "Blue Offset" in percent, 0 by default,
// -100 to 100 %.
class GainOperator : public ZPSimpleRenderOperator {
 public:
  static constexpr uint32_t kPaletteId = 1;

  GainOperator(ZPCreationContext* context, ZPOperatorDesc* desc);
  ~GainOperator() override;

  // Takes the operator for this render until EndRender: renders of the same operator from
  // two threads (a view and the render process) take turns.
  int32_t BeginRender(ZPSimpleRenderParams* params) override;
  // Writes only the rows of its band.
  int32_t RenderBand(ZPSimpleRenderParams* params) override;
  void EndRender() override;
  // Renders take turns on the values of the render under way (BeginRender).
  uint32_t GetCapabilities() override { return kCapRendersConcurrently; }
  // Its processing reads nothing of the time but its channels.
  bool GetOwnStillSpan(double frame, ZPStillSpan* span) override {
    return GetProcessedStillSpan(frame, span);
  }
  // One auto-layout palette with a slider per channel (gains 0 to 200 %, offsets -100 to
  // 100 %) and the effect set-up palette.
  void AddPalettes(ZPRouteDesc* route) override;

  ZPChannel* GetGain(int32_t component) const { return gain_[component].get(); }
  ZPChannel* GetOffset(int32_t component) const { return offset_[component].get(); }

 private:
  std::unique_ptr<ZPChannel> gain_[3];
  std::unique_ptr<ZPChannel> offset_[3];
  // Held from BeginRender to EndRender; a semaphore because an abort's clean-up may end the
  // render on another thread than the one that began it.
  std::binary_semaphore rendering_{1};
  // The values of the render under way, read at its time by BeginRender and only read by the
  // bands.
  float gainNow_[3] = {1.0f, 1.0f, 1.0f};
  float offsetNow_[3] = {0.0f, 0.0f, 0.0f};
  // The 8-bit result of every input value, per component.
  uint8_t table8_[3][256] = {};
};

class GainDesc : public ZPOperatorDesc {
 public:
  // The hash of two fixed strings; workspaces store it, so the strings never change.
  static const ZPClassID& ID();

  ZPClassID ClassID() const override { return ID(); }
  const char* ClassName() const override { return "Gain"; }
  ZPOperator* CreateOperator(ZPCreationContext* context) override;
  void GetCategoryName(char* buffer) const override;
  void GetNameText(char* buffer) const override;
};
