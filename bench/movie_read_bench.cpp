// Reading a movie frame by frame against FFmpeg's own decode-and-convert loop:
//   movie_read/ours/1080p: each frame of a 1920 x 1080 H.264 movie (yuv420p, BT.709, made by
//       libx264 at the start of the run) read in order into an 8-bit RGBA bitmap through
//       ReadClipFrameKW (the clip reader: FFmpeg decoding on every processor, swscale's
//       conversion with the stream's matrix);
//   movie_read/ref/1080p: the bare libavformat + libavcodec (same threads) + libswscale loop
//       over the same movie, converting each picture with the same matrix into an RGBA buffer
//       of FFmpeg's own layout.
// Both go back to the first frame at the movie's end (a seek and the first keyframe's decode,
// once every 48 frames for both). Before the runs every frame of the movie is read by both and
// compared byte for byte (same decoder, same conversion: the pictures are the same); the
// program ends with status 3 when they differ. After the runs the pair prints its ratio (ref
// time / ours) against its aim: at least 0.9.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "platform/kw/bitmap.h"
#include "platform/media/clip.h"
#include "platform/media/clip_io.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kFrames = 48;

std::string gMovie;

struct BitmapDeleter {
  void operator()(KWBitmap* bitmap) const { FreeBitmapKW(bitmap); }
};
using BitmapPtr = std::unique_ptr<KWBitmap, BitmapDeleter>;

// A moving gradient with some detail, encoded as a camera would: H.264, B-frames, BT.709.
bool MakeMovie(const std::string& path) {
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, "mp4", path.c_str()) < 0)
    return false;
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  AVCodecContext* encoder = codec ? avcodec_alloc_context3(codec) : nullptr;
  bool ok = encoder != nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  if (ok) {
    encoder->width = kWidth;
    encoder->height = kHeight;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = AVRational{1, 25};
    encoder->framerate = AVRational{25, 1};
    encoder->gop_size = 24;
    encoder->max_b_frames = 2;
    encoder->colorspace = AVCOL_SPC_BT709;
    encoder->color_primaries = AVCOL_PRI_BT709;
    encoder->color_trc = AVCOL_TRC_BT709;
    encoder->color_range = AVCOL_RANGE_MPEG;
    encoder->bit_rate = 20000000;
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(encoder->priv_data, "preset", "veryfast", 0);
    ok = avcodec_open2(encoder, codec, nullptr) >= 0 &&
         (stream = avformat_new_stream(format, nullptr)) != nullptr &&
         avcodec_parameters_from_context(stream->codecpar, encoder) >= 0 &&
         avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
  }
  if (ok) {
    stream->time_base = encoder->time_base;
    // No edit list: with one, the muxer hides the encoder's first picture behind the B-frames'
    // delay, FFmpeg decodes 47 pictures of the 48 frames the file counts, and the bare loop
    // shows the hidden one after its seek; without, every frame is a picture on both sides.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "use_editlist", "0", 0);
    ok = avformat_write_header(format, &options) >= 0;
    av_dict_free(&options);
  }
  const auto drain = [&] {
    while (ok && avcodec_receive_packet(encoder, packet) >= 0) {
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      ok = av_interleaved_write_frame(format, packet) >= 0;
    }
  };
  for (int32_t n = 0; ok && n < kFrames; ++n) {
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kWidth;
    frame->height = kHeight;
    ok = av_frame_get_buffer(frame, 0) >= 0;
    for (int plane = 0; ok && plane < 3; ++plane) {
      const int width = plane ? kWidth / 2 : kWidth;
      const int height = plane ? kHeight / 2 : kHeight;
      for (int y = 0; y < height; ++y) {
        uint8_t* row = frame->data[plane] + y * frame->linesize[plane];
        for (int x = 0; x < width; ++x)
          row[x] = static_cast<uint8_t>(plane ? 128 + ((x + 3 * n) >> 3) % 64 - 32
                                              : 16 + (x + y + 8 * n) % 220 + ((x * y) & 7));
      }
    }
    frame->pts = n;
    ok = ok && avcodec_send_frame(encoder, frame) >= 0;
    drain();
    av_frame_unref(frame);
  }
  if (ok)
    avcodec_send_frame(encoder, nullptr);
  drain();
  ok = ok && av_write_trailer(format) >= 0;
  if (format->pb)
    avio_closep(&format->pb);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&encoder);
  avformat_free_context(format);
  return ok;
}

void ReadOurs(benchmark::State& state) {
  KWClip clip;
  if (!OpenClipKW(&clip, gMovie.c_str(), kwClipAccessRead) || clip.frames != kFrames) {
    state.SkipWithError("the movie did not open");
    return;
  }
  BitmapPtr bitmap(AllocBitmapKW(kwBitmapRGBA8, kWidth, kHeight));
  int32_t frame = 0;
  for (auto _ : state) {
    if (!ReadClipFrameKW(&clip, frame, bitmap.get())) {
      state.SkipWithError("a frame was not read");
      break;
    }
    frame = (frame + 1) % kFrames;
  }
  benchmark::DoNotOptimize(bitmap->data[0]);
  CloseClipKW(&clip);
}

// FFmpeg's own loop: read packets, decode, convert.
struct RefReader {
  ~RefReader() {
    sws_freeContext(sws);
    av_freep(&rgba[0]);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
  }

  bool Open(const char* path) {
    if (avformat_open_input(&format, path, nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0)
      return false;
    const AVCodec* codec = nullptr;
    index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec || !(decoder = avcodec_alloc_context3(codec)) ||
        avcodec_parameters_to_context(decoder, format->streams[index]->codecpar) < 0)
      return false;
    decoder->thread_count = 0;
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    return avcodec_open2(decoder, codec, nullptr) >= 0 && frame && packet &&
           av_image_alloc(rgba, strides, kWidth, kHeight, AV_PIX_FMT_RGBA, 64) >= 0;
  }

  // The next picture, converted; at the end, the first again.
  bool Next() {
    for (;;) {
      const int code = avcodec_receive_frame(decoder, frame);
      if (code >= 0)
        break;
      if (code == AVERROR_EOF) {
        av_seek_frame(format, index, 0, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(decoder);
        continue;
      }
      if (av_read_frame(format, packet) < 0) {
        avcodec_send_packet(decoder, nullptr);
        continue;
      }
      if (packet->stream_index == index)
        avcodec_send_packet(decoder, packet);
      av_packet_unref(packet);
    }
    if (!sws) {
      sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                           kWidth, kHeight, AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr,
                           nullptr);
      if (!sws)
        return false;
      const int* matrix = sws_getCoefficients(frame->colorspace);
      sws_setColorspaceDetails(sws, matrix, frame->color_range == AVCOL_RANGE_JPEG, matrix, 1, 0,
                               1 << 16, 1 << 16);
    }
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, rgba, strides);
    return true;
  }

  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  SwsContext* sws = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  uint8_t* rgba[4] = {};
  int strides[4] = {};
  int index = -1;
};

void ReadRef(benchmark::State& state) {
  RefReader reader;
  if (!reader.Open(gMovie.c_str())) {
    state.SkipWithError("the movie did not open");
    return;
  }
  for (auto _ : state)
    if (!reader.Next()) {
      state.SkipWithError("a frame was not read");
      break;
    }
  benchmark::DoNotOptimize(reader.rgba[0][0]);
}

// Every frame read by both sides, in order, holds the same bytes.
void CheckSame() {
  KWClip clip;
  RefReader reader;
  const bool opened =
      OpenClipKW(&clip, gMovie.c_str(), kwClipAccessRead) && clip.frames == kFrames;
  bench::ExpectSame(opened && reader.Open(gMovie.c_str()),
                    "movie_read: the movie does not open on both sides");
  BitmapPtr bitmap(AllocBitmapKW(kwBitmapRGBA8, kWidth, kHeight));
  for (int32_t frame = 0; frame < kFrames; ++frame) {
    const bool read = ReadClipFrameKW(&clip, frame, bitmap.get()) && reader.Next();
    int32_t differing = read ? 0 : kHeight;
    for (int32_t y = 0; read && y < kHeight; ++y) {
      const uint8_t* ours = bitmap->data + int64_t{y} * bitmap->rowBytes;
      const uint8_t* ref = reader.rgba[0] + int64_t{y} * reader.strides[0];
      differing += !std::equal(ours, ours + kWidth * 4, ref);
    }
    bench::ExpectSame(differing == 0, "movie_read: frame %d differs in %d rows", frame, differing);
  }
  CloseClipKW(&clip);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  std::string pattern = (std::filesystem::temp_directory_path() / "movie-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data()))
    return 1;
  gMovie = pattern + "/camera.mp4";
  if (!MakeMovie(gMovie)) {
    std::fprintf(stderr, "movie_read_bench: the movie could not be made (libx264)\n");
    std::filesystem::remove_all(pattern);
    return 1;
  }
  CheckSame();
  const auto add = [](const char* name, void (*run)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, run)->UseRealTime()->Unit(benchmark::kMillisecond);
  };
  add("movie_read/ours/1080p", ReadOurs);
  add("movie_read/ref/1080p", ReadRef);
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(0.9);
  benchmark::Shutdown();
  std::filesystem::remove_all(pattern);
  return 0;
}
