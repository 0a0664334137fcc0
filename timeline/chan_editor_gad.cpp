/*
 * Shows animation channels as curves in one plot and edits their keys with the mouse. Render lays
 * out the plot, sets both axes' view lengths and draws the records front to back; hit testing
 * walks them back to front, so the curve drawn last is the first to be found. A press stores a hit
 * code and an event code, and the moves and the release that follow act on these two. Selections
 * are sets of raw key pointers ordered by frame, so they are purged of dead keys before use and
 * rebuilt after frames change. Undo is recorded ahead of an edit, and coefficients are
 * recalculated after keys are dragged.
 */
#include "timeline/chan_editor_gad.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "channels/channel.h"
#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "channels/segment_kind.h"
#include "channels/channel_undo_item.h"
#include "core/services.h"
#include "display/line_drawing.h"
#include "document/fold_entry_list.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/typed_number.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "timeline/axis.h"
#include "viewer/view_manager.h"

// The selection's order. Two keys at one frame count as the same element, so a lookup matches by
// frame and not by address. The comparison reads both keys, so a set that still holds a freed key
// must not be searched or inserted into.
bool ZPChanEditorGad::chanDataLess::operator()(const ChannelData* a,
                                               const ChannelData* b) const {
  return a->frame < b->frame;
}

ZPChanEditorGad::ZPChanEditorGad(KWCPalette* palette, uint32_t id)
    : KWCGadget(palette, id),
      xAxis_(std::make_unique<ZPAxis>(ZPAxis::Horizontal)),
      yAxis_(std::make_unique<ZPAxis>(ZPAxis::Vertical)),
      backgroundColour_(WindowBackgroundColorKW()),
      inputContext_(new ZPChanEditorGadInCt(this)),
      ownsInputContext_(true) {
  if (ZPFoldEntryList* tree = RootListZP())
    tree->GetChangingHook().AttachObserver(&treeObserver_);
}

// Drops what is about to leave the tree while the pointers can still be compared. A channel that
// goes takes its record along; a channel that merely loses keys keeps its record with an empty
// selection. clear() is used there because it frees the set without comparing frames.
void ZPChanEditorGad::TreeChanging(KWCHook* /*hook*/) {
  const ZPFoldEntryList* tree = RootListZP();
  if (tree == nullptr)
    return;
  bool removed = false;
  for (auto record = records_.begin(); record != records_.end();) {
    const auto* channel = static_cast<const ChannelHeader*>(record->channel);
    if (!tree->AreKeysGoing(channel)) {
      ++record;
      continue;
    }
    removed = true;
    // A curve whose keys alone go stays, without its selected keys.
    if (!tree->IsGoing(channel)) {
      record->selection.clear();
      ++record;
      continue;
    }
    // active_ points into the list, so it has to be dropped before the erase invalidates the
    // record it refers to.
    if (active_ == &*record)
      active_ = nullptr;
    record = records_.erase(record);
  }
  if (!removed)
    return;
  // The hit key, the marquee's set and the selection walk hold key pointers with no note of which
  // record they came from. They are therefore reset whenever any listed channel loses keys, even
  // if their own keys would have stayed.
  hitKey_ = nullptr;
  hitCode_ = 0;
  marqueeSet_.clear();
  cursor_.clear();
  cursorAt_ = 0;
}

ZPChanEditorGad::~ZPChanEditorGad() {
  // The edit commands must not reach a context whose gadget is gone.
  ZPViewManager* views = ViewManagerZP();
  if (views && inputContext_ && views->GetCurrentInputContext() == inputContext_)
    views->SetInputContext(nullptr, nullptr, nullptr);
  // Just the context made in the constructor belongs to the gadget. One handed in through
  // SetInputContext stays the caller's and is left alone here.
  if (ownsInputContext_)
    delete inputContext_;
  FreeNativeBitmapKW(bitmap_);
}

int32_t ZPChanEditorGad::OnSetup(KWCustomEvent* event) {
  // OnMouseMove also runs without a button held, to set the cursor for what lies under the
  // pointer, so the item asks for hover moves.
  if (event)
    SetItemHoverMovesKW(event->item, 1);
  return KWCGadget::OnSetup(event);
}

int32_t ZPChanEditorGad::OnCleanUp(KWCustomEvent* event) {
  ZPViewManager* views = ViewManagerZP();
  if (views && inputContext_ && views->GetCurrentInputContext() == inputContext_)
    views->SetInputContext(nullptr, nullptr, nullptr);
  return KWCGadget::OnCleanUp(event);
}

void ZPChanEditorGad::on_channel_changed(ZPChannel* /*channel*/, bool /*final*/) {}

// Reports a change to the linked channels that share the given channel's folder. The channel
// itself is skipped, so its caller still has to report it. A null channel or one without a folder
// does nothing.
void ZPChanEditorGad::send_linked_channel_notification(ZPChannel* channel, bool final) {
  ZPChannelFolder* folder = channel ? channel->GetParent() : nullptr;
  if (!folder)
    return;
  for (ZPChannelBase& child : folder->GetChannels()) {
    auto* sibling = dynamic_cast<ZPChannel*>(&child);
    if (sibling && sibling != channel && sibling->IsLinked())
      on_channel_changed(sibling, final);
  }
}

// The undo record is taken before the insertion, so it holds the channel without the new key. Null
// comes back for a channel that is missing or not animatable, and OnMouseDown then treats the
// press as having hit nothing.
ChannelData* ZPChanEditorGad::add_keypoint(ZPChannel* channel, int32_t frame) {
  if (!channel || !channel->IsAnimatable())
    return nullptr;
  Add_Channel_to_Undo(channel, kAddKeyUndoText, 0);
  return channel->BaseInsertKeyframe(frame, true, true, false);
}

uint32_t ZPChanEditorGad::get_keypoint_label_color() { return GetStylePenKW(kKWPenLightText); }

double ZPChanEditorGad::BuildKeypointLabel(std::string* label, const ChannelInfo& info) {
  if (!hitKey_ || !label)
    return 0;
  const double show = value_to_show_value(hitKey_->value, info);
  const double xd = xAxis_->GetDispalyScale();
  const double yd = yAxis_->GetDispalyScale();
  // In the user's decimal mark, as fields show numbers.
  const int d = std::clamp(static_cast<int>(info.decDigits), 0, 20);
  const double shown = show * info.valueScale * yd;
  const std::string frame = xd > 1 ? kw::FormatFixedTyped(std::round(hitKey_->frame * xd), 0)
                                   : kw::FormatFixedTyped(hitKey_->frame * xd, d);
  *label = "(" + frame + ", " + kw::FormatFixedTyped(shown, d) + ")";
  return show;
}

void ZPChanEditorGad::paint_background(KWNativeBitmap* bitmap, const KWRectT<long>& /*plot*/) {
  FillBitmapKW(bitmap, backgroundColour_);
}

const KWNativeBitmap* ZPChanEditorGad::Render(int32_t width, int32_t height) {
  // Drawing looks keys up in the selections, which reads frames, so dead keys must be gone before
  // anything else happens.
  validate_selection();
  // The plot is what the two axis strips leave over. In an item 300 by 200 with a y strip of 40
  // and an x strip of 20, the plot starts at column 40 and is 256 wide and 176 high. The mouse
  // code uses plot_ as well, so it works with the layout of the latest Render.
  plot_.left = yAxis_->ViewWidth();
  plot_.top = 2;
  plot_.width = width - plot_.left - 4;
  plot_.height = height - xAxis_->ViewWidth() - 4;
  // An axis without a step fits its range into the new length.
  xAxis_->SetViewLength(static_cast<int32_t>(std::max(plot_.width, 0L)));
  yAxis_->SetViewLength(static_cast<int32_t>(std::max(plot_.height, 0L)));
  // The bitmap leaves a one pixel border around itself in the item, which is why OnRedraw copies
  // it to (1, 1) and the mouse handlers subtract 1 from the event's position. The axes have their
  // lengths by now, even if the item is too small to draw.
  const int32_t w = width - 2;
  const int32_t h = height - 2;
  if (w < 1 || h < 1)
    return nullptr;
  if (!bitmap_ || bitmap_->width != w || bitmap_->height != h) {
    FreeNativeBitmapKW(bitmap_);
    bitmap_ = AllocNativeBitmapKW(32, w, h);
    if (!bitmap_)
      return nullptr;
  }
  FillBitmapKW(bitmap_, backgroundColour_);
  paint_background(bitmap_, plot_);
  xAxis_->Draw(bitmap_, plot_);
  yAxis_->Draw(bitmap_, plot_);
  for (const auto& record : records_)
    draw_channel(bitmap_, record);
  // A second pass, so that handles and key squares lie on top of all the curves and not just their
  // own.
  for (const auto& record : records_)
    draw_channel_tangents(bitmap_, record);
  // Width and height are negative when the marquee is dragged left or up, and one of them may be
  // zero. The sides are clipped one by one, so a marquee that reaches outside the plot keeps the
  // parts that are inside.
  if (marquee_.width != 0 || marquee_.height != 0) {
    const double l = marquee_.left;
    const double t = marquee_.top;
    const double r = l + marquee_.width - 1.0;
    const double b = t + marquee_.height - 1.0;
    const double sides[4][4] = {{l, t, r, t}, {r, t, r, b}, {r, b, l, b}, {l, b, l, t}};
    for (const auto& side : sides) {
      double x1 = side[0], y1 = side[1], x2 = side[2], y2 = side[3];
      if (!ClipLineToRectZP(&x1, &y1, &x2, &y2, static_cast<int32_t>(plot_.left),
                            static_cast<int32_t>(plot_.top),
                            static_cast<int32_t>(plot_.left + plot_.width - 2),
                            static_cast<int32_t>(plot_.top + plot_.height - 2)))
        continue;
      DrawNativeSpacedLineZP(bitmap_, static_cast<int32_t>(x1), static_cast<int32_t>(y1),
                             static_cast<int32_t>(x2), static_cast<int32_t>(y2), 2, 0xFFFFFF);
    }
  }
  return bitmap_;
}

int32_t ZPChanEditorGad::OnRedraw(int32_t drawFrame, int32_t /*disabled*/) {
  KWItem* item = GetItem();
  if (!item)
    return 1;
  const KWNativeBitmap* drawn = Render(GetWidth(), GetHeight());
  // The first Render is needed even when a second follows: it gives the y axis its view length,
  // without which keep_values_in_view declines to act. If the range then changes, the bitmap is
  // stale and is drawn again before it is copied.
  if (keep_values_in_view())
    drawn = Render(GetWidth(), GetHeight());
  KWCDrawInfo info(item);
  if (!info.IsValid())
    return 1;
  if (drawFrame)
    info.FrameRect(0, 0, info.GetWidth(), info.GetHeight(), 0x000000);
  if (drawn)
    info.CopyBitmap(drawn, 1, 1);
  // The dragged key's label, kept inside the plot.
  if (hitCode_ == 2 && hitKey_ && active_ && active_->channel && active_->channel->info) {
    std::string label;
    const double show = BuildKeypointLabel(&label, *active_->channel->info);
    const int32_t width = info.TextWidth(label.c_str());
    const int32_t height = info.CharHeight();
    int32_t x = 0, y = 0;
    if (place_keypoint_label(x_value_to_pixel(hitKey_->frame), yAxis_->Transform(show) + 2,
                             width, height, &x, &y))
      info.DrawText(x, y, label.c_str(), get_keypoint_label_color());
  }
  if (inputContext_)
    inputContext_->RefreshHilite();
  return 1;
}

// Ownership ends here for the built-in context, which is deleted, and never begins for the new
// one. Null and the present context are ignored, so the gadget cannot lose its context through
// this call.
void ZPChanEditorGad::SetInputContext(ZPChanEditorGadInCt* context) {
  if (!context || context == inputContext_)
    return;
  if (ownsInputContext_)
    delete inputContext_;
  inputContext_ = context;
  ownsInputContext_ = false;
}

void ZPChanEditorGadInCt::Delete() {
  if (!gadget_)
    return;
  gadget_->DeleteSelectedKeypoints();
  gadget_->Update();
}

void ZPChanEditorGadInCt::SelectAll() {
  if (!gadget_)
    return;
  gadget_->SelectAll();
  gadget_->Update();
}

void ZPChanEditorGadInCt::SelectNone() {
  if (!gadget_)
    return;
  gadget_->SelectNone();
  gadget_->Update();
}

ZPChanEditorGad::_channel* ZPChanEditorGad::FindRecord(ZPChannel* channel) {
  for (auto& record : records_)
    if (record.channel == channel)
      return &record;
  return nullptr;
}

// New channels go to the front of the list: they are drawn beneath the others, hit tested after
// them, and returned by get_first_channel.
void ZPChanEditorGad::AddChannel(ZPChannel* channel, uint32_t colour) {
  if (!channel)
    return;
  records_.push_front(_channel{channel, colour, {}});
}

void ZPChanEditorGad::RemoveChannel(ZPChannel* channel) {
  const auto found = std::find_if(records_.begin(), records_.end(),
                                  [&](const _channel& r) { return r.channel == channel; });
  if (found == records_.end())
    return;
  if (active_ == &*found)
    active_ = nullptr;
  records_.erase(found);
  // The walk's pairs may name the removed channel. With the list empty, GetNextSelected returns
  // false, so a walk in progress simply ends.
  cursor_.clear();
}

// Moves the record to the back of the list, where it is drawn last and hit tested first. It does
// not touch active_, which follows the pointer through get_hit_code. An unknown channel changes
// nothing.
void ZPChanEditorGad::MakeChannelActive(ZPChannel* channel) {
  const auto found = std::find_if(records_.begin(), records_.end(),
                                  [&](const _channel& r) { return r.channel == channel; });
  // Splicing keeps every record where it is in memory, so the active record stays valid.
  if (found != records_.end())
    records_.splice(records_.end(), records_, found);
}

void ZPChanEditorGad::ChangeChannelColor(ZPChannel* channel, uint32_t colour) {
  if (_channel* record = FindRecord(channel))
    record->colour = colour;
}

ZPChannel* ZPChanEditorGad::get_first_channel() const {
  return records_.empty() ? nullptr : records_.front().channel;
}

void ZPChanEditorGad::validate_selection() {
  for (auto& record : records_) {
    if (record.selection.empty())
      continue;
    // A deleted key's memory is gone: the selection's order (which reads frames) must not be
    // consulted for it, so the live keys are gathered by identity and the set rebuilt.
    std::unordered_set<const ChannelData*> live;
    if (record.channel)
      for (auto& key : record.channel->GetKeyframes())
        live.insert(&key);
    Selection kept;
    for (ChannelData* key : record.selection)
      if (live.count(key))
        kept.insert(key);
    record.selection = std::move(kept);
  }
}

void ZPChanEditorGad::SelectNone() {
  for (auto& record : records_)
    record.selection.clear();
}

void ZPChanEditorGad::SelectAll() {
  for (auto& record : records_) {
    record.selection.clear();
    if (record.channel)
      for (auto& key : record.channel->GetKeyframes())
        record.selection.insert(&key);
  }
}

// The old selection is cleared before the lookup, so asking for a channel that is not listed
// leaves nothing selected.
void ZPChanEditorGad::SelectChannel(ZPChannel* channel) {
  SelectNone();
  if (_channel* record = FindRecord(channel))
    for (auto& key : channel->GetKeyframes())
      record->selection.insert(&key);
}

// Must run before the keys change. The first channel with a selection is filed with append 0 and
// the later ones with 1, so that an edit across several channels is filed together. Channels
// without selected keys are left out.
void ZPChanEditorGad::add_channels_to_undo() {
  int32_t append = 0;
  for (auto& record : records_) {
    if (record.selection.empty() || !record.channel)
      continue;
    Add_Channel_to_Undo(record.channel, kEditKeysUndoText, append);
    append = 1;
  }
}

// Works by frame number and not by pointer. If linked channels A and B both have a selected key at
// frame 20, the list holds (A, 20) and (B, 20); deleting the first takes B's key too, and the
// second call finds nothing. The selections are emptied before the first deletion, so none of them
// is left holding freed keys.
void ZPChanEditorGad::DeleteSelectedKeypoints() {
  validate_selection();
  add_channels_to_undo();
  // Every record's frames first: deleting a linked channel's key frees its siblings' keys at
  // that frame too, so a later record's selection may hold keys that are already gone.
  std::vector<std::pair<ZPChannel*, int32_t>> doomed;
  for (auto& record : records_) {
    if (record.channel)
      for (ChannelData* key : record.selection)
        doomed.emplace_back(record.channel, key->frame);
    record.selection.clear();
  }
  // A frame a sibling's deletion already took has no key left: DeleteKeyframe passes over it.
  for (const auto& [channel, frame] : doomed)
    channel->DeleteKeyframe(frame);
  hitKey_ = nullptr;
  cursor_.clear();
}

// Takes a snapshot of the selected keys, record by record and by frame within a record, and hands
// out the first. GetNextSelected reads on from that snapshot without checking it again, so the
// keys must stay alive during the walk, while selection changes in between do not affect it.
bool ZPChanEditorGad::GetFirstSelected(ZPChannel*& channel, ChannelData*& key) {
  cursor_.clear();
  cursorAt_ = 0;
  if (records_.empty())
    return false;
  validate_selection();
  for (auto& record : records_)
    for (ChannelData* selected : record.selection)
      cursor_.emplace_back(record.channel, selected);
  return GetNextSelected(channel, key);
}

bool ZPChanEditorGad::GetNextSelected(ZPChannel*& channel, ChannelData*& key) {
  if (cursorAt_ >= cursor_.size())
    return false;
  channel = cursor_[cursorAt_].first;
  key = cursor_[cursorAt_].second;
  ++cursorAt_;
  return true;
}

// The x axis counts pixels from the plot's left edge, so plot_.left is added here and taken off
// again in pixel_to_x_value. The y mapping gets no such offset: its result is used directly as a
// bitmap row.
double ZPChanEditorGad::x_value_to_pixel(double frame) const {
  return xAxis_->Transform(frame) + plot_.left;
}

double ZPChanEditorGad::pixel_to_x_value(double pixel) const {
  return xAxis_->InvTransform(pixel - plot_.left);
}

double ZPChanEditorGad::y_value_to_pixel(double showValue) const {
  return yAxis_->Transform(showValue);
}

double ZPChanEditorGad::pixel_to_y_value(double pixel) const {
  return yAxis_->InvTransform(pixel);
}

// Converts a stored value to the unit the y axis works in. With valueAdd 1 and valueMul 10, a
// value of 2 is shown as 30, and show_value_to_value turns 30 back into 30 / 10 - 1 = 2.
double ZPChanEditorGad::value_to_show_value(double value, const ChannelInfo& info) {
  return (value + info.valueAdd) * info.valueMul;
}

double ZPChanEditorGad::show_value_to_value(double showValue, const ChannelInfo& info) {
  // A channel kind without a display scale shows its values as they are.
  return info.valueMul != 0 ? showValue / info.valueMul - info.valueAdd
                            : showValue - info.valueAdd;
}

double ZPChanEditorGad::y_value_to_pixel(double value, const ChannelInfo& info) const {
  return yAxis_->Transform(value_to_show_value(value, info));
}

double ZPChanEditorGad::pixel_to_y_value(double pixel, const ChannelInfo& info) const {
  return show_value_to_value(yAxis_->InvTransform(pixel), info);
}

void ZPChanEditorGad::draw_line(KWNativeBitmap* bitmap, double x1, double y1, double x2,
                                double y2, uint32_t colour) const {
  // The limits passed on are inclusive pixels. A plot that starts at 40 and is 256 wide gives a
  // right limit of 294.
  draw_line(bitmap, x1, y1, x2, y2, colour, static_cast<int32_t>(plot_.left),
            static_cast<int32_t>(plot_.top), static_cast<int32_t>(plot_.left + plot_.width - 2),
            static_cast<int32_t>(plot_.top + plot_.height - 2));
}

namespace {

// A segment's columns where every map is a line: the curve parameter s = (t − origin) / length
// (a linear segment, or a Bezier whose time cubic is a line), a horizontal x axis and a vertical
// y axis of the plain kind. ys[i] is the pixel row of column first + i, by the very arithmetic
// of the axes' maps and the segment's cubic, two columns at a time.
struct LinearColumns {
  // For a linear segment, origin and length are the key's frame and the distance to the next key.
  // For a Bezier whose time cubic is a line, t = c * s + d, they are d and c. Both cases then
  // share the same division.
  double left, xPan, xScale, nextFrame, origin, length;
  double a, b, c, d, min, max, add, mul;
  double yPan, yScale, yView;

  // Gives the curve's row at the right edge of column r, hence the + 1. With left 40, xPan 0 and
  // xScale 4, column 79 is pixel 40 and so frame 10; on a segment from 0 to 20 that makes s 0.5.
  // The cap at nextFrame makes the last column end on the next key. Rows grow downwards, so the
  // scaled value is subtracted from yView.
  double Row(int64_t r) const {
    const double pixel = double(r) + 1.0 - left;
    const double t = std::min(xPan + pixel / xScale, nextFrame);
    const double s = (t - origin) / length;
    const double value = std::clamp(((a * s + b) * s + c) * s + d, min, max);
    return yView - ((value + add) * mul - yPan) * yScale;
  }

  // ys needs room for last - first + 1 rows. Columns are handled in pairs as long as a whole pair
  // fits, and Row does the rest: from 5 to 9 the pairs start at 5 and 7, and 9 is done alone.
  // Without SSE2 the scalar loop does everything, so Row and the vector code must keep the same
  // arithmetic in the same order.
  void Fill(int64_t first, int64_t last, double* ys) const {
    int64_t r = first;
#if defined(__SSE2__)
    const __m128d vxPan = _mm_set1_pd(xPan), vxScale = _mm_set1_pd(xScale);
    const __m128d vNext = _mm_set1_pd(nextFrame), vOrigin = _mm_set1_pd(origin);
    const __m128d vLength = _mm_set1_pd(length);
    const __m128d va = _mm_set1_pd(a), vb = _mm_set1_pd(b), vc = _mm_set1_pd(c);
    const __m128d vd = _mm_set1_pd(d), vMin = _mm_set1_pd(min), vMax = _mm_set1_pd(max);
    const __m128d vAdd = _mm_set1_pd(add), vMul = _mm_set1_pd(mul);
    const __m128d vyPan = _mm_set1_pd(yPan), vyScale = _mm_set1_pd(yScale);
    const __m128d vyView = _mm_set1_pd(yView);
    for (; r + 1 <= last; r += 2) {
      const __m128d pixel = _mm_setr_pd(double(r) + 1.0 - left, double(r + 1) + 1.0 - left);
      // std::min(t, next) is next < t ? next : t, which minpd(next, t) is.
      const __m128d t = _mm_min_pd(vNext, _mm_add_pd(vxPan, _mm_div_pd(pixel, vxScale)));
      const __m128d s = _mm_div_pd(_mm_sub_pd(t, vOrigin), vLength);
      const __m128d cubic = _mm_add_pd(
          _mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(va, s), vb), s), vc), s), vd);
      // std::clamp(v, lo, hi): hi < v gives hi, then v < lo gives lo (a NaN stays).
      const __m128d value = _mm_max_pd(vMin, _mm_min_pd(vMax, cubic));
      const __m128d shown = _mm_mul_pd(_mm_add_pd(value, vAdd), vMul);
      _mm_storeu_pd(ys + (r - first),
                    _mm_sub_pd(vyView, _mm_mul_pd(_mm_sub_pd(shown, vyPan), vyScale)));
    }
#endif
    for (; r <= last; ++r)
      ys[r - first] = Row(r);
  }
};

// The value of the segment from `key` to `next` at frame `t`, clamped to the channel's limits.
double SegmentValue(const ChannelData& key, const ChannelData& next, double t,
                    const ChannelInfo& info) {
  // The Bezier case solves the time cubic for the curve parameter; the other takes the plain
  // fraction of the way, 0.25 at frame 15 between keys at 10 and 30. That division needs next to
  // lie after key, which draw_channel checks before it calls.
  const double s = SegmentUsesTimeCubic(&key)
                       ? key.coeffsX.SolveForT(t)
                       : (t - key.frame) / static_cast<double>(next.frame - key.frame);
  const Coeffs& y = key.coeffsY;
  const double value = ((y.a * s + y.b) * s + y.c) * s + y.d;
  return std::clamp(value, info.min, info.max);
}

}  // namespace

void ZPChanEditorGad::draw_channel(KWNativeBitmap* bitmap, const _channel& record) const {
  ZPChannel* channel = record.channel;
  if (!bitmap || !channel || !channel->info)
    return;
  const ChannelInfo& info = *channel->info;
  const double width = bitmap->width;
  auto keys = channel->GetKeyframes();
  // Without keys, or when it cannot be animated, a channel has a single value and appears as a
  // level line across the bitmap. draw_line clips it to the plot.
  if (keys.begin() == keys.end() || !channel->IsAnimatable()) {
    const double y = y_value_to_pixel(channel->value(), info);
    if (std::isfinite(y))
      draw_line(bitmap, 0, y, width, y, record.colour);
    return;
  }
  // The columns that can reach the plot: a column r draws from r to r + 1.
  const double firstColumn = static_cast<double>(plot_.left) - 1;
  const double lastColumn = static_cast<double>(plot_.left + plot_.width - 2);
  for (ChannelData& key : keys) {
    const double kx = x_value_to_pixel(key.frame);
    const double ky = y_value_to_pixel(key.value, info);
    const bool keyFinite = std::isfinite(kx) && std::isfinite(ky);
    // The curve is level outside its keys: the first key extends to the left edge and the last one
    // to the right. Keys with a non-finite position are skipped because they cannot be turned into
    // pixels.
    if (keyFinite && !key.PrevKey())
      draw_line(bitmap, 0, ky, kx, ky, record.colour);
    ChannelData* next = key.NextKey();
    if (!next) {
      if (keyFinite)
        draw_line(bitmap, kx, ky, width, ky, record.colour);
      continue;
    }
    const double nx = x_value_to_pixel(next->frame);
    // Written as a negated comparison so that a NaN position is skipped as well as a segment that
    // ends left of the plot. Requiring a later next frame keeps the span used as a divisor above
    // zero.
    if (!(nx > plot_.left) || !std::isfinite(kx) || next->frame <= key.frame)
      continue;
    // A segment from x 50.3 to 60.7 covers columns 50 to 60. That takes twelve points, the
    // starting one and one for the right edge of each of the eleven columns, which is where the +
    // 2 in the resize comes from.
    const double from = std::max(std::floor(kx), firstColumn);
    const double to = std::min(std::ceil(nx - 1), lastColumn);
    if (from > to)
      continue;
    // Where the walk starts inside the segment, its first point is the curve at that column,
    // as the walk from the key would have left it.
    const auto first = static_cast<int64_t>(from);
    const auto last = static_cast<int64_t>(to);
    // The buffer is a member reused for one segment after another, and resize leaves old rows in
    // place. Entry 0 and the entries for first to last must therefore all be written before the
    // columns are drawn.
    std::vector<double>& ys = columnScratch_;
    ys.resize(static_cast<size_t>(last - first + 2));
    ys[0] = ky;
    if (from > std::floor(kx))
      ys[0] = y_value_to_pixel(
          SegmentValue(key, *next, std::min(pixel_to_x_value(from), double(next->frame)), info),
          info);
    // The segment's own cubic, solved column by column: the key search and the interpolation
    // choice stay out of the loop.
    const double nextFrame = next->frame;
    const double left = static_cast<double>(plot_.left);
    const ZPAxis& xAxis = *xAxis_;
    const ZPAxis& yAxis = *yAxis_;
    const Coeffs& cy = key.coeffsY;
    const bool bezier = SegmentUsesTimeCubic(&key);
    const double keyFrame = key.frame;
    const double span = nextFrame - keyFrame;
    const double valueAdd = info.valueAdd;
    const double valueMul = info.valueMul;
    // The general path: the two maps come in as callables, so the same loop serves plain and other
    // axes. Row r goes to entry r - first + 1, because entry 0 is the starting point.
    const auto solve = [&](auto frameAt, auto pixelOf) {
      for (int64_t r = first; r <= last; ++r) {
        const double t = std::min(frameAt(double(r) + 1.0 - left), nextFrame);
        const double s = bezier ? key.coeffsX.SolveForT(t) : (t - keyFrame) / span;
        const double value =
            std::clamp(((cy.a * s + cy.b) * s + cy.c) * s + cy.d, info.min, info.max);
        ys[static_cast<size_t>(r - first + 1)] = pixelOf((value + valueAdd) * valueMul);
      }
    };
    // Plain axes map inline: a call per column each way would cost as much as the drawing.
    const bool plain = xAxis.IsPlain() && yAxis.IsPlain();
    // The vector path needs each map to be a straight line. The x scale is a divisor there, so
    // zero is excluded, and a Bezier qualifies only if its time cubic needs no real solving.
    // Otherwise the loop above gives the rows, with inline maps where the axes are plain.
    if (plain && xAxis.IsHorizontal() && !yAxis.IsHorizontal() && xAxis.MapScale() != 0 &&
        (!bezier || key.coeffsX.SolvesLinearly())) {
      const LinearColumns columns{
          left, xAxis.GetPanOffset(), xAxis.MapScale(), nextFrame,
          bezier ? double(key.coeffsX.d) : keyFrame, bezier ? double(key.coeffsX.c) : span,
          cy.a, cy.b, cy.c, cy.d, info.min, info.max, valueAdd, valueMul,
          yAxis.GetPanOffset(), yAxis.MapScale(), yAxis.MapViewLength()};
      columns.Fill(first, last, ys.data() + 1);
    } else if (plain)
      solve([&](double pixel) { return xAxis.PlainInvTransform(pixel); },
            [&](double value) { return yAxis.PlainTransform(value); });
    else
      solve([&](double pixel) { return xAxis.InvTransform(pixel); },
            [&](double value) { return yAxis.Transform(value); });
    DrawNativeSmoothColumnsZP(bitmap, static_cast<int32_t>(first), ys.data(),
                              static_cast<int64_t>(ys.size()), record.colour,
                              static_cast<int32_t>(plot_.left), static_cast<int32_t>(plot_.top),
                              static_cast<int32_t>(plot_.left + plot_.width - 2),
                              static_cast<int32_t>(plot_.top + plot_.height - 2));
  }
}

namespace {

// In pixels, and compared strictly: a pointer 6 pixels off misses. The key squares are drawn 2
// pixels to each side of the key, so the area that reacts is larger than the mark.
constexpr double kHitTolerance = 6;

bool HasHandles(const ChannelData& key) {
  return key.interpolation == kIpolBezier || key.interpolation == kIpolHermite;
}

}  // namespace

// A handle appears when its key or the neighbour on that side is selected. With Bezier keys at 10,
// 20 and 30 and just 20 selected, 10 shows its outgoing handle, 20 both and 30 its incoming one.
// The outer ends have no neighbour and so no handle. Drawing and hit testing both ask here, so a
// hidden handle cannot be grabbed.
bool ZPChanEditorGad::tangent_shown(const _channel& record, const ChannelData& key,
                                    int32_t which) const {
  if (!HasHandles(key))
    return false;
  ChannelData* neighbour = which == 0 ? key.PrevKey() : key.NextKey();
  if (!neighbour)
    return false;
  // Selections are ordered by frame: a key of the same frame counts as selected.
  auto* probe = const_cast<ChannelData*>(&key);
  return record.selection.count(probe) != 0 || record.selection.count(neighbour) != 0;
}

// A handle sits a third of the tangent away from its key, as a Bezier control point does. An
// outgoing tanX2 of 6 frames puts it 2 frames later, which is 8 pixels at 4 pixels per frame.
// change_hit_tangent multiplies by 3 to undo this, so the two must change together.
void ZPChanEditorGad::calc_tangent_point(const ChannelData& key, const ChannelInfo& info,
                                         int32_t which, double* x, double* y) const {
  const double kx = x_value_to_pixel(key.frame);
  const double scale = xAxis_->Scale();
  if (which == 0) {
    *x = kx - scale * key.tanX1 / 3;
    *y = y_value_to_pixel(key.value - key.tanY1 / 3.0, info);
  } else {
    *x = kx + scale * key.tanX2 / 3;
    *y = y_value_to_pixel(key.value + key.tanY2 / 3.0, info);
  }
}

void ZPChanEditorGad::draw_tangent(KWNativeBitmap* bitmap, const ChannelData& key,
                                   const ChannelInfo& info, int32_t which) const {
  const double kx = x_value_to_pixel(key.frame);
  const double ky = y_value_to_pixel(key.value, info);
  double hx = 0, hy = 0;
  calc_tangent_point(key, info, which, &hx, &hy);
  if (!std::isfinite(kx) || !std::isfinite(ky) || !std::isfinite(hx) || !std::isfinite(hy))
    return;
  draw_line(bitmap, kx, ky, hx, hy, tangentColour_);
  // Half widths of five rows of pixels, which together form a small diamond centred on the
  // handle's end.
  static constexpr int32_t kHalfWidths[] = {0, 1, 2, 1, 0};
  for (int32_t row = 0; row < 5; ++row)
    draw_line(bitmap, hx - kHalfWidths[row], hy - 2 + row, hx + kHalfWidths[row], hy - 2 + row,
              tangentColour_);
}

void ZPChanEditorGad::draw_channel_tangents(KWNativeBitmap* bitmap,
                                            const _channel& record) const {
  ZPChannel* channel = record.channel;
  if (!bitmap || !channel || !channel->info)
    return;
  const ChannelInfo& info = *channel->info;
  const uint32_t highlight = GetIndexedColorKW(kKWEnvColorHilight);
  for (ChannelData& key : channel->GetKeyframes()) {
    // Handles come before the key's square, so the square covers the point where their lines
    // start.
    for (int32_t which : {0, 1})
      if (tangent_shown(record, key, which))
        draw_tangent(bitmap, key, info, which);
    const double kx = x_value_to_pixel(key.frame);
    const double ky = y_value_to_pixel(key.value, info);
    if (!std::isfinite(kx) || !std::isfinite(ky))
      continue;
    const uint32_t colour = record.selection.count(&key) ? highlight : record.colour;
    for (int32_t row = -2; row <= 2; ++row)
      draw_line(bitmap, kx - 2, ky + row, kx + 2, ky + row, colour);
  }
}

int32_t ZPChanEditorGad::item_height() const {
  // Without an item, the height is worked back from the plot by reversing the subtraction made in
  // Render.
  return GetItem() ? GetHeight()
                   : static_cast<int32_t>(plot_.height) + xAxis_->ViewWidth() + 4;
}

// Tests the pointer against the whole line from key to handle. With the key at (100, 100), the
// handle at (130, 100) and the pointer at (120, 104), it is 20 pixels along and 4 across, which is
// a hit. A handle of zero length is tested as a point, since the projection divides by the length.
bool ZPChanEditorGad::over_tangent(const _channel& record, const ChannelData& key, int32_t x,
                                   int32_t y, int32_t which) {
  if (!record.channel || !record.channel->info || !tangent_shown(record, key, which))
    return false;
  const ChannelInfo& info = *record.channel->info;
  const double kx = x_value_to_pixel(key.frame);
  const double ky = y_value_to_pixel(key.value, info);
  double hx = 0, hy = 0;
  calc_tangent_point(key, info, which, &hx, &hy);
  if (!std::isfinite(kx) || !std::isfinite(ky) || !std::isfinite(hx) || !std::isfinite(hy))
    return false;
  // A steep handle far off the plot is reached along its line, no further than the item is
  // high.
  const double height = item_height();
  const double rise = std::fabs(hy - ky);
  // At a height of 200 and a rise of 800, the handle's end is brought in to a quarter of its
  // distance.
  if (std::round(rise) > height && rise > 0) {
    const double f = height / rise;
    hx = kx + (hx - kx) * f;
    hy = ky + (hy - ky) * f;
  }
  // Stored before the test is decided, so a miss overwrites it too. That works because
  // get_hit_code stops at the first hit, leaving the offset of the handle that was grabbed.
  grabX_ = hx - x;
  grabY_ = hy - y;
  const double dx = hx - kx;
  const double dy = hy - ky;
  const double length = std::hypot(dx, dy);
  const double px = x - kx;
  const double py = y - ky;
  if (length == 0)
    return std::hypot(px, py) < kHitTolerance;
  const double along = (px * dx + py * dy) / length;
  const double across = std::fabs(px * dy - py * dx) / length;
  return across < kHitTolerance && along > -kHitTolerance && along < length + kHitTolerance;
}

// Returns 2 for a key, 3 and 4 for its incoming and outgoing handle, 1 for the curve of a keyed
// channel, 5 for the line of an unkeyed one, and 0 for nothing. It changes active_ and hitKey_
// while searching, even when it ends in a miss and even on a hover, so both mean something only
// together with the returned code. A key's square is tried before its handles, and a record's
// curve last.
int32_t ZPChanEditorGad::get_hit_code(int32_t x, int32_t y) {
  const double t = pixel_to_x_value(x);
  for (auto record = records_.rbegin(); record != records_.rend(); ++record) {
    active_ = &*record;
    ZPChannel* channel = record->channel;
    if (!channel || !channel->info)
      continue;
    const ChannelInfo& info = *channel->info;
    auto keys = channel->GetKeyframes();
    const bool keyed = keys.begin() != keys.end() && channel->IsAnimatable();
    if (keyed) {
      for (ChannelData& key : keys) {
        hitKey_ = &key;
        const double kx = x_value_to_pixel(key.frame);
        const double ky = y_value_to_pixel(key.value, info);
        if (std::fabs(kx - x) < kHitTolerance && std::fabs(ky - y) < kHitTolerance)
          return 2;
        if (over_tangent(*record, key, x, y, 0))
          return 3;
        if (over_tangent(*record, key, x, y, 1))
          return 4;
      }
    }
    const double value = GetChannelValue(channel, t, 1);
    const double py = y_value_to_pixel(value, info);
    if (std::isfinite(py) && std::fabs(py - y) < kHitTolerance)
      return keyed ? 1 : 5;
  }
  return 0;
}

void ZPChanEditorGad::change_cursor(KWCustomEvent* event) {
  if (!event || !event->item)
    return;
  uint32_t cursor = kKWCursorArrow2;
  switch (get_hit_code(event->x - 1, event->y - 1)) {
    case 1:
      cursor = kKWCursorPointing2;
      break;
    case 2:
      cursor = (event->modifiers & 0x800) ? kKWCursorSizeHor : kKWCursorSizeVer;
      break;
    case 3:
    case 4:
      cursor = kKWCursorSizeAll;
      break;
    case 5:
      cursor = kKWCursorSizeVer;
      break;
    default:
      break;
  }
  SetItemCursorKW(event->item, cursor);
}

void ZPChanEditorGad::draw_line(KWNativeBitmap* bitmap, double x1, double y1, double x2,
                                double y2, uint32_t colour, int32_t left, int32_t top,
                                int32_t right, int32_t bottom) {
  if (!bitmap || right < left || bottom < top)
    return;
  if (!ClipLineToRectZP(&x1, &y1, &x2, &y2, left, top, right, bottom))
    return;
  DrawNativeSmoothLineZP(bitmap, x1, y1, x2, y2, colour, 0);
}

// ---- Interaction ----

bool ZPChanEditorGad::place_keypoint_label(double kx, double ky, int32_t width, int32_t height,
                                           int32_t* x, int32_t* y) const {
  if (!std::isfinite(kx) || !std::isfinite(ky))
    return false;
  // The label is centred on kx and pushed back inside. With a plot starting at 40 and 256 wide, a
  // label of 50 at kx 290 would start at 265 but is limited to 40 + 256 - 50 - 1 = 245.
  const double left = static_cast<double>(plot_.left);
  const double top = static_cast<double>(plot_.top);
  // The right and bottom limits first, so that a label wider than the plot starts at its
  // left edge.
  const double px = std::max(std::min(kx - width / 2.0, left + plot_.width - width - 1), left);
  const double py = std::max(std::min(ky, top + plot_.height - height - 1), top);
  *x = static_cast<int32_t>(px);
  *y = static_cast<int32_t>(py);
  return true;
}

void ZPChanEditorGad::setup_return_event(KWCustomEvent* event, uint32_t reason) {
  if (event)
    PostGadgetEventKW(event, event->item ? event->item : GetItem(), reason);
}

namespace {

constexpr uint32_t kZoomModifier = 0x200;
constexpr uint32_t kToggleModifier = 0x400;
constexpr uint32_t kPanModifier = 0x800;
// The bit in keyFlags that marks a key whose slopes are held during a mouse gesture. OnMouseDown
// sets it through enable_selected_auto_tangents, and OnMouseUp clears it.
constexpr uint16_t kHeldSlopes = 0x1;
constexpr double kJoinedTolerance = 1e-7;
// The least distance in frames between a key and its handle while the handle is dragged, so a
// handle cannot be pulled onto or across its key.
constexpr double kHandleGap = 0.1;
// The scale change of one wheel notch.
constexpr double kWheelZoomStep = 1.25;

// The key's stored slopes re-derived from its present tangents, so that they keep their shape
// whatever its flag now says.
void RederiveSlopes(ChannelData& key) {
  key.CalcInverseInTangent(key.tanX1, key.tanY1, &key.tanMul1, &key.tanY1Add);
  key.CalcInverseOutTangent(key.tanX2, key.tanY2, &key.tanMul2, &key.tanY2Add);
}

// The flag changes before the slopes are derived again, since the derivation has to match the
// flag's new state. A key already held is left as it is, and null is accepted because the end keys
// lack a neighbour.
void HoldSlopes(ChannelData* key) {
  if (!key || (key->keyFlags & kHeldSlopes))
    return;
  key->keyFlags |= kHeldSlopes;
  RederiveSlopes(*key);
}

// Compares addresses and never reads through key, so it can be asked about a pointer before
// anything follows it.
bool KeyInChannel(ZPChannel* channel, const ChannelData* key) {
  for (auto& k : channel->GetKeyframes())
    if (&k == key)
      return true;
  return false;
}

}  // namespace

// Holds the selected keys and their direct neighbours, because moving a key also changes the
// segments it shares with them. Must run once the press has settled the selection.
void ZPChanEditorGad::enable_selected_auto_tangents() {
  for (auto& record : records_) {
    if (!record.channel)
      continue;
    for (ChannelData* key : record.selection) {
      if (!KeyInChannel(record.channel, key))
        continue;
      HoldSlopes(key);
      HoldSlopes(key->PrevKey());
      HoldSlopes(key->NextKey());
    }
  }
}

void ZPChanEditorGad::disable_selected_auto_tangents() {
  for (auto& record : records_) {
    if (!record.channel)
      continue;
    // Goes through all keys of the channel and not just the selected ones: neighbours are held
    // too, and move_key holds further keys that a dragged key has passed.
    for (auto& key : record.channel->GetKeyframes())
      if (key.keyFlags & kHeldSlopes) {
        key.keyFlags &= static_cast<uint16_t>(~kHeldSlopes);
        RederiveSlopes(key);
      }
  }
}

// Decides which gesture a press starts. Nothing is dragged yet; the hit code and event code set
// here steer OnMouseMove and OnMouseUp. A press on an unkeyed channel's line, code 5, starts no
// gesture and posts no event.
int32_t ZPChanEditorGad::OnMouseDown(KWCustomEvent* event) {
  if (!event)
    return 0;
  eventCode_ = kEventNone;
  dragInert_ = false;
  if (ZPViewManager* views = ViewManagerZP())
    views->SetInputContext(inputContext_, nullptr, event->item ? event->item : GetItem());
  const int32_t x = event->x - 1;
  const int32_t y = event->y - 1;
  const uint32_t modifiers = event->modifiers;
  validate_selection();
  hitCode_ = get_hit_code(x, y);
  bool added = false;
  if (hitCode_ == 1) {
    // A press on a curve adds a key there and drags it; a channel that refuses the key is
    // left alone.
    ChannelData* key = active_ ? add_keypoint(active_->channel, static_cast<int32_t>(std::round(
                                                                    pixel_to_x_value(x))))
                               : nullptr;
    if (key) {
      // Changing the code to 2 sends the new key through the same branch below as a key that was
      // already there, so it is selected and can be dragged at once.
      hitKey_ = key;
      hitCode_ = 2;
      added = true;
    } else {
      hitCode_ = 0;
    }
  } else if (hitCode_ == 0) {
    if (modifiers & kZoomModifier) {
      eventCode_ = kEventZoomStart;
      // The frame and value under the press are kept, because zoom() centres the view on them at
      // each later move.
      zoomAnchorX_ = pixel_to_x_value(x);
      zoomAnchorY_ = yAxis_->InvTransform(y);
    } else if (modifiers & kPanModifier) {
      eventCode_ = kEventPanStart;
    } else {
      if (!(modifiers & kToggleModifier))
        SelectNone();
      marquee_ = Marquee{x, y, 0, 0};
      marqueeSet_.clear();
      eventCode_ = kEventMarqueeStart;
      Update();
    }
  }
  if (hitCode_ == 2 && active_ && hitKey_) {
    Selection& selection = active_->selection;
    const bool selected = selection.count(hitKey_) != 0;
    // A plain press on an unselected key replaces the selection, but one on a selected key keeps
    // it, so that a group can be dragged by any of its members. With the toggle modifier a
    // selected key is taken out, and dragInert_ then stops the drag from moving what is still
    // selected.
    if (!(modifiers & (kToggleModifier | kZoomModifier)) && !selected)
      SelectNone();
    if ((modifiers & kToggleModifier) && selected) {
      selection.erase(hitKey_);
      dragInert_ = true;
    } else {
      selection.insert(hitKey_);
    }
    // Keeps the dragged position with its fraction, starting at the key's whole frame. Without it,
    // slow moves of less than a frame would be lost. The unlimited mouse movement switched on next
    // is switched off again in OnMouseUp.
    dragFrame_ = hitKey_->frame;
    InfiniteMouseMovesKW(1);
    eventCode_ = added ? kEventKeyAdded : kEventKeyDragStart;
    Update();
  } else if ((hitCode_ == 3 || hitCode_ == 4) && hitKey_) {
    // Handles count as joined when their vertical parts agree, and then dragging one also sets the
    // other's. The zoom modifier reverses that for this drag, breaking a joined pair or joining a
    // broken one.
    tangentsJoined_ = std::fabs(hitKey_->tanY1Add - hitKey_->tanY2Add) < kJoinedTolerance;
    if (modifiers & kZoomModifier)
      tangentsJoined_ = !tangentsJoined_;
    eventCode_ = kEventTangentDragStart;
  }
  enable_selected_auto_tangents();
  if (KWItem* item = event->item ? event->item : GetItem())
    item->pressed = 1;
  if (eventCode_ != kEventNone)
    setup_return_event(event, kKWReasonPress);
  return 1;
}

int32_t ZPChanEditorGad::OnMouseMove(KWCustomEvent* event) {
  if (!event)
    return 0;
  KWItem* item = event->item ? event->item : GetItem();
  // No press means a hover: just the cursor is updated. That runs the hit test, so active_ and
  // hitKey_ may change.
  if (!item || !item->pressed) {
    eventCode_ = kEventNone;
    change_cursor(event);
    return 1;
  }
  const int32_t x = event->x - 1;
  const int32_t y = event->y - 1;
  switch (hitCode_) {
    case 0:
      if (eventCode_ == kEventZoomStart || eventCode_ == kEventZoom) {
        zoom(event);
        eventCode_ = kEventZoom;
      } else if (eventCode_ == kEventPanStart || eventCode_ == kEventPan) {
        const double xs = std::fabs(xAxis_->Scale());
        const double ys = std::fabs(yAxis_->Scale());
        // Pixels are divided by pixels per frame: 8 pixels to the right at scale 4 pan by -2
        // frames, so the plot follows the pointer. The signs of x and y differ because rows grow
        // downwards. A zero scale is skipped as a divisor.
        if (xs > 0)
          xAxis_->PanRelative(-event->dx / xs);
        if (ys > 0)
          yAxis_->PanRelative(event->dy / ys);
        eventCode_ = kEventPan;
      } else if (eventCode_ == kEventMarqueeStart || eventCode_ == kEventMarquee) {
        marquee_.width = x - marquee_.left;
        marquee_.height = y - marquee_.top;
        select_keypoints_in_marque((event->modifiers & kToggleModifier) != 0);
        eventCode_ = kEventMarquee;
      }
      Update();
      break;
    case 2:
      // Undo is filed at the first move, while the keys still have their old values. The event
      // code then becomes kEventKeyDrag, so later moves of the same drag add no further records.
      if (eventCode_ == kEventKeyDragStart || eventCode_ == kEventKeyAdded)
        add_channels_to_undo();
      change_selected_keypoints(event->dy);
      move_selected_keypoints(event->dx);
      eventCode_ = kEventKeyDrag;
      Update();
      break;
    case 3:
    case 4:
      if (eventCode_ == kEventTangentDragStart && active_ && active_->channel)
        Add_Channel_to_Undo(active_->channel, kEditKeysUndoText, 0);
      change_hit_tangent(x, y);
      eventCode_ = kEventTangentDrag;
      Update();
      break;
    default:
      break;
  }
  if (eventCode_ != kEventNone)
    setup_return_event(event, kKWReasonDrag);
  return 1;
}

int32_t ZPChanEditorGad::OnMouseUp(KWCustomEvent* event) {
  // An empty marquee is what stops Render from drawing it. The event may be null here, so the
  // gesture's state is reset before the event is looked at.
  marquee_ = Marquee{};
  hitCode_ = 0;
  InfiniteMouseMovesKW(0);
  switch (eventCode_) {
    case kEventKeyDragStart:
    case kEventKeyDrag:
      eventCode_ = kEventKeyDragEnd;
      break;
    case kEventTangentDragStart:
    case kEventTangentDrag:
      eventCode_ = kEventTangentDragEnd;
      break;
    case kEventMarqueeStart:
    case kEventMarquee:
      eventCode_ = kEventMarqueeEnd;
      break;
    case kEventZoomStart:
    case kEventZoom:
      eventCode_ = kEventZoomEnd;
      break;
    case kEventPanStart:
    case kEventPan:
      eventCode_ = kEventPanEnd;
      break;
    default:
      eventCode_ = kEventNone;
      break;
  }
  // The held slopes are released before the final notification, so that on_channel_changed sees
  // the keys as they stay after the gesture.
  disable_selected_auto_tangents();
  if ((eventCode_ == kEventKeyDragEnd || eventCode_ == kEventTangentDragEnd) && active_)
    on_channel_changed(active_->channel, true);
  Update();
  KWItem* item = event && event->item ? event->item : GetItem();
  if (item)
    item->pressed = 0;
  if (event && eventCode_ != kEventNone)
    setup_return_event(event, kKWReasonRelease);
  return 1;
}

// Measures key values in show units and leaves out non-finite ones. The curve between keys is not
// sampled, so a Bezier may swing beyond the result. When nothing could be measured the return is
// false and low and high are untouched.
bool ZPChanEditorGad::value_extent(double* low, double* high) const {
  bool any = false;
  auto take = [&](double value, const ChannelInfo& info) {
    const double shown = value_to_show_value(value, info);
    if (!std::isfinite(shown))
      return;
    *low = any ? std::min(*low, shown) : shown;
    *high = any ? std::max(*high, shown) : shown;
    any = true;
  };
  for (const _channel& record : records_) {
    ZPChannel* channel = record.channel;
    if (!channel || !channel->info)
      continue;
    auto keys = channel->GetKeyframes();
    if (keys.begin() == keys.end() || !channel->IsAnimatable()) {
      take(channel->value(), *channel->info);
      continue;
    }
    for (const ChannelData& key : keys)
      take(key.value, *channel->info);
  }
  return any;
}

bool ZPChanEditorGad::keep_values_in_view() {
  const KWItem* item = GetItem();
  // While the button is held the range stays put, since moving it would shift the plot under the
  // drag.
  if ((item && item->pressed) || yAxis_->GetViewLength() <= 0)
    return false;
  double low = 0;
  double high = 0;
  if (!value_extent(&low, &high))
    return false;
  // The range is adjusted when the values' extent has changed, not whenever values are out of
  // sight. A user who pans or zooms away from the keys is therefore not pulled back at the next
  // repaint. True tells OnRedraw to render again.
  const bool changed = !extentKnown_ || low != extentLow_ || high != extentHigh_;
  extentKnown_ = true;
  extentLow_ = low;
  extentHigh_ = high;
  if (!changed || (low >= yAxis_->GetVisibleStart() && high <= yAxis_->GetVisibleEnd()))
    return false;
  // A tenth of the values' span above and below, so no key sits on the plot's edge; a single
  // value gets room of its own size.
  double margin = (high - low) * 0.1;
  // Values from 0 to 50 get a margin of 5 and a range of -5 to 55. A single value has no span: 200
  // gets 20 on each side, and 3 gets the minimum of 1.
  if (!(margin > 0))
    margin = std::max(1.0, std::fabs(high) * 0.1);
  yAxis_->ShowRange(low - margin, high + margin);
  return true;
}

int32_t ZPChanEditorGad::OnMouseWheel(KWCustomEvent* event) {
  if (!event || event->stepY == 0 || !std::isfinite(event->stepY))
    return 1;
  // The bitmap sits at (1, 1) in the item.
  const double x = event->x - 1;
  const double y = event->y - 1;
  // Read before the zoom, which changes the mapping from pixels to frames and values.
  const double frame = pixel_to_x_value(x);
  const double value = pixel_to_y_value(y);
  // Two notches give 1.25 squared, 1.5625. Limiting the step to 4 either way keeps one event from
  // scaling by more than about 2.44.
  const double factor = std::pow(kWheelZoomStep, std::clamp(event->stepY, -4.0, 4.0));
  xAxis_->Zoom(factor);
  yAxis_->Zoom(factor);
  // The frame and value under the pointer stay under it, as far as the ranges allow.
  if (xAxis_->Scale() > 0)
    xAxis_->PanTo(frame - (x - static_cast<double>(plot_.left)) / xAxis_->Scale());
  // The y axis starts at the bottom, so the pointer's distance is taken from there. The new start
  // is the value under the pointer less that distance in units; the scale must be read after the
  // zoom.
  if (yAxis_->Scale() > 0)
    yAxis_->PanTo(value - (yAxis_->GetViewLength() - y) / yAxis_->Scale());
  Update();
  return 1;
}

void ZPChanEditorGad::zoom(KWCustomEvent* event) {
  // The larger of the two movements decides, with dy negated so that upwards counts like
  // rightwards. Just its sign matters: the factor is the same however far the mouse moved.
  const double d = std::abs(event->dx) > std::abs(event->dy) ? event->dx : -event->dy;
  const double factor = d > 0 ? 1.1 : 0.9;
  xAxis_->Zoom(factor);
  yAxis_->Zoom(factor);
  // Puts the pressed frame in the middle of the view. For an anchor at 50 and a visible span of 40
  // after the zoom, the view starts at 30.
  xAxis_->PanTo(zoomAnchorX_ - (xAxis_->VisibleEnd() - xAxis_->VisibleStart()) / 2);
  yAxis_->PanTo(zoomAnchorY_ - (yAxis_->VisibleEnd() - yAxis_->VisibleStart()) / 2);
}

void ZPChanEditorGad::select_keypoints_in_marque(bool toggle) {
  // Works on a copy turned to positive sizes, because marquee_ has to keep the pressed corner as
  // its origin for the next move.
  Marquee m = marquee_;
  if (m.width < 0) {
    m.left += m.width;
    m.width = -m.width;
  }
  if (m.height < 0) {
    m.top += m.height;
    m.height = -m.height;
  }
  for (auto record = records_.rbegin(); record != records_.rend(); ++record) {
    ZPChannel* channel = record->channel;
    if (!channel || !channel->info || !channel->IsAnimatable())
      continue;
    auto keys = channel->GetKeyframes();
    if (keys.IsEmpty())
      continue;
    const ChannelInfo& info = *channel->info;
    for (ChannelData& key : keys) {
      const double px = x_value_to_pixel(key.frame);
      const double py = y_value_to_pixel(key.value, info);
      const bool finite = std::isfinite(px) && std::isfinite(py);
      // Pixels are truncated and the far edges excluded: a marquee at 10 with width 5 takes
      // columns 10 to 14. The sums are made in 64 bits so that they cannot overflow.
      const auto kx = finite ? static_cast<int64_t>(px) : 0;
      const auto ky = finite ? static_cast<int64_t>(py) : 0;
      const bool inside = finite && m.left <= kx && kx < int64_t{m.left} + m.width &&
                          m.top <= ky && ky < int64_t{m.top} + m.height;
      const bool selected = record->selection.count(&key) != 0;
      const bool seen = marqueeSet_.count(&key) != 0;
      // This runs on every move, so a key is changed just once as it enters and once as it leaves.
      // With the toggle modifier, a selected key is dropped on entry, stays dropped while inside,
      // and is selected again if the marquee retreats. marqueeSet_ remembers which keys have been
      // handled.
      if (inside && !seen) {
        if (toggle && selected)
          record->selection.erase(&key);
        else
          record->selection.insert(&key);
        marqueeSet_.insert(&key);
      } else if (!inside && seen) {
        // The marquee shrank away from the key: its state before the marquee returns.
        if (!toggle || selected)
          record->selection.erase(&key);
        else
          record->selection.insert(&key);
        marqueeSet_.erase(&key);
      }
    }
    // Stops after the first animatable channel with keys from the back of the list, which is the
    // topmost of them.
    if (can_only_marquee_select_active_channel())
      break;
  }
}

void ZPChanEditorGad::change_selected_keypoints(int32_t dy) {
  if (dy == 0 || dragInert_)
    return;
  for (auto& record : records_) {
    ZPChannel* channel = record.channel;
    if (record.selection.empty() || !channel || !channel->info)
      continue;
    const ChannelInfo& info = *channel->info;
    // A channel kind without a step moves by whole display units.
    const double step = info.step > 0 ? info.step : 1.0;
    // The difference of two inverse maps turns the movement into units without the axis's offset.
    // Ten pixels down at 2 pixels per unit and a step of 0.5 give 5 * 0.5 = 2.5, which is
    // subtracted. Each key is clamped on its own, so a group pushed against a limit loses its
    // spacing.
    const double delta = (yAxis_->InvTransform(-dy) - yAxis_->InvTransform(0)) * step;
    if (!std::isfinite(delta))
      continue;
    for (ChannelData* key : record.selection)
      key->value = std::clamp(key->value - delta, info.min, info.max);
    channel->RecalcChannelCoeffs();
    on_channel_changed(channel, false);
  }
}

// Copying into the vector follows the set's links and compares nothing, so it works although the
// order is wrong by now. It has to run before the selection is searched again; keys that ended on
// one frame collapse into one entry.
void ZPChanEditorGad::restore_keypoint_order(_channel& record) {
  // Frames changed in place: the set's order is rebuilt without consulting it.
  std::vector<ChannelData*> keys(record.selection.begin(), record.selection.end());
  Selection sorted;
  for (ChannelData* key : keys)
    sorted.insert(key);
  record.selection = std::move(sorted);
}

namespace {

// Whether a whole frame of [lo, hi] holds no key of `channel` but `key`'s own.
bool HasFreeFrame(ZPChannel* channel, const ChannelData* key, double lo, double hi) {
  // Counts the other keys in the range and compares with its number of whole frames. In 0 to 4,
  // others at 0, 1, 3 and 4 take four of five, so there is room; a fifth at 2 would leave none.
  // The key's own frame counts as free.
  const double first = std::ceil(std::max(lo, -2147483647.0));
  const double last = std::floor(std::min(hi, 2147483647.0));
  if (!(first <= last))
    return false;
  double taken = 0;
  for (auto& other : channel->GetKeyframes())
    if (&other != key && other.frame >= first && other.frame <= last)
      ++taken;
  return taken < last - first + 1;
}

}  // namespace

// Moves a key to the nearest whole frame and keeps the channel's keys in frame order with no two
// on the same frame. It does not recalculate the channel's coefficients, so the caller has to do
// that afterwards.
void ZPChanEditorGad::move_key(ZPChannel* channel, ChannelData* key, double target, double lo,
                               double hi) {
  if (!std::isfinite(target))
    return;
  // With every frame of the range taken the key would bounce between the range's ends for
  // ever: it stays where it is.
  if (!HasFreeFrame(channel, key, lo, hi))
    return;
  // Limited to the 32-bit range before the conversion, since converting a double outside it is
  // undefined.
  const double clamped = std::clamp(std::round(target), -2147483647.0, 2147483647.0);
  const auto n = static_cast<int32_t>(clamped);
  if (n == key->frame)
    return;
  if (n > key->frame) {
    ChannelData* oldNext = key->NextKey();
    key->frame = n;
    bool passed = false;
    // Passes the later keys one at a time. With keys at 10, 20 and 21, moving the first to 20
    // lands on a taken frame: it goes behind 20 and becomes 21, then behind 21 and becomes 22.
    for (ChannelData* next = key->NextKey(); next && key->frame >= next->frame;
         next = key->NextKey()) {
      channel->MoveKeyframe(*key, next);
      passed = true;
      if (key->frame == next->frame)
        ++key->frame;
    }
    // After passing others, the key has a new neighbour that was not held at the press, so its
    // slopes are held now. One directly on the next frame is left out.
    if (passed && oldNext) {
      ChannelData* newNext = key->NextKey();
      // In 64 bits: the keys may lie at the two ends of the frame range.
      if (newNext && int64_t{newNext->frame} - key->frame > 1)
        HoldSlopes(newNext);
    }
    // Stepping over taken frames can push the key past the end. It is then sent back to hi and
    // searches downwards: with hi 21 in the example above, 22 turns back over 21 and 20 and ends
    // at 19. The free frame checked at the start is what lets this back and forth end.
    if (key->frame > hi)
      move_key(channel, key, hi, lo, hi);
  } else {
    ChannelData* oldPrev = key->PrevKey();
    key->frame = n;
    bool passed = false;
    for (ChannelData* prev = key->PrevKey(); prev && key->frame <= prev->frame;
         prev = key->PrevKey()) {
      // The mirror of the upward move. The key goes behind prev's own predecessor, which is null
      // when prev is the first key.
      channel->MoveKeyframe(*key, prev->PrevKey());
      passed = true;
      if (key->frame == prev->frame)
        --key->frame;
    }
    if (passed && oldPrev) {
      ChannelData* newPrev = key->PrevKey();
      if (newPrev && int64_t{key->frame} - newPrev->frame > 1)
        HoldSlopes(newPrev);
    }
    if (key->frame < lo)
      move_key(channel, key, lo, lo, hi);
  }
}

void ZPChanEditorGad::move_selected_keypoints(int32_t dx) {
  if (!hitKey_ || dragInert_)
    return;
  const double left = static_cast<double>(plot_.left);
  // Frames covered by dx pixels: the inverse map at two points dx apart, so the axis's offset
  // cancels out.
  const double step = xAxis_->InvTransform(dx - left) - xAxis_->InvTransform(-left);
  if (!std::isfinite(step))
    return;
  dragFrame_ += step;
  // Taken once, before the loop moves hitKey_ itself. At 4 pixels per frame, a key at 10 dragged
  // one pixel has dragFrame_ 10.25 and rounds back to 10; after a second pixel 10.5 rounds to 11,
  // and the next delta is measured from there.
  const double delta = dragFrame_ - hitKey_->frame;
  double lo = 0, hi = 0;
  xAxis_->GetRange(&lo, &hi);
  // A key that already moved as a linked sibling's twin is not moved again when its own
  // channel's turn comes.
  std::unordered_set<const ChannelData*> moved;
  for (auto& record : records_) {
    ZPChannel* channel = record.channel;
    if (record.selection.empty() || !channel)
      continue;
    // Later first when moving later, so no key hops over one that is about to move too.
    std::vector<ChannelData*> keys;
    for (ChannelData* key : record.selection)
      if (!moved.count(key))
        keys.push_back(key);
    if (delta > 0)
      std::reverse(keys.begin(), keys.end());
    std::vector<double> targets;
    for (ChannelData* key : keys)
      targets.push_back(key->frame + delta);
    ZPChannelFolder* folder = channel->IsLinked() ? channel->GetParent() : nullptr;
    for (size_t i = 0; i < keys.size(); ++i) {
      // The twins in the linked channels are found by the frame the key had before it moved, so
      // that frame is saved first.
      const int32_t oldFrame = keys[i]->frame;
      move_key(channel, keys[i], targets[i], lo, hi);
      if (!folder)
        continue;
      for (ZPChannelBase& child : folder->GetChannels()) {
        auto* sibling = dynamic_cast<ZPChannel*>(&child);
        if (!sibling || sibling == channel || !sibling->IsLinked())
          continue;
        ChannelData* twin = sibling->GetKeyframe(oldFrame);
        // insert reports whether the twin is new, so it moves once per call. If A and B are linked
        // and both have frame 10 selected, a move by 5 takes B's key along with A's, and B's own
        // turn leaves it out. The twin gets A's target, so the pair stays together.
        if (twin && moved.insert(twin).second) {
          move_key(sibling, twin, targets[i], lo, hi);
          sibling->RecalcChannelCoeffs();
        }
      }
      send_linked_channel_notification(channel, false);
    }
    restore_keypoint_order(record);
    channel->RecalcChannelCoeffs();
    on_channel_changed(channel, false);
  }
}

// Rebuilds one tangent from the pointer's position. The grab offset is added first, so a handle
// picked up beside its end does not jump to the pointer.
void ZPChanEditorGad::change_hit_tangent(int32_t x, int32_t y) {
  if (!active_ || !active_->channel || !active_->channel->info || !hitKey_)
    return;
  ChannelData& key = *hitKey_;
  const ChannelInfo& info = *active_->channel->info;
  const double t = xAxis_->InvTransform(std::trunc(x + grabX_) - static_cast<double>(plot_.left));
  const double hv = pixel_to_y_value(std::trunc(y + grabY_), info);
  if (!std::isfinite(t) || !std::isfinite(hv))
    return;
  if (hitCode_ == 3) {
    const ChannelData* prev = key.PrevKey();
    // An incoming handle stays between the previous key and 0.1 frames before its own. With keys
    // at 4 and 10, dragging to 7 gives a tangent of (10 - 7) * 3 = 9, and dragging to 2 is stopped
    // at 4 and gives 18. The outgoing side below mirrors this.
    double h = std::min(t, key.frame - kHandleGap);
    if (prev)
      h = std::max(h, static_cast<double>(prev->frame));
    key.CalcInverseInTangent((key.frame - h) * 3, (key.value - hv) * 3, &key.tanMul1,
                             &key.tanY1Add);
    if (tangentsJoined_)
      key.tanY2Add = key.tanY1Add;
  } else {
    const ChannelData* next = key.NextKey();
    double h = t;
    if (next)
      h = std::min(h, static_cast<double>(next->frame));
    h = std::max(h, key.frame + kHandleGap);
    key.CalcInverseOutTangent(-(key.frame - h) * 3, -(key.value - hv) * 3, &key.tanMul2,
                              &key.tanY2Add);
    if (tangentsJoined_)
      key.tanY1Add = key.tanY2Add;
  }
  // The drawn curve comes from the coefficients, so it would not follow the handle until they are
  // recalculated.
  active_->channel->RecalcChannelCoeffs();
}
