// The memory of a long headless render: vandrel-render goes once over the frames with the
// cache's one-pass policy, so each frame leaves behind only what the next one uses (a still
// layer's decoded picture), and the process's resident size after 500 frames stays within
// twice its size after 10. Without the policy every frame stays cached and the size grows by
// the frames (1.2 MB each here) until the cache's budget stops it.
//
// The render is the one vandrel-render does, in this process, so that the test reads its own
// resident size; the test has a process of its own (ALONE in tests/CMakeLists.txt).

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "include/zephal/rz.h"
#include "tests/rz/rz_engine_fixture.h"
#include "render/global_cache_manager.h"

namespace {


constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr int32_t kFrames = 500;

// Resident bytes of this process, from /proc/self/statm; 0 when it cannot be read.
uint64_t ResidentBytes() {
  std::ifstream in("/proc/self/statm");
  uint64_t size = 0;
  uint64_t resident = 0;
  if (!(in >> size >> resident)) return 0;
  return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

class OnePassMemoryTest : public RZEngineTest {
 protected:
  // A still picture of the composition's size, a gradient so that nothing about it is
  // uniform.
  std::string WriteStill() const {
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) {
        uint8_t* p = &pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
        p[0] = static_cast<uint8_t>(x);
        p[1] = static_cast<uint8_t>(y);
        p[2] = static_cast<uint8_t>(x ^ y);
        p[3] = 255;
      }
    const std::string path = folder_ + "/still.png";
    auto out = OIIO::ImageOutput::create(path);
    if (!out || !out->open(path, OIIO::ImageSpec(kWidth, kHeight, 4, OIIO::TypeDesc::UINT8)) ||
        !out->write_image(OIIO::TypeDesc::UINT8, pixels.data()) || !out->close())
      return {};
    return path;
  }

  // A composition of `frames` frames over one still layer, turned a little so that every
  // frame is resampled.
  std::string WriteWorkspace(const std::string& still) const {
    std::ostringstream text;
    text << "ScriptInfo 3 5 1 \"Vandrel workspace\"\n"
            "NewOperator 0x6ed73e76 0x32505a4d 1\n"
            "NewOperator 0x764521a0 0x2b271cba 2\n"
            "SetCurrentOperator 1\n"
         << "\tCompositionSettingsExt " << kWidth << ' ' << kHeight << " 1 1 24 " << kFrames
         << " 0\n"
            "\tNewLayer 1\n"
            "\tResetChannel ~1/~6 0.03 off\n"
            "SetCurrentOperator 2\n"
         << "\tFilename \"" << still << "\" 2 0\n"
         << "SetCurrentOperator 1\n\tMakeConnection 0 0\n"
            "SetCurrentOperator 2\n\tMakeConnection 1 1\n"
            "CurrentFrame 0\nAudioSetup\nPlayRange 0 -1\n";
    const std::string path = folder_ + "/long.vwk";
    std::ofstream(path, std::ios::binary) << text.str();
    return path;
  }

};

TEST_F(OnePassMemoryTest, ResidentSizeOfFiveHundredFramesStaysWithinTwiceThatOfTen) {
  const std::string still = WriteStill();
  ASSERT_FALSE(still.empty());
  void* doc = RZ_LoadProject(WriteWorkspace(still).c_str());
  ASSERT_NE(doc, nullptr);
  RZDocumentInfo info{};
  RZ_GetDocInfo(doc, &info);
  ASSERT_EQ(info.width, kWidth);
  ASSERT_EQ(info.duration, kFrames);
  // As vandrel-render renders.
  ZPGlobalCacheManager::GetInstance()->SetOnePassRender(true);

  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  uint64_t afterTen = 0;
  for (int32_t frame = 0; frame < kFrames; ++frame) {
    RZBitmapDesc bitmap{kWidth, kHeight, 32, kWidth * 4, pixels.data()};
    ASSERT_EQ(RZ_GetFrame(doc, frame / info.frameRate, &bitmap, RZ_QUALITY_BEST), 1) << frame;
    if (frame == 9) afterTen = ResidentBytes();
  }
  const uint64_t afterAll = ResidentBytes();
  ASSERT_GT(afterTen, 0u);
  EXPECT_LE(afterAll, 2 * afterTen) << "resident after 10 frames: " << afterTen
                                    << " bytes, after " << kFrames << ": " << afterAll;
  ZPGlobalCacheManager::GetInstance()->SetOnePassRender(false);
  RZ_FreeDocument(doc);
}

}  // namespace
