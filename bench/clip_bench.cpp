// Writing clips and finding sequences against the libraries underneath:
//   sequence_write/ours/1080p: a 16-bit RGBA 1920 x 1080 frame written as a TIFF of a numbered
//       sequence through ZPClipGenerator::SaveFrame (clip writing, sequence naming, OpenImageIO);
//   sequence_write/ref/1080p: OIIO::ImageOutput writing the same pixels to a TIFF file;
//   sequence_write/bound/1080p: the same write done as every file of ours is saved (into a
//       temporary file beside it, flushed to the disk, then renamed over the target), so the
//       pair's gap that is the disk's flush shows apart from our own code;
//   movie_write/ours/1080p: a ProRes 422 .mov of 50 8-bit frames written through SaveFrame,
//       from opening it to its index;
//   movie_write/ref/1080p: FFmpeg at its best, as its command-line tool converts and encodes:
//       libswscale on its own threads (the conversion with the tagged matrix) + libavcodec's
//       prores_ks on its own frame threads (same profile, pixel format and colour tags) +
//       libavformat, writing the same frames into its own .mov;
//   sequence_scan/ours/100000: CountSequenceFilesZP over a folder of 100,000 files, 1,000 of
//       them of the sequence;
//   sequence_scan/ref/100000: a bare readdir loop over the same folder matching each name
//       against the sequence ("shot.", four digits or more, ".exr") the plain way.
// Before the runs both sides' outputs are compared: the two TIFF files' pixels as OpenImageIO
// reads them, two frames of each movie as the clip reader decodes them, and the two counts;
// the program ends with status 3 when they differ. After the runs every pair prints its ratio
// (ref time / ours) against its aim: at least 0.91 (ours at most 1.1 times the reference) for
// the sequence write, 1.0 for the movie write, 0.67 (1.5 times) for the scan.

#include <benchmark/benchmark.h>

#include <OpenImageIO/imageio.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
constexpr int32_t kMovieFrames = 50;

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

// A whole movie each iteration, from opening it to its index: the encoder's threads hold the
// last frames until the movie is closed, so only then is their work all counted.
void MovieOurs(benchmark::State& state) {
  // Renders may use every processor, as the application's default preference lets them.
  bench::Processors processors(bench::AllProcessors());
  BitmapPtr picture = Picture(kwBitmapRGBA8);
  for (auto _ : state) {
    KWClip clip;
    clip.format = FindFormatKW("MOV");
    clip.frameRate = 25.0;
    clip.outputFile = gFolder + "/ours.mov";
    ZPClipGenerator generator;
    bool written = clip.format && generator.OpenClip(&clip, 0, 0, 0);
    for (int32_t frame = 0; written && frame < kMovieFrames; ++frame)
      written = generator.SaveFrame(picture.get(), frame, 0, 0, 0, 0, 0, nullptr, nullptr, 0);
    if (!written || !generator.CloseClip())
      state.SkipWithError("the movie was not written");
  }
}

// FFmpeg's own loop for the same movie: the encoder set up as ours sets it (ProRes 422
// "standard", 10-bit 4:2:2, BT.709 tags at this size, video range) and each picture converted
// with the tagged matrix.
struct RefMovie {
  bool Open(const std::string& path) {
    avformat_alloc_output_context2(&format, nullptr, "mov", path.c_str());
    const AVCodec* codec = avcodec_find_encoder_by_name("prores_ks");
    if (!format || !codec)
      return false;
    encoder = avcodec_alloc_context3(codec);
    encoder->width = kWidth;
    encoder->height = kHeight;
    encoder->time_base = AVRational{1, 25};
    encoder->framerate = AVRational{25, 1};
    encoder->pix_fmt = AV_PIX_FMT_YUV422P10LE;
    encoder->gop_size = 12;
    encoder->color_primaries = AVCOL_PRI_BT709;
    encoder->color_trc = AVCOL_TRC_BT709;
    encoder->colorspace = AVCOL_SPC_BT709;
    encoder->color_range = AVCOL_RANGE_MPEG;
    av_opt_set(encoder->priv_data, "profile", "standard", 0);
    // FFmpeg at its best: the encoder on its own choice of threads (whole pictures each on a
    // thread of its own), as its command-line tool runs it.
    encoder->thread_count = 0;
    encoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
      encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder, codec, nullptr) < 0 ||
        !(stream = avformat_new_stream(format, nullptr)))
      return false;
    stream->time_base = encoder->time_base;
    avcodec_parameters_from_context(stream->codecpar, encoder);
    if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(format, nullptr) < 0)
      return false;
    // Each picture is made in a buffer of the pool (Write); the encoder takes the tags it
    // writes in each frame's header from the picture.
    const int size = av_image_get_buffer_size(encoder->pix_fmt, kWidth, kHeight, kAlign);
    pool = av_buffer_pool_init(size + 4 * kAlign, nullptr);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    return pool && frame && packet;
  }

  bool Write(const KWBitmap& picture) {
    if (!sws) {
      // The scaler as FFmpeg's scale filter sets it up: on its own choice of threads, each
      // converting whole rows.
      sws = sws_alloc_context();
      av_opt_set_int(sws, "srcw", kWidth, 0);
      av_opt_set_int(sws, "srch", kHeight, 0);
      av_opt_set_pixel_fmt(sws, "src_format", AV_PIX_FMT_RGBA, 0);
      av_opt_set_int(sws, "dstw", kWidth, 0);
      av_opt_set_int(sws, "dsth", kHeight, 0);
      av_opt_set_pixel_fmt(sws, "dst_format", encoder->pix_fmt, 0);
      av_opt_set_int(sws, "sws_flags", SWS_BICUBIC, 0);
      av_opt_set_int(sws, "threads", 0, 0);
      if (sws_init_context(sws, nullptr, nullptr) < 0)
        return false;
      const int* matrix = sws_getCoefficients(encoder->colorspace);
      sws_setColorspaceDetails(sws, matrix, 1, matrix, 0, 0, 1 << 16, 1 << 16);
    }
    // The encoder's threads still hold the pictures they work on: the next one is converted
    // into a buffer from the pool, as the filter graph hands out its frames.
    if (!av_frame_is_writable(frame)) {
      av_frame_unref(frame);
      frame->format = encoder->pix_fmt;
      frame->width = kWidth;
      frame->height = kHeight;
      frame->colorspace = encoder->colorspace;
      frame->color_range = encoder->color_range;
      frame->color_primaries = encoder->color_primaries;
      frame->color_trc = encoder->color_trc;
      if (!(frame->buf[0] = av_buffer_pool_get(pool)) ||
          av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data,
                               encoder->pix_fmt, kWidth, kHeight, kAlign) < 0)
        return false;
    }
    // The bitmap read where it is, as a decoder's or a buffer source's frame would be.
    AVFrame* in = av_frame_alloc();
    in->buf[0] = av_buffer_create(picture.data, static_cast<size_t>(picture.rowBytes) * kHeight,
                                  [](void*, uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
    in->data[0] = picture.data;
    in->linesize[0] = static_cast<int>(picture.rowBytes);
    in->format = AV_PIX_FMT_RGBA;
    in->width = kWidth;
    in->height = kHeight;
    const bool converted = sws_scale_frame(sws, frame, in) >= 0;
    av_frame_free(&in);
    frame->pts = pts++;
    if (!converted || avcodec_send_frame(encoder, frame) < 0)
      return false;
    return Drain();
  }

  bool Drain() {
    while (avcodec_receive_packet(encoder, packet) >= 0) {
      packet->duration = 1;
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(format, packet) < 0)
        return false;
    }
    return true;
  }

  bool Close() {
    bool ok = encoder && format && format->pb;
    if (ok) {
      avcodec_send_frame(encoder, nullptr);
      ok = Drain() && av_write_trailer(format) >= 0;
    }
    if (format && format->pb)
      avio_closep(&format->pb);
    sws_freeContext(sws);
    sws = nullptr;
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    av_buffer_pool_uninit(&pool);
    avformat_free_context(format);
    format = nullptr;
    return ok;
  }

  ~RefMovie() {
    if (format)
      Close();
  }

  AVFormatContext* format = nullptr;
  AVCodecContext* encoder = nullptr;
  AVStream* stream = nullptr;
  static constexpr int kAlign = 64;
  AVFrame* frame = nullptr;
  AVBufferPool* pool = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* sws = nullptr;
  int64_t pts = 0;
};

void MovieRef(benchmark::State& state) {
  BitmapPtr picture = Picture(kwBitmapRGBA8);
  for (auto _ : state) {
    RefMovie movie;
    bool written = movie.Open(gFolder + "/ref.mov");
    for (int32_t frame = 0; written && frame < kMovieFrames; ++frame)
      written = movie.Write(*picture);
    if (!movie.Close() || !written)
      state.SkipWithError("the reference movie was not written");
  }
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

// A name of the sequence: "shot.", four digits or more, ".exr".
bool OfTheSequence(std::string_view name) {
  constexpr std::string_view head = "shot.", tail = ".exr";
  if (name.size() < head.size() + 4 + tail.size() || name.substr(0, head.size()) != head ||
      name.substr(name.size() - tail.size()) != tail)
    return false;
  for (size_t i = head.size(); i < name.size() - tail.size(); ++i)
    if (name[i] < '0' || name[i] > '9')
      return false;
  return true;
}

int32_t RefCount() {
  DIR* dir = opendir(ScanFolder().c_str());
  if (!dir)
    return 0;
  int32_t count = 0;
  while (const dirent* entry = readdir(dir))
    count += OfTheSequence(entry->d_name);
  closedir(dir);
  return count;
}

void ScanRef(benchmark::State& state) {
  for (auto _ : state) {
    const int32_t count = RefCount();
    if (count != kScanRun)
      state.SkipWithError("the sequence was not counted");
    benchmark::DoNotOptimize(count);
  }
}

// The pixels of a written image as OpenImageIO reads them as `type`; empty when it cannot.
std::vector<uint8_t> ReadImage(const std::string& path, OIIO::TypeDesc type) {
  auto in = OIIO::ImageInput::open(path);
  if (!in || in->spec().width != kWidth || in->spec().height != kHeight ||
      in->spec().nchannels != 4)
    return {};
  std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 4 * type.size());
  return in->read_image(0, 0, 0, 4, type, pixels.data()) ? pixels : std::vector<uint8_t>{};
}

// Frame `n` of a movie as the clip reader decodes it into 8-bit RGBA; empty when it cannot.
std::vector<uint8_t> ReadMovieFrame(const std::string& path, int32_t n) {
  KWClip clip;
  if (!OpenClipKW(&clip, path.c_str(), kwClipAccessRead))
    return {};
  BitmapPtr bitmap(AllocBitmapKW(kwBitmapRGBA8, kWidth, kHeight));
  std::vector<uint8_t> pixels;
  if (ReadClipFrameKW(&clip, n, bitmap.get()))
    for (int32_t y = 0; y < kHeight; ++y) {
      const uint8_t* row = bitmap->data + int64_t{y} * bitmap->rowBytes;
      pixels.insert(pixels.end(), row, row + kWidth * 4);
    }
  CloseClipKW(&clip);
  return pixels;
}

// Both sides write the same pictures and count the same files, before any is timed.
void CheckSame() {
  BitmapPtr deep = Picture(kwBitmapRGBA16);
  {
    KWClip clip;
    clip.format = FindFormatKW("TIFF");
    clip.depth = 16;
    clip.outputFile = gFolder + "/check.[####].tif";
    ZPClipGenerator generator;
    const bool written = generator.OpenClip(&clip, 0, 1, 0) &&
                         generator.SaveFrame(deep.get(), 0, 0, 0, 0, 0, 0, nullptr, nullptr, 0);
    generator.CloseClip();
    bench::ExpectSame(written, "sequence_write: ours did not write");
  }
  const std::string refTiff = gFolder + "/check_ref.tif";
  {
    auto out = OIIO::ImageOutput::create(refTiff);
    OIIO::ImageSpec spec(kWidth, kHeight, 4, OIIO::TypeDesc::UINT16);
    bench::ExpectSame(out && out->open(refTiff, spec) &&
                          out->write_image(OIIO::TypeDesc::UINT16, deep->data, 8, deep->rowBytes) &&
                          out->close(),
                      "sequence_write: the reference did not write");
  }
  const std::vector<uint8_t> oursTiff = ReadImage(gFolder + "/check.0000.tif", OIIO::TypeDesc::UINT16);
  bench::ExpectSame(!oursTiff.empty() && oursTiff == ReadImage(refTiff, OIIO::TypeDesc::UINT16),
                    "sequence_write: the two TIFF files hold different pixels");

  BitmapPtr picture = Picture(kwBitmapRGBA8);
  {
    bench::Processors processors(bench::AllProcessors());
    KWClip clip;
    clip.format = FindFormatKW("MOV");
    clip.frameRate = 25.0;
    clip.outputFile = gFolder + "/check_ours.mov";
    ZPClipGenerator generator;
    const bool written = clip.format && generator.OpenClip(&clip, 0, 0, 0) &&
                         generator.SaveFrame(picture.get(), 0, 0, 0, 0, 0, 0, nullptr, nullptr, 0) &&
                         generator.SaveFrame(picture.get(), 1, 0, 0, 0, 0, 0, nullptr, nullptr, 0);
    generator.CloseClip();
    bench::ExpectSame(written, "movie_write: ours did not write");
    RefMovie movie;
    bench::ExpectSame(movie.Open(gFolder + "/check_ref.mov") && movie.Write(*picture) &&
                          movie.Write(*picture) && movie.Close(),
                      "movie_write: the reference did not write");
  }
  for (int32_t n = 0; n < 2; ++n) {
    const std::vector<uint8_t> ours = ReadMovieFrame(gFolder + "/check_ours.mov", n);
    const std::vector<uint8_t> ref = ReadMovieFrame(gFolder + "/check_ref.mov", n);
    bench::ExpectSame(!ours.empty() && ours == ref,
                      "movie_write: frame %d of the two movies differs (largest difference %g)", n,
                      bench::LargestDifference(ours, ref));
  }

  const int32_t ours = CountSequenceFilesZP(ScanFolder(), "shot.[####].exr");
  const int32_t ref = RefCount();
  bench::ExpectSame(ours == ref && ours == kScanRun, "sequence_scan: ours counts %d, ref %d of %d",
                    ours, ref, kScanRun);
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
  // The folder goes also when a mismatch ends the program.
  std::atexit([] { std::filesystem::remove_all(gFolder); });
  if (!MakeScanFolder()) {
    std::fprintf(stderr, "clip_bench: the scan folder could not be made\n");
    return 1;
  }
  CheckSame();
  const auto add = [](const char* name, void (*run)(benchmark::State&)) {
    return benchmark::RegisterBenchmark(name, run)->UseRealTime()->Unit(benchmark::kMillisecond);
  };
  add("sequence_write/ours/1080p", SequenceOurs);
  add("sequence_write/ref/1080p", SequenceRef);
  add("sequence_write/bound/1080p", SequenceBound);
  // A movie is one iteration of about a second on every processor, so what else the machine
  // runs weighs on each: the pair runs three rounds, each side first in turn, and the fewest
  // seconds of each side count.
  for (int32_t round = 0; round < 3; ++round) {
    if (round % 2)
      add("movie_write/ref/1080p", MovieRef);
    add("movie_write/ours/1080p", MovieOurs);
    if (round % 2 == 0)
      add("movie_write/ref/1080p", MovieRef);
  }
  add("sequence_scan/ours/100000", ScanOurs);
  add("sequence_scan/ref/100000", ScanRef);
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.ForEachRatio([&reporter](const std::string& name, double ratio) {
    const double aim = name.rfind("sequence_scan", 0) == 0   ? 0.67
                       : name.rfind("movie_write", 0) == 0 ? 1.0
                                                           : 0.91;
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
  return 0;
}
