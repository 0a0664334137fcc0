#pragma once

// Movies made with FFmpeg's own encoders for the tests that read them: their container, codec,
// size, times and pictures as a recipe says.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace test_movie {

// How a fixture movie is made. Picture i is flat grey of luma 16 + 8 i unless `paint` says
// otherwise, so that its number shows in what is read back.
struct Recipe {
  const char* container = "mp4";
  const char* encoder = "libx264";
  AVPixelFormat pixels = AV_PIX_FMT_YUV420P;
  int width = 64;
  int height = 48;
  AVRational timeBase{1, 25};
  // Each picture's time in `timeBase`; empty: `count` pictures, one a tick.
  std::vector<int64_t> times;
  int count = 10;
  int bFrames = 0;
  AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  // Flat Y'CbCr of every picture instead of the numbered grey; the range's own values.
  int yuv[3] = {-1, -1, -1};
  // Diagonal stripes that move from picture to picture instead of flat pictures: every
  // picture then costs the encoder bytes in every block.
  bool stripes = false;
  // Ticks where an empty packet stands for a dropped frame (Theora's way).
  std::vector<int64_t> dropped;
  // How long the last picture lasts, in ticks.
  int64_t lastDuration = 1;
  // Each packet carries one time, its picture's (the packets of pictures never reordered).
  bool oneTime = false;
  // The muxer's options ("movflags" "faststart": an MPEG-4's index before its data).
  std::vector<std::pair<const char*, const char*>> options;
  // Seconds of silence in a sound stream beside the pictures (8 kHz, 16-bit PCM); none at 0.
  double soundSeconds = 0.0;
};

// A luma sample's rows of each plane of the layout.
inline int PlaneRows(AVPixelFormat pixels, int plane, int height) {
  const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(pixels);
  return plane == 0 ? height : -((-height) >> layout->log2_chroma_h);
}

struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

// Writes the recipe's movie; empty when it could not be made, else the reason.
inline std::string MakeMovie(const Recipe& recipe, const std::string& path) {
  std::vector<int64_t> times = recipe.times;
  if (times.empty())
    for (int i = 0; i < recipe.count; ++i)
      times.push_back(i);
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, recipe.container, path.c_str()) < 0)
    return "no muxer";
  const AVCodec* codec = avcodec_find_encoder_by_name(recipe.encoder);
  if (!codec) {
    avformat_free_context(format);
    return std::string("no encoder ") + recipe.encoder;
  }
  AVCodecContext* encoder = avcodec_alloc_context3(codec);
  encoder->width = recipe.width;
  encoder->height = recipe.height;
  encoder->pix_fmt = recipe.pixels;
  encoder->time_base = recipe.timeBase;
  encoder->framerate = av_inv_q(recipe.timeBase);
  encoder->max_b_frames = recipe.bFrames;
  encoder->gop_size = 12;
  encoder->colorspace = recipe.matrix;
  encoder->color_range = recipe.range;
  if (std::string(recipe.encoder) == "libx264") {
    av_opt_set(encoder->priv_data, "preset", "veryfast", 0);
    av_opt_set(encoder->priv_data, "crf", "12", 0);
  }
  if (std::string(recipe.encoder) == "libvpx") {
    encoder->bit_rate = 4000000;
    av_opt_set(encoder->priv_data, "crf", "4", 0);
  }
  if (std::string(recipe.encoder) == "libtheora" || std::string(recipe.encoder) == "libxvid" ||
      std::string(recipe.encoder) == "mpeg4") {
    encoder->global_quality = FF_QP2LAMBDA * 2;
    encoder->flags |= AV_CODEC_FLAG_QSCALE;
  }
  if (format->oformat->flags & AVFMT_GLOBALHEADER)
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  std::string why;
  AVStream* stream = nullptr;
  AVStream* sound = nullptr;
  constexpr int kSoundRate = 8000;
  AVPacket* packet = av_packet_alloc();
  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
  size_t next = 0;
  // Writes what the encoder has, with an empty packet for each dropped frame before it.
  const auto drain = [&]() {
    while (avcodec_receive_packet(encoder, packet) >= 0) {
      while (next < recipe.dropped.size() && recipe.dropped[next] < packet->pts) {
        AVPacket* empty = av_packet_alloc();
        empty->pts = empty->dts = recipe.dropped[next++];
        empty->duration = 1;
        empty->stream_index = stream->index;
        av_packet_rescale_ts(empty, encoder->time_base, stream->time_base);
        av_interleaved_write_frame(format, empty);
        av_packet_free(&empty);
      }
      // Each picture lasts until the next one, the last one a tick: MPEG-4 files end their
      // edit at the last picture's end and leave out a picture past it.
      if (packet->duration <= 0)
        packet->duration = 1;
      if (packet->pts == times.back())
        packet->duration = recipe.lastDuration;
      if (recipe.oneTime)
        packet->dts = packet->pts;
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(format, packet) < 0)
        why = "a packet was not written";
    }
  };
  if (avcodec_open2(encoder, codec, nullptr) < 0) {
    why = "the encoder did not open";
  } else if (!(stream = avformat_new_stream(format, nullptr)) ||
             avcodec_parameters_from_context(stream->codecpar, encoder) < 0) {
    why = "no stream";
  } else if (recipe.soundSeconds > 0.0 && !(sound = avformat_new_stream(format, nullptr))) {
    why = "no sound stream";
  } else {
    if (sound) {
      sound->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
      sound->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
      sound->codecpar->sample_rate = kSoundRate;
      av_channel_layout_default(&sound->codecpar->ch_layout, 1);
      sound->codecpar->bits_per_coded_sample = 16;
      sound->codecpar->block_align = 2;
      sound->time_base = AVRational{1, kSoundRate};
    }
    stream->time_base = recipe.timeBase;
    AVDictionary* options = nullptr;
    for (const auto& [name, value] : recipe.options)
      av_dict_set(&options, name, value, 0);
    const bool opened = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
                        avformat_write_header(format, &options) >= 0;
    av_dict_free(&options);
    if (!opened) {
      why = "no header";
    } else {
      for (size_t i = 0; i < times.size() && why.empty(); ++i) {
        frame->format = recipe.pixels;
        frame->width = recipe.width;
        frame->height = recipe.height;
        frame->colorspace = recipe.matrix;
        frame->color_range = recipe.range;
        if (av_frame_get_buffer(frame.get(), 0) < 0 || av_frame_make_writable(frame.get()) < 0) {
          why = "no frame";
          break;
        }
        const int values[3] = {recipe.yuv[0] >= 0 ? recipe.yuv[0] : 16 + 8 * static_cast<int>(i),
                               recipe.yuv[1] >= 0 ? recipe.yuv[1] : 128,
                               recipe.yuv[2] >= 0 ? recipe.yuv[2] : 128};
        for (int plane = 0; plane < 3; ++plane) {
          const int rows = PlaneRows(recipe.pixels, plane, recipe.height);
          for (int y = 0; y < rows; ++y) {
            uint8_t* row = frame->data[plane] + y * frame->linesize[plane];
            std::fill_n(row, frame->linesize[plane], static_cast<uint8_t>(values[plane]));
            if (recipe.stripes && plane == 0)
              for (int x = 0; x < recipe.width; ++x)
                row[x] = static_cast<uint8_t>(16 + (x * 7 + y * 3 + static_cast<int>(i) * 20) % 200);
          }
        }
        frame->pts = times[i];
        if (avcodec_send_frame(encoder, frame.get()) < 0)
          why = "a frame was not encoded";
        drain();
        av_frame_unref(frame.get());
      }
      avcodec_send_frame(encoder, nullptr);
      drain();
      // The sound in packets of a tenth of a second.
      const auto samples = static_cast<int64_t>(recipe.soundSeconds * kSoundRate);
      for (int64_t at = 0; sound && at < samples && why.empty(); at += kSoundRate / 10) {
        const int run = static_cast<int>(std::min<int64_t>(kSoundRate / 10, samples - at));
        AVPacket* chunk = av_packet_alloc();
        if (av_new_packet(chunk, run * 2) < 0) {
          why = "no sound packet";
        } else {
          std::fill_n(chunk->data, run * 2, uint8_t{0});
          chunk->pts = chunk->dts = at;
          chunk->duration = run;
          chunk->stream_index = sound->index;
          av_packet_rescale_ts(chunk, AVRational{1, kSoundRate}, sound->time_base);
          if (av_interleaved_write_frame(format, chunk) < 0)
            why = "a sound packet was not written";
        }
        av_packet_free(&chunk);
      }
      if (av_write_trailer(format) < 0)
        why = "no trailer";
    }
  }
  if (format->pb)
    avio_closep(&format->pb);
  av_packet_free(&packet);
  avcodec_free_context(&encoder);
  avformat_free_context(format);
  return why;
}

// Movies whose pictures are decoded in one order and shown in another (B-frames), and movies
// whose readers say nothing of a cut: the kinds the cut tests cut.
struct CutKind {
  const char* name;
  const char* container;
  const char* encoder;
  int bFrames;
};
inline constexpr CutKind kCutKinds[] = {
    {"h264.mp4", "mp4", "libx264", 3},      {"h264.mkv", "matroska", "libx264", 3},
    {"h264.avi", "avi", "libx264", 3},      {"mpeg4.avi", "avi", "mpeg4", 2},
    {"mpeg2.mpg", "mpeg", "mpeg2video", 2}, {"theora.ogv", "ogg", "libtheora", 0},
};

// A movie of the kind: `count` pictures of moving stripes (every picture costs its encoder
// bytes, B-frames too), an MPEG-4's index before its data so that a cut copy opens.
inline Recipe CutRecipe(const CutKind& kind, int count, int width, int height) {
  Recipe recipe;
  recipe.container = kind.container;
  recipe.encoder = kind.encoder;
  recipe.bFrames = kind.bFrames;
  recipe.count = count;
  recipe.width = width;
  recipe.height = height;
  recipe.stripes = true;
  recipe.options = {{"movflags", "faststart"}};
  return recipe;
}

// Twelve pictures of moving stripes in MPEG-4 part 2, whose decoder makes a picture of
// whatever part of a picture's data it is given: a cut in the middle of one shows half of it
// over grey rather than nothing. Empty when made, else what failed.
inline std::string MakeStriped(const std::string& path, const char* container) {
  Recipe recipe;
  recipe.container = container;
  recipe.encoder = "mpeg4";
  recipe.width = 160;
  recipe.height = 120;
  recipe.count = 12;
  recipe.stripes = true;
  return MakeMovie(recipe, path);
}

// The byte `part` of the way into the data of picture `picture` (from 0, in the order of the
// file's packets: 0 its first byte, 0.5 the middle); -1 when the movie has no such picture.
inline int64_t PlaceInPicture(const std::string& path, int picture, double part) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
    return -1;
  int64_t place = -1;
  AVPacket* packet = av_packet_alloc();
  for (int seen = 0; place < 0 && av_read_frame(format, packet) >= 0;) {
    if (packet->size > 0 && packet->pos >= 0 && seen++ == picture)
      place = packet->pos + static_cast<int64_t>(packet->size * part);
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return place;
}

inline int64_t MiddleOfPicture(const std::string& path, int picture) {
  return PlaceInPicture(path, picture, 0.5);
}

// Where the packet of picture `picture` starts: a cut there leaves the packets before whole.
inline int64_t StartOfPicture(const std::string& path, int picture) {
  return PlaceInPicture(path, picture, 0.0);
}

}  // namespace test_movie
