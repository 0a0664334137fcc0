// The display generator's settings, their defaults and Reset, and the source-layer list.

#include "display/display_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/kw_color.h"
#include "display/bit_depth_params.h"
#include "platform/kw/memory.h"
#include "tests/display/display_test_support.h"

namespace {

// Reads a ZPDisplayGenerator's settings and layer list back through its getters; no drawn pixel is
// examined. Each test builds its own generator, and the title tests also run Generate, because
// that is what clears the title-changed flag. The layer tests add bitmaps through AddSourceLayer
// and then compare the count, the active bitmap and the node list. Two of them make an allocation
// fail through InjectAllocFailureKW, a setting that lives outside the generator and so has to be
// put back to 0. The stub aid only supplies objects to register as grid, ruler and guides.
class NullAid : public ZPDisplayAid {
 public:
  int32_t IsShown() const override { return 1; }
  void Draw(int32_t, int32_t, KWNativeBitmap*) const override {}
};

TEST(DisplayGenerator, NewGeneratorHasTheDefaults) {
  ZPDisplayGenerator generator;
  EXPECT_EQ(generator.GetZoomLevel(), 0x10000);
  EXPECT_EQ(generator.GetBGColor(), 0u);
  // The locals start at values other than the defaults, so a getter that wrote nothing could not
  // pass. The same holds for the offsets and scales below.
  uint32_t c1 = 0, c2 = 0;
  generator.GetPatternColors(c1, c2);
  EXPECT_EQ(c1, 0xCCCCCCu);
  EXPECT_EQ(c2, 0xFFFFFFu);
  EXPECT_EQ(generator.GetPatternSize(), 8);
  EXPECT_EQ(generator.GetTitleColor(), 0xFFFFFFu);
  EXPECT_EQ(generator.GetAlphaOverlayColor(), 0xFF0000u);
  EXPECT_EQ(generator.GetAlphaOverlayOpacity(), 0.5);
  EXPECT_EQ(generator.GetTitleSafeSize(), 80);
  EXPECT_EQ(generator.GetActionSafeSize(), 90);
  EXPECT_EQ(generator.GetSafeColor(), 0x8080FFu);
  int32_t x = 0, y = 0;
  generator.GetDestOffset(&x, &y);
  EXPECT_EQ(x, -12345);
  EXPECT_EQ(y, -12345);
  EXPECT_EQ(generator.GetFieldMode(), zpFieldViewFrame);
  EXPECT_EQ(generator.GetSrcFieldOrder(), 0);
  EXPECT_EQ(generator.GetChannelMode(), zpChannelViewNormal);
  EXPECT_EQ(generator.GetPixelAspectRatio(), 1.0);
  double rx = 0.0, ry = 0.0;
  generator.GetResolutionScale(&rx, &ry);
  EXPECT_EQ(rx, 1.0);
  EXPECT_EQ(ry, 1.0);
  EXPECT_EQ(generator.GetLut(), nullptr);
  EXPECT_EQ(generator.GetLayers(), 0);
  EXPECT_TRUE(generator.GetLayerList().IsEmpty());
  EXPECT_EQ(generator.GetActiveLayerBM(), nullptr);
  EXPECT_EQ(generator.IsLayeredDisplay(), 0);
  EXPECT_EQ(generator.BorderErase(), 1);
  EXPECT_EQ(generator.RedrewBorder(), 0);
  EXPECT_EQ(generator.TitleChanged(), 0);
  EXPECT_STREQ(generator.GetTitle(), "");
  EXPECT_EQ(generator.GetGrid(), nullptr);
}

// The background, safe and pattern colours must all pack a float colour the same way, red in bits
// 16 to 23, green in 8 to 15 and blue in 0 to 7.
TEST(DisplayGenerator, FloatColoursArePackedTruncated) {
  struct Row {
    KWFloatRGB color;
    uint32_t packed;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Row rows[] = {
      {{1.0, 0.5, 0.0, 1.0}, 0xFF7F00},           // 127.5 truncates to 127
      {{0.999, 0.0039, 0.5 / 255, 1.0}, 0xFE0000},  // 254.7, 0.99 and 0.5 truncate
      {{nan, 2.0, -1.0, 1.0}, 0x00FF00},          // clamped first, NaN as 0
  };
  for (const Row& row : rows) {
    ZPDisplayGenerator generator;
    generator.SetBGColor(&row.color);
    EXPECT_EQ(generator.GetBGColor(), row.packed);
    generator.SetSafeColor(&row.color);
    EXPECT_EQ(generator.GetSafeColor(), row.packed);
    const KWFloatRGB white{1.0, 1.0, 1.0, 1.0};
    // White as the second colour differs from the packed value of every row, so swapped or shared
    // pattern colours would show.
    generator.SetPatternColors(&row.color, &white);
    uint32_t c1 = 0, c2 = 0;
    generator.GetPatternColors(c1, c2);
    EXPECT_EQ(c1, row.packed);
    EXPECT_EQ(c2, 0xFFFFFFu);
  }
}

TEST(DisplayGenerator, ZoomFromDoubleIsTruncatedFixedPoint) {
  ZPDisplayGenerator generator;
  // 2.5 × 65536 is 163840, which is 0x28000.
  generator.SetZoomLevel(2.5);
  EXPECT_EQ(generator.GetZoomLevel(), 0x28000);
  // 65536 / 3 is 21845.33, and the fraction is dropped.
  generator.SetZoomLevel(1.0 / 3.0);
  EXPECT_EQ(generator.GetZoomLevel(), 21845);
  // Values a 16.16 number cannot hold store 0, which draws nothing.
  generator.SetZoomLevel(std::numeric_limits<double>::quiet_NaN());
  // The level was 21845 just before, so this 0 was stored and is not left over.
  EXPECT_EQ(generator.GetZoomLevel(), 0);
  generator.SetZoomLevel(1e9);
  EXPECT_EQ(generator.GetZoomLevel(), 0);
}

TEST(DisplayGenerator, TitleChangedOnlyOnARealChange) {
  WindowColorScope window;
  SourcePtr source = MakeSource(4, 4);
  DisplayPtr display = MakeDisplay(32, 4, 4);
  ZPDisplayGenerator generator;
  generator.SetTitle("");
  EXPECT_EQ(generator.TitleChanged(), 0);
  // A null title counts as the empty one, which the generator already holds.
  generator.SetTitle(nullptr);
  EXPECT_EQ(generator.TitleChanged(), 0);
  generator.SetTitle("Comp 1");
  EXPECT_EQ(generator.TitleChanged(), 1);
  // Drawing clears the flag, so the checks that follow see only changes made after it.
  generator.Generate(source.get(), display.get(), nullptr);
  EXPECT_EQ(generator.TitleChanged(), 0);
  generator.SetTitle("Comp 1");
  EXPECT_EQ(generator.TitleChanged(), 0);
  // White is the default title colour, so setting it changes nothing.
  generator.SetTitleColor(0xFFFFFF);
  EXPECT_EQ(generator.TitleChanged(), 0);
  // The colour raises the same flag as the text, since either one alters how the title looks.
  generator.SetTitleColor(0x00FF00);
  EXPECT_EQ(generator.TitleChanged(), 1);
  // Clears the flag the colour raised; otherwise the check after the next title would pass without
  // the new text.
  generator.Generate(source.get(), display.get(), nullptr);
  generator.SetTitle("Comp 2");
  EXPECT_EQ(generator.TitleChanged(), 1);
  EXPECT_STREQ(generator.GetTitle(), "Comp 2");
}

TEST(DisplayGenerator, TitleIsCutAt255Characters) {
  ZPDisplayGenerator generator;
  const std::string longTitle(300, 'x');
  generator.SetTitle(longTitle.c_str());
  EXPECT_EQ(std::string(generator.GetTitle()), longTitle.substr(0, 255));
  // The same text again, cut the same way, is no change.
  WindowColorScope window;
  SourcePtr source = MakeSource(2, 2);
  DisplayPtr display = MakeDisplay(24, 2, 2);
  // Clears the flag set by the first SetTitle, which would otherwise still read 1 at the end.
  generator.Generate(source.get(), display.get(), nullptr);
  // The stored title has 255 characters and the argument 300, so comparing them uncut would report
  // a change.
  generator.SetTitle(longTitle.c_str());
  EXPECT_EQ(generator.TitleChanged(), 0);
}

TEST(DisplayGenerator, ResetKeepsLutAndTitleAndClearsTheRest) {
  // The generator hands back this very address later, so it keeps a pointer. Declaring the table,
  // aids and layer before the generator makes them outlive it.
  BitDepthParams lut(nullptr);
  NullAid grid, ruler, guides;
  SourcePtr layer = MakeSource(2, 2);
  ZPDisplayGenerator generator;
  generator.SetLut(&lut);
  generator.SetTitle("Shot 12");
  generator.SetGrid(grid);
  generator.SetRuler(ruler);
  generator.SetGuides(guides);
  generator.SetZoomLevel(3.0);
  generator.SetPan(4.0, 5.0);
  generator.SetBGColor(0x123456);
  generator.SetDestOffset(7, 8);
  generator.SetChannelMode(zpChannelViewRed);
  // With an argument this overload sets the flag; without one it reads it.
  generator.RedrewBorder(1);
  generator.RedrawAll();
  // A layer has to be in place here, or the empty-list checks after Reset would prove nothing.
  ASSERT_EQ(generator.AddSourceLayer(layer.get(), 1.0, 1, 1, 0, 0, zpEdgeTransparent), 1);

  generator.Reset();
  EXPECT_EQ(generator.GetLut(), &lut);
  EXPECT_STREQ(generator.GetTitle(), "Shot 12");
  // Both redraw flags must still read 1 after Reset, besides the table and title the test is named
  // for.
  EXPECT_EQ(generator.RedrewBorder(), 1);
  EXPECT_EQ(generator.IsRedrawAll(), 1);
  EXPECT_EQ(generator.GetGrid(), nullptr);
  EXPECT_EQ(generator.GetRuler(), nullptr);
  EXPECT_EQ(generator.GetGuides(), nullptr);
  EXPECT_EQ(generator.GetLayers(), 0);
  EXPECT_TRUE(generator.GetLayerList().IsEmpty());
  EXPECT_EQ(generator.GetActiveLayerBM(), nullptr);
  EXPECT_EQ(generator.IsLayeredDisplay(), 0);
  EXPECT_EQ(generator.GetZoomLevel(), 0x10000);
  EXPECT_EQ(generator.GetBGColor(), 0u);
  EXPECT_EQ(generator.GetChannelMode(), zpChannelViewNormal);
  int32_t x = 0, y = 0;
  generator.GetDestOffset(&x, &y);
  EXPECT_EQ(x, -12345);
  EXPECT_EQ(y, -12345);
}

TEST(DisplayGenerator, LayersKeepCallOrderAndTheActiveBitmap) {
  SourcePtr first = MakeSource(2, 2), second = MakeSource(3, 3), third = MakeSource(4, 4);
  ZPDisplayGenerator generator;
  // The third argument is 3 in each call, while GetLayers counts the layers added so far. The
  // fourth marks the active layer, here only the second one.
  EXPECT_EQ(generator.AddSourceLayer(first.get(), 0.5, 3, 0, 1, 2, zpEdgeRepeat), 1);
  EXPECT_EQ(generator.AddSourceLayer(second.get(), 0.3, 3, 1, 0, 0, zpEdgeTransparent), 1);
  EXPECT_EQ(generator.AddSourceLayer(third.get(), 2.0, 3, 0, -4, 5, zpEdgeMirror), 1);
  EXPECT_EQ(generator.GetLayers(), 3);
  EXPECT_EQ(generator.IsLayeredDisplay(), 1);
  EXPECT_EQ(generator.GetActiveLayerBM(), second.get());

  struct Expected {
    KWBitmap* bitmap;
    int32_t opacity, offsetX, offsetY;
    ZPEdgeMode edge;
  };
  // Opacity × 256 truncated (76.8 → 76); above 1 is drawn as 1.
  const Expected expected[] = {{first.get(), 128, 1, 2, zpEdgeRepeat},
                               {second.get(), 76, 0, 0, zpEdgeTransparent},
                               {third.get(), 256, -4, 5, zpEdgeMirror}};
  // Stops the test on a short list, because the loop below follows three nodes without a null
  // check.
  ASSERT_EQ(generator.GetLayerList().Entries(), 3);
  KWCMinNode* node = generator.GetLayerList().GetHead();
  for (const Expected& e : expected) {
    // The cast is unchecked and relies on the list holding nothing but ZPSourceLayer nodes.
    auto* layer = static_cast<ZPSourceLayer*>(node);
    EXPECT_EQ(layer->bitmap, e.bitmap);
    EXPECT_EQ(layer->opacity, e.opacity);
    EXPECT_EQ(layer->offsetX, e.offsetX);
    EXPECT_EQ(layer->offsetY, e.offsetY);
    EXPECT_EQ(layer->edgeMode, e.edge);
    node = node->GetNext();
  }
}

TEST(DisplayGenerator, FailedLayerTablesChangeNothing) {
  SourcePtr bitmap = MakeSource(2, 2);
  ZPDisplayGenerator generator;
  // Set after the bitmap and generator exist, so their own allocations cannot use up the failure.
  InjectAllocFailureKW(1);
  EXPECT_EQ(generator.AddSourceLayer(bitmap.get(), 1.0, 2, 1, 0, 0, zpEdgeTransparent), 0);
  InjectAllocFailureKW(0);
  // The call asked for an active layer, yet neither the count nor the active bitmap may move when
  // the tables fail.
  EXPECT_EQ(generator.GetLayers(), 0);
  EXPECT_EQ(generator.IsLayeredDisplay(), 0);
  EXPECT_EQ(generator.GetActiveLayerBM(), nullptr);
  EXPECT_TRUE(generator.GetLayerList().IsEmpty());
}

TEST(DisplayGenerator, FailedLayerNodeIsCountedButNotListed) {
  SourcePtr bitmap = MakeSource(2, 2);
  ZPDisplayGenerator generator;
  // The first allocation is the layer tables, the second the node.
  InjectAllocFailureKW(2);
  // Returns 1 although the node is lost, so success does not promise a list entry.
  EXPECT_EQ(generator.AddSourceLayer(bitmap.get(), 1.0, 2, 1, 0, 0, zpEdgeTransparent), 1);
  InjectAllocFailureKW(0);
  EXPECT_EQ(generator.GetLayers(), 1);
  EXPECT_EQ(generator.IsLayeredDisplay(), 1);
  EXPECT_EQ(generator.GetActiveLayerBM(), bitmap.get());
  // The count and the list disagree from here on: code that walks the list must not take GetLayers
  // as its length.
  EXPECT_TRUE(generator.GetLayerList().IsEmpty());
  // The next layer is listed normally.
  EXPECT_EQ(generator.AddSourceLayer(bitmap.get(), 1.0, 2, 0, 0, 0, zpEdgeTransparent), 1);
  EXPECT_EQ(generator.GetLayers(), 2);
  EXPECT_EQ(generator.GetLayerList().Entries(), 1);
}

// Views own generators of either kind through a pointer to the base class.
TEST(DisplayGenerator, DeletingThroughTheBaseRunsTheDerivedDestructor) {
  struct Derived : ZPDisplayGenerator {
    // The first name is the member and the one in brackets the parameter.
    explicit Derived(bool* destroyed) : destroyed(destroyed) {}
    ~Derived() override { *destroyed = true; }
    bool* destroyed;
  };
  bool destroyed = false;
  // The static type has to be the base, so that only a virtual destructor can reach the derived
  // one.
  ZPDisplayGenerator* generator = new Derived(&destroyed);
  delete generator;
  EXPECT_TRUE(destroyed);
}

}  // namespace
