#pragma once

// Short movies made with FFmpeg's own MPEG-4 part 2 encoder, for tests of movies cut short:
// its decoder makes a picture of whatever part of a picture's data it is given, so a cut in
// the middle of a picture shows half of it rather than nothing.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <string>

namespace short_movie {

// Writes `count` pictures of 160 × 120 at 25 a second into `path` in FFmpeg's `container`
// ("avi", "matroska", "mov" …), each a pattern of its own. Empty when made, else what failed.
inline std::string Write(const std::string& path, const char* container, int count) {
  constexpr int kWidth = 160;
  constexpr int kHeight = 120;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  if (!codec)
    return "no MPEG-4 encoder";
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, container, path.c_str()) < 0)
    return std::string("no muxer ") + container;
  AVCodecContext* encoder = avcodec_alloc_context3(codec);
  encoder->width = kWidth;
  encoder->height = kHeight;
  encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  encoder->time_base = AVRational{1, 25};
  encoder->framerate = AVRational{25, 1};
  encoder->gop_size = 12;
  encoder->flags |= AV_CODEC_FLAG_QSCALE;
  encoder->global_quality = FF_QP2LAMBDA * 2;
  if (format->oformat->flags & AVFMT_GLOBALHEADER)
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVStream* stream = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::string why;
  const auto drain = [&] {
    while (avcodec_receive_packet(encoder, packet) >= 0) {
      // Each picture lasts a frame, the last one too, so the movie's length is whole.
      packet->duration = 1;
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(format, packet) < 0)
        why = "a packet was not written";
    }
  };
  const bool started = avcodec_open2(encoder, codec, nullptr) >= 0 &&
                       (stream = avformat_new_stream(format, nullptr)) != nullptr &&
                       avcodec_parameters_from_context(stream->codecpar, encoder) >= 0;
  if (started)
    stream->time_base = encoder->time_base;
  if (!started) {
    why = "the encoder did not start";
  } else if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 ||
             avformat_write_header(format, nullptr) < 0) {
    why = "no header";
  } else {
    for (int i = 0; i < count && why.empty(); ++i) {
      frame->format = encoder->pix_fmt;
      frame->width = kWidth;
      frame->height = kHeight;
      if (av_frame_get_buffer(frame, 0) < 0) {
        why = "no picture";
        break;
      }
      // Diagonal stripes that move from picture to picture, on neutral chroma: every
      // picture costs the encoder bytes, in every block.
      for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? kHeight : kHeight / 2;
        const int columns = plane == 0 ? kWidth : kWidth / 2;
        for (int y = 0; y < rows; ++y)
          for (int x = 0; x < columns; ++x)
            frame->data[plane][y * frame->linesize[plane] + x] =
                plane == 0 ? static_cast<uint8_t>(16 + (x * 7 + y * 3 + i * 20) % 200) : 128;
      }
      frame->pts = i;
      if (avcodec_send_frame(encoder, frame) < 0)
        why = "a picture was not encoded";
      drain();
      av_frame_unref(frame);
    }
    avcodec_send_frame(encoder, nullptr);
    drain();
    if (av_write_trailer(format) < 0)
      why = "no trailer";
  }
  if (format->pb)
    avio_closep(&format->pb);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&encoder);
  avformat_free_context(format);
  return why;
}

// The byte in the middle of the data of picture `picture` (from 0, in the order of the
// file's packets); -1 when the movie has no such picture.
inline int64_t MiddleOfPicture(const std::string& path, int picture) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
    return -1;
  int64_t middle = -1;
  AVPacket* packet = av_packet_alloc();
  for (int seen = 0; middle < 0 && av_read_frame(format, packet) >= 0;) {
    if (packet->size > 0 && packet->pos >= 0 && seen++ == picture)
      middle = packet->pos + packet->size / 2;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return middle;
}

}  // namespace short_movie
