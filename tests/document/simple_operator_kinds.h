/*
 * Supplies small operator kinds for tests: one that counts its calls and leaves the packets alone,
 * its descriptor, and a second descriptor with a different class ID. The descriptor creates the
 * operator from a creation context, and the operator then handles its extra matte input itself
 * while passing other connections to the base class.
 */
#pragma once

#include <cstring>
#include <map>
#include <memory>

#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "core/class_id.h"
#include "document/creation_context.h"
#include "document/operator_desc.h"
#include "document/operator_reference.h"
#include "document/simple_operator.h"

// A simple operator kind that passes its input through untouched. Its root folder holds
// "gain" and "offset"; an extra input at connection point 2 (a matte) is part of its set-up,
// so snapshots keep and restore it.
class PassThroughOperator : public ZPSimpleOperator {
 public:
  static constexpr uint32_t kMattePoint = 2;

  PassThroughOperator(ZPCreationContext* context, ZPOperatorDesc* desc)
      : ZPSimpleOperator(context, desc) {
    ZPChannelFolder* root = GetRootChannel();
    gain_ = std::make_unique<ZPChannelDouble>(root, "gain", 1.0, 0, 0);
    offset_ = std::make_unique<ZPChannelDouble>(root, "offset", 0.0, 0, 0);
    SetChannelOperators(root, this);
  }

  int32_t DoTheProcessing(ZPSimpleOpParams*) override {
    ++processed;
    return 0;
  }
  void EnumOperatorReferences(ZPOperatorReferenceList* list) override {
    if (list && matte_) list->AddOperatorReference(matte_);
  }
  void ResetChannels() override {
    ++resets;
    ZPSimpleOperator::ResetChannels();
  }
  // The null check matters while no matte is connected: matte_ is then null too, and a null
  // reference would otherwise be reported at point 2.
  uint32_t GetConnectionPoint(ZPOperatorReference* reference) override {
    if (reference && reference == matte_) return kMattePoint;
    return ZPSimpleOperator::GetConnectionPoint(reference);
  }
  ZPOperatorReference* GetReferenceFromConnectionPoint(uint32_t point) override {
    if (point == kMattePoint) return matte_;
    return ZPSimpleOperator::GetReferenceFromConnectionPoint(point);
  }
  // The base class is told in both cases; for point 2 it keeps nothing itself, so matte_ is the
  // one record of that input.
  void ConnectReference(ZPOperatorReference* reference, uint32_t point) override {
    if (point == kMattePoint) matte_ = reference;
    ZPSimpleOperator::ConnectReference(reference, point);
  }
  // Clears matte_ before the base call, so that Matte() does not follow a reference that has been
  // disconnected.
  void DisconnectReference(ZPOperatorReference* reference) override {
    if (reference && reference == matte_) matte_ = nullptr;
    ZPSimpleOperator::DisconnectReference(reference);
  }

  ZPChannelDouble& Gain() { return *gain_; }
  ZPChannelDouble& Offset() { return *offset_; }
  ZPOperator* Matte() const { return matte_ ? matte_->GetOperator() : nullptr; }

  int32_t processed = 0;
  int32_t resets = 0;

 private:
  std::unique_ptr<ZPChannelDouble> gain_;
  std::unique_ptr<ZPChannelDouble> offset_;
  // Not owned: set on connecting and cleared on disconnecting.
  ZPOperatorReference* matte_ = nullptr;
};

class PassThroughDesc : public ZPOperatorDesc {
 public:
  static constexpr ZPClassID kID{0x51a9e0a1u, 0x9a55e001u};

  ZPClassID ClassID() const override { return kID; }
  ZPOperator* CreateOperator(ZPCreationContext* context) override {
    // Without a context there is no operator, and callers get null.
    return context ? new PassThroughOperator(context, this) : nullptr;
  }
  // The caller's buffer must hold at least 13 bytes, the 12 characters and the closing zero.
  void GetNameText(char* buffer) const override { std::strcpy(buffer, "Pass Through"); }
};

// Another kind, so that presets can name the wrong class.
class OtherSimpleDesc : public PassThroughDesc {
 public:
  // Hides the base constant of the same name. ClassID must be overridden as well, because the
  // inherited one returns the base's kID. CreateOperator is inherited, so this kind also makes
  // PassThroughOperator objects, but with this descriptor.
  static constexpr ZPClassID kID{0x0badc1a5u, 0x00000002u};

  ZPClassID ClassID() const override { return kID; }
  void GetNameText(char* buffer) const override { std::strcpy(buffer, "Other Simple"); }
};
