#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "display/display_generator.h"
#include "platform/kw/rect.h"
#include "viewer/onion_skin.h"
#include "viewer/view.h"

struct KWBitmap;
struct KWKeySection;
struct KWMenu;
struct KWNativeBitmap;
struct KWTimeValue;
class ZPChunkReader;
class ZPChunkWriter;
class ZPInputContext;
class ZPOperator;
class ZPRouteDesc;
class ZPViewDescriptor;
class ZPViewPane;

// Commands of the "BitmapView" key section ("Host.key").
inline constexpr uint32_t kBitmapViewNormal = 2000;  // 2000-2008: channel view modes 0-8
inline constexpr uint32_t kBitmapViewInvertedAlpha = 2008;
inline constexpr uint32_t kBitmapViewNoFields = 2009;
inline constexpr uint32_t kBitmapViewBothFields = 2010;
inline constexpr uint32_t kBitmapViewFirstField = 2011;
inline constexpr uint32_t kBitmapViewSecondField = 2012;
inline constexpr uint32_t kBitmapViewFirstThenSecondField = 2013;
inline constexpr uint32_t kBitmapViewShowZones = 2026;
inline constexpr uint32_t kBitmapViewHideOverlays = 2027;
inline constexpr uint32_t kBitmapViewUsePixelAspectRatio = 2028;
inline constexpr uint32_t kBitmapViewOnionSkin = 2029;
inline constexpr uint32_t kBitmapViewOnionSkinSettings = 2030;
inline constexpr uint32_t kBitmapViewSaveImage = 2031;

// What a display command tells the application: the view's look changed.
inline constexpr uint32_t kBitmapViewChangedNotification = 0x2040000;
// What a field command tells as well: field display changed the values shown.
inline constexpr uint32_t kBitmapViewFieldNotification = 0x40000;

// Menus and items the view adds while it is current.
inline constexpr int32_t kBitmapViewMenu = 6;            // the menu the display items go into
inline constexpr int32_t kBitmapViewSaveMenu = 53;       // the menu "Save Image" goes into
inline constexpr int32_t kBitmapViewChannelMenu = 7;     // submenu of the channel modes
inline constexpr int32_t kBitmapViewFieldMenu = 12;      // submenu of the field modes
inline constexpr int32_t kBitmapViewChannelItem = 10000; // 10000-10008: channel modes 0-8
inline constexpr int32_t kBitmapViewSeparator1 = 10009;
inline constexpr int32_t kBitmapViewZonesItem = 10010;
inline constexpr int32_t kBitmapViewSeparator2 = 10011;
inline constexpr int32_t kBitmapViewOverlaysItem = 10012;
inline constexpr int32_t kBitmapViewAspectItem = 10013;
inline constexpr int32_t kBitmapViewOnionItem = 10014;
inline constexpr int32_t kBitmapViewOnionSettingsItem = 10015;
inline constexpr int32_t kBitmapViewSaveImageItem = 10016;
inline constexpr int32_t kBitmapViewFieldItem = 10017;   // 10017-10020: field modes 0-3

// Another operator's frame drawn under or over the view's image.
struct ZPOverlayOperatorSettings {
  int32_t show = 0;
  ZPOperator* op = nullptr;
  // A frame number, or an offset from the current frame when `relative` is set.
  double frame = 0.0;
  double opacity = 0.0;
  // In document pixels.
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  ZPEdgeMode edgeMode = zpEdgeTransparent;
  // 1 draws the overlay under the current image, 0 over it.
  int32_t beneath = 0;
  int32_t relative = 0;
};

// Kinds of the extra images of one redraw.
enum ZPSourceLayerKind : int32_t {
  // The overlay operator's frame, or an onion frame moved on top.
  zpLayerOverlay = 0,
  zpLayerBefore = 1,
  zpLayerCurrent = 2,
  zpLayerAfter = 3,
};

// One image of a layered redraw: which operator at which frame, how opaque and where.
struct ZPSourceLayerPlan {
  ZPOperator* op = nullptr;
  int32_t frame = 0;
  double opacity = 1.0;
  ZPSourceLayerKind kind = zpLayerCurrent;
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  ZPEdgeMode edgeMode = zpEdgeTransparent;

  bool operator==(const ZPSourceLayerPlan&) const = default;
};

// At most this many onion frames on either side: a damaged count in a workspace must not
// make a redraw render millions of frames.
inline constexpr int32_t kMaxOnionFrames = 1000;

// The images of one redraw in drawing order (later over earlier): the overlay operator
// beneath, earlier onion frames from the farthest to the nearest, later ones likewise, the
// current frame, then earlier and later frames moved on top, then the overlay operator on
// top. Frames before 0 and onion frames whose opacity falls below 0 are left out. `op` is the
// operator shown, `current` the current frame. A list of fewer than two images means a plain
// redraw of the current image.
std::vector<ZPSourceLayerPlan> PlanSourceLayersZP(const ZPOnionSkinSettings& onion,
                                                  const ZPOverlayOperatorSettings& overlay,
                                                  ZPOperator* op, double current);

// The view that shows a rendered bitmap. It owns a display bitmap of the pane's size and a
// display generator; BMApplySettings turns a result bitmap into the display bitmap with the
// pane's zoom, pan, pixel aspect, display modes, display LUT and aids, plus onion-skin frames
// and an overlay operator drawn as extra layers, then updates the external frame buffer;
// Refresh copies the display bitmap to the pane. It adds the "BitmapView" commands and
// menus and keeps its onion-skin settings in workspace scripts. The operator view derives
// from it; the class stays abstract (Notification, ApplySettings and CreatePlayer are the
// derived view's).
//
// Main thread only.
class ZPBitmapView : public ZPView {
 public:
  // The display bitmap is made at the pane's size (none without a pane) and filled with the
  // window background colour; the generator is the lane generator when the processor and the
  // preferences allow it.
  ZPBitmapView(ZPRouteDesc* route, ZPViewDescriptor* descriptor, ZPViewPane* pane, ZPOperator* op);
  ZPBitmapView(const ZPBitmapView&) = delete;
  ZPBitmapView& operator=(const ZPBitmapView&) = delete;
  ~ZPBitmapView() override;

  // The view's values, then the onion-skin settings: three BOOLs (enabled, before on top,
  // after on top), two longs (before and after count) and five floats (current, before and
  // after opacity, before and after falloff in that written order).
  int32_t SaveSettings(ZPChunkWriter* writer) override;
  // Stops at the first value that cannot be read (0); values that are not finite numbers are
  // read but not applied. 1 when everything was read.
  int32_t LoadSettings(ZPChunkReader* reader) override;
  // As the base; the context's key section (or the context, when it has none) gets the
  // "BitmapView" section behind it.
  void SetupInputContext(ZPInputContext* context) override;
  void ActionFunc(uint32_t id, KWMenu* menu) override;
  int32_t Activate(int32_t flags) override;
  int32_t Deactivate() override;
  // Copies the changed part of the display bitmap to the pane (see the .cpp).
  void Refresh(KWRectT<int32_t>* rect) override;
  // Frees the display bitmap; the next BMApplySettings makes it again.
  void Idle() override;
  void GetTitleRect(KWRectT<int32_t>* rect) override;
  KWNativeBitmap* GetDisplayBitmap() override;
  void ForceRedrawAll() override;
  void AddContextualMenuItems(int32_t withOptions) override;
  bool AreGridRulerGuidesSupported() override;
  // The view shows its bitmaps through the pane's display LUT.
  int32_t SupportsLUTs() override;

  // Regenerates the display bitmap from `bitmap` for the document rectangle `rect` (null:
  // the display window). Nothing without a bitmap.
  void BMApplySettings(KWBitmap* bitmap, KWRectT<int32_t>* rect);
  // Shows the window background and the title only; nothing without a display bitmap or
  // under the pane's draw lock.
  void BMClear();
  // `text`, then the channel mode, the zoom in percent and the depth of the last bitmap
  // shown, into `out` of `n` bytes (cut to fit, always terminated when n > 0).
  void BMGetTitle(const char* text, char* out, int32_t n) const;
  // What the last generation wrote, in display pixels.
  void GetModifiedRect(KWRectT<int32_t>* rect) const;
  // Check marks of the view's menu items.
  void UpdateMenuState();
  // The onion-skin dialog and the image save, with the application's dialogs.
  void Onion_Skin_Options();
  int32_t Save_Image();
  // The onion-skin dialog's part that is the view's: `dialog` edits the settings (its answer
  // does not matter), then onion skinning is on and the pane re-applies its settings.
  void EditOnionSkinSettings(int32_t (*dialog)(ZPOnionSkinSettings* settings));
  void SetOverlayOperator(ZPOperator* op, double frame, double opacity, int32_t x, int32_t y,
                          ZPEdgeMode edgeMode, int32_t relative);
  void SetOverlayOperatorOpacity(double opacity);
  void DisplayOverlayOperator(int32_t show, int32_t beneath);
  // Set during degraded renders: the frame buffer gets the update as a live one.
  void Set_Dynamic_Update(int32_t on) { dynamicUpdate_ = on; }

  int32_t GetDynamicUpdate() const { return dynamicUpdate_; }
  int32_t GetBitsPerChannel() const { return bitsPerChannel_; }
  ZPOnionSkinSettings& GetOnionSkinSettings() { return onionSkin_; }
  const ZPOnionSkinSettings& GetOnionSkinSettings() const { return onionSkin_; }
  const ZPOverlayOperatorSettings& GetOverlayOperatorSettings() const { return overlay_; }
  ZPDisplayGenerator* GetDisplayGenerator() const { return generator_.get(); }

  // The "BitmapView" section of "Host.key"; its commands reach the current view when that is
  // a bitmap view, and keys it does not bind go on to "ZPView".
  static KWKeySection* GetBitmapViewKeySection();

 protected:
  // Called after each generation over the display bitmap: the operator view draws its
  // compare region here while a compare is active. Nothing here.
  virtual void DrawCompareRegion(KWNativeBitmap* display);

 private:
  struct LayerImage;

  // Frees the display bitmap and makes it anew at the pane size when it is missing or of
  // another size, filled with `fill`; false when there is none afterwards.
  bool EnsureDisplayBitmap(uint32_t fill);
  // The time shown: the route's frame and rate, the time manager's time without a route; the
  // player's frame while playing.
  KWTimeValue GetShownTime();
  // Every generator setting of a redraw but the layers.
  void SetupGenerator(ZPOperator* op);
  // Renders and hands to the generator the layers of `plan`; `images` keeps their bitmaps
  // and cache entries alive until the generation is done.
  void AddLayers(const std::vector<ZPSourceLayerPlan>& plan, KWBitmap* bitmap, ZPOperator* op,
                 const KWTimeValue& time, std::vector<LayerImage>& images);
  // One layer's image, rendered synchronously; false when it cannot be had.
  bool RenderLayer(const ZPSourceLayerPlan& layer, const KWTimeValue& time, bool customSize,
                   const ZPOutputMetrics& metrics, LayerImage& image);
  void SetupTitle();
  bool IsCurrentView() const;
  // After a handled command: the pane title, the menus and the notification.
  void CommandDone();

  struct DisplayFree {
    void operator()(KWNativeBitmap* bitmap) const;
  };
  std::unique_ptr<KWNativeBitmap, DisplayFree> display_;
  KWRectT<int32_t> rect_;
  std::unique_ptr<ZPDisplayGenerator> generator_;
  int32_t dynamicUpdate_ = 0;
  int32_t bitsPerChannel_ = 0;
  ZPOnionSkinSettings onionSkin_;
  ZPOverlayOperatorSettings overlay_;
};
