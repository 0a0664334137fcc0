#pragma once

#include <cstdint>

class ChannelHeader;
class ZPChannelFolder;
class ZPGlobalOptions;
class ZPChunkWriter;
struct KWKeySection;
class ZPOperatorDesc;
struct TrimInfo;

// What an operator's output looks like at a time: its size and the platform bitmap type
// (0 when unknown).
struct ZPOutputMetrics {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitmapType = 0;
};

// A node of the operator graph: one layer, effect, source or composite of a workspace. Operator
// kinds derive from it. It owns a tree of channels, and the channels call back into it for what
// only the operator knows: their trim range and their selection in channel lists.
//
// Operators belong to the main thread.
class ZPOperator {
 public:
  ZPOperator(const ZPOperator&) = delete;
  ZPOperator& operator=(const ZPOperator&) = delete;
  // Leaves the application's operator manager, so references to it resolve to null.
  virtual ~ZPOperator();

  uint32_t GetUniqueID() const { return uniqueID_; }
  // The descriptor that created the operator; null for operators made without one.
  ZPOperatorDesc* GetOperatorDesc() const { return desc_; }

  // The operator's results are no longer valid: marks the workspace modified. Kinds with a
  // cache flush it here.
  virtual void Damage();

  // The trim range of a channel with a time bar: 1 when the operator has one, else 0.
  virtual int32_t GetTrimInfo(ChannelHeader* channel, TrimInfo* info);
  virtual void SetTrimInfo(ChannelHeader* channel, TrimInfo* info);
  // A channel list asks for the selection of `channel` to change (null: to clear it);
  // `qualifier` says how (0x400: from the channel's own highlight request).
  virtual void ChannelEntrySelected(ChannelHeader* channel, uint32_t qualifier);

  // Key edits ask first (0 refuses the key) and report the key made, at the unremapped frame.
  virtual int32_t CanInsertKeyframe(ChannelHeader* channel, int32_t frame);
  virtual void InsertedKeyframe(ChannelHeader* channel, int32_t frame);
  // The frame a channel's first key goes to when a value is set in animate mode.
  virtual int32_t QueryFirstKeyframe(ChannelHeader* channel);
  // A channel of this operator changed; `final` 0 while the change is still interactive.
  virtual void ChannelChanged(ChannelHeader* channel, int32_t final);
  // Writes the operator's whole section; non-zero on success.
  virtual int32_t MainSave(ZPChunkWriter* writer);
  // Renames a channel of this operator; kinds with naming rules of their own apply them here.
  virtual void SetName(ChannelHeader* channel, const char* name);
  // The output at `time` and `frameRate` rendered with `options`: 1 with `metrics` filled, 0
  // (metrics untouched) when the operator cannot tell; kinds that render answer.
  virtual int32_t GetOutputMetrics(double time, double frameRate, const ZPGlobalOptions& options,
                                   ZPOutputMetrics& metrics);

  // The operator's key section, offered keys while its menu is shown; null when it has none.
  KWKeySection* GetKeySection() const { return keySection_; }

  // The folder at the top of the operator's channels; null until the operator sets one.
  ZPChannelFolder* GetRootChannel() const { return rootChannel_; }

 protected:
  explicit ZPOperator(uint32_t uniqueID) : uniqueID_(uniqueID) {}
  ZPOperator(uint32_t uniqueID, ZPOperatorDesc* desc) : uniqueID_(uniqueID), desc_(desc) {}

 protected:
  void SetKeySection(KWKeySection* section) { keySection_ = section; }
  void SetRootChannel(ZPChannelFolder* root) { rootChannel_ = root; }

 private:
  uint32_t uniqueID_;
  ZPOperatorDesc* desc_ = nullptr;
  KWKeySection* keySection_ = nullptr;
  ZPChannelFolder* rootChannel_ = nullptr;
};
