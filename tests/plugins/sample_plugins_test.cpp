#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "core/footage_path_replacement_manager.h"
#include "document/output_info.h"
#include "document/referenced_file.h"
#include "document/render_process.h"
#include "platform/kwclass/node_list.h"
#include "platform/media/clip.h"
#include "platform/media/clip_io.h"
#include "render/audio.h"
#include "render/output_metrics.h"
#include "render/static_format.h"
#include "tests/plugins/plugins_fixture.h"

// The largest block asked of operator new while a test watches: what a render holds at once,
// seen without timing it. Allocation goes on as the library's own does, the new-handler too.
namespace {
std::atomic<bool> gWatchAllocations{false};
std::atomic<size_t> gLargestAllocation{0};
}  // namespace

void* operator new(std::size_t size) {
  if (gWatchAllocations.load(std::memory_order_relaxed)) {
    size_t seen = gLargestAllocation.load(std::memory_order_relaxed);
    while (size > seen && !gLargestAllocation.compare_exchange_weak(seen, size)) {
    }
  }
  for (;;) {
    if (void* block = std::malloc(size ? size : 1)) return block;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}
void* operator new[](std::size_t size) { return ::operator new(size); }
// Every form that frees with the plain delete is replaced with it: a sanitizer's own forms
// would not pair with ours.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

using namespace plugins_test;

// Frame n of the test sequences: a 5 × 3 picture whose pixels tell frame, column and row apart.
void SequencePixel(int32_t frame, int32_t x, int32_t y, uint8_t* p) {
  p[0] = static_cast<uint8_t>(20 * frame + 10);
  p[1] = static_cast<uint8_t>(40 * x);
  p[2] = static_cast<uint8_t>(60 * y + 5);
  p[3] = 255;
}

constexpr int32_t kWidth = 5;
constexpr int32_t kHeight = 3;

class SamplePluginsTest : public PluginsTest {
 protected:
  // Writes frames `numbers` of "<name>.NNNN.png".
  void WriteSequence(const std::string& name, const std::vector<int32_t>& numbers) {
    for (int32_t n : numbers) {
      BitmapPtr bitmap = MakeBitmap8(kWidth, kHeight, [n](int32_t x, int32_t y, uint8_t* p) {
        SequencePixel(n, x, y, p);
      });
      char digits[16];
      std::snprintf(digits, sizeof digits, "%04d", n);
      const std::string path = Path(name + "." + digits + ".png");
      ASSERT_EQ(WriteImageFileKW(path.c_str(), bitmap.get(), FindFormatKW("PNG")), 1) << path;
    }
  }

  static std::vector<uint8_t> Bytes(const KWBitmap& b) {
    return std::vector<uint8_t>(b.data, b.data + b.rowBytes * b.height);
  }

  std::vector<std::string> Warnings() {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < LoadLog().LogCount(); ++i)
      if (LoadLog().GetLogEntry(i).GetErrorType() == ZPErrorLog::kWarning)
        texts.emplace_back(LoadLog().GetLog(i).Get());
    return texts;
  }
};

// The main road: a numbered PNG sequence read by the footage operator, the gain over it, the
// expected pixels; saved and read back, the same frames.
TEST_F(SamplePluginsTest, GainOverPngSequenceSurvivesSaveAndReload) {
  WriteSequence("shot", {1, 2, 3});
  ZPOperator* footage = Footage({"Filename " + Quoted(Path("shot.0001.png")) + " 1 0",
                                 "SetSequenceInfo 25 1 4"});
  ASSERT_NE(footage, nullptr);
  ZPStaticFormat format;
  footage->GetStaticFormat(&format);
  EXPECT_EQ(format.frameCount, 3);
  EXPECT_DOUBLE_EQ(format.frameRate, 25.0);

  ZPOperator* gain = Create(kGainID, {footage});
  ASSERT_NE(gain, nullptr);
  Run("Reset");
  Run("SetCurrentOperator " + std::to_string(gain->GetUniqueID()));
  Run("ResetChannel ~1 0.5 off");   // red gain 50 %
  Run("ResetChannel ~5 0.1 off");   // green offset +10 %
  Run("ResetChannel ~3 2.0 off");   // blue gain 200 %

  std::vector<std::vector<uint8_t>> frames;
  for (int32_t frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    KWCShdPtr<ZPBitmapCacheEntry> result = Render(gain, frame, 25.0);
    ASSERT_TRUE(result);
    const KWBitmap& b = *result->GetBitmap();
    ASSERT_EQ(b.type, kwBitmapRGBA8);
    ASSERT_EQ(b.width, kWidth);
    ASSERT_EQ(b.height, kHeight);
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) {
        uint8_t source[4];
        SequencePixel(frame + 1, x, y, source);
        const uint8_t* p = b.data + int64_t{y} * b.rowBytes + int64_t{x} * 4;
        EXPECT_EQ(p[0], static_cast<uint8_t>(std::lround(source[0] * 0.5)));
        EXPECT_EQ(p[1], static_cast<uint8_t>(std::min(255L, std::lround(source[1] + 25.5))));
        EXPECT_EQ(p[2], static_cast<uint8_t>(std::min(255, source[2] * 2)));
        EXPECT_EQ(p[3], 255);
      }
    frames.push_back(Bytes(b));
  }
  EXPECT_FALSE(Render(gain, 3, 25.0)) << "past the sequence's last frame";

  SaveAndReload("gain.vdw");
  std::vector<ZPOperator*> gains = OperatorsOf(kGainID);
  ASSERT_EQ(gains.size(), 1u);
  ASSERT_EQ(OperatorsOf(kFootageID).size(), 1u);
  for (int32_t frame = 0; frame < 3; ++frame) {
    KWCShdPtr<ZPBitmapCacheEntry> result = Render(gains[0], frame, 25.0);
    ASSERT_TRUE(result) << frame;
    EXPECT_EQ(Bytes(*result->GetBitmap()), frames[static_cast<size_t>(frame)]) << frame;
  }
  EXPECT_EQ(LoadLog().LogCount(), 0);
}

// Without sequence info the numbered run of the folder is found: from its lowest number.
TEST_F(SamplePluginsTest, FindsTheNumberedRunItself) {
  WriteSequence("run", {7, 8, 9, 10});
  ZPOperator* footage = Footage({"Filename " + Quoted(Path("run.0009.png")) + " 1 0"});
  ASSERT_NE(footage, nullptr);
  ZPStaticFormat format;
  footage->GetStaticFormat(&format);
  EXPECT_EQ(format.frameCount, 4);
  KWCShdPtr<ZPBitmapCacheEntry> first = Render(footage, 0, format.frameRate);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetBitmap()->data[0], 20 * 7 + 10);

  KWCList files;
  footage->GetReferencedFiles(&files, 0);
  std::vector<std::string> paths;
  while (KWCMinNode* node = files.RemHead()) {
    auto* file = static_cast<ZPReferencedFile*>(node);
    paths.emplace_back(file->GetPath().Get());
    delete file;
  }
  EXPECT_EQ(paths, (std::vector<std::string>{Path("run.0007.png"), Path("run.0008.png"),
                                             Path("run.0009.png"), Path("run.0010.png")}));
}

// Footage that moved is found through the footage path replacements, and saved where it was
// found.
TEST_F(SamplePluginsTest, FollowsFootagePathReplacements) {
  std::filesystem::create_directory(Path("moved"));
  WriteSequence("moved/clip", {1, 2});
  ZPFootagePathReplacementManager::GetInstance().AddPathReplacement(
      KWCString(Path("old").c_str()), KWCString(Path("moved").c_str()));
  ZPOperator* footage = Footage({"Filename " + Quoted(Path("old/clip.0001.png")) + " 1 0"});
  ZPFootagePathReplacementManager::GetInstance().ClearAllPaths();
  ASSERT_NE(footage, nullptr);
  KWCShdPtr<ZPBitmapCacheEntry> second = Render(footage, 1, 30.0);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->GetBitmap()->data[0], 20 * 2 + 10);
  EXPECT_EQ(LoadLog().LogCount(), 0);

  SaveAndReload("moved.vdw");
  const std::vector<ZPOperator*> reloaded = OperatorsOf(kFootageID);
  ASSERT_EQ(reloaded.size(), 1u);
  EXPECT_TRUE(Render(reloaded[0], 0, 30.0));
}

// Missing, damaged and unsupported files render nothing and are each reported once; the
// operator still saves and reloads.
TEST_F(SamplePluginsTest, UnreadableFootageRendersNothingAndLogsOncePerFile) {
  WriteSequence("holes", {1, 4});
  std::ofstream(Path("holes.0003.png"), std::ios::binary) << "not a picture at all";
  std::ofstream(Path("notes.txt"), std::ios::binary) << "plain text";
  ZPOperator* sequence = Footage({"Filename " + Quoted(Path("holes.0001.png")) + " 1 0",
                                  "SetSequenceInfo 25 1 5"});
  ZPOperator* missing = Footage({"Filename " + Quoted(Path("gone.png")) + " 2 0"});
  ZPOperator* text = Footage({"Filename " + Quoted(Path("notes.txt")) + " 2 0"});
  ASSERT_TRUE(sequence && missing && text);

  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_TRUE(Render(sequence, 0, 25.0));
    EXPECT_FALSE(Render(sequence, 1, 25.0));  // a hole
    EXPECT_FALSE(Render(sequence, 2, 25.0));  // damaged
    EXPECT_TRUE(Render(sequence, 3, 25.0));
    EXPECT_FALSE(Render(missing, 0, 25.0));
    EXPECT_FALSE(Render(text, 0, 25.0));
  }
  const std::vector<std::string> warnings = Warnings();
  ASSERT_EQ(warnings.size(), 4u);
  for (const char* name : {"holes.0002.png", "holes.0003.png", "gone.png", "notes.txt"})
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [name](const std::string& w) { return w.find(name) != w.npos; }),
              1)
        << name;

  SaveAndReload("holes.vdw");
  const std::vector<ZPOperator*> reloaded = OperatorsOf(kFootageID);
  ASSERT_EQ(reloaded.size(), 3u);
  int32_t rendered = 0;
  for (ZPOperator* op : reloaded) rendered += Render(op, 0, 25.0) ? 1 : 0;
  EXPECT_EQ(rendered, 1);
}

// A file name with a double quote and a line break is read as exactly that file, and written
// back so that it reads the same.
TEST_F(SamplePluginsTest, FileNameWithQuoteAndLineBreak) {
  const std::string name = Path("odd \"name\"\nline*.png");
  BitmapPtr bitmap = MakeBitmap8(2, 2, [](int32_t, int32_t, uint8_t* p) {
    p[0] = 11;
    p[1] = 22;
    p[2] = 33;
    p[3] = 255;
  });
  ASSERT_EQ(WriteImageFileKW(name.c_str(), bitmap.get(), FindFormatKW("PNG")), 1);
  ZPOperator* footage = Footage({"Filename " + Quoted(name) + " 2 0"});
  ASSERT_NE(footage, nullptr);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    KWCShdPtr<ZPBitmapCacheEntry> result = Render(footage, 0, 30.0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->GetBitmap()->data[2], 33);
    EXPECT_EQ(LoadLog().LogCount(), 0);
    SaveAndReload("odd.vdw");
    const std::vector<ZPOperator*> reloaded = OperatorsOf(kFootageID);
    ASSERT_EQ(reloaded.size(), 1u);
    footage = reloaded[0];
  }
}

// Files are decoded in their own depth: 16-bit TIFF into 16-bit pixels, OpenEXR into float.
TEST_F(SamplePluginsTest, ReadsInTheFileDepth) {
  struct Case {
    const char* file;
    const char* format;
    KWBitmapType type;
  };
  for (const Case& c : {Case{"deep.tif", "TIFF", kwBitmapRGBA16},
                        Case{"deep.exr", "OpenEXR", kwBitmapRGBAFloat},
                        Case{"flat.png", "PNG", kwBitmapRGBA8}}) {
    SCOPED_TRACE(c.file);
    BitmapPtr source(AllocBitmapKW(c.type, 3, 2));
    const int32_t pixel = GetPackSizeKW(c.type);
    for (int64_t i = 0; i < source->rowBytes * source->height; i += pixel) {
      if (c.type == kwBitmapRGBAFloat) {
        const float v[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        std::memcpy(source->data + i, v, sizeof v);
      } else if (c.type == kwBitmapRGBA16) {
        const uint16_t v[4] = {1234, 40000, 65535, 65535};
        std::memcpy(source->data + i, v, sizeof v);
      } else {
        const uint8_t v[4] = {1, 2, 3, 255};
        std::memcpy(source->data + i, v, sizeof v);
      }
    }
    const std::string path = Path(c.file);
    ASSERT_EQ(WriteImageFileKW(path.c_str(), source.get(), FindFormatKW(c.format)), 1)
        << GetImageFileErrorKW();
    ZPOperator* footage = Footage({"Filename " + Quoted(path) + " 2 0"});
    KWCShdPtr<ZPBitmapCacheEntry> result = Render(footage, 0, 30.0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->GetBitmap()->type, c.type);
    EXPECT_EQ(Bytes(*result->GetBitmap()), Bytes(*source));
  }
}

// A solid in every layout, with the gain over it: red × 0.5, green + 10 %, blue × 2, alpha
// kept. The solid's format comes from its lines.
TEST_F(SamplePluginsTest, GainOverSolidInEveryLayout) {
  for (int32_t type = kwBitmapRGBA8; type <= kwBitmapRGBAFloat; ++type) {
    SCOPED_TRACE(type);
    ZPOperator* solid = Footage({"SolidLayer 6 4 0.4 0.6 0.2 0.8 " + std::to_string(type),
                                 "SetSequenceInfo 29.97 0 30", "ResetChannel ~14 0.9 off",
                                 "ResetChannel ~8 1 off"});
    ASSERT_NE(solid, nullptr);
    ZPStaticFormat format;
    solid->GetStaticFormat(&format);
    EXPECT_EQ(format.frameCount, 30);
    EXPECT_DOUBLE_EQ(format.frameRate, 29.97);
    EXPECT_EQ(format.fieldOrder, 1);

    ZPOperator* gain = Create(kGainID, {solid});
    Run("Reset");
    Run("SetCurrentOperator " + std::to_string(gain->GetUniqueID()));
    Run("ResetChannel ~1 0.5 off");
    Run("ResetChannel ~5 0.1 off");
    Run("ResetChannel ~3 2.0 off");
    KWCShdPtr<ZPBitmapCacheEntry> result = Render(gain, 4, 29.97);
    ASSERT_TRUE(result);
    const KWBitmap& b = *result->GetBitmap();
    ASSERT_EQ(b.type, type);
    ASSERT_EQ(b.width, 6);
    ASSERT_EQ(b.height, 4);

    // Read back through a conversion to float done by the media layer's own writer and reader.
    const std::string path = Path("solid" + std::to_string(type) + ".exr");
    ASSERT_EQ(WriteImageFileKW(path.c_str(), &b, FindFormatKW("OpenEXR")), 1);
    BitmapPtr check(AllocBitmapKW(kwBitmapRGBAFloat, 6, 4));
    ASSERT_EQ(ReadImageFileKW(path.c_str(), check.get()), 1);
    const float expected[4] = {0.2f, 0.7f, 0.4f, 0.8f};
    const float* p = reinterpret_cast<const float*>(check->data + check->rowBytes * 3 + 16 * 5);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(p[c], expected[c], 0.004) << c;
  }
}

// A 16-bit stereo WAV file of `frames` sample frames at 44100 Hz: frame i is (i, -i).
void WriteRampWav(const std::string& path, int32_t frames) {
  std::vector<int16_t> samples;
  for (int32_t i = 0; i < frames; ++i) {
    samples.push_back(static_cast<int16_t>(i));
    samples.push_back(static_cast<int16_t>(-i));
  }
  const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
  std::ofstream out(path, std::ios::binary);
  const auto u32 = [&out](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&out](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(2);
  u32(44100);
  u32(44100 * 4);
  u16(4);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

// The interleaved 16-bit samples of a PCM WAV file's data chunk; empty when there is none.
std::vector<int16_t> ReadWavSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t size = 0;
    std::memcpy(&size, &bytes[at + 4], 4);
    if (std::memcmp(&bytes[at], "data", 4) == 0 && at + 8 + size <= bytes.size()) {
      std::vector<int16_t> samples(size / 2);
      std::memcpy(samples.data(), &bytes[at + 8], samples.size() * 2);
      return samples;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

// An output whose audio is on carries the workspace's soundtrack: beside an image sequence
// as its sound file, the part of the soundtrack its frames span.
TEST_F(SamplePluginsTest, RenderProcessWritesTheSoundtrackOfTheOutputsFrames) {
  WriteSequence("in", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  ZPOperator* footage = Footage({"Filename " + Quoted(Path("in.0000.png")) + " 1 0",
                                 "SetSequenceInfo 25 0 10"});
  ASSERT_NE(footage, nullptr);
  WriteRampWav(Path("sound.wav"), 44100);
  ZPAudio* audio = app_->GetAudio();
  ASSERT_NE(audio, nullptr);
  ASSERT_EQ(audio->Load(Path("sound.wav").c_str()), 1);
  ZPOutputInfo* output = footage->AddOutputInfo(1);
  ASSERT_NE(output, nullptr);
  output->SetAllOperatorInfo();
  output->SetVideoFormat(FindFormatKW("PNG"));
  std::filesystem::create_directory(Path("out"));
  output->SetVideoOutputFile(Path("out/render.png").c_str());
  output->SetFirstFrame(2, 1);
  output->SetLastFrame(5, 1);
  ASSERT_TRUE(output->GetRenderAudio());

  std::unique_ptr<ZPRenderProcess> process(
      ZPRenderProcessDesc::GetRenderProcess()->CreateRenderProcess());
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->DoModal(), 1);
  // Frames 2 to 5 at 25 a second: samples 3528 to 12347 of the soundtrack.
  const std::vector<int16_t> sound = ReadWavSamples(Path("out/render.wav"));
  ASSERT_EQ(sound.size(), 2u * 4 * 1764);
  for (size_t i = 0; i < sound.size() / 2; ++i) {
    ASSERT_EQ(sound[2 * i], static_cast<int16_t>(3528 + i)) << i;
    ASSERT_EQ(sound[2 * i + 1], static_cast<int16_t>(-(3528 + static_cast<int32_t>(i)))) << i;
  }
}

// An output set up before the soundtrack was loaded had render audio switched off for want of
// sound alone: File > Render after the load writes the soundtrack as a new output would. One
// whose audio the user switched off stays silent.
TEST_F(SamplePluginsTest, RenderProcessGivesAnOutputMadeBeforeTheSoundtrackItsAudio) {
  WriteSequence("in", {0, 1, 2, 3});
  ZPOperator* footage = Footage({"Filename " + Quoted(Path("in.0000.png")) + " 1 0",
                                 "SetSequenceInfo 25 0 4"});
  ASSERT_NE(footage, nullptr);
  ZPAudio* audio = app_->GetAudio();
  ASSERT_NE(audio, nullptr);
  audio->Unload();
  std::filesystem::create_directory(Path("out"));
  struct Case {
    const char* name;
    bool userSwitchedOff;
  };
  std::vector<ZPOutputInfo*> outputs;
  for (const Case& c : {Case{"before", false}, Case{"off", true}}) {
    ZPOutputInfo* output = footage->AddOutputInfo(1);
    ASSERT_NE(output, nullptr);
    output->SetAllOperatorInfo();
    output->SetVideoFormat(FindFormatKW("PNG"));
    output->SetVideoOutputFile(Path(std::string("out/") + c.name + ".png").c_str());
    EXPECT_FALSE(output->GetRenderAudio()) << "no soundtrack yet";
    if (c.userSwitchedOff) output->SetRenderAudio(0);
    outputs.push_back(output);
  }
  WriteRampWav(Path("sound.wav"), 44100);
  ASSERT_EQ(audio->Load(Path("sound.wav").c_str()), 1);

  std::unique_ptr<ZPRenderProcess> process(
      ZPRenderProcessDesc::GetRenderProcess()->CreateRenderProcess());
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->DoModal(), 1);
  // Four frames at 25 a second: 7056 sample frames of the ramp.
  const std::vector<int16_t> sound = ReadWavSamples(Path("out/before.wav"));
  ASSERT_EQ(sound.size(), 2u * 4 * 1764);
  EXPECT_EQ(sound[2 * 100], 100);
  int32_t offFrames = 0;
  for (const auto& file : std::filesystem::directory_iterator(Path("out")))
    offFrames += file.path().filename().string().rfind("off", 0) == 0 &&
                 file.path().extension() == ".png";
  EXPECT_EQ(offFrames, 4);
  EXPECT_FALSE(std::filesystem::exists(Path("out/off.wav"))) << "switched off by the user";
  for (ZPOutputInfo* output : outputs) footage->RemoveOutputInfo(output);
  audio->Unload();
}

// The bytes of the file at `path`.
std::vector<char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), {});
}

// An output's soundtrack is as long as its frame range, whatever that is: it is made and
// written a block at a time, beside the frames or in its own file. Two minutes of sound (every
// hundredth frame rendered) hold no block of a tenth of it, and the file is byte for byte the
// one libsndfile writes of the soundtrack's samples in one go: the ramp, then silence.
TEST_F(SamplePluginsTest, RenderProcessWritesALongSoundtrackABlockAtATime) {
  constexpr int32_t kFrames = 3000;
  constexpr int32_t kStep = 100;
  constexpr int64_t kSoundFrames = int64_t{kFrames} * 44100 / 25;
  // A solid: no file read, whose reader's buffers would count among the blocks.
  ZPOperator* footage = Footage({"SolidLayer 5 3 0.4 0.6 0.2 0.8 " + std::to_string(kwBitmapRGBA8),
                                 "SetSequenceInfo 25 0 " + std::to_string(kFrames)});
  ASSERT_NE(footage, nullptr);
  WriteRampWav(Path("sound.wav"), 44100);
  ZPAudio* audio = app_->GetAudio();
  ASSERT_NE(audio, nullptr);
  ASSERT_EQ(audio->Load(Path("sound.wav").c_str()), 1);

  std::vector<int16_t> samples(static_cast<size_t>(2 * kSoundFrames), 0);
  for (int32_t i = 0; i < 44100; ++i) {
    samples[static_cast<size_t>(2 * i)] = static_cast<int16_t>(i);
    samples[static_cast<size_t>(2 * i + 1)] = static_cast<int16_t>(-i);
  }
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* reference = sf_open(Path("reference.wav").c_str(), SFM_WRITE, &info);
  ASSERT_NE(reference, nullptr);
  ASSERT_EQ(sf_writef_short(reference, samples.data(), kSoundFrames), kSoundFrames);
  ASSERT_EQ(sf_close(reference), 0);
  samples = {};
  const std::vector<char> expected = FileBytes(Path("reference.wav"));

  std::filesystem::create_directory(Path("out"));
  for (const bool separate : {false, true}) {
    SCOPED_TRACE(separate ? "in its own file" : "beside the frames");
    const std::string folder = Path(separate ? "out/separate" : "out/beside");
    std::filesystem::create_directory(folder);
    ZPOutputInfo* output = footage->AddOutputInfo(1);
    ASSERT_NE(output, nullptr);
    output->SetAllOperatorInfo();
    output->SetVideoFormat(FindFormatKW("PNG"));
    output->SetVideoOutputFile((folder + "/render.png").c_str());
    output->SetFrameIncrement(kStep);
    output->SetFirstFrame(0, 1);
    output->SetLastFrame(kFrames - 1, 1);
    ASSERT_TRUE(output->GetRenderAudio());
    const std::string sound = folder + (separate ? "/apart.wav" : "/render.wav");
    output->SetSampleRate(4);  // 44100, as the soundtrack plays: written unconverted
    if (separate) {
      output->SetSeparateAudio(1);
      output->SetAudioFormat(FindFormatKW("WAVE"));
      output->SetAudioOutputFile(sound.c_str());
    }

    std::unique_ptr<ZPRenderProcess> process(
        ZPRenderProcessDesc::GetRenderProcess()->CreateRenderProcess());
    ASSERT_NE(process, nullptr);
    gLargestAllocation = 0;
    gWatchAllocations = true;
    const int32_t rendered = process->DoModal();
    gWatchAllocations = false;
    EXPECT_EQ(rendered, 1);
    EXPECT_LT(gLargestAllocation.load(), static_cast<size_t>(kSoundFrames * 4 / 10));
    EXPECT_TRUE(FileBytes(sound) == expected);
    footage->RemoveOutputInfo(output);
  }
}

// The default render process ranks above the built-in one and writes a selected output of
// frames 0 to 9 as ten numbered image files.
TEST_F(SamplePluginsTest, RenderProcessWritesNumberedFiles) {
  ZPRenderProcessDesc* desc = ZPRenderProcessDesc::GetRenderProcess();
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->ClassID(), kRenderProcessID);

  std::vector<int32_t> numbers(10);
  for (int32_t i = 0; i < 10; ++i) numbers[static_cast<size_t>(i)] = i;
  WriteSequence("in", numbers);
  ZPOperator* footage = Footage({"Filename " + Quoted(Path("in.0000.png")) + " 1 0",
                                 "SetSequenceInfo 25 0 10"});
  ZPOperator* unselected = Footage({"Filename " + Quoted(Path("in.0000.png")) + " 1 0"});
  ASSERT_TRUE(footage && unselected);
  ZPOutputInfo* output = footage->AddOutputInfo(1);
  ASSERT_NE(output, nullptr);
  output->SetAllOperatorInfo();
  output->SetVideoFormat(FindFormatKW("PNG"));
  output->SetVideoOutputFile(Path("out/render.png").c_str());
  output->SetFirstFrame(0, 1);
  output->SetLastFrame(9, 1);
  std::filesystem::create_directory(Path("out"));
  ZPOutputInfo* idle = unselected->AddOutputInfo(0);
  idle->SetVideoFormat(FindFormatKW("PNG"));
  idle->SetVideoOutputFile(Path("out/idle.png").c_str());

  std::unique_ptr<ZPRenderProcess> process(desc->CreateRenderProcess());
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->DoModal(), 1);

  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(Path("out")))
    written.push_back(entry.path().filename().native());
  std::sort(written.begin(), written.end());
  ASSERT_EQ(written.size(), 10u);
  for (int32_t i = 0; i < 10; ++i) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "render.%04d.png", i);
    EXPECT_EQ(written[static_cast<size_t>(i)], expected);
    BitmapPtr frame(AllocBitmapKW(kwBitmapRGBA8, kWidth, kHeight));
    ASSERT_EQ(ReadImageFileKW(Path(std::string("out/") + expected).c_str(), frame.get()), 1);
    uint8_t source[4];
    SequencePixel(i, 4, 2, source);
    EXPECT_EQ(std::memcmp(frame->data + frame->rowBytes * 2 + 16, source, 4), 0) << i;
  }
}

// With a movie format the same render writes one movie that opens again with its ten frames.
TEST_F(SamplePluginsTest, RenderProcessWritesAMovieThatOpensAgain) {
  if (!FindFormatKW("MOV"))
    GTEST_SKIP() << "the installed FFmpeg encodes no MOV codec";
  std::vector<int32_t> numbers(10);
  for (int32_t i = 0; i < 10; ++i) numbers[static_cast<size_t>(i)] = i;
  WriteSequence("in", numbers);
  ZPOperator* footage = Footage({"Filename " + Quoted(Path("in.0000.png")) + " 1 0",
                                 "SetSequenceInfo 24 0 10"});
  ASSERT_NE(footage, nullptr);
  ZPOutputInfo* output = footage->AddOutputInfo(1);
  ASSERT_NE(output, nullptr);
  output->SetAllOperatorInfo();
  output->SetVideoFormat(FindFormatKW("MOV"));
  output->SetVideoOutputFile(Path("render.mov").c_str());
  output->SetClipRate(24.0);
  output->SetFirstFrame(0, 1);
  output->SetLastFrame(9, 1);

  std::unique_ptr<ZPRenderProcess> process(
      ZPRenderProcessDesc::GetRenderProcess()->CreateRenderProcess());
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->DoModal(), 1);

  KWClip movie;
  ASSERT_EQ(OpenClipKW(&movie, Path("render.mov").c_str(), kwClipAccessRead), 1)
      << GetClipErrorKW();
  EXPECT_EQ(movie.frames, 10);
  EXPECT_DOUBLE_EQ(movie.frameRate, 24.0);
  EXPECT_EQ(movie.width, kWidth);
  CloseClipKW(&movie);

  // The movie is footage again: its length and rate, and its frames close to the sources.
  ZPOperator* again = Footage({"Filename " + Quoted(Path("render.mov")) + " 1 0"});
  ASSERT_NE(again, nullptr);
  ZPStaticFormat format;
  again->GetStaticFormat(&format);
  EXPECT_EQ(format.frameCount, 10);
  EXPECT_DOUBLE_EQ(format.frameRate, 24.0);
  KWCShdPtr<ZPBitmapCacheEntry> frame = Render(again, 6, 24.0);
  ASSERT_TRUE(frame);
  uint8_t source[4];
  SequencePixel(6, 2, 1, source);
  const uint8_t* p = frame->GetBitmap()->data + frame->GetBitmap()->rowBytes + 2 * 4;
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], source[c], 24) << c;
}

// A PNG with partial alpha goes through the render process to a PNG unchanged: its straight
// colour is neither premultiplied on reading nor on writing. Both files are read and written
// with OpenImageIO itself.
TEST_F(SamplePluginsTest, RenderedPngKeepsPartialAlphaColours) {
  const uint8_t pixels[2 * 2 * 4] = {42, 200, 10, 128, 255, 0, 90, 255,
                                     7, 99, 250, 1, 13, 14, 15, 0};
  const std::string in = Path("alpha.png");
  {
    auto out = OIIO::ImageOutput::create(in);
    ASSERT_TRUE(out);
    OIIO::ImageSpec spec(2, 2, 4, OIIO::TypeDesc::UINT8);
    spec.attribute("oiio:UnassociatedAlpha", 1);
    ASSERT_TRUE(out->open(in, spec));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, pixels));
    ASSERT_TRUE(out->close());
  }
  ZPOperator* footage = Footage({"Filename " + Quoted(in) + " 2 0"});
  ASSERT_NE(footage, nullptr);
  ZPOutputInfo* output = footage->AddOutputInfo(1);
  ASSERT_NE(output, nullptr);
  output->SetAllOperatorInfo();
  output->SetVideoFormat(FindFormatKW("PNG"));
  output->SetVideoOutputFile(Path("out/alpha.png").c_str());
  output->SetFirstFrame(0, 1);
  output->SetLastFrame(0, 1);
  std::filesystem::create_directory(Path("out"));
  std::unique_ptr<ZPRenderProcess> process(ZPRenderProcessDesc::GetRenderProcess()->CreateRenderProcess());
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->DoModal(), 1);

  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(Path("out")))
    written.push_back(entry.path().native());
  ASSERT_EQ(written.size(), 1u);
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto check = OIIO::ImageInput::open(written[0], &config);
  ASSERT_TRUE(check);
  ASSERT_EQ(check->spec().nchannels, 4);
  uint8_t result[sizeof pixels] = {};
  ASSERT_TRUE(check->read_image(0, 0, 0, 4, OIIO::TypeDesc::UINT8, result));
  EXPECT_EQ(std::vector<uint8_t>(result, result + sizeof result),
            std::vector<uint8_t>(pixels, pixels + sizeof pixels));
}

}  // namespace

namespace {

// A still is one picture at every time: it is decoded once, and every later frame of a render
// finds that picture in the cache instead of reading the file again.
TEST_F(SamplePluginsTest, AStillIsDecodedOnceForEveryFrame) {
  WriteSequence("still", {1});
  ZPOperator* footage = Footage({"Filename " + Quoted(Path("still.0001.png")) + " 2 0"});
  ASSERT_NE(footage, nullptr);
  KWCShdPtr<ZPBitmapCacheEntry> first = Render(footage, 0, 25.0);
  ASSERT_TRUE(first);
  for (double frame : {1.0, 7.0, 24.0}) {
    KWCShdPtr<ZPBitmapCacheEntry> later = Render(footage, frame, 25.0);
    ASSERT_TRUE(later) << frame;
    EXPECT_EQ(later.get(), first.get()) << frame;
  }
}

}  // namespace
