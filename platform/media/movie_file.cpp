// Movie clips through FFmpeg: "MOV" (.mov) and "MPEG-4" (.mp4) written with the codecs the
// installed libavcodec encodes, and any movie libavformat reads opened as footage.

#include "platform/media/clip_stream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/kw/bitmap.h"
#include "platform/kw/processors.h"
#include "platform/media/clip.h"

namespace {

constexpr const char* kNoMemory = "there was not enough memory";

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

// FFmpeg's words for an error code; ours for a lack of memory, which says what to do about it
// where FFmpeg's ("Cannot allocate memory") sounds like a fault of the file.
std::string AvReason(int code) {
  if (code == AVERROR(ENOMEM))
    return kNoMemory;
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

std::string AvError(int code, const char* what) { return std::string(what) + ": " + AvReason(code); }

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

constexpr const char* kSoundTooLate =
    "the movie's sound came after its first frame without being announced before it";

// A movie being written. The caller's thread converts each picture into the encoder's layout
// (the bitmap is its caller's again once Add returns) and, where the caller gave it room
// (SetQueueBytes), hands it to an encoder thread of the writer's own through a short queue, so
// that the caller renders the next frame while the encoder takes this one; without room it
// encodes on the caller's thread. Either way the encoder gets the same pictures in the same
// order, so the packets are the same. The thread alone touches the encoder and the file while
// it runs; Finish joins it before the last packets, the sound and the index are written.
struct MovieWriter final : KWClipStream {
  ~MovieWriter() override {
    if (headerWritten && !finished)
      Finish();
    StopEncoderThread();
    Release();
  }

  void Release() {
    sws_freeContext(sws);
    sws = nullptr;
    av_frame_free(&picture);
    av_frame_free(&samples);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    av_buffer_pool_uninit(&pictures);  // its buffers go when the last picture holding one does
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
    TagColour(*video);
    if (choice->id == AV_CODEC_ID_PRORES)
      av_opt_set(video->priv_data, "profile", "standard", 0);  // ProRes 422
    if (choice->id == AV_CODEC_ID_MJPEG) {
      video->qmin = 2;
      video->qmax = 4;
    }
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
      video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Encoding is most of a movie frame's time, so the encoder runs on the processors renders
    // may use: as many threads as the codec chooses for them (ProRes encodes whole pictures
    // each on a thread, libx264 sizes its frame threads to the picture), or one thread when
    // the user keeps renders to one processor. Packets still come in the order the pictures
    // went in, up to a frame a thread later; Finish drains the last ones.
    video->thread_count = EncoderThreads(*video);
    video->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    int code = avcodec_open2(video, codec, nullptr);
    if (code < 0)
      return Failed(AvError(code, "the video encoder could not start"));
    videoStream = avformat_new_stream(format, nullptr);
    if (!videoStream)
      return Failed("no memory for the movie's stream");
    videoStream->time_base = video->time_base;
    avcodec_parameters_from_context(videoStream->codecpar, video);
    if ((HasSound() || soundExpected) && !StartAudio(clip))
      return false;
    code = avformat_write_header(format, nullptr);
    if (code < 0)
      return Failed(AvError(code, "the movie's header could not be written"));
    headerWritten = true;
    picture = av_frame_alloc();
    if (!picture || !NewPicture())
      return Failed("no memory for a picture");
    return true;
  }

  // The encoder's thread count: 0 for the codec's own choice. Each thread holds a picture of
  // its own while it works, so large pictures on many processors get fewer threads, keeping
  // what is held within kHeldPictureBytes.
  static int EncoderThreads(const AVCodecContext& encoder) {
    constexpr int64_t kHeldPictureBytes = int64_t{512} << 20;
    const int32_t processors = GetProcessorsInUseKW();
    const int64_t picture =
        std::max(av_image_get_buffer_size(encoder.pix_fmt, encoder.width, encoder.height, 1), 1);
    const int64_t fit = std::max<int64_t>(kHeldPictureBytes / picture, 1);
    if (processors <= 1 || fit <= 1)
      return 1;
    return processors <= fit ? 0 : static_cast<int>(fit);
  }

  // A buffer for the next picture, described as the encoder takes it. An encoder on several
  // threads still holds the pictures it is working on; the conversion overwrites the whole of
  // the new one, so nothing of the last one is copied into it. The buffers come from a pool,
  // so that one the encoder is done with is used again rather than allocated and faulted in.
  bool NewPicture() {
    constexpr int kAlign = 64;
    av_frame_unref(picture);
    picture->format = video->pix_fmt;
    picture->width = video->width;
    picture->height = video->height;
    picture->colorspace = video->colorspace;
    picture->color_range = video->color_range;
    picture->color_primaries = video->color_primaries;
    picture->color_trc = video->color_trc;
    const int size = av_image_get_buffer_size(video->pix_fmt, video->width, video->height, kAlign);
    // Room after the last plane, as av_frame_get_buffer leaves, for vector code reading
    // whole registers at a row's end.
    if (size <= 0 ||
        (!pictures && !(pictures = av_buffer_pool_init(size + 4 * kAlign, nullptr))) ||
        !(picture->buf[0] = av_buffer_pool_get(pictures)))
      return false;
    return av_image_fill_arrays(picture->data, picture->linesize, picture->buf[0]->data,
                                video->pix_fmt, video->width, video->height, kAlign) >= 0;
  }

  // The converter from `source` pixels into the encoder's, told the matrix and range the file
  // is tagged with (TagColour). Converting is the part of a frame no encoder thread takes, so
  // it is split over as many threads as renders may use; each thread converts whole rows, and
  // the pixels are the same on any number of them.
  bool MakeConverter(AVPixelFormat source) {
    if (sws && source == swsSource)
      return true;
    sws_freeContext(sws);
    swsSource = source;
    sws = sws_alloc_context();
    if (!sws)
      return false;
    av_opt_set_int(sws, "srcw", video->width, 0);
    av_opt_set_int(sws, "srch", video->height, 0);
    av_opt_set_pixel_fmt(sws, "src_format", source, 0);
    av_opt_set_int(sws, "dstw", video->width, 0);
    av_opt_set_int(sws, "dsth", video->height, 0);
    av_opt_set_pixel_fmt(sws, "dst_format", video->pix_fmt, 0);
    av_opt_set_int(sws, "sws_flags", SWS_BICUBIC, 0);
    av_opt_set_int(sws, "threads", GetProcessorsInUseKW(), 0);
    if (sws_init_context(sws, nullptr, nullptr) < 0) {
      sws_freeContext(sws);
      sws = nullptr;
      return false;
    }
    const int* matrix = sws_getCoefficients(video->colorspace);
    return sws_setColorspaceDetails(sws, matrix, 1, matrix,
                                    video->color_range == AVCOL_RANGE_JPEG ? 1 : 0, 0, 1 << 16,
                                    1 << 16) >= 0;
  }

  // What the pictures are converted to, said in the file so that readers convert them back
  // alike: RGB pixels are sRGB (BT.709 primaries); YUV is made with the matrix readers take for
  // untagged pictures of the size (BT.601 below 720 lines, BT.709 from there), in the layout's
  // range (full for the JPEG layouts).
  static void TagColour(AVCodecContext& encoder) {
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(encoder.pix_fmt);
    encoder.color_primaries = AVCOL_PRI_BT709;
    encoder.color_trc = AVCOL_TRC_BT709;
    if (layout && (layout->flags & AV_PIX_FMT_FLAG_RGB)) {
      encoder.colorspace = AVCOL_SPC_RGB;
      encoder.color_range = AVCOL_RANGE_JPEG;
      return;
    }
    encoder.colorspace = encoder.height < 720 ? AVCOL_SPC_SMPTE170M : AVCOL_SPC_BT709;
    const bool jpeg = encoder.pix_fmt == AV_PIX_FMT_YUVJ420P ||
                      encoder.pix_fmt == AV_PIX_FMT_YUVJ422P ||
                      encoder.pix_fmt == AV_PIX_FMT_YUVJ444P;
    encoder.color_range = jpeg ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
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

  // Marks the writer failed. The first reason is kept: what fails after it (the drain, the
  // index, the close of a file that could not be written) follows from it and says less.
  bool Failed(std::string why) {
    if (!failed)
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
    if (!MakeConverter(source) || (!av_frame_is_writable(picture) && !NewPicture())) {
      error = "the picture could not be converted";
      return 0;
    }
    // The bitmap as a picture the converter reads without copying it first: a buffer that
    // frees nothing, as the bitmap stays its caller's.
    const uint8_t* pixels = bitmap->data;
    int stride = static_cast<int>(bitmap->rowBytes);
    if (bitmap->type == kwBitmapRGBAFloat) {
      FloatToWords(*bitmap, words);
      pixels = reinterpret_cast<const uint8_t*>(words.data());
      stride = bitmap->width * 8;
    }
    AVFrame* in = av_frame_alloc();
    if (in) {
      in->buf[0] = av_buffer_create(const_cast<uint8_t*>(pixels),
                                    static_cast<size_t>(stride) * bitmap->height,
                                    [](void*, uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
      in->data[0] = const_cast<uint8_t*>(pixels);
      in->linesize[0] = stride;
      in->format = source;
      in->width = bitmap->width;
      in->height = bitmap->height;
    }
    const bool converted = in && in->buf[0] && sws_scale_frame(sws, picture, in) >= 0;
    av_frame_free(&in);
    if (!converted) {
      error = "the picture could not be converted";
      return 0;
    }
    // Frames are numbered from the clip's start.
    picture->pts = nextPts = std::max<int64_t>(
        nextPts, static_cast<int64_t>(std::llround(time.value)) - clip.startTime);
    ++nextPts;
    if (QueuedPictures() == 0) {
      StopEncoderThread();
      if (!TakeEncoderFailure())
        return 0;
      return Encode(video, videoStream, picture) ? 1 : 0;
    }
    return HandOver() ? 1 : 0;
  }

  void SetQueueBytes(uint64_t bytes) override { queueBytes = bytes; }

  // How many converted pictures may wait for the encoder thread: as many as the caller's room
  // holds, at most kMaxQueuedPictures (the encoder holds pictures of its own on its threads;
  // the queue only covers the time a frame's render and its encoding differ), 0 to encode on
  // the caller's thread.
  size_t QueuedPictures() const {
    constexpr size_t kMaxQueuedPictures = 2;
    const int size = av_image_get_buffer_size(video->pix_fmt, video->width, video->height, 1);
    if (size <= 0)
      return 0;
    return static_cast<size_t>(
        std::min<uint64_t>(queueBytes / static_cast<uint64_t>(size), kMaxQueuedPictures));
  }

  // Moves the converted picture to the encoder thread's queue, started at the first, waiting
  // while the queue is full; false, with the reason, once the thread has failed.
  bool HandOver() {
    AVFrame* frame = av_frame_alloc();
    if (!frame)
      return Failed("no memory for a picture");
    av_frame_move_ref(frame, picture);
    if (!queue.thread.joinable()) {
      queue.closing = false;
      try {
        queue.thread = std::thread([this] { EncodeQueued(); });
      } catch (const std::system_error&) {
        // No thread to be had: the picture is encoded here, as without room.
        const bool encoded = Encode(video, videoStream, frame);
        av_frame_free(&frame);
        return encoded;
      }
    }
    const size_t room = QueuedPictures();
    std::unique_lock<std::mutex> lock(queue.mutex);
    queue.changed.wait(lock, [&] { return queue.failed || queue.pictures.size() < room; });
    if (queue.failed) {
      lock.unlock();
      av_frame_free(&frame);
      return TakeEncoderFailure();
    }
    queue.pictures.push_back(frame);
    queue.changed.notify_all();
    return true;
  }

  // The encoder thread: encodes the queued pictures in order until it is told to stop and the
  // queue is empty, or a picture fails; the failure waits for the caller's next call.
  void EncodeQueued() {
    for (;;) {
      AVFrame* frame = nullptr;
      {
        std::unique_lock<std::mutex> lock(queue.mutex);
        queue.changed.wait(lock, [&] { return queue.closing || !queue.pictures.empty(); });
        if (queue.pictures.empty())
          return;
        frame = queue.pictures.front();
      }
      std::string why;
      const bool encoded = EncodeInto(video, videoStream, frame, &why);
      av_frame_free(&frame);
      std::lock_guard<std::mutex> lock(queue.mutex);
      queue.pictures.pop_front();
      if (!encoded) {
        queue.failed = true;
        queue.error = std::move(why);
        for (AVFrame* left : queue.pictures)
          av_frame_free(&left);
        queue.pictures.clear();
      }
      queue.changed.notify_all();
      if (!encoded)
        return;
    }
  }

  // Lets the encoder thread finish the queued pictures and joins it. Caller's thread.
  void StopEncoderThread() {
    if (!queue.thread.joinable())
      return;
    {
      std::lock_guard<std::mutex> lock(queue.mutex);
      queue.closing = true;
    }
    queue.changed.notify_all();
    queue.thread.join();
  }

  // False, with the encoder thread's reason as the writer's, when a queued picture failed.
  // Caller's thread.
  bool TakeEncoderFailure() {
    std::lock_guard<std::mutex> lock(queue.mutex);
    if (!queue.failed)
      return true;
    return Failed(queue.error);
  }

  bool Encode(AVCodecContext* encoder, AVStream* stream, AVFrame* frame) {
    std::string why;
    return EncodeInto(encoder, stream, frame, &why) || Failed(std::move(why));
  }

  // Encodes `frame` (null: drains the encoder) and writes the packets that come out; false
  // with the reason in `why`. Touches nothing the caller's thread reads while the encoder
  // thread runs it.
  bool EncodeInto(AVCodecContext* encoder, AVStream* stream, AVFrame* frame, std::string* why) {
    int code = avcodec_send_frame(encoder, frame);
    if (code < 0) {
      *why = AvError(code, "a frame could not be encoded");
      return false;
    }
    while ((code = avcodec_receive_packet(encoder, packet)) >= 0) {
      // Every picture lasts one frame, the last one too, so the movie's length is whole.
      if (encoder == video && packet->duration <= 0)
        packet->duration = 1;
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      code = av_interleaved_write_frame(format, packet);
      if (code < 0) {
        *why = AvError(code, "the movie could not be written");
        return false;
      }
    }
    if (code != AVERROR(EAGAIN) && code != AVERROR_EOF) {
      *why = AvError(code, "a frame could not be encoded");
      return false;
    }
    return true;
  }

  bool WriteSound() {
    const int64_t total = SoundFrames(channels);
    // One encoder frame of sound at a time: the sound may be drawn from its source as it goes.
    const int chunk = audio->frame_size > 0 ? audio->frame_size : 1024;
    AVFrame* frame = samples = av_frame_alloc();
    if (!frame)
      return Failed("no memory for the sound");
    std::vector<int16_t> run(static_cast<size_t>(chunk) * channels);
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
      if (!ReadSound(at, count, channels, run.data()))
        return Failed("the sound could not be made");
      const int16_t* in = run.data();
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
    StopEncoderThread();
    bool ok = TakeEncoderFailure() && !failed;
    if (video && !Encode(video, videoStream, nullptr))
      ok = false;
    if (audio && !WriteSound())
      ok = false;
    const int code = av_write_trailer(format);
    if (code < 0)
      ok = Failed(AvError(code, "the movie's index could not be written"));
    if (format->pb && avio_closep(&format->pb) < 0)
      ok = Failed("the movie file could not be closed");
    return ok;
  }

  int32_t End(KWClip& /*clip*/) override {
    // A header that could not be made keeps its reason: the movie has no frame because of it.
    if (!headerWritten) {
      Failed("the movie has no frame");
      return 0;
    }
    if (finished)
      return failed ? 0 : 1;
    if (!Finish())
      return 0;
    if (HasSound() && !audio) {
      error = kSoundTooLate;
      return 0;
    }
    return 1;
  }

  // A movie's sound track is made with its header, at the first frame.
  bool TakesSound() const override { return !headerWritten || audio != nullptr; }

  AVFormatContext* format = nullptr;
  const AVCodec* codec = nullptr;
  const CodecChoice* choice = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  SwsContext* sws = nullptr;
  AVPixelFormat swsSource = AV_PIX_FMT_NONE;  // what `sws` converts from
  AVFrame* picture = nullptr;
  AVBufferPool* pictures = nullptr;  // the buffers of `picture`
  AVFrame* samples = nullptr;
  AVPacket* packet = nullptr;
  std::vector<uint16_t> words;
  double rate = 30.0;
  int32_t channels = 2;
  int64_t nextPts = 0;
  bool headerWritten = false;
  bool finished = false;
  bool failed = false;
  // The bytes of converted pictures the caller lets wait for the encoder thread.
  uint64_t queueBytes = 0;
  // The pictures handed to the encoder thread, oldest first: guarded by `mutex`, as are the
  // flags and the thread's reason for a failure (its `error` and `failed` are the writer's,
  // which only the caller's thread reads).
  struct {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<AVFrame*> pictures;
    bool closing = false;
    bool failed = false;
    std::string error;
    std::thread thread;
  } queue;
};

// The largest frame count believed: a damaged header may claim anything.
constexpr int64_t kMaxFrames = 0x7fffffff;
constexpr double kMaxRate = 1000.0;

// a + b, held to the range of int64_t: a damaged file's times may be anything.
int64_t Sum(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum))
    return sum;
  return b > 0 ? INT64_MAX : INT64_MIN;
}

// a - b, likewise.
int64_t Difference(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference))
    return difference;
  return b < 0 ? INT64_MAX : INT64_MIN;
}

bool Plausible(AVRational rate) {
  if (rate.num <= 0 || rate.den <= 0)
    return false;
  const double value = av_q2d(rate);
  return std::isfinite(value) && value > 0.0 && value <= kMaxRate;
}

// The rate FFmpeg's own tools give the stream (the base rate, unless the header's is far off
// the pictures' average); the other rates where that one is implausible.
AVRational RateOf(AVFormatContext* format, AVStream* stream) {
  for (const AVRational rate :
       {av_guess_frame_rate(format, stream, nullptr), stream->avg_frame_rate, stream->r_frame_rate})
    if (Plausible(rate))
      return rate;
  return AVRational{0, 1};
}

// The range swscale is told a picture has: full for the JPEG layouts and what is tagged so.
int FullRange(const AVFrame* frame) {
  switch (frame->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P: return 1;
    default: return frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
  }
}

struct AvFreeDeleter {
  void operator()(uint8_t* bytes) const { av_free(bytes); }
};

// Some of FFmpeg's readers say that a file ended inside its data only in their log, and then
// end the stream as at the file's end (the Matroska reader's "File ended prematurely"). A
// reader listens for it while it reads: FFmpeg's log handler, set once for the process, marks
// the listeners of the reading context that says it, and goes on to FFmpeg's own handler.
// Any thread that reads through FFmpeg calls the handler; the listeners are guarded.
struct EarlyEndListener {
  const void* context;
  std::atomic<bool>* ended;
};

std::mutex gListenersMutex;
std::vector<EarlyEndListener> gListeners;

void LogHandler(void* context, int level, const char* text, va_list args) {
  if (context && text && level <= AV_LOG_ERROR && std::strstr(text, "ended prematurely")) {
    std::lock_guard<std::mutex> lock(gListenersMutex);
    for (const EarlyEndListener& listener : gListeners)
      if (listener.context == context)
        listener.ended->store(true, std::memory_order_relaxed);
  }
  av_log_default_callback(context, level, text, args);
}

// `*ended` becomes true when `context` says its file ended inside its data; one context a
// flag, replacing the flag's earlier one.
void ListenForEarlyEnd(const void* context, std::atomic<bool>* ended) {
  static std::once_flag installed;
  std::call_once(installed, [] { av_log_set_callback(&LogHandler); });
  std::lock_guard<std::mutex> lock(gListenersMutex);
  std::erase_if(gListeners, [&](const EarlyEndListener& l) { return l.ended == ended; });
  gListeners.push_back({context, ended});
}

void StopListening(const std::atomic<bool>* ended) {
  std::lock_guard<std::mutex> lock(gListenersMutex);
  std::erase_if(gListeners, [&](const EarlyEndListener& l) { return l.ended == ended; });
}

// A packet of a movie's pictures as a pass over the file's packets read it.
struct PacketSeen {
  int64_t pts;
  int64_t dts;
  int64_t duration;
};

// The packets kept from the end of such a pass: more than a decoder holds back (kMaxReorder,
// H.264's and HEVC's most), so that where the data stops the pictures shown around it are known.
constexpr size_t kPacketsKept = 64;
constexpr size_t kMaxReorder = 16;

// Whether an Ogg file whose last bytes are `tail` stops inside its last page, or after a page
// that does not end its stream (every logical stream ends with a page flagged so).
bool OggStopsEarly(const uint8_t* tail, size_t size) {
  size_t at = size;
  do {
    if (at-- == 0)
      return false;  // no page in sight: nothing to judge by
  } while (size - at < 4 || std::memcmp(tail + at, "OggS", 4) != 0);
  constexpr size_t kHeader = 27;
  if (size - at < kHeader)
    return true;
  const size_t segments = tail[at + 26];
  if (size - at < kHeader + segments)
    return true;
  size_t end = at + kHeader + segments;
  for (size_t i = 0; i < segments; ++i)
    end += tail[at + kHeader + i];
  if (end != size)
    return end > size;  // bytes after a whole page are none of a page's
  constexpr uint8_t kEndOfStream = 0x04;
  return (tail[at + 5] & kEndOfStream) == 0;
}

// How an MPEG program stream's packets from `at` in `tail` (its last bytes) end: 1 when the
// last goes on past the file's end (a pack header or a packet cut), 0 when they end with it, -1
// when `at` does not start a run of packets that reaches the end (bytes inside one's data).
int PacksFrom(const uint8_t* tail, size_t size, size_t at) {
  while (at < size) {
    if (size - at < 4)
      return 1;
    if (tail[at] != 0 || tail[at + 1] != 0 || tail[at + 2] != 1)
      return -1;
    const uint8_t code = tail[at + 3];
    if (code == 0xB9) {  // the program's end
      at += 4;
      continue;
    }
    if (code == 0xBA) {  // a pack header: MPEG-2's 14 bytes and its stuffing, MPEG-1's 12
      if (size - at < 5)
        return 1;
      if ((tail[at + 4] & 0xC0) == 0x40) {
        if (size - at < 14)
          return 1;
        at += 14 + (tail[at + 13] & 7);
      } else if ((tail[at + 4] & 0xF0) == 0x20) {
        at += 12;
      } else {
        return -1;
      }
      continue;
    }
    if (code < 0xBB)
      return -1;
    if (size - at < 6)
      return 1;
    at += 6 + (size_t{tail[at + 4]} << 8 | tail[at + 5]);
  }
  return at > size ? 1 : 0;
}

// Whether an MPEG program stream whose last bytes are `tail` stops inside its last pack or
// packet (its packs need not all have a header of their own): walked from the last place in
// the tail where a run of packets starts that reaches the end.
bool PackStopsEarly(const uint8_t* tail, size_t size) {
  for (size_t at = size >= 4 ? size - 4 : 0; at-- > 0;) {
    if (tail[at] != 0 || tail[at + 1] != 0 || tail[at + 2] != 1 || tail[at + 3] < 0xB9)
      continue;
    const int end = PacksFrom(tail, size, at);
    if (end >= 0)
      return end == 1;
  }
  return false;  // nothing to judge by
}

// Frame n of a movie is the picture shown at n / rate counted from the first picture: the
// last picture whose time, in frames and rounded to the nearest, is at or before n. A slot no
// picture falls in holds the one before; of pictures falling in one slot the last is shown.
// This is how FFmpeg's own frame-rate conversion (`-vf fps=`) picks them, so reads in any order
// and reads in order answer alike.
struct MovieReader final : KWClipStream {
  ~MovieReader() override {
    sws_freeContext(sws);
    av_frame_free(&shown);
    av_frame_free(&ahead);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    StopListening(&endedEarly);
  }

  // Opens the file into `format`, listening for its reader's word that it ends early.
  int OpenInput(const char* path) {
    format = avformat_alloc_context();
    if (!format)
      return AVERROR(ENOMEM);
    ListenForEarlyEnd(format, &endedEarly);
    return avformat_open_input(&format, path, nullptr, nullptr);
  }

  bool Open(const char* path, KWClip& clip, std::string* why) {
    file = path;
    int code = OpenInput(path);
    if (code < 0)
      return Fail(AvError(code, "the movie could not be opened"), why);
    code = avformat_find_stream_info(format, nullptr);
    if (code < 0)
      return Fail(AvError(code, "the movie could not be read"), why);
    const AVCodec* codec = nullptr;
    index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 && av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0)
      return Fail("a sound file, without pictures", why);
    if (index < 0 || !codec)
      return Fail("the movie has no picture this system decodes", why);
    stream = format->streams[index];
    timeBase = stream->time_base;
    // On as many threads as the processors; on one where memory is short for theirs.
    code = OpenDecoder(codec, 0);
    if (code == AVERROR(ENOMEM) || code == AVERROR(EAGAIN))
      code = OpenDecoder(codec, 1);
    if (code < 0)
      return Fail(CannotDecode(code), why);
    if (decoder->width <= 0 || decoder->height <= 0 || decoder->width > 65535 ||
        decoder->height > 65535)
      return Fail("the movie's picture size is damaged", why);
    rate = RateOf(format, stream);
    if (!Plausible(rate))
      return Fail("the movie's frame rate is damaged", why);
    shown = av_frame_alloc();
    ahead = av_frame_alloc();
    packet = av_packet_alloc();
    if (!shown || !ahead || !packet)
      return Fail(std::string("the movie could not be read: ").append(kNoMemory), why);
    int64_t first = AV_NOPTS_VALUE;
    int64_t last = AV_NOPTS_VALUE;
    int64_t end = AV_NOPTS_VALUE;
    if (!Scan(&first, &last, &end))
      return Fail("the movie holds no picture", why);
    // The first picture sets the clock; its time against the first packet's is the decoder's
    // delay, which the last packet's time needs as well. Where the packets were read, the
    // delay is the one of reading after a seek back to the start, as every later read does.
    if (!haveOrigin) {
      // Nothing was read yet: the first picture comes as a reading from the start gives it.
      if (!DecodeNext(ahead))
        return Fail(FirstPictureProblem(), why);
      origin = TimeOf(ahead);
      delay = Difference(origin, first);
    } else {
      Rewind(first);
      if (!DecodeNext(ahead))
        return Fail(FirstPictureProblem(), why);
      const int64_t sought = TimeOf(ahead);
      delay = Difference(sought, first);
      // Times that a seek changes (a raw MPEG stream's, made by its parser) are taken as a
      // reading from the start gives them: such a stream is opened afresh, never sought. A
      // program stream's seek may land a group of pictures late, which would count a group
      // too many: its delay is the one of reading from the start. A raw stream's comes a
      // picture late after the seek, and its last picture too, as FFmpeg's tools count it.
      if (sought != origin) {
        reopen = true;
        Rewind(first);
        if (!DecodeNext(ahead))
          return Fail(FirstPictureProblem(), why);
        if (IsProgramStream())
          delay = Difference(TimeOf(ahead), first);
      }
    }
    atStart = true;
    rewound = false;
    lastTime = origin;
    aheadSlot = 0;
    aheadValid = true;
    // Every slot up to the stream's end: the last picture's own duration counts, as the frame
    // rate conversion of FFmpeg's tools counts it. The end is a showing time already.
    lastSlot = SlotOf(Sum(last, delay));
    int64_t count = Sum(lastSlot, 1);
    if (end != AV_NOPTS_VALUE)
      count = std::max(count, SlotOf(end));
    frames = std::clamp<int64_t>(count, 1, kMaxFrames);
    FindDataEnd();
    NoteDataEnd(FindCut());
    clip.width = decoder->width;
    clip.height = decoder->height;
    clip.frameRate = av_q2d(rate);
    clip.mediaRate = clip.frameRate;
    clip.frames = static_cast<int32_t>(frames);
    return true;
  }

  // Makes `decoder` for the stream on `threads` threads (0: the codec's choice).
  int OpenDecoder(const AVCodec* codec, int threads) {
    avcodec_free_context(&decoder);
    decoder = avcodec_alloc_context3(codec);
    if (!decoder)
      return AVERROR(ENOMEM);
    const int code = avcodec_parameters_to_context(decoder, stream->codecpar);
    if (code < 0)
      return code;
    decoder->thread_count = threads;
    return avcodec_open2(decoder, codec, nullptr);
  }

  // Why the decoder could not be made: the file's fault unless memory ran out (the threads'
  // stacks too: pthread_create's EAGAIN).
  static std::string CannotDecode(int code) {
    std::string text = "the movie's pictures cannot be decoded";
    if (code == AVERROR(ENOMEM) || code == AVERROR(EAGAIN))
      text.append(": ").append(kNoMemory);
    return text;
  }

  std::string FirstPictureProblem() const {
    if (readError < 0 && readError != AVERROR_EOF)
      return AvError(readError, "the movie's first picture cannot be decoded");
    return "the movie's first picture cannot be decoded";
  }

  // Where the file's data stops short of what its index lists (a copy cut off with its index
  // whole): the slot of the first picture whose bytes are not all in the file.
  void FindDataEnd() {
    const int64_t size = format->pb ? avio_size(format->pb) : -1;
    if (size <= 0)
      return;
    int64_t missing = AV_NOPTS_VALUE;
    int firstMissing = -1;
    const int entries = avformat_index_get_entries_count(stream);
    for (int i = 0; i < entries; ++i) {
      const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
      if (!entry || (entry->flags & AVINDEX_DISCARD_FRAME) || entry->timestamp == AV_NOPTS_VALUE)
        continue;
      if (Sum(entry->pos, entry->size) > size) {
        missing = missing == AV_NOPTS_VALUE ? entry->timestamp
                                            : std::min(missing, entry->timestamp);
        if (firstMissing < 0)
          firstMissing = i;
      }
    }
    if (missing == AV_NOPTS_VALUE)
      return;
    // The index gives the decoding order's times: the first picture missing in that order
    // may come after pictures shown before it whose data is gone too (B-frames).
    int64_t lost = SlotOf(Sum(missing, delay));
    const std::deque<PacketSeen> before = PacketsBefore(firstMissing, size);
    if (!before.empty())
      lost = std::min(lost, FirstLostSlot(before, false));
    dataEnd = std::clamp<int64_t>(lost, 0, frames);
  }

  // The stream's packets read whole before index entry `entry` (the last kPacketsKept of them),
  // from a reading of the file of their own; none where it cannot be read so.
  std::deque<PacketSeen> PacketsBefore(int entry, int64_t size) const {
    std::deque<PacketSeen> seen;
    AVFormatContext* other = nullptr;
    if (avformat_open_input(&other, file.c_str(), nullptr, nullptr) < 0)
      return seen;
    const AVIndexEntry* from =
        index < static_cast<int>(other->nb_streams)
            ? avformat_index_get_entry(other->streams[index],
                                       std::max(0, entry - static_cast<int>(kPacketsKept)))
            : nullptr;
    AVPacket* read = av_packet_alloc();
    if (from && read &&
        av_seek_frame(other, index, from->timestamp, AVSEEK_FLAG_ANY | AVSEEK_FLAG_BACKWARD) >= 0) {
      for (unsigned i = 0; i < other->nb_streams; ++i)
        if (static_cast<int>(i) != index)
          other->streams[i]->discard = AVDISCARD_ALL;
      while (av_read_frame(other, read) >= 0) {
        const bool ours = read->stream_index == index;
        const bool whole = read->pos >= 0 && Sum(read->pos, read->size) <= size &&
                           !(read->flags & AV_PKT_FLAG_CORRUPT);
        if (ours && whole && !(read->flags & AV_PKT_FLAG_DISCARD))
          Remember(*read, &seen);
        av_packet_unref(read);
        if (ours && !whole)
          break;
      }
    }
    av_packet_free(&read);
    avformat_close_input(&other);
    return seen;
  }

  static void Remember(const AVPacket& read, std::deque<PacketSeen>* seen) {
    seen->push_back({read.pts, read.dts, read.duration});
    if (seen->size() > kPacketsKept)
      seen->pop_front();
  }

  // The decoder's delay in pictures: how many pictures decoded after one it may show before it.
  int64_t Reorder() const {
    return std::max({decoder->has_b_frames, stream->codecpar->video_delay, 0});
  }

  // The first frame whose picture the file no longer holds whole, from the stream's last packets
  // read, the last of them only in part when `lastLost`. Pictures are decoded in the file's
  // order and shown in their own, so one lost with the data after the cut may be shown before
  // pictures read whole, but before no more than kMaxReorder of them: a decoder holds no more
  // back. Where the packets carry the pictures' times, the first frame after those that no
  // picture read whole shows is the first lost (one a variable rate leaves empty there counts
  // as lost too). Where they carry only the decoding order (an AVI's), it is the place of the
  // first picture missing in that order, less the decoder's delay in pictures.
  int64_t FirstLostSlot(const std::deque<PacketSeen>& seen, bool lastLost) const {
    const size_t whole = seen.size() - (lastLost ? 1 : 0);
    const bool timed = std::all_of(seen.begin(), seen.end(),
                                   [](const PacketSeen& p) { return p.pts != AV_NOPTS_VALUE; });
    if (!timed) {
      const PacketSeen& last = seen.back();
      const int64_t order = last.dts != AV_NOPTS_VALUE ? last.dts : last.pts;
      if (order == AV_NOPTS_VALUE)
        return 0;
      const int64_t missing =
          lastLost ? order : Sum(order, last.duration > 0 ? last.duration : TimeOfSlots(1));
      return Difference(SlotOf(Sum(missing, delay)), Reorder());
    }
    std::vector<int64_t> slots;
    for (size_t i = 0; i < whole; ++i)
      slots.push_back(SlotOf(seen[i].pts));
    std::sort(slots.begin(), slots.end());
    size_t next = 0;
    int64_t slot = 0;
    if (slots.size() > kMaxReorder) {
      next = slots.size() - kMaxReorder;
      slot = Sum(slots[next - 1], 1);
    }
    for (; next < slots.size() && slots[next] <= slot; ++next)
      if (slots[next] == slot)
        slot = Sum(slot, 1);
    return slot;
  }

  // Where FFmpeg found the file ending inside its data as it read the packets, with no index
  // of the file's own left to place the loss (an AVI or a Matroska file cut short loses its
  // index, which ends it): the stream's last packet came cut (flagged corrupt), its reader
  // said so, an AVI's header counts frames past its last packet, the file stops inside its
  // last Ogg page or MPEG pack, or an MPEG program stream's last pictures have a gap. The
  // frames from the first picture not read whole are lost. True when it did.
  bool FindCut() {
    if (lastPackets.empty())
      return false;
    const bool fewer = EndsBeforeItsHeaderCount();
    const bool inside = StopsInsideItsData();
    int64_t gap = INT64_MAX;
    if (!lastCut && !fewer && !inside && !endedEarly.load(std::memory_order_relaxed) &&
        !(IsProgramStream() && GapAtEnd(&gap)))
      return false;
    // An MPEG program stream's pictures are pieced together from its packs without a word
    // when the last comes in part: the last picture of one cut short is taken as lost.
    const bool lastLost = lastCut || IsProgramStream();
    const int64_t lost = std::min(gap, FirstLostSlot(lastPackets, lastLost));
    dataEnd = std::clamp<int64_t>(std::min(lost, dataEnd), 0, frames);
    return true;
  }

  // Whether pictures are missing at the end of a stream whose file shows no sign of a cut (an
  // MPEG program stream cut between two packs): among the pictures shown last, those a decoder
  // may still hold back when the data stops, two are 1.75 times as far apart as the closest
  // two of the stream's end or more: a picture in between was lost (a film's pulldown shows
  // pictures for two fields or three, never that far apart). `*lost` gets the frame after the
  // earlier one. Only where every packet carries its picture's time: one without would look
  // like a lost one.
  bool GapAtEnd(int64_t* lost) const {
    std::vector<int64_t> times;
    for (const PacketSeen& p : lastPackets) {
      if (p.pts == AV_NOPTS_VALUE)
        return false;
      times.push_back(p.pts);
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    if (times.size() < 3)
      return false;
    int64_t step = INT64_MAX;
    for (size_t i = 1; i < times.size(); ++i)
      step = std::min(step, Difference(times[i], times[i - 1]));
    const size_t window = std::min<size_t>(times.size() - 1, static_cast<size_t>(Reorder()) + 1);
    const double far = 1.75 * static_cast<double>(step);
    for (size_t i = times.size() - window; i < times.size(); ++i)
      if (static_cast<double>(Difference(times[i], times[i - 1])) >= far) {
        *lost = Sum(SlotOf(times[i - 1]), 1);
        return true;
      }
    return false;
  }

  // Whether the pictures are all the file plays: no other stream of pictures or sound.
  bool OnlyStream() const {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      const AVMediaType type = format->streams[i]->codecpar->codec_type;
      const bool plays = type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
      if (static_cast<int>(i) != index && plays)
        return false;
    }
    return true;
  }

  // Whether an AVI file's packets stop before the frame count its header gives: a copy cut
  // between two packets. Its packets' times count its frames, dropped ones too (which the
  // reader passes over as empty chunks).
  bool EndsBeforeItsHeaderCount() const {
    if (std::string_view(format->iformat->name) != "avi" || stream->nb_frames <= 0 ||
        lastPackets.empty())
      return false;
    const PacketSeen& last = lastPackets.back();
    const int64_t order = last.dts != AV_NOPTS_VALUE ? last.dts : last.pts;
    return order != AV_NOPTS_VALUE &&
           Sum(order, std::max<int64_t>(last.duration, 1)) < stream->nb_frames;
  }

  bool IsProgramStream() const { return std::string_view(format->iformat->name) == "mpeg"; }

  // Whether the file stops inside its last Ogg page or MPEG pack, or an Ogg file before its
  // stream's end: FFmpeg's readers of these drop what is left of a page, or piece pictures
  // together across packs, and say nothing of it.
  bool StopsInsideItsData() const {
    const bool ogg = std::string_view(format->iformat->name) == "ogg";
    if (!ogg && !IsProgramStream())
      return false;
    AVIOContext* io = nullptr;
    if (avio_open(&io, file.c_str(), AVIO_FLAG_READ) < 0)
      return false;
    // An Ogg page holds at most 65,307 bytes.
    constexpr int64_t kTail = 65536;
    const int64_t size = avio_size(io);
    const int64_t from = std::max<int64_t>(0, size - kTail);
    std::vector<uint8_t> tail(static_cast<size_t>(size > 0 ? size - from : 0));
    const bool read = size > 0 && avio_seek(io, from, SEEK_SET) == from &&
                      avio_read(io, tail.data(), static_cast<int>(tail.size())) ==
                          static_cast<int>(tail.size());
    avio_closep(&io);
    if (!read)
      return false;
    return ogg ? OggStopsEarly(tail.data(), tail.size()) : PackStopsEarly(tail.data(), tail.size());
  }

  // The line saying where the data stops, when it stops before the clip's end. A file cut
  // where FFmpeg saw it keeps the length its header gives it, its lost frames failing, as a
  // file whose index places the loss keeps the index's; one whose header gives none is as
  // long as the frames it holds whole.
  void NoteDataEnd(bool cut) {
    const int64_t listed = cut ? HeaderFrames() : frames;
    if (cut && listed <= dataEnd)
      frames = std::max<int64_t>(dataEnd, 1);
    frames = std::max(frames, listed);
    if (dataEnd >= frames && !cut)
      return;
    note = "the file's data stops before frame " + std::to_string(dataEnd);
    if (listed > dataEnd)
      note += " of the " + std::to_string(listed) + (cut ? " its header lists" : " its index lists");
    else
      note += ", where the file ends";
  }

  // The frames the file's header says the stream holds; 0 when it says nothing (a length
  // guessed from the bit rate, or from the times of the last packets there are). The file's
  // own length is the pictures' only where nothing else plays in it: a Matroska file keeps
  // its length in its header but its tracks' lengths at its end, and sound may go on longer.
  int64_t HeaderFrames() const {
    if (stream->nb_frames > 0)
      return std::min<int64_t>(stream->nb_frames, kMaxFrames);
    if (format->duration <= 0 || format->duration == AV_NOPTS_VALUE ||
        format->duration_estimation_method != AVFMT_DURATION_FROM_STREAM || !OnlyStream())
      return 0;
    return std::clamp<int64_t>(av_rescale_q(format->duration, AV_TIME_BASE_Q, av_inv_q(rate)), 0,
                               kMaxFrames);
  }

  static bool Fail(std::string_view text, std::string* why) {
    why->assign(text);
    return false;
  }

  // The first and last picture times of the stream, as its packets carry them, and the time
  // its last picture ends (none when unknown): from its index where that lists every picture
  // (MOV, MPEG-4, AVI), else from one pass over the packets, read but not decoded past the
  // first picture, whose time (`origin`) is taken as reading from the start gives it: a seek
  // back may lose it (a raw MPEG stream's first packet's). False when there is none.
  bool Scan(int64_t* first, int64_t* last, int64_t* end) {
    const auto widen = [&](int64_t time) {
      if (time == AV_NOPTS_VALUE)
        return;
      *first = *first == AV_NOPTS_VALUE ? time : std::min(*first, time);
      *last = *last == AV_NOPTS_VALUE ? time : std::max(*last, time);
    };
    const auto reach = [&](int64_t time) {
      if (time != AV_NOPTS_VALUE)
        *end = *end == AV_NOPTS_VALUE ? time : std::max(*end, time);
    };
    // The stream's own length, unless it is a guess from the bit rate.
    if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE &&
        format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
      reach(Sum(stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0,
                stream->duration));
    const int entries = avformat_index_get_entries_count(stream);
    if (stream->nb_frames > 0 && entries >= stream->nb_frames) {
      for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        if (entry && !(entry->flags & AVINDEX_DISCARD_FRAME))
          widen(entry->timestamp);
      }
      if (*first != AV_NOPTS_VALUE) {
        indexed = true;
        return true;
      }
    }
    std::vector<AVDiscard> discards;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      discards.push_back(format->streams[i]->discard);
      if (static_cast<int>(i) != index)
        format->streams[i]->discard = AVDISCARD_ALL;
    }
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
        Remember(*packet, &lastPackets);
        // A packet the file ended inside comes flagged corrupt, the stream's last.
        lastCut = (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
      }
      if (packet->stream_index == index && packet->size > 0 &&
          !(packet->flags & AV_PKT_FLAG_DISCARD)) {
        const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        widen(time);
        if (packet->pts != AV_NOPTS_VALUE && packet->duration > 0)
          reach(Sum(packet->pts, packet->duration));
        if (!haveOrigin && avcodec_send_packet(decoder, packet) >= 0 &&
            avcodec_receive_frame(decoder, ahead) >= 0) {
          origin = TimeOf(ahead);
          haveOrigin = true;
        }
      }
      av_packet_unref(packet);
    }
    for (unsigned i = 0; i < format->nb_streams; ++i)
      format->streams[i]->discard = discards[i];
    if (!haveOrigin && *first != AV_NOPTS_VALUE) {
      // Fewer packets than the decoder holds back: what it gives when drained.
      avcodec_send_packet(decoder, nullptr);
      if (avcodec_receive_frame(decoder, ahead) >= 0) {
        origin = TimeOf(ahead);
        haveOrigin = true;
      }
    }
    return *first != AV_NOPTS_VALUE;
  }

  // The picture's time in the stream's time base; the frame after the last one's for a
  // picture without a time.
  int64_t TimeOf(const AVFrame* picture) const {
    const int64_t time = picture->best_effort_timestamp != AV_NOPTS_VALUE
                             ? picture->best_effort_timestamp
                             : picture->pts;
    if (time != AV_NOPTS_VALUE)
      return time;
    return lastTime == AV_NOPTS_VALUE ? 0 : Sum(lastTime, TimeOfSlots(1));
  }

  // The slot a time falls in, rounded to the nearest as FFmpeg's frame-rate conversion does.
  int64_t SlotOf(int64_t time) const {
    return av_rescale_q_rnd(Difference(time, origin), timeBase, av_inv_q(rate),
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
  }

  // The length of `slots` frames in the stream's time base.
  int64_t TimeOfSlots(int64_t slots) const {
    return av_rescale_q(slots, av_inv_q(rate), timeBase);
  }

  // The next picture into `picture`; false at the end or where the stream cannot go on.
  bool DecodeNext(AVFrame* picture) {
    for (;;) {
      int code = avcodec_receive_frame(decoder, picture);
      if (code >= 0)
        return true;
      if (code != AVERROR(EAGAIN)) {
        if (readError == 0)
          readError = code;
        return false;
      }
      code = av_read_frame(format, packet);
      if (code < 0) {
        if (readError == 0)
          readError = code;
        avcodec_send_packet(decoder, nullptr);  // drain what is buffered
        continue;
      }
      // An empty packet (a dropped frame of Theora, a placeholder of packed B-frames) would
      // tell the decoder the stream ended: it holds nothing to decode.
      // A damaged packet is passed over; one the decoder had no memory for ends the stream
      // here, rather than leave the pictures after it without their reference. In a file whose
      // index places each picture, the packet the file ends inside (flagged corrupt, reaching
      // the file's end) is not decoded: its picture is lost, and what is left of it upsets the
      // pictures an H.264 decoder still holds back for B-frames. Elsewhere the decoder takes
      // it as it always did: an MPEG-4 part 2 decoder sought to a keyframe before it gives the
      // B-frames after that keyframe only with it.
      const bool cutPart = indexed && (packet->flags & AV_PKT_FLAG_CORRUPT) && packet->pos >= 0 &&
                           format->pb && Sum(packet->pos, packet->size) >= avio_size(format->pb);
      if (packet->stream_index == index && packet->size > 0 && !cutPart &&
          avcodec_send_packet(decoder, packet) == AVERROR(ENOMEM)) {
        av_packet_unref(packet);
        readError = AVERROR(ENOMEM);
        return false;
      }
      av_packet_unref(packet);
    }
  }

  // Decodes on until `shown` is the last picture of a slot at or before `wanted` and `ahead`
  // the first of a later slot (or the stream has ended).
  void Advance(int64_t wanted) {
    for (;;) {
      if (!aheadValid) {
        if (ended || !DecodeNext(ahead)) {
          ended = true;
          return;
        }
        // The picture a reading from the start begins with, whatever time the seek back to
        // the start left it.
        lastTime = rewound ? origin : TimeOf(ahead);
        rewound = false;
        aheadSlot = SlotOf(lastTime);
        aheadValid = true;
      }
      if (aheadSlot > wanted)
        return;
      std::swap(shown, ahead);
      shownSlot = aheadSlot;
      shownValid = true;
      aheadValid = false;
    }
  }

  // Starts reading again at the keyframe at or before `time` (as the packets carry it).
  void SeekTo(int64_t time) {
    if (avformat_seek_file(format, index, INT64_MIN, time, time, 0) < 0 &&
        av_seek_frame(format, index, time, AVSEEK_FLAG_BACKWARD) < 0)
      av_seek_frame(format, index, 0, AVSEEK_FLAG_BYTE);
    avcodec_flush_buffers(decoder);
    shownValid = aheadValid = ended = rewound = false;
    lastTime = AV_NOPTS_VALUE;
    readError = 0;
  }

  void Rewind(int64_t first) {
    if (reopen) {
      Reopen();
      atStart = true;
      return;
    }
    SeekTo(first);
    atStart = rewound = true;
  }

  // Opens the file afresh: its first packets come with the times a reading from the start
  // gives them. Nothing more is read where it cannot be opened again.
  void Reopen() {
    avformat_close_input(&format);
    avcodec_flush_buffers(decoder);
    shownValid = aheadValid = rewound = false;
    lastTime = AV_NOPTS_VALUE;
    readError = 0;
    ended = OpenInput(file.c_str()) < 0 || avformat_find_stream_info(format, nullptr) < 0 ||
            index >= static_cast<int>(format->nb_streams);
    if (ended) {
      readError = AVERROR(EIO);
      return;
    }
    stream = format->streams[index];
    ended = av_cmp_q(stream->time_base, timeBase) != 0;
  }

  // Whether reading on from where the decoder is reaches `wanted` sooner than a seek: the
  // keyframe a seek would land on is not past the decoder's place.
  bool ReadOn(int64_t wanted) const {
    const bool onTrack = shownValid ? wanted >= shownSlot : atStart;
    if (!onTrack || reopen)
      return onTrack;
    if ((aheadValid && aheadSlot > wanted) || ended)
      return true;
    const int64_t place = aheadValid ? aheadSlot : shownValid ? shownSlot : 0;
    const int key = av_index_search_timestamp(
        stream, Difference(Sum(origin, TimeOfSlots(wanted)), delay), AVSEEK_FLAG_BACKWARD);
    if (const AVIndexEntry* entry = key >= 0 ? avformat_index_get_entry(stream, key) : nullptr)
      return SlotOf(Sum(entry->timestamp, delay)) <= place;
    // No index to ask: two seconds of pictures are decoded on rather than sought.
    return wanted - place <= static_cast<int64_t>(std::ceil(2.0 * av_q2d(rate)));
  }

  // Makes `shown` the picture of frame `wanted`.
  bool Position(int64_t wanted) {
    if (ReadOn(wanted)) {
      Advance(wanted);
      atStart = false;
      if (shownValid)
        return true;
    }
    // Seek to the pictures of the slot, then earlier by doubling steps while the keyframe
    // found shows a later slot (a keyframe shown after it is decoded, damaged timestamps).
    const int64_t start = Difference(origin, delay);
    const int64_t end = Sum(Sum(start, TimeOfSlots(wanted)), TimeOfSlots(1) / 2);
    const int64_t step = std::max<int64_t>(1, TimeOfSlots(16));
    for (int64_t back = 0;; back = back ? Sum(back, back) : step) {
      const bool fromStart = reopen || back > Difference(end, start) || back == INT64_MAX;
      if (fromStart)
        Rewind(start);
      else
        SeekTo(Difference(end, back));
      Advance(wanted);
      atStart = false;
      if (shownValid)
        return true;
      if (fromStart)
        return false;
    }
  }

  int32_t Read(int32_t wanted, KWBitmap* bitmap) override {
    if (wanted < 0) {
      error = "no frame before the movie's start";
      return 0;
    }
    if (wanted >= frames) {
      error = "no frame after the movie's end";
      return 0;
    }
    const AVPixelFormat target = BitmapPixels(bitmap->type);
    if (target == AV_PIX_FMT_NONE) {
      error = "the picture's depth cannot be read from a movie";
      return 0;
    }
    // Past where the file's data stops the frame is lost, whatever a decoder makes of what is
    // left of its picture (half a picture over grey) or shows instead (the last one held).
    if (wanted >= dataEnd) {
      error = "frame " + std::to_string(wanted) +
              " cannot be decoded: the file's data stops before it";
      return 0;
    }
    if (!Position(wanted)) {
      error = readError == AVERROR(ENOMEM) ? "frame " + std::to_string(wanted) +
                                                 " cannot be decoded: " + kNoMemory
                                           : std::string("the frame could not be decoded");
      return 0;
    }
    // Reading failed before the last picture its packets promised: the frame is lost, not the
    // last picture held.
    if (ended && wanted > shownSlot && readError != AVERROR_EOF &&
        (shownSlot < lastSlot || readError == AVERROR(ENOMEM))) {
      error = "frame " + std::to_string(wanted) + " cannot be decoded: " + AvReason(readError);
      return 0;
    }
    return Convert(*shown, target, bitmap) ? 1 : 0;
  }

  // A converter for the picture, told the picture's colour matrix and range.
  bool Prepare(const AVFrame& picture, AVPixelFormat target, const KWBitmap& bitmap) {
    const auto source = static_cast<AVPixelFormat>(picture.format);
    const int range = FullRange(&picture);
    if (sws && picture.width == from.width && picture.height == from.height &&
        source == from.format && picture.colorspace == from.colorspace &&
        range == from.range && bitmap.width == to.width && bitmap.height == to.height &&
        target == to.format)
      return true;
    sws_freeContext(sws);
    sws = sws_getContext(picture.width, picture.height, source, bitmap.width, bitmap.height,
                         target, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws)
      return false;
    // Untagged pictures are converted as swscale takes them by default (BT.601), as FFmpeg's
    // own tools do. Answers -1 for pictures that are not YUV, where there is nothing to set.
    const int* matrix = sws_getCoefficients(picture.colorspace);
    sws_setColorspaceDetails(sws, matrix, range, matrix, 1, 0, 1 << 16, 1 << 16);
    from = {picture.width, picture.height, source, picture.colorspace, range};
    to = {bitmap.width, bitmap.height, target, AVCOL_SPC_UNSPECIFIED, 1};
    return true;
  }

  bool Convert(const AVFrame& picture, AVPixelFormat target, KWBitmap* bitmap) {
    if (!Prepare(picture, target, *bitmap)) {
      error = "the picture could not be converted";
      return false;
    }
    const int64_t pixelBytes = target == AV_PIX_FMT_RGBA ? 4 : 8;
    const int64_t rowBytes = bitmap->width * pixelBytes;
    // swscale writes whole blocks of pixels, past the end of a row whose width is not a
    // multiple of them: past the bitmap at its last row. Rows of whole 64-pixel blocks (more
    // than the widest it writes), aligned as its vector code wants them, take the pixels
    // straight; others go through a padded copy.
    const bool straight = bitmap->type != kwBitmapRGBAFloat && bitmap->width % 64 == 0 &&
                          bitmap->rowBytes % 16 == 0 &&
                          reinterpret_cast<uintptr_t>(bitmap->data) % 16 == 0;
    if (straight) {
      uint8_t* planes[1] = {bitmap->data};
      int strides[1] = {static_cast<int>(bitmap->rowBytes)};
      sws_scale(sws, picture.data, picture.linesize, 0, picture.height, planes, strides);
      return true;
    }
    const int64_t stride = FFALIGN(rowBytes, 64) + 256;
    const size_t size = static_cast<size_t>(stride * bitmap->height + 256);
    if (paddedSize < size) {
      padded.reset(static_cast<uint8_t*>(av_malloc(size)));
      paddedSize = padded ? size : 0;
      if (!padded) {
        error = "no memory for the picture";
        return false;
      }
    }
    uint8_t* planes[1] = {padded.get()};
    int strides[1] = {static_cast<int>(stride)};
    sws_scale(sws, picture.data, picture.linesize, 0, picture.height, planes, strides);
    for (int32_t y = 0; y < bitmap->height; ++y) {
      const uint8_t* in = padded.get() + y * stride;
      uint8_t* out = bitmap->data + y * bitmap->rowBytes;
      if (bitmap->type != kwBitmapRGBAFloat) {
        std::memcpy(out, in, static_cast<size_t>(rowBytes));
        continue;
      }
      const auto* words = reinterpret_cast<const uint16_t*>(in);
      float* row = reinterpret_cast<float*>(out);
      for (int32_t i = 0; i < bitmap->width * 4; ++i)
        row[i] = words[i] / 65535.0f;
    }
    return true;
  }

  // A converter's ends, to know when it no longer fits.
  struct Layout {
    int width = 0;
    int height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    AVColorSpace colorspace = AVCOL_SPC_UNSPECIFIED;
    int range = 0;
  };

  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  AVStream* stream = nullptr;
  // The stream's time base, kept apart from the stream, which a reopening replaces.
  AVRational timeBase{1, 1};
  SwsContext* sws = nullptr;
  Layout from;
  Layout to;
  std::unique_ptr<uint8_t, AvFreeDeleter> padded;
  size_t paddedSize = 0;
  AVPacket* packet = nullptr;
  int index = -1;
  AVRational rate{0, 1};
  int64_t frames = 0;
  // The first picture's time, and how much later than its packet the decoder gives it.
  int64_t origin = 0;
  int64_t delay = 0;
  // The picture of the last frame read and, decoded after it, the first picture of a later
  // slot; the time of the last picture decoded.
  AVFrame* shown = nullptr;
  int64_t shownSlot = 0;
  bool shownValid = false;
  AVFrame* ahead = nullptr;
  int64_t aheadSlot = 0;
  bool aheadValid = false;
  int64_t lastTime = AV_NOPTS_VALUE;
  bool ended = false;
  // Nothing read since the stream was wound back to its start.
  bool atStart = false;
  // The first picture read from the start was decoded before any seek, into `origin`; the
  // stream was wound back to its start and its first picture is yet to come.
  bool haveOrigin = false;
  bool rewound = false;
  // The stream is read from its start, opened afresh, rather than sought.
  bool reopen = false;
  std::string file;
  // Why reading the packets stopped since the last seek (AVERROR_EOF at the file's end); 0
  // while they go on.
  int readError = 0;
  // The first frame whose picture the file's data no longer holds; `frames` when whole.
  int64_t dataEnd = INT64_MAX;
  // From the one pass over the packets: the stream's last packets, whether the last came cut
  // (flagged corrupt: the file ended inside it), and whether the file's reader said it ended
  // inside its data (set by FFmpeg's log handler on the reading thread).
  std::deque<PacketSeen> lastPackets;
  // The stream's index lists every picture, and the packets were not read through.
  bool indexed = false;
  bool lastCut = false;
  std::atomic<bool> endedEarly{false};
  // The slot of the last picture the packets carry.
  int64_t lastSlot = 0;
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
