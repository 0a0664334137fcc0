/*
 * Turns a rendered bitmap into the pixels of a pane in two stages. BMApplySettings gives the
 * display generator the zoom, pan, colours and aids, lets PlanSourceLayersZP decide which
 * onion-skin and overlay images join the redraw, has AddLayers render them, and generates the
 * display bitmap. Refresh then copies the changed part of that bitmap to the pane. The stages
 * share the display bitmap and the generator's border flag, which makes the next copy a full one.
 * The display bitmap and the generator may each be missing, so both stages check before using
 * them.
 */
#include "viewer/bitmap_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "core/data_base.h"
#include "core/kw_color.h"
#include "core/notification_manager.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "display/display_generator_mmx2.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/env.h"
#include "platform/kw/event.h"
#include "platform/kw/key_section.h"
#include "platform/kw/menu.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/number_text.h"
#include "platform/kw/strings.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/palette.h"
#include "render/cache_entry.h"
#include "render/frame_buffer_manager.h"
#include "render/output_metrics.h"
#include "render/process_manager.h"
#include "render/result_desc.h"
#include "render/static_format.h"
#include "viewer/grid.h"
#include "viewer/guides.h"
#include "viewer/input_context.h"
#include "viewer/ruler.h"
#include "viewer/time_manager.h"
#include "viewer/view_manager.h"
#include "viewer/view_options.h"
#include "viewer/view_pane.h"
#include "viewer/view_player.h"

// The bitmap view's state, redraw and copy to the pane; its commands, menus and stored
// settings are in bitmap_view_commands.cpp.

namespace {

// trunc(v) as an int32_t, defined for every double: NaN gives 0, the rest is clamped first.
int32_t TruncClamped(double v) {
  // NaN would pass through std::clamp unchanged, and casting it to an integer is undefined.
  if (std::isnan(v))
    return 0;
  // Both limits are exact as doubles, so a clamped value always fits the cast.
  constexpr double kMin = static_cast<double>(std::numeric_limits<int32_t>::min());
  constexpr double kMax = static_cast<double>(std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(std::clamp(v, kMin, kMax));
}

// A frame number as the layers keep it; false for frames before 0 or beyond the 32-bit range.
bool LayerFrame(double frame, int32_t* out) {
  // Truncation comes before the range test, so -0.5 becomes -0.0 and counts as frame 0, while -1.0
  // is refused.
  const double f = std::trunc(frame);
  // Written as a negated comparison so that NaN is refused too. `out` is left untouched on
  // failure.
  if (!(f >= 0.0) || f > static_cast<double>(std::numeric_limits<int32_t>::max()))
    return false;
  *out = static_cast<int32_t>(f);
  return true;
}

// The pane title's size, as the view's commands write it.
constexpr int32_t kTitleSize = 256;

// The platform colour a view that is not current shows its title in.
constexpr uint32_t kInactiveTitleColor = 8;

// The view manager's "UseScreenBGColor" preference; null without a settings database.
int* UseScreenBGColor() {
  ZPDataBase* db = ZPDataBase::GetApplicationDataBase();
  ZPViewManager* views = ViewManagerZP();
  if (!db || !views)
    return nullptr;
  const ZPClassID id = views->ClassID();
  return db->FindOrAddEntry<int>(views->SuperClassID(), &id, views->ClassName(),
                                 "UseScreenBGColor", 0);
}

}  // namespace

// One extra image of a redraw: its bitmap, held by the cache entry it was rendered into or
// owned (filled by the view's GetBitmap).
struct ZPBitmapView::LayerImage {
  struct Free {
    void operator()(KWBitmap* bitmap) const { FreeBitmapKW(bitmap); }
  };
  // The pointer to draw from, whichever of the two holders below keeps the bitmap alive. Moving
  // the struct leaves the bitmap at its address.
  KWBitmap* bitmap = nullptr;
  std::unique_ptr<KWBitmap, Free> owned;
  KWCShdPtr<ZPBitmapCacheEntry> entry;
};

void ZPBitmapView::DisplayFree::operator()(KWNativeBitmap* bitmap) const {
  FreeNativeBitmapKW(bitmap);
}

// ---- The layer list ----

std::vector<ZPSourceLayerPlan> PlanSourceLayersZP(const ZPOnionSkinSettings& onion,
                                                  const ZPOverlayOperatorSettings& overlay,
                                                  ZPOperator* op, double current) {
  std::vector<ZPSourceLayerPlan> layers;
  int32_t currentFrame = 0;
  // The result is ignored: a current frame out of range leaves 0 here. AddLayers draws the current
  // layer from the bitmap it is given and never renders this frame number.
  LayerFrame(current, &currentFrame);
  const ZPSourceLayerPlan currentLayer{op, currentFrame, 1.0, zpLayerCurrent, 0, 0,
                                       zpEdgeTransparent};

  const bool showOverlay = overlay.show != 0 && overlay.op != nullptr;
  ZPSourceLayerPlan overlayLayer;
  bool overlayShown = false;
  if (showOverlay) {
    int32_t frame = 0;
    // With `relative` set, frame -2 at current frame 10 means frame 8. At current frame 1 it would
    // be -1, and the overlay is left out.
    overlayShown = LayerFrame(overlay.relative ? current + overlay.frame : overlay.frame, &frame);
    overlayLayer = {overlay.op,      frame,           overlay.opacity, zpLayerOverlay,
                    overlay.offsetX, overlay.offsetY, overlay.edgeMode};
  }

  if (showOverlay && overlay.beneath) {
    // With onion skinning on, the block below adds the current frame itself; adding it here as
    // well would draw it twice.
    if (overlayShown)
      layers.push_back(overlayLayer);
    // The current frame lies over the overlay.
    if (!onion.enabled)
      layers.push_back(currentLayer);
  }

  if (onion.enabled) {
    // The clamp also turns a negative count into 0, so the loops below simply do not run.
    const int32_t before = std::clamp(onion.beforeCount, 0, kMaxOnionFrames);
    const int32_t after = std::clamp(onion.afterCount, 0, kMaxOnionFrames);
    int32_t frame = 0;
    // Farthest earlier frame first, so that nearer ones lie over it.
    for (int32_t i = -before; i <= -1; ++i) {
      // The nearest frame gets the full opacity and each step away loses one falloff: 0.5 with
      // falloff 0.2 gives 0.5, 0.3 and 0.1 for the three nearest frames, and the fourth, at -0.1,
      // is dropped.
      const double opacity = onion.beforeOpacity - (-i - 1) * onion.beforeFalloff;
      if (LayerFrame(current + i, &frame) && opacity >= 0.0)
        layers.push_back({op, frame, opacity, zpLayerBefore, 0, 0, zpEdgeTransparent});
    }
    // Its place between the earlier and later frames is temporary; toEnd moves it behind both
    // groups.
    layers.push_back({op, currentFrame, onion.currentOpacity, zpLayerCurrent, 0, 0,
                      zpEdgeTransparent});
    // Counts down for the same reason as the loop above: the farthest later frame is drawn first.
    for (int32_t i = after; i >= 1; --i) {
      const double opacity = onion.afterOpacity - (i - 1) * onion.afterFalloff;
      if (LayerFrame(current + i, &frame) && opacity >= 0.0)
        layers.push_back({op, frame, opacity, zpLayerAfter, 0, 0, zpEdgeTransparent});
    }
    // The current frame over the others; frames asked for on top over it.
    const auto toEnd = [&layers](ZPSourceLayerKind kind, ZPSourceLayerKind becomes) {
      // The partition must be stable, or the far-to-near order within a group would be lost. With
      // two frames before and one after frame 10, the list 8, 9, 10, 11 becomes 8, 9, 11, 10, then
      // 11, 10, 8, 9 with earlier frames on top, and 10, 8, 9, 11 with later ones on top as well.
      auto moved = std::stable_partition(layers.begin(), layers.end(), [kind](const auto& l) {
        return l.kind != kind;
      });
      for (auto it = moved; it != layers.end(); ++it)
        it->kind = becomes;
    };
    toEnd(zpLayerCurrent, zpLayerCurrent);
    if (onion.beforeOnTop)
      toEnd(zpLayerBefore, zpLayerOverlay);
    if (onion.afterOnTop)
      toEnd(zpLayerAfter, zpLayerOverlay);
  }

  if (showOverlay && !overlay.beneath) {
    // Empty means onion skinning is off. The current frame must go in first, or the overlay would
    // have no image under it. If the overlay's frame is out of range, the list ends with one
    // entry, which the caller treats as a plain redraw.
    if (layers.empty())
      layers.push_back(currentLayer);
    if (overlayShown)
      layers.push_back(overlayLayer);
  }
  return layers;
}

// ---- Construction ----

ZPBitmapView::ZPBitmapView(ZPRouteDesc* route, ZPViewDescriptor* descriptor, ZPViewPane* pane,
                           ZPOperator* op)
    : ZPView(route, descriptor, pane, op) {
  SetKeySection(GetBitmapViewKeySection());
  // The result is not checked: at a size below 1 there is no bitmap yet, and BMApplySettings tries
  // again on each redraw.
  EnsureDisplayBitmap(kKWFillWindowColor);
  // Allocation failure leaves generator_ null instead of throwing, which is why the other methods
  // test it.
  if (CanUseDisplayGeneratorMMX2ZP())
    generator_.reset(new (std::nothrow) ZPDisplayGeneratorMMX2());
  else
    generator_.reset(new (std::nothrow) ZPDisplayGenerator());
}

ZPBitmapView::~ZPBitmapView() {
  generator_.reset();
  display_.reset();
}

bool ZPBitmapView::EnsureDisplayBitmap(uint32_t fill) {
  const int32_t width = Width();
  const int32_t height = Height();
  // A bitmap of the right size keeps its contents; `fill` is applied to a new one only.
  if (display_ && display_->width == width && display_->height == height)
    return true;
  // The old bitmap goes before the new one is allocated, so the two never take up memory together,
  // and a failure leaves none rather than one of the wrong size.
  display_.reset();
  if (width < 1 || height < 1)
    return false;
  display_.reset(AllocNativeBitmapKW(SuggestedDepthKW(), width, height));
  if (!display_)
    return false;
  FillBitmapKW(display_.get(), fill);
  return true;
}

// ---- Small operations ----

void ZPBitmapView::Idle() { display_.reset(); }

void ZPBitmapView::GetTitleRect(KWRectT<int32_t>* rect) {
  if (!rect)
    return;
  // Without a generator only the size is cleared; the caller's left and top stay as they were.
  if (!generator_) {
    rect->width = 0;
    rect->height = 0;
    return;
  }
  *rect = generator_->GetTitleRect();
}

KWNativeBitmap* ZPBitmapView::GetDisplayBitmap() { return display_.get(); }

void ZPBitmapView::ForceRedrawAll() {
  if (generator_)
    generator_->RedrawAll();
}

int32_t ZPBitmapView::SupportsLUTs() { return 1; }

bool ZPBitmapView::AreGridRulerGuidesSupported() { return true; }

void ZPBitmapView::GetModifiedRect(KWRectT<int32_t>* rect) const {
  if (!rect)
    return;
  *rect = generator_ ? generator_->GetDrawnRect() : KWRectT<int32_t>{};
}

void ZPBitmapView::SetOverlayOperator(ZPOperator* op, double frame, double opacity, int32_t x,
                                      int32_t y, ZPEdgeMode edgeMode, int32_t relative) {
  // Only stores the settings: nothing is drawn until the next BMApplySettings, and then only if
  // DisplayOverlayOperator has set `show`. The operator is kept as a plain pointer, so this view
  // does not keep it alive.
  overlay_.op = op;
  overlay_.frame = frame;
  overlay_.opacity = opacity;
  overlay_.offsetX = x;
  overlay_.offsetY = y;
  overlay_.edgeMode = edgeMode;
  overlay_.relative = relative;
}

void ZPBitmapView::SetOverlayOperatorOpacity(double opacity) { overlay_.opacity = opacity; }

void ZPBitmapView::DisplayOverlayOperator(int32_t show, int32_t beneath) {
  overlay_.show = show;
  overlay_.beneath = beneath;
}

void ZPBitmapView::DrawCompareRegion(KWNativeBitmap* /*display*/) {}

bool ZPBitmapView::IsCurrentView() const {
  const ZPViewManager* views = ViewManagerZP();
  return views && views->GetCurrentView() == this;
}

KWTimeValue ZPBitmapView::GetShownTime() {
  KWTimeValue time{0.0, 0.0};
  if (ZPRouteDesc* route = GetRoute())
    time = {route->GetCurrentFrame(), route->GetFrameRate()};
  else if (ZPTimeManager* manager = TimeManagerZP())
    manager->GetTime(&time);
  // Playback replaces the frame only; the rate stays that of the route or the time manager.
  if (IsPlaying())
    time.value = GetPlayer()->GetPlayFrame();
  return time;
}

void ZPBitmapView::SetupTitle() {
  // Needs a generator; BMApplySettings and BMClear test for one before they get here.
  char title[kTitleSize];
  GetTitle(title, kTitleSize);
  title[kTitleSize - 1] = '\0';
  generator_->SetTitle(title);
  generator_->SetTitleColor(IsCurrentView() ? 0xFFFFFFu : GetColorKW(kInactiveTitleColor));
}

// ---- Redraw ----

void ZPBitmapView::SetupGenerator(ZPOperator* op) {
  ZPDisplayGenerator& g = *generator_;
  const MLMatrix33& toDoc = GetBitmaptoDocMatrix();

  // The generator's pan is the offset of the bitmap's centre from the pane's centre.
  double px = 0.0;
  // The pan starts from the distance between the content's centre and the document's centre.
  // Content 100 wide at left 50 in a document 200 wide is centred, 50 - (200 - 100) / 2 = 0, so
  // only the pane's own pan remains.
  double py = 0.0;
  GetPan(&px, &py);
  KWRectT<int32_t> content;
  GetContentSize(&content);
  int32_t originalWidth = 0;
  int32_t originalHeight = 0;
  GetOriginalSize(&originalWidth, &originalHeight);
  // An original size of 0 falls back to the content's size, which makes the centring term 0.
  const double docWidth = originalWidth != 0 ? originalWidth : content.width;
  const double docHeight = originalHeight != 0 ? originalHeight : content.height;
  g.SetPan(content.left - (docWidth - content.width) / 2.0 + px,
           content.top - (docHeight - content.height) / 2.0 + py);

  FieldOrder fieldOrder = 0;
  if (op) {
    ZPStaticFormat format;
    op->GetStaticFormat(&format);
    fieldOrder = format.fieldOrder;
  }
  g.SetChannelMode(GetChannelViewMode());
  g.SetFieldMode(GetFieldMode());
  g.SetSrcFieldOrder(fieldOrder);
  g.SetZoomLevel(GetZoom());

  int* useScreen = UseScreenBGColor();
  const uint32_t screen = GetStylePenKW(kKWPenScreenBackground) & 0xFFFFFFu;
  if (op) {
    KWFloatRGB background{0.0, 0.0, 0.0, 1.0};
    // Splits the packed colour into channels from 0 to 1: 0xFF8000 becomes 1.0, about 0.502, and
    // 0.0. Without the preference the background stays black.
    if (useScreen && *useScreen)
      background = {((screen >> 16) & 0xFF) / 255.0, ((screen >> 8) & 0xFF) / 255.0,
                    (screen & 0xFF) / 255.0, 1.0};
    g.SetBGColor(&background);
  } else {
    g.SetBGColor(useScreen && *useScreen ? screen : 0u);
  }

  g.SetPixelAspectRatio(GetPixelAspectRatio());
  g.SetResolutionScale(toDoc.Get(0, 0), toDoc.Get(1, 1));
  g.SetSafeZones(GetShowSafeZones() ? 1 : 0);
  g.SetLut(GetLutParams());

  const ZPPreferenceManager* prefs = PreferenceManagerZP();
  ZPGrid* grid = GetGrid();
  ZPGuides* guides = GetGuides();
  // Each preference is a pointer that may be null, and a null one leaves its setting alone. The
  // two pattern colours are set only as a pair.
  if (prefs) {
    if (prefs->SafeZoneColor)
      g.SetSafeColor(*prefs->SafeZoneColor);
    if (prefs->TitleSafeSize)
      g.SetTitleSafeSize(*prefs->TitleSafeSize);
    if (prefs->VideoSafeSize)
      g.SetActionSafeSize(*prefs->VideoSafeSize);
    if (prefs->BGPatternSize)
      g.SetPatternSize(*prefs->BGPatternSize);
    if (prefs->BGColor1 && prefs->BGColor2)
      g.SetPatternColors(*prefs->BGColor1, *prefs->BGColor2);
    if (prefs->AlphaOverlayColor)
      g.SetAlphaOverlayColor(*prefs->AlphaOverlayColor);
    if (prefs->AlphaOVerlayOpacity)
      g.SetAlphaOverlayOpacity(*prefs->AlphaOVerlayOpacity);
    // Takes a copy of the grid's present lines and replaces only the values that have a
    // preference, so the others survive the write back.
    const auto lines = [](const KWLONGCOLOR* color, const uint32_t* style,
                          const uint32_t* spacing, const uint32_t* subdivisions,
                          ZPGrid::Lines was) {
      if (color)
        was.color = *color;
      if (style)
        was.style = *style;
      if (spacing)
        was.spacing = *spacing;
      if (subdivisions)
        was.subdivisions = *subdivisions;
      return was;
    };
    if (grid) {
      // Written into the view's own grid, not just the generator, so the preferences replace the
      // grid's earlier values at each redraw. The guides are treated the same way.
      grid->SetHorizontal(lines(prefs->HorizontalGridColor, prefs->HorizontalGridStyle,
                                prefs->HorizontalGridSpacing, prefs->HorizontalGridSubdivisions,
                                grid->GetHorizontal()));
      grid->SetVertical(lines(prefs->VerticalGridColor, prefs->VerticalGridStyle,
                              prefs->VerticalGridSpacing, prefs->VerticalGridSubdivisions,
                              grid->GetVertical()));
    }
    if (guides) {
      if (prefs->GuidesColor)
        guides->SetColor(*prefs->GuidesColor);
      if (prefs->GuidesStyle)
        guides->SetStyle(*prefs->GuidesStyle);
    }
  }
  // Grid and guides are handed over only after the preferences are in them; earlier, the generator
  // would be given the old colours and spacing.
  if (grid)
    g.SetGrid(*grid);
  if (ZPRuler* ruler = GetRuler()) {
    g.SetRuler(*ruler);
    // A hidden ruler is still passed on, but with size 0.
    g.SetRulerSize(ruler->GetShow() ? ruler->GetSize() : 0);
  }
  if (guides)
    g.SetGuides(*guides);

  SetupTitle();
}

bool ZPBitmapView::RenderLayer(const ZPSourceLayerPlan& layer, const KWTimeValue& time,
                               bool customSize, const ZPOutputMetrics& metrics,
                               LayerImage& image) {
  const KWTimeValue at{static_cast<double>(layer.frame), time.rate};
  if (!layer.op)
    return false;
  ZPResultDesc request(at);
  const ZPFieldViewMode field = GetFieldMode();
  // Just these three field modes ask the operator for its field order; in the others the request
  // keeps its default.
  if (field == zpFieldViewField1 || field == zpFieldViewField2 || field == zpFieldViewFrame) {
    ZPStaticFormat format;
    layer.op->GetStaticFormat(&format);
    request.SetFieldOrder(format.fieldOrder);
  }
  request.SetGlobalOptionsToUse(UIRenderQualityZP());
  ZPViewOptions* options = GetViewOptions();
  if (options && options->GetOptionsHandle() != 0)
    request.SetViewOptions(options);
  request.RequestBitmapPacket();
  // The size asked for is in bitmap pixels, so the document size is divided by the
  // bitmap-to-document scale: 1920 wide at scale 2 asks for 960. If either side comes out below 1,
  // the request keeps its default size.
  if (customSize) {
    const MLMatrix33& toDoc = GetBitmaptoDocMatrix();
    const int32_t w = TruncClamped(metrics.width / toDoc.Get(0, 0));
    const int32_t h = TruncClamped(metrics.height / toDoc.Get(1, 1));
    if (w > 0 && h > 0)
      request.SetCustomDimensions(w, h);
  }
  // A non-zero result means failure; the caller then leaves this layer out and goes on with the
  // others.
  if (layer.op->GetResult(nullptr, request))
    return false;
  KWCShdPtr<ZPBitmapCacheEntry> entry = request.GetBitmapPacket();
  if (!entry || !entry->GetBitmap())
    return false;
  // The entry is stored along with the raw pointer because the bitmap belongs to it; dropping the
  // entry could free the pixels before the generator reads them.
  image.entry = entry;
  image.bitmap = entry->GetBitmap();
  return true;
}

void ZPBitmapView::AddLayers(const std::vector<ZPSourceLayerPlan>& plan, KWBitmap* bitmap,
                             ZPOperator* op, const KWTimeValue& time,
                             std::vector<LayerImage>& images) {
  const auto count = static_cast<int32_t>(plan.size());
  // The result size the given bitmap is compared with; a layer rendered at a custom size
  // hands its own metrics on to the layers after it.
  ZPOutputMetrics metrics;
  if (op) {
    op->GetOutputMetrics(&metrics, ZPInputParams(time));
  } else {
    // A copy, since the view's GetOutputMetrics takes a pointer it may write through.
    KWTimeValue now = time;
    GetOutputMetrics(&now, &metrics);
  }
  const MLMatrix33& toDoc = GetBitmaptoDocMatrix();
  const double tx = toDoc.Get(0, 2);
  const double ty = toDoc.Get(1, 2);
  bool paused = false;
  images.reserve(plan.size());
  // Iterates by value because the offsets are changed below while the plan stays const.
  for (ZPSourceLayerPlan layer : plan) {
    // The current image is already rendered, so it goes in as given. Its place in the loop still
    // matters, since layers are handed over in drawing order.
    if (layer.kind == zpLayerCurrent) {
      generator_->AddSourceLayer(bitmap, layer.opacity, count, 1, layer.offsetX, layer.offsetY,
                                 layer.edgeMode);
      continue;
    }
    // Layers render synchronously: nothing queued may run meanwhile.
    if (!paused) {
      if (ZPProcessManager* processes = ProcessManagerZP())
        processes->Pause();
      paused = true;
    }
    LayerImage image;
    if (!layer.op) {
      // Without an operator the view itself gives the frame.
      image.owned.reset(AllocBitmapKW(kwBitmapRGBA8, bitmap->width, bitmap->height));
      KWTimeValue at{static_cast<double>(layer.frame), time.rate};
      // A frame that cannot be had is skipped; the redraw goes on without it.
      if (!image.owned || !GetBitmap(&at, image.owned.get()))
        continue;
      image.bitmap = image.owned.get();
    } else {
      // Another operator's offset is in document pixels, so the shown bitmap's own document offset
      // is taken off: 20 with a bitmap offset of 5 becomes 15. Onion frames come from the shown
      // operator and keep their offset of 0.
      if (layer.op != op) {
        layer.offsetX = TruncClamped(layer.offsetX - tx);
        layer.offsetY = TruncClamped(layer.offsetY - ty);
      }
      // A bitmap of another size than the metrics, such as a reduced-resolution result, makes the
      // layers render at a matching custom size instead of their full one.
      const bool fullSize = bitmap->width == metrics.width && bitmap->height == metrics.height;
      // Copied before the block below overwrites `metrics`: this layer is rendered for the old
      // size, and the new one counts from the next layer on.
      const ZPOutputMetrics asked = metrics;
      if (!fullSize) {
        const KWTimeValue at{static_cast<double>(layer.frame), time.rate};
        layer.op->GetOutputMetrics(&metrics, ZPInputParams(at));
      }
      if (!RenderLayer(layer, time, !fullSize, asked, image))
        continue;
    }
    // Read before the move, so that nothing is taken from a moved-from object afterwards.
    KWBitmap* shown = image.bitmap;
    images.push_back(std::move(image));
    generator_->AddSourceLayer(shown, layer.opacity, count, 0, layer.offsetX,
                               layer.offsetY, layer.edgeMode);
  }
}

void ZPBitmapView::BMApplySettings(KWBitmap* bitmap, KWRectT<int32_t>* rect) {
  if (!bitmap)
    return;
  DisplayRamInBitmapKW(bitmap, RamDisplayZP());
  if (!generator_)
    return;
  // Remembered for BMGetTitle, which prints the depth after the zoom.
  bitsPerChannel_ = GetBitsPerChannelKW(bitmap->type);
  // Comes before any setting or layer of this redraw is handed over, so that the generator starts
  // afresh.
  generator_->Reset();

  KWRectT<int32_t> window;
  GetDisplayWindow(&window);
  KWRectT<int32_t> area = window;
  // A usable rectangle limits the redraw, and null means the whole window. An empty one asks for
  // nothing and ends here, unless the window is empty as well, in which case the redraw goes on
  // with the window's rectangle.
  if (rect && rect->width >= 1 && rect->height >= 1)
    area = *rect;
  else if (rect && window.width > 0 && window.height > 0)
    return;

  GetOverlayManager().Clear();
  // Must be worked out before EnsureDisplayBitmap, after which the sizes match and a new bitmap
  // could not be told from an old one.
  const bool made = !(display_ && display_->width == Width() && display_->height == Height());
  // The complement of the background makes the generator's border erasing, which only
  // touches pixels that differ from the background, repaint every border pixel.
  if (!EnsureDisplayBitmap(~GetEnvKW().windowColor.load() & 0xFFFFFFu))
    return;
  // A new bitmap holds nothing of the image yet.
  if (made)
    generator_->RedrawAll();

  const KWTimeValue time = GetShownTime();
  ZPOperator* op = GetDisplayOperator(nullptr);
  SetupGenerator(op);

  // Declared out here so that the layers' bitmaps outlive Generate, which still reads them.
  std::vector<LayerImage> images;
  const std::vector<ZPSourceLayerPlan> plan =
      PlanSourceLayersZP(onionSkin_, overlay_, op, time.value);
  // A single entry is the current image alone, which Generate is given anyway.
  if (plan.size() >= 2)
    AddLayers(plan, bitmap, op, time, images);

  // The update rectangle in bitmap pixels.
  const MLMatrix33& toDoc = GetBitmaptoDocMatrix();
  const double m00 = toDoc.Get(0, 0);
  const double m11 = toDoc.Get(1, 1);
  int32_t left = area.left;
  int32_t top = area.top;
  DoctoBitmapCoords(&left, &top);
  // Adding just under 1 before truncation rounds the size up, so a partly covered pixel is
  // redrawn: 101 at scale 2 gives 50.5 and then 51, while 100 gives exactly 50.
  rect_ = {left, top, TruncClamped(area.width / m00 + 0.99999999),
           TruncClamped(area.height / m11 + 0.99999999)};
  SetTransformation();
  generator_->Generate(bitmap, display_.get(), &rect_);
  DrawCompareRegion(display_.get());
  // The generator is done with the layers, so their bitmaps and cache entries can go before the
  // frame buffer is updated.
  images.clear();

  if (!IsCurrentView())
    return;
  // The view manager needs no test here: IsCurrentView is true only when there is one.
  ZPFrameBufferManager* frameBuffer = ViewManagerZP()->GetFrameBufferManager();
  if (!frameBuffer)
    return;
  KWRectT<int32_t> region = rect_;
  const bool whole = area == window;
  // Rounding up can take the region past the bitmap's edge, so a partial update is cut to the
  // bitmap. A whole one passes null instead of a region.
  if (!whole)
    region.Intersect({0, 0, bitmap->width, bitmap->height});
  frameBuffer->Update(bitmap, whole ? nullptr : &region, m00, m11,
                      dynamicUpdate_ || IsPlaying() ? 1 : 0);
}

void ZPBitmapView::BMClear() {
  if (!display_ || !generator_)
    return;
  // Tested before anything is filled, so a locked pane keeps its last image.
  if (ZPViewPane* pane = GetPane(); pane && pane->GetDrawLock())
    return;
  FillBitmapKW(display_.get(), kKWFillWindowColor);
  generator_->Reset();
  SetupTitle();
  generator_->Draw_Title(display_.get(), nullptr);
  // Everything changed: the next refresh copies the whole bitmap.
  generator_->RedrewBorder(1);
}

// ---- Copy to the pane ----

void ZPBitmapView::Refresh(KWRectT<int32_t>* rect) {
  ZPViewPane* pane = GetPane();
  const int32_t width = Width();
  const int32_t height = Height();
  // After a resize the old bitmap no longer fits the view; nothing is copied until BMApplySettings
  // has made a new one.
  if (!pane || !display_ || display_->width != width || display_->height != height)
    return;

  const ZPGrid* grid = GetGrid();
  const ZPRuler* ruler = GetRuler();
  const ZPGuides* guides = GetGuides();
  const bool aids = (grid && grid->GetShow()) || (ruler && ruler->GetShow()) ||
                    (guides && guides->GetShow());
  int64_t left = 0;
  int64_t top = 0;
  // Right and bottom are the last column and row to copy, not one past them.
  int64_t right = width - 1;
  int64_t bottom = height - 1;
  if ((generator_ && generator_->RedrewBorder()) || aids) {
    // Everything: the border, the title or the aids may have changed anywhere.
    if (generator_)
      generator_->RedrewBorder(0);
  } else {
    KWRectT<int32_t> shown;
    if (!rect) {
      GetDisplayWindow(&shown);
      rect = &shown;
    }
    double l = rect->left;
    double t = rect->top;
    // The sum is taken in double because left + width could overflow 32 bits.
    double r = static_cast<double>(rect->left) + rect->width;
    double b = static_cast<double>(rect->top) + rect->height;
    DoctoViewCoords(&l, &t);
    DoctoViewCoords(&r, &b);
    left = TruncClamped(l);
    top = TruncClamped(t);
    right = TruncClamped(r);
    bottom = TruncClamped(b);
    ZPOverlayManager& overlays = GetOverlayManager();
    KWRectT<int32_t> damage;
    overlays.GetDamage(&damage);
    // Damage is already in view pixels, so it is merged after the conversion: a rectangle ending
    // at 50 and damage from 40 with width 20 give a right edge of 60. It is then cleared so that
    // the next refresh does not copy it again.
    if (damage.width > 0 && damage.height > 0) {
      left = std::min<int64_t>(left, damage.left);
      top = std::min<int64_t>(top, damage.top);
      right = std::max<int64_t>(right, int64_t{damage.left} + damage.width);
      bottom = std::max<int64_t>(bottom, int64_t{damage.top} + damage.height);
      overlays.ClearDamage();
    }
    // The far corner maps onto the pixel after the rectangle: the copy stops at the
    // bitmap's last column and row.
    left = std::max<int64_t>(left, 0);
    top = std::max<int64_t>(top, 0);
    right = std::min<int64_t>(right, width - 1);
    bottom = std::min<int64_t>(bottom, height - 1);
  }
  // Both ends are included, hence the + 1: 0 to 639 is 640 columns. A rectangle wholly outside
  // gives 0 or less; left 700 in a view 640 wide makes 639 - 700 + 1 = -60.
  const int64_t w = right - left + 1;
  const int64_t h = bottom - top + 1;
  if (w <= 0 || h <= 0)
    return;
  KWCDrawInfo* info = pane->DrawBegin();
  if (!info)
    return;
  const auto x = static_cast<int32_t>(left);
  const auto y = static_cast<int32_t>(top);
  // Source and target sizes are equal, so nothing is scaled; the view's own position is added on
  // the target side only.
  StretchBitmapKW(info, display_.get(), x, y, static_cast<int32_t>(w), static_cast<int32_t>(h),
                  Left() + x, Top() + y, static_cast<int32_t>(w), static_cast<int32_t>(h));
  // Each successful DrawBegin is paired with this call; between the two there is no early return.
  pane->DrawEnd(info);
}

// ---- Title ----

void ZPBitmapView::BMGetTitle(const char* text, char* out, int32_t n) const {
  if (!out || n <= 0)
    return;
  std::string title = text ? text : "";
  const auto string = [](int32_t id) {
    const char* s = GetStringKW(id);
    return std::string(s ? s : "");
  };
  const int32_t mode = GetChannelViewMode();
  // The string numbers run in step with the modes, so a mode added in between needs its string at
  // the matching number. A mode out of range adds nothing.
  if (mode >= zpChannelViewNormal && mode <= zpChannelViewInvertedAlpha)
    title += string(5811 + mode);
  // Hundredths of a percent, shown only when not 0.
  const double z = GetZoom() * 100.0 + 0.005;
  // The 0.005 added above rounds to two places: zoom 0.3333 gives 33.335, so 33 and 33, shown as
  // 33.33%. Zoom 1 gives 100.005, whose hundredths truncate to 0, shown as 100%.
  const double whole = std::trunc(z);
  const int32_t hundredths = TruncClamped((z - whole) * 100.0);
  kw::AppendInt(title, TruncClamped(whole));
  if (hundredths != 0) {
    title += '.';
    // Two digits are written one by one to keep the leading zero: 5 hundredths come out as .05.
    title += static_cast<char>('0' + hundredths / 10 % 10);
    title += static_cast<char>('0' + hundredths % 10);
  }
  title += '%';
  // The depth is 0 until BMApplySettings has been given a first bitmap; the title then closes
  // without one.
  if (bitsPerChannel_ == 0) {
    title += ')';
  } else if (bitsPerChannel_ == 32) {
    title += ',';
    title += string(5822);
  } else {
    title += ", ";
    kw::AppendInt(title, bitsPerChannel_);
    title += string(5821);
  }
  // One byte is kept for the terminator: with n = 8 at most 7 bytes of text are copied, and with n
  // = 1 the result is an empty string.
  const size_t length = std::min(title.size(), static_cast<size_t>(n - 1));
  std::memcpy(out, title.data(), length);
  out[length] = '\0';
}
