#pragma once

#include <cstdint>

#include "core/class_id.h"

struct KWEvent;
class ZPView;

// A tool of the tool manager's catalogue (super-class 4): it takes the mouse and keys of the
// current view while it is the current tool.
class ZPTool : public ZPClassInfo {
 public:
  ZPTool() = default;
  ZPTool(const ZPTool&) = delete;
  ZPTool& operator=(const ZPTool&) = delete;
  ~ZPTool() override;

  uint32_t SuperClassID() const override { return kSuperClassTool; }

  // Non-zero when the tool took the key.
  virtual int32_t KeyHit(ZPView* view, int32_t character, int32_t key, uint32_t flags);
  // A tick while the tool is current.
  virtual void Tick(ZPView* view, KWEvent* event);
};
