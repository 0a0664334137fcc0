// The image formats (OpenImageIO and the libraries behind it) are loaded by the first use of an
// image file, not at the start of a process that links the engine. Each case runs in a process
// of its own, started afresh from this executable (GoogleTest's "threadsafe" death-test style
// executes it again), so it sees the process as it is after start whatever earlier tests of
// this process loaded.

#include <gtest/gtest.h>
#include <link.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/kw/bitmap.h"
#include "platform/media/clip.h"
#include "platform/media/format_module.h"
#include "platform/media/image_file.h"
#include "platform/media/image_io.h"

namespace {

namespace fs = std::filesystem;

const std::string kPicture = std::string(VANDREL_SOURCE_DIR) + "/tests/data/overlay/lines_16.png";

// Whether a loaded object's file name contains `name`.
bool Loaded(const char* name) {
  struct Search {
    const char* name;
    bool found;
  } search{name, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, s->name) != nullptr)
          s->found = true;
        return s->found ? 1 : 0;
      },
      &search);
  return search.found;
}

// Ends the fresh process: exit code 1 with the first unmet condition on standard error.
void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "unmet: %s\n", what);
  std::fflush(stderr);
  std::_Exit(1);
}

[[noreturn]] void Pass() {
  std::fflush(stderr);
  std::_Exit(0);
}

class ImageModuleDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    style_ = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  void TearDown() override { GTEST_FLAG_SET(death_test_style, style_); }

 private:
  std::string style_;
};

TEST_F(ImageModuleDeathTest, LoadedByTheFirstImageReadNotAtStart) {
  EXPECT_EXIT(
      {
        Require(!Loaded("libOpenImageIO"), "OpenImageIO not loaded at start");
        Require(!Loaded("libkwimageio"), "the image module not loaded at start");
        // Neither a sound file's module nor a format plug-in's folder needs the image formats.
        const KWFormatModule* sound = GetFormatModuleKW("take.wav");
        Require(sound != nullptr && sound->type == kKWModuleSound, "a sound file's module");
        const fs::path plugins = fs::path(VANDREL_TEST_BINARY_DIR) / "image_module_plugins";
        fs::create_directories(plugins);
        std::FILE* plugin = std::fopen((plugins / "raw.imageio.so").c_str(), "w");
        if (plugin != nullptr) std::fclose(plugin);
        Require(FormatModule_CheckFile((plugins / "raw.imageio.so").c_str()) == 1,
                "a format plug-in taken");
        fs::remove_all(plugins);
        Require(!Loaded("libOpenImageIO"), "OpenImageIO not loaded before an image is used");

        // The first reads come from several threads at once: one of them loads the module, and
        // every one reads the picture.
        std::atomic<bool> go{false};
        std::atomic<int> read{0};
        std::vector<std::thread> readers;
        for (int i = 0; i < 4; ++i)
          readers.emplace_back([&] {
            KWBitmap* bitmap = AllocBitmapKW(kwBitmapRGBA8, 96, 64);
            while (!go.load()) std::this_thread::yield();
            if (bitmap != nullptr && ReadImageFileKW(kPicture.c_str(), bitmap) == 1) ++read;
            FreeBitmapKW(bitmap);
          });
        go = true;
        for (std::thread& reader : readers) reader.join();
        Require(read.load() == 4, "the picture read by every thread");
        Require(Loaded("libkwimageio") && Loaded("libOpenImageIO"),
                "the image formats loaded by the read");
        // The folder named before the load reached OpenImageIO when it loaded.
        const std::string searchPath = GetImageIOKW()->stringAttribute("plugin_searchpath");
        Require(searchPath.find(plugins.string()) != std::string::npos,
                "the plug-in folder in OpenImageIO's search path");
        Pass();
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ImageModuleDeathTest, AMissingModuleFailsEveryImageCallAndSaysWhy) {
  const fs::path target = fs::path(VANDREL_TEST_BINARY_DIR) / "image_module_missing.png";
  fs::remove(target);
  EXPECT_EXIT(
      {
        // The variable is set in the fresh process only.
        setenv(kKWImageIOModuleVariable, "/nonexistent/libkwimageio.so", 1);
        const auto saysWhy = [] {
          const std::string error = GetImageFileErrorKW();
          return error.find("image formats are unavailable") != std::string::npos &&
                 error.find("/nonexistent/libkwimageio.so") != std::string::npos;
        };
        KWImageFileInfo info;
        Require(GetImageFileInfoKW(kPicture.c_str(), &info) == 0, "no file information");
        Require(saysWhy(), "the information's failure says why");
        KWBitmap* bitmap = AllocBitmapKW(kwBitmapRGBA8, 96, 64);
        Require(bitmap != nullptr, "a bitmap");
        Require(ReadImageFileKW(kPicture.c_str(), bitmap) == 0, "no read");
        Require(saysWhy(), "the read's failure says why");
        Require(WriteImageFileKW(target.c_str(), bitmap, nullptr) == 0, "no write");
        Require(saysWhy(), "the write's failure says why");
        Require(!fs::exists(target), "nothing written");
        FreeBitmapKW(bitmap);
        // The lists hold what can still be used: the sound formats, no image format.
        Require(FindFormatKW("PNG") == nullptr, "no image format listed");
        Require(FindFormatKW("WAVE") != nullptr, "the sound formats listed");
        // Movies are written through FFmpeg, not the image module: only image formats go.
        Require(FirstFormatKW(kwFormatWritesVideo | kwFormatSequence) == nullptr,
                "no image sequence format");
        Require(GetFormatModuleKW("frame.png") == nullptr, "no module for an image file");
        Pass();
      },
      // Said once on standard error as well.
      ::testing::ExitedWithCode(0), "image formats are unavailable: .*/nonexistent/libkwimageio");
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
