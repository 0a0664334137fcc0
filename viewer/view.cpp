/*
 * Maps positions between a document, the pane that shows it and a bitmap, and drives zooming,
 * panning, snapping and playback time for one view. Zoom, pan, pixel aspect ratio and the display
 * switches are held by the pane; without one, getters give neutral values and setters do nothing.
 * SetTransformation turns the pane's scale, pan and size plus the content rectangle into a matrix
 * and its inverse, so it has to run after one of those inputs changes. Zoom steps and the wheel go
 * through Update_View_Size, which calls ResizeForZoom, sets the pan, then calls FinishResize;
 * ZoomChanged refreshes the pane title last.
 */
#include "viewer/view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "core/preference_manager.h"
#include "core/services.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "platform/kw/key_section.h"
#include "platform/kw/number_text.h"
#include "render/global_options.h"
#include "render/output_metrics.h"
#include "render/result_desc.h"
#include "render/static_format.h"
#include "tracker/tracker_palette.h"
#include "viewer/grid.h"
#include "viewer/guides.h"
#include "viewer/input_context.h"
#include "viewer/overlay.h"
#include "viewer/ruler.h"
#include "viewer/time_manager.h"
#include "viewer/tool.h"
#include "viewer/tool_manager.h"
#include "viewer/view_key_section.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"
#include "viewer/view_player.h"

namespace {

// The next view's serial number; main thread only.
uint32_t NextViewSerial() {
  static uint32_t next = 0;
  // When the counter wraps to 0 it is stepped once more, so 0 is never handed out as a serial.
  if (++next == 0)
    ++next;
  return next;
}

// Callers divide by the value or build matrices from it, so zero, negatives, infinities and NaN
// are refused together.
bool IsUsableScale(double v) { return std::isfinite(v) && v > 0.0; }

// The document coordinate at the pane's first column (row) on one axis, for a document
// `docSize` wide whose content starts at `contentStart` and is `contentSize` long, panned by
// `pan`, shown at `scale` in a pane `paneSize` long. The display generator draws content that
// starts inside the pane from a whole pixel, its centred place truncated, and content cut at
// the pane's edge from the exact fraction (display/display_generate.cpp); the document is
// placed the same way, or a click would land up to a pixel from the pixel under the pointer.
double PaneCorner(double docSize, double contentStart, double contentSize, double pan,
                  double scale, double paneSize) {
  // The pane's centre shows docSize / 2 - pan, and half the pane's length in document units is
  // taken off it. With a document of 1920, pan 0, scale 0.5 and a pane of 800 this is 960 - 800 =
  // 160.
  const double corner = docSize / 2.0 - pan - paneSize / (2.0 * scale);
  // The small tolerance keeps rounding noise in the product from adding a pixel: 100.00000001
  // counts as 100, not 101.
  const double drawnSize = std::ceil(contentSize * scale - 1e-7);
  // The pane position of the content's first drawn pixel. For content 101 long filling its
  // document at scale 1 in a pane of 200, start is 49.5; it is floored to 49, so the corner
  // returned is -49, where the exact formula gives -49.5.
  const double start =
      scale * (contentStart - docSize / 2.0 + pan) + (scale * contentSize - drawnSize) / 2.0 +
      paneSize / 2.0;
  // The negated comparison is true for NaN as well as for negative values, so content cut at the
  // edge and unusable results both take the exact corner.
  if (!(start >= 0.0) || !std::isfinite(start))
    return corner;
  return contentStart - std::floor(start) / scale;
}

// A double to int32 that is defined for every input: NaN gives 0, the rest is clamped to the
// 32-bit range before truncating toward zero.
int32_t ClampToInt32(double v) {
  // NaN needs its own test because std::clamp would pass it through and the cast to an integer
  // would then be undefined.
  if (std::isnan(v))
    return 0;
  // Both 32-bit limits are exact in a double, so a clamped value can be cast without leaving the
  // range.
  constexpr double kMin = static_cast<double>(std::numeric_limits<int32_t>::min());
  constexpr double kMax = static_cast<double>(std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(std::clamp(v, kMin, kMax));
}

// Applies the two upper rows only, as an affine transform; the bottom row of the matrix is not
// read.
void Apply(const MLMatrix33& m, double* x, double* y) {
  // Both inputs are copied first because *x is overwritten before *y is computed from the old x.
  const double px = *x;
  const double py = *y;
  *x = m.Get(0, 0) * px + m.Get(0, 1) * py + m.Get(0, 2);
  *y = m.Get(1, 0) * px + m.Get(1, 1) * py + m.Get(1, 2);
}

// The integer form computes in doubles and truncates toward zero at the end, so 10.9 becomes 10
// and -0.5 becomes 0. A round trip through a matrix and its inverse can therefore lose a unit.
void Apply(const MLMatrix33& m, int32_t* x, int32_t* y) {
  double dx = *x;
  double dy = *y;
  Apply(m, &dx, &dy);
  *x = ClampToInt32(dx);
  *y = ClampToInt32(dy);
}

bool IsFiniteMatrix(const MLMatrix33& m) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (!std::isfinite(m.Get(r, c)))
        return false;
  return true;
}

// `m` and its inverse into the pair; false (pair unchanged) for a singular or non-finite one.
bool SetInversePair(const MLMatrix33& m, MLMatrix33& forward, MLMatrix33& inverse) {
  if (!IsFiniteMatrix(m))
    return false;
  // The inversion works on a copy, and both finiteness tests come before the first write to the
  // outputs, so the pair can't end up half updated.
  MLMatrix33 inv = m;
  inv.Invert();
  if (!IsFiniteMatrix(inv))
    return false;
  forward = m;
  inverse = inv;
  return true;
}

// One number of a settings line: false when the line has no further token or the token does
// not start with a number (the reader alone would give 0 for it).
bool NextNumber(ZPChunkReader* reader, double* out) {
  std::string token;
  return reader->NextString(token) && kw::ReadDouble(token, *out) != 0;
}

bool NextNumber(ZPChunkReader* reader, int32_t* out) {
  std::string token;
  return reader->NextString(token) && kw::ReadInt(token, *out) != 0;
}

// The pane title written by the zoom commands.
constexpr int32_t kTitleSize = 256;

}  // namespace

// ---- Construction ----

ZPView::ZPView(ZPRouteDesc* route, ZPViewDescriptor* descriptor, ZPViewPane* pane, ZPOperator* op)
    : route_(route ? new (std::nothrow) ZPRouteDesc(*route) : nullptr),
      ownContext_(new ZPInputContext()),
      keySection_(GetViewKeySection()),
      descriptor_(descriptor),
      operator_(op),
      viewOptions_(this, 0),
      serial_(NextViewSerial()),
      overlayManager_(this, 0) {
  // The view's own input context starts with the same key section as keySection_; CopyFrom and
  // SetKeySection keep the two in step later.
  ownContext_->SetKeySection(GetViewKeySection());
  // The constructor does not assign pane_ itself; attaching is left to the pane's SetView.
  if (pane)
    pane->SetView(this);
}

// The copy starts with its own serial, input context and overlay manager, and takes the rest from
// CopyFrom.
ZPView::ZPView(const ZPView& other)
    : ownContext_(new ZPInputContext()),
      keySection_(GetViewKeySection()),
      viewOptions_(this, 0),
      serial_(NextViewSerial()),
      overlayManager_(this, 0) {
  ownContext_->SetKeySection(GetViewKeySection());
  CopyFrom(other);
}

ZPView& ZPView::operator=(const ZPView& other) {
  if (this != &other)
    CopyFrom(other);
  return *this;
}

// Leaves pane_, player_, serial_ and the pending resize as they are, so the target stays in its
// own pane and does not share a player. The route is duplicated rather than shared, and becomes
// null if its allocation fails.
void ZPView::CopyFrom(const ZPView& other) {
  route_.reset(other.route_ ? new (std::nothrow) ZPRouteDesc(*other.route_) : nullptr);
  inputContext_ = other.inputContext_;
  keySection_ = other.keySection_;
  // The own context object is kept; only its key section follows the source.
  ownContext_->SetKeySection(keySection_);
  descriptor_ = other.descriptor_;
  viewFlags_ = other.viewFlags_;
  docToView_ = other.docToView_;
  viewToDoc_ = other.viewToDoc_;
  bitmapToDoc_ = other.bitmapToDoc_;
  docToBitmap_ = other.docToBitmap_;
  operator_ = other.operator_;
  content_ = other.content_;
  originalWidth_ = other.originalWidth_;
  originalHeight_ = other.originalHeight_;
  viewOptions_.SetFlags(other.viewOptions_.GetFlags());
  // Both views now hold the same tool pointers; the destructor deletes such a tool only while the
  // tool manager still finds it.
  moveGuideTool_ = other.moveGuideTool_;
  moveRulerOriginTool_ = other.moveRulerOriginTool_;
  cursorReplaced_ = other.cursorReplaced_;
  savedCursor_ = other.savedCursor_;
  lastToolId_ = other.lastToolId_;
  filmstripStart_ = other.filmstripStart_;
}

ZPView::~ZPView() {
  // A player may hold a pointer back to this view, set in GetPlayer, so it is destroyed while the
  // rest of the view still exists.
  player_.reset();
  ZPViewManager* views = ViewManagerZP();
  if (views)
    views->ClearCurrentLocalView(this);
  // Only the current view deletes its tools and empties the tracker palette; destroying another
  // view leaves both alone.
  if (views && views->GetCurrentView() == this) {
    if (ZPToolManager* tools = ToolManagerZP()) {
      // The loop goes over the addresses of the two members, so each can be set to null after its
      // tool is dealt with.
      for (ZPTool** tool : {&moveGuideTool_, &moveRulerOriginTool_}) {
        // The manager may have deleted it already with the rest of a view's tools.
        if (*tool && tools->FindTool(static_cast<const ZPTool*>(*tool)))
          tools->DeleteTool(*tool);
        *tool = nullptr;
      }
    }
    views->ClearCurrentView(this);
    if (ZPTrackerPalette* tracker = views->GetTrackerPalette())
      tracker->Set_Context(nullptr, 0);
  }
  // The pane may already show another view; it is detached only if it still points to this one.
  if (pane_ && pane_->GetView() == this)
    pane_->SetView(nullptr);
}

// ---- Virtual operations ----

void ZPView::GetPan(double* x, double* y) {
  // Locals hold the result so that a view without a pane reports 0, 0 and the caller may pass null
  // for an axis it doesn't need.
  double px = 0.0;
  double py = 0.0;
  if (pane_)
    pane_->GetPan(&px, &py);
  if (x)
    *x = px;
  if (y)
    *y = py;
}

void ZPView::SetPan(double x, double y) {
  if (!pane_ || !std::isfinite(x) || !std::isfinite(y))
    return;
  // The pan is stored in the pane, and the matrices are rebuilt from it straight afterwards.
  pane_->SetPan(x, y);
  SetTransformation();
}

// The order of the writes is the format: LoadSettings reads zoom, pan, channel, field, the three
// switches, ruler, grid and guides in this same sequence, so a change here needs its counterpart
// there.
int32_t ZPView::SaveSettings(ZPChunkWriter* writer) {
  double px = 0.0;
  double py = 0.0;
  GetPan(&px, &py);
  writer->WriteFloat(GetZoom());
  writer->WriteFloat(px);
  writer->WriteFloat(py);
  writer->WriteLong(GetChannelViewMode());
  writer->WriteLong(GetFieldMode());
  writer->WriteBOOL(GetShowSafeZones() ? 1 : 0);
  writer->WriteBOOL(GetUsePixelAspectRatio() ? 1 : 0);
  writer->WriteBOOL(GetHideOverlays() ? 1 : 0);
  // A view without a pane writes the aids' neutral values, so the line keeps its shape.
  const ZPRuler noRuler;
  const ZPGrid noGrid;
  const ZPGuides noGuides;
  (GetRuler() ? GetRuler() : &noRuler)->SaveSettings(writer);
  (GetGrid() ? GetGrid() : &noGrid)->SaveSettings(writer);
  (GetGuides() ? GetGuides() : &noGuides)->SaveSettings(writer);
  return 1;
}

// Values are applied as they are read, so a return of 0 leaves the earlier ones in effect.
int32_t ZPView::LoadSettings(ZPChunkReader* reader) {
  // Each value is applied only when it was read and makes sense; a missing or unreadable
  // value ends the line (the rest would be read out of place).
  double zoom = 0.0;
  if (!NextNumber(reader, &zoom))
    return 0;
  // A number that can be read but makes no sense is skipped without ending the line; one above
  // MaxZoom is lowered to it.
  if (IsUsableScale(zoom))
    SetZoom(std::min(zoom, MaxZoom()));

  double px = 0.0;
  double py = 0.0;
  if (!NextNumber(reader, &px))
    return 0;
  if (!NextNumber(reader, &py))
    return 0;
  if (std::isfinite(px) && std::isfinite(py))
    SetPan(px, py);

  int32_t channel = 0;
  if (!NextNumber(reader, &channel))
    return 0;
  // The range is checked before the cast, so an unknown number in the file never becomes an enum
  // value and the present mode stays.
  if (channel >= zpChannelViewNormal && channel <= zpChannelViewInvertedAlpha)
    SetChannelViewMode(static_cast<ZPChannelViewMode>(channel));
  int32_t field = 0;
  if (!NextNumber(reader, &field))
    return 0;
  if (field >= 0 && field <= zpFieldViewFrame)
    SetFieldMode(static_cast<ZPFieldViewMode>(field));

  int32_t value = 0;
  if (!reader->NextBool(&value))
    return 0;
  SetShowSafeZones(value != 0);
  if (!reader->NextBool(&value))
    return 0;
  SetUsePixelAspectRatio(value != 0);
  if (!reader->NextBool(&value))
    return 0;
  SetHideOverlays(value != 0);

  int32_t major = 0;
  int32_t minor = 0;
  reader->GetVersion(&major, &minor);
  // Ruler, grid and guides are read only for versions after 3.4: 3.5 and 4.0 pass the test, 3.4
  // doesn't and ends successfully here.
  if (major > 3 || (major == 3 && minor > 4)) {
    // Without a pane the values are read into neutral aids and dropped.
    ZPRuler noRuler;
    ZPGrid noGrid;
    ZPGuides noGuides;
    if (!(GetRuler() ? GetRuler() : &noRuler)->LoadSettings(reader))
      return 0;
    if (!(GetGrid() ? GetGrid() : &noGrid)->LoadSettings(reader))
      return 0;
    if (!(GetGuides() ? GetGuides() : &noGuides)->LoadSettings(reader))
      return 0;
  }
  return 1;
}

// Steps up through 1/n, 1/2, 2/3, 1, 2, 3 and so on. Examples: 0.25 goes to 1/3, 0.5 to 2/3, 2/3
// to 1, and 2.5 to 3.
void ZPView::ZoomIn(double x, double y, int32_t fit) {
  double z = GetZoom();
  if (!IsUsableScale(z))
    z = 1.0;
  const double t = std::trunc(z);
  double next;
  if (t >= 1.0) {
    next = t + 1.0;
  } else {
    // The denominator of the present 1/n zoom. The small addend stops a quotient such as 2.9999999
    // from truncating to 2.
    const double g = std::trunc(1.0 / z + 0.00001);
    if (g == 2.0) {
      next = 2.0 / 3.0;
    } else {
      // Between 1/2 and 1 the denominator g is 1, so n would be 0; it is raised to 1, which makes
      // the next step full size and avoids a division by zero.
      double n = g - 1.0;
      if (n <= 0.0)
        n = 1.0;
      next = 1.0 / n;
    }
  }
  Update_View_Size(std::min(next, MaxZoom()), x, y, fit, 0);
  ZoomChanged();
}

// The way down mirrors ZoomIn: 3 goes to 2, 1 to 2/3, 2/3 to 1/2 and 1/2 to 1/3. The lower limit
// is the reciprocal of MaxZoom.
void ZPView::ZoomOut(double x, double y, int32_t fit) {
  double z = GetZoom();
  if (!IsUsableScale(z))
    z = 1.0;
  const double t = std::trunc(z);
  double next;
  if (t == 1.0)
    next = 2.0 / 3.0;
  else if (t > 1.0)
    next = t - 1.0;
  else
    next = 1.0 / (std::trunc(1.0 / z + 0.00001) + 1.0);
  Update_View_Size(std::max(next, 1.0 / MaxZoom()), x, y, fit, 0);
  ZoomChanged();
}

void ZPView::ZoomToFit(KWRectT<int32_t>* rect) {
  // A null rectangle means the whole content. The given one is clipped in a local copy, so the
  // caller's stays unchanged, and one that misses the content changes nothing.
  KWRectT<int32_t> r = rect ? *rect : content_;
  if (!r.Intersect(content_))
    return;
  // The tighter axis decides: a pane of 800 x 600 and a rectangle of 1600 x 900 give 0.5 and
  // 0.667, so 0.5 is used. Without a pane the sizes are 0 and the check below returns.
  const double zoom =
      std::min({PaneWidth() / r.width, PaneHeight() / r.height, MaxZoom()});
  if (!IsUsableScale(zoom))
    return;
  // Puts the rectangle's centre in the middle of the pane. For a document 1920 wide and a
  // rectangle at 100, 200 wide, the pan is 960 - 100 - 100 = 760, and 960 - 760 = 200 is that
  // centre.
  SetPan(DocWidth() / 2.0 - r.left - r.width / 2.0, DocHeight() / 2.0 - r.top - r.height / 2.0);
  SetZoom(zoom);
  if (pane_)
    pane_->ApplySettings(nullptr);
  ZoomChanged();
}

void ZPView::SetZoomUpdate(double zoom, int32_t fit) {
  if (!IsUsableScale(zoom))
    return;
  // The last argument asks for a pane resize whenever the scaled content fits, whether or not the
  // view is panned. The zoom is not held to MaxZoom on this path.
  ResizeForZoom(zoom, fit, 1);
  ZoomChanged();
}

ZPViewOptions* ZPView::GetViewOptions() { return &viewOptions_; }

void ZPView::GetContentOrigin(double& x, double& y) {
  x = 0.0;
  y = 0.0;
}

ZPOperator* ZPView::GetDisplayOperator(double* frameOffset) {
  if (frameOffset)
    *frameOffset = 0.0;
  return operator_;
}

ChannelHeader* ZPView::GetDisplayOperatorChannel() { return nullptr; }

void ZPView::SetOperator(ZPOperator* op) { operator_ = op; }


void ZPView::AddToolbarGroups() {}

int32_t ZPView::ForceRefreshToolCatalog(ZPView* /*previous*/) { return 0; }

ZPOverlay* ZPView::CreateOverlay() { return new ZPOverlay(this); }


void ZPView::Idle() {}

// Gives an empty title; ZoomChanged relies on this call to fill its buffer, so an override has to
// write at least a terminator.
void ZPView::GetTitle(char* title, int32_t size) {
  if (title && size > 0)
    title[0] = '\0';
}

// Only the size is zeroed; left and top keep what the caller had in them.
void ZPView::GetTitleRect(KWRectT<int32_t>* rect) {
  if (rect) {
    rect->width = 0;
    rect->height = 0;
  }
}

void ZPView::InNewPane() {}

KWNativeBitmap* ZPView::GetDisplayBitmap() { return nullptr; }

void ZPView::ForceRedrawAll() {}


int32_t ZPView::HasContextualMenu() { return 1; }

int32_t ZPView::SupportsLUTs() { return 0; }

void ZPView::Tick(double /*x*/, double /*y*/, uint32_t /*flags*/) {}


int32_t ZPView::MouseUp(double /*x*/, double /*y*/, uint32_t /*flags*/) { return 0; }

int32_t ZPView::MouseWheel(double /*x*/, double /*y*/, double /*dx*/, double dy, uint32_t flags) {
  // Modifier keys and buttons leave the wheel to tools.
  if (flags & 0x60007u)
    return 0;
  // Negative coordinates tell Update_View_Size to keep the centre of what is shown, so the wheel
  // doesn't zoom toward the pointer. The 1 lets the pane resize with the content while the view is
  // unpanned.
  if (dy > 0.0)
    ZoomIn(-1.0, -1.0, 1);
  else
    ZoomOut(-1.0, -1.0, 1);
  return 1;
}

int32_t ZPView::MouseEvent(ZPMouseEvent* /*event*/) { return 0; }

void ZPView::MoveInside(double /*x*/, double /*y*/, uint32_t /*flags*/) {}

void ZPView::MoveOutside(double /*x*/, double /*y*/, uint32_t /*flags*/) {}

void ZPView::Resized() {}

int32_t ZPView::IgnoreActivationClick() { return 0; }

// Only the diagonal and translation entries are written, so the matrices must already hold
// identity values elsewhere.
void ZPView::SetTransformation() {
  double sx = 1.0;
  double sy = 1.0;
  GetScale(&sx, &sy);
  double px = 0.0;
  double py = 0.0;
  GetPan(&px, &py);
  const double x = PaneCorner(DocWidth(), content_.left, content_.width, px, sx, PaneWidth());
  const double y = PaneCorner(DocHeight(), content_.top, content_.height, py, sy, PaneHeight());
  // A zero, negative or non-finite scale or corner would make the matrices singular or
  // poisoned: the previous ones stay.
  if (!IsUsableScale(sx) || !IsUsableScale(sy) || !std::isfinite(x) || !std::isfinite(y) ||
      !std::isfinite(x * sx) || !std::isfinite(y * sy))
    return;
  // The corner maps to pane position 0. With scale 2 and corner 10, document 15 becomes 15 * 2 -
  // 20 = 10, and the inverse gives 10 / 2 + 10 = 15.
  docToView_.Set(0, 0, sx);
  docToView_.Set(0, 2, -x * sx);
  docToView_.Set(1, 1, sy);
  docToView_.Set(1, 2, -y * sy);
  viewToDoc_.Set(0, 0, 1.0 / sx);
  viewToDoc_.Set(0, 2, x);
  viewToDoc_.Set(1, 1, 1.0 / sy);
  viewToDoc_.Set(1, 2, y);
}

// Reports success with the coordinates untouched, so here document and original coordinates are
// the same.
int32_t ZPView::DoctoOriginalCoords(double* /*x*/, double* /*y*/, ZPOperator* /*op*/) { return 1; }

int32_t ZPView::OriginaltoDocCoords(double* /*x*/, double* /*y*/, ZPOperator* /*op*/) { return 1; }

double ZPView::GetFrameOffset(ZPOperator* /*op*/) { return 0.0; }

int32_t ZPView::GetBitmap(KWTimeValue* /*time*/, KWBitmap* /*bitmap*/) { return 0; }

void ZPView::GetOutputMetrics(KWTimeValue* time, ZPOutputMetrics* metrics) {
  if (!metrics)
    return;
  // Without an operator or a time there is nothing to ask, so the caller gets default metrics with
  // the bitmap type filled in.
  if (!operator_ || !time) {
    *metrics = ZPOutputMetrics{};
    metrics->bitmapType = kwBitmapRGBA8;
    return;
  }
  const ZPInputParams params(*time);
  operator_->GetOutputMetrics(metrics, params);
}

bool ZPView::ForceUseViewTimeProperties() { return false; }

bool ZPView::AreGridRulerGuidesSupported() { return false; }

// Both Snap overloads ask this first, so a view snaps only if it overrides this to return true.
bool ZPView::IsGridGuidesSnapSupported() { return false; }

void ZPView::OperatorDeleted(ZPOperator* /*op*/) {}

// ---- Coordinates ----

void ZPView::DoctoViewCoords(double* x, double* y) const { Apply(docToView_, x, y); }
// The reference object is const, but the vector behind it is changed in place.
void ZPView::DoctoViewCoords(const MLVector2Ref& p) const { Apply(docToView_, &p.x(), &p.y()); }
void ZPView::DoctoViewCoords(int32_t* x, int32_t* y) const { Apply(docToView_, x, y); }
void ZPView::ViewtoDocCoords(double* x, double* y) const { Apply(viewToDoc_, x, y); }
void ZPView::ViewtoDocCoords(const MLVector2Ref& p) const { Apply(viewToDoc_, &p.x(), &p.y()); }
void ZPView::ViewtoDocCoords(int32_t* x, int32_t* y) const { Apply(viewToDoc_, x, y); }
void ZPView::DoctoBitmapCoords(double* x, double* y) const { Apply(docToBitmap_, x, y); }
void ZPView::DoctoBitmapCoords(const MLVector2Ref& p) const {
  Apply(docToBitmap_, &p.x(), &p.y());
}
void ZPView::DoctoBitmapCoords(int32_t* x, int32_t* y) const { Apply(docToBitmap_, x, y); }
void ZPView::BitmaptoDocCoords(double* x, double* y) const { Apply(bitmapToDoc_, x, y); }
void ZPView::BitmaptoDocCoords(const MLVector2Ref& p) const {
  Apply(bitmapToDoc_, &p.x(), &p.y());
}
void ZPView::BitmaptoDocCoords(int32_t* x, int32_t* y) const { Apply(bitmapToDoc_, x, y); }

// A null, singular or non-finite matrix returns false and keeps the former pair, so the two bitmap
// matrices remain inverses of each other.
bool ZPView::SetBitmaptoDocMatrix(const MLMatrix33* matrix) {
  return matrix && SetInversePair(*matrix, bitmapToDoc_, docToBitmap_);
}

bool ZPView::SetDoctoBitmapMatrix(const MLMatrix33* matrix) {
  return matrix && SetInversePair(*matrix, docToBitmap_, bitmapToDoc_);
}

// ---- Geometry ----

void ZPView::GetScale(double* sx, double* sy) const {
  double x = 1.0;
  double y = 1.0;
  if (pane_) {
    // The pixel aspect ratio stretches the horizontal axis only: zoom 0.5 with ratio 2 gives sx =
    // 1 and sy = 0.5.
    y = pane_->GetZoom();
    x = y * pane_->GetPixelAspectRatio();
  }
  if (sx)
    *sx = x;
  if (sy)
    *sy = y;
}

// Returns the part of the content that the pane shows, in document units. Update_View_Size takes
// its centre from this, and ResizeForZoom compares it with the whole content.
void ZPView::GetDisplayWindow(KWRectT<int32_t>* rect) {
  if (!rect)
    return;
  double sx = 1.0;
  double sy = 1.0;
  GetScale(&sx, &sy);
  double px = 0.0;
  double py = 0.0;
  GetPan(&px, &py);
  // With no usable scale the division below has no meaning, so the whole content counts as shown.
  if (!IsUsableScale(sx) || !IsUsableScale(sy)) {
    *rect = content_;
    return;
  }
  const double vw = PaneWidth() / sx;
  const double vh = PaneHeight() / sy;
  double x0 = DocWidth() / 2.0 - px - vw / 2.0;
  double y0 = DocHeight() / 2.0 - py - vh / 2.0;
  // The far edge is taken before the near edge is clamped, so space left of the content shortens
  // the result. Document 1920, scale 2, pan 900 and pane 800 give x0 = -140 and x1 = 260; x0 then
  // becomes 0 and the width 260.
  const double x1 = x0 + vw;
  const double y1 = y0 + vh;
  x0 = std::max(x0, static_cast<double>(content_.left));
  y0 = std::max(y0, static_cast<double>(content_.top));
  // Rounding outward counts partly shown columns and rows: 10.5 to 20.2 gives 21 - 10 = 11.
  double w = std::ceil(x1) - std::floor(x0);
  double h = std::ceil(y1) - std::floor(y0);
  w = std::max(std::min(w, static_cast<double>(content_.width)), 0.0);
  h = std::max(std::min(h, static_cast<double>(content_.height)), 0.0);
  // Adding in doubles keeps a large position plus a large size from overflowing 32 bits.
  const double right = static_cast<double>(content_.left) + content_.width;
  const double bottom = static_cast<double>(content_.top) + content_.height;
  // Trims what lies past the content's far edge: x0 = 1660 with width 400 and right = 1920 leaves
  // 260. A window wholly beyond the edge gets 0, not a negative width.
  if (x0 + w > right)
    w = std::max(std::ceil(right - x0), 0.0);
  if (y0 + h > bottom)
    h = std::max(std::ceil(bottom - y0), 0.0);
  rect->left = ClampToInt32(x0);
  rect->top = ClampToInt32(y0);
  rect->width = ClampToInt32(w);
  rect->height = ClampToInt32(h);
}

void ZPView::SetContentSize(int32_t left, int32_t top, int32_t width, int32_t height) {
  // The comparison has to come before content_ is overwritten.
  const bool resized = width != content_.width || height != content_.height;
  content_ = {left, top, width, height};
  if (resized && pane_) {
    // The document's centre moved with its size.
    SetTransformation();
    pane_->Update_ScrollBars();
  }
}

void ZPView::GetOriginalSize(int32_t* width, int32_t* height) const {
  if (width)
    *width = originalWidth_;
  if (height)
    *height = originalHeight_;
}

void ZPView::SetOriginalSize(int32_t width, int32_t height) {
  const bool resized = width != originalWidth_ || height != originalHeight_;
  originalWidth_ = width;
  originalHeight_ = height;
  if (resized && pane_)
    SetTransformation();
}

int32_t ZPView::Width() const { return pane_ ? pane_->GetRect().width : 0; }
int32_t ZPView::Height() const { return pane_ ? pane_->GetRect().height : 0; }
int32_t ZPView::Left() const { return pane_ ? pane_->GetRect().left : 0; }
int32_t ZPView::Top() const { return pane_ ? pane_->GetRect().top : 0; }

double ZPView::GetZoom() const { return pane_ ? pane_->GetZoom() : 1.0; }

// No upper limit is applied here; ZoomIn, ZoomToFit and LoadSettings clamp to MaxZoom before the
// value arrives.
void ZPView::SetZoom(double zoom) {
  if (!pane_ || !IsUsableScale(zoom))
    return;
  pane_->SetZoom(zoom);
  SetTransformation();
}

double ZPView::MaxZoom() {
  const ZPViewManager* views = ViewManagerZP();
  return static_cast<double>(views ? views->MaxZoom() : ZPViewManager::kDefaultMaxZoom);
}

double ZPView::PaneWidth() const { return pane_ ? pane_->GetRect().width : 0.0; }
double ZPView::PaneHeight() const { return pane_ ? pane_->GetRect().height : 0.0; }
// The original size, when not 0, takes precedence over the content's, so the centre used for
// panning can differ from the centre of the content.
double ZPView::DocWidth() const {
  return originalWidth_ != 0 ? originalWidth_ : content_.width;
}
double ZPView::DocHeight() const {
  return originalHeight_ != 0 ? originalHeight_ : content_.height;
}

// ---- Zoom with resizing ----

void ZPView::Update_View_Size(double zoom, double cx, double cy, int32_t fitIfUnpanned,
                              int32_t fitAlways) {
  if (!pane_ || !IsUsableScale(zoom))
    return;
  KWRectT<int32_t> shown;
  // Must be read before ResizeForZoom, since the shown area depends on the zoom about to change.
  GetDisplayWindow(&shown);
  const int32_t resizedTo = ResizeForZoom(zoom, fitIfUnpanned, fitAlways, &shown);
  // A negative coordinate means "keep the present centre" on that axis, so a point left of or
  // above the document's origin cannot be requested.
  if (cx < 0.0)
    cx = shown.left + shown.width / 2.0;
  if (cy < 0.0)
    cy = shown.top + shown.height / 2.0;
  // Centres the chosen point: in a document 1920 wide, a shown area at 760, 400 wide, has its
  // centre at 960, which gives pan 0.
  SetPan(DocWidth() / 2.0 - cx, DocHeight() / 2.0 - cy);
  FinishResize(resizedTo);
}

int32_t ZPView::ResizeForZoom(double zoom, int32_t fitIfUnpanned, int32_t fitAlways,
                              const KWRectT<int32_t>* shownBefore) {
  if (!pane_)
    return 0;
  // A pane that cannot be resized drops both requests; the zoom still changes.
  if (!pane_->IsResizable()) {
    fitIfUnpanned = 0;
    fitAlways = 0;
  }
  // Pane size, pan and shown area are recorded before SetZoom, because the decision below concerns
  // the state before the zoom.
  const int32_t pw = pane_->GetRect().width;
  const int32_t ph = pane_->GetRect().height;
  double px = 0.0;
  double py = 0.0;
  GetPan(&px, &py);
  KWRectT<int32_t> shown;
  if (shownBefore)
    shown = *shownBefore;
  else
    GetDisplayWindow(&shown);

  SetZoom(zoom);
  double sx = 1.0;
  double sy = 1.0;
  GetScale(&sx, &sy);
  const double wd = std::ceil(content_.width * sx);
  const double hd = std::ceil(content_.height * sy);
  // The limits are exclusive: scaled content exactly as wide as the maximum does not fit, and the
  // pane keeps its size.
  const bool fits = wd < pane_->GetMaxWidth() && hd < pane_->GetMaxHeight();
  const bool wholeContent = shown.width == content_.width && shown.height == content_.height;
  int32_t w = pw;
  int32_t h = ph;
  // The first request resizes only if the view was unpanned and showed the whole content, so a
  // pane zoomed into a detail keeps its size. The second needs only that the content fits: 640 x
  // 480 at scale 2 asks for 1280 x 960.
  if ((fitIfUnpanned && px == 0.0 && py == 0.0 && fits && wholeContent) || (fitAlways && fits)) {
    w = ClampToInt32(wd);
    h = ClampToInt32(hd);
  }
  // Stored as members so that FinishResize can use them after the caller has set the pan.
  pendingWidth_ = w;
  pendingHeight_ = h;
  const int32_t resize = (w != pw && h != ph) ? 1 : 0;
  // A caller that passes its own rectangle still has a pan to set and calls FinishResize itself;
  // otherwise the work is completed here.
  if (!shownBefore)
    FinishResize(resize);
  return resize;
}

void ZPView::FinishResize(int32_t resize) {
  if (!pane_)
    return;
  // Resizes to the pending size, or else has the pane apply its settings, so the new zoom and pan
  // reach the pane either way.
  if (resize) {
    pane_->Resize(pendingWidth_, pendingHeight_);
    // The matrices follow the new pane size.
    SetTransformation();
  } else {
    pane_->ApplySettings(nullptr);
  }
}

void ZPView::ZoomChanged() {
  if (!pane_)
    return;
  char title[kTitleSize];
  GetTitle(title, kTitleSize);
  // Forces a terminator in case an override of GetTitle fills the whole buffer; at most 255
  // characters reach the pane.
  title[kTitleSize - 1] = '\0';
  pane_->SetTitle(title);
}

// ---- Pane-held settings ----

double ZPView::GetPixelAspectRatio() const { return pane_ ? pane_->GetPixelAspectRatio() : 1.0; }
void ZPView::SetPixelAspectRatio(double ratio) {
  // The ratio is part of the horizontal scale, so the matrices are rebuilt with it.
  if (pane_ && IsUsableScale(ratio)) {
    pane_->SetPixelAspectRatio(ratio);
    SetTransformation();
  }
}
ZPChannelViewMode ZPView::GetChannelViewMode() const {
  return pane_ ? pane_->GetChannelViewMode() : zpChannelViewNormal;
}
void ZPView::SetChannelViewMode(ZPChannelViewMode mode) {
  if (pane_)
    pane_->SetChannelViewMode(mode);
}
ZPFieldViewMode ZPView::GetFieldMode() const {
  return pane_ ? pane_->GetFieldMode() : ZPFieldViewMode{};
}
void ZPView::SetFieldMode(ZPFieldViewMode mode) {
  if (pane_)
    pane_->SetFieldMode(mode);
}
bool ZPView::GetShowSafeZones() const { return pane_ && pane_->GetShowSafeZones(); }
void ZPView::SetShowSafeZones(bool on) {
  if (pane_)
    pane_->SetShowSafeZones(on);
}
bool ZPView::GetHideOverlays() const { return pane_ && pane_->GetHideOverlays(); }
void ZPView::SetHideOverlays(bool on) {
  if (pane_)
    pane_->SetHideOverlays(on);
}
bool ZPView::GetUsePixelAspectRatio() const { return pane_ && pane_->GetUsePixelAspectRatio(); }
void ZPView::SetUsePixelAspectRatio(bool on) {
  if (pane_)
    pane_->SetUsePixelAspectRatio(on);
}
int32_t ZPView::GetLut() const { return pane_ ? pane_->GetLut() : 0; }
void ZPView::SetLut(int32_t lut) {
  if (pane_)
    pane_->SetLut(lut);
}
BitDepthParams* ZPView::GetLutParams() const { return pane_ ? pane_->GetLutParams() : nullptr; }
void ZPView::SetCursor(uint32_t cursor) {
  if (pane_)
    pane_->SetCursor(cursor);
}
uint32_t ZPView::GetCursor() const { return pane_ ? pane_->GetCursor() : 0; }
void ZPView::SetLastZoomPan(double zoom, double x, double y) {
  if (pane_)
    pane_->SetLastZoomPan(zoom, x, y);
}
void ZPView::GetLastZoomPan(double* zoom, double* x, double* y) const {
  // Defaults for a view without a pane: zoom 1 and no pan.
  double z = 1.0;
  double px = 0.0;
  double py = 0.0;
  if (pane_)
    pane_->GetLastZoomPan(&z, &px, &py);
  if (zoom)
    *zoom = z;
  if (x)
    *x = px;
  if (y)
    *y = py;
}
ZPGrid* ZPView::GetGrid() const { return pane_ ? pane_->GetGrid() : nullptr; }
ZPRuler* ZPView::GetRuler() const { return pane_ ? pane_->GetRuler() : nullptr; }
ZPGuides* ZPView::GetGuides() const { return pane_ ? pane_->GetGuides() : nullptr; }

// A context set in inputContext_ takes precedence; the view's own one is the fallback. The
// destructor does not delete the former.
ZPInputContext* ZPView::GetInputContext() const {
  return inputContext_ ? inputContext_ : ownContext_.get();
}

KWKeySection* ZPView::GetKeySection() const { return keySection_; }


void ZPView::SetKeySection(KWKeySection* section) {
  // Null restores the shared view section, so keySection_ is not cleared by this call. A context
  // in inputContext_ is not touched.
  keySection_ = section ? section : GetViewKeySection();
  ownContext_->SetKeySection(keySection_);
}

// ---- Playback and time ----

ZPViewPlayer* ZPView::GetPlayer() {
  // The player is made on first use and owned by the view. If CreatePlayer returns null, the next
  // call tries again.
  if (!player_) {
    player_.reset(CreatePlayer());
    // A player made without its view plays this one.
    if (player_ && !player_->GetView())
      player_->SetView(this);
  }
  return player_.get();
}

int32_t ZPView::IsPlaying() {
  // Asking goes through GetPlayer, so this query can create the player.
  ZPViewPlayer* player = GetPlayer();
  return player && player->IsPlaying() ? 1 : 0;
}

int32_t ZPView::GetTimeProperties(double* rate, uint32_t* frameCount) {
  ZPViewPlayer* player = GetPlayer();
  return player ? player->GetTimeProperties(rate, frameCount) : 0;
}

double ZPView::GetCurrentFrame() {
  // Reads player_ directly, so asking for the frame does not create a player. A running player
  // comes first, then the route, then the time manager, and 0 if there is none.
  if (player_ && player_->IsPlaying())
    return player_->GetPlayFrame();
  if (route_)
    return route_->GetCurrentFrame();
  if (ZPTimeManager* time = TimeManagerZP()) {
    KWTimeValue now{0.0, 0.0};
    time->GetTime(&now);
    return now.value;
  }
  return 0.0;
}

bool ZPView::DisplayWireframe() {
  // A stopped view shows the wireframe regardless of preferences; the preference bit counts only
  // during playback, and missing preferences mean no.
  if (!IsPlaying())
    return true;
  const ZPPreferenceManager* prefs = PreferenceManagerZP();
  return prefs && prefs->BehaviorFlags && (*prefs->BehaviorFlags & kPrefShowWireframePlay);
}

// ---- Requests ----

void ZPView::SetupResultDesc(ZPResultDesc& desc, ZPOperator* op, double frameOffset,
                             int32_t withSelection) {
  if (!op)
    return;
  KWTimeValue time{0.0, 0.0};
  if (route_) {
    time = {route_->GetCurrentFrame() + frameOffset, route_->GetFrameRate()};
  } else if (ZPTimeManager* manager = TimeManagerZP()) {
    manager->GetTime(&time);
  }
  // Playback replaces the frame but keeps the rate found above. IsPlaying returns 1 only with an
  // existing player, so player_ can be dereferenced here.
  if (IsPlaying())
    time.value = frameOffset + player_->GetPlayFrame();
  desc.SetTimeValue(time);
  const ZPFieldViewMode field = GetFieldMode();
  // The operator's static format is queried only in these field modes; otherwise the field order
  // is left unset.
  if (field == zpFieldViewField1 || field == zpFieldViewField2 || field == zpFieldViewFrame) {
    ZPStaticFormat format;
    op->GetStaticFormat(&format);
    desc.SetFieldOrder(format.fieldOrder);
  }
  desc.SetGlobalOptionsToUse(UIRenderQualityZP());
  ZPViewOptions* options = GetViewOptions();
  if (options && options->GetOptionsHandle() != 0)
    desc.SetViewOptions(options);
  desc.RequestBitmapPacket();
  const ZPViewManager* views = ViewManagerZP();
  // The selection is requested only for the current view, even when the caller asks for it.
  if (withSelection && views && views->GetCurrentView() == this)
    desc.RequestSelectionPacket();
}

// ---- Snapping ----

bool ZPView::Snap(double& x, double& y) {
  if (!IsGridGuidesSnapSupported())
    return false;
  // Guides go before the grid: the grid is tried only when no shown, snapping guide has taken the
  // point.
  const ZPGuides* guides = GetGuides();
  if (guides && guides->GetShow() && guides->IsSnapped() && guides->Snap(x, y))
    return true;
  const ZPGrid* grid = GetGrid();
  if (grid && grid->GetShow() && grid->IsSnapped())
    return grid->Snap(x, y);
  return false;
}

// Adjusts the offset of a whole set of points so that the nearest target is met, choosing the
// smallest correction on each axis separately. The offsets stay unchanged when it returns false.
bool ZPView::Snap(const std::vector<MLVector2>& points, double& dx, double& dy) {
  if (!IsGridGuidesSnapSupported())
    return false;
  const ZPGuides* guides = GetGuides();
  const ZPGrid* grid = GetGrid();
  const bool guidesSnap = guides && guides->GetShow() && guides->IsSnapped();
  const bool gridSnap = grid && grid->GetShow() && grid->IsSnapped();
  if (!guidesSnap && !gridSnap)
    return false;
  // The largest double marks "no correction yet", so the first real correction is smaller and
  // replaces it.
  constexpr double kNone = std::numeric_limits<double>::max();
  double bestX = kNone;
  double bestY = kNone;
  for (const MLVector2& p : points) {
    double qx = p.x() + dx;
    double qy = p.y() + dy;
    if (!Snap(qx, qy))
      continue;
    // A point already on its snap target is no correction.
    const double ex = qx - p.x() - dx;
    const double ey = qy - p.y() - dy;
    // With dx = 3 and points at 10 and 50, targets at 15 and 52 give corrections of 2 and -1; -1
    // is smaller, so dx ends as 2. A zero would beat them both and block the move.
    if (ex != 0.0 && std::fabs(ex) < std::fabs(bestX))
      bestX = ex;
    if (ey != 0.0 && std::fabs(ey) < std::fabs(bestY))
      bestY = ey;
  }
  if (bestX != kNone)
    dx += bestX;
  if (bestY != kNone)
    dy += bestY;
  // Also false when the points tried already lie on their targets, since no correction was found.
  return bestX != kNone || bestY != kNone;
}
