// Writing clips and finding sequences against the libraries underneath:
//   sequence_write/ours/1080p: a 16-bit RGBA 1920 x 1080 frame written as a TIFF of a numbered
//       sequence through ZPClipGenerator::SaveFrame (clip writing, sequence naming, OpenImageIO);
//   sequence_write/ref/1080p: OIIO::ImageOutput writing the same pixels to a TIFF file;
//   sequence_write/bound/1080p: the same write done as every file of ours is saved (into a
//       temporary file beside it, flushed to the disk, then renamed over the target), so the
//       pair's gap that is the disk's flush shows apart from our own code;
//   movie_write/ours/1080p: an 8-bit frame added to a ProRes 422 .mov through SaveFrame;
//   movie_write/ref/1080p: a bare libswscale + libavcodec (prores_ks, same profile and pixel
//       format) + libavformat loop writing the same frame into its own .mov;
//   sequence_scan/ours/100000: CountSequenceFilesZP over a folder of 100,000 files, 1,000 of
//       them of the sequence;
//   sequence_scan/ref/100000: a bare readdir loop over the same folder.
// After the runs every pair prints its ratio (ref time / ours) against its aim: at least 0.91
// (ours at most 1.1 times the reference) for the writes, 0.67 (1.5 times) for the scan.

#include <benchmark/benchmark.h>

#include <OpenImageIO/imageio.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "platform/kw/bitmap.h"
#include "platform/media/clip.h"
#include "platform/media/clip_io.h"
#include "render/clip_generator.h"
#include "render/file_browser_desc.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kScanFiles = 100000;
constexpr int32_t kScanRun = 1000;

std::string gFolder;

struct BitmapDeleter {
  void operator()(KWBitmap* bitmap) const { FreeBitmapKW(bitmap); }
};
using BitmapPtr = std::unique_ptr<KWBitmap, BitmapDeleter>;

// A gradient, so that the encoders have something to do.
BitmapPtr Picture(KWBitmapType type) {
  BitmapPtr bitmap(AllocBitmapKW(type, kWidth, kHeight));
  for (int32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = bitmap->data + int64_t{y} * bitmap->rowBytes;
    for (int32_t x = 0; x < kWidth; ++x) {
      if (type == kwBitmapRGBA16) {
        auto* p = reinterpret_cast<uint16_t*>(row) + 4 * x;
        p[0] = static_cast<uint16_t>(x * 34);
        p[1] = static_cast<uint16_t>(y * 60);
        p[2] = static_cast<uint16_t>((x + y) * 20);
        p[3] = 65535;
      } else {
        uint8_t* p = row + 4 * x;
        p[0] = static_cast<uint8_t>(x);
        p[1] = static_cast<uint8_t>(y);
        p[2] = static_cast<uint8_t>(x + y);
        p[3] = 255;
      }
    }
  }
  return bitmap;
}

void SequenceOurs(benchmark::State& state) {
  BitmapPtr picture = Picture(kwBitmapRGBA16);
  KWClip clip;
  clip.format = FindFormatKW("TIFF");
  clip.depth = 16;
  clip.outputFile = gFolder + "/ours.[####].tif";
  ZPClipGenerator generator;
  if (!generator.OpenClip(&clip, 0, 1, 0)) {
    state.SkipWithError("the clip did not open");
    return;
  }
  int32_t frame = 0;
  for (auto _ : state)
    if (!generator.SaveFrame(picture.get(), frame++ % 8, 0, 0, 0, 0, 0, nullptr, nullptr, 0))
      state.SkipWithError("a frame was not written");
  generator.CloseClip();
}

void SequenceRef(benchmark::State& state) {
  BitmapPtr picture = Picture(kwBitmapRGBA16);
  int32_t frame = 0;
  for (auto _ : state) {
    const std::string path = gFolder + "/ref." + std::to_string(frame++ % 8) + ".tif";
    auto out = OIIO::ImageOutput::create(path);
    OIIO::ImageSpec spec(kWidth, kHeight, 4, OIIO::TypeDesc::UINT16);
    if (!out || !out->open(path, spec) ||
        !out->write_image(OIIO::TypeDesc::UINT16, picture->data, 8, picture->rowBytes) ||
        !out->close())
      state.SkipWithError("the reference did not write");
  }
}

void SequenceBound(benchmark::State& state) {
  BitmapPtr picture = Picture(kwBitmapRGBA16);
  int32_t frame = 0;
  for (auto _ : state) {
    const std::string path = gFolder + "/bound." + std::to_string(frame++ % 8) + ".tif";
    const std::string temporary = path + ".part.tif";
    auto out = OIIO::ImageOutput::create(temporary);
    OIIO::ImageSpec spec(kWidth, kHeight, 4, OIIO::TypeDesc::UINT16);
    bool written = out && out->open(temporary, spec) &&
                   out->write_image(OIIO::TypeDesc::UINT16, picture->data, 8, picture->rowBytes) &&
                   out->close();
    const int fd = written ? ::open(temporary.c_str(), O_RDONLY) : -1;
    written = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
      ::close(fd);
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0)
      state.SkipWithError("the bound did not write");
  }
}

void MovieOurs(benchmark::State& state) {
  BitmapPtr picture = Picture(kwBitmapRGBA8);
  KWClip clip;
  clip.format = FindFormatKW("MOV");
  clip.frameRate = 25.0;
  clip.outputFile = gFolder + "/ours.mov";
  ZPClipGenerator generator;
  if (!clip.format || !generator.OpenClip(&clip, 0, 0, 0)) {
    state.SkipWithError("the movie did not open");
    return;
  }
  int32_t frame = 0;
  for (auto _ : state)
    if (!generator.SaveFrame(picture.get(), frame++, 0, 0, 0, 0, 0, nullptr, nullptr, 0))
      state.SkipWithError("a frame was not written");
  generator.CloseClip();
}

void MovieRef(benchmark::State& state) {
  BitmapPtr picture = Picture(kwBitmapRGBA8);
  const std::string path = gFolder + "/ref.mov";
  AVFormatContext* format = nullptr;
  avformat_alloc_output_context2(&format, nullptr, "mov", path.c_str());
  const AVCodec* codec = avcodec_find_encoder_by_name("prores_ks");
  if (!format || !codec) {
    state.SkipWithError("no ProRes encoder");
    return;
  }
  AVCodecContext* encoder = avcodec_alloc_context3(codec);
  encoder->width = kWidth;
  encoder->height = kHeight;
  encoder->time_base = AVRational{1, 25};
  encoder->framerate = AVRational{25, 1};
  encoder->pix_fmt = AV_PIX_FMT_YUV422P10LE;
  encoder->gop_size = 12;
  av_opt_set(encoder->priv_data, "profile", "standard", 0);
  if (format->oformat->flags & AVFMT_GLOBALHEADER)
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  avcodec_open2(encoder, codec, nullptr);
  AVStream* stream = avformat_new_stream(format, nullptr);
  stream->time_base = encoder->time_base;
  avcodec_parameters_from_context(stream->codecpar, encoder);
  avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (avformat_write_header(format, nullptr) < 0) {
    state.SkipWithError("no header");
    return;
  }
  AVFrame* frame = av_frame_alloc();
  frame->format = encoder->pix_fmt;
  frame->width = kWidth;
  frame->height = kHeight;
  av_frame_get_buffer(frame, 0);
  AVPacket* packet = av_packet_alloc();
  SwsContext* sws = nullptr;
  int64_t pts = 0;
  for (auto _ : state) {
    sws = sws_getCachedContext(sws, kWidth, kHeight, AV_PIX_FMT_RGBA, kWidth, kHeight,
                               encoder->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    av_frame_make_writable(frame);
    const uint8_t* planes[1] = {picture->data};
    const int strides[1] = {static_cast<int>(picture->rowBytes)};
    sws_scale(sws, planes, strides, 0, kHeight, frame->data, frame->linesize);
    frame->pts = pts++;
    avcodec_send_frame(encoder, frame);
    while (avcodec_receive_packet(encoder, packet) >= 0) {
      packet->duration = 1;
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      av_interleaved_write_frame(format, packet);
    }
  }
  avcodec_send_frame(encoder, nullptr);
  while (avcodec_receive_packet(encoder, packet) >= 0) {
    av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
    packet->stream_index = stream->index;
    av_interleaved_write_frame(format, packet);
  }
  av_write_trailer(format);
  avio_closep(&format->pb);
  sws_freeContext(sws);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&encoder);
  avformat_free_context(format);
}

std::string ScanFolder() { return gFolder + "/scan"; }

bool MakeScanFolder() {
  std::filesystem::create_directories(ScanFolder());
  for (int32_t i = 0; i < kScanFiles; ++i) {
    char name[64];
    if (i < kScanRun)
      std::snprintf(name, sizeof name, "/shot.%04d.exr", i);
    else
      std::snprintf(name, sizeof name, "/other_%06d.dpx", i);
    const int fd = open((ScanFolder() + name).c_str(), O_CREAT | O_WRONLY, 0600);
    if (fd < 0)
      return false;
    close(fd);
  }
  return true;
}

void ScanOurs(benchmark::State& state) {
  for (auto _ : state) {
    const int32_t count = CountSequenceFilesZP(ScanFolder(), "shot.[####].exr");
    if (count != kScanRun)
      state.SkipWithError("the sequence was not counted");
    benchmark::DoNotOptimize(count);
  }
}

void ScanRef(benchmark::State& state) {
  for (auto _ : state) {
    DIR* dir = opendir(ScanFolder().c_str());
    int32_t count = 0;
    while (const dirent* entry = readdir(dir))
      count += entry->d_name[0] == 's';
    closedir(dir);
    benchmark::DoNotOptimize(count);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  std::string pattern = (std::filesystem::temp_directory_path() / "clip-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data()))
    return 1;
  gFolder = pattern;
  if (!MakeScanFolder()) {
    std::fprintf(stderr, "clip_bench: the scan folder could not be made\n");
    std::filesystem::remove_all(gFolder);
    return 1;
  }
  const auto add = [](const char* name, void (*run)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, run)->UseRealTime()->Unit(benchmark::kMillisecond);
  };
  add("sequence_write/ours/1080p", SequenceOurs);
  add("sequence_write/ref/1080p", SequenceRef);
  add("sequence_write/bound/1080p", SequenceBound);
  add("movie_write/ours/1080p", MovieOurs);
  add("movie_write/ref/1080p", MovieRef);
  add("sequence_scan/ours/100000", ScanOurs);
  add("sequence_scan/ref/100000", ScanRef);
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.ForEachRatio([&reporter](const std::string& name, double ratio) {
    const double aim = name.rfind("sequence_scan", 0) == 0 ? 0.67 : 0.91;
    std::printf("%s: speed ratio %.2f (ref time / ours; aim: at least %.2f", name.c_str(), ratio,
                aim);
    // scripts/bench reads the bound from the "on this machine:" clause of the ratio's line.
    const std::string bound = "sequence_write/bound/1080p";
    if (name.rfind("sequence_write", 0) == 0 && reporter.Seconds(bound) > 0.0)
      std::printf("; the safe write on this machine: %.2f",
                  reporter.Seconds("sequence_write/ref/1080p") / reporter.Seconds(bound));
    std::printf(")\n");
  });
  benchmark::Shutdown();
  std::filesystem::remove_all(gFolder);
  return 0;
}
