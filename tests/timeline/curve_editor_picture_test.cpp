// The curve editor as a person sees it: two channels, one Bezier key selected with its handles
// showing, and a marquee being dragged, drawn with text measured but not drawn, against a
// reference picture.

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "channels/channel.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/tag_item.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/channels/channel_fixture.h"
#include "tests/support/fixed_text_metrics.h"
#include "tests/support/picture_compare.h"
#include "timeline/axis.h"
#include "timeline/chan_editor_gad.h"

namespace {

// Shows a marquee as though the user were dragging one.
class MarqueeEditor : public ZPChanEditorGad {
 public:
  using ZPChanEditorGad::ZPChanEditorGad;
  using ZPChanEditorGad::x_value_to_pixel;
  using ZPChanEditorGad::y_value_to_pixel;
  void SetMarquee(int32_t left, int32_t top, int32_t width, int32_t height) {
    marquee_ = Marquee{left, top, width, height};
  }
};

class CurveEditorPicture : public ChannelHostTest {
 protected:
  void TearDown() override {
    if (palette_)
      ClosePaletteKW(palette_);
    editor_.reset();
    op_.reset();
    ChannelHostTest::TearDown();
  }

  vandrel_test::FixedTextMetrics metrics_;
  ChannelInfo info_{};
  double aValue_ = 0;
  double bValue_ = 0;
  std::unique_ptr<RootedOperator> op_;
  std::unique_ptr<MarqueeEditor> editor_;
  KWPalette* palette_ = nullptr;
};

TEST_F(CurveEditorPicture, TwoCurvesASelectedKeyAndAMarquee) {
  info_.min = -std::numeric_limits<double>::infinity();
  info_.max = std::numeric_limits<double>::infinity();
  info_.valueMul = 1;
  op_ = std::make_unique<RootedOperator>(1);
  ZPChannel* a = new ZPChannel(&op_->root, "a", &aValue_, &info_, 1, 2);
  a->SetDynamicAllocation(1);  // the folder frees it
  ZPChannel* b = new ZPChannel(&op_->root, "b", &bValue_, &info_, 1, 3);
  b->SetDynamicAllocation(1);  // the folder frees it
  const double aValues[] = {5, 30, 10, 25};
  for (int32_t i = 0; i < 4; ++i)
    a->InsertKeyframe(i * 12, aValues[i], 1, 0, 0);
  a->SetDefaultInterpolation(kIpolBezier, 1);
  a->RecalcChannelCoeffs();
  b->InsertKeyframe(6, 20, 1, 0, 0);
  b->InsertKeyframe(30, 2, 1, 0, 0);
  b->SetDefaultInterpolation(1, 1);
  b->RecalcChannelCoeffs();

  editor_ = std::make_unique<MarqueeEditor>(nullptr, 7);
  editor_->XAxis().SetRange(0, 40);
  editor_->YAxis().SetRange(0, 40);
  editor_->SetBackgroundColor(0x303030);
  editor_->XAxis().SetTextColor(0xC0C0C0);
  editor_->YAxis().SetTextColor(0xC0C0C0);
  editor_->AddChannel(b, 0x4080FF);
  editor_->AddChannel(a, 0xFF6040);
  editor_->MakeChannelActive(a);
  palette_ = InitPaletteKW("Curves", nullptr);
  const TagItem tags[] = {{kKWTagWidth, 320}, {kKWTagHeight, 200}, {TAG_DONE, 0}};
  KWItem* item = editor_->BuildUI(0, 0, 2, "", tags);
  EndPaletteKW(0, nullptr, nullptr);
  ASSERT_NE(item, nullptr);
  editor_->Update();  // lays out the plot
  // A click selects a's key at frame 12: its handles and its neighbours' inner ones show.
  const int32_t x = item->left + 1 + static_cast<int32_t>(editor_->x_value_to_pixel(12) + 0.5);
  const int32_t y =
      item->top + 1 + static_cast<int32_t>(editor_->y_value_to_pixel(30.0, info_) + 0.5);
  InjectPointerKW(palette_, kKWPointerPress, x, y, kKWQualLeft);
  InjectPointerKW(palette_, kKWPointerRelease, x, y, kKWQualLeft);
  ZPChannel* channel = nullptr;
  ChannelData* key = nullptr;
  ASSERT_TRUE(editor_->GetFirstSelected(channel, key));
  EXPECT_EQ(key->frame, 12);
  editor_->SetMarquee(250, 150, -70, -60);
  KWCustomEvent draw;
  draw.code = kKWCustomDraw;
  SendCustomEventKW(item, &draw);
  EXPECT_TRUE(vandrel_test::MatchesReferencePicture(item->bitmap, "timeline/curve_editor.png"));
}

}  // namespace
