/*
 * Shows three colour channels' lookup tables as curves over a histogram and lets the pointer drag
 * the handles that bound them. The free functions hold the geometry, hit codes, drag limits and
 * bar sizes as plain arithmetic, and the gadget feeds them its axes, handles and channel flags.
 * Rendering goes into a bitmap the gadget owns and also stores the plot rectangle that later mouse
 * handling relies on, so drawing has to come before hit testing. A handle drag changes only the
 * normalised handles and posts events. The curves change when the tables are built again, which
 * rendering does not do.
 */
#include "palettes/lut_editor.h"

#include <algorithm>
#include <cmath>

#include "display/bit_depth_params.h"
#include "display/histogram.h"
#include "display/line_drawing.h"
#include "platform/kw/env.h"
#include "platform/kw/native_bitmap.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "timeline/axis.h"
#include "timeline/chan_editor_gad.h"

namespace {

constexpr uint32_t kHandleColours[3] = {0x990000, 0x007700, 0x000099};
constexpr uint32_t kCurveColours[3] = {0xFF0000, 0x00FF00, 0x0000FF};
// Indexed by channel as red, green, blue. Each colour occupies its own byte, so two of them can be
// combined with OR: 0xAA0000 | 0x00AA00 gives 0xAAAA00.
constexpr uint32_t kBarColours[3] = {0xAA0000, 0x00AA00, 0x0000AA};
constexpr uint32_t kBarGrey = 0xAAAAAA;
constexpr uint32_t kAxisColour = 0x000000;
constexpr int32_t kMinLabelPixels = 40;
constexpr int32_t kDash = 5;
// Gamma stays above zero even when it is dragged all the way down.
constexpr double kGammaMin = 0.001;
constexpr double kGammaMax = 3.0;

// The disabled look of a colour: halfway to the background.
uint32_t Disabled(uint32_t colour, uint32_t background) {
  uint32_t out = 0;
  // Each byte is averaged separately so that no carry spills into its neighbour. Halves round
  // down: 0xFF0000 over 0xC0C0C0 gives 0xDF6060.
  for (int32_t shift : {16, 8, 0})
    out |= (((colour >> shift & 0xFF) + (background >> shift & 0xFF)) / 2) << shift;
  return out;
}

}  // namespace

ZPLutEditorLayout LutEditorLayoutZP(int32_t w, int32_t h, int32_t verticalLabelWidth,
                                    int32_t horizontalLabelHeight) {
  ZPLutEditorLayout layout;
  layout.left = verticalLabelWidth;
  layout.top = 2;
  // Plot coordinates belong to the bitmap, which is 2 pixels smaller than the gadget both ways.
  // With w = 260, h = 200 and label sizes 30 and 16, the plot is 226 by 180 at (30, 2), leaving
  // exactly 16 bitmap rows below it for labels. Small gadgets can make these sizes negative, so
  // callers must check them.
  layout.width = w - layout.left - 4;
  layout.height = h - 2 - horizontalLabelHeight - 2;
  return layout;
}

int32_t LutEditorHitTestZP(double x, double y, double tolX, double tolY,
                           const ZPLutHandles& handles, const int32_t shown[3], int32_t swapped) {
  // Handles are stored as input (black, white) and output (shadow, highlight). Swapping the point
  // turns screen axes into that order, and the tolerances must go with it because the two axes may
  // be zoomed differently.
  if (swapped) {
    std::swap(x, y);
    std::swap(tolX, tolY);
  }
  int32_t found = 0;
  bool outside = false;
  for (int32_t c = 0; c < 3; ++c) {
    if (!shown[c])
      continue;
    // Black is tested before white, so black wins when both are within reach. Bits from the shown
    // channels are combined, and a point near a black and a shadow handle returns both flags.
    if (std::fabs(x - handles.black[c]) <= tolX)
      found |= kLutDragBlack;
    else if (std::fabs(x - handles.white[c]) <= tolX)
      found |= kLutDragWhite;
    else if (x < handles.black[c] || x > handles.white[c])
      outside = true;
    if (std::fabs(y - handles.shadow[c]) <= tolY)
      found |= kLutDragShadow;
    else if (std::fabs(y - handles.highlight[c]) <= tolY)
      found |= kLutDragHighlight;
    else if (y < handles.shadow[c] || y > handles.highlight[c])
      outside = true;
  }
  if (found)
    return found;
  // A handle hit outranks being outside. Without a hit, one shown channel whose range excludes the
  // point is enough to refuse the gamma drag.
  return outside ? 0 : kLutDragGamma;
}

void LutEditorDragZP(int32_t mode, double dx, double dy, double dGamma, const int32_t shown[3],
                     ZPLutHandles* h) {
  for (int32_t c = 0; c < 3; ++c) {
    if (!shown[c])
      continue;
    switch (mode) {
    case kLutDragBlack:
      // The inner max and min here and below keep the lower bound from exceeding the upper one,
      // which std::clamp requires, even if the opposite handle lies outside 0..1. With black 0.4,
      // white 0.5 and dx 0.3, black stops at 0.5 and cannot pass white.
      h->black[c] = std::clamp(h->black[c] + dx, 0.0, std::max(h->white[c], 0.0));
      break;
    case kLutDragWhite:
      h->white[c] = std::clamp(h->white[c] + dx, std::min(h->black[c], 1.0), 1.0);
      break;
    case kLutDragShadow:
      h->shadow[c] = std::clamp(h->shadow[c] + dy, 0.0, std::max(h->highlight[c], 0.0));
      break;
    case kLutDragHighlight:
      h->highlight[c] = std::clamp(h->highlight[c] + dy, std::min(h->shadow[c], 1.0), 1.0);
      break;
    case kLutDragGamma:
      h->gamma[c] = std::clamp(h->gamma[c] + dGamma, kGammaMin, kGammaMax);
      break;
    default:
      break;
    }
  }
}

uint32_t LutEditorCursorZP(int32_t code, int32_t swapped) {
  // A single edge handle gets the resize cursor of the direction it moves on screen. Swapping puts
  // the input handles on the vertical axis, so the two cursors change places.
  if (code == kLutDragBlack || code == kLutDragWhite)
    return swapped ? kKWCursorSizeVer : kKWCursorSizeHor;
  if (code == kLutDragShadow || code == kLutDragHighlight)
    return swapped ? kKWCursorSizeHor : kKWCursorSizeVer;
  if (code & (kLutDragBlack | kLutDragWhite))
    return kKWCursorSizeAll;
  return kKWCursorArrow2;
}

int32_t LutEditorBarHeightZP(uint32_t count, uint32_t scale, double zoom, int32_t plotHeight) {
  if (plotHeight <= 0)
    return 0;
  // A scale below the plot height gives one pixel per count at zoom 1, so sparse histograms are
  // not stretched. Otherwise the scale fills the plot: height 100, scale 400 and count 200 give
  // 50. A zero scale takes the first branch and never divides.
  const double bar = scale < static_cast<uint32_t>(plotHeight)
                         ? zoom * count
                         : static_cast<double>(plotHeight) * zoom * count / scale;
  if (!(bar > 0))
    return 0;
  // The limit is applied before the conversion, as a large zoom could exceed what int32_t holds.
  return static_cast<int32_t>(std::min(bar, static_cast<double>(plotHeight)));
}

int32_t LutEditorStackedBarZP(const int32_t heights[3], ZPLutBarSegment segments[3]) {
  int32_t order[3] = {0, 1, 2};
  // Smallest first; equal heights keep the channel order.
  std::stable_sort(order, order + 3, [&](int32_t a, int32_t b) { return heights[a] < heights[b]; });
  // Above the smallest bar only the two taller channels remain, so their colours are mixed.
  // Heights {30, 10, 20} give grey for 0..10, 0xAA00AA for 10..20 and red for 20..30, measured
  // upwards from the plot's bottom.
  const uint32_t mix = kBarColours[order[1]] | kBarColours[order[2]];
  const ZPLutBarSegment all[3] = {{0, heights[order[0]], kBarGrey},
                                  {heights[order[0]], heights[order[1]], mix},
                                  {heights[order[1]], heights[order[2]], kBarColours[order[2]]}};
  int32_t n = 0;
  // Equal heights leave empty segments, which are dropped. Only the first n entries of the
  // caller's array are written.
  for (const ZPLutBarSegment& s : all)
    if (s.to > s.from)
      segments[n++] = s;
  return n;
}

BitDepthLutEditor::BitDepthLutEditor(KWCPalette* palette, uint32_t id, BitDepthParams* params)
    : KWCGadget(palette, id),
      horizontal_(std::make_unique<ZPAxis>(1)),
      vertical_(std::make_unique<ZPAxis>(0)),
      background_(kKWHeadlessWindowColor),
      params_(params) {
  // Identity tables give the curves something valid to draw before BuildTables is first called.
  for (auto& table : tables_) {
    table = std::make_unique<Table>();
    table->outputMaximum = 255;
    table->maxIndex = 255;
    table->BuildIdentity();
  }
  // The frame labels need one line of the interface font below the plot.
  horizontal_->SetLabelSize(16);
  horizontal_->SetRange(0, 255);
  vertical_->SetRange(0, 255);
  horizontal_->ShowWholeRange(0.001);
  vertical_->ShowWholeRange(0.001);
  for (ZPAxis* axis : {horizontal_.get(), vertical_.get()}) {
    axis->ShowGrid(false);
    axis->SetTextColor(kAxisColour);
  }
}

BitDepthLutEditor::~BitDepthLutEditor() {
  // Destruction in the middle of a drag must still end the infinite mouse mode that OnMouseDown
  // switched on, because no OnMouseUp will follow.
  if (dragging_)
    InfiniteMouseMovesKW(0);
  FreeNativeBitmapKW(bitmap_);
}

void BitDepthLutEditor::SetHandles(const double black[3], const double white[3],
                                   const double shadow[3], const double highlight[3],
                                   const double gamma[3]) {
  // Values are stored as given, without clamping or ordering. Limits apply only when a handle is
  // dragged.
  for (int32_t c = 0; c < 3; ++c) {
    handles_.black[c] = black[c];
    handles_.white[c] = white[c];
    handles_.shadow[c] = shadow[c];
    handles_.highlight[c] = highlight[c];
    handles_.gamma[c] = gamma[c];
  }
}

void BitDepthLutEditor::GetHandles(double black[3], double white[3], double shadow[3],
                                   double highlight[3], double gamma[3]) const {
  for (int32_t c = 0; c < 3; ++c) {
    black[c] = handles_.black[c];
    white[c] = handles_.white[c];
    shadow[c] = handles_.shadow[c];
    highlight[c] = handles_.highlight[c];
    gamma[c] = handles_.gamma[c];
  }
}

void BitDepthLutEditor::SetHistogram(const uint32_t* red, const uint32_t* green,
                                     const uint32_t* blue) {
  // The arrays are kept by pointer, so they must outlive their use here and hold 256 bins each.
  // The scale is worked out once, so refilling them in place needs another call.
  histogram_[0] = red;
  histogram_[1] = green;
  histogram_[2] = blue;
  scale_ = red && green && blue ? HistogramScaleZP(red, green, blue) : 0;
}

void BitDepthLutEditor::BuildTables(int32_t maxIndex) {
  for (int32_t c = 0; c < 3; ++c) {
    Table& table = *tables_[c];
    // DrawCurves uses maxIndex as the last valid table entry, and the lower limit of 1 keeps at
    // least two entries.
    table.maxIndex = std::clamp(maxIndex, 1, 65535);
    table.outputMaximum = 255;
    if (params_)
      table.Build(*params_, c, 0.0);
    else
      table.BuildIdentity();
  }
}

void BitDepthLutEditor::SetChannels(int32_t red, int32_t green, int32_t blue) {
  // These flags decide more than visibility: hidden channels are also skipped by hit testing and
  // left unchanged by drags.
  shown_[0] = red;
  shown_[1] = green;
  shown_[2] = blue;
}

const KWNativeBitmap* BitDepthLutEditor::Render(int32_t width, int32_t height,
                                                int32_t disabled) {
  // The layout is stored before the early returns, and HitTest and OnMouseDown read it later. The
  // axes get lengths of at least zero even when the plot has none.
  plot_ = LutEditorLayoutZP(width, height, vertical_->GetLabelSize(),
                            horizontal_->GetLabelSize());
  horizontal_->SetViewLength(std::max(plot_.width, 0));
  vertical_->SetViewLength(std::max(plot_.height, 0));
  const int32_t w = width - 2;
  const int32_t h = height - 2;
  if (w < 1 || h < 1)
    return nullptr;
  // The bitmap is reused until the size changes. It stays owned by the editor, so a returned
  // pointer is valid only until a Render at another size or destruction. A failed allocation
  // leaves bitmap_ null, and the next call tries again.
  if (!bitmap_ || bitmap_->width != w || bitmap_->height != h) {
    FreeNativeBitmapKW(bitmap_);
    bitmap_ = AllocNativeBitmapKW(32, w, h);
    if (!bitmap_)
      return nullptr;
  }
  background_ = WindowBackgroundColorKW();
  FillBitmapKW(bitmap_, disabled ? Disabled(background_, 0xFFFFFF) : background_);
  if (plot_.width > 0 && plot_.height > 0) {
    // Later layers cover earlier ones: histogram, axes, handle lines, then the curves on top.
    DrawHistogram();
    // The span-driven view ticks at the smallest step that leaves room for a label.
    horizontal_->UseChosenStep(kMinLabelPixels);
    vertical_->UseChosenStep(kMinLabelPixels);
    const KWRectT<long> plot{plot_.left, plot_.top, plot_.width, plot_.height};
    horizontal_->Draw(bitmap_, plot);
    vertical_->Draw(bitmap_, plot);
    if (editable_)
      DrawHandleLines();
    DrawCurves(disabled);
  }
  return bitmap_;
}

void BitDepthLutEditor::DrawHistogram() {
  if (!histogram_[0] || !histogram_[1] || !histogram_[2] || plot_.width <= 0 ||
      plot_.height <= 0)
    return;
  const double maximum = horizontal_->GetMaximum();
  if (!(maximum > 0))
    return;
  const double start = std::clamp(horizontal_->GetVisibleStart(), 0.0, maximum);
  const double end = std::clamp(horizontal_->GetVisibleEnd(), 0.0, maximum);
  // The visible part of the axis is mapped onto bins 0..255 whatever the axis maximum. With
  // maximum 1, a view of 0.25..0.75 and 255 columns, origin is 63.75 and step 0.5, so column 10
  // reads bin 69.
  const double origin = start / maximum * 255.0;
  const double step = (end / maximum * 255.0 - origin) / plot_.width;
  const int32_t bottom = plot_.top + plot_.height;  // one past the plot's last row
  int32_t last = -1;
  // Unless all three channels are shown, only the last shown one gets bars, in black. With red and
  // green shown, that is green.
  for (int32_t c = 0; c < 3; ++c)
    if (shown_[c])
      last = c;
  const bool all = shown_[0] && shown_[1] && shown_[2];
  for (int32_t k = 0; k < plot_.width; ++k) {
    const auto bin =
        static_cast<int32_t>(std::clamp(std::lround(origin + k * step), 0L, 255L));
    const int32_t x = plot_.left + k;
    int32_t heights[3];
    for (int32_t c = 0; c < 3; ++c)
      heights[c] = LutEditorBarHeightZP(histogram_[c][bin], scale_, histogramZoom_, plot_.height);
    if (all) {
      ZPLutBarSegment segments[3];
      const int32_t n = LutEditorStackedBarZP(heights, segments);
      for (int32_t i = 0; i < n; ++i)
        for (int32_t y = segments[i].from; y < segments[i].to; ++y)
          SetNativePixelKW(bitmap_, x, bottom - 1 - y, segments[i].colour);
    } else if (last >= 0) {
      for (int32_t y = 0; y < heights[last]; ++y)
        SetNativePixelKW(bitmap_, x, bottom - 1 - y, 0x000000);
    }
  }
}

void BitDepthLutEditor::DrawHandleLines() {
  const double hMax = horizontal_->GetMaximum();
  const double vMax = vertical_->GetMaximum();
  const int32_t right = plot_.left + plot_.width - 1;
  const int32_t bottom = plot_.top + plot_.height - 1;
  auto visible = [](const ZPAxis& axis, double value) {
    return value >= axis.GetVisibleStart() && value <= axis.GetVisibleEnd();
  };
  for (int32_t c = 0; c < 3; ++c) {
    if (!shown_[c])
      continue;
    // Handles are normalised, so they are multiplied by the axis maximum before being placed.
    // Swapping exchanges which pair becomes vertical lines and which horizontal ones.
    const double across[2] = {swapped_ ? handles_.shadow[c] : handles_.black[c],
                              swapped_ ? handles_.highlight[c] : handles_.white[c]};
    const double up[2] = {swapped_ ? handles_.black[c] : handles_.shadow[c],
                          swapped_ ? handles_.white[c] : handles_.highlight[c]};
    for (double v : across) {
      const double value = v * hMax;
      if (!visible(*horizontal_, value))
        continue;
      const double x = std::floor(plot_.left + horizontal_->Transform(value));
      // A handle at the very end of the view can land past the last column, where it is left out
      // instead of being drawn into the margin.
      if (x <= right)
        DrawNativeSmoothLineZP(bitmap_, x, plot_.top, x, bottom, kHandleColours[c], kDash);
    }
    for (double v : up) {
      const double value = v * vMax;
      if (!visible(*vertical_, value))
        continue;
      const double y = std::floor(plot_.top + vertical_->Transform(value));
      if (y <= bottom)
        DrawNativeSmoothLineZP(bitmap_, plot_.left, y, right, y, kHandleColours[c], kDash);
    }
  }
}

void BitDepthLutEditor::DrawCurves(int32_t disabled) {
  if (plot_.width <= 0 || plot_.height <= 0)
    return;
  const double hMax = horizontal_->GetMaximum();
  const double vMax = vertical_->GetMaximum();
  const int32_t right = plot_.left + plot_.width - 1;
  const int32_t bottom = plot_.top + plot_.height - 1;
  for (int32_t c = 0; c < 3; ++c) {
    if (!shown_[c])
      continue;
    const Table& table = *tables_[c];
    // Continuous axes (a float source's 0..1) index the table in its own units.
    const double t = hMax * 10 < table.maxIndex ? 65535.0 : 1.0;
    const double valueScale = vMax * 10 < table.outputMaximum ? 1.0 / 65535.0 : 1.0;
    double index = std::clamp(horizontal_->GetVisibleStart(), 0.0, hMax) * t;
    const double step = horizontal_->GetVisibleSpan() / plot_.width * t;
    const uint32_t colour = disabled ? Disabled(kCurveColours[c], background_) : kCurveColours[c];
    auto yOf = [&](double i) {
      const auto entry = static_cast<int32_t>(std::clamp(std::round(i), 0.0,
                                                         static_cast<double>(table.maxIndex)));
      return plot_.top + vertical_->Transform(table.table[entry] * valueScale);
    };
    const double x0 = plot_.left + horizontal_->Transform(index / t);
    double px = x0;
    double py = yOf(index);
    // The curve advances one pixel per step and joins neighbouring samples with a line, so steep
    // parts stay connected.
    for (int32_t k = 1; k < plot_.width; ++k) {
      index += step;
      const double x = px + 1;
      const double y = yOf(index);
      ZPChanEditorGad::draw_line(bitmap_, px, py, x, y, colour, plot_.left, plot_.top, right,
                                 bottom);
      px = x;
      py = y;
    }
  }
}

int32_t BitDepthLutEditor::OnRedraw(int32_t full, int32_t disabled) {
  KWItem* item = GetItem();
  if (!item)
    return 1;
  const KWNativeBitmap* drawn = Render(GetWidth(), GetHeight(), disabled);
  KWCDrawInfo info(item);
  if (!info.IsValid())
    return 1;
  if (full)
    info.FrameRect(0, 0, info.GetWidth(), info.GetHeight(), 0x000000);
  // The bitmap goes inside the one-pixel frame. That offset is why the mouse handlers subtract 1
  // from event coordinates.
  if (drawn)
    info.CopyBitmap(drawn, 1, 1);
  return 1;
}

int32_t BitDepthLutEditor::HitTest(int32_t x, int32_t y) {
  if (!editable_)
    return 0;
  const double hMax = horizontal_->GetMaximum();
  const double vMax = vertical_->GetMaximum();
  if (!(hMax > 0) || !(vMax > 0))
    return 0;
  const double nx = horizontal_->Untransform(x - plot_.left) / hMax;
  const double ny = vertical_->Untransform(y - plot_.top) / vMax;
  // The reach is a fiftieth of the visible span, in normalised units. At full view it is 0.02, and
  // at half the span 0.01, so it stays the same share of the plot at every zoom.
  const double tolX = horizontal_->GetVisibleSpan() / (hMax * 50);
  const double tolY = vertical_->GetVisibleSpan() / (vMax * 50);
  return LutEditorHitTestZP(nx, ny, tolX, tolY, handles_, shown_, swapped_);
}

void BitDepthLutEditor::UpdateCursor(KWCustomEvent* event) {
  const uint32_t cursor = LutEditorCursorZP(HitTest(event->x - 1, event->y - 1), swapped_);
  // The item is modified only when the cursor changes, not on every mouse move.
  if (cursor == cursor_)
    return;
  cursor_ = cursor;
  if (event->palette) {
    PushCurrentPaletteKW(event->palette);
    ModifyItemKW(GetID(), kKWTagCursor, cursor);
    PopCurrentPaletteKW();
  }
}

void BitDepthLutEditor::Post(KWCustomEvent* event, uint32_t reason) {
  if (event->item)
    PostGadgetEventKW(event, event->item, reason);
}

void BitDepthLutEditor::Redraw() {
  if (GetItem())
    OnRedraw(0, 0);
}

int32_t BitDepthLutEditor::OnMouseDown(KWCustomEvent* event) {
  const int32_t x = event->x - 1;
  const int32_t y = event->y - 1;
  if (event->modifiers & kKWQualControl) {
    // The grabbed position is kept in axis units, because its pixel position changes as soon as
    // the view zooms.
    zoomX_ = horizontal_->Untransform(x - plot_.left);
    zoomY_ = vertical_->Untransform(y - plot_.top);
    const bool insideX = x >= plot_.left && x < plot_.left + plot_.width;
    const bool insideY = y >= plot_.top && y < plot_.top + plot_.height;
    if (insideX && insideY)
      dragMode_ = kLutDragZoomBoth;
    else if (y >= plot_.top + plot_.height)
      dragMode_ = kLutDragZoomHorizontal;
    else
      dragMode_ = kLutDragZoomVertical;
  } else if (event->modifiers & kKWQualAlt) {
    dragMode_ = kLutDragPan;
  } else {
    dragMode_ = hitCode_ = HitTest(x, y);
  }
  // The drag starts even when nothing was hit. Mode 0 then moves no handle, but the start, change
  // and end events are still posted.
  dragging_ = true;
  InfiniteMouseMovesKW(1);
  Post(event, kLutEventStart);
  return 1;
}

int32_t BitDepthLutEditor::OnMouseMove(KWCustomEvent* event) {
  if (!dragging_) {
    UpdateCursor(event);
    return 1;
  }
  const double hScale = horizontal_->PixelsPerUnit();
  const double vScale = vertical_->PixelsPerUnit();
  const double hMax = horizontal_->GetMaximum();
  const double vMax = vertical_->GetMaximum();
  // Normalised deltas; the pointer's y grows downwards, values upwards.
  const double nx = hScale > 0 && hMax > 0 ? event->dx / hScale / hMax : 0.0;
  const double ny = vScale > 0 && vMax > 0 ? -event->dy / vScale / vMax : 0.0;
  const double dx = swapped_ ? ny : nx;
  const double dy = swapped_ ? nx : ny;
  switch (dragMode_) {
  case kLutDragZoomBoth:
    // The factor applies per move event and so compounds: three moves to the right give 1.331.
    // Centring comes after zooming to bring the grabbed position to the middle of the new span.
    horizontal_->ZoomAboutMiddle(event->dx > 0 ? 1.1 : 0.9);
    vertical_->ZoomAboutMiddle(event->dx > 0 ? 1.1 : 0.9);
    horizontal_->CenterOn(zoomX_);
    vertical_->CenterOn(zoomY_);
    Redraw();
    break;
  case kLutDragZoomHorizontal:
    horizontal_->ZoomAboutMiddle(event->dx > 0 ? 1.1 : 0.9);
    horizontal_->CenterOn(zoomX_);
    Redraw();
    break;
  case kLutDragZoomVertical:
    vertical_->ZoomAboutMiddle(event->dy < 0 ? 1.1 : 0.9);
    vertical_->CenterOn(zoomY_);
    Redraw();
    break;
  case kLutDragPan:
    if (hScale > 0)
      horizontal_->Pan(-event->dx / hScale);
    if (vScale > 0)
      vertical_->Pan(event->dy / vScale);
    Redraw();
    break;
  default:
    // Gamma takes the horizontal pointer movement, swapped or not. Nothing is redrawn here, so a
    // listener that wants live feedback has to react to the change event and read GetHandles.
    LutEditorDragZP(dragMode_, dx, dy, nx, shown_, &handles_);
    break;
  }
  Post(event, kLutEventChange);
  return 1;
}

int32_t BitDepthLutEditor::OnMouseUp(KWCustomEvent* event) {
  InfiniteMouseMovesKW(0);
  if (dragMode_ != 0)
    Redraw();
  // The end event is posted while dragging_ is still set, after the final redraw.
  Post(event, kLutEventEnd);
  dragging_ = false;
  return 1;
}
