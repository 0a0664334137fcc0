// The graph mode of the timeline gadget: the selected channels' curves, keys and tangent
// handles over a value grid, and the value axis's fit and zoom.

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "channels/channel_engine.h"
#include "channels/channel_header.h"
#include "display/line_drawing.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "platform/kw/csv_item.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/typed_number.h"
#include "platform/ui/draw_info.h"
#include "timeline/action_handler.h"
#include "timeline/timeline.h"
#include "timeline/timeline_gadget.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_palette.h"

namespace {

// Start values for a search for extremes: CalcChannelMinMax sets low to 1e12 and high to -1e12, so
// the first ordinary value replaces both. If nothing is measured, max stays below min, and
// TLFitYAxis takes that as a reason to leave the axis alone.
constexpr double kNothingMin = 1e12;
constexpr double kNothingMax = -1e12;
// Bounds tangents only while the value range is measured; DrawGraph places the handles from the
// unclamped tangents.
constexpr double kTangentLimit = 100000.0;
// TLGridStep keeps lines at least 40 pixels apart where it can, so only a bitmap more than about
// 1500 pixels high reaches this cap. TLGridValues counts up from the bottom, so the topmost lines
// are the ones dropped.
constexpr int32_t kMaxGridLines = 40;
constexpr int32_t kCurveDash = 4;

// Converting a NaN or an out-of-range double to int32_t is undefined behaviour, so NaN becomes 0
// and large values saturate. Other values truncate towards zero; callers that want the nearest
// pixel round first.
int32_t ToInt(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The list's head and tail are nodes themselves. A successor of the head that has no successor of
// its own is the tail, which means the list is empty; casting it to ChannelData would read past a
// bare node.
ChannelData* FirstKey(const ChannelHeader* channel) {
  MinNode* node = channel->keys.lh_Head.ln_Succ;
  return node->ln_Succ != nullptr ? static_cast<ChannelData*>(node) : nullptr;
}

ChannelData* LastKey(const ChannelHeader* channel) {
  MinNode* node = channel->keys.lh_Tail.ln_Pred;
  return node->ln_Pred != nullptr ? static_cast<ChannelData*>(node) : nullptr;
}

double Display(const ChannelInfo& info, double value) {
  return (value + info.valueAdd) * info.valueMul;
}

// A tangent is a difference of values: the display offset does not enter it.
double DisplayDelta(const ChannelInfo& info, double delta) { return delta * info.valueMul; }

// A tangent that is no number counts as flat, so it adds nothing beyond the key's own value to the
// measured range.
double ClampTangent(double value) {
  if (!std::isfinite(value)) return 0.0;
  return std::max(-kTangentLimit, std::min(value, kTangentLimit));
}

// A keyed channel's value at frames met in order, as GetUnmappedChannelValue gives it: between
// the first and last keys the segment is found by walking on from the one found last and its
// own cubic is solved, with the evaluation's clamp; elsewhere, and for any channel that is not
// plainly keyed (expression, disabled, one key, keys out of order), the evaluation itself.
class CurveSegments {
 public:
  // An early return leaves first_ null, which Value() reads as "ask the evaluation for every
  // frame". The object keeps pointers into the key list and copies of the limits, so build it
  // afresh for each pass and do not edit keys while it is in use.
  explicit CurveSegments(ChannelHeader* channel) : channel_(channel) {
    if (channel->info == nullptr || channel->value == nullptr || channel->IsDisabled() ||
        !channel->IsAnimatable() || (channel->expression && channel->UsesExpression()))
      return;
    const ChannelData* first = FirstKey(channel);
    const ChannelData* last = LastKey(channel);
    if (first == nullptr || first == last) return;
    // The forward walk in Value() relies on ascending frames. Two keys on the same frame pass this
    // check.
    for (const ChannelData* k = first; k->NextKey() != nullptr; k = k->NextKey())
      if (k->NextKey()->frame < k->frame) return;
    first_ = first;
    firstFrame_ = static_cast<double>(first->frame);
    lastFrame_ = static_cast<double>(last->frame);
    min_ = channel->info->min;
    max_ = channel->info->max;
  }

  double Value(double frame) const {
    // The negated test also sends a NaN frame to the evaluation, since every comparison with NaN
    // is false.
    if (first_ == nullptr || !(frame >= firstFrame_ && frame <= lastFrame_))
      return GetUnmappedChannelValue(channel_, frame, 1);
    // key_ remembers the segment of the previous call. Rising frames therefore cost one pass over
    // the keys for a whole curve, while a step backwards restarts at the first key and is still
    // correct, only slower.
    if (key_ == nullptr || frame < static_cast<double>(key_->frame)) key_ = first_;
    // Stops at the last key not after the frame: with keys at 0, 10 and 20, frame 10 gives the key
    // at 10 and frame 19.5 gives it too. Of several keys on one frame the last is taken.
    for (const ChannelData* next = key_->NextKey();
         next != nullptr && static_cast<double>(next->frame) <= frame; next = key_->NextKey())
      key_ = next;
    double value = ChannelSegmentValue(key_, frame);
    // An infinite result is turned into NaN before the clamp, which would otherwise draw it as a
    // line along min or max. NaN fails both comparisons below, is returned as it is and leaves a
    // gap in the curve.
    if (!std::isfinite(value)) value = std::numeric_limits<double>::quiet_NaN();
    if (value < min_) return min_;
    if (value >= max_) return max_;
    return value;
  }

 private:
  ChannelHeader* channel_;
  const ChannelData* first_ = nullptr;
  mutable const ChannelData* key_ = nullptr;
  double firstFrame_ = 0.0;
  double lastFrame_ = 0.0;
  double min_ = 0.0;
  double max_ = 0.0;
};

// The unit is a single byte while the text is UTF-8: ASCII passes unchanged, 0xB0 becomes the
// two-byte degree sign, and any other high byte is dropped because alone it would not be valid
// UTF-8.
std::string UnitText(uint8_t unit) {
  if (unit == 0) return {};
  if (unit == 0xB0) return "\xC2\xB0";
  if (unit < 0x80) return std::string(1, static_cast<char>(unit));
  return {};
}

// yTop lies 5 pixels below the bitmap's top edge and larger values lie higher. With yTop 100 and
// yScale 2, the value 90 lands on y = 10 * 2 + 5 = 25.
double PixelY(const Timeline* timeline, double value) {
  return (timeline->yTop - value) * timeline->yScale + 5.0;
}

bool KeySelected(Timeline* timeline, ChannelHeader* channel, ChannelData* key) {
  return key != nullptr &&
         TLFindSelectionNode(timeline, channel, key, TimelineSelectionNode::kKey) != nullptr;
}

// Channels the graph shows in the current mode: those with display information whose
// normalised-time state matches the abscissa.
bool Graphed(const ChannelHeader* channel, bool timeBased) {
  return channel != nullptr && channel->info != nullptr &&
         channel->IsNormalizedTime() != timeBased;
}

// The curve colour of a channel in graph mode.
uint32_t ChannelCurveColour(Timeline* timeline, ZPFoldEntry* entry) {
  ChannelHeader* channel = entry->GetChannel();
  if (channel == nullptr || channel->value == nullptr) return 0;
  static constexpr uint32_t kIndexColours[7] = {0,        0xCCCCFF, 0x9999FF, 0xFFCCFF,
                                                0xFF99FF, 0xFF66FF, 0xFFAAAA};
  // Later assignments win: the timeline's colour, then the list's index colour for 1 to 6, then
  // the three multi-colour flags, of which the last one set decides. DrawGraph uses the result for
  // key boxes; DrawSplines chooses the line colour by its own rule.
  uint32_t colour = timeline->curveColour;
  ZPFoldEntryListManager* manager = timeline->GetListManager();
  const int32_t index = manager != nullptr ? manager->GetColorIndex(entry) : 0;
  if (index >= 1 && index <= 6) colour = kIndexColours[index];
  if (channel->IsMultiColor1Enabled()) colour = 0xFF0000;
  if (channel->IsMultiColor2Enabled()) colour = 0x00FF00;
  if (channel->IsMultiColor3Enabled()) colour = 0x0000FF;
  return colour;
}

double CurrentEntryFrame(Timeline* timeline, ZPFoldEntry* entry) {
  return GlobalToEntryTime(entry, timeline->GetCurrentFrame());
}

}  // namespace

// Steps run 1, 5, 10, 20, 40 and so on, doubling after 5, until two lines are at least 40 pixels
// apart: a scale of 1 gives 40, 0.5 gives 80, and 40 or more gives 1. A step of 0 means the scale
// is unusable, and callers then draw neither grid, zero line nor labels.
double TLGridStep(double yScale) {
  if (!(yScale > 0.0) || !std::isfinite(yScale)) return 0.0;
  double step = 1.0;
  for (int32_t i = 0; i < 4000 && step * yScale < 40.0; ++i) step = step == 1.0 ? 5.0 : step * 2.0;
  return step;
}

std::vector<double> TLGridValues(const Timeline* timeline, int32_t height) {
  std::vector<double> values;
  const double step = TLGridStep(timeline->yScale);
  if (step == 0.0 || !std::isfinite(timeline->yTop)) return values;
  // The value 5 pixels above the bitmap's lower edge, matching the margin PixelY leaves at the
  // top.
  const double bottom = timeline->yTop - (height - 10) / timeline->yScale;
  // Truncation rounds a negative quotient upwards, so one more step down is needed to start below
  // the view. With height 210, yScale 1 and yTop 100, bottom is -100 and the step 40: -2.5 becomes
  // -2, then -3, so the first line is -120 and the seven lines end at 120.
  const double first = (std::trunc(bottom / step) - 1.0) * step;
  const double lines = std::round(height / (step * timeline->yScale)) + 2.0;
  const int32_t count = lines > kMaxGridLines ? kMaxGridLines : std::max(0, ToInt(lines));
  for (int32_t i = 0; i < count; ++i) values.push_back(first + i * step);
  return values;
}

// Measures the selected channels in display values. A keyed channel is measured over all its keys,
// visible or not; an expression only over the columns in view, so its range changes with scrolling
// and horizontal zoom. With nothing finite to measure, the results come back with max below min.
void Timeline::CalcChannelMinMax(double* min, double* max) {
  double low = kNothingMin;
  double high = kNothingMax;
  auto take = [&](double v) {
    if (!std::isfinite(v)) return;
    low = std::min(low, v);
    high = std::max(high, v);
  };
  ChannelHeader* channel = nullptr;
  ZPFoldEntry* entry = nullptr;
  while (TLNextSelectedChannel(this, &channel, &entry)) {
    if (channel == nullptr || channel->info == nullptr) continue;
    const ChannelInfo& info = *channel->info;
    if (channel->GetExpression() != nullptr) {
      // Each distinct whole frame once: many columns share a frame when zoomed in.
      std::set<int64_t> seen;
      for (int32_t x = timeAreaLeft; x <= timeAreaLeft + timeAreaWidth; ++x) {
        const double local = std::floor(GlobalToEntryTime(entry, pixel_to_frame(this, x)));
        // The finite test has to come before the cast to int64_t, which is undefined for NaN and
        // infinity.
        if (!std::isfinite(local) || !seen.insert(static_cast<int64_t>(local)).second) continue;
        take(Display(info, GetUnmappedChannelValue(channel, local, 1)));
      }
      continue;
    }
    ChannelData* first = FirstKey(channel);
    // Without animated keys there is no curve to scan, so the value at the current frame stands
    // for the whole channel.
    if (first == nullptr || !channel->IsAnimatable()) {
      take(Display(info, GetUnmappedChannelValue(channel, CurrentEntryFrame(this, entry), 1)));
      continue;
    }
    for (ChannelData* key = first; key != nullptr; key = key->NextKey()) {
      const double v = Display(info, key->value);
      take(v);
      // A third of the tangent gives the height of the cubic's control point. A Bezier segment
      // stays within the range of its control points, so taking these bounds the curve without
      // solving for its extremes, if sometimes loosely. A key at 30 with tanY1 12 and valueMul 1
      // adds 26. The outer sides of the first and last key have no segment and are left out.
      if (key->PrevKey() != nullptr) take(v - DisplayDelta(info, ClampTangent(key->tanY1)) / 3.0);
      if (key->NextKey() != nullptr) take(v + DisplayDelta(info, ClampTangent(key->tanY2)) / 3.0);
    }
  }
  if (min != nullptr) *min = low;
  if (max != nullptr) *max = high;
}

// Takes max before min, the reverse of CalcChannelMinMax.
void TLFitYAxis(Timeline* timeline, double max, double min) {
  // Nothing measured (or values that are no numbers): the axis stays as it is.
  if (timeline == nullptr || !(max >= min) || !std::isfinite(max) || !std::isfinite(min)) return;
  const double range = max - min;
  // Leaves 5 pixels free above and below, in line with the 5 in PixelY.
  const double room = timeline->bitmapHeight - 10.0;
  // The fit only shrinks, never going above one pixel per unit. With 200 pixels of room, a range
  // of 400 gives scale 0.5 with max at the top.
  if (range != 0.0 && room > 0.0 && room / range < 1.0) {
    timeline->yScale = room / range;
    timeline->yTop = max;
    return;
  }
  timeline->yScale = 1.0;
  // Centres a range that fits at scale 1: with 200 pixels of room and a range of 50, yTop is max +
  // 75, leaving equal space above and below. A single constant value ends up in the middle.
  timeline->yTop = max + (room - range) / 2.0;
}

void ScaleYAxisToFitAll(Timeline* timeline) {
  if (timeline == nullptr) return;
  double min = 0.0;
  double max = 0.0;
  timeline->CalcChannelMinMax(&min, &max);
  TLFitYAxis(timeline, max, min);
}

void TLAutoFitYAxis(Timeline* timeline) {
  if (timeline == nullptr) return;
  const ChannelInfo* info = nullptr;
  ChannelHeader* channel = nullptr;
  ZPFoldEntry* entry = nullptr;
  while (TLNextSelectedChannel(timeline, &channel, &entry)) {
    if (channel != nullptr && channel->info != nullptr) {
      info = channel->info;
      break;
    }
  }
  // Without automatic scaling, the axis is refitted only when the first selected channel's
  // ChannelInfo changes. The pointers are compared, so moving between channels that share one
  // ChannelInfo keeps the user's zoom.
  if (timeline->IsAutoYScale() || info != timeline->lastScaledInfo) ScaleYAxisToFitAll(timeline);
  // Becomes null when nothing is selected, so selecting a channel again counts as a change and
  // refits.
  timeline->lastScaledInfo = info;
}

void ZoomYAxis(Timeline* timeline, double direction) {
  if (timeline == nullptr) return;
  // Only the sign of `direction` matters. yTop is left alone, so the value at the top of the view
  // stays in place while the rest moves.
  const double factor = direction > 0 ? 1.1 : direction < 0 ? 0.9 : 1.0;
  const double scale = timeline->yScale * factor;
  timeline->yScale = std::isfinite(scale) ? std::max(0.05, std::min(scale, 100.0)) : 1.0;
}

// Works in a fixed order, since later painting covers earlier: grid, ruler, zero line, curves,
// then handles and key boxes, then labels. The key records are filled first with display values
// and turned into pixels in step 5, after the curves are drawn.
void TLTimelineGadget::DrawGraph() {
  Timeline* timeline = timeline_;
  KWNativeBitmap* bitmap = GetBitmap();
  if (timeline == nullptr || bitmap == nullptr) return;
  const bool timeBased = timeline->IsTimeBased() != 0;

  // 1. The key records, reused from the last draw.
  auto& records = timeline->graphKeyList;
  size_t used = 0;
  // Records are held by pointer, so a reference returned here stays valid when the list grows.
  // Each reused record is reset, so nothing from the last draw shows through.
  auto next = [&]() -> GraphKeyRecord& {
    if (used == records.size()) records.push_back(std::make_unique<GraphKeyRecord>());
    GraphKeyRecord& record = *records[used++];
    record = GraphKeyRecord{};
    return record;
  };
  bool anyGraphed = false;
  const ChannelInfo* lastInfo = nullptr;
  ChannelHeader* channel = nullptr;
  ZPFoldEntry* entry = nullptr;
  while (TLNextSelectedChannel(timeline, &channel, &entry)) {
    if (!Graphed(channel, timeBased)) continue;
    anyGraphed = true;
    lastInfo = channel->info;
    // An expression has a curve but no keys to draw, so it gets no record; it has already counted
    // as graphed and set the label format.
    if (channel->GetExpression() != nullptr) continue;
    const ChannelInfo& info = *channel->info;
    const uint32_t colour = ChannelCurveColour(timeline, entry);
    // Such a channel gets one record with a null key that holds only its current value. Step 5
    // converts its keyY and then skips it, so code reading the list must allow for a null key.
    if (!channel->IsAnimatable()) {
      GraphKeyRecord& record = next();
      record.colour = colour;
      record.entry = entry;
      record.channel = channel;
      record.keyY = Display(info, GetUnmappedChannelValue(channel, CurrentEntryFrame(timeline, entry), 1));
      continue;
    }
    const double rateRatio = GetEntryTimeScale(entry);
    const double p = timeline->pixelsPerFrame;
    for (ChannelData* key = FirstKey(channel); key != nullptr; key = key->NextKey()) {
      GraphKeyRecord& record = next();
      const double x = std::round(frame_to_pixel(timeline, EntryToGlobalTime(entry, key->frame)));
      record.colour = colour;
      record.entry = entry;
      record.channel = channel;
      record.key = key;
      record.keyX = ToInt(x);
      // The handle stands a third of the tangent away, scaled from the row's time to the
      // timeline's: with tanX1 3, a ratio of 1 and 6 pixels per frame it is 6 pixels left of the
      // key.
      record.inX = ToInt(x - rateRatio * key->tanX1 * p / 3.0);
      record.outX = ToInt(x + rateRatio * key->tanX2 * p / 3.0);
      // keyY, inY and outY hold display values until step 5 replaces them with pixel positions.
      record.keyY = Display(info, key->value);
      record.inY = record.keyY - DisplayDelta(info, key->tanY1) / 3.0;
      record.outY = record.keyY + DisplayDelta(info, key->tanY2) / 3.0;
    }
  }
  // Destroys records left over from a draw with more keys; a pointer kept to one of them dangles
  // from here on.
  records.resize(used);

  const uint32_t gridColour = ShadeColorKW(timeline->rowColour, 0.8);
  // 2. Nothing to graph: the ruler alone.
  if (!anyGraphed) {
    DrawRuler(gridColour);
    return;
  }

  // 3. The grid, the ruler and the zero line.
  const int32_t width = bitmap->width;
  const int32_t height = bitmap->height;
  const double step = TLGridStep(timeline->yScale);
  const std::vector<double> grid = TLGridValues(timeline, height);
  const double left = timeline->timeAreaLeft;
  const double right = left + timeline->timeAreaWidth;
  for (const double v : grid) {
    // Zero has its own line, drawn below after the ruler. The exact comparison works because the
    // lines are multiples of a whole-number step.
    if (v == 0.0) continue;
    const double y = std::round(PixelY(timeline, v));
    SpacedLine(left, y, right, y, 0, gridColour);
  }
  DrawRuler(gridColour);
  if (step != 0.0) {
    const double zero = std::round(PixelY(timeline, 0.0));
    SpacedLine(left, zero, right - 1, zero, 3, 0x000000);
  }

  // 4. The curves.
  DrawCurveOverlay();
  DrawSplines();

  // 5. Keys and handles.
  const bool active = timeline->IsInputContextActive() != 0;
  const uint32_t handleColour =
      active ? timeline->handleColour : ShadeColorKW(timeline->handleColour, 0.8);
  const uint32_t selectedColour = active ? GetIndexedColorKW(kKWEnvColorHilight)
                                         : ShadeColorKW(GetIndexedColorKW(kKWEnvColorHilight), 0.8);
  auto inside = [&](double x, double y) { return x >= 0 && x < width && y >= 0 && y < height; };
  for (const auto& owned : records) {
    GraphKeyRecord& record = *owned;
    record.flags &= ~(GraphKeyRecord::kKeyDrawn | GraphKeyRecord::kInHandleDrawn |
                      GraphKeyRecord::kOutHandleDrawn);
    // Converts in place, so this must run exactly once for each filling of the records.
    record.keyY = PixelY(timeline, record.keyY);
    if (record.key == nullptr) continue;
    record.inY = PixelY(timeline, record.inY);
    record.outY = PixelY(timeline, record.outY);
    if (!std::isfinite(record.keyY)) continue;
    ChannelData* key = record.key;
    ChannelData* before = key->PrevKey();
    ChannelData* after = key->NextKey();
    const bool selected = KeySelected(timeline, record.channel, key);
    const bool handles = key->interpolation == kIpolBezier || key->interpolation == kIpolHermite;
    // A handle needs a segment on its side, and shows when either end of that segment is selected.
    // Selecting one key thus also shows the facing handles of its neighbours, if they are Bezier
    // or Hermite.
    const bool showIn =
        handles && before != nullptr && (selected || KeySelected(timeline, record.channel, before));
    const bool showOut =
        handles && after != nullptr && (selected || KeySelected(timeline, record.channel, after));
    auto handle = [&](int32_t hx, double hy, int32_t flag) {
      if (!std::isfinite(hy)) return;
      // The handle's box needs its tip inside the bitmap, but the line is clipped separately, so a
      // handle reaching out of view still shows its visible part. The drawn flag follows the line,
      // not the box.
      if (inside(hx, hy)) TangentHandle(hx, ToInt(std::round(hy)), handleColour);
      double x1 = record.keyX;
      double y1 = record.keyY;
      double x2 = hx;
      double y2 = hy;
      if (!ClipLineToRectZP(&x1, &y1, &x2, &y2, 0, 0, width - 1, height - 1)) return;
      DrawNativeSmoothLineZP(bitmap, x1, y1, x2, y2, handleColour, 0);
      record.flags |= flag;
    };
    if (showIn) handle(record.inX, record.inY, GraphKeyRecord::kInHandleDrawn);
    if (showOut) handle(record.outX, record.outY, GraphKeyRecord::kOutHandleDrawn);
    if (inside(record.keyX, record.keyY)) {
      record.flags |= GraphKeyRecord::kKeyDrawn;
      // Painted after the handles so that the box covers the ends of their lines.
      KeyBox(record.keyX, ToInt(std::round(record.keyY)), selected ? selectedColour : record.colour);
    }
    TimelineSelectionNode* dragged = timeline->draggedNode;
    if (selected && dragged != nullptr && dragged->key == key && (dragged->flags & 0x10) &&
        record.channel->info != nullptr) {
      const ChannelInfo& info = *record.channel->info;
      const std::string text =
          kw::FormatFixedTyped(Display(info, key->value) * info.valueScale, info.decDigits) +
          UnitText(info.padChar);
      KWCDrawInfo draw(bitmap);
      const int32_t tx = record.keyX + 5;
      const int32_t ty = ToInt(std::round(record.keyY)) + 1;
      // Blanks the text's background first, so the value stays readable over curves and grid.
      draw.FillRect(tx, ty, draw.TextWidth(text.c_str()), draw.CharHeight(), timeline->rowColour);
      draw.DrawText(tx, ty, text.c_str(), GetColorKW(kKWPenDarkText));
    }
  }

  // 6. Value labels.
  if (lastInfo == nullptr || step == 0.0) return;
  KWCDrawInfo labels(bitmap);
  const int32_t textHeight = labels.CharHeight();
  // Keeps the lowest text line of the bitmap free of labels.
  labels.SetClip(0, 0, width, height - textHeight);
  for (const double v : grid) {
    std::string text;
    if (lastInfo->enumNames != nullptr) {
      const double index = std::trunc(std::trunc(v) / step + 1e-7);
      // Rejects negative, huge and NaN positions before the cast to an integer; those grid lines
      // get no label.
      if (!(index >= 0.0 && index < 1e6)) continue;
      // Items are asked for from 1, so position 0 reads the first name; a line without a name
      // stays unlabelled.
      if (strcpycsv(text, lastInfo->enumNames, static_cast<int32_t>(index) + 1) == 0) continue;
    } else {
      text = kw::FormatFixedTyped(v * lastInfo->valueScale, lastInfo->decDigits) +
             UnitText(lastInfo->padChar);
    }
    labels.DrawText(4, ToInt(std::round(PixelY(timeline, v))) - textHeight / 2, text.c_str(),
                    GetColorKW(kKWPenDarkText));
  }
}

// Samples each channel once per pixel column, then joins neighbouring columns with solid or dashed
// segments.
void TLTimelineGadget::DrawSplines() {
  Timeline* timeline = timeline_;
  KWNativeBitmap* bitmap = GetBitmap();
  const bool timeBased = timeline->IsTimeBased() != 0;
  const bool listColours = dynamic_cast<TLActionHandler*>(GetPalette()) != nullptr ||
                           dynamic_cast<TLTimelinePalette*>(GetPalette()) != nullptr;
  ZPFoldEntryListManager* manager = timeline->GetListManager();
  const int32_t x0 = timeline->timeAreaLeft;
  // One column more than the width, so that the last segment reaches the right edge.
  const size_t columns = static_cast<size_t>(std::max(0, timeline->timeAreaWidth + 1));
  std::vector<double> ys(columns);
  std::vector<double> locals(columns);
  ChannelHeader* channel = nullptr;
  ZPFoldEntry* entry = nullptr;
  while (TLNextSelectedChannel(timeline, &channel, &entry)) {
    if (!Graphed(channel, timeBased)) continue;
    const ChannelInfo& info = *channel->info;
    const uint32_t colour =
        listColours && manager != nullptr
            ? TLActionHandler::EntryColor(entry, true, manager->GetColorIndex(entry))
            : 0xFFFFFF;
    const bool expression = channel->GetExpression() != nullptr;
    ChannelData* first = FirstKey(channel);
    ChannelData* last = LastKey(channel);
    const bool keyed = !expression && first != nullptr && channel->IsAnimatable();
    // The row's mapping, read once: every column inverts it.
    double offset = 0.0;
    double scale = 1.0;
    GetEntryTimeMapping(entry, &offset, &scale);
    // Stands in as the local time of every column when the row's scale is 0, where dividing would
    // give no usable frame.
    const double pinned = first != nullptr ? first->frame : 0.0;
    // Built anew for each channel. Columns run left to right, so with a positive scale the local
    // times rise and the forward walk is used.
    const CurveSegments segments(channel);
    // A row at the timeline's own rate divides by 1, which changes nothing: the division per
    // column is left out there.
    const bool unscaled = scale == 1.0;
    for (size_t i = 0; i < columns; ++i) {
      const int32_t x = x0 + static_cast<int32_t>(i);
      const double shifted = pixel_to_frame(timeline, x) - offset;
      const double local = unscaled ? shifted : scale != 0.0 ? shifted / scale : pinned;
      locals[i] = local;
      // The same mapping as PixelY, left unrounded for smooth lines. Change both together, or
      // curves will part from their keys.
      ys[i] = timeline->yScale * (timeline->yTop - Display(info, segments.Value(local))) + 5.0;
    }
    // Segments between neighbouring columns, left to right as they blend: runs of solid ones
    // go to the column painter, dashed ones (expressions, outside the keys) one by one. A
    // value that is no number leaves a gap: nothing is converted from it.
    size_t runStart = 0;
    // Paints columns runStart to `end` inclusive, hence the + 1 in the count; a run of a single
    // column has no segment and is skipped.
    auto flush = [&](size_t end) {
      if (end > runStart)
        DrawNativeSmoothColumnsZP(bitmap, x0 + static_cast<int32_t>(runStart), ys.data() + runStart,
                                  static_cast<int64_t>(end - runStart + 1), colour, 0, 0,
                                  bitmap->width - 1, bitmap->height - 1);
    };
    for (size_t i = 1; i < columns; ++i) {
      // A segment is dashed as soon as one end lies outside the keys: with a first key at 10, the
      // one from 9.8 to 10.1 is dashed.
      const bool dashed =
          expression || (keyed && (locals[i - 1] < first->frame || locals[i] > last->frame));
      if (!dashed) continue;
      // Ends the solid run at the dashed segment's left column and starts the next at its right
      // one, so the pieces share end points. A first dash at i = 5 paints columns 0 to 4, then the
      // dash from 4 to 5, and the new run starts at 5.
      flush(i - 1);
      runStart = i;
      if (!std::isfinite(ys[i - 1]) || !std::isfinite(ys[i])) continue;
      double x1 = x0 + static_cast<double>(i - 1);
      double y1 = ys[i - 1];
      double x2 = x0 + static_cast<double>(i);
      double y2 = ys[i];
      if (ClipLineToRectZP(&x1, &y1, &x2, &y2, 0, 0, bitmap->width - 1, bitmap->height - 1))
        DrawNativeSmoothLineZP(bitmap, x1, y1, x2, y2, colour, kCurveDash);
    }
    // Paints the run still open at the right edge. The test keeps columns - 1 from wrapping round,
    // as size_t is unsigned.
    if (columns > 0) flush(columns - 1);
  }
}
