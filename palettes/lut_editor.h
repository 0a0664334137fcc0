#pragma once

#include <cstdint>
#include <memory>

#include "display/bit_depth_lut.h"
#include "platform/ui/gadget.h"

class BitDepthParams;
class ZPAxis;
struct KWNativeBitmap;

// The gadget id of the LUT editor in the view-LUT palette.
inline constexpr uint32_t kLutEditorGadgetId = 9;

// Drag modes of the LUT editor (also its hit codes, which are unions of the first four).
enum ZPLutDragMode : int32_t {
  kLutDragNone = 0,
  kLutDragBlack = 0x1,
  kLutDragWhite = 0x2,
  kLutDragShadow = 0x4,
  kLutDragHighlight = 0x8,
  kLutDragGamma = 0x10,
  kLutDragZoomBoth = 0x100,
  kLutDragZoomHorizontal = 0x200,
  kLutDragZoomVertical = 0x400,
  kLutDragPan = 0x800,
};

// Gadget events the editor posts: a change starts, goes on, ends.
inline constexpr uint32_t kLutEventStart = 0x8;
inline constexpr uint32_t kLutEventChange = 0x10;
inline constexpr uint32_t kLutEventEnd = 0x20;

// The handles of the Straight mapping per channel (red, green, blue), normalised 0..1, and
// the gamma correction.
struct ZPLutHandles {
  double black[3] = {0, 0, 0};
  double white[3] = {1, 1, 1};
  double shadow[3] = {0, 0, 0};
  double highlight[3] = {1, 1, 1};
  double gamma[3] = {1, 1, 1};
};

// The plot inside the editor's drawn bitmap.
struct ZPLutEditorLayout {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// ---- The editor's maths, free of the gadget ----

// The plot of a gadget of w × h with the vertical axis' label width and the horizontal
// axis' label height.
ZPLutEditorLayout LutEditorLayoutZP(int32_t w, int32_t h, int32_t verticalLabelWidth,
                                    int32_t horizontalLabelHeight);
// The hit code at normalised (x, y) with tolerances (tolX, tolY) over the shown channels:
// black 1, white 2, shadow 4, highlight 8 (their union); with none, 16 (gamma) when the point
// lies inside every shown channel's black..white and shadow..highlight, else 0. With the axes
// swapped x and y (and their tolerances) are exchanged first.
int32_t LutEditorHitTestZP(double x, double y, double tolX, double tolY,
                           const ZPLutHandles& handles, const int32_t shown[3], int32_t swapped);
// One drag step of a handle mode on the shown channels: dx moves black and white, dy shadow
// and highlight (each kept inside its partner), dGamma the gamma (kept in 0.001..3). Other
// modes change nothing.
void LutEditorDragZP(int32_t mode, double dx, double dy, double dGamma, const int32_t shown[3],
                     ZPLutHandles* handles);
// The cursor of a hit code: 1010 or 1040 for one handle (exchanged with the axes swapped),
// 1000 for a black or white corner, else the arrow (1).
uint32_t LutEditorCursorZP(int32_t code, int32_t swapped);
// The bar of a histogram count in a plot of `plotHeight` pixels: zoom × count while the
// scale is below the plot height, else plot height × zoom × count / scale; clipped to the
// plot; 0 for an empty plot.
int32_t LutEditorBarHeightZP(uint32_t count, uint32_t scale, double zoom, int32_t plotHeight);
// The stacked bar of three channel heights (all channels shown): grey to the smallest, the
// two larger channels' mix to the middle one, the largest channel's colour to the top.
// Segments [from, to) count pixels up from the plot's bottom edge; answers how many
// (empty segments are left out).
struct ZPLutBarSegment {
  int32_t from;
  int32_t to;
  uint32_t colour;
};
int32_t LutEditorStackedBarZP(const int32_t heights[3], ZPLutBarSegment segments[3]);

// The graph gadget of the view-LUT palette: the three channel curves of a LUT over the
// histogram of the frame shown, the Straight mapping's handles as dashed lines, drags of the
// handles and the gamma, and zoom and pan of both axes. It draws into a display bitmap of its
// own, which is then copied into its item one pixel in. Main thread only.
class BitDepthLutEditor : public KWCGadget {
 public:
  using Table = SingleBasicLUT<unsigned short, unsigned short, 65536>;

  BitDepthLutEditor(KWCPalette* palette, uint32_t id, BitDepthParams* params);
  ~BitDepthLutEditor() override;

  int32_t OnRedraw(int32_t full, int32_t disabled) override;
  int32_t OnMouseDown(KWCustomEvent* event) override;
  int32_t OnMouseUp(KWCustomEvent* event) override;
  int32_t OnMouseMove(KWCustomEvent* event) override;
  // The hit code at (x, y) of the drawn bitmap; 0 unless editable.
  virtual int32_t HitTest(int32_t x, int32_t y);
  // Shows the cursor of the hit code under the event's pointer.
  virtual void UpdateCursor(KWCustomEvent* event);

  void SetHandles(const double black[3], const double white[3], const double shadow[3],
                  const double highlight[3], const double gamma[3]);
  void GetHandles(double black[3], double white[3], double shadow[3], double highlight[3],
                  double gamma[3]) const;
  const ZPLutHandles& GetHandles() const { return handles_; }
  // Stores the palette's three arrays of 256 counts (they stay the palette's; null for none)
  // and computes the histogram scale.
  void SetHistogram(const uint32_t* red, const uint32_t* green, const uint32_t* blue);
  uint32_t GetHistogramScale() const { return scale_; }

  void SetParams(BitDepthParams* params) { params_ = params; }
  BitDepthParams* GetParams() const { return params_; }
  // Rebuilds the three tables from the params with `maxIndex` (the source maximum, 65535 for
  // floats) and output maximum 255; identity tables without params.
  void BuildTables(int32_t maxIndex);
  const Table& GetTable(int32_t channel) const { return *tables_[channel]; }

  ZPAxis& GetHorizontalAxis() { return *horizontal_; }
  ZPAxis& GetVerticalAxis() { return *vertical_; }
  void SetChannels(int32_t red, int32_t green, int32_t blue);
  const int32_t* GetChannels() const { return shown_; }
  void SetEditable(int32_t editable) { editable_ = editable; }
  int32_t IsEditable() const { return editable_; }
  void SetSwapped(int32_t swapped) { swapped_ = swapped; }
  int32_t IsSwapped() const { return swapped_; }
  void SetHistogramZoom(double zoom) { histogramZoom_ = zoom; }
  double GetHistogramZoom() const { return histogramZoom_; }
  int32_t GetDragMode() const { return dragMode_; }
  int32_t GetHitCode() const { return hitCode_; }
  bool IsDragging() const { return dragging_; }
  uint32_t GetCursor() const { return cursor_; }
  const ZPLutEditorLayout& GetLayout() const { return plot_; }

  // Lays out the plot for a gadget of width × height and draws the drawn bitmap ((width − 2)
  // × (height − 2), 32 bits): background, histogram, axes, handle lines, curves. Null when
  // the size leaves no bitmap.
  const KWNativeBitmap* Render(int32_t width, int32_t height, int32_t disabled);
  const KWNativeBitmap* GetBitmap() const { return bitmap_; }

 private:
  void DrawHistogram();
  void DrawHandleLines();
  void DrawCurves(int32_t disabled);
  // Posts a gadget event with `reason` for the item.
  void Post(KWCustomEvent* event, uint32_t reason);
  void Redraw();

  ZPLutEditorLayout plot_;
  std::unique_ptr<ZPAxis> horizontal_;
  std::unique_ptr<ZPAxis> vertical_;
  int32_t hitCode_ = 0;
  int32_t dragMode_ = 0;
  uint32_t background_;
  double zoomX_ = 0.0;
  double zoomY_ = 0.0;
  BitDepthParams* params_;
  std::unique_ptr<Table> tables_[3];
  double histogramZoom_ = 1.0;
  int32_t shown_[3] = {1, 1, 1};
  ZPLutHandles handles_;
  int32_t editable_ = 0;
  int32_t swapped_ = 0;
  const uint32_t* histogram_[3] = {nullptr, nullptr, nullptr};
  uint32_t scale_ = 0;
  bool dragging_ = false;
  uint32_t cursor_ = 1;
  KWNativeBitmap* bitmap_ = nullptr;
};
