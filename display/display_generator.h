#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/kw/rect.h"
#include "platform/kwclass/node_list.h"
#include "render/input_params.h"

class BitDepthParams;
class DisplayRenderer;
class ZPTextPainter;
struct KWBitmap;
struct KWFloatRGB;
struct KWNativeBitmap;
struct ZPKernelColors;

// What a view shows of its image's channels.
enum ZPChannelViewMode : int32_t {
  zpChannelViewNormal = 0,
  // Over a checkerboard.
  zpChannelViewTransparent = 1,
  // The alpha overlay colour laid over transparent areas.
  zpChannelViewAlphaOverlay = 2,
  zpChannelViewColorOnly = 3,
  zpChannelViewRed = 4,
  zpChannelViewGreen = 5,
  zpChannelViewBlue = 6,
  zpChannelViewAlpha = 7,
  zpChannelViewInvertedAlpha = 8,
};

// Which rows of an interlaced image a view shows: 1 and 2 show one field, line-doubled;
// every other value shows whole frames.
enum ZPFieldViewMode : int32_t {
  zpFieldViewField1 = 1,
  zpFieldViewField2 = 2,
  zpFieldViewFrame = 3,
};

// What a layer shows outside its bitmap.
enum ZPEdgeMode : int32_t {
  zpEdgeTransparent = 0,
  zpEdgeRepeat = 1,
  zpEdgeMirror = 2,
  zpEdgeExtend = 3,
};

// A view aid the generator draws over the image after the slices (the viewer's grid, ruler
// and guides). Declared here so that the display floor can draw the viewer's aids without
// knowing their classes.
class ZPDisplayAid {
 public:
  virtual ~ZPDisplayAid() = default;
  // Non-zero when the aid is to be drawn.
  virtual int32_t IsShown() const = 0;
  // `width` and `height` are the extent of the displayed source bitmap in its pixels.
  virtual void Draw(int32_t width, int32_t height, KWNativeBitmap* display) const = 0;
};

// One stacked source of a layered (onion-skin) display.
class ZPSourceLayer : public KWCMinNode {
 public:
  ZPSourceLayer(KWBitmap* bitmap, int32_t opacity, int32_t offsetX, int32_t offsetY,
                ZPEdgeMode edgeMode)
      : bitmap(bitmap), opacity(opacity), offsetX(offsetX), offsetY(offsetY), edgeMode(edgeMode) {}

  // Through the platform allocator, so that a shortage is seen by its failure handler.
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;

  // Not owned.
  KWBitmap* bitmap;
  // Opacity × 256, truncated.
  int32_t opacity;
  // In full-resolution source pixels.
  int32_t offsetX;
  int32_t offsetY;
  ZPEdgeMode edgeMode;
};

// Turns a rendered bitmap into the pixels of a view's display bitmap: zoom, pan, pixel aspect,
// resolution scale, channel and field display modes, view LUT, source layers, title, safe
// zones and view aids.
//
// Threads: every operation runs on the main thread, one Generate at a time; Generate forks
// its slices over the worker pool, and the slices only read the generator's fields and the
// tables Generate built before the fork. Settings must not change while Generate runs.
class ZPDisplayGenerator {
 public:
  static constexpr int32_t kUnsetOffset = -12345;
  // Display pixels per slice; Generate forks one slice per this many pixels, plus one.
  static constexpr int32_t kPixelsPerSlice = 12800;
  // 16.16 sampling positions address at most this many source (and display) pixels.
  static constexpr int32_t kMaxExtent = 32767;

  ZPDisplayGenerator();
  // Virtual: views own a generator of either kind through a pointer to this class.
  virtual ~ZPDisplayGenerator();
  ZPDisplayGenerator(const ZPDisplayGenerator&) = delete;
  ZPDisplayGenerator& operator=(const ZPDisplayGenerator&) = delete;

  // Restores the per-redraw settings; keeps the LUT, title, redraw-all and redrew-border
  // flags, previous pan, title rectangle and the corners of the drawn and visible rectangles.
  void Reset();

  void SetPan(double x, double y) {
    panX_ = x;
    panY_ = y;
  }
  // 16.16 fixed point.
  void SetZoomLevel(int32_t zoom16) { zoom_ = zoom16; }
  // Truncated to 16.16; values that do not fit (NaN included) store 0, which draws nothing.
  void SetZoomLevel(double zoom);
  int32_t GetZoomLevel() const { return zoom_; }
  void SetPixelAspectRatio(double ratio) { pixelAspect_ = ratio; }
  double GetPixelAspectRatio() const { return pixelAspect_; }
  void SetResolutionScale(double x, double y) {
    resolutionX_ = x;
    resolutionY_ = y;
  }
  void GetResolutionScale(double* x, double* y) const;
  void SetChannelMode(ZPChannelViewMode mode) { channelMode_ = mode; }
  ZPChannelViewMode GetChannelMode() const { return channelMode_; }
  void SetFieldMode(ZPFieldViewMode mode) { fieldMode_ = mode; }
  ZPFieldViewMode GetFieldMode() const { return fieldMode_; }
  void SetSrcFieldOrder(FieldOrder order) { fieldOrder_ = order; }
  FieldOrder GetSrcFieldOrder() const { return fieldOrder_; }

  // Colours are 0x00RRGGBB; float colours are stored as component × 255 truncated, each
  // component first clamped to [0, 1] (NaN as 0).
  void SetBGColor(uint32_t color) { bgColor_ = color & 0xFFFFFF; }
  void SetBGColor(const KWFloatRGB* color);
  uint32_t GetBGColor() const { return bgColor_; }
  void SetPatternColors(uint32_t color1, uint32_t color2) {
    checker1_ = color1 & 0xFFFFFF;
    checker2_ = color2 & 0xFFFFFF;
  }
  void SetPatternColors(const KWFloatRGB* color1, const KWFloatRGB* color2);
  void GetPatternColors(uint32_t& color1, uint32_t& color2) const {
    color1 = checker1_;
    color2 = checker2_;
  }
  // A power of two; a size below 1 counts as 8.
  void SetPatternSize(int32_t size) { checkerSize_ = size; }
  int32_t GetPatternSize() const { return checkerSize_; }
  void SetAlphaOverlayColor(uint32_t color) { overlayColor_ = color & 0xFFFFFF; }
  uint32_t GetAlphaOverlayColor() const { return overlayColor_; }
  // 0 to 1; drawn clamped to that range.
  void SetAlphaOverlayOpacity(double opacity) { overlayOpacity_ = opacity; }
  double GetAlphaOverlayOpacity() const { return overlayOpacity_; }
  void SetSafeZones(int32_t on) { safeZones_ = on; }
  int32_t GetSafeZones() const { return safeZones_; }
  void SetTitleSafeSize(int32_t percent) { titleSafe_ = percent; }
  int32_t GetTitleSafeSize() const { return titleSafe_; }
  void SetActionSafeSize(int32_t percent) { actionSafe_ = percent; }
  int32_t GetActionSafeSize() const { return actionSafe_; }
  void SetSafeColor(uint32_t color) { safeColor_ = color & 0xFFFFFF; }
  void SetSafeColor(const KWFloatRGB* color);
  uint32_t GetSafeColor() const { return safeColor_; }

  // Copies at most kMaxTitle characters and sets the title-changed flag, only when the text
  // differs from the current title. Null counts as empty.
  void SetTitle(const char* title);
  const char* GetTitle() const { return title_; }
  void SetTitleColor(uint32_t color);
  uint32_t GetTitleColor() const { return titleColor_; }
  int32_t TitleChanged() const { return titleChanged_; }

  void SetDestOffset(int32_t x, int32_t y) {
    destX_ = x;
    destY_ = y;
  }
  void GetDestOffset(int32_t* x, int32_t* y) const;
  // Not owned.
  void SetLut(BitDepthParams* lut) { lut_ = lut; }
  BitDepthParams* GetLut() const { return lut_; }

  // Keep the address of the view's own aid, which must outlive the next Generate.
  void SetGrid(const ZPDisplayAid& grid) { grid_ = &grid; }
  void SetRuler(const ZPDisplayAid& ruler) { ruler_ = &ruler; }
  void SetGuides(const ZPDisplayAid& guides) { guides_ = &guides; }
  const ZPDisplayAid* GetGrid() const { return grid_; }
  const ZPDisplayAid* GetRuler() const { return ruler_; }
  const ZPDisplayAid* GetGuides() const { return guides_; }
  // The thickness of the view's ruler band while its rulers are shown, else 0: the title sits
  // inside the rulers.
  void SetRulerSize(int32_t size) { rulerSize_ = size; }
  int32_t GetRulerSize() const { return rulerSize_; }
  // Who measures and draws the title; null (the default) is the interface's painter. Not
  // owned; kept by Reset.
  void SetTextPainter(const ZPTextPainter* painter) {
    textPainter_ = painter;
    // Another painter may stand where a freed one stood: its title is measured again.
    titleCoveragePainter_ = nullptr;
  }

  void BorderErase(int32_t on) { borderErase_ = on; }
  int32_t BorderErase() const { return borderErase_; }
  void RedrawAll() { redrawAll_ = 1; }
  int32_t IsRedrawAll() const { return redrawAll_; }
  void RedrewBorder(int32_t on) { redrewBorder_ = on; }
  int32_t RedrewBorder() const { return redrewBorder_; }

  int32_t GetLayers() const { return layerCount_; }
  KWCList& GetLayerList() { return layers_; }
  KWBitmap* GetActiveLayerBM() const { return activeLayer_; }
  int32_t IsLayeredDisplay() const { return layerTables_ != nullptr; }
  // Appends a layer (bitmap, opacity 0 to 1, the number of layers the caller is about to add,
  // active flag, offsets in full-resolution source pixels, edge mode). 0 when the layer
  // tables cannot be allocated (nothing changes); a node that cannot be allocated is counted
  // but not drawn.
  int32_t AddSourceLayer(KWBitmap* bitmap, double opacity, int32_t expectedLayers, int32_t active,
                         int32_t offsetX, int32_t offsetY, ZPEdgeMode edgeMode);

  // What the last Generate wrote, in display pixels.
  const KWRectT<int32_t>& GetDrawnRect() const { return drawn_; }
  // The part of the active layer bitmap inside the display, from the last Generate.
  const KWRectT<int32_t>& GetVisibleRect() const { return visible_; }
  // The title as last drawn, in display pixels (inside the rulers while they show).
  const KWRectT<int32_t>& GetTitleRect() const { return titleRect_; }
  void GetSourceOrigin(double* left, double* top) const;

  // Draws the source bitmap (or the layers) for the update rectangle, in source coordinates
  // (null: everything). Draws nothing for a null or empty display, a display depth other than
  // 16, 24 or 32, a source of unknown type, a bitmap over kMaxExtent pixels either way, or a
  // zoom, aspect or resolution scale that is not a positive finite number.
  void Generate(KWBitmap* source, KWNativeBitmap* display, KWRectT<int32_t>* update);
  // Draws slice `piece` (1 to `pieces`) of the job handed to the fork.
  void Generate2(int32_t piece, int32_t pieces, void* job);

  // Per-slice set-up of the kernels, from the geometry the current Generate laid out: the
  // first sampling position (16.16), the first display pixel (x0, y0 may be null), the pixel
  // and row counts, the 16.16 steps, the first pixel's address, and the row mask and bit of
  // field display. Slices of one Generate share the columns and take disjoint display rows,
  // and a display row samples the same source row whatever slice draws it. ny is 0 outside a
  // Generate.
  void Make_Display_Setup(KWNativeBitmap* display, const KWRectT<int32_t>* slice, int32_t* fx0,
                          int32_t* fy0, int32_t* x0, int32_t* y0, int32_t* nx, int32_t* ny,
                          int32_t* stepX, int32_t* stepY, uint8_t** firstPixel, uint32_t* rowMask,
                          uint32_t* rowBit);
  // A source point to display coordinates, in place; either may be null.
  void SrcCoords_to_DestCoords(int32_t* x, int32_t* y) const;

  // The view title with its drop shadow at the top left of the display, inside the rulers
  // when they are shown; `rect` limits the columns and rows of the title strip used (null:
  // the whole display).
  void Draw_Title(KWNativeBitmap* display, const KWRectT<int32_t>* rect);
  // Draws the title into a strip `width` pixels wide and keeps the strip pixels it covers;
  // false without memory.
  bool FindTitleCoverage(const ZPTextPainter& painter, int32_t width);
  // One safe zone (in source coordinates) with its ticks, its label (a kLabelWidth ×
  // kLabelHeight one-bit image, or null) and the centre cross when `centreCross` is set,
  // drawn only inside the slice (source coordinates) without its far edges.
  void Draw_Zone(KWNativeBitmap* display, const KWRectT<int32_t>* zone,
                 const KWRectT<int32_t>* slice, const uint8_t* label, int32_t centreCross);

  // The safe zone of `percent` of a width × height source; a size outside 0 to 100 takes the
  // margin `fallbackMargin` (20 for title safe, 10 for action safe).
  static KWRectT<int32_t> SafeZone(int32_t percent, int32_t fallbackMargin, int32_t width,
                                   int32_t height);
  // The zone labels: one bit a pixel, most significant bit leftmost, kLabelWidth / 8 bytes a
  // row.
  static constexpr int32_t kLabelWidth = 40;
  static constexpr int32_t kLabelHeight = 10;
  using ZoneLabel = std::array<uint8_t, kLabelWidth / 8 * kLabelHeight>;
  static const ZoneLabel kTitleLabel;
  static const ZoneLabel kActionLabel;
  // Rows of the title strip.
  static constexpr int32_t kTitleRows = 30;

  // The virtual operations, in their slot order.
  // Called once per row before its pixels when fewer than three source pixels make one
  // display pixel; a hook that does nothing here.
  virtual void Prefetch(const uint8_t* address, int32_t bytes);
  virtual void Make_Display_Normal(KWBitmap* source, KWNativeBitmap* display,
                                   KWRectT<int32_t>* slice);
  virtual void Make_Display_Transparent(KWBitmap* source, KWNativeBitmap* display,
                                        KWRectT<int32_t>* slice);
  virtual void Make_Display_Transparent_DepthConvert(KWBitmap* source, KWNativeBitmap* display,
                                                     KWRectT<int32_t>* slice);
  virtual void Make_Display_ColorOnly(KWBitmap* source, KWNativeBitmap* display,
                                      KWRectT<int32_t>* slice);
  virtual void Make_Display_AlphaOverlay(KWBitmap* source, KWNativeBitmap* display,
                                         KWRectT<int32_t>* slice);
  virtual void Make_Display_Red(KWBitmap* source, KWNativeBitmap* display,
                                KWRectT<int32_t>* slice);
  virtual void Make_Display_Green(KWBitmap* source, KWNativeBitmap* display,
                                  KWRectT<int32_t>* slice);
  virtual void Make_Display_Blue(KWBitmap* source, KWNativeBitmap* display,
                                 KWRectT<int32_t>* slice);
  virtual void Make_Display_Alpha(KWBitmap* source, KWNativeBitmap* display,
                                  KWRectT<int32_t>* slice, int32_t inverted);
  virtual void Make_Display_Normal_Onion(KWNativeBitmap* display, KWRectT<int32_t>* slice);
  virtual void Make_Display_Transparent_Onion(KWNativeBitmap* display, KWRectT<int32_t>* slice);
  virtual void Make_Display_ColorOnly_Onion(KWNativeBitmap* display, KWRectT<int32_t>* slice);
  virtual void Make_Display_AlphaOverlay_Onion(KWNativeBitmap* display, KWRectT<int32_t>* slice);
  virtual void Make_Display_Red_Onion(KWNativeBitmap* display, KWRectT<int32_t>* slice);
  virtual void Make_Display_Green_Onion(KWNativeBitmap* display, KWRectT<int32_t>* slice);
  virtual void Make_Display_Blue_Onion(KWNativeBitmap* display, KWRectT<int32_t>* slice);
  virtual void Make_Display_Alpha_Onion(KWNativeBitmap* display, KWRectT<int32_t>* slice,
                                        int32_t inverted);
  // Fills the rectangle, clipped to the display, with the interface's window colour.
  virtual void Erase_Rect(KWNativeBitmap* display, const KWRectT<int32_t>* rect);
  // Non-zero: Generate forks its slices over the worker pool.
  virtual int32_t Use_Threads();
  // Row conversions of deep sources into 8-bit RGBA: (source row, destination, 16.16 x start
  // and step, count, byte offsets or null).
  virtual void DepthConvert32(const uint8_t* src, uint8_t* dst, int32_t xStart, int32_t xStep,
                              int32_t count, const int32_t* offsets);
  virtual void DepthConvert40(const uint8_t* src, uint8_t* dst, int32_t xStart, int32_t xStep,
                              int32_t count, const int32_t* offsets);
  virtual void DepthConvert48(const uint8_t* src, uint8_t* dst, int32_t xStart, int32_t xStep,
                              int32_t count, const int32_t* offsets);
  virtual void DepthConvert64(const uint8_t* src, uint8_t* dst, int32_t xStart, int32_t xStep,
                              int32_t count, const int32_t* offsets);
  virtual void DepthConvertFloat(const uint8_t* src, uint8_t* dst, int32_t xStart, int32_t xStep,
                                 int32_t count, const int32_t* offsets);

  // One of the DepthConvert operations, called through the generator (so a derived generator's
  // own conversion is the one used).
  using DepthConvertFunc = void (ZPDisplayGenerator::*)(const uint8_t*, uint8_t*, int32_t,
                                                        int32_t, int32_t, const int32_t*);
  // The conversion of the bitmap's type; null for a null bitmap or a type without one.
  static DepthConvertFunc GetConvertFunc(const KWBitmap* bitmap);

  static constexpr int32_t kMaxTitle = 255;

 protected:
  // Blend tables, built by Generate before its slices run; the slices only read them.
  // bg: background red, green, blue × (255 − a); checker: checker colour 1's three products,
  // then colour 2's.
  uint16_t bgTable_[256][3] = {};
  uint16_t checkerTable_[256][6] = {};

  // The set-up of an 8-bit kernel for one slice of the single source bitmap: false (the
  // slice draws nothing) when it has no pixels or `source` is not the bitmap Generate laid
  // out.
  bool SetupSlice8(KWBitmap* source, KWNativeBitmap* display, KWRectT<int32_t>* slice,
                   struct ZPKernelSlice* k);

 private:
  // The geometry Generate lays out for its update rectangle before the fork; Make_Display_Setup
  // cuts the slices from it.
  struct Layout {
    bool valid = false;
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    KWRectT<int32_t> update;
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t nx = 0;
    int32_t ny = 0;
    int32_t fx0 = 0;
    int32_t fy0 = 0;
    int32_t stepX = 0;
    int32_t stepY = 0;
    uint32_t rowMask = ~0u;
    uint32_t rowBit = 0;
  };

  void FreeLayers();
  void BuildTables();
  bool SettingsDrawable() const;
  void LayOut(const KWNativeBitmap* display, const KWRectT<int32_t>& update);
  // The display row a source row starts on, as SrcCoords_to_DestCoords maps it.
  int32_t DestRow(int32_t sourceRow) const;
  void EraseBorder(KWNativeBitmap* display, const KWRectT<int32_t>& image);
  bool ProbeIsBackground(const KWNativeBitmap* display, int32_t x, int32_t y) const;
  void DrawSafeZones(KWNativeBitmap* display, const KWRectT<int32_t>& slice);
  // The 8-bit kernels' common path: the slice of an 8-bit RGBA source without a LUT in one
  // channel view mode; other sources go to the deep kernels.
  void DrawSlice8(ZPChannelViewMode mode, KWBitmap* source, KWNativeBitmap* display,
                  KWRectT<int32_t>* slice);
  // The deep-source kernels: sources that are not 8-bit RGBA, or any source under a LUT.
  void Make_Display_DepthConvert(ZPChannelViewMode mode, KWBitmap* source,
                                 KWNativeBitmap* display, KWRectT<int32_t>* slice);
  // The layered kernels' common path: every source layer composited per row in one mode.
  void Make_Display_Layered(ZPChannelViewMode mode, KWNativeBitmap* display,
                            KWRectT<int32_t>* slice);
  // The colours and tables the per-pixel rules read, from the current settings.
  ZPKernelColors KernelColors() const;

  // With a LUT, sets up one renderer per bitmap type in use (the source's, or every layer's)
  // for this Generate; called on the calling thread before the fork, the slices share them
  // read-only. A type whose renderer cannot be allocated has none, and the slices that need
  // it are not drawn.
  void SetupRenderers(const KWBitmap* source);
  // Ends the current Generate's use of the renderers (they are kept for the next one).
  void ReleaseRenderers();
  // The renderer set up for `type` in the current Generate; null when there is none.
  const DisplayRenderer* SharedRenderer(int32_t type) const;

  // Declaration order follows the generator's record.
  KWRectT<int32_t> drawn_;
  KWRectT<int32_t> titleRect_;
  KWRectT<int32_t> visible_;
  double panX_ = 0.0;
  double panY_ = 0.0;
  int32_t destX_ = kUnsetOffset;
  int32_t destY_ = kUnsetOffset;
  int32_t zoom_ = 0x10000;
  ZPChannelViewMode channelMode_ = zpChannelViewNormal;
  ZPFieldViewMode fieldMode_ = zpFieldViewFrame;
  FieldOrder fieldOrder_ = 0;
  double pixelAspect_ = 1.0;
  double resolutionX_ = 1.0;
  double resolutionY_ = 1.0;
  uint32_t bgColor_ = 0;
  uint32_t checker1_ = 0xCCCCCC;
  uint32_t checker2_ = 0xFFFFFF;
  int32_t checkerSize_ = 8;
  int32_t borderErase_ = 1;
  int32_t redrewBorder_ = 0;
  int32_t titleChanged_ = 0;
  uint32_t titleColor_ = 0xFFFFFF;
  int32_t redrawAll_ = 0;
  uint32_t overlayColor_ = 0xFF0000;
  double overlayOpacity_ = 0.5;
  int32_t titleSafe_ = 80;
  int32_t actionSafe_ = 90;
  uint32_t safeColor_ = 0x8080FF;
  int32_t safeZones_ = 0;
  int32_t layerCount_ = 0;
  KWCList layers_;
  KWBitmap* activeLayer_ = nullptr;
  // Allocated by the first AddSourceLayer after Reset; their existence selects the layered
  // kernels.
  uint16_t* layerTables_ = nullptr;
  BitDepthParams* lut_ = nullptr;
  double sourceTop_ = 0.0;
  double sourceLeft_ = 0.0;
  char title_[kMaxTitle + 1] = {};
  double previousPanX_ = 0.0;
  double previousPanY_ = 0.0;
  const ZPDisplayAid* grid_ = nullptr;
  const ZPDisplayAid* ruler_ = nullptr;
  const ZPDisplayAid* guides_ = nullptr;
  int32_t rulerSize_ = 0;
  const ZPTextPainter* textPainter_ = nullptr;
  // The title's drawn text as the strip pixels it covers, kept while the title, the painter
  // and the strip's width stay the same: a view draws the same title on every update.
  struct TitleCoverage {
    int32_t x;
    int32_t y;
    uint32_t coverage;
  };
  std::vector<TitleCoverage> titleCoverage_;
  std::string titleCoverageText_;
  const ZPTextPainter* titleCoveragePainter_ = nullptr;
  int32_t titleCoverageWidth_ = -1;
  int32_t titleTextWidth_ = 0;
  int32_t titleTextHeight_ = 0;

  // Derived scales of the current Generate (see LayOut).
  double sx_ = 1.0;
  double sy_ = 1.0;
  int32_t zx16_ = 0x10000;
  int32_t zy16_ = 0x10000;
  Layout layout_;

  // The LUT's renderers by bitmap type (1 to 5), allocated through the platform allocator on
  // first need and kept across Generates; ready only between SetupRenderers and
  // ReleaseRenderers. Written on the calling thread only.
  struct RendererFree {
    void operator()(DisplayRenderer* renderer) const;
  };
  static constexpr int32_t kRendererSlots = 6;
  std::unique_ptr<DisplayRenderer, RendererFree> renderers_[kRendererSlots];
  bool rendererReady_[kRendererSlots] = {};
};
