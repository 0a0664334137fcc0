/*
 * Paints the timeline's time area into an off-screen bitmap and copies it to the screen. OnCreate
 * sizes the bitmap and the cursor's save areas, and drawing does nothing until they exist. A full
 * redraw runs DrawAll, which layers background, graph or time bars, waveform, cursor, rubber band
 * and feedback text. When only the time changes, QuickDrawTimeline lifts the cursor off with the
 * pixels saved beneath it, draws it at the new place and copies two narrow strips. Scroll, zoom,
 * selection and colours live in the shared Timeline, which points back to the gadget while it is
 * open.
 */
#include "timeline/timeline_gadget.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <string>

#include "channels/channel_base.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "channels/expression.h"
#include "channels/marker_list.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "display/line_drawing.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/typed_number.h"
#include "platform/kw/timecode.h"
#include "platform/kwclass/kw_string.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "platform/media/audio_output.h"
#include "render/audio.h"
#include "timeline/action_handler.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/rubber_band.h"
#include "timeline/timeline.h"
#include "timeline/timeline_edit.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_input_context.h"
#include "viewer/time_manager.h"

namespace {

// Doubles become ints only through here: NaN and values beyond 32 bits would be undefined.
int32_t ToInt(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t RoundInt(double value) { return ToInt(std::round(value)); }

// The bounds sit a little inside the 64-bit range, which ends near 9.22e18, so the cast below
// cannot overflow.
int64_t ToInt64(double value) {
  if (!(value == value)) return 0;
  if (value >= 9.2e18) return INT64_MAX;
  if (value <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(value);
}

// The cursor handle: 0 leaves the pixel, 1 .. 4 are colour-table entries 21, 23, 16 and 10.
constexpr int32_t kHandleWidth = 13;
constexpr int32_t kHandleHeight = 8;
// The tip in the last row is in column 6, the middle of 13, which is why the drawing code places
// the handle at x - 6.
constexpr uint8_t kHandle[kHandleHeight][kHandleWidth] = {
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1},
    {0, 1, 2, 3, 3, 3, 3, 3, 3, 3, 4, 1, 0}, {0, 0, 1, 2, 3, 3, 3, 3, 3, 4, 1, 0, 0},
    {0, 0, 0, 1, 2, 3, 3, 3, 4, 1, 0, 0, 0}, {0, 0, 0, 0, 1, 2, 3, 4, 1, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 1, 4, 1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}};
// Indexed by the cell value; element 0 is only a placeholder, since cells of 0 are not painted.
constexpr int32_t kHandleEntries[5] = {0, 21, 23, 16, 10};

// The frame around the time area (the list beside it has the same), and the cursor line's grey
// outside time.
constexpr int32_t kFrameInset = 2;
constexpr uint32_t kCursorGrey = 0x777777;
constexpr uint32_t kWaveColour = 0x00AAAA;
constexpr uint32_t kScrubColour = 0xFFFF00;

// An empty list leads straight to the end sentinel, recognised by its null ln_Succ.
ChannelData* FirstKey(const ChannelHeader* channel) {
  MinNode* node = channel->keys.lh_Head.ln_Succ;
  return node->ln_Succ != nullptr ? static_cast<ChannelData*>(node) : nullptr;
}

// A row's map from its own frames to the timeline's, read once for all its keys.
struct RowMapping {
  // A linear map that starts as the identity. With scale 2 and offset 10, row frame 5 lands on
  // timeline frame 20.
  double offset = 0.0;
  double scale = 1.0;
  explicit RowMapping(ZPFoldEntry* entry) { GetEntryTimeMapping(entry, &offset, &scale); }
  double operator()(double frame) const { return scale * frame + offset; }
};

int32_t UserTimeUnits() {
  const ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
  // Timecode is the default when the preferences or this setting are not there.
  if (prefs == nullptr || prefs->TimeUnits == nullptr) return kTimeUnitsTimecode;
  return *prefs->TimeUnits;
}

bool KeySelected(Timeline* timeline, ChannelHeader* channel, ChannelData* key) {
  return TLFindSelectionNode(timeline, channel, key, TimelineSelectionNode::kKey) != nullptr;
}

// Copies one pixel's bytes between two bitmaps of one depth.
void CopyPixel(const KWNativeBitmap* from, int32_t fx, int32_t fy, KWNativeBitmap* to, int32_t tx,
               int32_t ty) {
  // Both bitmaps must share a depth, because the byte count comes from the source alone;
  // handleSave_ is allocated with the depth of bitmap_ for this reason.
  const int32_t bytes = NativePixelBytesKW(from->depth);
  std::memcpy(NativePixelAddressKW(to, tx, ty), NativePixelAddressKW(from, fx, fy), bytes);
}

}  // namespace

TLTimelineGadget::TLTimelineGadget(KWCPalette* palette, uint32_t id, Timeline* timeline)
    : KWCGadget(palette, id), timeline_(timeline) {}

TLTimelineGadget::~TLTimelineGadget() {
  FreeDrawing();
  // Clears the back pointers only if they still name this gadget and its item, so that a gadget
  // created later keeps its own registration.
  if (timeline_ != nullptr && timeline_->gadget == this) timeline_->gadget = nullptr;
  if (timeline_ != nullptr && timeline_->gadgetItem == GetItem()) timeline_->gadgetItem = nullptr;
}

int32_t& TLTimelineGadget::RememberedTimeBased() {
  // Shared by all gadgets and kept when one closes. The -1 equals neither time base, so the first
  // graph drawn is fitted to the view.
  static int32_t remembered = -1;
  return remembered;
}

ZPFoldEntryListGad* TLTimelineGadget::GetFoldEntryListGad() const {
  return timeline_ != nullptr ? timeline_->rowsGadget : nullptr;
}

// Also serves as the reset before a new allocation and after a failed one. Clearing cursorDrawn_
// matters: RemoveTimeCursor would otherwise restore from buffers that are gone.
void TLTimelineGadget::FreeDrawing() {
  FreeNativeBitmapKW(bitmap_);
  bitmap_ = nullptr;
  FreeNativeBitmapKW(handleSave_);
  handleSave_ = nullptr;
  cursorStore_.reset();
  cursorDrawn_ = false;
}

int32_t TLTimelineGadget::OnSetup(KWCustomEvent* event) {
  if (timeline_ == nullptr) return 1;
  timeline_->curveColour = GetColorKW(kKWPenLightText);
  timeline_->gadgetItem = event != nullptr ? event->item : GetItem();
  return 1;
}

int32_t TLTimelineGadget::OnCreate(KWCustomEvent* event) {
  if (timeline_ == nullptr) return 0;
  timeline_->gadget = this;
  // Fills in defaults only while both colours are still 0, so colours that have been set already
  // survive the gadget being created again.
  if (timeline_->rowColour == 0 && timeline_->altRowColour == 0) {
    timeline_->rowColour = GetColorKW(kKWPenWindowBackground);
    timeline_->altRowColour = ShadeColorKW(timeline_->rowColour, 1.1);
  }
  // A starting value from the font, used when the list offers no row height of its own.
  timeline_->rowHeight = CharHeightKW() + 2;
  // Rows side by side line up: the row height and the first row's top come from the list.
  if (ZPFoldEntryListGad* rows = timeline_->rowsGadget) {
    if (rows->GetRowHeight() > 0) timeline_->rowHeight = rows->GetRowHeight();
    const KWItem* own = GetItem();
    const KWItem* list = rows->GetItem();
    // Converts the list's first row into this gadget's coordinates: a list at 40 with its rows
    // starting 22 lower, beside a gadget at 40, gives a margin of 22.
    if (own != nullptr && list != nullptr)
      timeline_->topMargin = list->top + rows->GetRowOrigin() - own->top;
  }
  timeline_->timeAreaLeft = 0;
  // Must be read before CreateBitmaps, which overwrites timeAreaWidth with the new width.
  const int32_t oldWidth = timeline_->timeAreaWidth;
  const int32_t width = GetWidth() - 2 * timeline_->leftMargin;
  // The bitmap reaches the frame's lower edge; what lies above the frame's top is clipped.
  const int32_t height = std::max(1, GetHeight() - kFrameInset - timeline_->topMargin);
  // OnDestroy also takes back the timeline's pointer to this gadget, which was set at the top.
  if (!CreateBitmaps(SuggestedDepthKW(), width, height)) {
    OnDestroy(event);
    return 0;
  }
  // A resize from 400 to 800 pixels zooms by 2. An old width of 0 means there was no view yet to
  // scale.
  if (oldWidth != 0 && oldWidth != width) {
    TLZoom(timeline_, static_cast<double>(width) / oldWidth, 0);
    UpdateGraphSlider(timeline_);
  }
  // The first time the time area has a width, the view fits the workspace.
  timeline_->UpdateMinMaxFrameOnNewWorkspace();
  return 1;
}

// Either everything is allocated or nothing is kept, so a non-null bitmap_ implies that both
// cursor save areas exist.
int32_t TLTimelineGadget::CreateBitmaps(int32_t depth, int32_t width, int32_t height) {
  FreeDrawing();
  if (timeline_ == nullptr) return 0;
  bitmap_ = AllocNativeBitmapKW(depth, width, height);
  handleSave_ = bitmap_ != nullptr
                    ? AllocNativeBitmapKW(bitmap_->depth, kHandleWidth, kHandleHeight)
                    : nullptr;
  // One int per pixel of the cursor's vertical line, with room to spare. The nothrow form reports
  // failure as null, which the test below catches with the others.
  if (bitmap_ != nullptr)
    cursorStore_.reset(new (std::nothrow) int32_t[static_cast<size_t>(height) + 1]);
  if (bitmap_ == nullptr || handleSave_ == nullptr || cursorStore_ == nullptr) {
    FreeDrawing();
    return 0;
  }
  // The time area spans the bitmap: EndFrame and the zoom's clamp then agree.
  timeline_->timeAreaLeft = 0;
  timeline_->timeAreaWidth = width;
  // Published for code that works without the gadget's bitmap, such as the vertical scrub in
  // TLScrubTime.
  timeline_->bitmapHeight = height;
  FillBitmapKW(bitmap_, timeline_->rowColour);
  return 1;
}

int32_t TLTimelineGadget::OnDestroy(KWCustomEvent* /*event*/) {
  FreeDrawing();
  cursorX_ = 0;
  if (timeline_ != nullptr) {
    // The graph's drawn keys belong to the picture being thrown away.
    TLClearGraphKeyList(timeline_);
    if (timeline_->gadget == this) timeline_->gadget = nullptr;
  }
  return 1;
}


int32_t TLTimelineGadget::OnRedraw(int32_t full, int32_t /*disabled*/) {
  KWItem* item = GetItem();
  if (timeline_ == nullptr || item == nullptr || item->bitmap == nullptr) return 1;
  // Frame and colours are redone only on a full redraw; other redraws go straight to the bitmap.
  if (full) {
    const uint32_t colour = GetColorKW(kKWPenWindowBackground);
    const uint32_t alternate = ShadeColorKW(colour, 1.1);
    // Hands the same two shades to the palette's handler, so the colours used there stay in step
    // with the rows drawn here.
    if (auto* handler = dynamic_cast<TLActionHandler*>(GetPalette()))
      handler->SetRowColors(colour, alternate);
    timeline_->rowColour = colour;
    timeline_->altRowColour = alternate;
    KWCDrawInfo frame(item);
    DrawIShineBorderKW(&frame, 0, 0, GetWidth(), GetHeight());
    // With an inset of 2 this rectangle lies one pixel inside the border, on the last pixels the
    // bitmap copy does not cover.
    frame.FrameRect(kFrameInset - 1, kFrameInset - 1, GetWidth() - 2 * (kFrameInset - 1),
                    GetHeight() - 2 * (kFrameInset - 1), ShadeColorKW(colour, 0.5));
    if (TimelineInputContext* context = timeline_->GetInputContext()) context->RefreshHilite();
  }
  if (bitmap_ == nullptr || timeline_->rowsGadget == nullptr) return 1;
  DrawAll();
  KWCDrawInfo info(item);
  // topMargin can place the bitmap's top above the frame; the clip keeps the copy from painting
  // over the border.
  info.SetClip(timeline_->leftMargin, kFrameInset, bitmap_->width, GetHeight() - 2 * kFrameInset);
  info.CopyBitmap(bitmap_, timeline_->leftMargin, timeline_->topMargin);
  return 1;
}

void TLTimelineGadget::DrawAll() {
  if (timeline_ == nullptr || bitmap_ == nullptr || timeline_->rowsGadget == nullptr) return;
  // The drawing is made for screen depths; an 8-bit bitmap is left as it is.
  if (NativePixelBytesKW(bitmap_->depth) == 0) return;
  // The picture is about to be painted anew, so pixels saved under the old cursor no longer apply
  // and must not be put back.
  cursorDrawn_ = false;
  timeline_->UpdateCurrentFrame();
  SetMinMaxFrames(timeline_);
  if (timeline_->IsGraphView()) {
    const int32_t timeBased = timeline_->IsTimeBased();
    // Switching between time-based and normalised time changes the horizontal range altogether, so
    // the graph is fitted again, once per switch.
    if (timeBased != RememberedTimeBased()) {
      timeline_->UpdateCurrentFrame();
      TLZoomToFit(timeline_, 0, 0);
      RememberedTimeBased() = timeBased;
    }
    TLAutoFitYAxis(timeline_);
    DrawCurveBackground();
    DrawGraph();
  } else {
    const int32_t rowHeight = std::max(1, timeline_->rowHeight);
    const int32_t rows = timeline_->rowsGadget->GetVisibleRows();
    // Without visible rows the loop paints nothing, and the previous picture would show through.
    if (rows <= 0) FillBand(0, 0, bitmap_->width, bitmap_->height, timeline_->rowColour);
    for (int32_t i = 0; i < rows; ++i)
      FillBand(0, i * rowHeight, bitmap_->width, rowHeight,
               (i & 1) ? timeline_->altRowColour : timeline_->rowColour);
    // The strip at the bottom carries the ruler's labels, so it takes the plain row colour
    // whatever band falls there.
    FillBand(0, bitmap_->height - rowHeight, bitmap_->width, rowHeight, timeline_->rowColour);
    DrawTimebars();
  }
  // The order matters: the cursor saves the pixels it covers, so the waveform has to be there
  // first, or lifting the cursor would erase a piece of it.
  DrawWaveform();
  DrawTimeCursor();
  if (rubberBand_ != nullptr) rubberBand_->Draw(*this);
  if (feedbackShown_) DrawFeedback(feedbackX_, feedbackY_, feedbackHit_);
}

void TLTimelineGadget::DrawCurveBackground() {
  if (bitmap_ != nullptr && timeline_ != nullptr)
    FillBand(0, 0, bitmap_->width, bitmap_->height, timeline_->rowColour);
}

void TLTimelineGadget::DrawCurveOverlay() {}

// ---- Primitives ----

void TLTimelineGadget::SpacedLine(double x1, double y1, double x2, double y2, int32_t spacing,
                                  uint32_t colour) {
  if (bitmap_ == nullptr) return;
  // Clipping happens while the coordinates are still doubles. At high zoom an end can lie far
  // outside the 32-bit range, and converting first would bend the line.
  if (!ClipLineToRectZP(&x1, &y1, &x2, &y2, 0, 0, bitmap_->width - 1, bitmap_->height - 1))
    return;
  DrawNativeSpacedLineZP(bitmap_, ToInt(x1), ToInt(y1), ToInt(x2), ToInt(y2), spacing, colour);
}

void TLTimelineGadget::TimeAreaLine(double x1, double y1, double x2, double y2, int32_t spacing,
                                    uint32_t colour) {
  if (bitmap_ == nullptr || timeline_ == nullptr) return;
  // Leaves the first and last column of the time area free, one pixel tighter on each side than
  // SpacedLine.
  if (!ClipLineToRectZP(&x1, &y1, &x2, &y2, timeline_->timeAreaLeft + 1, 0, bitmap_->width - 2,
                        bitmap_->height - 1))
    return;
  DrawNativeSpacedLineZP(bitmap_, ToInt(x1), ToInt(y1), ToInt(x2), ToInt(y2), spacing, colour);
}

// An outline of 7 by 7 pixels centred on the key. Each side is clipped on its own, so a box at the
// edge is cut, not dropped.
void TLTimelineGadget::KeyBox(int32_t x, int32_t y, uint32_t colour) {
  TimeAreaLine(x - 3, y - 3, x + 3, y - 3, 0, colour);
  TimeAreaLine(x + 3, y - 3, x + 3, y + 3, 0, colour);
  TimeAreaLine(x - 3, y + 3, x + 3, y + 3, 0, colour);
  TimeAreaLine(x - 3, y - 3, x - 3, y + 3, 0, colour);
}

void TLTimelineGadget::FilledKeyBox(int32_t x, int32_t y, uint32_t colour) {
  // Seven rows of seven pixels, the same extent as KeyBox.
  for (int32_t row = y - 3; row <= y + 3; ++row) TimeAreaLine(x - 3, row, x + 3, row, 0, colour);
}

void TLTimelineGadget::TangentHandle(int32_t x, int32_t y, uint32_t colour) {
  // Half widths per row: the rows are 1, 3, 5, 3 and 1 pixels wide and form a small diamond around
  // the point.
  static constexpr int32_t kHalf[5] = {0, 1, 2, 1, 0};
  for (int32_t i = 0; i < 5; ++i)
    SpacedLine(x - kHalf[i], y - 2 + i, x + kHalf[i], y - 2 + i, 0, colour);
}

// Written straight into the rows: the background of every redraw is most of its pixels.
void TLTimelineGadget::FillBand(int32_t x, int32_t y, int32_t width, int32_t height,
                                uint32_t colour) {
  if (bitmap_ == nullptr || NativePixelBytesKW(bitmap_->depth) == 0) return;
  const int32_t left = std::max(x, 0);
  const int32_t top = std::max(y, 0);
  // Added in 64 bits, because x + width can pass the 32-bit limit for a band that starts far to
  // the right.
  const int32_t right = static_cast<int32_t>(std::min<int64_t>(int64_t{x} + width, bitmap_->width));
  const int32_t bottom =
      static_cast<int32_t>(std::min<int64_t>(int64_t{y} + height, bitmap_->height));
  if (left >= right || top >= bottom) return;
  // Resolved once, so the pixel loop works with a plain colour value.
  const uint32_t rgb = ResolveColorKW(colour) & 0xFFFFFFu;
  // The first row's pixels are set one by one in the bitmap's own format, the other rows copy it.
  for (int32_t px = left; px < right; ++px) SetNativePixelKW(bitmap_, px, top, rgb);
  // Copies only the visible width: 100 pixels of 4 bytes make 400 bytes a row, whatever the
  // bitmap's row stride.
  const size_t bytes = static_cast<size_t>(right - left) * NativePixelBytesKW(bitmap_->depth);
  const uint8_t* first = NativePixelAddressKW(bitmap_, left, top);
  for (int32_t py = top + 1; py < bottom; ++py)
    std::memcpy(NativePixelAddressKW(bitmap_, left, py), first, bytes);
}

void TLTimelineGadget::DottedRect(int32_t x, int32_t y, int32_t width, int32_t height,
                                  int32_t spacing, uint32_t colour) {
  // The far edges are inclusive: x 10 and width 5 end at 14.
  const int32_t right = x + width - 1;
  const int32_t bottom = y + height - 1;
  // A side is drawn only if it is longer than one pixel. The four run in one direction around the
  // rectangle, each starting where the last ended.
  if (width > 1) SpacedLine(x, y, right, y, spacing, colour);
  if (height > 1) SpacedLine(right, y, right, bottom, spacing, colour);
  if (width > 1) SpacedLine(right, bottom, x, bottom, spacing, colour);
  if (height > 1) SpacedLine(x, bottom, x, y, spacing, colour);
}

void TLTimelineGadget::DrawText(int32_t x, int32_t y, const char* text, uint32_t pen,
                                bool noClamp) {
  if (bitmap_ == nullptr || timeline_ == nullptr || text == nullptr) return;
  KWCDrawInfo info(bitmap_);
  if (!noClamp) {
    const int32_t width = info.TextWidth(text);
    const int32_t height = info.CharHeight();
    // The left limit is applied last, so text wider than the bitmap keeps its beginning visible
    // and loses its end.
    x = std::max(timeline_->timeAreaLeft, std::min(x, bitmap_->width - width));
    // Keeps two text heights free below: a bitmap 200 high with characters 12 high limits y to
    // 176.
    y = std::max(0, std::min(y, bitmap_->height - 2 * height));
  }
  info.DrawText(x, y, text, pen);
}

void TLTimelineGadget::DrawBevel(int32_t x, int32_t y, int32_t width, int32_t height,
                                 uint32_t colour, bool media) {
  if (bitmap_ == nullptr || NativePixelBytesKW(bitmap_->depth) == 0 || width <= 0 ||
      height <= 0)
    return;
  KWCDrawInfo info(bitmap_);
  info.SetClip(timeline_->timeAreaLeft, 0, bitmap_->width - timeline_->timeAreaLeft,
               bitmap_->height);
  // The dark outline goes first and the inside is filled by height: 3 leaves room for the
  // highlight only, 4 adds the shadow line, and from 5 there is a body between them. At height 10
  // the body is 6 high.
  info.FrameRect(x, y, width, height, ShadeColorKW(colour, 0.1));
  if (width - 2 < 1 || height < 3) return;
  info.FillRect(x + 1, y + 1, width - 2, 1, ShadeColorKW(colour, 1.3));
  if (height > 4)
    info.FillRect(x + 1, y + 2, width - 2, height - 4, media ? ShadeColorKW(colour, 0.7) : colour);
  if (height > 3) info.FillRect(x + 1, y + height - 2, width - 2, 1, ShadeColorKW(colour, 0.647));
}

// ---- Time bars ----

void TLTimelineGadget::DrawTimebars() {
  ZPFoldEntryListGad* rowsGadget = GetFoldEntryListGad();
  ZPFoldEntryListManager* manager = timeline_->GetListManager();
  // Drawn before the rows so that bars and keys cover the grid lines.
  DrawRuler(ShadeColorKW(timeline_->rowColour, 0.5));
  if (rowsGadget == nullptr || manager == nullptr) return;
  // Selections are highlighted only while the timeline has the input context.
  const bool active = timeline_->IsInputContextActive() != 0;
  const int32_t rowHeight = timeline_->rowHeight;
  const int32_t top = rowsGadget->TopEntry();
  const int32_t rows = rowsGadget->GetVisibleRows();
  auto* handler = dynamic_cast<TLActionHandler*>(GetPalette());
  const uint32_t face = ShadeColorKW(timeline_->rowColour, 1.7);
  const uint32_t unavailableColour = ShadeColorKW(timeline_->rowColour, 1.2);
  const uint32_t selectedColour = GetColorKW(kKWPenHilight);
  for (int32_t i = 0; i < rows; ++i) {
    ZPFoldEntry* entry = manager->GetEntry(top + i);
    ChannelHeader* channel = entry != nullptr ? entry->GetChannel() : nullptr;
    // Normalised-time channels have no position on a time axis, so their rows stay empty here.
    if (channel == nullptr || channel->IsNormalizedTime()) continue;
    // The bar leaves one pixel free above and below, which keeps neighbouring rows apart.
    const int32_t rowTop = i * rowHeight + 1;
    const int32_t h = rowHeight - 2;
    const int32_t keyY = i * rowHeight + kTLKeyLineOffset;
    const RowMapping map(entry);
    // Row frames pass through the row's map before the view's scroll and zoom are applied.
    auto xOf = [&](double frame) { return RoundInt(frame_to_pixel(timeline_, map(frame))); };
    TrimInfo trim;
    if (TLRowTrimInfo(entry, &trim)) {
      const int32_t xIn = xOf(trim.layerIn);
      // layerOut is the last frame inside the bar, so the end is the mapped start of the next
      // frame less one. With scale 2 and layerOut 10 that is 21, where mapping 10 itself would
      // give 20 and lose a timeline frame.
      const int32_t w = RoundInt(frame_to_pixel(timeline_, map(trim.layerOut + 1.0) - 1.0)) - xIn + 1;
      const bool unavailable = channel->IsUnavailable();
      // A selected slide moves the whole bar, so it lights both trim handles as well.
      const bool slide =
          active && TLFindSelectionNode(timeline_, channel, nullptr, TimelineSelectionNode::kSlide);
      if (trim.flags & kTrimMediaLimited) {
        // Cut at the left edge of the time area, so a media range that starts far outside does not
        // produce a huge rectangle.
        const int32_t left = std::max(xOf(trim.mediaIn), timeline_->timeAreaLeft);
        const int32_t right = std::max(
            RoundInt(frame_to_pixel(timeline_, map(trim.mediaOut + 1.0) - 1.0)),
            timeline_->timeAreaLeft);
        if (trim.flags & kTrimSlip) {
          const bool slip = active && TLFindSelectionNode(timeline_, channel, nullptr,
                                                          TimelineSelectionNode::kSlip);
          // Media that can slip is drawn as a solid darker bar that can show selection; other
          // media gets only a dotted outline.
          DrawBevel(left, rowTop, right - left + 1, h, slip ? selectedColour : face, true);
        } else {
          DottedRect(left, rowTop, right - left + 1, h, 1, 0x000000);
        }
      }
      KWCDrawInfo info(bitmap_);
      info.SetClip(timeline_->timeAreaLeft, 0, bitmap_->width - timeline_->timeAreaLeft,
                   bitmap_->height);
      const bool drawable = NativePixelBytesKW(bitmap_->depth) != 0;
      if (!(trim.flags & kTrimNoTrimIn) && drawable) {
        const bool on = active && (slide || TLFindSelectionNode(timeline_, channel, nullptr,
                                                                TimelineSelectionNode::kTrimIn));
        // Unavailable wins over selected, for the handles and for the bar itself.
        const uint32_t colour = unavailable ? unavailableColour : on ? selectedColour : face;
        // The handle reaches left from the bar's first pixel. With h 16 it covers 8 pixels, from
        // xIn - 7 to xIn.
        const int32_t left = xIn - h / 2 + 1;
        info.FillRect(left, rowTop + 1, xIn - left + 1, std::max(0, h - 2), colour);
        info.DrawLine(left, rowTop, xIn, rowTop, 0x000000);
        info.DrawLine(left, rowTop, left, rowTop + h - 1, 0x000000);
        info.DrawLine(left, rowTop + h - 1, xIn, rowTop + h - 1, 0x000000);
      }
      if (!(trim.flags & kTrimNoTrimOut) && drawable) {
        const bool on = active && (slide || TLFindSelectionNode(timeline_, channel, nullptr,
                                                                TimelineSelectionNode::kTrimOut));
        const uint32_t colour = unavailable ? unavailableColour : on ? selectedColour : face;
        // Starts on the bar's last pixel and extends right, again h / 2 pixels wide.
        const int32_t left = xIn + w - 1;
        const int32_t right = left + h / 2 - 1;
        info.FillRect(left, rowTop + 1, right - left + 1, std::max(0, h - 2), colour);
        info.DrawLine(left, rowTop, right, rowTop, 0x000000);
        info.DrawLine(right, rowTop, right, rowTop + h - 1, 0x000000);
        info.DrawLine(left, rowTop + h - 1, right, rowTop + h - 1, 0x000000);
      }
      // Drawn after the handles, so the bar's outline covers the column that each handle shares
      // with it.
      DrawBevel(xIn, rowTop, w, h,
                unavailable ? unavailableColour : slide ? selectedColour : face, false);
      // Markers belong to channel folders. A plug-in may answer trim information for a
      // channel of another class: its bar is drawn, without markers.
      ZPChannelFolder* folder = channel->IsFolder()
                                    ? dynamic_cast<ZPChannelFolder*>(ZPChannelBase::FromHeader(channel))
                                    : nullptr;
      if (ZPMarkerList* markers = folder != nullptr ? folder->GetMarkerList() : nullptr) {
        for (auto it = markers->GetBegin(); it != markers->GetEnd(); ++it) {
          const KWCShdPtr<ZPMarker>& marker = *it;
          const int32_t mx = xOf(marker->GetTime());
          const int32_t my = rowTop + h - 2;
          ZPMarker::Rect rect{};
          marker->GetDrawRect(mx, my, rect);
          // Only markers that fit completely between the left and right edge are drawn; partly
          // visible ones are left out.
          if (rect.left >= 0 && rect.left + rect.width - 1 < bitmap_->width) {
            KWCDrawInfo markerInfo(bitmap_);
            marker->Draw(markerInfo, mx, my);
          }
        }
      }
      // A row with a bar shows neither keys nor an expression, even if its channel has them.
      continue;
    }
    if (channel->value == nullptr && !channel->IsSelectableHeader()) {
      DrawFolderSummary(entry, keyY, active);
      continue;
    }
    if (ZPExpression* expression = channel->GetExpression()) {
      KWCString script;
      expression->GetScript(script);
      std::string text = script.Get() != nullptr ? script.Get() : "";
      // Only the first line fits a row: a script of two lines shows the first followed by three
      // dots.
      const size_t end = text.find_first_of("\r\n");
      if (end != std::string::npos) text = text.substr(0, end) + "...";
      uint32_t pen = GetColorKW(kKWPenDarkText);
      if (handler != nullptr)
        pen = TLActionHandler::EntryColor(entry, manager->IsEntrySelected(entry),
                                          manager->GetColorIndex(entry));
      // Passing true turns the clamping off, so the text stays in its own row instead of being
      // pushed up near the bottom.
      DrawText(timeline_->timeAreaLeft + kTimelineFrameInset, i * rowHeight + 2, text.c_str(), pen,
               true);
      continue;
    }
    if (channel->value == nullptr || !channel->IsAnimatable()) continue;
    const uint32_t keyColour = GetIndexedColorKW(23);
    const uint32_t selectedKeyColour = GetIndexedColorKW(24);
    for (ChannelData* key = FirstKey(channel); key != nullptr; key = key->NextKey()) {
      const int32_t x = xOf(key->frame);
      ChannelData* next = key->NextKey();
      // The link to the next key is drawn even when this key is left of the view, since the line
      // may cross it; keys beyond the right edge draw nothing.
      if (x < bitmap_->width && next != nullptr)
        TimeAreaLine(x, keyY, xOf(next->frame), keyY, 1, keyColour);
      if (x >= 0 && x < bitmap_->width)
        KeyBox(x, keyY,
               active && KeySelected(timeline_, channel, key) ? selectedKeyColour : keyColour);
    }
  }
}

namespace {

// The distinct timeline frames of the keys under `entry`, not into nested operators, each with
// whether a key on it is selected.
void CollectFolderKeys(Timeline* timeline, ZPFoldEntryListManager* manager, ZPFoldEntry* entry,
                       std::map<double, bool>& frames) {
  // Walks the child rows and gathers keys into a map ordered by timeline frame, so keys of several
  // channels on one frame become a single entry.
  for (ZPFoldEntry* child = manager->GetFirstChildEntry(entry); child != nullptr;
       child = manager->GetNextEntrySameLevel(child)) {
    ChannelHeader* channel = child->GetChannel();
    if (child->IsChannelEntry() && channel != nullptr && channel->value != nullptr) {
      if (channel->IsNormalizedTime()) continue;
      // Each child row has its own map, so the same key frame on two rows can end up at different
      // timeline frames.
      const RowMapping map(child);
      for (ChannelData* key = FirstKey(channel); key != nullptr; key = key->NextKey()) {
        const double frame = map(key->frame);
        // A NaN as a map key would break the ordering the map relies on.
        if (!std::isfinite(frame)) continue;
        // The lookup creates a missing entry as false; after that, one selected key is enough to
        // mark the frame.
        bool& selected = frames[frame];
        selected = selected || KeySelected(timeline, channel, key);
      }
    } else if (child->GetOwnRouteDesc() == nullptr) {
      CollectFolderKeys(timeline, manager, child, frames);
    }
  }
}

}  // namespace

void TLTimelineGadget::DrawFolderSummary(ZPFoldEntry* entry, int32_t keyY, bool active) {
  std::map<double, bool> frames;
  CollectFolderKeys(timeline_, timeline_->GetListManager(), entry, frames);
  // Leaves the row blank, and protects the begin and rbegin reads below, which need at least one
  // entry.
  if (frames.empty()) return;
  const uint32_t colour = GetColorKW(kKWPenLightText);
  const uint32_t selected = GetColorKW(kKWPenHilight);
  // The map is sorted, so its first and last entries are the ends of the line.
  const double first = frame_to_pixel(timeline_, frames.begin()->first);
  const double last = frame_to_pixel(timeline_, frames.rbegin()->first);
  TimeAreaLine(RoundInt(first), keyY, RoundInt(last), keyY, 1, colour);
  for (const auto& [frame, isSelected] : frames)
    FilledKeyBox(RoundInt(frame_to_pixel(timeline_, frame)), keyY,
                 active && isSelected ? selected : colour);
}

// ---- Ruler ----

std::vector<int32_t> TLRulerFrames(const Timeline* timeline, int32_t units) {
  std::vector<int32_t> frames;
  const int32_t step = std::max(1, timeline->rulerStep);
  // Begins at a multiple of the step just before the visible start, so a label partly scrolled out
  // is still drawn. With step 10 and start 25, 24 / 10 gives 2 and the first frame is 20. The sum
  // runs in 64 bits so that stepping cannot overflow.
  int64_t frame = int64_t{step} * ((int64_t{StartFrame(timeline)} - 1) / step);
  const int64_t last = pixel_to_frame_rounded(timeline, timeline->timeAreaWidth);
  // In this mode every label sits one frame before its multiple: step 10 yields 0, 9, 19 and so
  // on. Frame 0 is added separately, since it would otherwise come out as -1.
  const bool bias = units == kTimeUnitsFramesBias1;
  if (bias && frame == 0) {
    frames.push_back(0);
    frame = step;
  }
  // A label every step; at most a few thousand, whatever the zoom.
  for (; frame <= last && frames.size() < 10000; frame += step)
    frames.push_back(static_cast<int32_t>(bias ? frame - 1 : frame));
  return frames;
}

void TLTimelineGadget::DrawRuler(uint32_t gridColour) {
  if (bitmap_ == nullptr || timeline_ == nullptr) return;
  KWCDrawInfo info(bitmap_);
  info.SetClip(timeline_->timeAreaLeft + 1, 0, bitmap_->width - timeline_->timeAreaLeft - 1,
               bitmap_->height);
  const int32_t textHeight = info.CharHeight();
  // One text line above the bottom; the grid lines end here and the labels begin.
  const int32_t y = bitmap_->height - textHeight - 1;
  const uint32_t pen = GetIndexedColorKW(kKWEnvColorListText);
  for (const int32_t frame : TLRulerFrames(timeline_, UserTimeUnits())) {
    char label[64];
    timeline_->TimecodeToString(label, frame, sizeof(label));
    const int32_t x = RoundInt(frame_to_pixel(timeline_, frame));
    TimeAreaLine(x, 1, x, y, 0, gridColour);
    // Half the text width is taken off to centre the label on its grid line.
    info.DrawText(x - info.TextWidth(label) / 2, y, label, pen);
  }
}

// ---- Time cursor ----

void TLTimelineGadget::DrawTimeCursor() {
  if (bitmap_ == nullptr || timeline_ == nullptr || cursorStore_ == nullptr) return;
  const int32_t x = RoundInt(frame_to_pixel(timeline_, timeline_->GetCurrentFrame()));
  const bool timeBased = timeline_->IsTimeBased() != 0;
  // Remembered because the current frame may have changed by the time RemoveTimeCursor needs the
  // old place.
  cursorX_ = x;
  cursorDrawn_ = true;
  cursorLineBottom_ = bitmap_->height - 2;
  if (x >= 0 && x < bitmap_->width && cursorLineBottom_ >= 0) {
    int32_t* save = cursorStore_.get();
    // Saves the line's pixels while drawing it. It goes before the handle, so the handle's saved
    // block contains the line in its middle column.
    DrawNativeLineSaveUnderZP(&save, bitmap_, x, 0, x, cursorLineBottom_,
                              timeBased ? 0xFFFFFF : kCursorGrey);
  }
  // The handle appears only in time-based mode, where the time can be dragged.
  if (!timeBased || NativePixelBytesKW(bitmap_->depth) == 0) return;
  for (int32_t row = 0; row < kHandleHeight && row < bitmap_->height; ++row) {
    for (int32_t column = 0; column < kHandleWidth; ++column) {
      const int32_t px = x - 6 + column;
      if (px <= 0 || px >= bitmap_->width) continue;
      // Every visible cell is saved, including those the handle leaves unpainted, so the restore
      // can copy the block back without consulting the shape.
      CopyPixel(bitmap_, px, row, handleSave_, column, row);
      if (const int32_t cell = kHandle[row][column])
        SetNativePixelKW(bitmap_, px, row, GetIndexedColorKW(kHandleEntries[cell]));
    }
  }
}

// Undoes DrawTimeCursor in reverse: the handle's block first, which brings back the line beneath
// it, then the line's own saved pixels. The other order would leave a piece of the line behind.
void TLTimelineGadget::RemoveTimeCursor() {
  if (!cursorDrawn_ || bitmap_ == nullptr) return;
  cursorDrawn_ = false;
  const int32_t x = ToInt(cursorX_);
  const bool timeBased = timeline_ != nullptr && timeline_->IsTimeBased() != 0;
  // The handle spans x - 6 to x + 6; when that lies outside the bitmap, nothing was painted.
  if (x - 6 < -kHandleWidth || x - 6 >= bitmap_->width) return;
  if (timeBased && NativePixelBytesKW(bitmap_->depth) != 0) {
    for (int32_t row = 0; row < kHandleHeight && row < bitmap_->height; ++row)
      for (int32_t column = 0; column < kHandleWidth; ++column) {
        const int32_t px = x - 6 + column;
        // Must match the bounds used when saving, or pixels that were never saved would be copied
        // in.
        if (px > 0 && px < bitmap_->width) CopyPixel(handleSave_, column, row, bitmap_, px, row);
      }
  }
  if (x >= 0 && x < bitmap_->width && cursorLineBottom_ >= 0)
    RestoreNativeLineUnderZP(bitmap_, x, 0, x, cursorLineBottom_, cursorStore_.get());
}

// ---- Soundtrack ----

namespace {

// Per-block minima and maxima of both channels of the soundtrack's buffer, so that a column of
// many thousands of samples reads a few hundred summaries instead of every sample. Made again
// whenever the buffer changes (another buffer, other samples, another length). Main thread.
class WaveSummary {
 public:
  // Samples per summary; a column reads at most two partly covered blocks sample by sample.
  static constexpr int64_t kBlock = 256;

  // Compares addresses, length and the end samples instead of the contents, so the check costs the
  // same for a buffer of any length. Null means there is nothing to read.
  const std::vector<uint32_t>* Bind(const KWAudioBuffer* buffer) {
    if (buffer == nullptr || buffer->frames.empty()) return nullptr;
    const std::vector<uint32_t>& frames = buffer->frames;
    if (buffer != buffer_ || frames.data() != data_ || frames.size() != size_ ||
        frames.front() != first_ || frames.back() != last_)
      Build(buffer);
    return &buffer->frames;
  }
  // Min and max of channel `channel` over whole blocks [firstBlock, endBlock).
  void Blocks(int64_t firstBlock, int64_t endBlock, int32_t channel, int32_t& low,
              int32_t& high) const {
    // Widens the caller's low and high instead of resetting them, so results of several calls and
    // scans add up. The range must lie within the blocks built.
    const std::vector<int16_t>& mins = min_[channel];
    const std::vector<int16_t>& maxs = max_[channel];
    for (int64_t b = firstBlock; b < endBlock; ++b) {
      low = std::min<int32_t>(low, mins[static_cast<size_t>(b)]);
      high = std::max<int32_t>(high, maxs[static_cast<size_t>(b)]);
    }
  }

 private:
  void Build(const KWAudioBuffer* buffer) {
    const std::vector<uint32_t>& frames = buffer->frames;
    buffer_ = buffer;
    data_ = frames.data();
    size_ = frames.size();
    first_ = frames.front();
    last_ = frames.back();
    // Rounded up so the tail gets a block too: 1000 samples make 4 blocks, the last with 232.
    const size_t blocks = (size_ + kBlock - 1) / kBlock;
    for (int32_t c = 0; c < 2; ++c) {
      min_[c].assign(blocks, 0);
      max_[c].assign(blocks, 0);
    }
    for (size_t b = 0; b < blocks; ++b) {
      const size_t end = std::min(size_, (b + 1) * kBlock);
      // Starting from 0 keeps low at or below zero and high at or above it, the same convention as
      // in TLWaveformColumn.
      int32_t low0 = 0, high0 = 0, low1 = 0, high1 = 0;
      for (size_t i = b * kBlock; i < end; ++i) {
        // Each entry packs two signed 16-bit samples, the first channel in the upper half; the
        // cast to int16_t restores the sign.
        const int32_t first = static_cast<int16_t>(frames[i] >> 16);
        const int32_t second = static_cast<int16_t>(frames[i] & 0xffff);
        low0 = std::min(low0, first);
        high0 = std::max(high0, first);
        low1 = std::min(low1, second);
        high1 = std::max(high1, second);
      }
      min_[0][b] = static_cast<int16_t>(low0);
      max_[0][b] = static_cast<int16_t>(high0);
      min_[1][b] = static_cast<int16_t>(low1);
      max_[1][b] = static_cast<int16_t>(high1);
    }
  }

  const KWAudioBuffer* buffer_ = nullptr;
  const uint32_t* data_ = nullptr;
  size_t size_ = 0;
  uint32_t first_ = 0;
  uint32_t last_ = 0;
  std::vector<int16_t> min_[2];
  std::vector<int16_t> max_[2];
};

WaveSummary& Summary() {
  // One summary serves all callers, so redraws with an unchanged buffer do not build it again.
  static WaveSummary summary;
  return summary;
}

}  // namespace

void TLWaveformColumn(int64_t start, int64_t count, int32_t channel, int32_t* min, int32_t* max) {
  int32_t low = 0;
  int32_t high = 0;
  ZPAudio* audio = AudioZP();
  const std::vector<uint32_t>* frames =
      audio != nullptr ? Summary().Bind(audio->GetBuffer()) : nullptr;
  if (frames != nullptr && count > 0 && (channel == 0 || channel == 1)) {
    // Samples outside the buffer count 0, which the range starting at 0 already holds: only
    // the part inside the buffer is read.
    const int64_t size = static_cast<int64_t>(frames->size());
    // Turns a position on the time axis into an index in the buffer; it can be negative or past
    // the end.
    const int64_t base = start - audio->GetOffset() - audio->GetOperatorOffset();
    const int64_t from = std::max<int64_t>(base, 0);
    // Written as a comparison with size - base so that base + count is formed only when it fits.
    // With size 1000, base 900 and count 300 the end is 1000.
    const int64_t to = count > size - base ? size : base + count;
    const int shift = channel == 0 ? 16 : 0;
    auto scan = [&](int64_t a, int64_t b) {
      for (int64_t i = a; i < b; ++i) {
        const int32_t v = static_cast<int16_t>(((*frames)[static_cast<size_t>(i)] >> shift) & 0xffff);
        low = std::min(low, v);
        high = std::max(high, v);
      }
    };
    if (from < to) {
      const int64_t block = WaveSummary::kBlock;
      // Splits the range into a ragged start, whole blocks and a ragged end. From 100 to 1000 the
      // whole blocks are 1 and 2, so samples 100 to 255 and 768 to 999 are read singly. A range
      // without a whole block is scanned directly.
      const int64_t firstWhole = (from + block - 1) / block;
      const int64_t endWhole = to / block;
      if (firstWhole < endWhole) {
        scan(from, firstWhole * block);
        Summary().Blocks(firstWhole, endWhole, channel, low, high);
        scan(endWhole * block, to);
      } else {
        scan(from, to);
      }
    }
  }
  // Either result may be declined with null; a range outside the buffer reports 0 for both.
  if (min != nullptr) *min = low;
  if (max != nullptr) *max = high;
}

void TLTimelineGadget::DrawWaveform() {
  ZPAudio* audio = AudioZP();
  if (bitmap_ == nullptr || timeline_ == nullptr || audio == nullptr || !audio->IsLoaded() ||
      !timeline_->IsShowAudio() || !timeline_->IsTimeBased())
    return;
  const double rate = TLFrameRate();
  // Written as a negated comparison so that NaN is rejected as well; both values are divisors
  // below.
  if (!(rate > 0.0) || !(timeline_->pixelsPerFrame > 0.0)) return;
  audio->update_operator_offset();
  // The time area counts frames of the time manager's local time; the soundtrack's samples
  // count global time from its own 0.
  double offset = 0.0;
  if (ZPTimeManager* manager = TimeManagerZP()) {
    const KWTimeValue local = manager->ConvertGlobalTimeToLocal(KWTimeValue{0.0, rate});
    // If global time 0 is local frame -100, the offset is 100, so local frame 0 reads the samples
    // of global frame 100.
    if (std::isfinite(local.value)) offset = -local.value;
  }
  const double perFrame = ZPAudio::kRate / rate;
  // Zoomed in so far that no sample falls in a column: the columns draw the zero line.
  const int64_t perColumn = ToInt64(std::trunc(perFrame / timeline_->pixelsPerFrame));
  const bool stereo = audio->IsStereo() != 0;
  const double height = bitmap_->height;
  // Pixels per sample step: a full-scale sample of 32768 reaches 80 pixels from the centre in mono
  // and 40 in stereo, where two traces share the height.
  const double k = stereo ? 5.0 / 4096.0 : 10.0 / 4096.0;
  const double scrubFrames = static_cast<double>(audio->GetScrubWindow()) / perFrame;
  const double current = timeline_->GetCurrentFrame();
  for (int32_t x = timeline_->timeAreaLeft; x < bitmap_->width; ++x) {
    const double frame = pixel_to_frame(timeline_, x);
    const int64_t start = ToInt64(std::trunc((frame + offset) * perFrame));
    // Marks the stretch that scrubbing covers, from the current frame to one scrub window later.
    const bool scrub = audio->IsScrubbing() && frame >= current && frame < current + scrubFrames;
    const uint32_t colour = scrub ? kScrubColour : kWaveColour;
    for (int32_t channel = 0; channel < (stereo ? 2 : 1); ++channel) {
      int32_t min = 0;
      int32_t max = 0;
      TLWaveformColumn(start, std::max<int64_t>(perColumn, 0), channel, &min, &max);
      // Stereo traces are centred at a quarter and three quarters of the height, a mono one in the
      // middle.
      const double centre = stereo ? height * (channel == 0 ? 0.25 : 0.75) : height / 2;
      // The extra pixel keeps silence visible: with min and max 0 the line still runs from centre
      // - 1 to centre.
      DrawNativeTranslucentLineZP(bitmap_, x, centre + min * k - 1, x, centre + max * k, colour,
                                  0.75);
    }
  }
}

// ---- Feedback text ----

void TLTimelineGadget::SetFeedback(int32_t mouseX, int32_t mouseY, int32_t hitCode) {
  // Only stores the request; the text appears with the next DrawAll, which draws it on top of
  // everything else.
  feedbackShown_ = true;
  feedbackX_ = mouseX;
  feedbackY_ = mouseY;
  feedbackHit_ = hitCode;
}

// Picks the text by priority: a time-cursor drag, then the graph or an expression, a dragged bar,
// a dragged key and last a marker. Empty means nothing is drawn.
std::string TLTimelineGadget::FeedbackText(int32_t hitCode) const {
  if (timeline_ == nullptr) return {};
  char a[64] = {};
  char b[64] = {};
  if (timeline_->timeCursorDrag) {
    timeline_->TimecodeToString(a, timeline_->GetCurrentFrame(), sizeof(a));
    return a;
  }
  // The text was prepared elsewhere, in feedbackText; strnlen keeps the copy inside the buffer
  // even if no terminator is found.
  if (timeline_->IsGraphView() || hitCode == kTLHitExpression)
    return std::string(timeline_->feedbackText,
                       strnlen(timeline_->feedbackText, sizeof(timeline_->feedbackText)));
  const TimelineSelectionNode* node = timeline_->draggedNode;
  // Relies on the trim and slip kinds being consecutive in the enumeration, with kTrimIn first and
  // kSlip last.
  if (node != nullptr && node->barChannel != nullptr && node->kind >= TimelineSelectionNode::kTrimIn &&
      node->kind <= TimelineSelectionNode::kSlip) {
    TrimInfo trim;
    if (node->barChannel->GetTrimInfo(&trim)) {
      // A slip changes the media range and leaves the layer range, so it shows the range that is
      // moving.
      const bool slip = node->kind == TimelineSelectionNode::kSlip;
      timeline_->TimecodeToString(a, slip ? trim.mediaIn : trim.layerIn, sizeof(a));
      timeline_->TimecodeToString(b, slip ? trim.mediaOut : trim.layerOut, sizeof(b));
      return std::string("[") + a + ", " + b + "]";
    }
  }
  if (node != nullptr && node->key != nullptr && node->keyChannel != nullptr &&
      node->keyChannel->info != nullptr) {
    const ChannelInfo& info = *node->keyChannel->info;
    // Turns the stored value into the shown one: 0.5 with valueAdd 0, valueMul 100 and valueScale
    // 1 reads 50.
    const double shown = (node->key->value + info.valueAdd) * info.valueMul * info.valueScale;
    if (!std::isfinite(shown)) return {};
    timeline_->TimecodeToString(a, node->key->frame, sizeof(a));
    return std::string("(") + a + "," + kw::FormatFixedTyped(shown, info.decDigits) + ")";
  }
  if (timeline_->markerHit.IsHit())
    return std::string(timeline_->feedbackText,
                       strnlen(timeline_->feedbackText, sizeof(timeline_->feedbackText)));
  return {};
}

void TLTimelineGadget::DrawFeedback(int32_t mouseX, int32_t mouseY, int32_t hitCode) {
  if (bitmap_ == nullptr || timeline_ == nullptr || hitCode == kTLHitExpression) return;
  const std::string text = FeedbackText(hitCode);
  // Offset from the pointer by a few pixels; DrawText then clamps it into the bitmap.
  if (!text.empty()) DrawText(mouseX - 5, mouseY + 5, text.c_str(), GetColorKW(kKWPenDarkText));
}

// ---- Redraws ----

void RedrawTimeline(Timeline* timeline) {
  if (timeline == nullptr || timeline->gadget == nullptr) return;
  if (timeline->gadget->GetItem() != nullptr) timeline->gadget->Update();
}

// The cheap path for a time change. It is valid only if the rest of the picture is unchanged, so
// callers that alter anything else need RedrawTimeline.
void QuickDrawTimeline(Timeline* timeline) {
  if (timeline == nullptr) return;
  TLTimelineGadget* gadget = timeline->gadget;
  if (gadget == nullptr || gadget->GetItem() == nullptr || gadget->GetBitmap() == nullptr) return;
  ZPAudio* audio = AudioZP();
  // A drag can change more than the cursor, and scrubbing moves the highlighted part of the
  // waveform, so both need the full redraw.
  if (gadget->IsDragging() || (audio != nullptr && audio->IsScrubbing())) {
    gadget->Update();
    return;
  }
  // Read before DrawTimeCursor replaces it, because the strip at the old place has to be copied
  // too.
  const int32_t oldX = ToInt(gadget->GetCursorX());
  gadget->RemoveTimeCursor();
  gadget->DrawTimeCursor();
  const int32_t newX = ToInt(gadget->GetCursorX());
  KWNativeBitmap* bitmap = gadget->GetBitmap();
  if (KWCDrawInfo* info = DrawBeginKW(gadget->GetItem())) {
    // Inside the frame, as the full redraw copies it.
    const int32_t top = std::max(timeline->topMargin, kFrameInset);
    const int32_t bottom = std::min(timeline->topMargin + bitmap->height,
                                    gadget->GetHeight() - kFrameInset);
    // Two strips as wide as the handle cover the old and the new cursor. The whole bitmap is
    // passed each time, but the clip limits what reaches the screen.
    for (const int32_t x : {oldX - 6, newX - 6}) {
      info->SetClip(timeline->leftMargin + x, top, kHandleWidth, std::max(0, bottom - top));
      info->CopyBitmap(bitmap, timeline->leftMargin, timeline->topMargin);
    }
    DrawEndKW(info);
  }
}

namespace {

// The slider reads out the current time beside its mark, in the user's time units.
void SetTimeReadout(Timeline* timeline) {
  // Expects a non-null timeSlider, which both callers check. It only sets the text; showing it is
  // left to them.
  char now[kTimecodeTextSize] = {};
  timeline->TimecodeToString(now, timeline->GetCurrentFrame(), sizeof(now));
  timeline->timeSlider->text = now;
}

}  // namespace

void UpdateTimeReadout(Timeline* timeline) {
  if (timeline == nullptr || timeline->timeSlider == nullptr) return;
  // The item is repainted only if the text differs, which spares the redraw when the time moves
  // within one displayed frame.
  const std::string before = timeline->timeSlider->text;
  SetTimeReadout(timeline);
  if (timeline->timeSlider->text != before) UpdateItemKW(timeline->timeSlider);
}

void UpdateGraphSlider(Timeline* timeline) {
  if (timeline == nullptr || timeline->timeSlider == nullptr) return;
  // Differences of frames at the two ends of the 32-bit range need 64 bits; the scroller takes
  // what fits in 32.
  const auto fit = [](int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
  };
  // The scroller counts from 0, so the frames are given relative to startFrame; a reversed range
  // becomes 0.
  const int32_t range = fit(std::max<int64_t>(0, int64_t{timeline->endFrame} - timeline->startFrame));
  // The page cannot exceed the range, which matters when the view shows more frames than there
  // are.
  const int32_t page = std::min(range, std::max(0, VisibleFrameCount(timeline)));
  int32_t position = fit(int64_t{StartFrame(timeline)} - timeline->startFrame);
  position = std::max(0, std::min(position, timeline->endFrame));
  // The current time's mark uses the same origin as the position, so the two line up on the
  // slider.
  const int32_t marker = fit(int64_t{timeline->GetCurrentFrame()} - timeline->startFrame);
  SetTimeReadout(timeline);
  // The scroller calls name the item by id only, so its palette has to be current while they run;
  // the pop afterwards restores the previous one.
  PushCurrentPaletteKW(timeline->timeSlider->palette);
  SetScrollerKW(timeline->timeSlider->id, 0, range, page, position);
  SetScrollerMarkerKW(timeline->timeSlider->id, marker);
  PopCurrentPaletteKW();
}
