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

  // The tool's id in the catalogue, its icon and tooltip string, and its flags.
  uint32_t GetToolID() const { return id_; }
  uint32_t GetIconID() const { return icon_; }
  uint32_t GetTooltipID() const { return tooltip_; }
  uint32_t GetToolFlags() const { return flags_; }
  void SetToolID(uint32_t id) { id_ = id; }
  void SetIconID(uint32_t icon) { icon_ = icon; }
  void SetTooltipID(uint32_t tooltip) { tooltip_ = tooltip; }
  void SetToolFlags(uint32_t flags) { flags_ = flags; }

 private:
  uint32_t id_ = 0;
  uint32_t icon_ = 0;
  uint32_t tooltip_ = 0;
  uint32_t flags_ = 0;
};

// Tool flags.
// The tool belongs to a palette (it persists; it is not part of a view's tool set).
inline constexpr uint32_t kToolOwnedByPalette = 0x400;
