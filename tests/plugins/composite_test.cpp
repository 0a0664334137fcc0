#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

const ZPClassID kComposite{0x6ED73E76u, 0x32505A4Du};

// ---- The composite written plainly, for comparison ----

// Component c of pixel (x, y), straight, 0 to 1 (float layouts as stored).
double Straight(const KWBitmap& b, int32_t x, int32_t y, int c) {
  const uint8_t* row = b.data + int64_t{y} * b.rowBytes;
  switch (b.type) {
    case kwBitmapRGBA8: return row[4 * x + c] / 255.0;
    case kwBitmapRGBA16: return reinterpret_cast<const uint16_t*>(row)[4 * x + c] / 65535.0;
    case kwBitmapRGBAFloat: return reinterpret_cast<const float*>(row)[4 * x + c];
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

struct PlainLayer {
  const KWBitmap* source;
  double px, py, ax, ay, sx, sy, rotation, opacity;
};

// The layer's premultiplied sample at output pixel (x, y).
void PlainSample(const PlainLayer& l, int32_t x, int32_t y, bool bicubic, double out[4]) {
  // The output point relative to the position, turned back and unscaled, from the anchor.
  const double ox = x + 0.5 - l.px;
  const double oy = y + 0.5 - l.py;
  const double c = std::cos(l.rotation);
  const double s = std::sin(l.rotation);
  const double u = l.ax + (c * ox + s * oy) / l.sx - 0.5;
  const double v = l.ay + (-s * ox + c * oy) / l.sy - 0.5;
  const int32_t x0 = static_cast<int32_t>(std::floor(u));
  const int32_t y0 = static_cast<int32_t>(std::floor(v));
  for (int k = 0; k < 4; ++k) out[k] = 0.0;
  const int reach = bicubic ? 2 : 1;
  for (int32_t j = y0 - reach + 1; j <= y0 + reach; ++j)
    for (int32_t i = x0 - reach + 1; i <= x0 + reach; ++i) {
      const double w = bicubic ? CatmullRom(u - i) * CatmullRom(v - j)
                               : (1.0 - std::fabs(u - i)) * (1.0 - std::fabs(v - j));
      double p[4];
      Premultiplied(*l.source, i, j, p);
      for (int k = 0; k < 4; ++k) out[k] += w * p[k];
    }
  out[3] = std::clamp(out[3], 0.0, 1.0);
}

// Component values (0 to 1 for integers, as stored for float) of the plain composite.
std::vector<double> PlainComposite(int32_t width, int32_t height, const double background[3],
                                   const std::vector<PlainLayer>& layers, bool bicubic) {
  std::vector<double> result(static_cast<size_t>(width) * height * 4);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      double d[4] = {background[0], background[1], background[2], 1.0};
      for (const PlainLayer& layer : layers) {
        double s[4];
        PlainSample(layer, x, y, bicubic, s);
        const double keep = 1.0 - s[3] * layer.opacity;
        for (int k = 0; k < 4; ++k) d[k] = s[k] * layer.opacity + d[k] * keep;
      }
      std::copy(d, d + 4, result.begin() + (int64_t{y} * width + x) * 4);
    }
  return result;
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

  std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// Three layers (a solid, an 8-bit PNG with alpha, a float EXR) placed, scaled, turned and
// faded, rendered at 8, 16 bits and float with both filters, against the plain composite.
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
  Select(comp);
  Run("ResetChannel ~399999999/~7/~1 0.1 off");
  Run("ResetChannel ~399999999/~7/~2 0.2 off");
  Run("ResetChannel ~399999999/~7/~3 0.3 off");
  for (uint32_t i = 0; i < 3; ++i) {
    const PlainLayer& l = layers[i];
    const std::string layer = "~" + std::to_string(i + 1);
    Run("ResetChannel " + layer + "/~1/~1 " + std::to_string(l.px) + " off");
    Run("ResetChannel " + layer + "/~1/~2 " + std::to_string(l.py) + " off");
    Run("ResetChannel " + layer + "/~2/~1 " + std::to_string(l.ax) + " off");
    Run("ResetChannel " + layer + "/~2/~2 " + std::to_string(l.ay) + " off");
    Run("ResetChannel " + layer + "/~5 0 off");  // scale not linked
    Run("ResetChannel " + layer + "/~3 " + std::to_string(l.sx) + " off");
    Run("ResetChannel " + layer + "/~4 " + std::to_string(l.sy) + " off");
    Run("ResetChannel " + layer + "/~6 " + std::to_string(l.rotation) + " off");
    Run("ResetChannel " + layer + "/~7 " + std::to_string(l.opacity) + " off");
  }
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
    for (bool bicubic : {false, true}) {
      SCOPED_TRACE(testing::Message() << "type " << type << (bicubic ? " bicubic" : " bilinear"));
      const std::vector<double> plain = PlainComposite(kW, kH, background, layers, bicubic);
      KWCShdPtr<ZPBitmapCacheEntry> result =
          RenderAt(comp, 3, 25, bicubic ? ZPGlobalOptions::kFullQuality : 5);
      ASSERT_TRUE(result);
      const KWBitmap& b = *result->GetBitmap();
      ASSERT_EQ(b.type, type);
      ASSERT_EQ(b.width, kW);
      ASSERT_EQ(b.height, kH);
      int32_t bad = 0;
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
          for (int c = 0; c < 4; ++c) {
            const double want = plain[(static_cast<size_t>(y) * kW + x) * 4 + c];
            const double got = Straight(b, x, y, c);
            double tolerance = 1e-5;
            double expected = want;
            if (type == kwBitmapRGBA8) {
              expected = std::clamp(want, 0.0, 1.0);
              tolerance = 1.0 / 255.0 + 1e-9;
            } else if (type == kwBitmapRGBA16) {
              expected = std::clamp(want, 0.0, 1.0);
              tolerance = 1.0 / 65535.0 + 1e-9;
            }
            if (std::fabs(got - expected) > tolerance && ++bad <= 5)
              ADD_FAILURE() << "pixel " << x << "," << y << " component " << c << ": " << got
                            << " against " << expected;
          }
      EXPECT_EQ(bad, 0);
    }
  }

  // A layer switched off, or faded out, shows nothing: the background and the others remain.
  Run("ResetChannel ~2/~8 0 off");
  Run("ResetChannel ~3/~7 0 off");
  KWCShdPtr<ZPBitmapCacheEntry> twoOff = RenderAt(comp, 3, 25, 5);
  ASSERT_TRUE(twoOff);
  const std::vector<double> plain =
      PlainComposite(kW, kH, background, {layers[0]}, false);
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

// File > New offers the kinds whose plug-ins are installed (here a composition and a paint
// layer), makes a composition, and says why a kind that cannot be made was not made; Open
// Footage As offers only the installed kinds too.
TEST_F(CompositeTest, NewAndOpenAsOfferOnlyWhatCanBeMade) {
  EXPECT_EQ(ZPDocumentInfoEditor::OfferedKinds(), (std::vector<int32_t>{1, 2}));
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

}  // namespace
