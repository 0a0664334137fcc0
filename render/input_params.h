#pragma once

#include <cstdint>

#include "platform/kw/bitmap.h"
#include "platform/kw/rect.h"
#include "platform/kw/time_value.h"
#include "render/global_options.h"

class ZPViewOptions;

// 0 frames; 1 or 2 interlaced fields.
using FieldOrder = int32_t;

// The parameters of a render request: the time wanted, how it was rounded for the node,
// quality, size, pixel format and region. It owns nothing.
struct ZPInputParams {
  explicit ZPInputParams(const KWTimeValue& time) : time_(time) {}
  // Copies everything except the op-adjusted time, which starts at {0, 0}.
  ZPInputParams(const ZPInputParams& other);
  // Copies everything except the op-adjusted time, which keeps its value.
  ZPInputParams& operator=(const ZPInputParams& other);
  virtual ~ZPInputParams() = default;

  // Copies what a node hands to its inputs: the time, the custom size and type, both option
  // sets and the region. Field order, view options, G-buffer mask, instance options and both
  // adjusted times stay.
  void CopyInputParamsToPassDown(const ZPInputParams& other);

  void SetTimeValue(const KWTimeValue& time) { time_ = time; }
  const KWTimeValue& GetTimeValue() const { return time_; }
  // Sets the node-adjusted and the op-adjusted time to the same value.
  void SetNodeAdjustedTime(const KWTimeValue& time) {
    nodeAdjustedTime_ = time;
    opAdjustedTime_ = time;
  }
  const KWTimeValue& GetNodeAdjustedTime() const { return nodeAdjustedTime_; }
  const KWTimeValue& GetOpAdjustedTime() const { return opAdjustedTime_; }

  void SetFieldOrder(FieldOrder order) { fieldOrder_ = order; }
  FieldOrder GetFieldOrder() const { return fieldOrder_; }
  bool DoFieldRendering() const { return fieldOrder_ == 1 || fieldOrder_ == 2; }

  // Sets the options to use and the options to pass down.
  void SetGlobalOptionsToUse(const ZPGlobalOptions& options) {
    optionsToUse_ = options;
    optionsToPassDown_ = options;
  }
  void SetGlobalOptionsToUse(uint32_t quality) { SetGlobalOptionsToUse(ZPGlobalOptions(quality)); }
  void SetGlobalOptionsToPassDown(const ZPGlobalOptions& options) { optionsToPassDown_ = options; }
  const ZPGlobalOptions& GetGlobalOptionsToUse() const { return optionsToUse_; }
  const ZPGlobalOptions& GetGlobalOptionsToPassDown() const { return optionsToPassDown_; }

  // Not owned.
  void SetViewOptions(ZPViewOptions* options) { viewOptions_ = options; }
  ZPViewOptions* GetViewOptions() const { return viewOptions_; }

  void SetCustomDimensions(long width, long height) {
    customSize_ = true;
    customWidth_ = width;
    customHeight_ = height;
  }
  bool HasCustomSize() const { return customSize_; }
  long GetCustomWidth() const { return customWidth_; }
  long GetCustomHeight() const { return customHeight_; }
  void SetCustomBitmapType(KWBitmapType type) { customBitmapType_ = type; }
  KWBitmapType GetCustomBitmapType() const { return customBitmapType_; }

  // All fifteen G-buffer layers.
  void SetRequestAllGBuffers() { gBufferMask_ |= 0x7fffu; }
  uint32_t GetGBufferRequestMask() const { return gBufferMask_; }

  void SetInstanceOptions(uint32_t options) { instanceOptions_ = options; }
  uint32_t GetInstanceOptions() const { return instanceOptions_; }

  void SetRenderRegion(const KWRectT<long>& region) { region_ = region; }
  KWRectT<long>& GetRenderRegion() { return region_; }
  const KWRectT<long>& GetRenderRegion() const { return region_; }
  bool HasRenderRegion() const { return region_.width > 0 && region_.height > 0; }

 protected:
  void OrGBufferRequestMask(uint32_t bits) { gBufferMask_ |= bits; }

 private:
  void CopyAllButOpAdjustedTime(const ZPInputParams& other);

  KWTimeValue time_;
  KWTimeValue nodeAdjustedTime_{0.0, 0.0};
  FieldOrder fieldOrder_ = 0;
  ZPGlobalOptions optionsToUse_;
  ZPGlobalOptions optionsToPassDown_;
  ZPViewOptions* viewOptions_ = nullptr;
  bool customSize_ = false;
  long customWidth_ = 0;
  long customHeight_ = 0;
  KWBitmapType customBitmapType_ = static_cast<KWBitmapType>(0);
  uint32_t gBufferMask_ = 0;
  KWTimeValue opAdjustedTime_{0.0, 0.0};
  uint32_t instanceOptions_ = 0;
  KWRectT<long> region_;
};
