#pragma once

#include <cstdint>
#include <memory>

#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/channel_script_undo_item.h"

class ZPOperator;

// A position: a folder with an X (id 1) and a Y (id 2) channel, edited as one
// value.
//
// Main thread only.
class ZPChannel2DPoint : public ZPChannelFolder {
 public:
  // The undo of one point edit, captured as scripts.
  class UndoItem : public ZPChannelScriptUndoItem {
   public:
    static constexpr uint32_t kLabel = 6033;
    // Null (nothing recorded) when the edit cannot be captured.
    static UndoItem* Create(ZPChannelFolder& folder);

   private:
    explicit UndoItem(Capture* capture);
  };

  static constexpr uint32_t kXName = 5309;
  static constexpr uint32_t kYName = 5310;

  ZPChannel2DPoint(ZPChannelFolder* parent, const char* name, double x, double y,
                   int32_t defaultKeyframing, uint32_t id);
  // X and Y copied with their keys.
  ZPChannel2DPoint(ZPChannelFolder* parent, const char* name, const ZPChannel2DPoint& source);
  ~ZPChannel2DPoint() override = default;

  using ZPChannelFolder::CloneSub;
  ZPChannelBase* CloneSub(ZPChannelFolder* parent, const char* name) const override;

  ZPChannelDouble& GetX() { return x_; }
  ZPChannelDouble& GetY() { return y_; }
  const char* GetNameX() const { return x_.GetName(); }
  const char* GetNameY() const { return y_.GetName(); }

  // Each non-null output gets its channel's value at `time`.
  void GetPoint(double time, double* x, double* y) const;
  // With `undo` the edit is recorded as one script undo item.
  void SetPoint(double x, double y, double time, ZPOperator* op, int32_t final, int32_t undo);
  void AnimatePoint(double x, double y, double time, ZPOperator* op, int32_t final, int32_t undo);
  // The key at the frame goes from X and from Y, each on its own.
  void DeleteKeyframe(int32_t frame);

  ZPChannel2DPoint& operator=(const ZPChannel2DPoint& source);

 private:
  ZPChannelDouble x_;
  ZPChannelDouble y_;
};
