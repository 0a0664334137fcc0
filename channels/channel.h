#pragma once

#include <cstdint>
#include <memory>

#include "channels/channel_base.h"
#include "channels/channel_engine.h"
#include "platform/kw/time_value.h"

class ZPCurveSamples;
class ZPOperator;

// The keyframed scalar channel operators expose as parameters. Its kinds differ only in their
// ChannelInfo (limits, digits, unit, display scale, value names). Value edits follow one undo
// and notification policy; limit changes never touch a ChannelInfo another channel shares.
//
// Main thread only.
class ZPChannel : public ZPChannelBase {
 public:
  // A key of the channel: the engine's record.
  using Keyframe = ChannelData;

  // The channel's keys in frame order, as a range.
  class KeyframeList {
   public:
    class iterator {
     public:
      explicit iterator(Keyframe* key) : key_(key) {}
      Keyframe& operator*() const { return *key_; }
      Keyframe* operator->() const { return key_; }
      iterator& operator++() {
        key_ = key_->NextKey();
        return *this;
      }
      bool operator==(const iterator& other) const { return key_ == other.key_; }

     private:
      Keyframe* key_;
    };

    explicit KeyframeList(const List& keys) : keys_(keys) {}
    Keyframe* GetHead() const;
    Keyframe* GetTail() const;
    int32_t GetSize() const { return List_Entries(&keys_); }
    bool IsEmpty() const { return List_Empty(&keys_); }
    iterator begin() const { return iterator(GetHead()); }
    iterator end() const { return iterator(nullptr); }

   private:
    const List& keys_;
  };

  static constexpr uint32_t kDefaultUndoLabel = 6031;
  static constexpr uint32_t kResetUndoLabel = 5253;

  // The value lives in `storage`, which the caller keeps alive and frees.
  ZPChannel(ZPChannelFolder* parent, const char* name, double* storage, ChannelInfo* info,
            int32_t defaultKeyframing, uint32_t id);
  // A copy of `source` whose value lives in the caller's `storage`.
  ZPChannel(ZPChannelFolder* parent, const char* name, double* storage,
            const ZPChannel& source);
  ZPChannel(const ZPChannel&) = delete;
  ZPChannel& operator=(const ZPChannel&) = delete;
  ~ZPChannel() override;

  int32_t AddChannelToUndo(uint32_t stringId, int32_t append) override;
  int32_t AddChannelToUndo(const char* label, int32_t append) override;
  // Keys dropped and the default value restored; with `undo` recorded first under the reset
  // label, with `notify` the operator told.
  void ResetToDefault(bool notify, bool undo) override;
  using ZPChannelBase::CloneSub;
  ZPChannelBase* CloneSub(ZPChannelFolder* parent, const char* name) const override;

  // Values.
  virtual double GetValue(double time) const;
  // Edits. `final` 0 while an interaction goes on; `undo` asks for an undo record named by
  // `label` (null or id 0: the default label). The operator, when given, is told.
  virtual void SetValue(double value, double time, ZPOperator* op, int32_t final, int32_t undo,
                        const char* label);
  virtual void SetValue(double value, double time, ZPOperator* op, int32_t final, int32_t undo,
                        uint32_t labelId);
  virtual void SetValue(double value, ZPOperator* op, int32_t final, int32_t undo,
                        const char* label);
  virtual void SetValue(double value, ZPOperator* op, int32_t final, int32_t undo,
                        uint32_t labelId);
  virtual void OffsetValue(double delta, double time, ZPOperator* op, int32_t final,
                           int32_t undo, const char* label);
  virtual void OffsetValue(double delta, double time, ZPOperator* op, int32_t final,
                           int32_t undo, uint32_t labelId);
  virtual void OffsetValue(double delta, ZPOperator* op, int32_t final, int32_t undo,
                           const char* label);
  virtual void OffsetValue(double delta, ZPOperator* op, int32_t final, int32_t undo,
                           uint32_t labelId);
  // Keys in animate mode, otherwise moves the whole curve through the value.
  virtual void AnimateValue(double value, double time, ZPOperator* op, int32_t final,
                            int32_t undo, const char* label);
  virtual void AnimateValue(double value, double time, ZPOperator* op, int32_t final,
                            int32_t undo, uint32_t labelId);

  double value() const { return GetValue(0.0); }
  double CurrentValue() const { return *ChannelHeader::value; }
  void UpdateCurrentValue(double time) { *ChannelHeader::value = GetValue(time); }
  bool operator==(double number) const { return IsEqualTo(number, 0.0); }
  bool IsEqualTo(double number, double time) const;
  bool operator==(const ChannelHeader* header) const { return header == this; }
  ChannelHeader* GetHeader() { return this; }

  double GetDefaultValue() const { return defaultValue; }
  void SetDefaultValue(double newDefault) { defaultValue = newDefault; }
  uint16_t GetDefaultInterpolation() const { return defaultInterpolation; }
  // The preference kind (7) is not a kind of key and is ignored. With `applyToKeys` every key
  // takes the kind, without a recalculation.
  void SetDefaultInterpolation(uint16_t kind, int32_t applyToKeys);
  uint8_t GetInExtrapolation() const { return inExtrapolation; }
  uint8_t GetOutExtrapolation() const { return outExtrapolation; }
  void SetExtrapolation(uint8_t in, uint8_t out);

  // Keys.
  KeyframeList GetKeyframes() const { return KeyframeList(keys); }
  Keyframe* GetKeyframe(int32_t frame) { return ::GetKeyframe(this, frame); }
  Keyframe* GetNthKeyframe(int32_t n) const;
  Keyframe* GetNextKeyframe(int32_t frame) { return ::GetNextKeyframe(this, frame); }
  Keyframe* GetPrevKeyframe(int32_t frame) { return ::GetPrevKeyframe(this, frame); }
  static Keyframe* GetNextKeyframe(const Keyframe& key) { return key.NextKey(); }
  static Keyframe* GetPrevKeyframe(const Keyframe& key) { return key.PrevKey(); }
  // Not disabled, animatable and more than one key.
  bool IsAnimated() const;
  // A zeroed key at the end of the list, unordered and without recalculation (bulk loading);
  // null when it cannot be allocated.
  Keyframe* AddKeyframe();
  // Re-links `key` after `after` (null: at the head).
  void MoveKeyframe(Keyframe& key, Keyframe* after);
  Keyframe* InsertKeyframe(int32_t frame, double keyValue, int32_t force, int32_t noRecalc,
                           int32_t remapped);
  Keyframe* BaseInsertKeyframe(int32_t frame, bool force, bool valueFromEvaluation,
                               bool noRecalc);
  // Keys at the whole frame as editors do; answers the current value.
  double InsertKeyFrameAnimate(double time);
  // A key at the whole frame with the value there; the key's value, 0 when refused.
  double InsertKeyFrameNoAnimate(double time);
  void DeleteKeyframe(int32_t frame) { ::DeleteKeyframe(this, frame); }
  void FreeAllKeys() { ChannelHeader::FreeAllKeys(); }
  void RecalcChannelCoeffs() { ::RecalcChannelCoeffs(this); }

  // Limits and display.
  double GetMin() const { return info->min; }
  double GetMax() const { return info->max; }
  uint8_t GetDecDigits() const { return info->decDigits; }
  uint8_t GetPadChar() const { return info->padChar; }
  const char* GetCSVText() const { return info->enumNames; }
  double GetValueBase() const { return info->valueBase; }
  double GetValueAdd() const { return info->valueAdd; }
  double GetValueMul() const { return info->valueMul; }
  double GetValueScale() const { return info->valueScale; }
  double GetStep() const { return info->step; }
  double GetStepShift() const { return info->shiftStep; }
  // Each writes into the channel's own ChannelInfo, copying a shared one first. False when
  // the copy cannot be allocated (nothing changes).
  bool SetMin(double min);
  bool SetMax(double max);
  bool SetMinMax(double min, double max);
  bool SetDecDigits(uint8_t digits);
  bool SetPadChar(uint8_t pad);
  bool SetStep(double step);
  bool SetStepShift(double step);
  // Frees an owned ChannelInfo and takes `newInfo` (owned when its flag 0x2 is set).
  void SetChannelInfo(ChannelInfo* newInfo);
  const ChannelInfo* GetChannelInfo() const { return info; }
  double ConvertToDisplayValue(double stored) const;
  double ConvertFromDisplayValue(double shown) const;
  // The unit shown after values, as UTF-8 (the degree byte 176 becomes "°"); empty for none.
  const char* GetUnitText() const;

  // The header's flag accessors (Link, IsAnimatable, LockValue, ...) serve as they are.
  uint32_t id() const { return GetID(); }

  // Expressions: the header's operations.
  int32_t CreateExpression(const KWCString* script = nullptr) {
    return ChannelHeader::CreateExpression(script);
  }
  void RemoveExpression() { ChannelHeader::RemoveExpression(); }
  // Baking is the timeline's: 0, nothing changes.
  int32_t ConvertExpressionIntoKeyframes(const KWTimeValue& /*time*/, int32_t /*flags*/) {
    return ChannelHeader::ConvertExpressionIntoKeyframes();
  }

  // Fills `samples` with the curve between their start and end frames. False when there is
  // no buffer or fewer than two keys (the current value is then written).
  bool EvaluateCurve(ZPCurveSamples& samples);

 protected:
  // The kinds' forms: owned storage holding `initial`, the kind's ChannelInfo.
  ZPChannel(ZPChannelFolder* parent, const char* name, double initial, ChannelInfo* info,
            int32_t defaultKeyframing, uint32_t id);
  ZPChannel(ZPChannelFolder* parent, uint32_t nameId, double initial, ChannelInfo* info,
            int32_t defaultKeyframing, uint32_t id);
  // A copy of `source` with owned storage.
  ZPChannel(ZPChannelFolder* parent, const char* name, const ZPChannel& source);

  void GetNextKeyframe(double time, double& result) override;
  void GetPrevKeyframe(double time, double& result) override;

  // The embedded info of a kind that carries its own, pointed at by the header.
  void UseInfo(ChannelInfo* newInfo) { info = newInfo; }
  // The channel's own ChannelInfo, copied from a shared one when needed; null without memory.
  ChannelInfo* OwnInfo();

 private:
  void InitChannel(ZPChannelFolder* parent, const char* name, double* storage,
                   ChannelInfo* newInfo, int32_t defaultKeyframing, uint32_t id);
  void CopyFrom(ZPChannelFolder* parent, const char* name, double* storage,
                const ZPChannel& source);
  void ApplyUndoPolicy(int32_t final, int32_t undo, const char* label);
  void Notify(ZPOperator* op, int32_t final);

  std::unique_ptr<double> ownedValue_;
};

// The kinds. Each has the value form, the copy form and both with a string-table name.
#define ZP_CHANNEL_KIND(Kind, InfoName)                                                       \
  class Kind : public ZPChannel {                                                           \
   public:                                                                                  \
    Kind(ZPChannelFolder* parent, const char* name, double value, int32_t defaultKeyframing, \
         uint32_t id);                                                                      \
    Kind(ZPChannelFolder* parent, uint32_t nameId, double value, int32_t defaultKeyframing,  \
         uint32_t id);                                                                      \
    Kind(ZPChannelFolder* parent, const char* name, const Kind& source);                    \
    Kind(ZPChannelFolder* parent, uint32_t nameId, const Kind& source);                     \
    Kind(const Kind&) = delete;                                                             \
    Kind& operator=(const Kind&) = delete;                                                  \
    ~Kind() override = default;                                                             \
    using ZPChannel::CloneSub;                                                              \
    ZPChannelBase* CloneSub(ZPChannelFolder* parent, const char* name) const override;      \
    static ChannelInfo InfoName;                                                            \
  }

ZP_CHANNEL_KIND(ZPChannelDouble, chInfoDouble_);
ZP_CHANNEL_KIND(ZPChannelBool, chInfoBool_);
ZP_CHANNEL_KIND(ZPChannelPercent, chInfoPercent_);
ZP_CHANNEL_KIND(ZPChannelSignedPercent, chInfoSignedPercent_);
ZP_CHANNEL_KIND(ZPChannelAngle, chInfoAngle_);

#undef ZP_CHANNEL_KIND

// A channel of whole values 0 .. maximum with optional value names.
class ZPChannelEnum : public ZPChannel {
 public:
  ZPChannelEnum(ZPChannelFolder* parent, const char* name, int32_t value, int32_t maximum,
                int32_t defaultKeyframing, uint32_t id);
  ZPChannelEnum(ZPChannelFolder* parent, uint32_t nameId, int32_t value, int32_t maximum,
                int32_t defaultKeyframing, uint32_t id);
  ZPChannelEnum(ZPChannelFolder* parent, const char* name, const ZPChannelEnum& source);
  ZPChannelEnum(ZPChannelFolder* parent, uint32_t nameId, const ZPChannelEnum& source);
  ZPChannelEnum(const ZPChannelEnum&) = delete;
  ZPChannelEnum& operator=(const ZPChannelEnum&) = delete;
  ~ZPChannelEnum() override = default;

  using ZPChannel::CloneSub;
  ZPChannelBase* CloneSub(ZPChannelFolder* parent, const char* name) const override;

  // Comma-separated value names. The text is not copied: the caller keeps it alive.
  bool SetEnumNamesCSV(const char* names);
  // The names from a string-table text.
  bool SetEnumNamesCSVID(uint32_t stringId);
  // The value at the time, clamped to 32 bits and truncated toward zero; NaN gives 0.
  int32_t GetEnum(double time) const;

  static ChannelInfo defaultEnumChanInfo_;

 private:
  ChannelInfo embeddedInfo_;
};
