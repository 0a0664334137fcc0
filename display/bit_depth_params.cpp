/*
 * Builds and serves the parameter set of one view LUT: hidden channels for the scalar settings, a
 * three-colour folder for each conversion value, and up to three imported curves. Setters clamp or
 * check a value and then write it to a channel, while getters read the channels back at a given
 * time. Two folder pairs, white over black and highlight over shadow, hold pointers to each other,
 * and each clamps its own writes against the other's current values. Curves live outside the
 * channels, so every replacement draws a fresh stamp. GetBuildKey gathers the values at time 0 and
 * that stamp into one comparable snapshot.
 */
#include "display/bit_depth_params.h"

#include <atomic>
#include <cmath>
#include <new>

#include "platform/kwclass/assert_fail.h"

namespace {

// Channel ids and name strings of the set.
constexpr uint32_t kRedName = 5305;
constexpr uint32_t kGreenName = 5306;
constexpr uint32_t kBlueName = 5307;
constexpr uint32_t kLinkName = 6092;

// About 0.670 for white and 0.093 for black, each a code divided by 1023, which is
// DepthMaximum(40). White must start above black because linking the pair does not compare their
// values.
constexpr double kDefaultWhite = 685.0 / 1023.0;
constexpr double kDefaultBlack = 95.0 / 1023.0;

// Undo items of the set's setters carry the default parameter-change label.
constexpr uint32_t kUndoLabel = 0;

// Curve stamps: never reused, so a set built at the address of a deleted one, or a curve
// allocated where a freed one was, still reads as changed.
uint64_t NextCurveStamp() {
  // Starts at 1, so the 0 in a default-constructed BuildKey never equals the stamp of a real set.
  static std::atomic<uint64_t> next{1};
  // Relaxed order is enough: only the uniqueness of the number matters, and no other data is
  // published through it.
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// A zero or negative count gives an empty curve, whose last index is -1. The values are copied, so
// the caller keeps its array.
LutCurve::LutCurve(const uint16_t* values, int32_t count)
    : values_(values, values + (count > 0 ? count : 0)) {}

// ---------------------------------------------------------------------------------------------
// ChannelThreeComponent

BitDepthParams::ChannelThreeComponent::ChannelThreeComponent(ZPChannelFolder* parent,
                                                             uint32_t nameStringId, double value,
                                                             uint32_t id)
    : ZPChannelFolder(parent, nameStringId, id),
      red_(this, kRedName, value, 0, 1),
      green_(this, kGreenName, value, 0, 2),
      blue_(this, kBlueName, value, 0, 3),
      link_(this, kLinkName, 1.0, 0, 4) {
  Hide(0);
}

// The direction is copied although the partner is not, because CloneSub compares the directions of
// the clones before it links them.
BitDepthParams::ChannelThreeComponent::ChannelThreeComponent(ZPChannelFolder* parent,
                                                             const char* name,
                                                             const ChannelThreeComponent& source)
    : ZPChannelFolder(parent, name, source),
      red_(this, source.red_.GetName(), source.red_),
      green_(this, source.green_.GetName(), source.green_),
      blue_(this, source.blue_.GetName(), source.blue_),
      link_(this, source.link_.GetName(), source.link_),
      direction_(source.direction_) {}

BitDepthParams::ChannelThreeComponent::~ChannelThreeComponent() {
  // The partner is cleared only while it still points back here, since SetPartner may have linked
  // it to another folder since. In a set, black is destroyed before white and clears white's
  // pointer, so white's destructor does not touch the dead folder.
  if (partner_ && partner_->partner_ == this) partner_->partner_ = nullptr;
}

// Take white (id 3) and black (id 4) cloned in that order: white's clone finds no sibling with id
// 4 and stays unlinked, then black's clone finds white's and links both ways. This relies on
// clones keeping their source's id.
ZPChannelBase* BitDepthParams::ChannelThreeComponent::CloneSub(ZPChannelFolder* parent,
                                                               const char* name) const {
  auto* copy = new (std::nothrow) ChannelThreeComponent(parent, name, *this);
  if (!copy || !partner_ || !parent) return copy;
  // Folders are cloned in order, so the partner's clone exists when the second of a pair is
  // cloned; the first is linked then.
  ChannelThreeComponent* partnerClone = copy->FindSibling(partner_->GetID());
  // A sibling that already has a partner is left alone. When a folder is cloned into its own
  // parent, the sibling found is the original partner, and relinking it would break the original
  // pair.
  if (partnerClone && partnerClone != copy && !partnerClone->partner_ &&
      partnerClone->direction_ == partner_->direction_)
    copy->SetPartner(partnerClone, direction_);
  return copy;
}

BitDepthParams::ChannelThreeComponent* BitDepthParams::ChannelThreeComponent::FindSibling(
    uint32_t id) const {
  ZPChannelFolder* parent = GetParent();
  if (!parent) return nullptr;
  for (ZPChannelBase& child : parent->GetChannels()) {
    if (&child == this || child.GetID() != id) continue;
    // A child with the right id but another type does not end the search.
    if (auto* folder = dynamic_cast<ChannelThreeComponent*>(&child)) return folder;
  }
  return nullptr;
}

// Only the link is stored; values already in the channels are not moved, so both folders should be
// in order before the call. Clamping starts with the next SetValues or SetComponent.
void BitDepthParams::ChannelThreeComponent::SetPartner(ChannelThreeComponent* partner,
                                                       int32_t direction) {
  partner_ = partner;
  direction_ = direction;
  if (!partner) return;
  partner->partner_ = this;
  partner->direction_ = direction == kAbove ? kBelow : kAbove;
}

// Returns the channel itself, so a value written through the reference bypasses KeepOnSide.
ZPChannelDouble& BitDepthParams::ChannelThreeComponent::GetChannel(int32_t index) {
  KW_ASSERT(index >= 0 && index <= 2);
  return index == 0 ? red_ : index == 1 ? green_ : blue_;
}

void BitDepthParams::ChannelThreeComponent::GetValues(double time, double* r, double* g,
                                                      double* b) const {
  *r = red_.GetValue(time);
  *g = green_.GetValue(time);
  *b = blue_.GetValue(time);
}

double BitDepthParams::ChannelThreeComponent::GetComponent(double time, int32_t index) const {
  KW_ASSERT(index >= 0 && index <= 2);
  const ZPChannelDouble& channel = index == 0 ? red_ : index == 1 ? green_ : blue_;
  return channel.GetValue(time);
}

// The limit is the partner's value at the same time and for the same colour, and equality is
// allowed. With black's red at 0.093, a white red of 0.05 becomes 0.093; with highlight at 1.0, a
// shadow of 1.2 becomes 1.0. The partner itself never moves.
double BitDepthParams::ChannelThreeComponent::KeepOnSide(double value, double time,
                                                         int32_t index) const {
  if (!partner_) return value;
  const double limit = partner_->GetComponent(time, index);
  if (direction_ == kAbove) return value <= limit ? limit : value;
  return value >= limit ? limit : value;
}

void BitDepthParams::ChannelThreeComponent::SetValues(double r, double g, double b, double time,
                                                      int32_t final) {
  // All three against the partner's values before any of them changes.
  r = KeepOnSide(r, time, 0);
  g = KeepOnSide(g, time, 1);
  b = KeepOnSide(b, time, 2);
  red_.SetValue(r, time, nullptr, final, 1, kUndoLabel);
  green_.SetValue(g, time, nullptr, final, 1, kUndoLabel);
  blue_.SetValue(b, time, nullptr, final, 1, kUndoLabel);
}

void BitDepthParams::ChannelThreeComponent::SetComponent(double value, double time,
                                                         int32_t index, int32_t final,
                                                         int32_t undo) {
  KW_ASSERT(index >= 0 && index <= 2);
  GetChannel(index).SetValue(KeepOnSide(value, time, index), time, nullptr, final, undo,
                             kUndoLabel);
}

// ---------------------------------------------------------------------------------------------
// BitDepthParams

BitDepthParams::BitDepthParams(ZPChannelFolder* owner)
    : fileDepth_(owner, 6078u, kDefaultDepth, 0, 1),
      flag_(owner, 6079u, 1.0, 0, 2),
      white_(owner, 6080, kDefaultWhite, 3),
      black_(owner, 6081, kDefaultBlack, 4),
      highlight_(owner, 6082, 1.0, 5),
      shadow_(owner, 6083, 0.0, 6),
      softclip_(owner, 6084, 0.0, 7),
      gammaCorrection_(owner, 6085, 1.0, 8),
      filmGamma_(owner, 6086, 0.6, 9),
      lutKind_(owner, 6087u, kGamma, 4, 0, 10),
      mode_(owner, 6088u, 0, 3, 0, 11),
      curveInDepth_(owner, 6089u, kDefaultDepth, 0, 12),
      curveOutDepth_(owner, 6090u, kDefaultDepth, 0, 13),
      color_(owner, 6091u, 0u, 0, 0, 14),
      curveStamp_(NextCurveStamp()),
      owner_(owner) {
  // The component folders hide themselves in their constructor, so only the plain channels are
  // hidden here.
  fileDepth_.Hide(0);
  flag_.Hide(0);
  lutKind_.Hide(0);
  mode_.Hide(0);
  curveInDepth_.Hide(0);
  curveOutDepth_.Hide(0);
  color_.Hide(0);
  // Softclip and the two gamma folders get no partner, so KeepOnSide returns their values
  // unchanged.
  white_.SetPartner(&black_, ChannelThreeComponent::kAbove);
  highlight_.SetPartner(&shadow_, ChannelThreeComponent::kAbove);
}

BitDepthParams::~BitDepthParams() {
  for (auto& curve : curves_) curve.reset();
}

// The first four pointers are written unconditionally and must not be null. Note the order, black
// before white and shadow before highlight, which GetBuildKey depends on.
void BitDepthParams::GetParams(double time, int32_t channel, double* black, double* white,
                               double* shadow, double* highlight, double* softclip,
                               double* gammaCorrection, double* filmGamma) const {
  KW_ASSERT(channel >= 0 && channel <= 2);
  *black = black_.GetComponent(time, channel);
  *white = white_.GetComponent(time, channel);
  *shadow = shadow_.GetComponent(time, channel);
  *highlight = highlight_.GetComponent(time, channel);
  if (softclip) *softclip = softclip_.GetComponent(time, channel);
  if (gammaCorrection) *gammaCorrection = gammaCorrection_.GetComponent(time, channel);
  if (filmGamma) *filmGamma = filmGamma_.GetComponent(time, channel);
}

bool BitDepthParams::IsValidDepth(int32_t depth) {
  return depth == 32 || depth == 40 || depth == 48 || depth == 64 || depth == 128;
}

double BitDepthParams::DepthMaximum(int32_t depth) {
  KW_ASSERT(IsValidDepth(depth));
  // Depth 40 gives 2^10 − 1 = 1023. Depth 128 gives 2^32 − 1, which a double holds exactly but a
  // 32-bit shift could not compute.
  return std::ldexp(1.0, depth / 4) - 1.0;
}

int32_t BitDepthParams::ReadDepth(const ZPChannelDouble& channel, double time) {
  const double rounded = std::nearbyint(channel.GetValue(time));
  // Range first: converting NaN or a huge value to an integer is undefined.
  KW_ASSERT(rounded >= 32.0 && rounded <= 128.0);
  const auto depth = static_cast<int32_t>(rounded);
  // The range check alone is not enough: 39.6 rounds to 40 and passes, while 44 lies in range but
  // is no depth.
  KW_ASSERT(IsValidDepth(depth));
  return depth;
}

void BitDepthParams::WriteDepth(ZPChannelDouble& channel, int32_t depth, double time,
                                int32_t final) {
  // Checked before the write, so a bad depth is caught here and not at a later read.
  KW_ASSERT(IsValidDepth(depth));
  channel.SetValue(depth, time, nullptr, final, 1, kUndoLabel);
}

void BitDepthParams::SetFileDepth(int32_t depth, double time, int32_t final) {
  WriteDepth(fileDepth_, depth, time, final);
}

void BitDepthParams::SetCurveInDepth(int32_t depth, double time, int32_t final) {
  WriteDepth(curveInDepth_, depth, time, final);
}

void BitDepthParams::SetCurveOutDepth(int32_t depth, double time, int32_t final) {
  WriteDepth(curveOutDepth_, depth, time, final);
}

void BitDepthParams::SetLutKind(int32_t kind, int32_t final) {
  // Written at time 0 because GetLutKind reads the kind there.
  lutKind_.SetValue(static_cast<double>(kind), 0.0, nullptr, final, 1, kUndoLabel);
}

const LutCurve* BitDepthParams::GetCurve(int32_t channel) const {
  KW_ASSERT(channel >= 0 && channel <= 2);
  return curves_[channel].get();
}

void BitDepthParams::SetCurve(int32_t channel, std::unique_ptr<LutCurve> curve) {
  KW_ASSERT(channel >= 0 && channel <= 2);
  // Null is accepted and removes the curve. Pointers obtained earlier from GetCurve or SelectCurve
  // for this curve dangle after the assignment.
  curves_[channel] = std::move(curve);
  curveStamp_ = NextCurveStamp();
}

// With only curve 0 set, all three channels use it; with only curve 1 set, channels 0 and 2 get
// null.
const LutCurve* BitDepthParams::SelectCurve(int32_t channel) const {
  const LutCurve* own = GetCurve(channel);
  return own ? own : curves_[0].get();
}

BitDepthParams::BuildKey BitDepthParams::GetBuildKey() const {
  BuildKey key;
  key.kind = GetLutKind();
  for (int32_t channel = 0; channel < 3; ++channel) {
    double* v = key.values[channel];
    // Slots 0 to 6 hold black, white, shadow, highlight, softclip, gamma correction and film
    // gamma.
    GetParams(0.0, channel, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
  }
  // The raw values: a depth the curve kind would refuse is still a key.
  key.curveInDepth = curveInDepth_.GetValue(0.0);
  key.curveOutDepth = curveOutDepth_.GetValue(0.0);
  // The constructor draws a stamp too, so two newly built sets with identical values still have
  // different keys.
  key.curveStamp = curveStamp_;
  return key;
}
