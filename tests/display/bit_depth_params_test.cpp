/*
 * Checks the parameter set that feeds the display tables: its defaults, range checks, curve
 * choice, undo and cloning. The values live in numbered channels, and the colour ones are
 * three-component folders. White and black, and highlight and shadow, are partners: setting one
 * reads the other and stops at its value, so the order of the setter calls decides the result.
 * Partner links have to lead to folders of the same set, also after a clone, when the original may
 * be gone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "channels/channel_header.h"
#include "core/undo_manager.h"
#include "display/bit_depth_params.h"
#include "platform/kwclass/assert_fail.h"
#include "tests/channels/channel_fixture.h"

namespace {

using Component = BitDepthParams::ChannelThreeComponent;

// The host fixture supplies app_, whose undo manager the undo test drives.
class BitDepthParamsTest : public ChannelHostTest {};

struct Values {
  double r, g, b;
};

// Reads the three colours at the same 0.0 position that the setters in these tests write to.
Values Read(const Component& folder) {
  Values v{};
  folder.GetValues(0.0, &v.r, &v.g, &v.b);
  return v;
}

TEST_F(BitDepthParamsTest, ANewSetHasTheDefaultsHiddenAndLinked) {
  BitDepthParams params(nullptr);
  double black, white, shadow, highlight, softclip, gamma, film;
  params.GetParams(0.0, 0, &black, &white, &shadow, &highlight, &softclip, &gamma, &film);
  // These literals are 95/1023 and 685/1023 written out as doubles, so exact comparison is
  // intended.
  EXPECT_EQ(black, 0.09286412512218964);
  EXPECT_EQ(white, 0.6695992179863147);
  EXPECT_EQ(shadow, 0.0);
  EXPECT_EQ(highlight, 1.0);
  EXPECT_EQ(softclip, 0.0);
  EXPECT_EQ(gamma, 1.0);
  EXPECT_EQ(film, 0.6);
  EXPECT_EQ(params.GetLutKind(), BitDepthParams::kGamma);
  EXPECT_EQ(params.GetFileDepth(0.0), 32);
  EXPECT_EQ(params.GetCurveInDepth(0.0), 32);
  EXPECT_EQ(params.GetCurveOutDepth(0.0), 32);
  EXPECT_EQ(params.GetOwner(), nullptr);

  // The last three outputs may be skipped.
  params.GetParams(0.0, 2, &black, &white, &shadow, &highlight, nullptr, nullptr, nullptr);
  EXPECT_EQ(white, 0.6695992179863147);

  // The array order is the id order: entry 0 must have id 1 and entry 13 id 14. Swapping two
  // accessors here breaks the loop below.
  const ChannelHeader* top[] = {&params.GetFileDepthChannel(), &params.GetFlagChannel(),
                                &params.GetWhite(),            &params.GetBlack(),
                                &params.GetHighlight(),        &params.GetShadow(),
                                &params.GetSoftclip(),         &params.GetGammaCorrection(),
                                &params.GetFilmGamma(),        &params.GetLutKindChannel(),
                                &params.GetModeChannel(),      &params.GetCurveInDepthChannel(),
                                &params.GetCurveOutDepthChannel(), &params.GetColorChannel()};
  for (uint32_t id = 1; id <= 14; ++id) {
    EXPECT_EQ(top[id - 1]->GetID(), id);
    EXPECT_TRUE(top[id - 1]->IsHidden()) << id;
  }
  EXPECT_STREQ(params.GetWhite().GetName(), "Reference White");
  EXPECT_STREQ(params.GetWhite().GetChannel(1).GetName(), "Green");
  // The link is the fourth channel inside the folder, after the three colours, and starts at 1.0.
  EXPECT_EQ(params.GetWhite().GetLink().GetID(), 4u);
  EXPECT_EQ(params.GetWhite().GetLink().GetValue(0.0), 1.0);

  struct Pair {
    Component* folder;
    Component* partner;
    int32_t direction;
  } pairs[] = {
      {&params.GetWhite(), &params.GetBlack(), Component::kAbove},
      {&params.GetBlack(), &params.GetWhite(), Component::kBelow},
      {&params.GetHighlight(), &params.GetShadow(), Component::kAbove},
      {&params.GetShadow(), &params.GetHighlight(), Component::kBelow},
      {&params.GetSoftclip(), nullptr, Component::kAbove},
      {&params.GetGammaCorrection(), nullptr, Component::kAbove},
      {&params.GetFilmGamma(), nullptr, Component::kAbove},
  };
  for (const Pair& pair : pairs) {
    EXPECT_EQ(pair.folder->GetPartner(), pair.partner) << pair.folder->GetID();
    // A folder without a partner has no side to keep, so its direction is not compared.
    if (pair.partner) {
      EXPECT_EQ(pair.folder->GetPartnerDirection(), pair.direction);
    }
  }
}

TEST_F(BitDepthParamsTest, PartnersKeepTheirSideColourByColour) {
  BitDepthParams params(nullptr);
  params.GetWhite().SetValues(0.67, 0.67, 0.67, 0.0);
  params.GetBlack().SetValues(1.0, 1.0, 1.0, 0.0);
  // Black asked for 1.0 but may not pass its partner, so it stops at white's 0.67.
  Values black = Read(params.GetBlack());
  EXPECT_EQ(black.r, 0.67);
  EXPECT_EQ(black.g, 0.67);
  EXPECT_EQ(black.b, 0.67);

  params.GetBlack().SetValues(0.1, 0.95, 0.2, 0.0);  // green stays at white's 0.67
  // Raising white first makes room: repeating the same black call now stores green as 0.95, since
  // 0.95 is below 0.99.
  params.GetWhite().SetValues(0.9, 0.99, 0.9, 0.0);
  params.GetBlack().SetValues(0.1, 0.95, 0.2, 0.0);
  params.GetWhite().SetValues(0.5, 0.9, 0.9, 0.0);
  Values white = Read(params.GetWhite());
  EXPECT_EQ(white.r, 0.5);
  // White's green asked for 0.9 but stops at black's 0.95, while red and blue have room and take
  // the requested values.
  EXPECT_EQ(white.g, 0.95);
  EXPECT_EQ(white.b, 0.9);

  // One colour at a time, and highlight against shadow.
  params.GetShadow().SetComponent(2.0, 0.0, 1);
  // Shadow's green stops at the default highlight of 1.0. The link is on by default, yet setting
  // one component leaves red at 0.0.
  EXPECT_EQ(params.GetShadow().GetComponent(0.0, 1), 1.0);
  EXPECT_EQ(params.GetShadow().GetComponent(0.0, 0), 0.0);
  params.GetHighlight().SetComponent(-1.0, 0.0, 2);
  EXPECT_EQ(params.GetHighlight().GetComponent(0.0, 2), 0.0);
  // No partner: anything goes.
  params.GetSoftclip().SetValues(5.0, -5.0, 0.0, 0.0);
  EXPECT_EQ(params.GetSoftclip().GetComponent(0.0, 1), -5.0);
}

TEST_F(BitDepthParamsTest, DepthsAndIndexesAreChecked) {
  BitDepthParams params(nullptr);
  EXPECT_THROW(params.SetCurveInDepth(36, 0.0), KWAssertFail);
  // The refused depth must not have been stored, so the default is still there.
  EXPECT_EQ(params.GetCurveInDepth(0.0), 32);
  for (int32_t depth : {32, 40, 48, 64, 128}) EXPECT_TRUE(BitDepthParams::IsValidDepth(depth));
  for (int32_t depth : {0, 8, 31, 33, 36, 96, 256, -32}) EXPECT_FALSE(BitDepthParams::IsValidDepth(depth));

  // Writing the channel directly bypasses the setter's check, so the getter has to round and check
  // for itself: 39.6 becomes the valid depth 40.
  params.GetFileDepthChannel().SetValue(39.6, 0.0, nullptr, 1, 0, 0u);
  EXPECT_EQ(params.GetFileDepth(0.0), 40);
  // 36 is a number but not a valid depth. The others cannot be converted to a 32-bit integer, so
  // they must be refused before a plain cast, which would be undefined.
  for (double bad : {36.0, -1e300, 1e300, std::numeric_limits<double>::quiet_NaN()}) {
    params.GetFileDepthChannel().SetValue(bad, 0.0, nullptr, 1, 0, 0u);
    EXPECT_THROW(params.GetFileDepth(0.0), KWAssertFail) << bad;
  }
  params.SetCurveOutDepth(128, 0.0);
  EXPECT_EQ(params.GetCurveOutDepth(0.0), 128);

  // One variable serves for all the outputs because the calls are expected to throw and the values
  // are not read.
  double v;
  EXPECT_THROW(params.GetParams(0.0, 3, &v, &v, &v, &v, nullptr, nullptr, nullptr),
               KWAssertFail);
  EXPECT_THROW(params.GetParams(0.0, -1, &v, &v, &v, &v, nullptr, nullptr, nullptr),
               KWAssertFail);
  EXPECT_THROW(params.GetWhite().GetComponent(0.0, 3), KWAssertFail);
  EXPECT_THROW(params.GetWhite().SetComponent(0.5, 0.0, -1), KWAssertFail);

  params.SetLutKind(BitDepthParams::kLogToLin);
  EXPECT_EQ(params.GetLutKind(), 1);
  // The kind is kept as a plain number in its channel, which lets undo restore it like the other
  // values.
  EXPECT_EQ(params.GetLutKindChannel().GetValue(0.0), 1.0);
}

TEST_F(BitDepthParamsTest, CurveSelectionFallsBackToChannelZero) {
  BitDepthParams params(nullptr);
  for (int32_t channel = 0; channel < 3; ++channel) EXPECT_EQ(params.SelectCurve(channel), nullptr);
  const uint16_t ramp[] = {0, 100, 200};
  params.SetCurve(0, std::make_unique<LutCurve>(ramp, 3));
  for (int32_t channel = 0; channel < 3; ++channel)
    EXPECT_EQ(params.SelectCurve(channel), params.GetCurve(0));
  // This curve takes two of the three entries, so its last index is 1. Channel 0's would be 2,
  // which shows which curve was selected.
  params.SetCurve(2, std::make_unique<LutCurve>(ramp, 2));
  EXPECT_EQ(params.SelectCurve(1), params.GetCurve(0));
  EXPECT_EQ(params.SelectCurve(2)->GetLastIndex(), 1);
  EXPECT_THROW(params.GetCurve(3), KWAssertFail);
}

TEST_F(BitDepthParamsTest, SettersJoinTheOpenUndoSequence) {
  // Channel undo items find their channels again through the owning operator.
  RootedOperator op(7);
  BitDepthParams params(&op.root);
  // The operator is declared before params and so outlives it; the set's channels hang under
  // op.root.
  op.root.SetOperators(&op);
  ZPUndoManager* undo = app_->GetUndoManager();
  undo->StartUndoSequence();
  params.GetWhite().SetValues(0.8, 0.8, 0.8, 0.0);
  params.GetBlack().SetValues(0.2, 0.2, 0.2, 0.0);
  params.SetCurveInDepth(64, 0.0);
  params.SetLutKind(BitDepthParams::kCurve);
  undo->EndUndoSequence("LUT");
  // The four setter calls between start and end, six colour components among them, must collapse
  // into a single entry, so one Undo takes them all back.
  EXPECT_EQ(undo->GetUndoList().Entries(), 1);

  undo->Undo();
  double black, white, shadow, highlight;
  params.GetParams(0.0, 1, &black, &white, &shadow, &highlight, nullptr, nullptr, nullptr);
  EXPECT_EQ(white, 0.6695992179863147);
  EXPECT_EQ(black, 0.09286412512218964);
  EXPECT_EQ(params.GetCurveInDepth(0.0), 32);
  EXPECT_EQ(params.GetLutKind(), BitDepthParams::kGamma);
}

// Direct children only: the components' own channels reuse the ids 1 to 4.
Component* FindComponent(ZPChannelFolder& folder, uint32_t id) {
  // The cast gives null if the child with this id is of another type, so callers see null both for
  // a missing id and for a wrong type.
  for (ZPChannelBase& child : folder.GetChannels())
    if (child.GetID() == id) return dynamic_cast<Component*>(&child);
  return nullptr;
}

TEST_F(BitDepthParamsTest, AClonedSetLinksItsPartnersAmongTheClones) {
  auto owner = std::make_unique<ZPChannelFolder>(nullptr, "lut", 0);
  auto params = std::make_unique<BitDepthParams>(owner.get());
  EXPECT_EQ(params->GetOwner(), owner.get());
  params->GetWhite().SetValues(0.7, 0.7, 0.7, 0.0);

  // Clone hands back a raw pointer that the caller owns, so it goes straight into a unique_ptr.
  std::unique_ptr<ZPChannelBase> copyBase(owner->Clone(nullptr, "copy"));
  auto* copy = dynamic_cast<ZPChannelFolder*>(copyBase.get());
  ASSERT_NE(copy, nullptr);
  Component* white = FindComponent(*copy, 3);
  Component* black = FindComponent(*copy, 4);
  Component* highlight = FindComponent(*copy, 5);
  Component* shadow = FindComponent(*copy, 6);
  ASSERT_TRUE(white && black && highlight && shadow);
  // A different address shows that the folder was copied and not shared; the partner checks below
  // then prove the links lead to the copies.
  EXPECT_NE(white, &params->GetWhite());
  EXPECT_EQ(white->GetPartner(), black);
  EXPECT_EQ(black->GetPartner(), white);
  EXPECT_EQ(highlight->GetPartner(), shadow);
  EXPECT_EQ(shadow->GetPartner(), highlight);
  EXPECT_EQ(white->GetPartnerDirection(), Component::kAbove);
  EXPECT_EQ(black->GetPartnerDirection(), Component::kBelow);
  EXPECT_EQ(white->GetComponent(0.0, 0), 0.7);

  // A folder cloned alone has no partner to point at.
  std::unique_ptr<ZPChannelBase> lone(params->GetBlack().Clone(nullptr, "lone"));
  EXPECT_EQ(dynamic_cast<Component&>(*lone).GetPartner(), nullptr);

  // The original goes; the clone keeps working on its own pairs.
  params.reset();
  // The set was built on owner and keeps a pointer to it, so it is destroyed first.
  owner.reset();
  black->SetValues(0.9, 0.1, 0.9, 0.0);
  // Red is held at the cloned white's 0.7. A partner link still leading to the original would read
  // freed memory here.
  EXPECT_EQ(black->GetComponent(0.0, 0), 0.7);
  EXPECT_EQ(black->GetComponent(0.0, 1), 0.1);
}

}  // namespace
