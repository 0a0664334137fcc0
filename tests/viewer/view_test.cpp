#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "platform/kw/display_info.h"
#include "platform/kw/event.h"
#include "platform/kw/files.h"
#include "platform/kw/menu.h"
#include "tests/support/test_view.h"
#include "viewer/grid.h"
#include "viewer/guides.h"
#include "viewer/ruler.h"
#include "viewer/view_descriptor.h"
#include "viewer/view_options.h"
#include "viewer/view_pane.h"

namespace {

// Exposes the protected zoom step shared by the zoom commands.
class SizingView : public PlainView {
 public:
  using PlainView::PlainView;
  using ZPView::Update_View_Size;
};

class ViewTest : public testing::Test {
 protected:
  void SetUp() override {
    InstallTestDisplayHooks();
  }
  void TearDown() override {
    view_.reset();
    pane_.reset();
    SetDisplayHooksKW(nullptr);
  }

  // A pane of `w` × `h` at (left, top) showing a view of `cw` × `ch` content.
  SizingView* Make(int32_t w, int32_t h, int32_t cw, int32_t ch, uint32_t paneFlags = 0,
                   int32_t left = 0, int32_t top = 0) {
    view_.reset();
    KWRectT<int32_t> rect{left, top, w, h};
    pane_ = std::make_unique<ZPViewPane>(nullptr, 0, paneFlags, &rect);
    view_ = std::make_unique<SizingView>(pane_.get());
    view_->SetContentSize(0, 0, cw, ch);
    view_->SetTransformation();
    return view_.get();
  }

  std::unique_ptr<ZPViewPane> pane_;
  std::unique_ptr<SizingView> view_;
};

// ---- Zoom ladder ----

TEST_F(ViewTest, ZoomLadderStepsAndLimits) {
  struct Case {
    double from;
    bool in;
    double to;
  };
  const Case cases[] = {
      {0.5, true, 2.0 / 3.0},  {2.0 / 3.0, true, 1.0},  {1.0, true, 2.0},
      {1.0, false, 2.0 / 3.0}, {2.0 / 3.0, false, 0.5}, {0.5, false, 1.0 / 3.0},
      {0.45, true, 2.0 / 3.0}, {2.5, true, 3.0},        {2.5, false, 1.0},
      {0.25, true, 1.0 / 3.0}, {256.0, true, 256.0},    {1.0 / 256.0, false, 1.0 / 256.0},
      {255.5, true, 256.0},
  };
  for (const Case& c : cases) {
    SizingView* view = Make(200, 200, 100, 100);
    view->SetZoom(c.from);
    if (c.in)
      view->ZoomIn(-1, -1, 0);
    else
      view->ZoomOut(-1, -1, 0);
    EXPECT_NEAR(view->GetZoom(), c.to, 1e-12) << c.from << (c.in ? " in" : " out");
  }
}

TEST_F(ViewTest, WheelZoomsUnlessAModifierOrButtonIsHeld) {
  SizingView* view = Make(200, 200, 100, 100);
  for (uint32_t flags : {0x1u, 0x2u, 0x4u, 0x20000u, 0x40000u}) {
    EXPECT_EQ(view->MouseWheel(0, 0, 0, 1, flags), 0) << flags;
    EXPECT_EQ(view->GetZoom(), 1.0);
  }
  EXPECT_EQ(view->MouseWheel(0, 0, 0, 1, 0x8), 1);
  EXPECT_EQ(view->GetZoom(), 2.0);
  EXPECT_EQ(view->MouseWheel(0, 0, 0, -1, 0), 1);
  EXPECT_EQ(view->GetZoom(), 1.0);
}

TEST_F(ViewTest, ZoomToFitIsLimitedOnlyFromAbove) {
  SizingView* view = Make(200, 100, 400, 100);
  view->ZoomToFit(nullptr);
  EXPECT_DOUBLE_EQ(view->GetZoom(), 0.5);
  KWRectT<int32_t> shown;
  view->GetDisplayWindow(&shown);
  EXPECT_EQ(shown, (KWRectT<int32_t>{0, 0, 400, 100}));

  // A tiny rectangle stops at the maximum; a huge one goes below 1/256.
  KWRectT<int32_t> tiny{10, 10, 0, 0};
  view->ZoomToFit(&tiny);  // empty: nothing
  EXPECT_DOUBLE_EQ(view->GetZoom(), 0.5);
  tiny = {10, 10, 1, 1};
  view->ZoomToFit(&tiny);
  EXPECT_DOUBLE_EQ(view->GetZoom(), 100.0);
  view = Make(100, 100, 100000, 10);
  view->ZoomToFit(nullptr);
  EXPECT_DOUBLE_EQ(view->GetZoom(), 0.001);
  // A rectangle outside the content changes nothing.
  KWRectT<int32_t> outside{200000, 0, 10, 10};
  view->ZoomToFit(&outside);
  EXPECT_DOUBLE_EQ(view->GetZoom(), 0.001);
}

// ---- Transformation and display window ----

TEST_F(ViewTest, TransformationCentresTheDocumentAndFollowsThePan) {
  SizingView* view = Make(200, 100, 100, 50);
  view->SetZoom(2.0);
  double x = 50;
  double y = 25;
  view->DoctoViewCoords(&x, &y);  // the document centre lands on the pane centre
  EXPECT_DOUBLE_EQ(x, 100);
  EXPECT_DOUBLE_EQ(y, 50);
  view->SetPan(10, -5);  // moves the document centre by the pan, in document units
  x = 50;
  y = 25;
  view->DoctoViewCoords(&x, &y);
  EXPECT_DOUBLE_EQ(x, 120);
  EXPECT_DOUBLE_EQ(y, 40);
  view->ViewtoDocCoords(&x, &y);
  EXPECT_DOUBLE_EQ(x, 50);
  EXPECT_DOUBLE_EQ(y, 25);
  int32_t ix = 50;
  int32_t iy = 25;
  view->DoctoViewCoords(&ix, &iy);
  EXPECT_EQ(ix, 120);
  EXPECT_EQ(iy, 40);
}

TEST_F(ViewTest, PixelAspectCountsOnlyWithItsFlag) {
  SizingView* view = Make(200, 100, 100, 50);
  view->SetZoom(2.0);
  view->SetPixelAspectRatio(0.9);
  double sx = 0;
  double sy = 0;
  view->GetScale(&sx, &sy);
  EXPECT_DOUBLE_EQ(sx, 2.0);
  view->SetUsePixelAspectRatio(true);
  view->GetScale(&sx, &sy);
  EXPECT_DOUBLE_EQ(sx, 1.8);
  EXPECT_DOUBLE_EQ(sy, 2.0);
  view->SetTransformation();
  EXPECT_DOUBLE_EQ(view->GetDoctoViewMatrix().Get(0, 0), 1.8);
  EXPECT_DOUBLE_EQ(view->GetViewtoDocMatrix().Get(0, 0), 1.0 / 1.8);

  // Without a pane every scale is 1.
  PlainView loose;
  loose.GetScale(&sx, &sy);
  EXPECT_EQ(sx, 1.0);
  EXPECT_EQ(sy, 1.0);
  EXPECT_EQ(loose.GetZoom(), 1.0);
}

TEST_F(ViewTest, DisplayWindowAndOriginalSize) {
  // The whole content visible: exactly the content rectangle.
  SizingView* view = Make(400, 300, 360, 243);
  KWRectT<int32_t> shown;
  view->GetDisplayWindow(&shown);
  EXPECT_EQ(shown, (KWRectT<int32_t>{0, 0, 360, 243}));

  // Original 720 × 486 over content 360 × 243: the document centre is (360, 243).
  view->SetOriginalSize(720, 486);
  view->SetTransformation();
  double x = 360;
  double y = 243;
  view->DoctoViewCoords(&x, &y);
  EXPECT_DOUBLE_EQ(x, 200);
  EXPECT_DOUBLE_EQ(y, 150);
  view->GetDisplayWindow(&shown);
  EXPECT_EQ(shown, (KWRectT<int32_t>{160, 93, 200, 150}));

  // Zoomed in on a corner: the visible part only.
  view = Make(100, 100, 400, 400);
  view->SetZoom(2.0);
  view->SetPan(150, 150);  // centre on document (50, 50)
  view->GetDisplayWindow(&shown);
  EXPECT_EQ(shown, (KWRectT<int32_t>{25, 25, 50, 50}));
}

TEST_F(ViewTest, BadScalesAndSingularMatricesNeverReachTheMatrices) {
  SizingView* view = Make(200, 100, 100, 50);
  view->SetZoom(2.0);
  const MLMatrix33 before = view->GetDoctoViewMatrix();
  for (double zoom : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    view->SetZoom(zoom);
    EXPECT_EQ(view->GetZoom(), 2.0);
    view->SetZoomUpdate(zoom, 1);
    EXPECT_TRUE(view->GetDoctoViewMatrix() == before);
  }
  view->SetPixelAspectRatio(0.0);  // refused
  view->SetUsePixelAspectRatio(true);
  view->SetTransformation();
  EXPECT_TRUE(view->GetDoctoViewMatrix() == before);
  view->SetPan(std::nan(""), 0);
  EXPECT_TRUE(view->GetDoctoViewMatrix() == before);

  const MLMatrix33 scale(2, 0, 3, 0, 4, 5, 0, 0, 1);
  EXPECT_TRUE(view->SetBitmaptoDocMatrix(&scale));
  const MLMatrix33 singular(1, 2, 0, 2, 4, 0, 0, 0, 1);
  EXPECT_FALSE(view->SetBitmaptoDocMatrix(&singular));
  EXPECT_FALSE(view->SetDoctoBitmapMatrix(&singular));
  EXPECT_TRUE(view->GetBitmaptoDocMatrix() == scale);
  double x = 3;
  double y = 9;
  view->DoctoBitmapCoords(&x, &y);
  EXPECT_DOUBLE_EQ(x, 0);
  EXPECT_DOUBLE_EQ(y, 1);
}

TEST_F(ViewTest, LongConversionsClampBeforeTruncating) {
  SizingView* view = Make(100, 100, 100, 100);
  const MLMatrix33 huge(1e12, 0, 0, 0, -1e12, 0, 0, 0, 1);
  ASSERT_TRUE(view->SetDoctoBitmapMatrix(&huge));
  int32_t x = 5;
  int32_t y = 5;
  view->DoctoBitmapCoords(&x, &y);
  EXPECT_EQ(x, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(y, std::numeric_limits<int32_t>::min());
  const MLMatrix33 shift(1, 0, -0.75, 0, 1, 0.75, 0, 0, 1);
  ASSERT_TRUE(view->SetDoctoBitmapMatrix(&shift));
  x = 1;
  y = -1;
  view->DoctoBitmapCoords(&x, &y);  // 0.25 and -0.25 truncate toward zero
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

// ---- Update_View_Size ----

TEST_F(ViewTest, UpdateViewSizeResizesOnlyWhereItMay) {
  struct Case {
    const char* what;
    uint32_t paneFlags;
    int32_t fitIfUnpanned;
    int32_t fitAlways;
    double panX;
    double zoom;
    int32_t contentW;
    KWRectT<int32_t> pane;  // expected pane rectangle afterwards
    int32_t applies;        // re-render requests instead of a resize
  };
  const Case cases[] = {
      {"fits, unpanned, whole content", kPaneResizable, 1, 0, 0, 2, 100, {0, 0, 200, 160}, 0},
      {"not resizable", 0, 1, 1, 0, 2, 100, {0, 0, 300, 300}, 1},
      {"no fit asked", kPaneResizable, 0, 0, 0, 2, 100, {0, 0, 300, 300}, 1},
      {"panned", kPaneResizable, 1, 0, 10, 2, 100, {0, 0, 300, 300}, 1},
      {"panned, fit always", kPaneResizable, 0, 1, 10, 2, 100, {0, 0, 200, 160}, 0},
      {"above the maximum", kPaneResizable, 1, 1, 0, 20, 100, {0, 0, 300, 300}, 1},
      {"only the height differs", kPaneResizable, 0, 1, 0, 2, 150, {0, 0, 300, 300}, 1},
  };
  for (const Case& c : cases) {
    SizingView* view = Make(300, 300, c.contentW, 80, c.paneFlags);
    view->SetPan(c.panX, 0);
    view->Update_View_Size(c.zoom, -1, -1, c.fitIfUnpanned, c.fitAlways);
    EXPECT_EQ(pane_->GetRect(), c.pane) << c.what;
    EXPECT_EQ(view->applies, c.applies) << c.what;
    EXPECT_EQ(view->GetZoom(), c.zoom) << c.what;
  }
}

TEST_F(ViewTest, UpdateViewSizeCentresTheChosenPoint) {
  SizingView* view = Make(100, 100, 400, 400);
  view->Update_View_Size(2.0, 300, 100, 0, 0);
  double x = 300;
  double y = 100;
  view->DoctoViewCoords(&x, &y);
  EXPECT_DOUBLE_EQ(x, 50);
  EXPECT_DOUBLE_EQ(y, 50);
  // Negative: the centre of the display window stays.
  view->Update_View_Size(4.0, -1, -1, 0, 0);
  x = 300;
  y = 100;
  view->DoctoViewCoords(&x, &y);
  EXPECT_DOUBLE_EQ(x, 50);
  EXPECT_DOUBLE_EQ(y, 50);
  double last = 0;
  view->GetLastZoomPan(&last, nullptr, nullptr);
  EXPECT_EQ(last, 2.0);
}

TEST_F(ViewTest, ResizeAboveTheMaximumIsIgnored) {
  Make(300, 300, 100, 100, kPaneResizable);
  pane_->Resize(pane_->GetMaxWidth() + 1, 200);
  EXPECT_EQ(pane_->GetRect().width, 300);
  pane_->Resize(pane_->GetMaxWidth(), pane_->GetMaxHeight());
  EXPECT_EQ(pane_->GetRect(), (KWRectT<int32_t>{0, 0, 1740, 1020}));
}

// ---- Snapping ----

TEST_F(ViewTest, SnapOfAPointSetTakesTheSmallestCorrectionPerAxis) {
  SizingView* view = Make(200, 200, 200, 200);
  view->snapSupported = true;
  ZPGuides* guides = view->GetGuides();
  guides->SetShow(true);
  guides->SetSnap(true);
  guides->GetVerticalGuideList() = {100.0};
  guides->GetHorizontalGuideList() = {50.0};

  // x: 95 → 100 (+5), 97 → 100 (+3), 30 too far; y: 46 → 50 (+4).
  const std::vector<MLVector2> points = {{95, 10}, {97, 46}, {30, 120}};
  double dx = 0;
  double dy = 0;
  EXPECT_TRUE(view->Snap(points, dx, dy));
  EXPECT_DOUBLE_EQ(dx, 3);
  EXPECT_DOUBLE_EQ(dy, 4);

  // A point already on a guide is no correction; the next one is.
  const std::vector<MLVector2> onGuide = {{100, 0}, {94, 0}};
  dx = 0;
  dy = 0;
  EXPECT_TRUE(view->Snap(onGuide, dx, dy));
  EXPECT_DOUBLE_EQ(dx, 6);
  EXPECT_DOUBLE_EQ(dy, 0);

  // Seven view pixels snap, eight do not (zoom 2: 4 document units are 8 pixels).
  double x = 93;
  double y = 0;
  EXPECT_TRUE(view->Snap(x, y));
  EXPECT_EQ(x, 100);
  view->SetZoom(2.0);
  x = 96;
  EXPECT_FALSE(view->Snap(x, y));
  EXPECT_EQ(x, 96);
  x = 96.5;
  EXPECT_TRUE(view->Snap(x, y));

  // Unsupported, hidden or not snapping: nothing.
  guides->SetSnap(false);
  dx = 0;
  EXPECT_FALSE(view->Snap(points, dx, dy));
  guides->SetSnap(true);
  view->snapSupported = false;
  EXPECT_FALSE(view->Snap(points, dx, dy));
  EXPECT_EQ(dx, 0);
}

// ---- Settings ----

// The values SaveSettings writes.
std::string ViewSaveSettingsText(ZPView& view) {
  std::vector<char> buffer(4096, 0);
  KWFile* file = OpenFileinMemoryKW(buffer.data(), buffer.size() - 1, kwFileWrite);
  {
    ZPChunkWriter writer(file, 0);
    view.SaveSettings(&writer);
  }
  CloseFileKW(file);
  return std::string(buffer.data());
}

int32_t ViewLoadSettingsText(ZPView& view, const std::string& text, int32_t major, int32_t minor) {
  ZPChunkReader reader(text.data(), static_cast<int64_t>(text.size()), nullptr);
  reader.SetVersion(major, minor);
  return view.LoadSettings(&reader);
}

TEST_F(ViewTest, SettingsRoundTripByScriptVersion) {
  SizingView* source = Make(300, 200, 100, 100);
  source->SetZoom(2.0);
  source->SetPan(10.5, -3.0);
  source->SetChannelViewMode(zpChannelViewRed);
  source->SetFieldMode(zpFieldViewField2);
  source->SetShowSafeZones(true);
  source->SetUsePixelAspectRatio(true);
  source->GetRuler()->SetShow(true);
  source->GetRuler()->SetOriginOffset(3, -4);
  source->GetGrid()->SetShow(true);
  source->GetGuides()->SetShow(true);
  source->GetGuides()->SetSnap(true);
  source->GetGuides()->GetVerticalGuideList() = {10.5, 20.0};
  const std::string text = ViewSaveSettingsText(*source);
  EXPECT_NE(text.find(" 2 10.5 -3 4 2 on on off on 3 -4 on off on off on 2 10.5 20 0"),
            std::string::npos)
      << text;

  struct Case {
    int32_t major;
    int32_t minor;
    bool aids;
  };
  for (const Case& c : {Case{3, 4, false}, Case{3, 5, true}, Case{4, 0, true}}) {
    SizingView* view = Make(300, 200, 100, 100);
    // A 3.4 script ends after the three switches.
    const std::string line = c.aids ? text : text.substr(0, text.find(" on off on") + 10);
    EXPECT_EQ(ViewLoadSettingsText(*view, line, c.major, c.minor), 1) << c.major << "." << c.minor;
    EXPECT_EQ(view->GetZoom(), 2.0);
    double px = 0;
    double py = 0;
    view->GetPan(&px, &py);
    EXPECT_EQ(px, 10.5);
    EXPECT_EQ(py, -3.0);
    EXPECT_EQ(view->GetChannelViewMode(), zpChannelViewRed);
    EXPECT_EQ(view->GetFieldMode(), zpFieldViewField2);
    EXPECT_TRUE(view->GetShowSafeZones());
    EXPECT_TRUE(view->GetUsePixelAspectRatio());
    EXPECT_FALSE(view->GetHideOverlays());
    int32_t ox = 0;
    int32_t oy = 0;
    view->GetRuler()->GetOriginOffset(ox, oy);
    EXPECT_EQ(view->GetRuler()->GetShow(), c.aids);
    EXPECT_EQ(ox, c.aids ? 3 : 0);
    EXPECT_EQ(oy, c.aids ? -4 : 0);
    EXPECT_EQ(view->GetGrid()->GetShow(), c.aids);
    EXPECT_EQ(view->GetGuides()->IsSnapped(), c.aids);
    EXPECT_EQ(view->GetGuides()->GetVerticalGuideList(),
              c.aids ? std::vector<double>({10.5, 20.0}) : std::vector<double>());
  }
}

TEST_F(ViewTest, AGuideListCutShortLoadsTheGuidesItHolds) {
  SizingView* source = Make(300, 200, 100, 100);
  source->GetGuides()->SetShow(true);
  source->GetGuides()->GetVerticalGuideList() = {10.5, 20.0, 30.25};
  source->GetGuides()->GetHorizontalGuideList() = {7.0};
  const std::string text = ViewSaveSettingsText(*source);
  const size_t list = text.find(" 3 10.5 20 30.25 1 7");
  ASSERT_NE(list, std::string::npos) << text;
  struct Case {
    size_t keep;
    std::vector<double> vertical;
    std::vector<double> horizontal;
  } cases[] = {{list + 7, {10.5}, {}},
               {list + 10, {10.5, 20.0}, {}},
               {list + 16, {10.5, 20.0, 30.25}, {}},
               {text.size(), {10.5, 20.0, 30.25}, {7.0}}};
  for (const Case& c : cases) {
    SizingView* view = Make(300, 200, 100, 100);
    view->GetGuides()->GetVerticalGuideList() = {99.0};
    ViewLoadSettingsText(*view, text.substr(0, c.keep), 4, 0);
    EXPECT_EQ(view->GetGuides()->GetVerticalGuideList(), c.vertical) << text.substr(0, c.keep);
    EXPECT_EQ(view->GetGuides()->GetHorizontalGuideList(), c.horizontal);
    EXPECT_TRUE(view->GetGuides()->GetShow());
  }
}

TEST_F(ViewTest, BadSettingsValuesAreIgnoredAndAShortLineStops) {
  struct Case {
    const char* line;
    int32_t result;
    double zoom;
    double panX;
    int32_t channel;
    bool safeZones;
  };
  const Case cases[] = {
      {" nan 1 2 3 0 on off off", 1, 1.0, 1, 3, true},
      {" -2 1 2 3 0 on off off", 1, 1.0, 1, 3, true},
      {" 0 1 2 3 0 on off off", 1, 1.0, 1, 3, true},
      {" 1e9 1 2 3 0 on off off", 1, 256.0, 1, 3, true},
      {" 2 inf 2 3 0 on off off", 1, 2.0, 0, 3, true},
      {" 2 1 2 99 0 on off off", 1, 2.0, 1, 0, true},
      {" 2 1 2 -1 7 on off off", 1, 2.0, 1, 0, true},
      {" 2 1", 0, 2.0, 0, 0, false},
      {" 2 abc 2 3 0 on off off", 0, 2.0, 0, 0, false},
      {" 2 1 2 x 0 on off off", 0, 2.0, 1, 0, false},
      {" 2 1 2 3", 0, 2.0, 1, 3, false},
      {"", 0, 1.0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SizingView* view = Make(300, 200, 100, 100);
    EXPECT_EQ(ViewLoadSettingsText(*view, c.line, 3, 4), c.result) << c.line;
    EXPECT_EQ(view->GetZoom(), c.zoom) << c.line;
    double px = 0;
    view->GetPan(&px, nullptr);
    EXPECT_EQ(px, c.panX) << c.line;
    EXPECT_EQ(view->GetChannelViewMode(), c.channel) << c.line;
    EXPECT_EQ(view->GetShowSafeZones(), c.safeZones) << c.line;
    EXPECT_EQ(view->GetFieldMode(), 0) << c.line;
  }
  // A view without a pane reads the line and keeps nothing.
  PlainView loose;
  EXPECT_EQ(ViewLoadSettingsText(loose, " 2 1 2 3 0 on off off off 0 0 off off off off off 0 0", 4, 0),
            1);
  EXPECT_EQ(loose.GetZoom(), 1.0);
}

// ---- Descriptor slots ----

class ViewTestDescriptor : public ZPViewDescriptor {
 public:
  ZPClassID ClassID() const override { return ZPClassID(0x1234, 0x5678); }
};

TEST_F(ViewTest, DescriptorSlotsPerPaneIndex) {
  ViewTestDescriptor desc;
  for (int32_t i = 0; i < ZPViewDescriptor::kSlotCount; ++i) {
    ASSERT_NE(desc.GetSlot(i), nullptr);
    EXPECT_EQ(desc.GetSlot(i)->zoom, 1.0);
    EXPECT_EQ(desc.GetSlot(i)->panX, 0.0);
    EXPECT_EQ(desc.GetSlot(i)->lastZoom, 1.0);
  }
  EXPECT_EQ(desc.GetSlot(-1), nullptr);
  EXPECT_EQ(desc.GetSlot(16), nullptr);

  // Panes of indexes 3 and 5 keep separate framings in the descriptor; a filmstrip pane (-1)
  // and a pane above 15 keep theirs themselves.
  KWRectT<int32_t> rect{0, 0, 100, 100};
  struct Pane {
    int32_t index;
    double zoom;
  };
  std::vector<std::unique_ptr<ZPViewPane>> panes;
  for (const Pane& p : {Pane{3, 2.0}, Pane{5, 4.0}, Pane{-1, 3.0}, Pane{16, 5.0}}) {
    panes.push_back(std::make_unique<ZPViewPane>(nullptr, p.index, 0, &rect));
    auto* view = new PlainView(panes.back().get(), nullptr, &desc);
    view->SetViewFlags(kViewFlagDescriptorZoomPan);
    view->SetContentSize(0, 0, 100, 100);
    view->SetZoom(p.zoom);
    view->SetPan(p.zoom, 0);
  }
  EXPECT_EQ(desc.GetSlot(3)->zoom, 2.0);
  EXPECT_EQ(desc.GetSlot(3)->lastZoom, 1.0);
  EXPECT_EQ(desc.GetSlot(3)->panX, 2.0);
  EXPECT_EQ(desc.GetSlot(5)->zoom, 4.0);
  EXPECT_EQ(desc.GetSlot(0)->zoom, 1.0);
  EXPECT_EQ(desc.GetSlot(15)->zoom, 1.0);
  EXPECT_EQ(panes[2]->GetZoom(), 3.0);
  EXPECT_EQ(panes[3]->GetZoom(), 5.0);
  // A copied descriptor copies every slot.
  ViewTestDescriptor copy(desc);
  EXPECT_EQ(copy.GetSlot(5)->zoom, 4.0);
  for (auto& pane : panes)
    pane->CloseView();
}

// ---- View options ----

class RecordingOptions : public ZPViewOptions {
 public:
  RecordingOptions() : ZPViewOptions(nullptr, 0) {}
  void DoAction(uint32_t id) override { actions.push_back(id); }
  void DisplayOptions(uiTarget target, KWKeySection* section) override {
    shown.push_back(target);
    EXPECT_NE(section, nullptr);
  }
  void DestroyOptions(uiTarget target) override { removed.push_back(target); }
  std::vector<uint32_t> actions;
  std::vector<int32_t> shown;
  std::vector<int32_t> removed;
};

class ViewOptionsView : public PlainView {
 public:
  ZPViewOptions* GetViewOptions() override { return &options; }
  RecordingOptions options;
};

TEST(ViewOptionsTest, ActivationAndTheContextualMenuShowTheOptions) {
  ViewOptionsView view;
  EXPECT_EQ(view.Activate(0), 1);
  view.AddContextualMenuItems(0);
  view.AddContextualMenuItems(1);
  EXPECT_EQ(view.Deactivate(), 1);
  EXPECT_EQ(view.options.shown, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(view.options.removed, (std::vector<int32_t>{0}));
}

TEST(ViewOptionsTest, MenuCallbackFindsTheItemsOrItsParentsOptions) {
  RecordingOptions options;
  EXPECT_NE(options.GetOptionsHandle(), 0u);
  EXPECT_EQ(options.GetOptionsHandle(), reinterpret_cast<uintptr_t>(&options));
  KWMenu parent;
  parent.attachment = &options;
  KWMenu item;
  item.parent = &parent;
  KWEvent event;
  event.type = kKWEventAction;
  event.command = 41;
  event.menu = &item;
  ZPViewOptions::GetCallback()(&event);
  item.attachment = &options;
  event.command = 42;
  ZPViewOptions::MenuCallback(&event);
  event.type = kKWEventKey;  // not a menu event
  ZPViewOptions::MenuCallback(&event);
  event.type = kKWEventAction;
  event.menu = nullptr;
  ZPViewOptions::MenuCallback(&event);
  EXPECT_EQ(options.actions, (std::vector<uint32_t>{41, 42}));
}

TEST_F(ViewTest, BaseViewOptionsAlwaysAttach) {
  SizingView* view = Make(100, 100, 10, 10);
  ZPViewOptions* options = view->GetViewOptions();
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->GetView(), view);
  EXPECT_NE(options->GetOptionsHandle(), 0u);
  uint32_t words[4] = {};
  EXPECT_EQ(options->StoreViewOptions(words, 4), nullptr);
}

}  // namespace
