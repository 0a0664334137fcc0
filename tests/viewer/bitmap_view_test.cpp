// The bitmap view: its layer list, title, stored settings, commands, menus and key section,
// the redraw into its display bitmap (pictures of a small bitmap at zoom 2, the red channel,
// onion skinning) and the copy to the pane.

#include "viewer/bitmap_view.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/notification_manager.h"
#include "core/services.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "display/display_generator_mmx2.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/display_info.h"
#include "platform/kw/env.h"
#include "platform/kw/files.h"
#include "platform/kw/key_section.h"
#include "platform/kw/menu.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/strings.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/cache_manager.h"
#include "render/packet_request.h"
#include "render/result_desc.h"
#include "render/static_format.h"
#include "tests/support/fixed_text_metrics.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/picture_compare.h"
#include "tests/support/test_operator.h"
#include "tests/support/test_view.h"
#include "viewer/grid.h"
#include "viewer/input_context.h"
#include "viewer/operator_view.h"
#include "viewer/time_manager.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"
#include "viewer/view_player.h"

namespace {

// The least concrete bitmap view: re-rendering applies the bitmap the test gives it.
class TestBitmapView : public ZPBitmapView {
 public:
  explicit TestBitmapView(ZPViewPane* pane, ZPOperator* op = nullptr)
      : ZPBitmapView(nullptr, nullptr, pane, op) {}

  void Notification(uint32_t) override {}
  // The counter rises even when no source is set, so a test can check that a redraw was asked for
  // without drawing anything.
  void ApplySettings(KWRectT<int32_t>* rect) override {
    ++applies;
    if (source)
      BMApplySettings(source, rect);
  }
  ZPViewPlayer* CreatePlayer() override { return new ZPViewPlayer(); }
  void GetTitle(char* title, int32_t size) override { BMGetTitle("View", title, size); }

  // This pointer is borrowed: the test that allocates the bitmap frees it, and must not let the
  // view redraw from it afterwards.
  KWBitmap* source = nullptr;
  int32_t applies = 0;
};

// A dialog that changes nothing and is cancelled.
int32_t CancelledDialog(ZPOnionSkinSettings*) { return 0; }

// The bytes lie in memory as red, green, blue, alpha. They are packed as 0xRRGGBB and the alpha is
// dropped, which is the form the display pixels are compared in.
uint32_t Pixel(const KWBitmap* b, int32_t x, int32_t y) {
  const uint8_t* p = b->data + y * b->rowBytes + x * 4;
  return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

// An opaque pixel over black as the 8-bit kernels draw it: its own values.
uint32_t Opaque(uint32_t rgb) { return rgb & 0xFFFFFFu; }

// The source pixel under display pixel (x, y) of the 4 × 4 bitmap at zoom 2 in the pane.
uint32_t Expected(const KWBitmap* source, int32_t x, int32_t y) {
  // The image covers 4 × 2 = 8 pixels each way and is centred in 32 × 24, so it starts at (32 - 8)
  // / 2 = 12 and (24 - 8) / 2 = 8. Display pixel (15, 9) therefore shows source pixel (1, 0), and
  // what lies outside is window colour.
  const bool image = x >= 12 && x < 20 && y >= 8 && y < 16;
  return image ? Opaque(Pixel(source, (x - 12) / 2, (y - 8) / 2)) : GetEnvKW().windowColor.load();
}

// A 4 × 4 opaque 8-bit bitmap of sixteen colours.
KWBitmap* TestBitmap() {
  // The caller owns the bitmap and frees it with FreeBitmapKW.
  KWBitmap* b = AllocBitmapKW(kwBitmapRGBA8, 4, 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      uint8_t* p = b->data + y * b->rowBytes + x * 4;
      // Red grows with x up to 40 + 180 = 220 and green with y up to 30 + 210 = 240, so no value
      // wraps and the sixteen pixels differ. A swapped axis or a shifted block then shows up as a
      // wrong colour.
      p[0] = static_cast<uint8_t>(40 + 60 * x);
      p[1] = static_cast<uint8_t>(30 + 70 * y);
      p[2] = static_cast<uint8_t>(200 - 15 * (x + y));
      p[3] = 255;
    }
  return b;
}

// What display borders and empty views are painted with.
uint32_t Background() { return GetEnvKW().windowColor.load(); }

void LoadStrings() {
  // The static makes the string table load once per process. Its result is kept and asserted on at
  // each call, so after a failed load every test that needs the strings fails, not just the first.
  static const bool loaded =
      LoadStringTableKW(VANDREL_SOURCE_DIR "/data/Locale/ZephalStr.txt") > 0;
  ASSERT_TRUE(loaded);
}

// A pane of 32 × 24 at (4, 2) on a 40 × 30 gadget of a palette record (or no gadget), showing
// a test view of a 4 × 4 bitmap at zoom 2.
class BitmapViewTest : public testing::Test {
 protected:
  void SetUp() override {
    previousHooks_ = InstallTestDisplayHooks();
    LoadStrings();
    source_ = TestBitmap();
  }
  void TearDown() override {
    view_ = nullptr;
    // Resetting the pane also deletes the view, and it happens before the palette with the pane's
    // gadget is closed and before the source bitmap is freed.
    pane_.reset();
    if (palette_)
      ClosePaletteKW(palette_);
    FreeBitmapKW(source_);
    ClearMenuBarKW();
    SetDisplayHooksKW(&previousHooks_);
  }

  // A second call in the same test replaces pane_, which deletes the earlier view along with its
  // pane. Anything needed from the earlier view must be read before calling this again.
  TestBitmapView* Make(bool gadget = false, int32_t contentWidth = 4, int32_t contentHeight = 4,
                       double zoom = 2.0) {
    KWItem* item = nullptr;
    if (gadget) {
      palette_ = InitPaletteKW("BitmapViewer", nullptr);
      item = palette_->AddGadget(7, "pane", 0, 0, 0, 40, 30);
      EndPaletteKW(0, nullptr, nullptr);
    }
    KWRectT<int32_t> rect{4, 2, 32, 24};
    // Without a gadget the item is null: the view still draws into its display bitmap, but
    // OnGadget and FillGadget must not be used.
    pane_ = std::make_unique<ZPViewPane>(item, 0, 0, &rect);
    view_ = new TestBitmapView(pane_.get());
    view_->source = source_;
    view_->SetContentSize(0, 0, contentWidth, contentHeight);
    view_->SetZoom(zoom);
    return view_;
  }

  // What the display bitmap shows at a pane pixel.
  uint32_t Shown(int32_t x, int32_t y) const {
    return GetNativePixelKW(view_->GetDisplayBitmap(), x, y);
  }
  // The gadget's own bitmap at a pane pixel.
  uint32_t OnGadget(int32_t x, int32_t y) const {
    // The pane starts at (4, 2) on the gadget, so pane pixel (0, 0) is gadget pixel (4, 2).
    return GetNativePixelKW(pane_->Gadget()->bitmap, x + 4, y + 2);
  }
  void FillGadget(uint32_t colour) { FillBitmapKW(pane_->Gadget()->bitmap, colour); }

  KWPalette* palette_ = nullptr;
  std::unique_ptr<ZPViewPane> pane_;
  TestBitmapView* view_ = nullptr;  // owned by the pane
  KWBitmap* source_ = nullptr;
  KWDisplayHooks previousHooks_{};
};

// ---- The layer list ----

TEST(BitmapViewLayers, LayersInDrawingOrder) {
  // These addresses are no real operators. The plan just carries the pointers through and the test
  // compares them, so nothing may dereference them.
  auto* op = reinterpret_cast<ZPOperator*>(0x1000);
  auto* other = reinterpret_cast<ZPOperator*>(0x2000);
  const auto onion = [](int32_t before, double opacity, double falloff) {
    ZPOnionSkinSettings o;
    o.enabled = 1;
    o.beforeCount = before;
    o.beforeOpacity = opacity;
    o.beforeFalloff = falloff;
    return o;
  };
  const auto L = [](ZPOperator* o, int32_t frame, double opacity, ZPSourceLayerKind kind,
                    int32_t x = 0, int32_t y = 0, ZPEdgeMode edge = zpEdgeTransparent) {
    return ZPSourceLayerPlan{o, frame, opacity, kind, x, y, edge};
  };
  ZPOverlayOperatorSettings beneath;
  beneath.show = 1;
  beneath.op = other;
  // A relative frame counts from the current one and is truncated after the addition: 6.5 - 2 =
  // 4.5 gives frame 4. At current frame 1 the sum is -1 and the layer is dropped.
  beneath.frame = -2.0;
  beneath.relative = 1;
  beneath.opacity = 0.7;
  beneath.offsetX = 5;
  beneath.offsetY = -3;
  beneath.edgeMode = zpEdgeRepeat;
  beneath.beneath = 1;
  ZPOverlayOperatorSettings onTop = beneath;
  onTop.beneath = 0;
  onTop.relative = 0;
  // With relative off the frame is absolute: 7.9 gives frame 7 whatever the current frame is.
  onTop.frame = 7.9;
  ZPOnionSkinSettings both = onion(2, 0.5, 0.0);
  both.afterCount = 2;
  both.afterOpacity = 0.4;
  both.afterFalloff = 0.1;
  ZPOnionSkinSettings beforeOnTop = both;
  beforeOnTop.beforeOnTop = 1;
  ZPOnionSkinSettings afterOnTop = both;
  afterOnTop.afterOnTop = 1;
  ZPOnionSkinSettings off;

  struct Case {
    const char* what;
    ZPOnionSkinSettings onion;
    ZPOverlayOperatorSettings overlay;
    double current;
    std::vector<ZPSourceLayerPlan> layers;
  };
  // The nearest earlier frame has the full opacity, and the falloff is subtracted once more for
  // each frame further away. With 0.5 and 0.2, frames 4, 3 and 2 get 0.5, 0.3 and 0.1; with 0.3,
  // frame 2 would get -0.1 and is left out. The expected opacities are written as expressions
  // rather than decimals because the plans are compared exactly.
  const Case cases[] = {
      {"nothing shown", off, {}, 5.0, {}},
      {"falloff 0.2", onion(3, 0.5, 0.2), {}, 5.0,
       {L(op, 2, 0.5 - 2 * 0.2, zpLayerBefore), L(op, 3, 0.5 - 0.2, zpLayerBefore),
        L(op, 4, 0.5, zpLayerBefore), L(op, 5, 0.5, zpLayerCurrent)}},
      {"falloff 0.3 drops frame -3", onion(3, 0.5, 0.3), {}, 5.0,
       {L(op, 3, 0.5 - 0.3, zpLayerBefore), L(op, 4, 0.5, zpLayerBefore),
        L(op, 5, 0.5, zpLayerCurrent)}},
      {"frames before 0", onion(3, 0.5, 0.0), {}, 1.0,
       {L(op, 0, 0.5, zpLayerBefore), L(op, 1, 0.5, zpLayerCurrent)}},
      {"later frames farthest first, current last", both, {}, 3.0,
       {L(op, 1, 0.5, zpLayerBefore), L(op, 2, 0.5, zpLayerBefore), L(op, 5, 0.4 - 0.1, zpLayerAfter),
        L(op, 4, 0.4, zpLayerAfter), L(op, 3, 0.5, zpLayerCurrent)}},
      {"before on top", beforeOnTop, {}, 3.0,
       {L(op, 5, 0.4 - 0.1, zpLayerAfter), L(op, 4, 0.4, zpLayerAfter), L(op, 3, 0.5, zpLayerCurrent),
        L(op, 1, 0.5, zpLayerOverlay), L(op, 2, 0.5, zpLayerOverlay)}},
      {"after on top", afterOnTop, {}, 3.0,
       {L(op, 1, 0.5, zpLayerBefore), L(op, 2, 0.5, zpLayerBefore), L(op, 3, 0.5, zpLayerCurrent),
        L(op, 5, 0.4 - 0.1, zpLayerOverlay), L(op, 4, 0.4, zpLayerOverlay)}},
      {"overlay beneath, relative", off, beneath, 6.5,
       {L(other, 4, 0.7, zpLayerOverlay, 5, -3, zpEdgeRepeat), L(op, 6, 1.0, zpLayerCurrent)}},
      {"overlay beneath an onion skin", onion(1, 0.5, 0.0), beneath, 6.0,
       {L(other, 4, 0.7, zpLayerOverlay, 5, -3, zpEdgeRepeat), L(op, 5, 0.5, zpLayerBefore),
        L(op, 6, 0.5, zpLayerCurrent)}},
      {"overlay beneath at a negative frame", off, beneath, 1.0,
       {L(op, 1, 1.0, zpLayerCurrent)}},
      {"overlay on top", off, onTop, 2.0,
       {L(op, 2, 1.0, zpLayerCurrent), L(other, 7, 0.7, zpLayerOverlay, 5, -3, zpEdgeRepeat)}},
      {"overlay on top of an onion skin", onion(1, 0.5, 0.0), onTop, 2.0,
       {L(op, 1, 0.5, zpLayerBefore), L(op, 2, 0.5, zpLayerCurrent),
        L(other, 7, 0.7, zpLayerOverlay, 5, -3, zpEdgeRepeat)}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlanSourceLayersZP(c.onion, c.overlay, op, c.current), c.layers) << c.what;

  // An overlay that is not shown, or shown without an operator, adds nothing.
  ZPOverlayOperatorSettings hidden = onTop;
  hidden.show = 0;
  EXPECT_TRUE(PlanSourceLayersZP(off, hidden, op, 2.0).empty());
  hidden.show = 1;
  hidden.op = nullptr;
  EXPECT_TRUE(PlanSourceLayersZP(off, hidden, op, 2.0).empty());
  // A damaged count costs no more than the frames that exist.
  ZPOnionSkinSettings huge = onion(0x7FFFFFFF, 0.5, 0.0);
  // From frame 3 there are just the earlier frames 0, 1 and 2, which makes 4 layers with the
  // current one.
  EXPECT_EQ(PlanSourceLayersZP(huge, {}, op, 3.0).size(), 4u);
  huge.afterCount = 0x7FFFFFFF;
  // Later frames have no natural end as frame 0 is for the earlier ones, so kMaxOnionFrames has to
  // limit them.
  EXPECT_EQ(PlanSourceLayersZP(huge, {}, op, 3.0).size(), 4u + kMaxOnionFrames);
}

// ---- Title ----

TEST_F(BitmapViewTest, TitleShowsModeZoomAndDepth) {
  TestBitmapView* view = Make();
  struct Case {
    double zoom;
    ZPChannelViewMode mode;
    KWBitmapType type;  // 0: no bitmap applied yet
    int32_t n;
    const char* title;
  };
  // The order matters: the case without a bitmap comes first because the view keeps the depth of
  // the last bitmap applied. The percentage has at most two decimals and no trailing zeros. In the
  // short cases n includes the terminating zero, so 13 leaves room for the 12 characters of "Comp
  // (RGB, 1".
  const Case cases[] = {
      {1.0 / 11.0, zpChannelViewNormal, KWBitmapType{}, 256, "Comp (RGB, 9.09%)"},
      {0.5, zpChannelViewRed, kwBitmapRGBA8, 256, "Comp (Red, 50%, 8 bits)"},
      {2.0 / 3.0, zpChannelViewInvertedAlpha, kwBitmapRGBA16, 256,
       "Comp (Inverted Alpha, 66.67%, 16 bits)"},
      {2.0, zpChannelViewAlpha, kwBitmapRGBAFloat, 256, "Comp (Alpha, 200%, float)"},
      {1.0, zpChannelViewNormal, kwBitmapRGBA10, 256, "Comp (RGB, 100%, 10 bits)"},
      {1.0, zpChannelViewNormal, kwBitmapRGBA12, 13, "Comp (RGB, 1"},
      {1.0, zpChannelViewNormal, kwBitmapRGBA12, 3, "Co"},
      {1.0, zpChannelViewNormal, kwBitmapRGBA12, 1, ""},
  };
  for (const Case& c : cases) {
    view->SetZoom(c.zoom);
    view->SetChannelViewMode(c.mode);
    if (c.type != KWBitmapType{}) {
      KWBitmap* b = AllocBitmapKW(c.type, 4, 4);
      // The bitmap is freed before the title is asked for, so the title has to come from what the
      // view noted about it, not from the bitmap itself.
      view->BMApplySettings(b, nullptr);
      FreeBitmapKW(b);
    }
    char out[300];
    // Filling the buffer first turns out[n] into a guard: the byte just behind the allowed size
    // must still be 'x' afterwards.
    std::memset(out, 'x', sizeof out);
    view->BMGetTitle("Comp", out, c.n);
    EXPECT_STREQ(out, c.title) << c.zoom;
    EXPECT_EQ(out[c.n], 'x') << "wrote past n = " << c.n;
  }
}

// ---- Settings ----

std::string SaveSettingsText(ZPView& view) {
  std::vector<char> buffer(4096, 0);
  // The file gets one byte less than the zero-filled buffer, so the text is terminated even if the
  // file is full.
  KWFile* file = OpenFileinMemoryKW(buffer.data(), buffer.size() - 1, kwFileWrite);
  {
    // The inner scope ends the writer before the file under it is closed.
    ZPChunkWriter writer(file, 0);
    view.SaveSettings(&writer);
  }
  CloseFileKW(file);
  return std::string(buffer.data());
}

int32_t LoadSettingsText(ZPView& view, const std::string& text) {
  ZPChunkReader reader(text.data(), static_cast<int64_t>(text.size()), nullptr);
  // The version is set by hand because the text holds the settings alone, with nothing in front of
  // them to supply one.
  reader.SetVersion(4, 0);
  return view.LoadSettings(&reader);
}

TEST_F(BitmapViewTest, SettingsRoundTripWithTheOnionSkin) {
  TestBitmapView* source = Make();
  source->SetChannelViewMode(zpChannelViewBlue);
  // The opacities and falloffs are sums of powers of two, so they survive the trip through text
  // exactly and can be compared with ==. The three flags are not all equal, and the two counts
  // differ, so that mixed-up fields are noticed.
  const ZPOnionSkinSettings o{1, 0, 1, 3, 2, 0.75, 0.25, 0.125, 0.5, 0.0625};
  source->GetOnionSkinSettings() = o;
  // The text has to be saved before the next Make, which deletes this view.
  const std::string text = SaveSettingsText(*source);
  EXPECT_NE(text.find(" on off on 3 2 0.75 0.25 0.125 0.5 0.0625"), std::string::npos) << text;

  TestBitmapView* loaded = Make();
  EXPECT_EQ(LoadSettingsText(*loaded, text), 1);
  EXPECT_EQ(loaded->GetOnionSkinSettings(), o);
  EXPECT_EQ(loaded->GetChannelViewMode(), zpChannelViewBlue);

  // A line cut inside the onion-skin values keeps what was read and answers 0; a value that
  // is no finite number is read past but not applied.
  const std::string head = text.substr(0, text.find(" on off on 3"));
  TestBitmapView* cut = Make();
  // The three flags and the first count are complete here and are kept; the fields that are
  // missing stay at their defaults.
  EXPECT_EQ(LoadSettingsText(*cut, head + " on on off 4"), 0);
  ZPOnionSkinSettings expected;
  expected.enabled = 1;
  expected.beforeOnTop = 1;
  expected.beforeCount = 4;
  EXPECT_EQ(cut->GetOnionSkinSettings(), expected);
  TestBitmapView* odd = Make();
  // The nan and inf are skipped without failing the load, and the values between them still land
  // in their own fields: 0.25 becomes the opacity of the earlier frames.
  EXPECT_EQ(LoadSettingsText(*odd, head + " off off off 1 0 nan 0.25 0 0.5 inf"), 1);
  expected = {};
  expected.beforeOpacity = 0.25;
  EXPECT_EQ(odd->GetOnionSkinSettings(), expected);
  TestBitmapView* word = Make();
  // A word in place of a number fails the load, unlike nan and inf, which are read as numbers.
  EXPECT_EQ(LoadSettingsText(*word, head + " off off off one 0"), 0);
}

// ---- Redraw ----

TEST_F(BitmapViewTest, AFourByFourBitmapAtZoomTwoShowsCentredBlocks) {
  TestBitmapView* view = Make(true);
  pane_->ApplySettings(nullptr);
  KWNativeBitmap* display = view->GetDisplayBitmap();
  ASSERT_NE(display, nullptr);
  ASSERT_EQ(display->width, 32);
  ASSERT_EQ(display->height, 24);
  EXPECT_EQ(display->depth, SuggestedDepthKW());
  int32_t wrong = 0;
  int32_t wrongOnGadget = 0;
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      const uint32_t expected = Expected(source_, x, y);
      // The post-increment is reached just for a mismatch, so wrong counts each one while the
      // first three alone are reported in detail.
      if (Shown(x, y) != expected && wrong++ < 3)
        ADD_FAILURE() << x << ", " << y << ": " << std::hex << Shown(x, y) << " not " << expected;
      wrongOnGadget += OnGadget(x, y) != expected;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(wrongOnGadget, 0);
  EXPECT_TRUE(vandrel_test::MatchesReferencePicture(display, "bitmap_view/zoom2.png"));

  KWRectT<int32_t> modified;
  view->GetModifiedRect(&modified);
  // The modified rectangle is the image without its border, in pane pixels: 8 × 8 at (12, 8).
  EXPECT_EQ(modified, (KWRectT<int32_t>{12, 8, 8, 8}));
  EXPECT_EQ(view->GetBitsPerChannel(), 8);
}

TEST_F(BitmapViewTest, ViewRedShowsTheSourceRedInEveryChannel) {
  TestBitmapView* view = Make();
  // The channel commands are numbered in the order of the view modes, so the base command plus a
  // mode selects that mode.
  view->ActionFunc(kBitmapViewNormal + zpChannelViewRed, nullptr);
  EXPECT_EQ(view->GetChannelViewMode(), zpChannelViewRed);
  pane_->ApplySettings(nullptr);
  // The lane kernels blend opaque pixels over the background too.
  const bool lanes = dynamic_cast<ZPDisplayGeneratorMMX2*>(view->GetDisplayGenerator()) != nullptr;
  int32_t wrong = 0;
  for (int32_t y = 8; y < 16; ++y)
    for (int32_t x = 12; x < 20; ++x) {
      uint32_t red = Pixel(source_, (x - 12) / 2, (y - 8) / 2) >> 16;
      if (lanes)
        red = red * 255 >> 8;
      wrong += Shown(x, y) != (red << 16 | red << 8 | red);
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(BitmapViewTest, TheDisplayBitmapFollowsThePaneSize) {
  TestBitmapView* view = Make();
  // The bitmap exists before the first redraw. Its address is kept to show that a redraw at the
  // same size reuses it.
  KWNativeBitmap* first = view->GetDisplayBitmap();
  ASSERT_NE(first, nullptr);
  // Made with the view, showing the window background.
  EXPECT_EQ(Shown(0, 0), Background());
  pane_->ApplySettings(nullptr);
  EXPECT_EQ(view->GetDisplayBitmap(), first);

  // In a 40 × 20 pane the 8 × 8 image starts at (40 - 8) / 2 = 16 and (20 - 8) / 2 = 6, so its
  // last pixel is (23, 13).
  pane_->Resize(40, 20);
  pane_->ApplySettings(nullptr);
  ASSERT_NE(view->GetDisplayBitmap(), nullptr);
  EXPECT_EQ(view->GetDisplayBitmap()->width, 40);
  EXPECT_EQ(view->GetDisplayBitmap()->height, 20);
  // The border of a new bitmap is erased everywhere and the image drawn whole.
  EXPECT_EQ(Shown(0, 0), Background());
  EXPECT_EQ(Shown(39, 19), Background());
  EXPECT_EQ(Shown(16, 6), Opaque(Pixel(source_, 0, 0)));
  EXPECT_EQ(Shown(23, 13), Opaque(Pixel(source_, 3, 3)));

  // Idle gives the display bitmap up. Refresh and BMClear then have to cope without one until the
  // next redraw makes it again.
  view->Idle();
  EXPECT_EQ(view->GetDisplayBitmap(), nullptr);
  view->Refresh(nullptr);  // nothing to copy
  view->BMClear();
  pane_->ApplySettings(nullptr);
  ASSERT_NE(view->GetDisplayBitmap(), nullptr);
  EXPECT_EQ(Shown(16, 6), Opaque(Pixel(source_, 0, 0)));

  // An empty rectangle changes nothing while the display window is not empty.
  KWRectT<int32_t> empty{1, 1, 0, 3};
  // The mode changes without a redraw. The source is opaque, so a redraw in alpha mode would turn
  // the pixel white, and the unchanged colour proves that the two calls below drew nothing.
  view->SetChannelViewMode(zpChannelViewAlpha);
  view->BMApplySettings(source_, &empty);
  EXPECT_EQ(Shown(16, 6), Opaque(Pixel(source_, 0, 0)));
  view->BMApplySettings(nullptr, nullptr);
  EXPECT_EQ(Shown(16, 6), Opaque(Pixel(source_, 0, 0)));

  // Clearing shows the background, but not under the draw lock.
  pane_->SetDrawLock(true);
  view->BMClear();
  EXPECT_EQ(Shown(16, 6), Opaque(Pixel(source_, 0, 0)));
  pane_->SetDrawLock(false);
  view->BMClear();
  EXPECT_EQ(Shown(16, 6), Background());
}

TEST_F(BitmapViewTest, RefreshCopiesTheChangedRectangleUpToTheEdges) {
  // A 16 × 12 document at zoom 2 fills the 32 × 24 pane.
  KWBitmap* big = AllocBitmapKW(kwBitmapRGBA8, 16, 12);
  // Setting the two lowest bits keeps the source colours apart from the marker: 0x12, 0x34 and
  // 0x56 each lack at least one of them. Pixels that were not copied can then be recognised on the
  // gadget.
  for (int64_t i = 0; i < big->rowBytes * big->height; ++i)
    big->data[i] = static_cast<uint8_t>(i * 7 + 1) | 0x3;
  TestBitmapView* view = Make(true, 16, 12);
  view->source = big;
  constexpr uint32_t kMarker = 0x123456;
  pane_->ApplySettings(nullptr);
  // Unchanged border and pan: the next redraw changes only its rectangle.
  pane_->ApplySettings(nullptr);
  FillGadget(kMarker);
  // The gadget is compared with the display bitmap and not with the source, because the alpha
  // varies from pixel to pixel here.
  const auto copied = [this](int32_t x, int32_t y) { return OnGadget(x, y) == Shown(x, y); };

  // The bottom-right quarter: its far corner maps onto the pane's far edges.
  KWRectT<int32_t> corner{8, 6, 8, 6};
  view->Refresh(&corner);
  int32_t wrong = 0;
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      const bool inside = x >= 16 && y >= 12;
      wrong += inside ? !copied(x, y) : OnGadget(x, y) != kMarker;
    }
  EXPECT_EQ(wrong, 0);
  // Nothing beyond the pane on the gadget.
  const KWNativeBitmap* gadget = pane_->Gadget()->bitmap;
  for (int32_t y = 0; y < gadget->height; ++y)
    EXPECT_EQ(GetNativePixelKW(gadget, 36, y), kMarker) << y;
  for (int32_t x = 0; x < gadget->width; ++x)
    EXPECT_EQ(GetNativePixelKW(gadget, x, 26), kMarker) << x;

  // The overlay damage joins the rectangle and is used up.
  FillGadget(kMarker);
  // The damage is a single pane pixel at (2, 3). Joined with document pixel (6, 4), which at zoom
  // 2 starts at (12, 8), the copied area runs from (2, 3) to (14, 10) inclusive, so (1, 3) and
  // (15, 11) keep the marker.
  view->GetOverlayManager().AddToDamage(int32_t{2}, int32_t{3});
  KWRectT<int32_t> middle{6, 4, 1, 1};
  view->Refresh(&middle);
  EXPECT_TRUE(copied(2, 3));
  EXPECT_TRUE(copied(14, 10));
  EXPECT_EQ(OnGadget(1, 3), kMarker);
  EXPECT_EQ(OnGadget(15, 11), kMarker);
  KWRectT<int32_t> damage;
  view->GetOverlayManager().GetDamage(&damage);
  // An empty damage rectangle shows that Refresh consumed it; otherwise the next refresh would
  // copy the old area again.
  EXPECT_EQ(damage.width, 0);

  // A rectangle outside the pane copies nothing; shown aids copy everything.
  FillGadget(kMarker);
  KWRectT<int32_t> outside{40, 40, 4, 4};
  view->Refresh(&outside);
  EXPECT_EQ(OnGadget(0, 0), kMarker);
  // With the grid shown, the same outside rectangle leads to a copy of the whole pane, checked at
  // two opposite corners.
  view->GetGrid()->SetShow(true);
  view->Refresh(&outside);
  EXPECT_TRUE(copied(0, 0));
  EXPECT_TRUE(copied(31, 23));
  // The view lives on until TearDown, so it lets go of the bitmap before the bitmap is freed.
  view->source = nullptr;
  FreeBitmapKW(big);
}

// ---- Commands and menus ----

// The layout of a menu: "-" separators, "[text]" submenus, items as "text".
std::vector<std::string> Layout(const KWMenu& menu) {
  std::vector<std::string> entries;
  for (const auto& item : menu.items)
    entries.push_back(item->separator ? "-" : (item->isMenu ? "[" + item->text + "]" : item->text));
  return entries;
}

TEST_F(BitmapViewTest, CommandsChangeThePaneAndTheView) {
  TestBitmapView* view = Make();
  struct Case {
    uint32_t id;
    uint32_t flag;  // the pane flag it toggles, or 0
    int32_t field;  // the field mode it sets, or -1
  };
  // The command for no fields stands last among the field commands, so the field mode is 0 when
  // the end of the test checks it.
  const Case cases[] = {
      {kBitmapViewFirstField, 0, 1},      {kBitmapViewSecondField, 0, 2},
      {kBitmapViewBothFields, 0, 3},      {kBitmapViewNoFields, 0, 0},
      {kBitmapViewShowZones, 0x4000, -1}, {kBitmapViewHideOverlays, 0x10000, -1},
      {kBitmapViewUsePixelAspectRatio, 0x8000, -1},
  };
  for (const Case& c : cases) {
    const uint32_t flags = pane_->GetFlags();
    view->ActionFunc(c.id, nullptr);
    if (c.flag != 0) {
      // The exclusive or checks that the one flag changed and the others did not. Running the
      // command a second time has to bring the old flags back.
      EXPECT_EQ(pane_->GetFlags(), flags ^ c.flag) << c.id;
      view->ActionFunc(c.id, nullptr);
      EXPECT_EQ(pane_->GetFlags(), flags) << c.id;
    } else {
      EXPECT_EQ(view->GetFieldMode(), c.field) << c.id;
    }
  }
  for (uint32_t mode = 0; mode <= 8; ++mode) {
    view->ActionFunc(kBitmapViewNormal + mode, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(view->GetChannelViewMode()), mode);
  }
  view->ActionFunc(kBitmapViewOnionSkin, nullptr);
  EXPECT_EQ(view->GetOnionSkinSettings().enabled, 1);
  view->ActionFunc(kBitmapViewOnionSkin, nullptr);
  EXPECT_EQ(view->GetOnionSkinSettings().enabled, 0);
  const uint32_t flags = pane_->GetFlags();
  // Neither this command nor an unknown number may change the pane flags or the field mode.
  view->ActionFunc(kBitmapViewFirstThenSecondField, nullptr);
  view->ActionFunc(9999, nullptr);
  EXPECT_EQ(pane_->GetFlags(), flags);
  EXPECT_EQ(view->GetFieldMode(), 0);
}

TEST_F(BitmapViewTest, CancellingTheOnionSkinDialogStillSwitchesOnionSkinningOn) {
  TestBitmapView* view = Make();
  view->GetOnionSkinSettings().beforeCount = 4;
  // The dialog answers 0, yet onion skinning is switched on and one redraw follows. The count of 4
  // stays as it was.
  view->EditOnionSkinSettings(&CancelledDialog);
  EXPECT_EQ(view->GetOnionSkinSettings().enabled, 1);
  EXPECT_EQ(view->GetOnionSkinSettings().beforeCount, 4);
  EXPECT_EQ(view->applies, 1);
  // An accepted dialog may change the other settings, but enabled ends up as 1 even though the
  // dialog sets it to 0. The braces give the lambda the return type int32_t, which it needs to
  // convert to the dialog's function pointer type.
  view->EditOnionSkinSettings([](ZPOnionSkinSettings* s) {
    s->afterCount = 2;
    s->enabled = 0;
    return int32_t{1};
  });
  EXPECT_EQ(view->GetOnionSkinSettings().enabled, 1);
  EXPECT_EQ(view->GetOnionSkinSettings().afterCount, 2);
  EXPECT_EQ(view->applies, 2);
}

TEST_F(BitmapViewTest, ActivateAddsTheMenusAndDeactivateTakesThemAway) {
  // The window menu and the export menu exist before the view is activated. The view adds its
  // items behind "Palette" and later has to remove just those.
  InitMenuKW(kKWWindowMenuID, "Window", nullptr);
  AddMenuItemKW(0, "Palette", 38);
  EndMenuKW();
  InitMenuKW(kBitmapViewSaveMenu, "Export", nullptr);
  EndMenuKW();
  TestBitmapView* view = Make();
  view->SetChannelViewMode(zpChannelViewGreen);
  view->SetFieldMode(zpFieldViewField2);
  view->SetShowSafeZones(true);
  // Activating twice must not add the items twice, which the layouts below would show.
  for (int32_t round = 0; round < 2; ++round)
    EXPECT_EQ(view->Activate(0), 1);

  const KWMenu* window = FindMenuKW(kKWWindowMenuID);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Layout(*window),
            (std::vector<std::string>{"Palette", "[Channels]", "[Fields]", "-", "Safe Zones", "-",
                                      "Show Overlays", "Use Pixel Aspect Ratio", "Onion Skin",
                                      "Onion Skin Settings...", "Use Screen Color", "-",
                                      "[Grid, Guides and Rulers]", "-"}));
  const KWMenu* channels = FindMenuKW(kBitmapViewChannelMenu);
  ASSERT_NE(channels, nullptr);
  EXPECT_EQ(Layout(*channels),
            (std::vector<std::string>{"Normal", "Transparent", "Alpha Overlay", "Color Only",
                                      "Red", "Green", "Blue", "Alpha", "Inverted Alpha"}));
  EXPECT_EQ(Layout(*FindMenuKW(kBitmapViewFieldMenu)),
            (std::vector<std::string>{"No Fields", "First Field", "Second Field", "Both Fields"}));
  EXPECT_EQ(Layout(*FindMenuKW(kBitmapViewSaveMenu)), std::vector<std::string>{"Save Image..."});
  // The item numbers run without gaps from the first channel item to the last field item. Two of
  // them belong to separators, which cannot be found by number and are skipped.
  for (int32_t id = kBitmapViewChannelItem; id <= kBitmapViewFieldItem + 3; ++id) {
    const KWMenu* item = FindMenuItemKW(id);
    if (id == kBitmapViewSeparator1 || id == kBitmapViewSeparator2) {
      EXPECT_EQ(item, nullptr);
      continue;
    }
    ASSERT_NE(item, nullptr) << id;
    EXPECT_EQ(item->section, ZPBitmapView::GetBitmapViewKeySection()) << id;
    // The marks follow the state set before activation: green, the second field and the safe
    // zones. The overlay item is marked because its text says "Show" and the overlays are not
    // hidden.
    const bool checked = id == kBitmapViewChannelItem + zpChannelViewGreen ||
                         id == kBitmapViewFieldItem + 2 || id == kBitmapViewZonesItem ||
                         id == kBitmapViewOverlaysItem;
    EXPECT_EQ(item->checked, checked) << id;
  }
  EXPECT_EQ(FindMenuItemKW(kBitmapViewChannelItem + 3)->command, 2003u);
  EXPECT_EQ(FindMenuItemKW(kBitmapViewFieldItem + 3)->command, kBitmapViewBothFields);
  EXPECT_EQ(FindMenuItemKW(kBitmapViewOnionSettingsItem)->command, kBitmapViewOnionSkinSettings);

  // A command updates the check marks; "FirstThenSecondField" does nothing, not even that.
  view->SetChannelViewMode(zpChannelViewBlue);
  view->ActionFunc(kBitmapViewFirstThenSecondField, nullptr);
  EXPECT_TRUE(FindMenuItemKW(kBitmapViewChannelItem + zpChannelViewGreen)->checked);
  view->ActionFunc(kBitmapViewOnionSkin, nullptr);
  EXPECT_FALSE(FindMenuItemKW(kBitmapViewChannelItem + zpChannelViewGreen)->checked);
  EXPECT_TRUE(FindMenuItemKW(kBitmapViewChannelItem + zpChannelViewBlue)->checked);
  EXPECT_TRUE(FindMenuItemKW(kBitmapViewOnionItem)->checked);

  EXPECT_EQ(view->Deactivate(), 1);
  // The window menu itself survives, so the pointer taken earlier is still good. The channel menu
  // came with the view and is gone, while the export menu is merely emptied.
  EXPECT_EQ(Layout(*window), std::vector<std::string>{"Palette"});
  EXPECT_EQ(FindMenuKW(kBitmapViewChannelMenu), nullptr);
  EXPECT_TRUE(FindMenuKW(kBitmapViewSaveMenu)->items.empty());
}

TEST_F(BitmapViewTest, ContextualItemsComeBeforeTheViewsOwn) {
  TestBitmapView* view = Make();
  // Hiding the overlays has to clear the mark at the "Show Overlays" item, which is entry 5 of the
  // popup.
  view->SetHideOverlays(true);
  ASSERT_NE(InitPopupMenuKW(nullptr), nullptr);
  view->AddContextualMenuItems(0);
  // The finished popup belongs to the caller, who keeps it in a unique_ptr while its items are
  // checked.
  std::unique_ptr<KWMenu> menu = EndPopupMenuKW();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Layout(*menu),
            (std::vector<std::string>{"[Channels]", "[Fields]", "-", "Safe Zones", "-",
                                      "Show Overlays", "Use Pixel Aspect Ratio", "Onion Skin",
                                      "Onion Skin Settings...", "Use Screen Color", "-",
                                      "[Grid, Guides and Rulers]", "-"}));
  EXPECT_EQ(Layout(*menu->items[1]),
            (std::vector<std::string>{"No Fields", "First Field", "Second Field", "Both Fields"}));
  EXPECT_TRUE(menu->items[0]->items[0]->checked);
  EXPECT_EQ(menu->items[0]->items[8]->command, 2008u);
  EXPECT_FALSE(menu->items[5]->checked);
  for (const auto& item : menu->items)
    EXPECT_EQ(item->id, 0);
  // Outside a menu being built it adds nothing of its own.
  view->AddContextualMenuItems(0);
  EXPECT_TRUE(GetMenuBarKW().empty());
}

TEST_F(BitmapViewTest, TheKeySectionChainsToTheViewsSection) {
  TestBitmapView* view = Make();
  KWKeySection* section = ZPBitmapView::GetBitmapViewKeySection();
  EXPECT_STREQ(section->name, "BitmapView");
  EXPECT_EQ(section->next, ZPView::GetViewKeySection());
  EXPECT_EQ(view->GetKeySection(), section);
  EXPECT_EQ(view->GetInputContext()->GetKeySection(), section);
  EXPECT_EQ(FindKeyCommandKW(section, "ViewInvertedAlpha"), 2008u);
  EXPECT_EQ(FindKeyCommandKW(section, "SaveImage"), kBitmapViewSaveImage);
  // The keyboard file's section binds its commands.
  std::string keys;
  {
    std::ifstream file(VANDREL_SOURCE_DIR "/data/Host.key", std::ios::binary);
    keys.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // The key file is parsed into a copy with the same name and commands, so the section shared by
  // the bitmap views keeps its own bindings.
  KWKeySection copy;
  copy.name = section->name;
  copy.commands = section->commands;
  ASSERT_EQ(ParseKeyFileKW(keys.data(), keys.size(), "Host.key", &copy), 1);
  EXPECT_EQ(copy.bindings.size(), 12u);
  KWEvent red;
  red.type = kKWEventKey;
  red.key = '5';
  red.modifiers = kKWModAlt;
  EXPECT_EQ(GetKeyActionKW(&copy, &red), kBitmapViewNormal + zpChannelViewRed);

  // A context without a section takes the view's; one with a section gets it chained behind.
  ZPInputContext bare;
  view->SetupInputContext(&bare);
  EXPECT_EQ(bare.GetKeySection(), section);
  EXPECT_EQ(view->GetInputContext(), &bare);
  // The section is declared before the context that points to it, so it is destroyed after that
  // context.
  KWKeySection own;
  ZPInputContext withSection(&own);
  view->SetupInputContext(&withSection);
  EXPECT_EQ(own.next, section);
  // Setting up the same context again must leave the chain as it is: appending the section a
  // second time could make it loop.
  view->SetupInputContext(&withSection);
  EXPECT_EQ(own.next, section);
  // The contexts above are locals and end with this test, while the view lives until TearDown, so
  // it is detached from them here.
  view->SetupInputContext(nullptr);

  // The operator view is a bitmap view; its own section goes on to the bitmap view's.
  ZPOperatorView operatorView(nullptr, nullptr, nullptr);
  EXPECT_EQ(operatorView.GetKeySection()->next, section);
  EXPECT_EQ(operatorView.GetDisplayBitmap(), nullptr);
  EXPECT_TRUE(operatorView.AreGridRulerGuidesSupported());
}

TEST_F(BitmapViewTest, OverlayOperatorSettingsAndSmallAnswers) {
  TestBitmapView* view = Make();
  // This address is no real operator. The test stores and compares it and never redraws the view,
  // so it is not dereferenced.
  auto* op = reinterpret_cast<ZPOperator*>(0x40);
  view->SetOverlayOperator(op, 3.5, 0.25, 7, -2, zpEdgeMirror, 1);
  // The opacity set here replaces the 0.25 passed in the call before and leaves the other overlay
  // values alone.
  view->SetOverlayOperatorOpacity(0.75);
  view->DisplayOverlayOperator(1, 1);
  const ZPOverlayOperatorSettings& overlay = view->GetOverlayOperatorSettings();
  EXPECT_EQ(overlay.op, op);
  EXPECT_EQ(overlay.frame, 3.5);
  EXPECT_EQ(overlay.opacity, 0.75);
  EXPECT_EQ(overlay.offsetX, 7);
  EXPECT_EQ(overlay.offsetY, -2);
  EXPECT_EQ(overlay.edgeMode, zpEdgeMirror);
  EXPECT_EQ(overlay.relative, 1);
  EXPECT_EQ(overlay.show, 1);
  EXPECT_EQ(overlay.beneath, 1);
  view->Set_Dynamic_Update(1);
  EXPECT_EQ(view->GetDynamicUpdate(), 1);
  EXPECT_TRUE(view->AreGridRulerGuidesSupported());
  EXPECT_EQ(view->GetOnionSkinSettings(), ZPOnionSkinSettings{});
  ASSERT_NE(view->GetDisplayGenerator(), nullptr);
  // The rectangle starts with arbitrary values, so the comparison fails if the view does not fill
  // it in.
  KWRectT<int32_t> title{1, 1, 5, 5};
  view->GetTitleRect(&title);
  EXPECT_EQ(title, view->GetDisplayGenerator()->GetTitleRect());
  view->ForceRedrawAll();
  EXPECT_EQ(view->GetDisplayGenerator()->IsRedrawAll(), 1);
}

// ---- With the application: layers rendered from an operator ----

// An operator whose frames are solid colours; its size may depend on the frame, and frames
// may be made to fail. It records each frame it renders and whether at a custom size.
class SolidOperator : public TestOperatorBase {
 public:
  explicit SolidOperator(uint32_t id) : TestOperatorBase(id) {}

  // Odd and even frames have different colours, so neighbouring frames, which is what an onion
  // skin mixes, can be told apart.
  static uint32_t ColourOf(int32_t frame) { return frame % 2 ? 0x20C040u : 0xE04010u; }

  void GetStaticFormat(ZPStaticFormat* format) override { format->frameRate = 30.0; }
  bool ConfirmCacheID(ZPCacheID* id, ZPViewOptions*) override {
    return id->type == kPacketBitmap;
  }
  void GetOutputMetricsSub(ZPOutputMetrics* out, const ZPResultDesc* request) override {
    *out = ZPOutputMetrics{};
    const auto frame = static_cast<int32_t>(request->GetNodeAdjustedTime().value);
    const int32_t size = frame < smallBelow ? 4 : fullSize;
    // A custom size in the request wins over the operator's own size. Without one, frames below
    // smallBelow are 4 × 4 and the others fullSize square.
    out->width = request->HasCustomSize() ? static_cast<int32_t>(request->GetCustomWidth()) : size;
    out->height =
        request->HasCustomSize() ? static_cast<int32_t>(request->GetCustomHeight()) : size;
    out->bitmapType = kwBitmapRGBA8;
  }
  void GetResultSub(ZPProcessControl*, const ZPResultDesc* request) override {
    const auto frame = static_cast<int32_t>(request->GetNodeAdjustedTime().value);
    // The request is recorded before anything can fail, so rendered also lists the frames that
    // deliver no bitmap.
    rendered.push_back({frame, request->HasCustomSize()});
    ZPCacheID id;
    // RemovePacket gives the slot the result goes into, or null if no bitmap was asked for. A
    // failing frame leaves the slot empty, and that is how the caller learns that there is no
    // picture.
    KWCShdPtr<ZPCacheEntry>* slot = request->GetPacketRequest()->RemovePacket(kPacketBitmap, &id);
    if (!slot || failing.count(frame))
      return;
    // The metrics come from the same function the view asks, so the bitmap has the announced size,
    // custom or not.
    ZPOutputMetrics metrics;
    GetOutputMetricsSub(&metrics, request);
    KWCShdPtr<ZPBitmapCacheEntry> entry =
        GetCacheManager()->AllocBitmapCacheEntry(id, metrics, kwBitmapRGBA8);
    if (!entry)
      return;
    KWBitmap& bitmap = *entry->GetBitmap();
    const uint32_t colour = ColourOf(frame);
    for (int32_t y = 0; y < bitmap.height; ++y)
      for (int32_t x = 0; x < bitmap.width; ++x) {
        uint8_t* p = bitmap.data + y * bitmap.rowBytes + x * 4;
        p[0] = static_cast<uint8_t>(colour >> 16);
        p[1] = static_cast<uint8_t>(colour >> 8);
        p[2] = static_cast<uint8_t>(colour);
        p[3] = 255;
      }
    *slot = entry;
  }

  struct Render {
    int32_t frame;
    bool custom;
    bool operator==(const Render&) const = default;
  };
  std::vector<Render> rendered;
  std::set<int32_t> failing;
  int32_t smallBelow = 0;
  int32_t fullSize = 4;
};

class BitmapViewHostTest : public WorkspaceHostTest {
 protected:
  void SetUp() override {
    WorkspaceHostTest::SetUp();
    if (HasFatalFailure())
      return;
    previousHooks_ = InstallTestDisplayHooks();
    LoadStrings();
    op_ = new SolidOperator(901);
    KWRectT<int32_t> rect{0, 0, 32, 24};
    pane_ = std::make_unique<ZPViewPane>(nullptr, 0, 0, &rect);
    view_ = new TestBitmapView(pane_.get(), op_);
    view_->SetContentSize(0, 0, 4, 4);
    view_->SetZoom(2.0);
    current_ = AllocBitmapKW(kwBitmapRGBA8, 4, 4);
    view_->source = current_;
  }
  void TearDown() override {
    // The order follows who uses whom: the view is deactivated while the application exists, the
    // pane takes the view with it, and the operator goes after the view that was built on it. The
    // null checks cover a SetUp that stopped early.
    if (app_)
      app_->GetViewManager()->DeactivateCurrentView();
    pane_.reset();
    FreeBitmapKW(current_);
    if (op_)
      op_->DeleteThis();
    ClearMenuBarKW();
    SetDisplayHooksKW(&previousHooks_);
    WorkspaceHostTest::TearDown();
  }
  void SetFrame(double frame) {
    // The rate of 30 matches the one the operator reports, so frame numbers need no conversion
    // between the two.
    KWTimeValue time{frame, 30.0};
    app_->GetTimeManager()->SetGlobalTime(&time, 0);
  }
  void FillCurrent(uint32_t colour) {
    // The sixteen pixels are written as one run, which relies on the rows of four 4-byte pixels
    // lying without padding between them.
    for (int32_t i = 0; i < 16; ++i) {
      current_->data[i * 4] = static_cast<uint8_t>(colour >> 16);
      current_->data[i * 4 + 1] = static_cast<uint8_t>(colour >> 8);
      current_->data[i * 4 + 2] = static_cast<uint8_t>(colour);
      current_->data[i * 4 + 3] = 255;
    }
  }

  SolidOperator* op_ = nullptr;
  std::unique_ptr<ZPViewPane> pane_;
  TestBitmapView* view_ = nullptr;
  KWBitmap* current_ = nullptr;
  KWDisplayHooks previousHooks_{};
};

// Layer `c` at 8-bit opacity `o` over `a`, per channel, as the layered display composites.
uint32_t Over(uint32_t a, uint32_t c, int32_t o) {
  uint32_t out = 0;
  for (int32_t shift : {16, 8, 0}) {
    const int32_t av = static_cast<int32_t>(a >> shift & 0xFF);
    const int32_t cv = static_cast<int32_t>(c >> shift & 0xFF);
    // The weight is scaled by 255 / 256, so an opacity of 128 gives 127. A channel of 224 over 0
    // becomes 224 * 127 >> 8 = 111, and 32 over that gives 111 - 40 = 71, because the shift rounds
    // the negative step of -39.2 down.
    const int32_t w = (255 * o) >> 8;
    out |= static_cast<uint32_t>(av + (((cv - av) * w) >> 8)) << shift;
  }
  return out;
}

// One step of difference per channel is accepted, as the display kernels may round differently
// from Over. The channels are compared separately so that a borrow between them cannot hide or
// fake a difference.
bool Near(uint32_t a, uint32_t b) {
  for (int32_t shift : {16, 8, 0}) {
    const int32_t d = static_cast<int32_t>(a >> shift & 0xFF) - static_cast<int32_t>(b >> shift & 0xFF);
    if (d < -1 || d > 1)
      return false;
  }
  return true;
}

TEST_F(BitmapViewHostTest, OnionSkinMixesTheEarlierFrameUnderTheCurrentOne) {
  SetFrame(1.0);
  FillCurrent(SolidOperator::ColourOf(1));
  ZPOnionSkinSettings& onion = view_->GetOnionSkinSettings();
  onion.enabled = 1;  // one earlier frame at 0.5, the current frame at 0.5
  pane_->ApplySettings(nullptr);
  // The operator is asked for frame 0 alone. The current frame comes from the bitmap the view was
  // given, so rendering it again would show up here.
  EXPECT_EQ(op_->rendered, (std::vector<SolidOperator::Render>{{0, false}}));
  EXPECT_EQ(view_->GetDisplayGenerator()->GetLayers(), 2);
  // The layers are stacked as they are drawn: the earlier frame at half opacity over black, then
  // the current one at half opacity over that.
  const uint32_t expected =
      Over(Over(0x000000, SolidOperator::ColourOf(0), 128), SolidOperator::ColourOf(1), 128);
  int32_t wrong = 0;
  for (int32_t y = 8; y < 16; ++y)
    for (int32_t x = 12; x < 20; ++x)
      wrong += !Near(GetNativePixelKW(view_->GetDisplayBitmap(), x, y), expected);
  EXPECT_EQ(wrong, 0) << std::hex << expected << " "
                      << GetNativePixelKW(view_->GetDisplayBitmap(), 12, 8);
  EXPECT_TRUE(vandrel_test::MatchesReferencePicture(view_->GetDisplayBitmap(),
                                                    "bitmap_view/onion.png"));

  // Without onion skinning the current image alone, drawn plainly.
  onion.enabled = 0;
  pane_->ApplySettings(nullptr);
  EXPECT_EQ(view_->GetDisplayGenerator()->GetLayers(), 0);
  EXPECT_EQ(GetNativePixelKW(view_->GetDisplayBitmap(), 12, 8),
            Opaque(SolidOperator::ColourOf(1)));
}

TEST_F(BitmapViewHostTest, ALayerRenderedSmallerHandsItsMetricsOnAndAFailedOneIsLeftOut) {
  // The view shows a half-size render of an 8 × 8 document; frame 0 is 4 × 4 at full size.
  MLMatrix33 half;
  // A scale of 2 from bitmap to document makes the 4 × 4 bitmap cover the 8 × 8 document.
  half.Set(0, 0, 2.0);
  half.Set(1, 1, 2.0);
  ASSERT_TRUE(view_->SetBitmaptoDocMatrix(&half));
  view_->SetContentSize(0, 0, 8, 8);
  view_->SetZoom(1.0);
  // Frame 0 is now 4 × 4 and the later ones are 8 × 8, so the two earlier frames of the onion skin
  // differ in size.
  op_->smallBelow = 1;
  op_->fullSize = 8;
  SetFrame(2.0);
  ZPOnionSkinSettings& onion = view_->GetOnionSkinSettings();
  onion.enabled = 1;
  onion.beforeCount = 2;
  pane_->ApplySettings(nullptr);
  // Frame 0 is asked at 4 × 4 (the 8 × 8 metrics over the scale); its metrics, 4 × 4, then
  // match the bitmap, so frame 1 is asked at its own size.
  EXPECT_EQ(op_->rendered, (std::vector<SolidOperator::Render>{{0, true}, {1, false}}));
  EXPECT_EQ(view_->GetDisplayGenerator()->GetLayers(), 3);

  // A frame that cannot be rendered is left out; the others are drawn.
  op_->failing = {4};
  op_->rendered.clear();
  SetFrame(5.0);
  pane_->ApplySettings(nullptr);
  EXPECT_EQ(op_->rendered.size(), 2u);
  EXPECT_EQ(view_->GetDisplayGenerator()->GetLayers(), 2);
}

TEST_F(BitmapViewHostTest, AMenuChoiceReachesTheCurrentBitmapView) {
  ZPViewManager* views = app_->GetViewManager();
  // The window menu gets the view manager's key section, while the items the view adds carry the
  // bitmap view's. Choosing one of those must still end up at the current view.
  InitMenuKW(kKWWindowMenuID, "Window", views->GetKeySection());
  EndMenuKW();
  views->ActivateView(view_, 0, 0, false, false);
  ASSERT_EQ(view_->Activate(0), 1);
  EXPECT_EQ(ChooseMenuItemKW(FindMenuItemKW(kBitmapViewChannelItem + zpChannelViewAlpha)), 1);
  EXPECT_EQ(view_->GetChannelViewMode(), zpChannelViewAlpha);
  EXPECT_TRUE(FindMenuItemKW(kBitmapViewChannelItem + zpChannelViewAlpha)->checked);
  EXPECT_EQ(ChooseMenuItemKW(FindMenuItemKW(kBitmapViewZonesItem)), 1);
  EXPECT_TRUE(view_->GetShowSafeZones());
  // No view current: the view's items went with its deactivation.
  views->DeactivateCurrentView();
  EXPECT_EQ(FindMenuItemKW(kBitmapViewZonesItem), nullptr);
  // Deactivating takes the menu items away but not the setting, and deactivating the view once
  // more is accepted.
  EXPECT_TRUE(view_->GetShowSafeZones());
  EXPECT_EQ(view_->Deactivate(), 1);
  EXPECT_EQ(FindMenuItemKW(kBitmapViewZonesItem), nullptr);
}

// A receiver of every notification delivered.
class RecordingReceiver : public ZPNotificationHandler {
 public:
  RecordingReceiver() : ZPNotificationHandler(nullptr, kNotifyPriorityPalette) {}
  // The masks are kept one per delivery, so a test sees how often the receiver was called as well
  // as with which bits.
  void Notification(uint32_t mask) override { masks.push_back(mask); }
  std::vector<uint32_t> masks;
};

TEST_F(BitmapViewHostTest, CommandsTellTheApplicationAndTheDialogsOnesDoNot) {
  RecordingReceiver receiver;
  struct Case {
    uint32_t id;
    std::vector<uint32_t> masks;
  };
  // A field change sets two bits in a single mask, while the other effective commands set one. An
  // empty list means that the receiver is not called at all.
  const Case cases[] = {
      {kBitmapViewNormal + 4, {kBitmapViewChangedNotification}},
      {kBitmapViewSecondField, {kBitmapViewChangedNotification | kBitmapViewFieldNotification}},
      {kBitmapViewOnionSkin, {kBitmapViewChangedNotification}},
      {kBitmapViewFirstThenSecondField, {}},
      {kBitmapViewOnionSkinSettings, {}},
      {kBitmapViewSaveImage, {}},
  };
  for (const Case& c : cases) {
    receiver.masks.clear();
    view_->ActionFunc(c.id, nullptr);
    // The notifications are queued by the command and delivered here, so the masks can be compared
    // only after this call.
    NotificationManagerZP()->ProcessNotifications();
    EXPECT_EQ(receiver.masks, c.masks) << c.id;
  }
}

// ---- On screen ----

class BitmapViewScreenTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    if (HasFatalFailure())
      return;
    previousHooks_ = InstallTestDisplayHooks();
    // This fixture creates the application itself and does so before the pane, so TearDown can
    // take the two apart in reverse.
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 1, 1, 0);
    source_ = TestBitmap();
  }
  void TearDown() override {
    pane_.reset();
    if (palette_)
      ClosePaletteKW(palette_);
    // The window goes with deleteLater: let it go while the application is still there.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app_.reset();
    FreeBitmapKW(source_);
    SetDisplayHooksKW(&previousHooks_);
    HostAppTest::TearDown();
  }
  std::unique_ptr<ZPHostApp> app_;
  KWPalette* palette_ = nullptr;
  std::unique_ptr<ZPViewPane> pane_;
  KWBitmap* source_ = nullptr;
  KWDisplayHooks previousHooks_{};
};

TEST_F(BitmapViewScreenTest, TheGrabbedWidgetShowsTheCentredBlocks) {
  // The view's title is text over the image: left out here, where the blocks are the point.
  vandrel_test::FixedTextMetrics noText;
  palette_ = InitPaletteKW("BitmapViewer", nullptr);
  KWItem* gadget = palette_->AddGadget(7, "pane", 0, 0, 0, 40, 30);
  EndPaletteKW(0, nullptr, nullptr);
  // The palette has to be displayed before it can be grabbed, since the test checks what reaches
  // the widget and not just the bitmaps behind it.
  ASSERT_EQ(DisplayPaletteKW(palette_, nullptr), 1);
  KWRectT<int32_t> rect{4, 2, 32, 24};
  pane_ = std::make_unique<ZPViewPane>(gadget, 0, 0, &rect);
  auto* view = new TestBitmapView(pane_.get());
  view->source = source_;
  view->SetContentSize(0, 0, 4, 4);
  view->SetZoom(2.0);
  pane_->ApplySettings(nullptr);

  KWNativeBitmap* grab = GrabPaletteKW(palette_);
  ASSERT_NE(grab, nullptr);
  int32_t wrong = 0;
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      const uint32_t expected = Expected(source_, x, y);
      // The grab covers the whole palette, so the gadget's position is added to the pane's offset
      // of (4, 2) on the gadget.
      wrong += GetNativePixelKW(grab, gadget->left + 4 + x, gadget->top + 2 + y) != expected;
    }
  EXPECT_EQ(wrong, 0);
  // The grabbed bitmap belongs to the test and is freed here.
  FreeNativeBitmapKW(grab);
}

}  // namespace

