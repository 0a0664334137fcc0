#pragma once

#include <cstdint>

#include "core/class_id.h"
#include "platform/kwclass/node_list.h"

struct KWEvent;
struct KWItem;
class KWPalette;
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
// Dragging out of the tool's toolbar button drives the tool directly.
inline constexpr uint32_t kToolDragToDrive = 0x4;
// One-shot: making the tool current only calls its Activate; it never becomes current.
inline constexpr uint32_t kToolOneShot = 0x8;
// Toggle back: the tool it replaced is remembered, and ToggleTool returns to it.
inline constexpr uint32_t kToolToggleBack = 0x10;
// Temporary: the tool it replaced stays primary, suspended but active.
inline constexpr uint32_t kToolTemporary = 0x20;
// Temporary for one press: the primary tool comes back when the press ends.
inline constexpr uint32_t kToolTemporaryPress = 0x40;
inline constexpr uint32_t kToolDisabled = 0x80;
// The toolbar starts a new row of buttons before this tool.
inline constexpr uint32_t kToolNewRow = 0x100;
// Activate was called and Deactivate not yet.
inline constexpr uint32_t kToolActive = 0x200;
// Persistent: the tool belongs to a palette, not to a view; it is never on the toolbar, never
// deleted with a view's tools, and skipped when the first tool for a view is chosen.
inline constexpr uint32_t kToolOwnedByPalette = 0x400;
// The toolbar found gadgets in the tool's options palette.
inline constexpr uint32_t kToolHasOptions = 0x800;
// The tool received the press and will receive the release (kept by the pane).
inline constexpr uint32_t kToolHoldsPress = 0x1000;
// The tool works in the view manager's local view, not in the current view.
inline constexpr uint32_t kToolLocal = 0x2000;

// A tool of the tool manager's catalogue (super-class 4): it takes the mouse, wheel, ticks and
// keys of a view while it is the current tool. The virtual operations are in the order the
// plug-in interface lays them out; the defaults do nothing. A tool can sit in a platform list
// through its node part; the catalogue does not use it.
//
// Main thread only.
class ZPTool : public KWCMinNode, public ZPClassInfo {
 public:
  ZPTool() = default;
  // Copies every field; the copy is in no list.
  ZPTool(const ZPTool&) = default;
  ZPTool& operator=(const ZPTool&) = default;
  // A tool that goes while the host's tool manager still points at it leaves no role behind:
  // when current it is replaced by no tool first, and it is forgotten as primary and
  // toggle-back tool (and as a catalogue entry, should its owner delete it directly).
  ~ZPTool() override;

  ZPClassID ClassID() const override = 0;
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
  // A double click on the tool's toolbar button while the tool is current.
  virtual void DoubleClick(ZPView* view);
  // Non-zero when the tool took the key.
  virtual int32_t KeyHit(ZPView* view, int32_t character, int32_t key, uint32_t modifiers);
  // Cancels whatever the tool is doing.
  virtual void Abort(ZPView* view);
  // Builds the tool's option gadgets into the current platform palette.
  virtual void MakeOptions();
  virtual void OptionsHandler(ZPView* view, KWEvent* event);
  // Non-zero when the click that activates a pane must not reach the tool.
  virtual int32_t IgnoreActivationClick();

  // The view manager's current view (null without one).
  static ZPView* GetView();

  // The tool's id in the catalogue (0: no tool), its icon and tooltip string, and its flag
  // word.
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

  // The menu tool that put this tool on a shared button (null: a button of its own). Only
  // compared for identity: the menu tool is gone once the catalogue is built.
  ZPMenuTool* GetGroup() const { return group_; }
  void SetGroup(ZPMenuTool* group) { group_ = group; }
  // Handed unchanged to the toolbar button when it is built.
  uint32_t GetButtonTag() const { return buttonTag_; }
  void SetButtonTag(uint32_t tag) { buttonTag_ = tag; }
  // The toolbar button that shows the tool (set by the toolbar); not owned.
  KWItem* GetToolbarItem() const { return toolbarItem_; }
  void SetToolbarItem(KWItem* item) { toolbarItem_ = item; }
  // The palette the toolbar built from MakeOptions; null when none. Not owned.
  KWPalette* GetOptionsPalette() const { return optionsPalette_; }
  void SetOptionsPalette(KWPalette* palette) { optionsPalette_ = palette; }
  // Set only by point-picking tools; not owned.
  ZPTrackerContext* GetTrackerContext() const { return trackerContext_; }
  void SetTrackerContext(ZPTrackerContext* context) { trackerContext_ = context; }

  // Shows the tool's cursor in the current view.
  void SetCursor();
  uint32_t GetCursor() const { return cursor_; }

  // Clears (non-zero) or sets (0) the disabled flag, and enables or disables the toolbar
  // button when there is one.
  void SetEnable(int32_t enable);
  int32_t IsEnabled() const { return (flags_ & kToolDisabled) ? 0 : 1; }

 protected:
  // Shows `cursor` in the current view when it differs from the stored one, then stores it.
  void SetCursor(uint32_t cursor);
  // A printf-style feedback text for the info palettes.
  void SetFeedbackText(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  uint32_t id_ = 0;
  uint32_t flags_ = 0;
  uint32_t icon_ = 0;
  uint32_t tooltip_ = 0;
  ZPMenuTool* group_ = nullptr;
  uint32_t buttonTag_ = 0;
  KWItem* toolbarItem_ = nullptr;
  KWPalette* optionsPalette_ = nullptr;
  ZPTrackerContext* trackerContext_ = nullptr;
  uint32_t cursor_ = 0;
};
