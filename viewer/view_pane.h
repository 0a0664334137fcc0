#pragma once

#include <cstdint>
#include <memory>

#include "display/display_generator.h"
#include "platform/kw/rect.h"

class BitDepthParams;
class KWCDrawInfo;
struct KWCustomEvent;
struct KWItem;
class ZPGrid;
class ZPGuides;
class ZPRouteDesc;
class ZPRuler;
class ZPView;
class ZPViewManager;

// Pane flags.
inline constexpr uint32_t kPaneResizable = 0x1;
inline constexpr uint32_t kPaneScrollable = 0x2;
// The rectangle is inset by 2 pixels on every side (constructor only).
inline constexpr uint32_t kPaneInset = 0x4;
inline constexpr uint32_t kPaneShowMarquee = 0x200;
inline constexpr uint32_t kPaneShowMesh = 0x400;
inline constexpr uint32_t kPaneOwnedByViewManager = 0x800;
// The pane became current with the last mouse-down.
inline constexpr uint32_t kPaneJustActivated = 0x1000;
inline constexpr uint32_t kPaneJustDestroyed = 0x2000;
inline constexpr uint32_t kPaneShowSafeZones = 0x4000;
inline constexpr uint32_t kPaneUsePixelAspect = 0x8000;
inline constexpr uint32_t kPaneHideOverlays = 0x10000;
inline constexpr uint32_t kPaneDrawLock = 0x20000;

// The pixels a pane's maximum size stays below the display size.
inline constexpr int32_t kPaneDisplayMargin = 180;

// One screen area of the viewer: a gadget (KWItem) in a palette window, the rectangle it
// occupies, and at most one view, which it owns. Everything that should survive replacing the
// view lives here: zoom and pan and their previous values, display modes, pixel aspect, the
// display-LUT number, display flags, grid, ruler and guides, the cursor and the last mouse
// position. It turns gadget events into document coordinates for its view, the tracker
// palette and the current tool.
//
// Main thread only.
class ZPViewPane {
 public:
  // `gadget` may be null (no window: the pane draws nothing). `index` selects the view
  // descriptor's zoom/pan slot; `rect` null means the whole gadget.
  ZPViewPane(KWItem* gadget, int32_t index, uint32_t flags, KWRectT<int32_t>* rect);
  ZPViewPane(const ZPViewPane&) = delete;
  ZPViewPane& operator=(const ZPViewPane&) = delete;
  // Deletes the view, grid, guides and ruler.
  ~ZPViewPane();

  // Stores the view (the view shown before is detached, not deleted) and hands it to the grid,
  // ruler and guides.
  void SetView(ZPView* view);
  ZPView* GetView() const { return view_; }
  // Deletes the view shown.
  void CloseView();

  KWItem* Gadget() const { return gadget_; }
  int32_t GetIndex() const { return index_; }
  const KWRectT<int32_t>& GetRect() const { return rect_; }
  int32_t GetMaxWidth() const { return maxWidth_; }
  int32_t GetMaxHeight() const { return maxHeight_; }
  ZPGrid* GetGrid() const { return grid_.get(); }
  ZPRuler* GetRuler() const { return ruler_.get(); }
  ZPGuides* GetGuides() const { return guides_.get(); }

  // Zoom and pan live in the view descriptor's slot of the pane's index when the view has view
  // flag 0x2, a descriptor and the index has a slot; otherwise in the pane. SetZoom (SetPan)
  // first copies the current value to the last one. Neither rebuilds the view's matrices.
  double GetZoom() const;
  void SetZoom(double zoom);
  void GetPan(double* x, double* y) const;
  void SetPan(double x, double y);
  void GetLastZoomPan(double* zoom, double* x, double* y) const;
  void SetLastZoomPan(double zoom, double x, double y);
  // As ZPView::GetScale.
  void GetScale(double* sx, double* sy) const;

  ZPChannelViewMode GetChannelViewMode() const { return channelMode_; }
  void SetChannelViewMode(ZPChannelViewMode mode) { channelMode_ = mode; }
  ZPFieldViewMode GetFieldMode() const { return fieldMode_; }
  void SetFieldMode(ZPFieldViewMode mode) { fieldMode_ = mode; }
  // The ratio while flag 0x8000 is set, else 1.0.
  double GetPixelAspectRatio() const;
  // The stored ratio, whether or not it is used.
  double GetStoredPixelAspectRatio() const { return pixelAspect_; }
  void SetPixelAspectRatio(double ratio) { pixelAspect_ = ratio; }
  int32_t GetLut() const { return lut_; }
  void SetLut(int32_t lut) { lut_ = lut; }
  // The view manager's display LUT for the pane's number.
  BitDepthParams* GetLutParams() const;

  uint32_t GetFlags() const { return flags_; }
  void SetFlags(uint32_t flags) { flags_ = flags; }
  bool IsResizable() const { return (flags_ & kPaneResizable) != 0; }
  bool IsScrollable() const { return (flags_ & kPaneScrollable) != 0; }
  bool GetShowMarquee() const { return HasFlag(kPaneShowMarquee); }
  void SetShowMarquee(bool on) { SetFlag(kPaneShowMarquee, on); }
  bool GetShowMesh() const { return HasFlag(kPaneShowMesh); }
  void SetShowMesh(bool on) { SetFlag(kPaneShowMesh, on); }
  bool GetOwnedByViewManager() const { return HasFlag(kPaneOwnedByViewManager); }
  bool WasJustActivated() const { return HasFlag(kPaneJustActivated); }
  void JustActivated(bool on) { SetFlag(kPaneJustActivated, on); }
  bool WasJustDestroyed() const { return HasFlag(kPaneJustDestroyed); }
  void JustDestroyed(bool on) { SetFlag(kPaneJustDestroyed, on); }
  bool GetShowSafeZones() const { return HasFlag(kPaneShowSafeZones); }
  void SetShowSafeZones(bool on) { SetFlag(kPaneShowSafeZones, on); }
  bool GetUsePixelAspectRatio() const { return HasFlag(kPaneUsePixelAspect); }
  void SetUsePixelAspectRatio(bool on) { SetFlag(kPaneUsePixelAspect, on); }
  bool GetHideOverlays() const { return HasFlag(kPaneHideOverlays); }
  void SetHideOverlays(bool on) { SetFlag(kPaneHideOverlays, on); }
  bool GetDrawLock() const { return HasFlag(kPaneDrawLock); }
  void SetDrawLock(bool on) { SetFlag(kPaneDrawLock, on); }

  // Shows a cursor id on the gadget; nothing when it is the current one or there is no
  // gadget.
  void SetCursor(uint32_t cursor);
  uint32_t GetCursor() const { return cursor_; }
  // Nothing when w or h exceeds the maximum; otherwise takes the size and resizes the
  // gadget's window.
  void Resize(int32_t w, int32_t h);
  // The window's name, except in the view manager's screen mode.
  void SetTitle(const char* title);
  void GetTitleRect(KWRectT<int32_t>* rect);
  bool IsInPane(int32_t x, int32_t y) const;

  void SetBackupRouteDesc(ZPRouteDesc* route);
  void BackupRouteDesc();
  ZPRouteDesc* GetBackupRouteDesc() const { return backupRoute_.get(); }

  // Direct drawing on the gadget, clipped to the pane; null without a gadget, under the draw
  // lock or when the platform refuses.
  KWCDrawInfo* DrawBegin();
  void DrawEnd(KWCDrawInfo* info);
  // Redraws `rect` (null: the view's display window); without a view fills the window
  // background colour.
  void Refresh(KWRectT<int32_t>* rect);
  // Re-renders and redraws; nothing at all while the view plays.
  void ApplySettings(KWRectT<int32_t>* rect);
  void Update_ScrollBars();

  // Input, in gadget coordinates with the platform's modifiers (called by the gadget's event
  // function, the view manager's tick and the automation link).
  void Tick(double x, double y, uint32_t flags);
  void MouseDown(double x, double y, uint32_t flags);
  void MouseMove(double x, double y, uint32_t flags);
  void MouseUp(double x, double y, uint32_t flags);
  void MouseWheel(double x, double y, double dx, double dy, uint32_t flags);
  void MoveInside(double x, double y, uint32_t flags);
  void MoveOutside(double x, double y, uint32_t flags);

  // The last pointer position in document coordinates and relative to the pane.
  double GetLastDocX() const { return lastDocX_; }
  double GetLastDocY() const { return lastDocY_; }
  double GetLastPaneX() const { return lastPaneX_; }
  double GetLastPaneY() const { return lastPaneY_; }

  // The event function bound to the pane's gadget (user data: the pane). It handles the
  // gadget events (sized, window closed and shown, redraw, press, move, release, enter, leave,
  // contextual menu, wheel) and always answers 1; it ignores a pane the view manager does not
  // know (a gadget may outlive its pane).
  static int32_t GadgetEvent(KWCustomEvent* event);
  // The contextual menu the current release would open is not shown (a tool used the release).
  void IgnoreContextMenu() { ignoreContextMenu_ = true; }
  bool IsContextMenuIgnored() const { return ignoreContextMenu_; }

 private:
  class DispatchScope;

  void HandleGadgetEvent(KWCustomEvent* event, ZPViewManager* views);
  // Gadget event 108: cancels cell editing, activates the pane, then MouseDown unless the
  // click was a title click or an activation click the view ignores.
  void GadgetMouseDown(double x, double y, uint32_t flags, ZPViewManager* views);
  // Gadget event 118: the view manager's and the view's items and "show channel".
  void ContextualMenu(ZPViewManager* views);
  // The view redraws everything, then Refresh(null).
  void Redraw();
  // A gadget point to the pane point and the document point of the view.
  void ToDocument(double a, double b, double* paneX, double* paneY, double* docX,
                  double* docY) const;
  bool HasFlag(uint32_t flag) const { return (flags_ & flag) != 0; }
  void SetFlag(uint32_t flag, bool on) { flags_ = on ? (flags_ | flag) : (flags_ & ~flag); }

  // Scroll state of the last scroll-bar update.
  double scrollPanX_ = 0.0;
  double scrollPanY_ = 0.0;
  int32_t scrollX_ = 0;
  int32_t scrollY_ = 0;
  KWRectT<int32_t> rect_;
  int32_t index_ = 0;
  int32_t maxWidth_ = 0;
  int32_t maxHeight_ = 0;
  ZPView* view_ = nullptr;
  double zoom_ = 1.0;
  double panX_ = 0.0;
  double panY_ = 0.0;
  ZPChannelViewMode channelMode_{};
  ZPFieldViewMode fieldMode_{};
  double pixelAspect_ = 1.0;
  double lastZoom_ = 1.0;
  double lastPanX_ = 0.0;
  double lastPanY_ = 0.0;
  int32_t lut_ = 0;
  std::unique_ptr<ZPRouteDesc> backupRoute_;
  uint32_t flags_ = 0;
  KWItem* gadget_ = nullptr;
  uint32_t cursor_ = 0xFFFFFFFFu;
  double lastDocX_ = 0.0;
  double lastDocY_ = 0.0;
  double lastPaneX_ = 0.0;
  double lastPaneY_ = 0.0;
  std::unique_ptr<ZPGrid> grid_;
  std::unique_ptr<ZPRuler> ruler_;
  std::unique_ptr<ZPGuides> guides_;
  // Mouse dispatch in progress (nested events are dropped; a nested release waits here).
  int32_t dispatchDepth_ = 0;
  bool releasePending_ = false;
  double pendingReleaseX_ = 0.0;
  double pendingReleaseY_ = 0.0;
  uint32_t pendingReleaseFlags_ = 0;
  // The last press started a temporary pan with the right button.
  bool panStartedByButton_ = false;
  bool ignoreContextMenu_ = false;
};
