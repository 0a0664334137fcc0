#pragma once

#include <cstdint>

#include "channels/channel_base.h"

// A channel that groups channels: no value, no keys, children in display order. Children are
// not owned: they belong to whoever made them, and leave the folder when it goes.
//
// Main thread only.
class ZPChannelFolder : public ZPChannelBase {
 public:
  // Joins `parent`'s child list; `id` 0 takes a fresh unique id.
  ZPChannelFolder(ZPChannelFolder* parent, const char* name, uint32_t id);
  // A copy of `source` (flags, attachments, unique id) without its children.
  ZPChannelFolder(ZPChannelFolder* parent, const char* name, const ZPChannelFolder& source);
  ZPChannelFolder(const ZPChannelFolder&) = delete;
  ZPChannelFolder& operator=(const ZPChannelFolder&) = delete;
  ~ZPChannelFolder() override;

  int32_t AddChannelToUndo(uint32_t stringId, int32_t append) override;
  int32_t AddChannelToUndo(const char* label, int32_t append) override;
  // Every child's reset, in order.
  void ResetToDefault(bool notify, bool undo) override;
  using ZPChannelBase::CloneSub;
  // A copy of the folder with a clone of every child (each flagged dynamically allocated).
  ZPChannelBase* CloneSub(ZPChannelFolder* parent, const char* name) const override;

  // The next and previous key frame of the whole subtree; `time` itself when there is none.
  double GetNextKeyframe(double time);
  double GetPrevKeyframe(double time);

 protected:
  void GetNextKeyframe(double time, double& result) override;
  void GetPrevKeyframe(double time, double& result) override;
};
