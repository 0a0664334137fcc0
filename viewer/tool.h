#pragma once

#include <cstdint>

#include "core/class_id.h"

struct KWEvent;
class ZPMenuTool;
class ZPTrackerContext;
class ZPView;

// One mouse event as the pane hands it to views and tools. The position is in document
// coordinates, or pane pixels for a tool with kToolPaneCoords; dx, dy is the movement since
// the previous event in the same space (0 on press and release); flags are the modifiers as
// passed to the matching call (the pane adds kMousePress, kMouseDragging, kMouseRelease).
struct ZPMouseEvent {
  double x = 0.0;
  double y = 0.0;
  double dx = 0.0;
  double dy = 0.0;
  uint32_t flags = 0;
};

// Modifier bits the pane adds to the platform's mouse modifiers.
inline constexpr uint32_t kMousePress = 0x8;
// A move while the current tool holds the press.
inline constexpr uint32_t kMouseDragging = 0x10;
inline constexpr uint32_t kMouseRelease = 0x20;

// Tool flags.
// Relative motion: MouseMove gets the movement (dx, dy); press and release get (0, 0).
inline constexpr uint32_t kToolRelativeMotion = 0x1;
// Positions and movements in pane pixels instead of document coordinates.
inline constexpr uint32_t kToolPaneCoords = 0x2;
inline constexpr uint32_t kToolDragToDrive = 0x4;
inline constexpr uint32_t kToolOneShot = 0x8;
inline constexpr uint32_t kToolToggleBack = 0x10;
// Temporary: the tool it replaced stays primary, suspended but active.
inline constexpr uint32_t kToolTemporary = 0x20;
// Temporary for one press: the primary tool comes back when the press ends.
inline constexpr uint32_t kToolTemporaryPress = 0x40;
inline constexpr uint32_t kToolDisabled = 0x80;
inline constexpr uint32_t kToolNewRow = 0x100;
inline constexpr uint32_t kToolActive = 0x200;
// The tool belongs to a palette (it persists; it is not part of a view's tool set).
inline constexpr uint32_t kToolOwnedByPalette = 0x400;
inline constexpr uint32_t kToolHasOptions = 0x800;
// The tool received the press and will receive the release (kept by the pane).
inline constexpr uint32_t kToolHoldsPress = 0x1000;
// The tool works in the view manager's local view, not in the current view.
inline constexpr uint32_t kToolLocal = 0x2000;

// A tool of the tool manager's catalogue (super-class 4): it takes the mouse, wheel, ticks and
// keys of a view while it is the current tool. The virtual operations are in the order the
// plug-in interface lays them out; the defaults do nothing.
class ZPTool : public ZPClassInfo {
 public:
  ZPTool() = default;
  ZPTool(const ZPTool&) = delete;
  ZPTool& operator=(const ZPTool&) = delete;
  ~ZPTool() override;

  uint32_t SuperClassID() const override { return kSuperClassTool; }
  const char* ClassName() const override { return "Tool"; }

  virtual void Activate(ZPView* view);
  virtual void Deactivate(ZPView* view);
  virtual void MouseDown(ZPView* view, double x, double y, uint32_t modifiers);
  virtual void MouseMove(ZPView* view, double x, double y, uint32_t modifiers);
  virtual void MouseUp(ZPView* view, double x, double y, uint32_t modifiers);
  // dx, dy: the wheel movement as the platform reports it.
  virtual void MouseWheel(ZPView* view, double x, double y, double dx, double dy,
                          uint32_t modifiers);
  // Called right after each of the four above with the whole event.
  virtual void MouseEvent(ZPView* view, ZPMouseEvent* event);
  // Periodic, with the last pointer position.
  virtual void Tick(ZPView* view, double x, double y, uint32_t modifiers);
  virtual void DoubleClick(ZPView* view);
  // Non-zero when the tool took the key.
  virtual int32_t KeyHit(ZPView* view, int32_t character, int32_t key, uint32_t modifiers);
  virtual void Abort(ZPView* view);
  virtual void MakeOptions();
  virtual void OptionsHandler(ZPView* view, KWEvent* event);
  // Non-zero when the click that activates a pane must not reach the tool.
  virtual int32_t IgnoreActivationClick();

  // The tool's id in the catalogue, its icon and tooltip string, and its flag word.
  uint32_t GetToolID() const { return id_; }
  uint32_t GetIconID() const { return icon_; }
  uint32_t GetTooltipID() const { return tooltip_; }
  uint32_t GetToolFlags() const { return flags_; }
  void SetToolID(uint32_t id) { id_ = id; }
  void SetIconID(uint32_t icon) { icon_ = icon; }
  void SetTooltipID(uint32_t tooltip) { tooltip_ = tooltip; }
  void SetToolFlags(uint32_t flags) { flags_ = flags; }
  void AddToolFlags(uint32_t flags) { flags_ |= flags; }
  void ClearToolFlags(uint32_t flags) { flags_ &= ~flags; }
  bool HasToolFlags(uint32_t flags) const { return (flags_ & flags) != 0; }

  ZPMenuTool* GetGroup() const { return group_; }
  void SetGroup(ZPMenuTool* group) { group_ = group; }
  uint32_t GetButtonTag() const { return buttonTag_; }
  ZPTrackerContext* GetTrackerContext() const { return trackerContext_; }
  void SetTrackerContext(ZPTrackerContext* context) { trackerContext_ = context; }
  uint32_t GetCursor() const { return cursor_; }
  int32_t IsEnabled() const { return (flags_ & kToolDisabled) ? 0 : 1; }

 protected:
  // Stores the cursor shown in the view while the tool is current.
  void SetCursor(uint32_t cursor) { cursor_ = cursor; }

 private:
  uint32_t id_ = 0;
  uint32_t flags_ = 0;
  uint32_t icon_ = 0;
  uint32_t tooltip_ = 0;
  ZPMenuTool* group_ = nullptr;
  uint32_t buttonTag_ = 0;
  ZPTrackerContext* trackerContext_ = nullptr;
  uint32_t cursor_ = 0;
};
