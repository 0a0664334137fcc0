// Movie clips through FFmpeg: "MOV" (.mov) and "MPEG-4" (.mp4) written with the codecs the
// installed libavcodec encodes, and any movie libavformat reads opened as footage.

#include "platform/media/clip_stream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/kw/bitmap.h"
#include "platform/media/clip.h"

namespace {

// The codecs each container is written with, in order of preference; the first the installed
// libavcodec encodes is taken.
struct CodecChoice {
  AVCodecID id;
  const char* encoder;  // a preferred encoder of the codec, or null for the default one
  AVPixelFormat pixels;
};
constexpr CodecChoice kMovCodecs[] = {
    {AV_CODEC_ID_PRORES, "prores_ks", AV_PIX_FMT_YUV422P10LE},
    {AV_CODEC_ID_PNG, nullptr, AV_PIX_FMT_RGBA},
    {AV_CODEC_ID_MJPEG, nullptr, AV_PIX_FMT_YUVJ422P},
    {AV_CODEC_ID_H264, nullptr, AV_PIX_FMT_YUV420P},
};
constexpr CodecChoice kMp4Codecs[] = {
    {AV_CODEC_ID_H264, nullptr, AV_PIX_FMT_YUV420P},
    {AV_CODEC_ID_MJPEG, nullptr, AV_PIX_FMT_YUVJ420P},
};

bool IsMp4(const char* formatName) { return formatName && std::string_view(formatName) == "MPEG-4"; }

const AVCodec* FindEncoder(const CodecChoice& choice) {
  if (choice.encoder)
    if (const AVCodec* named = avcodec_find_encoder_by_name(choice.encoder))
      return named;
  return avcodec_find_encoder(choice.id);
}

// The codec of a container: its first encodable choice.
const CodecChoice* ChooseCodec(const char* formatName, const AVCodec** codec) {
  const CodecChoice* begin = IsMp4(formatName) ? std::begin(kMp4Codecs) : std::begin(kMovCodecs);
  const CodecChoice* end = IsMp4(formatName) ? std::end(kMp4Codecs) : std::end(kMovCodecs);
  for (const CodecChoice* choice = begin; choice != end; ++choice)
    if ((*codec = FindEncoder(*choice)))
      return choice;
  return nullptr;
}

// The encoder's pixel format nearest the wanted one: the wanted one when it takes it.
AVPixelFormat EncoderPixels(const AVCodec* codec, AVPixelFormat wanted) {
  if (!codec->pix_fmts)
    return wanted;
  for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
    if (*f == wanted)
      return wanted;
  return codec->pix_fmts[0];
}

std::string AvError(int code, const char* what) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return std::string(what) + ": " + text;
}

// The rate as FFmpeg's time base: 29.97 becomes 1001/30000, 25 becomes 1/25.
AVRational TimeBaseOf(double rate) {
  const AVRational r = av_d2q(rate > 0.0 && std::isfinite(rate) ? rate : 30.0, 100000);
  return AVRational{r.den, r.num};
}

// The bitmap's layout for swscale, or none for the packed 10 and 12 bit layouts.
AVPixelFormat BitmapPixels(KWBitmapType type) {
  switch (type) {
    case kwBitmapRGBA8: return AV_PIX_FMT_RGBA;
    case kwBitmapRGBA16:
    case kwBitmapRGBAFloat: return AV_PIX_FMT_RGBA64LE;
    default: return AV_PIX_FMT_NONE;
  }
}

// Floating-point pixels as 16-bit words (0 to 1 nominal, clamped).
void FloatToWords(const KWBitmap& bitmap, std::vector<uint16_t>& words) {
  words.resize(static_cast<size_t>(bitmap.width) * bitmap.height * 4);
  for (int32_t y = 0; y < bitmap.height; ++y) {
    const float* row = reinterpret_cast<const float*>(bitmap.data + y * bitmap.rowBytes);
    uint16_t* out = words.data() + static_cast<size_t>(y) * bitmap.width * 4;
    for (int32_t i = 0; i < bitmap.width * 4; ++i) {
      const float v = std::isfinite(row[i]) ? std::clamp(row[i], 0.0f, 1.0f) : 0.0f;
      out[i] = static_cast<uint16_t>(v * 65535.0f + 0.5f);
    }
  }
}

struct MovieWriter final : KWClipStream {
  ~MovieWriter() override {
    if (headerWritten && !finished)
      Finish();
    Release();
  }

  void Release() {
    sws_freeContext(sws);
    sws = nullptr;
    av_frame_free(&picture);
    av_frame_free(&samples);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format) {
      if (format->pb && !(format->oformat->flags & AVFMT_NOFILE))
        avio_closep(&format->pb);
      avformat_free_context(format);
      format = nullptr;
    }
  }

  bool Create(KWClip& clip, std::string* why) {
    const bool mp4 = IsMp4(clip.format ? clip.format->name : nullptr);
    int code = avformat_alloc_output_context2(&format, nullptr, mp4 ? "mp4" : "mov",
                                              clip.outputFile.c_str());
    if (code < 0 || !format) {
      *why = AvError(code, "the movie could not be made");
      return false;
    }
    choice = ChooseCodec(clip.format ? clip.format->name : nullptr, &codec);
    if (!choice) {
      *why = "no video encoder for the movie format is installed";
      return false;
    }
    code = avio_open(&format->pb, clip.outputFile.c_str(), AVIO_FLAG_WRITE);
    if (code < 0) {
      *why = AvError(code, "the movie file could not be made");
      return false;
    }
    packet = av_packet_alloc();
    rate = clip.frameRate;
    return packet != nullptr;
  }

  // The encoders and the file's header, made at the first frame, when the size is known.
  bool Start(KWClip& clip, const KWBitmap& first) {
    video = avcodec_alloc_context3(codec);
    if (!video)
      return Failed("no memory for the encoder");
    video->width = first.width;
    video->height = first.height;
    video->time_base = TimeBaseOf(rate);
    video->framerate = AVRational{video->time_base.den, video->time_base.num};
    video->pix_fmt = EncoderPixels(codec, choice->pixels);
    video->gop_size = 12;
    if (choice->id == AV_CODEC_ID_PRORES)
      av_opt_set(video->priv_data, "profile", "standard", 0);  // ProRes 422
    if (choice->id == AV_CODEC_ID_MJPEG) {
      video->qmin = 2;
      video->qmax = 4;
    }
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
      video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int code = avcodec_open2(video, codec, nullptr);
    if (code < 0)
      return Failed(AvError(code, "the video encoder could not start"));
    videoStream = avformat_new_stream(format, nullptr);
    if (!videoStream)
      return Failed("no memory for the movie's stream");
    videoStream->time_base = video->time_base;
    avcodec_parameters_from_context(videoStream->codecpar, video);
    if ((!sound.empty() || soundExpected) && !StartAudio(clip))
      return false;
    code = avformat_write_header(format, nullptr);
    if (code < 0)
      return Failed(AvError(code, "the movie's header could not be written"));
    headerWritten = true;
    picture = av_frame_alloc();
    if (!picture)
      return Failed("no memory for a picture");
    picture->format = video->pix_fmt;
    picture->width = video->width;
    picture->height = video->height;
    if (av_frame_get_buffer(picture, 0) < 0)
      return Failed("no memory for a picture");
    return true;
  }

  // The soundtrack: PCM in a MOV, AAC in an MPEG-4.
  bool StartAudio(KWClip& clip) {
    const bool mp4 = IsMp4(clip.format->name);
    const AVCodec* encoder = avcodec_find_encoder(mp4 ? AV_CODEC_ID_AAC : AV_CODEC_ID_PCM_S16LE);
    if (!encoder)
      return Failed("no sound encoder for the movie format is installed");
    audio = avcodec_alloc_context3(encoder);
    if (!audio)
      return Failed("no memory for the sound encoder");
    channels = clip.audioChannels > 0 ? clip.audioChannels : 2;
    audio->sample_rate = clip.sampleRate > 0 ? clip.sampleRate : 44100;
    av_channel_layout_default(&audio->ch_layout, channels);
    audio->sample_fmt = mp4 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    audio->time_base = AVRational{1, audio->sample_rate};
    audio->bit_rate = mp4 ? 192000 : 0;
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
      audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int code = avcodec_open2(audio, encoder, nullptr);
    if (code < 0)
      return Failed(AvError(code, "the sound encoder could not start"));
    audioStream = avformat_new_stream(format, nullptr);
    if (!audioStream)
      return Failed("no memory for the movie's sound stream");
    audioStream->time_base = audio->time_base;
    avcodec_parameters_from_context(audioStream->codecpar, audio);
    return true;
  }

  bool Failed(std::string why) {
    error = std::move(why);
    failed = true;
    return false;
  }

  int32_t Add(KWClip& clip, const KWBitmap* bitmap, const KWTimeValue& time) override {
    if (failed)
      return 0;
    const AVPixelFormat source = BitmapPixels(bitmap->type);
    if (source == AV_PIX_FMT_NONE) {
      error = "the picture's depth cannot be written into a movie";
      return 0;
    }
    if (!headerWritten && !Start(clip, *bitmap))
      return 0;
    if (bitmap->width != video->width || bitmap->height != video->height) {
      error = "a movie's frames are all of one size";
      return 0;
    }
    sws = sws_getCachedContext(sws, bitmap->width, bitmap->height, source, video->width,
                               video->height, video->pix_fmt, SWS_BICUBIC, nullptr, nullptr,
                               nullptr);
    if (!sws || av_frame_make_writable(picture) < 0) {
      error = "the picture could not be converted";
      return 0;
    }
    const uint8_t* planes[1] = {bitmap->data};
    int strides[1] = {static_cast<int>(bitmap->rowBytes)};
    if (bitmap->type == kwBitmapRGBAFloat) {
      FloatToWords(*bitmap, words);
      planes[0] = reinterpret_cast<const uint8_t*>(words.data());
      strides[0] = bitmap->width * 8;
    }
    sws_scale(sws, planes, strides, 0, bitmap->height, picture->data, picture->linesize);
    // Frames are numbered from the clip's start.
    picture->pts = nextPts = std::max<int64_t>(
        nextPts, static_cast<int64_t>(std::llround(time.value)) - clip.startTime);
    ++nextPts;
    return Encode(video, videoStream, picture) ? 1 : 0;
  }

  bool Encode(AVCodecContext* encoder, AVStream* stream, AVFrame* frame) {
    int code = avcodec_send_frame(encoder, frame);
    if (code < 0)
      return Failed(AvError(code, "a frame could not be encoded"));
    while ((code = avcodec_receive_packet(encoder, packet)) >= 0) {
      // Every picture lasts one frame, the last one too, so the movie's length is whole.
      if (encoder == video && packet->duration <= 0)
        packet->duration = 1;
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      code = av_interleaved_write_frame(format, packet);
      if (code < 0)
        return Failed(AvError(code, "the movie could not be written"));
    }
    if (code != AVERROR(EAGAIN) && code != AVERROR_EOF)
      return Failed(AvError(code, "a frame could not be encoded"));
    return true;
  }

  bool WriteSound() {
    const int64_t total = static_cast<int64_t>(sound.size()) / channels;
    const int chunk = audio->frame_size > 0 ? audio->frame_size : 1024;
    AVFrame* frame = samples = av_frame_alloc();
    if (!frame)
      return Failed("no memory for the sound");
    for (int64_t at = 0; at < total; at += chunk) {
      const int count = static_cast<int>(std::min<int64_t>(chunk, total - at));
      av_frame_unref(frame);
      frame->format = audio->sample_fmt;
      frame->nb_samples = audio->frame_size > 0 ? audio->frame_size : count;
      frame->sample_rate = audio->sample_rate;
      av_channel_layout_copy(&frame->ch_layout, &audio->ch_layout);
      if (av_frame_get_buffer(frame, 0) < 0)
        return Failed("no memory for the sound");
      av_samples_set_silence(frame->data, 0, frame->nb_samples, channels, audio->sample_fmt);
      const int16_t* in = sound.data() + at * channels;
      if (audio->sample_fmt == AV_SAMPLE_FMT_S16) {
        std::memcpy(frame->data[0], in, static_cast<size_t>(count) * channels * 2);
      } else {
        for (int c = 0; c < channels; ++c) {
          float* out = reinterpret_cast<float*>(frame->data[c]);
          for (int i = 0; i < count; ++i)
            out[i] = static_cast<float>(in[i * channels + c]) / 32768.0f;
        }
      }
      frame->pts = at;
      if (!Encode(audio, audioStream, frame))
        return false;
    }
    return Encode(audio, audioStream, nullptr);
  }

  // Drains the encoders and writes the index; what was written stays a playable movie.
  bool Finish() {
    finished = true;
    bool ok = !failed;
    if (video && !Encode(video, videoStream, nullptr))
      ok = false;
    if (audio && !WriteSound())
      ok = false;
    const int code = av_write_trailer(format);
    if (code < 0) {
      error = AvError(code, "the movie's index could not be written");
      ok = false;
    }
    if (format->pb && avio_closep(&format->pb) < 0) {
      error = "the movie file could not be closed";
      ok = false;
    }
    return ok;
  }

  int32_t End(KWClip& /*clip*/) override {
    if (!headerWritten) {
      error = "the movie has no frame";
      return 0;
    }
    if (finished)
      return failed ? 0 : 1;
    return Finish() ? 1 : 0;
  }

  AVFormatContext* format = nullptr;
  const AVCodec* codec = nullptr;
  const CodecChoice* choice = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  SwsContext* sws = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* samples = nullptr;
  AVPacket* packet = nullptr;
  std::vector<uint16_t> words;
  double rate = 30.0;
  int32_t channels = 2;
  int64_t nextPts = 0;
  bool headerWritten = false;
  bool finished = false;
  bool failed = false;
};

// The largest frame count believed: a damaged header may claim anything.
constexpr int64_t kMaxFrames = 0x7fffffff;
constexpr double kMaxRate = 1000.0;

double RateOf(const AVStream* stream) {
  // The base rate first: the average counts the last frame's duration, which a file may lack.
  for (const AVRational r : {stream->r_frame_rate, stream->avg_frame_rate})
    if (r.num > 0 && r.den > 0) {
      const double rate = av_q2d(r);
      if (std::isfinite(rate) && rate > 0.0 && rate <= kMaxRate)
        return rate;
    }
  return 0.0;
}

struct MovieReader final : KWClipStream {
  ~MovieReader() override {
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
  }

  bool Open(const char* path, KWClip& clip, std::string* why) {
    int code = avformat_open_input(&format, path, nullptr, nullptr);
    if (code < 0)
      return Fail(AvError(code, "the movie could not be opened"), why);
    code = avformat_find_stream_info(format, nullptr);
    if (code < 0)
      return Fail(AvError(code, "the movie could not be read"), why);
    const AVCodec* codec = nullptr;
    index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec)
      return Fail("the movie has no picture this system decodes", why);
    stream = format->streams[index];
    decoder = avcodec_alloc_context3(codec);
    if (!decoder || avcodec_parameters_to_context(decoder, stream->codecpar) < 0 ||
        avcodec_open2(decoder, codec, nullptr) < 0)
      return Fail("the movie's pictures cannot be decoded", why);
    if (decoder->width <= 0 || decoder->height <= 0 || decoder->width > 65535 ||
        decoder->height > 65535)
      return Fail("the movie's picture size is damaged", why);
    rate = RateOf(stream);
    if (rate <= 0.0)
      return Fail("the movie's frame rate is damaged", why);
    int64_t frames = stream->nb_frames;
    if (frames <= 0 && stream->duration > 0 && stream->duration != AV_NOPTS_VALUE)
      frames = static_cast<int64_t>(std::llround(
          std::min(av_q2d(stream->time_base) * static_cast<double>(stream->duration) * rate,
                   static_cast<double>(kMaxFrames))));
    if (frames <= 0 && format->duration > 0)
      frames = static_cast<int64_t>(std::llround(
          std::min(static_cast<double>(format->duration) / AV_TIME_BASE * rate,
                   static_cast<double>(kMaxFrames))));
    start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (!frame || !packet)
      return Fail("no memory for the movie", why);
    clip.width = decoder->width;
    clip.height = decoder->height;
    clip.frameRate = rate;
    clip.mediaRate = rate;
    clip.frames = static_cast<int32_t>(std::clamp<int64_t>(frames, 0, kMaxFrames));
    return true;
  }

  static bool Fail(std::string text, std::string* why) {
    *why = std::move(text);
    return false;
  }

  // The frame index a decoded picture stands for.
  int64_t IndexOf(const AVFrame* decoded) const {
    const int64_t pts = decoded->best_effort_timestamp != AV_NOPTS_VALUE
                            ? decoded->best_effort_timestamp
                            : decoded->pts;
    if (pts == AV_NOPTS_VALUE)
      return next;
    return static_cast<int64_t>(
        std::llround(static_cast<double>(pts - start) * av_q2d(stream->time_base) * rate));
  }

  // Decodes pictures until the one of `frame` (or a later one) is in `frame`.
  bool DecodeTo(int64_t wanted) {
    for (;;) {
      int code = avcodec_receive_frame(decoder, frame);
      if (code >= 0) {
        const int64_t at = IndexOf(frame);
        next = at + 1;
        if (at >= wanted)
          return true;
        continue;
      }
      if (code == AVERROR_EOF)
        return false;
      if (code != AVERROR(EAGAIN))
        return false;
      code = av_read_frame(format, packet);
      if (code < 0) {
        avcodec_send_packet(decoder, nullptr);  // drain what is buffered
        continue;
      }
      if (packet->stream_index == index)
        avcodec_send_packet(decoder, packet);
      av_packet_unref(packet);
    }
  }

  int32_t Read(int32_t wanted, KWBitmap* bitmap) override {
    if (wanted < 0) {
      error = "no frame before the movie's start";
      return 0;
    }
    if (wanted != next) {
      const double seconds = wanted / rate;
      const int64_t ts = start + static_cast<int64_t>(seconds / av_q2d(stream->time_base));
      av_seek_frame(format, index, ts, AVSEEK_FLAG_BACKWARD);
      avcodec_flush_buffers(decoder);
      next = -1;
    }
    if (!DecodeTo(wanted)) {
      error = "the frame could not be decoded";
      return 0;
    }
    const AVPixelFormat target = BitmapPixels(bitmap->type);
    if (target == AV_PIX_FMT_NONE) {
      error = "the picture's depth cannot be read from a movie";
      return 0;
    }
    sws = sws_getCachedContext(sws, frame->width, frame->height,
                               static_cast<AVPixelFormat>(frame->format), bitmap->width,
                               bitmap->height, target, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws) {
      error = "the picture could not be converted";
      return 0;
    }
    if (bitmap->type != kwBitmapRGBAFloat) {
      uint8_t* planes[1] = {bitmap->data};
      int strides[1] = {static_cast<int>(bitmap->rowBytes)};
      sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
      return 1;
    }
    std::vector<uint16_t> words(static_cast<size_t>(bitmap->width) * bitmap->height * 4);
    uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(words.data())};
    int strides[1] = {bitmap->width * 8};
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
    for (int32_t y = 0; y < bitmap->height; ++y) {
      float* row = reinterpret_cast<float*>(bitmap->data + y * bitmap->rowBytes);
      const uint16_t* in = words.data() + static_cast<size_t>(y) * bitmap->width * 4;
      for (int32_t i = 0; i < bitmap->width * 4; ++i)
        row[i] = in[i] / 65535.0f;
    }
    return 1;
  }

  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  AVStream* stream = nullptr;
  SwsContext* sws = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int index = -1;
  double rate = 0.0;
  int64_t start = 0;
  int64_t next = 0;
};

}  // namespace

std::unique_ptr<KWClipStream> OpenMovieReaderKW(const char* path, KWClip* clip,
                                                std::string* error) {
  av_log_set_level(AV_LOG_QUIET);
  auto reader = std::make_unique<MovieReader>();
  if (!reader->Open(path, *clip, error))
    return nullptr;
  return reader;
}

std::unique_ptr<KWClipStream> CreateMovieWriterKW(KWClip* clip, std::string* error) {
  av_log_set_level(AV_LOG_QUIET);
  auto writer = std::make_unique<MovieWriter>();
  if (!writer->Create(*clip, error))
    return nullptr;
  return writer;
}

bool CanWriteMovieKW(const char* formatName) {
  const AVCodec* codec = nullptr;
  return ChooseCodec(formatName, &codec) != nullptr;
}
