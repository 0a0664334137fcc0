// A picture file a render writes (PNG, TIFF, OpenEXR, each by the image module's own writer)
// whose writing fails part-way, or whose temporary file cannot replace the target: the write
// fails with a reason, the file that was there keeps its bytes, and nothing is left beside it.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/kw/bitmap.h"
#include "platform/kw/files.h"
#include "platform/media/clip.h"
#include "platform/media/image_file.h"
#include "tests/rz/written_pictures.h"

namespace {

namespace fs = std::filesystem;
using namespace written_pictures;

class WrittenFileFaultTest : public WrittenPictureTest {
 protected:
  void TearDown() override {
    for (int32_t fault = 0; fault < kwFaultCount; ++fault) InjectFileFaultKW(fault, 0, 0);
    WrittenPictureTest::TearDown();
  }
};

TEST_F(WrittenFileFaultTest, AWriteThatFailsLeavesTheOldFileAndSaysWhy) {
  struct Format {
    const char* name;
    const char* extension;
  };
  // A picture of several blocks and strips, so that failures land in the header, among the
  // blocks and in the last writes.
  const BitmapPtr picture = Photograph(kwBitmapRGBA8, 40, 70);
  for (const Format format : {Format{"PNG", ".png"}, Format{"TIFF", ".tif"},
                              Format{"OpenEXR", ".exr"}}) {
    for (const int32_t fault : {kwFaultWrite, kwFaultRename}) {
      for (const int64_t countdown : {1, 2, 3, 5, 12}) {
        if (fault == kwFaultRename && countdown > 1) continue;
        SCOPED_TRACE(std::string(format.name) + " fault " + std::to_string(fault) + " at " +
                     std::to_string(countdown));
        const std::string path = Path(std::string("old") + format.extension);
        std::ofstream(path, std::ios::binary) << "old content";
        InjectFileFaultKW(fault, ENOSPC, countdown);
        const int32_t written =
            WriteImageFileKW(path.c_str(), picture.get(), FindFormatKW(format.name), 0,
                             kKWDefaultCompression);
        // A writer that needs fewer writes than the countdown finishes whole; every one
        // writes something and renames once.
        const bool faulted = written == 0;
        if (countdown == 1) {
          EXPECT_TRUE(faulted);
        }
        InjectFileFaultKW(fault, 0, 0);
        if (faulted) {
          EXPECT_STRNE(GetImageFileErrorKW(), "");
          EXPECT_EQ(Contents(path), "old content");
        } else {
          EXPECT_FALSE(Decode(path).pixels.empty());
        }
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++files;
        EXPECT_EQ(files, 1u);
        fs::remove(path);
      }
    }
  }
}

}  // namespace
