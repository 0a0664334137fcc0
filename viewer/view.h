#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/ml_matrix33.h"
#include "display/display_generator.h"
#include "platform/kw/rect.h"
#include "viewer/overlay_manager.h"
#include "viewer/view_options.h"

class BitDepthParams;
class ChannelHeader;
struct KWBitmap;
struct KWKeySection;
struct KWMenu;
struct KWNativeBitmap;
struct KWTimeValue;
class ZPChunkReader;
class ZPChunkWriter;
class ZPGrid;
class ZPGuides;
class ZPInputContext;
class ZPMenuTool;
class ZPOperator;
class ZPOverlay;
class ZPResultDesc;
class ZPRouteDesc;
class ZPRuler;
class ZPTool;
class ZPViewDescriptor;
class ZPViewPane;
class ZPViewPlayer;
struct ZPMouseEvent;
struct ZPOutputMetrics;

// View flags.
// A filmstrip view.
inline constexpr uint32_t kViewFlagFilmstrip = 0x1;
// The pane keeps this view's zoom and pan in the view descriptor's slot of the pane's index.
inline constexpr uint32_t kViewFlagDescriptorZoomPan = 0x2;

// The base of every viewer shown in a view pane. It relates the document (the operator's
// output at its normal size) to the pane through zoom, pan, pixel aspect, the content
// rectangle and four matrices, answers coordinate conversions, implements zooming, snapping
// and the view-settings values of workspace scripts, and builds render requests for its
// operator. Zoom, pan, display modes and the pane flags live in the pane so that they outlive
// the view; without a pane the view answers neutral values and its setters do nothing.
//
// Coordinate spaces: document (pixels of the operator's output), view (pixels of the pane and
// of the display bitmap, origin at the pane's top-left corner) and bitmap (pixels of the result
// actually rendered).
//
// The virtual operations keep the order of the plug-in interface. Main thread only.
class ZPView {
 public:
  // `route` is copied (null: no route); `pane`, when given, is attached to the view. Binds the
  // "ZPView" key section the first time a view is made.
  ZPView(ZPRouteDesc* route, ZPViewDescriptor* descriptor, ZPViewPane* pane, ZPOperator* op);
  // Copies every field; the copy's matrices are its own, it has no player, no pane and no
  // overlays (its overlay manager is its own and empty).
  ZPView(const ZPView& other);
  ZPView& operator=(const ZPView& other);

  // Deletes the player; when this is the current view, deletes its tools, clears the current
  // view and detaches the tracker palette; then leaves its pane.
  virtual ~ZPView();
  // The pane's pan; (0, 0) without a pane.
  virtual void GetPan(double* x, double* y);
  // Stores the pan in the pane, then SetTransformation; nothing without a pane.
  virtual void SetPan(double x, double y);
  // Writes the view-settings values; 1.
  virtual int32_t SaveSettings(ZPChunkWriter* writer);
  // Reads the view-settings values back, applying each one read and valid; stops at the first
  // unreadable value. 1 when every value was read.
  virtual int32_t LoadSettings(ZPChunkReader* reader);
  // One rung of the zoom ladder in (out), centred on the document point (x, y) (negative: the
  // centre of the display window); `fit` lets a resizable pane fit the picture.
  virtual void ZoomIn(double x, double y, int32_t fit);
  virtual void ZoomOut(double x, double y, int32_t fit);
  // Fits a document rectangle (null: the content) into the pane.
  virtual void ZoomToFit(KWRectT<int32_t>* rect);
  // Sets a zoom, resizing a resizable pane to the zoomed content when it fits; keeps the pan.
  virtual void SetZoomUpdate(double zoom, int32_t fit);
  virtual ZPViewOptions* GetViewOptions();
  virtual void GetContentOrigin(double& x, double& y);
  // The operator shown; `frameOffset` (may be null) gets 0.
  virtual ZPOperator* GetDisplayOperator(double* frameOffset);
  virtual ChannelHeader* GetDisplayOperatorChannel();
  virtual void SetOperator(ZPOperator* op);
  virtual void MakeToolCatalog();
  virtual void AddToolbarGroups();
  // Non-zero when switching from `previous` needs the tool catalogue rebuilt.
  virtual int32_t ForceRefreshToolCatalog(ZPView* previous);
  // A new overlay on this view, owned by the caller (who clears it before deleting it);
  // overlays still alive when the view goes are deleted with it.
  virtual ZPOverlay* CreateOverlay();
  virtual void SetupInputContext(ZPInputContext* context);
  virtual void ActionFunc(uint32_t id, KWMenu* menu);
  virtual void Notification(uint32_t mask) = 0;
  virtual int32_t Activate(int32_t flags);
  virtual int32_t Deactivate();
  // Redraws (re-renders) the part `rect` of the view.
  virtual void Refresh(KWRectT<int32_t>* rect) = 0;
  virtual void ApplySettings(KWRectT<int32_t>* rect) = 0;
  virtual void Idle();
  // The pane title into `title` (`size` bytes with the NUL); the base gives "".
  virtual void GetTitle(char* title, int32_t size);
  // The title strip; width and height 0 for none.
  virtual void GetTitleRect(KWRectT<int32_t>* rect);
  virtual void InNewPane();
  virtual KWNativeBitmap* GetDisplayBitmap();
  // The depth (bits per pixel, as the LUT files count it) of the last frame this view showed;
  // 32 before any.
  int32_t GetShownDepth() const { return shownDepth_; }
  void SetShownDepth(int32_t depth) { shownDepth_ = depth; }
  virtual void ForceRedrawAll();
  // A guide or the ruler origin moved under a tool: tells everyone (0x2000000) and draws the
  // view again with its settings.
  void AidsChanged();
  virtual void AddContextualMenuItems(int32_t withOptions);
  virtual int32_t HasContextualMenu();
  virtual int32_t SupportsLUTs();
  // A tick with the last document position of the pointer.
  virtual void Tick(double x, double y, uint32_t flags);
  // Mouse input in document coordinates; non-zero when the view consumed the event (the pane
  // then offers it to nobody else).
  virtual int32_t MouseDown(double x, double y, uint32_t flags);
  virtual int32_t MouseMove(double x, double y, uint32_t flags);
  virtual int32_t MouseUp(double x, double y, uint32_t flags);
  // Wheel zoom: not taken (0) with any of the flag bits 0x60007.
  virtual int32_t MouseWheel(double x, double y, double dx, double dy, uint32_t flags);
  virtual int32_t MouseEvent(ZPMouseEvent* event);
  virtual void MoveInside(double x, double y, uint32_t flags);
  virtual void MoveOutside(double x, double y, uint32_t flags);
  virtual void Resized();
  virtual int32_t IgnoreActivationClick();
  // Rebuilds the doc/view matrices from zoom, pan, pixel aspect and the pane size.
  virtual void SetTransformation();
  virtual int32_t DoctoOriginalCoords(double* x, double* y, ZPOperator* op);
  virtual int32_t OriginaltoDocCoords(double* x, double* y, ZPOperator* op);
  virtual double GetFrameOffset(ZPOperator* op);
  virtual int32_t GetBitmap(KWTimeValue* time, KWBitmap* bitmap);
  // The operator's output metrics at `time`; empty metrics without an operator.
  virtual void GetOutputMetrics(KWTimeValue* time, ZPOutputMetrics* metrics);
  // A new player for the view, owned by the view; null when it cannot play.
  virtual ZPViewPlayer* CreatePlayer() = 0;
  // True when frame rate and frame count come from the view instead of its route.
  virtual bool ForceUseViewTimeProperties();
  virtual bool AreGridRulerGuidesSupported();
  virtual bool IsGridGuidesSnapSupported();
  virtual void OperatorDeleted(ZPOperator* op);

  // Coordinate conversions through the matrices. The long forms compute in doubles from the
  // integer inputs, then clamp to the 32-bit range before truncating toward zero (NaN gives 0).
  void DoctoViewCoords(double* x, double* y) const;
  void DoctoViewCoords(const MLVector2Ref& point) const;
  void DoctoViewCoords(int32_t* x, int32_t* y) const;
  void ViewtoDocCoords(double* x, double* y) const;
  void ViewtoDocCoords(const MLVector2Ref& point) const;
  void ViewtoDocCoords(int32_t* x, int32_t* y) const;
  void DoctoBitmapCoords(double* x, double* y) const;
  void DoctoBitmapCoords(const MLVector2Ref& point) const;
  void DoctoBitmapCoords(int32_t* x, int32_t* y) const;
  void BitmaptoDocCoords(double* x, double* y) const;
  void BitmaptoDocCoords(const MLVector2Ref& point) const;
  void BitmaptoDocCoords(int32_t* x, int32_t* y) const;

  const MLMatrix33& GetDoctoViewMatrix() const { return docToView_; }
  const MLMatrix33& GetViewtoDocMatrix() const { return viewToDoc_; }
  const MLMatrix33& GetBitmaptoDocMatrix() const { return bitmapToDoc_; }
  const MLMatrix33& GetDoctoBitmapMatrix() const { return docToBitmap_; }
  // Set bitmap-to-doc (doc-to-bitmap) and its inverse. A matrix with a non-finite entry or a
  // singular one is refused (false): the previous pair stays.
  bool SetBitmaptoDocMatrix(const MLMatrix33* matrix);
  bool SetDoctoBitmapMatrix(const MLMatrix33* matrix);

  // sx = zoom × pixel aspect with the pane's aspect flag set, else zoom; sy = zoom; 1, 1
  // without a pane.
  void GetScale(double* sx, double* sy) const;
  // The part of the content visible in the pane, in document pixels.
  void GetDisplayWindow(KWRectT<int32_t>* rect);
  void GetContentSize(KWRectT<int32_t>* rect) const { *rect = content_; }
  // Stores the content rectangle; updates the pane's scroll bars when its size changed.
  void SetContentSize(int32_t left, int32_t top, int32_t width, int32_t height);
  void GetOriginalSize(int32_t* width, int32_t* height) const;
  void SetOriginalSize(int32_t width, int32_t height);
  // The pane rectangle's fields; 0 without a pane.
  int32_t Width() const;
  int32_t Height() const;
  int32_t Left() const;
  int32_t Top() const;
  // The pane's zoom, 1.0 without a pane.
  double GetZoom() const;
  // Stores a zoom in the pane, then SetTransformation. A zoom that is not finite and positive
  // is refused: the matrices would become singular.
  void SetZoom(double zoom);
  // The zoom limit: the view manager's "MaxZoomLevel" (256 without one).
  static double MaxZoom();

  // Pane-held display settings; neutral without a pane.
  double GetPixelAspectRatio() const;
  void SetPixelAspectRatio(double ratio);
  ZPChannelViewMode GetChannelViewMode() const;
  void SetChannelViewMode(ZPChannelViewMode mode);
  ZPFieldViewMode GetFieldMode() const;
  void SetFieldMode(ZPFieldViewMode mode);
  bool GetShowSafeZones() const;
  void SetShowSafeZones(bool on);
  bool GetHideOverlays() const;
  void SetHideOverlays(bool on);
  bool GetUsePixelAspectRatio() const;
  void SetUsePixelAspectRatio(bool on);
  int32_t GetLut() const;
  void SetLut(int32_t lut);
  // The view manager's display LUT for the pane's number; null for none.
  BitDepthParams* GetLutParams() const;
  void SetCursor(uint32_t cursor);
  uint32_t GetCursor() const;
  void SetLastZoomPan(double zoom, double x, double y);
  void GetLastZoomPan(double* zoom, double* x, double* y) const;
  ZPGrid* GetGrid() const;
  ZPRuler* GetRuler() const;
  ZPGuides* GetGuides() const;
  ZPOverlayManager& GetOverlayManager() { return overlayManager_; }
  const ZPOverlayManager& GetOverlayManager() const { return overlayManager_; }

  // The player, made on first use through CreatePlayer; null when the view cannot play.
  ZPViewPlayer* GetPlayer();
  // Non-zero while the player plays (made on demand).
  int32_t IsPlaying();
  // The player's frame rate and frame count; 0 without a player.
  int32_t GetTimeProperties(double* rate, uint32_t* frameCount);
  // The player's frame while an existing player plays; else the route's current frame; else
  // the time manager's current time.
  double GetCurrentFrame();
  // False only while playing when "BehaviorFlags" lacks ShowWireframePlay.
  bool DisplayWireframe();

  // Fills a request for `op` at the current frame + `frameOffset`; nothing for a null `op`.
  void SetupResultDesc(ZPResultDesc& desc, ZPOperator* op, double frameOffset,
                       int32_t withSelection);

  // Snaps a point to the shown guides, else the shown grid; true when it moved.
  bool Snap(double& x, double& y);
  // Snaps a set of points moved by (dx, dy): dx and dy grow by the smallest correction per
  // axis; true when an axis was corrected.
  bool Snap(const std::vector<MLVector2>& points, double& dx, double& dy);

  ZPOperator* GetOwnerOperator() const { return operator_; }
  ZPViewPane* GetPane() const { return pane_; }
  ZPRouteDesc* GetRoute() const { return route_.get(); }
  ZPViewDescriptor* GetDescriptor() const { return descriptor_; }
  // The input context of the view: the one SetupInputContext gave, else the view's own.
  ZPInputContext* GetInputContext() const;
  uint32_t GetViewFlags() const { return viewFlags_; }
  void SetViewFlags(uint32_t flags) { viewFlags_ = flags; }
  // The view's own key section: "ZPView", or the one a derived view gave (SetKeySection).
  KWKeySection* GetKeySection() const;
  // The "ZPView" section, which the sections of derived views chain to.
  static KWKeySection* GetViewKeySection();
  uint32_t GetLastToolId() const { return lastToolId_; }
  void SetLastToolId(uint32_t id) { lastToolId_ = id; }
  // The first step the filmstrip shows while this view is current (in the strip's units), so
  // that every view keeps its own place in the strip.
  int32_t GetFilmstripStart() const { return filmstripStart_; }
  void SetFilmstripStart(int32_t start) { filmstripStart_ = start; }
  // A number no other view of this process has had; records that outlive the view name it
  // by this number (ZPViewManager::FindViewBySerial), never by its address.
  uint32_t GetSerial() const { return serial_; }

  // Hand a tool to the tool manager, which takes it over (deleted here without one).
  void AddTool(ZPTool* tool, uint32_t id, uint32_t icon, uint32_t tooltip, uint32_t flags);
  void AddMenuTool(ZPMenuTool* menu);
  // Deletes the guide and ruler-origin tools, then every tool the manager holds for views.
  void DeleteViewTools();
  // Rebuilds the catalog, keeping the current tool id (else the first available tool).
  void RefreshViewTools();

 protected:
  // Sets the zoom and pan for a new zoom, then resizes the pane or re-renders (see the zoom
  // commands). `fitIfUnpanned` resizes only an unpanned pane showing the whole content;
  // `fitAlways` whenever the zoomed content fits the pane's maximum.
  void Update_View_Size(double zoom, double cx, double cy, int32_t fitIfUnpanned,
                        int32_t fitAlways);
  // Sets the pane title from GetTitle and lets the magnifier tool show the new zoom.
  void ZoomChanged();
  // Makes `section` (not owned, outliving the view) the view's own key section, offered by
  // the view's own input context.
  void SetKeySection(KWKeySection* section);
  // The handle cursors over guides and the ruler origin while no button is held (current
  // view only); true while a handle cursor is shown.
  bool DoGuideRulerMouseMove(double x, double y, uint32_t flags);

 private:
  friend class ZPViewPane;

  // The pane's width and height, W' and H' (original size or content size).
  double PaneWidth() const;
  double PaneHeight() const;
  double DocWidth() const;
  double DocHeight() const;
  void CopyFrom(const ZPView& other);
  // Checks and enables the "ZPView" items of the menu bar.
  void UpdateMenuState();
  // Gives the pane back the cursor a handle cursor replaced.
  void RestoreHandleCursor();
  // Steps of Update_View_Size shared with SetZoomUpdate: sets the zoom and works out the pane
  // size; answers 1 when the pane is to be resized. With `shownBefore` (the display window
  // before the zoom) the caller finishes with FinishResize, else it is done here.
  int32_t ResizeForZoom(double zoom, int32_t fitIfUnpanned, int32_t fitAlways,
                        const KWRectT<int32_t>* shownBefore = nullptr);
  // Resizes the pane to the size ResizeForZoom chose, or re-renders it at the new zoom.
  void FinishResize(int32_t resize);

  std::unique_ptr<ZPRouteDesc> route_;
  ZPViewPane* pane_ = nullptr;
  ZPInputContext* inputContext_ = nullptr;
  // The context the view offers while no other was set up.
  std::unique_ptr<ZPInputContext> ownContext_;
  // Not owned: "ZPView" or a derived view's section.
  KWKeySection* keySection_ = nullptr;
  ZPViewDescriptor* descriptor_ = nullptr;
  uint32_t viewFlags_ = 0;
  MLMatrix33 docToView_;
  MLMatrix33 viewToDoc_;
  MLMatrix33 bitmapToDoc_;
  MLMatrix33 docToBitmap_;
  ZPOperator* operator_ = nullptr;
  KWRectT<int32_t> content_;
  int32_t originalWidth_ = 0;
  int32_t originalHeight_ = 0;
  int32_t shownDepth_ = 32;
  std::unique_ptr<ZPViewPlayer> player_;
  ZPViewOptions viewOptions_;
  ZPTool* moveGuideTool_ = nullptr;
  ZPTool* moveRulerOriginTool_ = nullptr;
  int32_t cursorReplaced_ = 0;
  uint32_t savedCursor_ = 0;
  uint32_t lastToolId_ = 1;
  int32_t filmstripStart_ = 0;
  uint32_t serial_ = 0;
  // The pane size ResizeForZoom chose.
  int32_t pendingWidth_ = 0;
  int32_t pendingHeight_ = 0;
  // Last, so that the overlays it deletes go before the rest of the view.
  ZPOverlayManager overlayManager_;
};
