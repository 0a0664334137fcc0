#pragma once

#include <cstdint>
#include <memory>

#include "platform/kwclass/base.h"
#include "viewer/bitmap_compare_tool.h"
#include "viewer/bitmap_view.h"
#include "viewer/input_context.h"
#include "viewer/view_player.h"

class ZPBitmapCacheEntry;
class ZPOperator;
class ZPOverlay;
class ZPResultDesc;
class ZPRouteDesc;
class ZPViewDescriptor;
class ZPViewPane;
struct KWBitmap;
struct KWKeySection;
struct KWMenu;
struct KWNativeBitmap;
struct ZPOutputMetrics;

// Commands of the "OperatorView" key section ("Host.key").
inline constexpr uint32_t kOperatorViewHideShowMarquee = 2032;
inline constexpr uint32_t kOperatorViewShowMesh = 2034;
inline constexpr uint32_t kOperatorViewPanTool = 2035;
inline constexpr uint32_t kOperatorViewZoomTool = 2036;
// Menu only: the compare tool.
inline constexpr uint32_t kOperatorViewCompareTool = 2037;

// Menu items of the view while it is current (in menu 6).
inline constexpr int32_t kOperatorViewMarqueeItem = 10100;
inline constexpr int32_t kOperatorViewMeshItem = 10101;

// Notification bits that re-render the frame once: time, channel refresh, connections.
inline constexpr uint32_t kOperatorViewOnceMask = 0x850000;
// Interactive changes: interactive time, channel changed.
inline constexpr uint32_t kOperatorViewContMask = 0xA0000;
// Overlays changed; the general state (menus) changed.
inline constexpr uint32_t kOperatorViewOverlayMask = 0x200000;
inline constexpr uint32_t kOperatorViewStateMask = 0x2000000;

// Tools of an operator view's catalogue.
inline constexpr uint32_t kMagnifierToolID = 3;
inline constexpr uint32_t kPanToolID = 4;
inline constexpr uint32_t kCompareToolID = 5;
inline constexpr uint32_t kCompareOffToolID = 6;
// The pan and magnifier tools' icons (image ids) and tooltips (string ids).
inline constexpr uint32_t kPanToolIcon = 12001;
inline constexpr uint32_t kPanToolTooltip = 5165;
inline constexpr uint32_t kMagnifierToolIcon = 12000;
inline constexpr uint32_t kMagnifierToolTooltip = 5164;

// The operator view's own edit context: the view has nothing to copy, cut, paste or select,
// so every edit does nothing and no edit is offered.
class ZPOperatorViewInputContext : public ZPInputContext {
 public:
  using ZPInputContext::ZPInputContext;

  void Copy() override {}
  void Cut() override {}
  void DeleteAll() override {}
  void Duplicate() override {}
  void Delete() override {}
  void Paste() override {}
  void SelectAll() override {}
  void SelectNone() override {}
  void Backup(const char* /*undoName*/, uint32_t /*commandBit*/) override {}
  uint32_t GetEditStatus() override { return 0; }
};

// The viewer of one operator's result: the view an operator makes for a pane. On
// notifications it asks for the frame at its route's current time, asynchronously through its
// player and the process manager, or, for interactive changes on the current view with
// real-time updates, synchronously at a quality level chosen to fit a time budget. The result
// goes through the bitmap view's display path, mixed with a comparison image where the compare
// tool asks for one, then come the selection marquee, tool overlays, the automation client's
// frame and the view-LUT palette's histogram. It supplies the pan, magnifier and compare
// tools, the "OperatorView" commands, the colour readout and a title with the operator's name.
//
// Main thread only.
class ZPOperatorView : public ZPBitmapView {
 public:
  // The operator view's player: it shows finished frames in its view at once.
  class Player : public ZPViewPlayer {
   public:
    explicit Player(ZPOperatorView* view);
    // Cancels the request still pending first.
    ~Player() override;

    void ShowFrame(KWCShdPtr<ZPBitmapCacheEntry> bitmap,
                   KWCShdPtr<ZPBitmapCacheEntry> selection) override;
  };

  // Hands a displayed frame to the automation client (`final` 0 for reduced-quality frames);
  // registered by the application, none by default.
  using FrameTransfer = void (*)(ZPOperator* op, KWCShdPtr<ZPBitmapCacheEntry> entry,
                                 int32_t final);
  static void SetFrameTransfer(FrameTransfer transfer);

  // `pane`, when given, shows the view from now on. Binds "OperatorView" on first use.
  ZPOperatorView(ZPRouteDesc* route, ZPViewDescriptor* descriptor, ZPViewPane* pane,
                 ZPOperator* op = nullptr);
  ZPOperatorView(const ZPOperatorView&) = delete;
  ZPOperatorView& operator=(const ZPOperatorView&) = delete;
  ~ZPOperatorView() override;

  // Operations operator views of plug-ins override; all do nothing or answer 0 here.
  // A title part after the operator's name ("" here).
  virtual void GetViewTitle(char* title, int32_t size);
  virtual void SetupMenu();
  virtual void CleanupMenu();
  virtual void ActivateEvent(int32_t flags);
  virtual void DeactivateEvent();
  // Every notification, before the view acts on it.
  virtual void NotificationHandler(uint32_t mask);
  virtual void SetContextualMenuItems();
  // Draws the view's own overlays; `final` after a finished frame, `degraded` over the old
  // image after an aborted degraded render.
  virtual void DrawOverlay(int32_t final, int32_t degraded);
  // Extra notification bits that re-render interactively (once).
  virtual uint32_t RerenderContNotifications();
  virtual uint32_t RerenderOnceNotifications();
  virtual void TickEvent(double x, double y, uint32_t flags);

  // Pan, magnifier, the compare pair on one button, the operator's tools, the view's.
  void MakeToolCatalog() override;
  // 1 unless `previous` is an operator view with the same compare-active state.
  int32_t ForceRefreshToolCatalog(ZPView* previous) override;
  // As the bitmap view, with "OperatorView" in front of "BitmapView".
  void SetupInputContext(ZPInputContext* context) override;
  void ActionFunc(uint32_t id, KWMenu* menu) override;
  // Renders or redraws as the bits ask (see the .cpp). A notification that arrives while
  // this view's own synchronous render pumps the event loop waits until that render returns.
  void Notification(uint32_t mask) override;
  int32_t Activate(int32_t flags) override;
  int32_t Deactivate() override;
  // Renders the frame synchronously and shows it (zoom, pan and display-mode changes).
  void ApplySettings(KWRectT<int32_t>* rect) override;
  // "<operator name> - [A|B - ][view title]" and the bitmap view's suffix; while the player
  // runs, its measured frame rate.
  void GetTitle(char* title, int32_t size) override;
  void AddContextualMenuItems(int32_t withOptions) override;
  // Moves the marquee's ants, then TickEvent.
  void Tick(double x, double y, uint32_t flags) override;
  // Reads out the rendered colour under the pointer (the comparison image where it shows).
  int32_t MouseMove(double x, double y, uint32_t flags) override;
  ZPViewPlayer* CreatePlayer() override;
  // A deleted compare operator is replaced by the view's own operator.
  void OperatorDeleted(ZPOperator* op) override;

  // Shows a finished frame (either entry may be empty): without a bitmap the background.
  void UpdateView(KWCShdPtr<ZPBitmapCacheEntry> bitmap, KWCShdPtr<ZPBitmapCacheEntry> selection);
  // Mixes the comparison image into `bitmap` where the compare region asks for it, then
  // BMApplySettings; the plain bitmap when there is nothing to compare or the comparison
  // cannot be had.
  void ApplySettingsForCompare(KWBitmap* bitmap, const ZPOutputMetrics& metrics,
                               KWRectT<int32_t>* rect);
  ZPBitmapCompareTool::CompareData& GetCompareData() { return compare_; }
  // The compare operator and the request for the comparison image, with the snapshot
  // switched in (notifications held until the switch is undone); the operator is null when
  // there is nothing to compare. Pickers reading the comparison use the same switch.
  ZPOperator* PrepareCompare(ZPResultDesc& request, int32_t& switchedSlot);
  void UndoCompareSwitch(ZPOperator* op, int32_t switchedSlot);
  // The current view shows this view's operator.
  bool SameOwnerOpAsCurrentView() const;
  // Scales left and width by sx, top and height by sy (when either differs from 1), then
  // moves by (tx, ty); each step truncated.
  static void ScaleRegionRect(KWRectT<int32_t>& rect, double sx, double sy, double tx,
                              double ty);

  // The selection outline of the current view.
  void RefreshMarquee(KWBitmap* selection);
  void CycleMarquee();
  void DisplayMarquee(KWBitmap* selection, int32_t show);
  void SetShowMarquee(bool on);
  bool GetShowMarquee() const;
  void SetShowMesh(bool on);
  bool GetShowMesh() const;
  int32_t IsMarqueeShown() const { return marqueeShown_; }
  ZPOverlay* GetMarqueeOverlay() const { return marquee_; }

  // The display operator's mesh over the display bitmap (viewer/operator_view_mesh.cpp).
  // Draw_Mesh blends or paints it in "MeshColor" inside `rect` (view pixels just regenerated)
  // while the pane's mesh flag is set; during playback only with "PlayDisplayMesh".
  void Draw_Mesh(KWRectT<int32_t>* rect);
  // Draws the mesh into the mesh bitmap: one coverage byte per display pixel with
  // "AntiAliasMesh", else one bit per pixel (least significant bit first). The bitmap is kept
  // while the doc-to-view matrix stays the same and no update was forced.
  void Update_Mesh_Bitmap();
  // The next Update_Mesh_Bitmap draws the mesh anew.
  void ForceMeshUpdate() { meshDirty_ = 1; }
  // The mesh bitmap: null when there is none; `rowBytes` and `rows` its size.
  const uint8_t* GetMeshBitmap(int32_t* rowBytes, int32_t* rows) const;

  ZPOperator* GetOperator() const { return GetOwnerOperator(); }
  // 0 full quality to 3 lowest, kept across notifications.
  int32_t GetDegradationLevel() const { return degradationLevel_; }
  void SetDegradationLevel(int32_t level) { degradationLevel_ = level; }
  int32_t IsDegraded() const { return degraded_; }
  ZPOperatorViewInputContext& GetOwnInputContext() { return inputContext_; }

  // The "OperatorView" section; its commands reach the current view when that is an operator
  // view, and keys it does not bind go on to "BitmapView".
  static KWKeySection* GetOperatorViewKeySection();
  // Releases the section's bindings.
  static void CleanupStaticData();

 protected:
  // Draws the compare region's outline or divider in white.
  void DrawCompareRegion(KWNativeBitmap* display) override;

 private:
  // One notification's work; false when the view went during a render's pump.
  bool HandleNotification(uint32_t mask);
  // The render a notification asks for: asynchronous, or degraded and synchronous; false
  // when the view went.
  bool RenderFrame(uint32_t mask, uint32_t cont);
  // The synchronous reduced-quality render; false when the view went.
  bool RenderDegraded(ZPOperator* op, ZPResultDesc& request, uint32_t mask, uint32_t cont);
  // DrawOverlay, the tool overlays (current view only) and the overlay manager's update.
  void RedrawOverlays(int32_t final, int32_t degraded, uint32_t toolOverlays);
  void UpdateToolOverlays(uint32_t arg);
  // Content size, original size, aspect and matrix from a result's metrics.
  void TakeMetrics(const ZPOutputMetrics& metrics, const KWBitmap& bitmap);
  void UpdateMeshMenu();
  bool IsCurrentView() const;
  void FreeMeshBitmap();

  int32_t degraded_ = 0;
  int32_t degradationLevel_ = 0;
  ZPBitmapCompareTool::CompareData compare_;
  // The composed compare image, kept between frames: a fresh allocation of a frame's size
  // costs more in page faults than composing it.
  std::unique_ptr<uint8_t[]> compareWork_;
  size_t compareWorkBytes_ = 0;
  ZPOverlay* marquee_ = nullptr;
  int32_t marqueeShown_ = 0;
  double marqueeZoom_ = 0.0;
  KWRectT<int32_t> marqueeWindow_;
  ZPOperatorViewInputContext inputContext_;
  // Notifications held while a synchronous render of this view pumps the event loop.
  bool inNotification_ = false;
  uint32_t heldMask_ = 0;
  // The mesh bitmap (see Update_Mesh_Bitmap), the matrix it was drawn with and whether the
  // next update must draw it anew.
  std::unique_ptr<uint8_t[]> meshCells_;
  int32_t meshRowBytes_ = 0;
  int32_t meshRows_ = 0;
  bool meshAntialiased_ = false;
  // For coverage cells: one bit per group of eight cells that a line wrote, `meshGroupWords_`
  // words a row, so that drawing and clearing visit the mesh's cells rather than the whole
  // display. Null when the cells hold bits or were never drawn with it.
  std::unique_ptr<uint64_t[]> meshGroups_;
  int32_t meshGroupWords_ = 0;
  MLMatrix33 meshMatrix_;
  int32_t meshDirty_ = 1;
  // Cleared when the view goes, so a render that pumped the event loop can tell.
  std::shared_ptr<bool> alive_;
};
