// The example workspace of the main job (data/examples/example.vwk): a 640 × 360 solid whose
// colour is keyed over 48 frames at 24 frames per second, under the gain effect with a keyed
// gain, the gain being the render operator. The file is written by the engine with the sample
// plug-ins: run the disabled test below to write it again
// (rz_tests --gtest_also_run_disabled_tests --gtest_filter=*WriteExample*).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/color_channel.h"
#include "core/descriptor_manager.h"
#include "document/creation_context.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/operator_manager.h"
#include "include/zephal/rz.h"
#include "tests/rz/rz_engine_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr ZPClassID kFootageClass{0x764521a0u, 0x2b271cbau};
constexpr int32_t kLastFrame = 47;
// The solid's colour at the first and the last frame, and the gain at each.
constexpr double kFirstColor[3] = {0.8, 0.4, 0.2};
constexpr double kLastColor[3] = {0.2, 0.6, 1.0};
constexpr double kFirstGain = 1.0;
constexpr double kLastGain = 0.5;

std::string ExamplePath() { return VANDREL_SOURCE_DIR "/data/examples/example.vwk"; }

class ExampleWorkspaceTest : public RZEngineTest {};

ZPOperator* Make(const ZPClassID& id) {
  auto* desc = static_cast<ZPOperatorDesc*>(
      Host->GetDescriptorManager()->FindDescriptor(kSuperClassOperatorDesc, id));
  if (!desc) return nullptr;
  ZPCreationContext context;
  return desc->CreateOperator(&context);
}

ZPChannel* ChildChannel(ZPOperator& op, const char* name) {
  for (ZPChannelBase& child : op.GetRootChannel()->GetChannels())
    if (auto* channel = dynamic_cast<ZPChannel*>(&child);
        channel && channel->GetName() && std::strcmp(channel->GetName(), name) == 0)
      return channel;
  return nullptr;
}

ZPChannelFolderRGBColor* ColorOf(ZPOperator& op) {
  for (ZPChannelBase& child : op.GetRootChannel()->GetChannels())
    if (auto* color = dynamic_cast<ZPChannelFolderRGBColor*>(&child)) return color;
  return nullptr;
}

TEST_F(ExampleWorkspaceTest, DISABLED_WriteExample) {
  Host->CreateNewCurrentWorkspace();
  // The gain first: the render operator is the first operator of the load.
  ZPOperator* gain = Make(ZPClassID("Gain", "Vandrel Sample Plug-ins"));
  ZPOperator* solid = Make(kFootageClass);
  ASSERT_NE(gain, nullptr);
  ASSERT_NE(solid, nullptr);
  solid->ExecuteCommand(solid->StringToToken("SolidLayer"), "640 360 %.3f %.3f %.3f 1 1",
                        kFirstColor[0], kFirstColor[1], kFirstColor[2]);
  solid->ExecuteCommand(solid->StringToToken("SetSequenceInfo"), "24 0 48");
  ZPChannelFolderRGBColor* color = ColorOf(*solid);
  ASSERT_NE(color, nullptr);
  ZPChannel* components[3] = {&color->GetRed(), &color->GetGreen(), &color->GetBlue()};
  for (int c = 0; c < 3; ++c) {
    components[c]->InsertKeyframe(0, kFirstColor[c], 1, 0, 0);
    components[c]->InsertKeyframe(kLastFrame, kLastColor[c], 1, 0, 0);
  }
  for (const char* name : {"Red Gain", "Green Gain", "Blue Gain"}) {
    ZPChannel* channel = ChildChannel(*gain, name);
    ASSERT_NE(channel, nullptr) << name;
    channel->InsertKeyframe(0, kFirstGain, 1, 0, 0);
    channel->InsertKeyframe(kLastFrame, kLastGain, 1, 0, 0);
  }
  solid->AddReference(gain, gain->GetMainConnectionPoint(), nullptr);
  gain->AddReference(nullptr, 0, nullptr);
  fs::create_directories(fs::path(ExamplePath()).parent_path());
  ASSERT_EQ(Host->SaveWorkspace(ExamplePath().c_str()), 1);
}

uint8_t Byte(double fraction) { return static_cast<uint8_t>(std::lround(fraction * 255.0)); }

// An operator of a kind that is not installed is told on standard error, one line, and the
// rest of the workspace still loads and renders.
TEST_F(ExampleWorkspaceTest, MissingKindIsReportedOnStandardError) {
  std::ifstream in(ExamplePath(), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t footage = text.find("NewOperator 0x764521a0");
  ASSERT_NE(footage, std::string::npos);
  text.insert(footage, "NewOperator 0x11112222 0x33334444 3\t\t// Fancy Glow\r\n"
                       "SetCurrentOperator 3\r\n\tGlowRadius 4 \"two\r\nlines\"\r\n");
  const std::string path = folder_ + "/missing.vwk";
  std::ofstream(path, std::ios::binary) << text;

  testing::internal::CaptureStderr();
  void* doc = RZ_LoadProject(path.c_str());
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors,
            "vandrel: The operator kind of Fancy Glow is not installed (class 0x11112222 "
            "0x33334444).\n");
  ASSERT_NE(doc, nullptr);
  RZDocumentInfo info{};
  RZ_GetDocInfo(doc, &info);
  EXPECT_EQ(info.width, 640);
  EXPECT_EQ(info.height, 360);
  RZ_FreeDocument(doc);
}

// A damaged example gives a handle without an operator, as a missing file does, with the
// reason on standard error: the part that could be read is never rendered as the whole. The
// example itself, without its final line end, still loads.
TEST_F(ExampleWorkspaceTest, DamagedWorkspacesAreNotRenderedAsIfWhole) {
  std::ifstream in(ExamplePath(), std::ios::binary);
  const std::string example((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string gainName = "\tSetOperatorName Gain\r\n";
  ASSERT_NE(example.find(gainName), std::string::npos);
  std::string stopped = example;
  stopped.insert(example.find(gainName) + gainName.size(),
                 "\tSetupClassInfo OpType 0x12345678 0x12345678\r\n");
  const struct {
    const char* name;
    std::string text;
    bool renders;
    const char* reason;
  } cases[] = {
      {"cut-mid-line.vwk", example.substr(0, example.size() / 2), false, "cut short"},
      {"cut-at-cr.vwk", example.substr(0, example.find(gainName) + gainName.size() - 1), false,
       "cut short"},
      {"cut-at-line-end.vwk", example.substr(0, example.find(gainName) + gainName.size()), false,
       "cut short"},
      {"stopped.vwk", stopped, false, "another kind"},
      {"no-final-line-end.vwk", example.substr(0, example.size() - 2), true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_ + "/" + c.name;
    std::ofstream(path, std::ios::binary) << c.text;
    testing::internal::CaptureStderr();
    void* doc = RZ_LoadProject(path.c_str());
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_NE(doc, nullptr);
    int32_t index = 0;
    RZ_GetRenderOperator(doc, &index);
    if (c.renders) {
      EXPECT_EQ(index, 1);
      EXPECT_EQ(errors, "");
    } else {
      EXPECT_LT(index, 1);
      EXPECT_NE(errors.find(path), std::string::npos) << errors;
      EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
    }
    RZ_FreeDocument(doc);
  }
}

TEST_F(ExampleWorkspaceTest, LoadsCleanlyAndRendersItsKeys) {
  testing::internal::CaptureStderr();
  void* doc = RZ_LoadProject(ExamplePath().c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_NE(doc, nullptr);
  RZDocumentInfo info{};
  RZ_GetDocInfo(doc, &info);
  EXPECT_EQ(info.width, 640);
  EXPECT_EQ(info.height, 360);
  EXPECT_EQ(info.duration, 48);
  EXPECT_EQ(info.frameRate, 24.0);

  std::vector<uint8_t> pixels(640 * 360 * 4);
  RZBitmapDesc bitmap{640, 360, 32, 640 * 4, pixels.data()};
  struct Case {
    int32_t frame;
    const double* color;
    double gain;
  };
  for (const Case& c : {Case{0, kFirstColor, kFirstGain}, Case{kLastFrame, kLastColor, kLastGain}}) {
    ASSERT_EQ(RZ_GetFrame(doc, c.frame / 24.0, &bitmap, RZ_QUALITY_BEST), 1);
    for (size_t at : {size_t{0}, pixels.size() - 4}) {
      EXPECT_EQ(pixels[at], 255);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(pixels[at + 1 + k], Byte(c.color[k] * c.gain), 1) << c.frame << " " << k;
    }
  }
  RZ_FreeDocument(doc);
}

}  // namespace
