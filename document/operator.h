#pragma once

#include <cstdint>

class ChannelHeader;
struct KWKeySection;
struct TrimInfo;

// A node of the operator graph: one layer, effect, source or composite of a workspace. Operator
// kinds derive from it. It owns a tree of channels, and the channels call back into it for what
// only the operator knows: their trim range and their selection in channel lists.
//
// Operators belong to the main thread.
class ZPOperator {
 public:
  ZPOperator(const ZPOperator&) = delete;
  ZPOperator& operator=(const ZPOperator&) = delete;
  virtual ~ZPOperator() = default;

  uint32_t GetUniqueID() const { return uniqueID_; }

  // The trim range of a channel with a time bar: 1 when the operator has one, else 0.
  virtual int32_t GetTrimInfo(ChannelHeader* channel, TrimInfo* info);
  virtual void SetTrimInfo(ChannelHeader* channel, TrimInfo* info);
  // A channel list asks for the selection of `channel` to change (null: to clear it);
  // `qualifier` says how (0x400: from the channel's own highlight request).
  virtual void ChannelEntrySelected(ChannelHeader* channel, uint32_t qualifier);

  // The operator's key section, offered keys while its menu is shown; null when it has none.
  KWKeySection* GetKeySection() const { return keySection_; }

 protected:
  explicit ZPOperator(uint32_t uniqueID) : uniqueID_(uniqueID) {}

 protected:
  void SetKeySection(KWKeySection* section) { keySection_ = section; }

 private:
  uint32_t uniqueID_;
  KWKeySection* keySection_ = nullptr;
};
