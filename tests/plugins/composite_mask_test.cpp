// The composite's layer masks as a workspace script gives them: closed shapes cut the layer
// (inside, or inverted) with antialiased edges, open ones do not, overlapping shapes make a
// union whichever way they run, and the masks survive a save and a load.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/static_format.h"
#include "tests/plugins/plugins_fixture.h"

namespace {

using namespace plugins_test;

using plugins_test::kComposite;

// The red of pixel (x, y) of a float render: a white layer over black shows its coverage.
float Red(const KWBitmap& b, int32_t x, int32_t y) {
  return reinterpret_cast<const float*>(b.data + int64_t{y} * b.rowBytes)[4 * x];
}

class CompositeMaskTest : public PluginsTest {
 protected:
  void SetUp() override {
    PluginsTest::SetUp();
    ASSERT_NE(ZPOperatorManager::FindOperatorDesc(kComposite), nullptr);
    ZPOperator* solid = Footage({"SolidLayer 40 30 1.0 1.0 1.0 1.0 0"});
    ASSERT_NE(solid, nullptr);
    comp_ = Create(kComposite, {solid});
    ASSERT_NE(comp_, nullptr);
    // Float, so that the coverage reads exactly.
    Select();
    Run("CompositionSettingsExt 40 30 " + std::to_string(kwBitmapRGBAFloat) + " 1.0 25 10 0");
  }

  void Select() {
    Run("Reset");
    Run("SetCurrentOperator " + std::to_string(comp_->GetUniqueID()));
  }

  // Mask shape `id` of layer 1 through the corners given, closed or open.
  void AddMask(uint32_t id, const std::vector<std::pair<double, double>>& corners, bool closed) {
    Select();
    Run("MaskLayer 1");
    std::string line = "Mask " + std::to_string(id) + " \"Shape\" \"Mask\" " + (closed ? "1" : "0");
    for (size_t i = 0; i < corners.size(); ++i) line += " " + std::to_string(11 + i) + " 1 0";
    Run(line);
    for (size_t i = 0; i < corners.size(); ++i) {
      const std::string vertex = "~1/~10/~" + std::to_string(id) + "/~" + std::to_string(11 + i);
      Run("ResetChannel " + vertex + "/~1 " + std::to_string(corners[i].first) + " off");
      Run("ResetChannel " + vertex + "/~2 " + std::to_string(corners[i].second) + " off");
    }
  }

  ZPOperator* comp_ = nullptr;
};

// A rectangle whose left edge halves column 10 and whose bottom edge halves row 25.
const std::vector<std::pair<double, double>> kRectangle = {
    {10.5, 5.0}, {30.0, 5.0}, {30.0, 25.5}, {10.5, 25.5}};

struct Probe {
  int32_t x, y;
  float inside;  // the coverage of pixel (x, y) by the rectangle
};
const Probe kProbes[] = {
    {20, 15, 1.0f}, {5, 15, 0.0f},   {35, 15, 0.0f}, {20, 2, 0.0f},  {20, 27, 0.0f},
    {10, 15, 0.5f}, {20, 25, 0.5f},  {10, 25, 0.25f}, {20, 5, 1.0f}, {20, 4, 0.0f},
    {29, 15, 1.0f}, {30, 15, 0.0f},
};

TEST_F(CompositeMaskTest, AClosedShapeCutsTheLayerInsideOrInvertedWithAntialiasedEdges) {
  AddMask(5, kRectangle, true);
  for (bool inverted : {false, true}) {
    SCOPED_TRACE(inverted ? "inverted" : "inside");
    Select();
    Run(std::string("ResetChannel ~1/~11 ") + (inverted ? "1" : "0") + " off");
    KWCShdPtr<ZPBitmapCacheEntry> frame = Render(comp_, 0, 25);
    ASSERT_TRUE(frame);
    const KWBitmap& b = *frame->GetBitmap();
    ASSERT_EQ(b.type, kwBitmapRGBAFloat);
    for (const Probe& p : kProbes)
      EXPECT_NEAR(Red(b, p.x, p.y), inverted ? 1.0f - p.inside : p.inside, 1e-5)
          << "pixel " << p.x << "," << p.y;
  }
}

TEST_F(CompositeMaskTest, OpenShapesDoNotCutAndOverlappingShapesMakeAUnion) {
  // Drawn but not closed: the layer shows whole.
  AddMask(5, kRectangle, false);
  KWCShdPtr<ZPBitmapCacheEntry> open = Render(comp_, 0, 25);
  ASSERT_TRUE(open);
  EXPECT_FLOAT_EQ(Red(*open->GetBitmap(), 5, 15), 1.0f);

  // The rectangle closed, and a second one running the other way over its right half and
  // beyond: the overlap stays covered and the second shape adds its own part.
  AddMask(6, kRectangle, true);
  AddMask(7, {{20.0, 10.0}, {20.0, 20.0}, {38.0, 20.0}, {38.0, 10.0}}, true);
  KWCShdPtr<ZPBitmapCacheEntry> both = Render(comp_, 0, 25);
  ASSERT_TRUE(both);
  const KWBitmap& b = *both->GetBitmap();
  EXPECT_FLOAT_EQ(Red(b, 25, 15), 1.0f) << "the overlap";
  EXPECT_FLOAT_EQ(Red(b, 35, 15), 1.0f) << "the second shape alone";
  EXPECT_FLOAT_EQ(Red(b, 35, 22), 0.0f) << "neither";
  EXPECT_NEAR(Red(b, 10, 15), 0.5f, 1e-5);
}

TEST_F(CompositeMaskTest, MasksSurviveSaveAndLoad) {
  AddMask(5, kRectangle, true);
  Select();
  Run("ResetChannel ~1/~11 1 off");
  KWCShdPtr<ZPBitmapCacheEntry> before = Render(comp_, 0, 25);
  ASSERT_TRUE(before);
  const std::vector<float> saved(
      reinterpret_cast<const float*>(before->GetBitmap()->data),
      reinterpret_cast<const float*>(before->GetBitmap()->data) + 40 * 30 * 4);
  SaveAndReload("masked.vwk");
  EXPECT_EQ(LoadLog().LogCount(), 0);
  std::vector<ZPOperator*> comps = OperatorsOf(kComposite);
  ASSERT_EQ(comps.size(), 1u);
  KWCShdPtr<ZPBitmapCacheEntry> after = Render(comps[0], 0, 25);
  ASSERT_TRUE(after);
  ASSERT_EQ(after->GetBitmap()->rowBytes, int64_t{40 * 4} * int64_t{sizeof(float)});
  const std::vector<float> loaded(
      reinterpret_cast<const float*>(after->GetBitmap()->data),
      reinterpret_cast<const float*>(after->GetBitmap()->data) + 40 * 30 * 4);
  EXPECT_EQ(loaded, saved);
  EXPECT_NEAR(loaded[(15 * 40 + 10) * 4], 0.5f, 1e-5) << "the inverted edge came back";
}

}  // namespace
