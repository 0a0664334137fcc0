#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "channels/channel_path.h"
#include "channels/channel_header.h"
#include "platform/media/clip.h"
#include "palettes/document_info.h"
#include "platform/kw/user_message.h"
#include "platform/ui/choice_dialog.h"
#include "platform/ui/file_dialog.h"
#include "render/file_request.h"
#include "render/global_options.h"
#include "render/static_format.h"
#include "tests/plugins/plugins_fixture.h"

namespace {

using namespace plugins_test;

using plugins_test::kComposite;

// ---- The composite written plainly, for comparison ----

// Component c of pixel (x, y), straight, 0 to 1 (float layouts as stored).
double Straight(const KWBitmap& b, int32_t x, int32_t y, int c) {
  const uint8_t* row = b.data + int64_t{y} * b.rowBytes;
  switch (b.type) {
    case kwBitmapRGBA8: return row[4 * x + c] / 255.0;
    case kwBitmapRGBA16: return reinterpret_cast<const uint16_t*>(row)[4 * x + c] / 65535.0;
    case kwBitmapRGBAFloat: return reinterpret_cast<const float*>(row)[4 * x + c];
    case kwBitmapRGBA10:
    case kwBitmapRGBA12: {
      // Four components of 10 or 12 bits, red first, big-endian in 5 or 6 bytes.
      const int bits = b.type == kwBitmapRGBA10 ? 10 : 12;
      const uint8_t* p = row + int64_t{x} * (bits / 2);
      uint64_t packed = 0;
      for (int i = 0; i < bits / 2; ++i) packed = packed << 8 | p[i];
      const uint64_t max = (uint64_t{1} << bits) - 1;
      return static_cast<double>((packed >> (bits * (3 - c))) & max) / static_cast<double>(max);
    }
    default: ADD_FAILURE() << "layout " << b.type; return 0.0;
  }
}

// Premultiplied pixel; transparent outside the picture.
void Premultiplied(const KWBitmap& b, int32_t x, int32_t y, double out[4]) {
  if (x < 0 || y < 0 || x >= b.width || y >= b.height) {
    out[0] = out[1] = out[2] = out[3] = 0.0;
    return;
  }
  const double a = Straight(b, x, y, 3);
  for (int c = 0; c < 3; ++c) out[c] = Straight(b, x, y, c) * a;
  out[3] = a;
}

double CatmullRom(double d) {
  d = std::fabs(d);
  if (d < 1.0) return 1.5 * d * d * d - 2.5 * d * d + 1.0;
  if (d < 2.0) return -0.5 * d * d * d + 2.5 * d * d - 4.0 * d + 2.0;
  return 0.0;
}

// How wide the full-quality footprint is along an axis of `scale`: 1 when not shrunk, else
// 1 / scale and a tenth more, that tenth phased in between scales 1 and 1/2.
double Stretch(double scale) {
  const double length = 1.0 / std::fabs(scale);
  if (length <= 1.0) return 1.0;
  return length * (1.0 + 0.1 * std::clamp(2.0 * (1.0 - 1.0 / length), 0.0, 1.0));
}

struct PlainLayer {
  const KWBitmap* source;
  double px, py, ax, ay, sx, sy, rotation, opacity;
};

// The filters as the qualities choose them: nearest in draft, bilinear, and at full quality
// Catmull-Rom, widened when scaled below 1 (PlainFootprint).
enum class Quality { kDraft, kNormal, kFull };

uint32_t QualityValue(Quality quality) {
  switch (quality) {
    case Quality::kDraft: return 0;
    case Quality::kNormal: return 5;
    case Quality::kFull: return ZPGlobalOptions::kFullQuality;
  }
  return 0;
}

// The full-quality sample of a shrunk layer at source point (u, v): Catmull-Rom weights over
// the source pixels, in two ways mixed. Along the layer's axes, widened to Stretch on each;
// and along the output's axes, each source pixel weighed where the layer's turn and its
// scales (widened as the stretches are) carry it in output pixels. The second takes over
// from nothing at a scale of 1 to all at 1/2; without a turn the two are the same.
void PlainFootprint(const PlainLayer& l, double u, double v, double out[4]) {
  const double wu = Stretch(l.sx);
  const double wv = Stretch(l.sy);
  const double c = std::cos(l.rotation);
  const double s = std::sin(l.rotation);
  const double fu = (l.sx < 0 ? -1.0 : 1.0) / wu;
  const double fv = (l.sy < 0 ? -1.0 : 1.0) / wv;
  const double blend =
      l.rotation == 0.0
          ? 0.0
          : std::clamp(2.0 * (1.0 - std::min(std::fabs(l.sx), std::fabs(l.sy))), 0.0, 1.0);
  const auto reach = static_cast<int32_t>(std::ceil(2.0 * (wu + wv))) + 2;
  double along[4] = {0.0, 0.0, 0.0, 0.0}, turned[4] = {0.0, 0.0, 0.0, 0.0};
  double alongSum = 0.0, turnedSum = 0.0;
  for (auto j = static_cast<int32_t>(std::floor(v)) - reach; j <= v + reach; ++j)
    for (auto i = static_cast<int32_t>(std::floor(u)) - reach; i <= u + reach; ++i) {
      const double du = i + 0.5 - u;
      const double dv = j + 0.5 - v;
      const double wAlong = CatmullRom(du / wu) * CatmullRom(dv / wv);
      // Forward: output offset = R(rotation) · (scaled du, scaled dv).
      const double x = c * fu * du - s * fv * dv;
      const double y = s * fu * du + c * fv * dv;
      const double wTurned = CatmullRom(x) * CatmullRom(y);
      alongSum += wAlong;
      turnedSum += wTurned;
      double p[4];
      Premultiplied(*l.source, i, j, p);
      for (int k = 0; k < 4; ++k) {
        along[k] += wAlong * p[k];
        turned[k] += wTurned * p[k];
      }
    }
  for (int k = 0; k < 4; ++k)
    out[k] = (1.0 - blend) * along[k] / alongSum + blend * turned[k] / turnedSum;
}

// The layer's premultiplied sample at output pixel (x, y).
void PlainSample(const PlainLayer& l, int32_t x, int32_t y, Quality quality, double out[4]) {
  // The output point relative to the position, turned back and unscaled, from the anchor.
  const double ox = x + 0.5 - l.px;
  const double oy = y + 0.5 - l.py;
  const double c = std::cos(l.rotation);
  const double s = std::sin(l.rotation);
  const double u = l.ax + (c * ox + s * oy) / l.sx;
  const double v = l.ay + (-s * ox + c * oy) / l.sy;
  for (int k = 0; k < 4; ++k) out[k] = 0.0;
  if (quality == Quality::kDraft) {
    Premultiplied(*l.source, static_cast<int32_t>(std::floor(u)),
                  static_cast<int32_t>(std::floor(v)), out);
    return;
  }
  const bool shrunk = std::fabs(l.sx) < 1.0 || std::fabs(l.sy) < 1.0;
  if (quality == Quality::kFull && shrunk) {
    PlainFootprint(l, u, v, out);
  } else {
  // Pixel centres at i + 0.5.
    const double cu = u - 0.5;
    const double cv = v - 0.5;
    const int reach = quality == Quality::kFull ? 2 : 1;
    const auto x0 = static_cast<int32_t>(std::floor(cu));
    const auto y0 = static_cast<int32_t>(std::floor(cv));
    for (int32_t j = y0 - reach + 1; j <= y0 + reach; ++j)
      for (int32_t i = x0 - reach + 1; i <= x0 + reach; ++i) {
        const double w = quality == Quality::kFull
                             ? CatmullRom(cu - i) * CatmullRom(cv - j)
                             : (1.0 - std::fabs(cu - i)) * (1.0 - std::fabs(cv - j));
        double p[4];
        Premultiplied(*l.source, i, j, p);
        for (int k = 0; k < 4; ++k) out[k] += w * p[k];
      }
  }
  if (quality != Quality::kFull) return;
  // The cubic overshoots at edges: coverage within [0, 1], the colour scaled with it, and
  // from an integer picture no colour beyond its coverage.
  if (out[3] <= 0.0) {
    for (int k = 0; k < 4; ++k) out[k] = 0.0;
    return;
  }
  if (out[3] > 1.0) {
    for (int k = 0; k < 3; ++k) out[k] /= out[3];
    out[3] = 1.0;
  }
  if (l.source->type != kwBitmapRGBAFloat)
    for (int k = 0; k < 3; ++k) out[k] = std::clamp(out[k], 0.0, out[3]);
}

// Component values (straight; 0 to 1 for integers, as stored for float) of the plain
// composite; a transparent one starts from nothing.
std::vector<double> PlainComposite(int32_t width, int32_t height, const double background[3],
                                   const std::vector<PlainLayer>& layers, Quality quality,
                                   bool transparent = false) {
  std::vector<double> result(static_cast<size_t>(width) * height * 4);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      double d[4] = {background[0], background[1], background[2], 1.0};
      if (transparent) d[0] = d[1] = d[2] = d[3] = 0.0;
      for (const PlainLayer& layer : layers) {
        double s[4];
        PlainSample(layer, x, y, quality, s);
        const double keep = 1.0 - s[3] * layer.opacity;
        for (int k = 0; k < 4; ++k) d[k] = s[k] * layer.opacity + d[k] * keep;
      }
      if (transparent)
        for (int k = 0; k < 3; ++k) d[k] = d[3] > 0.0 ? d[k] / d[3] : 0.0;
      std::copy(d, d + 4, result.begin() + (int64_t{y} * width + x) * 4);
    }
  return result;
}

// The number of components of `b` farther from `plain` than one level of its layout (1e-5
// for float), the first few reported.
int32_t Mismatches(const KWBitmap& b, const std::vector<double>& plain) {
  double level = 1e-5;
  switch (b.type) {
    case kwBitmapRGBA8: level = 1.0 / 255.0; break;
    case kwBitmapRGBA10: level = 1.0 / 1023.0; break;
    case kwBitmapRGBA12: level = 1.0 / 4095.0; break;
    case kwBitmapRGBA16: level = 1.0 / 65535.0; break;
    default: break;
  }
  int32_t bad = 0;
  for (int32_t y = 0; y < b.height; ++y)
    for (int32_t x = 0; x < b.width; ++x)
      for (int c = 0; c < 4; ++c) {
        double want = plain[(static_cast<size_t>(y) * b.width + x) * 4 + c];
        if (b.type != kwBitmapRGBAFloat) want = std::clamp(want, 0.0, 1.0);
        const double got = Straight(b, x, y, c);
        if (std::fabs(got - want) > level + 1e-9 && ++bad <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " component " << c << ": " << got
                        << " against " << want;
      }
  return bad;
}

class CompositeTest : public PluginsTest {
 protected:
  void SetUp() override {
    PluginsTest::SetUp();
    ASSERT_NE(ZPOperatorManager::FindOperatorDesc(kComposite), nullptr);
  }

  void Select(ZPOperator* op) {
    Run("Reset");
    Run("SetCurrentOperator " + std::to_string(op->GetUniqueID()));
  }

  void SetBackground(ZPOperator* comp, const double background[3]) {
    Select(comp);
    for (int c = 0; c < 3; ++c)
      Run("ResetChannel ~399999999/~7/~" + std::to_string(c + 1) + " " +
          Number(background[c]) + " off");
  }

  // Places layer `index` (from 0, its connection point index + 1) as `l` says.
  void SetLayer(ZPOperator* comp, int32_t index, const PlainLayer& l) {
    Select(comp);
    const std::string layer = "~" + std::to_string(index + 1);
    Run("ResetChannel " + layer + "/~1/~1 " + Number(l.px) + " off");
    Run("ResetChannel " + layer + "/~1/~2 " + Number(l.py) + " off");
    Run("ResetChannel " + layer + "/~2/~1 " + Number(l.ax) + " off");
    Run("ResetChannel " + layer + "/~2/~2 " + Number(l.ay) + " off");
    Run("ResetChannel " + layer + "/~5 0 off");  // scale not linked
    Run("ResetChannel " + layer + "/~3 " + Number(l.sx) + " off");
    Run("ResetChannel " + layer + "/~4 " + Number(l.sy) + " off");
    Run("ResetChannel " + layer + "/~6 " + Number(l.rotation) + " off");
    Run("ResetChannel " + layer + "/~7 " + Number(l.opacity) + " off");
  }

  // Exactly, in the C locale's form the scripts read.
  static std::string Number(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
  }

  // A 20 × 14 8-bit picture with alpha: a gradient whose coverage falls off to the right.
  std::string WritePng() {
    BitmapPtr b = MakeBitmap8(20, 14, [](int32_t x, int32_t y, uint8_t* p) {
      p[0] = static_cast<uint8_t>(12 * x);
      p[1] = static_cast<uint8_t>(255 - 17 * y);
      p[2] = static_cast<uint8_t>((x * y) % 256);
      p[3] = static_cast<uint8_t>(255 - 11 * x);
    });
    const std::string path = Path("layer.png");
    EXPECT_EQ(WriteImageFileKW(path.c_str(), b.get(), FindFormatKW("PNG")), 1);
    return path;
  }

  // A 16 × 10 float picture with values above 1 and partial coverage.
  std::string WriteExr() {
    BitmapPtr b(AllocBitmapKW(kwBitmapRGBAFloat, 16, 10));
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        auto* p = reinterpret_cast<float*>(b->data + int64_t{y} * b->rowBytes) + 4 * x;
        p[0] = 0.1f * x;
        p[1] = 0.25f + 0.05f * y;
        p[2] = 0.5f;
        p[3] = (x + y) % 3 == 0 ? 1.0f : 0.5f;
      }
    const std::string path = Path("layer.exr");
    EXPECT_EQ(WriteImageFileKW(path.c_str(), b.get(), FindFormatKW("OpenEXR")), 1);
    return path;
  }

  static KWCShdPtr<ZPBitmapCacheEntry> RenderAt(ZPOperator* op, double frame, double rate,
                                                uint32_t quality) {
    ZPProcessControl control(false);
    ZPResultDesc request(KWTimeValue{frame, rate});
    request.SetGlobalOptionsToUse(quality);
    request.RequestBitmapPacket();
    EXPECT_FALSE(op->GetResult(&control, request));
    return request.GetBitmapPacket();
  }

  static std::vector<uint8_t> Bytes(const KWBitmap& b) {
    return std::vector<uint8_t>(b.data, b.data + b.rowBytes * b.height);
  }

  // A footage operator reading `picture` from a PNG file of that name.
  ZPOperator* FootageOf(const KWBitmap& picture, const std::string& name) {
    const std::string path = Path(name + ".png");
    EXPECT_EQ(WriteImageFileKW(path.c_str(), const_cast<KWBitmap*>(&picture), FindFormatKW("PNG")),
              1);
    return Footage({"Filename " + Quoted(path) + " 2 0"});
  }

  // The green component of every pixel of `comp` rendered at full quality, in 8-bit levels.
  std::vector<double> GreenLevels(ZPOperator* comp) {
    KWCShdPtr<ZPBitmapCacheEntry> result = RenderAt(comp, 0, 25, ZPGlobalOptions::kFullQuality);
    if (!result) return {};
    const KWBitmap& b = *result->GetBitmap();
    std::vector<double> levels;
    for (int32_t y = 0; y < b.height; ++y)
      for (int32_t x = 0; x < b.width; ++x) levels.push_back(Straight(b, x, y, 1) * 255.0);
    return levels;
  }

  std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// Three layers (a solid, an 8-bit PNG with alpha, a float EXR) placed, scaled, turned and
// faded, rendered at 8, 16 bits and float at every quality, against the plain composite.
TEST_F(CompositeTest, ThreeLayersMatchThePlainComposite) {
  ZPOperator* solid = Footage({"SolidLayer 24 18 0.9 0.3 0.2 1.0 0"});
  ZPOperator* png = Footage({"Filename " + Quoted(WritePng()) + " 2 0"});
  ZPOperator* exr = Footage({"Filename " + Quoted(WriteExr()) + " 2 0"});
  ASSERT_TRUE(solid && png && exr);
  ZPOperator* comp = Create(kComposite, {solid, png, exr});
  ASSERT_NE(comp, nullptr);

  const double background[3] = {0.1, 0.2, 0.3};
  std::vector<PlainLayer> layers = {
      {nullptr, 12.0, 10.0, 12.0, 9.0, 1.0, 1.0, 0.0, 1.0},
      {nullptr, 21.3, 15.7, 10.0, 7.0, 1.4, 0.8, 0.35, 0.75},
      {nullptr, 28.0, 20.0, 8.0, 5.0, 1.2, 1.2, -0.6, 0.6},
  };
  SetBackground(comp, background);
  for (int32_t i = 0; i < 3; ++i) SetLayer(comp, i, layers[static_cast<size_t>(i)]);
  // The sources as the composite receives them.
  KWCShdPtr<ZPBitmapCacheEntry> sources[3] = {Render(solid, 0, 25), Render(png, 0, 25),
                                              Render(exr, 0, 25)};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(sources[i]) << i;
    layers[static_cast<size_t>(i)].source = sources[i]->GetBitmap();
  }
  ASSERT_EQ(sources[2]->GetBitmap()->type, kwBitmapRGBAFloat);

  constexpr int32_t kW = 40;
  constexpr int32_t kH = 30;
  for (KWBitmapType type : {kwBitmapRGBA8, kwBitmapRGBA16, kwBitmapRGBAFloat}) {
    Select(comp);
    Run("CompositionSettingsExt 40 30 " + std::to_string(type) + " 1.0 25 10 0");
    for (Quality quality : {Quality::kDraft, Quality::kNormal, Quality::kFull}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " quality " << QualityValue(quality));
      KWCShdPtr<ZPBitmapCacheEntry> result = RenderAt(comp, 3, 25, QualityValue(quality));
      ASSERT_TRUE(result);
      const KWBitmap& b = *result->GetBitmap();
      ASSERT_EQ(b.type, type);
      ASSERT_EQ(b.width, kW);
      ASSERT_EQ(b.height, kH);
      EXPECT_EQ(Mismatches(b, PlainComposite(kW, kH, background, layers, quality)), 0);
    }
  }

  // A layer switched off, or faded out, shows nothing: the background and the others remain.
  Run("ResetChannel ~2/~8 0 off");
  Run("ResetChannel ~3/~7 0 off");
  KWCShdPtr<ZPBitmapCacheEntry> twoOff = RenderAt(comp, 3, 25, 5);
  ASSERT_TRUE(twoOff);
  const std::vector<double> plain =
      PlainComposite(kW, kH, background, {layers[0]}, Quality::kNormal);
  EXPECT_NEAR(Straight(*twoOff->GetBitmap(), 20, 15, 0), plain[(15 * kW + 20) * 4], 1e-5);
  EXPECT_NEAR(Straight(*twoOff->GetBitmap(), 39, 29, 2), 0.3, 1e-6);
}

// A new layer covers a composition of its own size exactly; a layer outside its input's time
// shows nothing, and the time offset moves the input's frames.
TEST_F(CompositeTest, NewLayerCoversItsSizeAndFollowsItsInputsTime) {
  ZPOperator* solid = Footage({"SolidLayer 8 6 0.25 0.5 0.75 1.0 5", "SetSequenceInfo 25 0 5"});
  ASSERT_NE(solid, nullptr);
  ZPOperator* comp = Create(kComposite, {solid});
  ASSERT_NE(comp, nullptr);
  ZPStaticFormat format;
  comp->GetStaticFormat(&format);
  EXPECT_EQ(format.frameCount, 5);
  EXPECT_DOUBLE_EQ(format.frameRate, 25.0);
  KWCShdPtr<ZPBitmapCacheEntry> first = Render(comp, 0, 25);
  ASSERT_TRUE(first);
  const KWBitmap& b = *first->GetBitmap();
  ASSERT_EQ(b.width, 8);
  ASSERT_EQ(b.height, 6);
  ASSERT_EQ(b.type, kwBitmapRGBAFloat);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      EXPECT_FLOAT_EQ(static_cast<float>(Straight(b, x, y, 0)), 0.25f);
      EXPECT_FLOAT_EQ(static_cast<float>(Straight(b, x, y, 2)), 0.75f);
      EXPECT_FLOAT_EQ(static_cast<float>(Straight(b, x, y, 3)), 1.0f);
    }

  // Three frames later the solid's last frame has passed: the black background shows.
  Select(comp);
  Run("ResetChannel ~1/~9 3 off");
  KWCShdPtr<ZPBitmapCacheEntry> early = Render(comp, 1, 25);
  ASSERT_TRUE(early);
  EXPECT_FLOAT_EQ(static_cast<float>(Straight(*early->GetBitmap(), 3, 3, 2)), 0.0f);
  KWCShdPtr<ZPBitmapCacheEntry> late = Render(comp, 4, 25);
  ASSERT_TRUE(late);
  EXPECT_FLOAT_EQ(static_cast<float>(Straight(*late->GetBitmap(), 3, 3, 2)), 0.75f);
}

// A composition made through File > New and through Open Footage As (2-D and 3-D), saved,
// loaded and saved again: the file is the same from the second save on, and the composition
// renders the same.
TEST_F(CompositeTest, NewAndOpenedCompositionsSurviveSaveAndLoad) {
  const std::string png = WritePng();
  const std::string exr = WriteExr();

  ZPDocumentInfo info;
  info.type = 1;
  info.width = 32;
  info.height = 24;
  info.bitmapType = kwBitmapRGBA16;
  info.duration = 12;
  info.frameRate = 25.0;
  info.pixelAspect = 1.0;
  info.background = KWFloatRGB{0.2, 0.4, 0.6, 1.0};
  info.flags = ZPDocumentInfo::k3D;
  std::strncpy(info.name, "Shot", sizeof info.name - 1);
  ZPOperator* made = app_->New(info, 1);
  ASSERT_NE(made, nullptr);
  for (int32_t in2D : {1, 0}) {
    ZPMultiSource source(1, true, 10);
    source.add_source(png.c_str(), -1, -1, -1, 0, false);
    source.add_source(exr.c_str(), -1, -1, -1, 0, false);
    app_->Open(&source, kComposite, in2D);
  }
  std::vector<ZPOperator*> comps = OperatorsOf(kComposite);
  ASSERT_EQ(comps.size(), 3u);

  // What File > New set up.
  ZPStaticFormat format;
  made->GetStaticFormat(&format);
  EXPECT_EQ(format.frameCount, 12);
  EXPECT_NEAR(format.background[1], 0.4, 1e-4);
  KWCShdPtr<ZPBitmapCacheEntry> newFrame = Render(made, 0, 25);
  ASSERT_TRUE(newFrame);
  EXPECT_EQ(newFrame->GetBitmap()->type, kwBitmapRGBA16);
  EXPECT_EQ(newFrame->GetBitmap()->width, 32);
  EXPECT_NEAR(Straight(*newFrame->GetBitmap(), 5, 5, 2), 0.6, 1.0 / 65535);
  // The 3-D switches: on for the new one, as asked; off for 2-D, on for 3-D.
  const auto threeD = [](ZPOperator* op) {
    ChannelHeader* channel =
        GetChannelFromPath(op->RootChannel(), "~399999999/~9/~11", nullptr, op->RootChannel(), nullptr,
                           nullptr);
    return channel && channel->value ? *channel->value : -1.0;
  };
  EXPECT_EQ(threeD(comps[0]), 1.0);
  EXPECT_EQ(threeD(comps[1]), 0.0);
  EXPECT_EQ(threeD(comps[2]), 1.0);

  std::vector<std::vector<uint8_t>> before;
  for (ZPOperator* comp : comps) {
    KWCShdPtr<ZPBitmapCacheEntry> frame = Render(comp, 0, 25);
    ASSERT_TRUE(frame);
    before.push_back(Bytes(*frame->GetBitmap()));
  }

  SaveAndReload("first.vwk");
  const std::string second = Path("second.vwk");
  ASSERT_EQ(app_->GetScriptManager()->SaveWorkspace(second.c_str()), 1);
  SaveAndReload("third.vwk");
  const std::string fourth = Path("fourth.vwk");
  ASSERT_EQ(app_->GetScriptManager()->SaveWorkspace(fourth.c_str()), 1);
  const std::string text = ReadFile(second);
  EXPECT_EQ(text, ReadFile(fourth));
  EXPECT_NE(text.find("CompositionSettingsExt 32 24"), std::string::npos) << text;
  EXPECT_NE(text.find("NewLight"), std::string::npos);
  EXPECT_EQ(LoadLog().LogCount(), 0);

  comps = OperatorsOf(kComposite);
  ASSERT_EQ(comps.size(), 3u);
  for (size_t i = 0; i < comps.size(); ++i) {
    KWCShdPtr<ZPBitmapCacheEntry> frame = Render(comps[i], 0, 25);
    ASSERT_TRUE(frame) << i;
    EXPECT_EQ(Bytes(*frame->GetBitmap()), before[i]) << i;
  }
  // The light's position and name came back.
  ChannelHeader* light = GetChannelFromPath(comps[1]->RootChannel(), "~200000001/~1/~3", nullptr,
                                            comps[1]->RootChannel(), nullptr, nullptr);
  ASSERT_NE(light, nullptr);
  EXPECT_DOUBLE_EQ(*light->value, -250.0);
  EXPECT_STREQ(light->parent->parent->name, "Light 1");
}

// Answers the settings dialog: accepts, with the kind it is told to choose.
class AcceptSettings : public ZPDocumentInfoDialogSink {
 public:
  int32_t Answer(ZPDocumentInfo& working, uint32_t) override {
    offered = working.type;
    if (type) working.type = type;
    return 1;
  }
  int32_t offered = 0;
  int32_t type = 0;
};

class RecordChoices : public KWChoiceDialogSink {
 public:
  int32_t Answer(const KWChoiceDialogRequest& asked, int32_t&) override {
    request = asked;
    return 0;
  }
  KWChoiceDialogRequest request;
};

class OneFile : public KWFileDialogSink {
 public:
  int32_t Answer(const KWFileDialogRequest&, KWFileDialogAnswer& answer) override {
    answer.files = {file};
    return 1;
  }
  std::string file;
};

// File > New offers the kinds whose plug-ins are installed (here a composition, a paint
// layer and a solid), makes a composition, and says why a kind that cannot be made was not made; Open
// Footage As offers only the installed kinds too.
TEST_F(CompositeTest, NewAndOpenAsOfferOnlyWhatCanBeMade) {
  EXPECT_EQ(ZPDocumentInfoEditor::OfferedKinds(), (std::vector<int32_t>{1, 2, 6}));
  ZPDocumentInfo edit;
  edit.type = 5;
  const ZPDocumentInfoEditor editor(edit, 0x18);
  EXPECT_EQ(editor.Working().type, 1) << "an edit cannot be made: the first offered kind";
  EXPECT_EQ(editor.KindOfChoice(2), 2);

  AcceptSettings settings;
  ZPDocumentInfoDialogSink* previous = ZPDocumentInfo::SetDialogSink(&settings);
  GetRecordingSinkKW()->Clear();
  ZPOperator* made = app_->New(nullptr, nullptr, 1, 0);
  ASSERT_NE(made, nullptr) << "File > New made no composition";
  EXPECT_EQ(made->GetOperatorDesc()->ClassID(), kComposite);
  EXPECT_TRUE(GetRecordingSinkKW()->Entries().empty());

  settings.type = 5;
  EXPECT_EQ(app_->New(nullptr, nullptr, 1, 0), nullptr);
  const auto messages = GetRecordingSinkKW()->Entries();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text.find("Edit could not be made: no installed plug-in"),
            std::string::npos)
      << messages[0].text;
  ZPDocumentInfo::SetDialogSink(previous);

  RecordChoices choices;
  OneFile file;
  file.file = WritePng();
  KWChoiceDialogSink* previousChoice = SetChoiceDialogSinkKW(&choices);
  KWFileDialogSink* previousFile = SetFileDialogSinkKW(&file);
  app_->Open();
  SetFileDialogSinkKW(previousFile);
  SetChoiceDialogSinkKW(previousChoice);
  std::vector<int32_t> offered;
  for (const KWChoice& choice : choices.request.choices) offered.push_back(choice.id);
  EXPECT_EQ(offered, (std::vector<int32_t>{113, 108, 109, 110}));
}

// An opaque layer over a background of its own colour cannot be seen, wherever it stands
// between pixels, at every quality, scale and depth: the edges of a filtered layer neither
// ring nor darken.
TEST_F(CompositeTest, LayerOverItsOwnColourIsInvisibleAtEverySubPixelOffset) {
  ZPOperator* solid = Footage({"SolidLayer 12 10 1 1 1 1 1"});
  ASSERT_NE(solid, nullptr);
  ZPOperator* comp = Create(kComposite, {solid});
  ASSERT_NE(comp, nullptr);
  const double colours[][3] = {{1.0, 1.0, 1.0}, {0.8, 0.35, 0.6}};
  for (KWBitmapType type : {kwBitmapRGBA8, kwBitmapRGBA10, kwBitmapRGBA12, kwBitmapRGBA16,
                            kwBitmapRGBAFloat}) {
    Select(comp);
    Run("CompositionSettingsExt 30 24 " + std::to_string(type) + " 1.0 25 10 0");
    for (const auto& colour : colours) {
      Select(solid);
      Run("SolidLayer 12 10 " + Number(colour[0]) + " " + Number(colour[1]) + " " +
          Number(colour[2]) + " 1 " + std::to_string(type));
      SetBackground(comp, colour);
      for (double offset : {0.1, 0.3, 0.5, 0.77})
        for (double scale : {1.0, 0.3, 0.5, 2.0}) {
          SetLayer(comp, 0, {nullptr, 15.0 + offset, 12.0 + 0.7 * offset, 6.0, 5.0, scale, scale,
                             0.0, 1.0});
          for (Quality quality : {Quality::kDraft, Quality::kNormal, Quality::kFull}) {
            SCOPED_TRACE(testing::Message()
                         << "type " << type << " colour " << colour[1] << " offset " << offset
                         << " scale " << scale << " quality " << QualityValue(quality));
            KWCShdPtr<ZPBitmapCacheEntry> result = RenderAt(comp, 0, 25, QualityValue(quality));
            ASSERT_TRUE(result);
            const KWBitmap& b = *result->GetBitmap();
            const double level = type == kwBitmapRGBAFloat ? 1e-5 : 0.51 / 255.0;
            int32_t bad = 0;
            for (int32_t y = 0; y < b.height; ++y)
              for (int32_t x = 0; x < b.width; ++x)
                for (int c = 0; c < 4; ++c) {
                  const double want = c < 3 ? colour[c] : 1.0;
                  if (std::fabs(Straight(b, x, y, c) - want) > level && ++bad <= 3)
                    ADD_FAILURE() << x << "," << y << " component " << c << ": "
                                  << Straight(b, x, y, c) << " against " << want;
                }
            ASSERT_EQ(bad, 0);
          }
        }
    }
  }
}

// Layers scaled down and up, between pixels and turned a little, at every quality and at the
// packed depths too, against the plain composite; scaled down at full quality each output
// pixel averages what it covers.
TEST_F(CompositeTest, ScaledLayersMatchThePlainComposite) {
  ZPOperator* png = Footage({"Filename " + Quoted(WritePng()) + " 2 0"});
  ZPOperator* exr = Footage({"Filename " + Quoted(WriteExr()) + " 2 0"});
  ASSERT_TRUE(png && exr);
  ZPOperator* comp = Create(kComposite, {png, exr});
  ASSERT_NE(comp, nullptr);
  KWCShdPtr<ZPBitmapCacheEntry> sources[2] = {Render(png, 0, 25), Render(exr, 0, 25)};
  ASSERT_TRUE(sources[0] && sources[1]);
  const double background[3] = {0.6, 0.5, 0.1};
  SetBackground(comp, background);
  constexpr int32_t kW = 36;
  constexpr int32_t kH = 28;
  for (double scale : {0.3, 0.5, 2.0})
    for (double rotation : {0.0, 0.2}) {
      std::vector<PlainLayer> layers = {
          {sources[0]->GetBitmap(), 17.37, 13.86, 10.0, 7.0, scale, scale * 1.1, rotation, 0.9},
          {sources[1]->GetBitmap(), 9.5, 20.25, 8.0, 5.0, scale, scale, -rotation, 0.8},
      };
      SetLayer(comp, 0, layers[0]);
      SetLayer(comp, 1, layers[1]);
      for (KWBitmapType type : {kwBitmapRGBA8, kwBitmapRGBA10, kwBitmapRGBA12, kwBitmapRGBAFloat}) {
        Select(comp);
        Run("CompositionSettingsExt 36 28 " + std::to_string(type) + " 1.0 25 10 0");
        for (Quality quality : {Quality::kDraft, Quality::kNormal, Quality::kFull}) {
          SCOPED_TRACE(testing::Message() << "scale " << scale << " rotation " << rotation
                                          << " type " << type << " quality "
                                          << QualityValue(quality));
          KWCShdPtr<ZPBitmapCacheEntry> result = RenderAt(comp, 0, 25, QualityValue(quality));
          ASSERT_TRUE(result);
          EXPECT_EQ(Mismatches(*result->GetBitmap(),
                               PlainComposite(kW, kH, background, layers, quality)),
                    0);
        }
      }
    }
}

// A grating of one-pixel black and white columns scaled to 30 % at full quality is grey, as
// the average of what each output pixel covers, not a pattern of its columns picked here and
// there.
TEST_F(CompositeTest, GratingScaledDownIsAveragedNotAliased) {
  BitmapPtr grating = MakeBitmap8(100, 20, [](int32_t x, int32_t, uint8_t* p) {
    p[0] = p[1] = p[2] = x % 2 ? 0 : 255;
    p[3] = 255;
  });
  const std::string path = Path("grating.png");
  ASSERT_EQ(WriteImageFileKW(path.c_str(), grating.get(), FindFormatKW("PNG")), 1);
  ZPOperator* footage = Footage({"Filename " + Quoted(path) + " 2 0"});
  ASSERT_NE(footage, nullptr);
  ZPOperator* comp = Create(kComposite, {footage});
  ASSERT_NE(comp, nullptr);
  KWCShdPtr<ZPBitmapCacheEntry> source = Render(footage, 0, 25);
  ASSERT_TRUE(source);
  const double background[3] = {0.0, 0.0, 0.0};
  SetBackground(comp, background);
  const PlainLayer layer{source->GetBitmap(), 50.0, 10.0, 50.0, 10.0, 0.3, 0.3, 0.0, 1.0};
  SetLayer(comp, 0, layer);
  KWCShdPtr<ZPBitmapCacheEntry> result =
      RenderAt(comp, 0, 25, ZPGlobalOptions::kFullQuality);
  ASSERT_TRUE(result);
  const KWBitmap& b = *result->GetBitmap();
  EXPECT_EQ(Mismatches(b, PlainComposite(b.width, b.height, background, {layer}, Quality::kFull)),
            0);
  // The layer covers columns 35 to 64 and rows 7 to 12 whole.
  for (int32_t y = 8; y < 12; ++y)
    for (int32_t x = 36; x < 64; ++x) {
      EXPECT_GE(Straight(b, x, y, 1), 0.39) << x << "," << y;
      EXPECT_LE(Straight(b, x, y, 1), 0.61) << x << "," << y;
    }
}

// On the whole-pixel path, layers sticking out of each edge and corner, or lying wholly
// outside, show exactly their part inside, at every depth.
TEST_F(CompositeTest, WholePixelLayersOffEveryEdge) {
  // A picture with alpha and a half-transparent solid, three of each, one to a layer.
  const std::string file = WritePng();
  std::vector<ZPOperator*> inputs;
  for (int32_t i = 0; i < 6; ++i) {
    inputs.push_back(i % 2 ? Footage({"SolidLayer 9 7 0.2 0.9 0.4 0.5 1"})
                           : Footage({"Filename " + Quoted(file) + " 2 0"}));
    ASSERT_NE(inputs.back(), nullptr);
  }
  ZPOperator* comp = Create(kComposite, inputs);
  ASSERT_NE(comp, nullptr);
  KWCShdPtr<ZPBitmapCacheEntry> sources[2] = {Render(inputs[0], 0, 25), Render(inputs[1], 0, 25)};
  ASSERT_TRUE(sources[0] && sources[1]);
  const double background[3] = {0.3, 0.3, 0.7};
  SetBackground(comp, background);
  // Positions (anchors at the origin) off the left, top, right, bottom, a corner, and outside.
  const double places[6][2] = {{-7, 4}, {12, -5}, {31, 10}, {3, 25}, {-4, -3}, {-40, 50}};
  std::vector<PlainLayer> layers;
  for (int32_t i = 0; i < 6; ++i) {
    layers.push_back({sources[i % 2]->GetBitmap(), places[i][0], places[i][1], 0.0, 0.0, 1.0,
                      1.0, 0.0, 1.0});
    SetLayer(comp, i, layers.back());
  }
  for (KWBitmapType type : {kwBitmapRGBA8, kwBitmapRGBA12, kwBitmapRGBA16, kwBitmapRGBAFloat}) {
    Select(comp);
    Run("CompositionSettingsExt 40 30 " + std::to_string(type) + " 1.0 25 10 0");
    for (Quality quality : {Quality::kNormal, Quality::kFull}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " quality " << QualityValue(quality));
      KWCShdPtr<ZPBitmapCacheEntry> result = RenderAt(comp, 0, 25, QualityValue(quality));
      ASSERT_TRUE(result);
      EXPECT_EQ(Mismatches(*result->GetBitmap(),
                           PlainComposite(40, 30, background, layers, Quality::kDraft)),
                0);
    }
  }
}

// A composition with a transparent background (made through File > New with the transparent
// switch) is transparent where no layer covers it and keeps its layers' colour straight
// where they do, so that as a layer of another composition it shows that one's background
// around and through it.
TEST_F(CompositeTest, TransparentCompositionShowsWhatIsBehindIt) {
  ZPDocumentInfo info;
  info.type = 1;
  info.width = 30;
  info.height = 20;
  info.bitmapType = kwBitmapRGBAFloat;
  info.duration = 10;
  info.frameRate = 25.0;
  info.pixelAspect = 1.0;
  info.background = KWFloatRGB{0.9, 0.1, 0.1, 1.0};
  info.flags = ZPDocumentInfo::kTransparent;
  std::strncpy(info.name, "Inner", sizeof info.name - 1);
  ZPOperator* inner = app_->New(info, 1);
  ASSERT_NE(inner, nullptr);
  ZPOperator* png = Footage({"Filename " + Quoted(WritePng()) + " 2 0"});
  ASSERT_NE(png, nullptr);
  Select(inner);
  Run("NewLayer 1");
  ASSERT_TRUE(png->AddReferenceChecked(inner, 1, nullptr));
  KWCShdPtr<ZPBitmapCacheEntry> source = Render(png, 0, 25);
  ASSERT_TRUE(source);
  const PlainLayer layer{source->GetBitmap(), 12.4, 9.6, 10.0, 7.0, 0.9, 0.9, 0.1, 0.8};
  SetLayer(inner, 0, layer);
  const double red[3] = {0.9, 0.1, 0.1};
  KWCShdPtr<ZPBitmapCacheEntry> alone = RenderAt(inner, 0, 25, ZPGlobalOptions::kFullQuality);
  ASSERT_TRUE(alone);
  const KWBitmap& b = *alone->GetBitmap();
  EXPECT_EQ(Mismatches(b, PlainComposite(30, 20, red, {layer}, Quality::kFull, true)), 0);
  EXPECT_EQ(Straight(b, 29, 19, 3), 0.0);
  ZPStaticFormat format;
  inner->GetStaticFormat(&format);
  EXPECT_EQ(format.background[3], 0.0);

  // Inside another composition, over its blue.
  ZPOperator* outer = Create(kComposite, {inner});
  ASSERT_NE(outer, nullptr);
  const double blue[3] = {0.1, 0.2, 0.8};
  SetBackground(outer, blue);
  KWCShdPtr<ZPBitmapCacheEntry> both = RenderAt(outer, 0, 25, ZPGlobalOptions::kFullQuality);
  ASSERT_TRUE(both);
  const PlainLayer whole{alone->GetBitmap(), 15.0, 10.0, 15.0, 10.0, 1.0, 1.0, 0.0, 1.0};
  EXPECT_EQ(Mismatches(*both->GetBitmap(), PlainComposite(30, 20, blue, {whole}, Quality::kDraft)),
            0);
  EXPECT_NEAR(Straight(*both->GetBitmap(), 29, 19, 2), 0.8, 1e-6);
}

// A layer written by hand ("NewLayer" with no channel lines) is placed by its input's size
// when the input is connected, as one added in the palette is; a layer whose place the file
// gives keeps it.
TEST_F(CompositeTest, HandWrittenNewLayerIsPlacedWhenItsInputArrives) {
  const std::string path = Path("hand.vwk");
  std::ofstream(path) << "ScriptInfo 3 5 1 \"Vandrel workspace\"\n"
                         "NewOperator 0x6ed73e76 0x32505a4d 1\n"
                         "NewOperator 0x764521a0 0x2b271cba 2\n"
                         "NewOperator 0x764521a0 0x2b271cba 3\n"
                         "SetCurrentOperator 1\n"
                         "\tCompositionSettingsExt 40 30 5 1 25 10 0\n"
                         "\tNewLayer 1\n"
                         "\tNewLayer 2\n"
                         "\tResetChannel ~2/~2/~1 0 off\n"
                         "\tResetChannel ~2/~2/~2 0 off\n"
                         "SetCurrentOperator 2\n"
                         "\tSolidLayer 10 10 1 0 0 1 5\n"
                         "SetCurrentOperator 3\n"
                         "\tSolidLayer 4 4 0 1 0 1 5\n"
                         "SetCurrentOperator 1\n"
                         "\tMakeConnection 0 0\n"
                         "SetCurrentOperator 2\n"
                         "\tMakeConnection 1 1\n"
                         "SetCurrentOperator 3\n"
                         "\tMakeConnection 1 2\n"
                         "CurrentFrame 0\n"
                         "AudioSetup\n"
                         "PlayRange 0 -1\n";
  ASSERT_NE(app_->CreateNewCurrentWorkspace(), nullptr);
  ZPScriptManager::EncryptGuard plain(false);
  ASSERT_EQ(app_->GetScriptManager()->LoadScript(path.c_str(), 0, nullptr), 1);
  EXPECT_EQ(LoadLog().LogCount(), 0);
  std::vector<ZPOperator*> comps = OperatorsOf(kComposite);
  ASSERT_EQ(comps.size(), 1u);
  KWCShdPtr<ZPBitmapCacheEntry> frame = Render(comps[0], 0, 25);
  ASSERT_TRUE(frame);
  const KWBitmap& b = *frame->GetBitmap();
  // The red solid centred: columns 15 to 24, rows 10 to 19.
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const bool green = x >= 20 && x < 24 && y >= 15 && y < 19;
      const bool red = !green && x >= 15 && x < 25 && y >= 10 && y < 20;
      ASSERT_EQ(Straight(b, x, y, 0), red ? 1.0 : 0.0) << x << "," << y;
      // The green one's anchor was given as its corner: its corner at the centre.
      ASSERT_EQ(Straight(b, x, y, 1), green ? 1.0 : 0.0) << x << "," << y;
    }
}

// A layer's scale swept from 120 % down to 30 % in steps of 1 %, one layer upright and one
// turned: each step changes every pixel about as much as the steps either side of it do (the
// change of scale itself moves and blurs the picture smoothly), so the filter makes no step
// of its own where the layer starts to shrink at 100 %, nor anywhere else.
TEST_F(CompositeTest, ScaleSweepChangesEveryPixelSmoothly) {
  BitmapPtr texture = MakeBitmap8(40, 40, [](int32_t x, int32_t y, uint8_t* p) {
    const double wave = std::sin(0.8 * x + 0.3 * y) * std::cos(0.55 * y - 0.2 * x);
    p[0] = p[2] = static_cast<uint8_t>(128 + 60 * std::sin(0.3 * x));
    const double grain = std::sin(2.2 * x) * std::sin(1.9 * y);
    p[1] = static_cast<uint8_t>(std::lround(128.0 + 70.0 * wave + 45.0 * grain));
    p[3] = 255;
  });
  ZPOperator* footage = FootageOf(*texture, "texture");
  ASSERT_NE(footage, nullptr);
  ZPOperator* comp = Create(kComposite, {footage, footage});
  ASSERT_NE(comp, nullptr);
  Select(comp);
  Run("CompositionSettingsExt 100 56 " + std::to_string(kwBitmapRGBA8) + " 1.0 25 10 0");
  const double background[3] = {0.2, 0.2, 0.2};
  SetBackground(comp, background);
  std::vector<std::vector<double>> frames;
  for (int32_t percent = 120; percent >= 30; --percent) {
    const double scale = percent / 100.0;
    // Between pixels, where the filter's own change at 100 % is widest.
    SetLayer(comp, 0, {nullptr, 26.5, 28.5, 20.0, 20.0, scale, scale, 0.0, 1.0});
    SetLayer(comp, 1, {nullptr, 74.5, 28.5, 20.0, 20.0, scale, scale, 0.5, 1.0});
    frames.push_back(GreenLevels(comp));
    ASSERT_EQ(frames.back().size(), 100u * 56u);
  }
  int32_t bad = 0;
  const auto change = [&](size_t k, size_t i) { return std::fabs(frames[k + 1][i] - frames[k][i]); };
  for (size_t k = 2; k + 3 < frames.size(); ++k)
    for (size_t i = 0; i < frames[k].size(); ++i) {
      const double step = change(k, i);
      const double before = std::max(change(k - 1, i), change(k - 2, i));
      const double after = std::max(change(k + 1, i), change(k + 2, i));
      // Rounding to 8 bits moves a level either way, and where an edge of the layer crosses a
      // pixel its cubic ringing wavers by a few.
      if (step > 2.0 * std::max(before, after) + 4.0 && ++bad <= 5)
        ADD_FAILURE() << "from " << 120 - k << " % to " << 119 - k << " %, pixel " << i % 100
                      << "," << i / 100 << " changes by " << step << " levels, against " << before
                      << " before and " << after << " after";
    }
  EXPECT_EQ(bad, 0);
}

// A picture of one-pixel black and white columns, as the tests below shrink it.
BitmapPtr Grating(int32_t size) {
  return MakeBitmap8(size, size, [](int32_t x, int32_t, uint8_t* p) {
    p[0] = p[1] = p[2] = x % 2 ? 0 : 255;
    p[3] = 255;
  });
}

// A layer shrunk to 30 % and turned averages what each output pixel truly covers: the
// composite matches the same footprint integrated in the output, by sub-samples of each
// output pixel carried back through the layer's map onto its pixels. A footprint laid along
// the layer's own axes would miss the turned columns by tens of levels.
TEST_F(CompositeTest, TurnedShrunkLayerAveragesItsTrueFootprint) {
  constexpr int32_t kSize = 160;
  BitmapPtr grating = Grating(kSize);
  ZPOperator* footage = FootageOf(*grating, "grating");
  ASSERT_NE(footage, nullptr);
  ZPOperator* comp = Create(kComposite, {footage});
  ASSERT_NE(comp, nullptr);
  Select(comp);
  Run("CompositionSettingsExt 64 64 " + std::to_string(kwBitmapRGBA8) + " 1.0 25 10 0");
  const double black[3] = {0.0, 0.0, 0.0};
  SetBackground(comp, black);
  constexpr double kScale = 0.3;
  // At this scale the footprint is the Catmull-Rom curve along each output axis, widened a
  // tenth beyond the output pixel (see Stretch).
  constexpr double kWidth = 1.1;
  // Sub-samples on a grid out of step with the columns, lest it beat with them.
  constexpr int32_t kSub = 37;
  for (double rotation : {0.0, 0.5236, 0.7854}) {
    SCOPED_TRACE(testing::Message() << "rotation " << rotation);
    SetLayer(comp, 0, {nullptr, 32.0, 32.0, kSize / 2.0, kSize / 2.0, kScale, kScale, rotation,
                       1.0});
    const std::vector<double> got = GreenLevels(comp);
    ASSERT_EQ(got.size(), 64u * 64u);
    const double c = std::cos(rotation);
    const double s = std::sin(rotation);
    double largest = 0.0;
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = 0; x < 64; ++x) {
        // Output pixels whose whole footprint lies on the layer.
        if (std::hypot(x + 0.5 - 32.0, y + 0.5 - 32.0) > 16.0) continue;
        double sum = 0.0;
        double weights = 0.0;
        for (int32_t j = -2 * kSub * 11 / 10; j < 2 * kSub * 11 / 10; ++j)
          for (int32_t i = -2 * kSub * 11 / 10; i < 2 * kSub * 11 / 10; ++i) {
            const double ox = (i + 0.5) / kSub;
            const double oy = (j + 0.5) / kSub;
            const double w = CatmullRom(ox / kWidth) * CatmullRom(oy / kWidth);
            // The sub-sample's place in the layer, turned back and unscaled.
            const double px = x + 0.5 + ox - 32.0;
            const double py = y + 0.5 + oy - 32.0;
            const double u = kSize / 2.0 + (c * px + s * py) / kScale;
            sum += w * (static_cast<int32_t>(std::floor(u)) % 2 ? 0.0 : 255.0);
            weights += w;
          }
        largest = std::max(largest, std::fabs(got[static_cast<size_t>(y) * 64 + x] - sum / weights));
      }
    // The composite weighs each source pixel at its centre, the sub-samples over its area.
    EXPECT_LE(largest, 4.0);
  }
}

// How far a shrunk picture strays from what it should show, as the root mean square in 8-bit
// levels over chosen output pixels: the composite's full quality against a tent as wide as
// 1 / scale on each axis (the usual triangle filter), on the finest grating and on the rings
// of a zone plate beyond the output's half pixel rate, where both should be an even grey. The composite folds
// back no more of them than the tent does.
TEST_F(CompositeTest, ShrunkPatternsAliasNoMoreThanATent) {
  constexpr int32_t kSize = 200;
  BitmapPtr grating = Grating(kSize);
  // Rings whose frequency grows with the radius r: r / 240 cycles a pixel.
  BitmapPtr zone = MakeBitmap8(kSize, kSize, [](int32_t x, int32_t y, uint8_t* p) {
    const double r2 = (x + 0.5 - 100.0) * (x + 0.5 - 100.0) + (y + 0.5 - 100.0) * (y + 0.5 - 100.0);
    p[0] = p[1] = p[2] =
        static_cast<uint8_t>(std::lround(127.5 + 127.5 * std::cos(3.14159265358979 * r2 / 240.0)));
    p[3] = 255;
  });
  ZPOperator* footages[2] = {FootageOf(*grating, "grating"), FootageOf(*zone, "zone")};
  ASSERT_TRUE(footages[0] && footages[1]);
  const double grey[3] = {0.5, 0.5, 0.5};
  const struct {
    int32_t picture;
    double scale;
  } cases[] = {{0, 0.3}, {0, 0.7}, {1, 0.3}, {1, 0.5}};
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message() << (test.picture ? "zone plate" : "grating") << " at "
                                    << test.scale);
    const KWBitmap& picture = test.picture ? *zone : *grating;
    ZPOperator* comp = Create(kComposite, {footages[test.picture]});
    ASSERT_NE(comp, nullptr);
    Select(comp);
    Run("CompositionSettingsExt 200 200 " + std::to_string(kwBitmapRGBA8) + " 1.0 25 10 0");
    SetBackground(comp, grey);
    SetLayer(comp, 0, {nullptr, 100.0, 100.0, 100.0, 100.0, test.scale, test.scale, 0.0, 1.0});
    const std::vector<double> got = GreenLevels(comp);
    ASSERT_EQ(got.size(), 200u * 200u);
    double ours = 0.0;
    double tent = 0.0;
    int32_t count = 0;
    const double reach = 1.0 / test.scale;
    for (int32_t y = 0; y < 200; ++y)
      for (int32_t x = 0; x < 200; ++x) {
        const double u = 100.0 + (x + 0.5 - 100.0) / test.scale;
        const double v = 100.0 + (y + 0.5 - 100.0) / test.scale;
        if (test.picture == 0) {
          // Well inside the picture.
          if (u < 12.0 || v < 12.0 || u > kSize - 12.0 || v > kSize - 12.0) continue;
        } else {
          // The rings past the output's half pixel rate across or down (which the output's
          // grid cannot hold) and short of the picture's own.
          const double across = std::fabs(u - 100.0) / 240.0;
          const double down = std::fabs(v - 100.0) / 240.0;
          if (std::max(across, down) / test.scale < 0.55 ||
              std::hypot(u - 100.0, v - 100.0) > 90.0)
            continue;
        }
        double sum = 0.0;
        double weights = 0.0;
        for (auto j = static_cast<int32_t>(v - reach) - 1; j <= v + reach; ++j)
          for (auto i = static_cast<int32_t>(u - reach) - 1; i <= u + reach; ++i) {
            const double w = std::max(0.0, 1.0 - std::fabs(i + 0.5 - u) / reach) *
                             std::max(0.0, 1.0 - std::fabs(j + 0.5 - v) / reach);
            sum += w * Straight(picture, i, j, 1) * 255.0;
            weights += w;
          }
        const double ideal = 127.5;
        ours += (got[static_cast<size_t>(y) * 200 + x] - ideal) *
                (got[static_cast<size_t>(y) * 200 + x] - ideal);
        tent += (sum / weights - ideal) * (sum / weights - ideal);
        ++count;
      }
    ASSERT_GT(count, 100);
    ours = std::sqrt(ours / count);
    tent = std::sqrt(tent / count);
    std::printf("%s at %g: %.2f levels RMS, a tent %.2f\n", test.picture ? "zone plate" : "grating",
                test.scale, ours, tent);
    EXPECT_LE(ours, tent);
  }
}

}  // namespace
