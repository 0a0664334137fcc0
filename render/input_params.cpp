/*
 * Copies render parameters from one request to another, either nearly whole or reduced to what a
 * node's inputs need. Copy construction and assignment share one helper that lists its fields by
 * hand, so a new member that is not added there would be lost in copies without any error.
 */
#include "render/input_params.h"

ZPInputParams::ZPInputParams(const ZPInputParams& other) : time_(other.time_) {
  CopyAllButOpAdjustedTime(other);
}

ZPInputParams& ZPInputParams::operator=(const ZPInputParams& other) {
  if (this != &other) CopyAllButOpAdjustedTime(other);
  return *this;
}

void ZPInputParams::CopyAllButOpAdjustedTime(const ZPInputParams& other) {
  time_ = other.time_;
  nodeAdjustedTime_ = other.nodeAdjustedTime_;
  fieldOrder_ = other.fieldOrder_;
  optionsToUse_ = other.optionsToUse_;
  optionsToPassDown_ = other.optionsToPassDown_;
  viewOptions_ = other.viewOptions_;
  customSize_ = other.customSize_;
  customWidth_ = other.customWidth_;
  customHeight_ = other.customHeight_;
  customBitmapType_ = other.customBitmapType_;
  gBufferMask_ = other.gBufferMask_;
  instanceOptions_ = other.instanceOptions_;
  region_ = other.region_;
}

// The node-adjusted and op-adjusted times keep values that may belong to an earlier time_, until
// SetNodeAdjustedTime is called again.
void ZPInputParams::CopyInputParamsToPassDown(const ZPInputParams& other) {
  time_ = other.time_;
  customSize_ = other.customSize_;
  customWidth_ = other.customWidth_;
  customHeight_ = other.customHeight_;
  customBitmapType_ = other.customBitmapType_;
  optionsToUse_ = other.optionsToUse_;
  optionsToPassDown_ = other.optionsToPassDown_;
  region_ = other.region_;
}
