#include "platform/media/audio_clip.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <numeric>
#include <system_error>
#include <vector>

#include "platform/media/audio_output.h"
#include "platform/media/sound_length.h"

namespace {

constexpr int32_t kPlaybackRate = 44100;
// Frames read from a file at a time.
constexpr int64_t kReadChunk = 16384;

uint32_t PackFrame(int16_t first, int16_t second) {
  return (static_cast<uint32_t>(static_cast<uint16_t>(first)) << 16) |
         static_cast<uint16_t>(second);
}

int32_t BytesOfSubtype(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return 1;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 2;
  }
}

std::string FormatName(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64: return "WAVE";
    case SF_FORMAT_AIFF: return "AIFF";
    case SF_FORMAT_FLAC: return "FLAC";
    default: break;
  }
  SF_FORMAT_INFO info{};
  info.format = format & SF_FORMAT_TYPEMASK;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name)
    return info.name;
  return "Sound";
}

// Packs `frames` interleaved frames of `channels` channels into playback frames: the first
// two channels, a single one doubled.
void PackShorts(const int16_t* in, int32_t channels, int64_t frames, uint32_t* out) {
  if (channels == 1) {
    for (int64_t k = 0; k < frames; ++k) out[k] = PackFrame(in[k], in[k]);
    return;
  }
  for (int64_t k = 0; k < frames; ++k) out[k] = PackFrame(in[k * channels], in[k * channels + 1]);
}

}  // namespace

struct KWAudioClip::Reader {
  std::string path;
  SNDFILE* file = nullptr;
  SF_INFO info{};
  // libsndfile's seek lands on the frame asked for; not so in an Ogg stream, where it lands
  // hundreds of frames off (Vorbis): there a seek decodes on from a known point instead.
  bool exactSeek = true;
  // Float sound, which libsndfile gives its 16-bit reads unscaled (1.0 becomes 1): read as
  // floats and scaled here.
  bool floats = false;
  // Where the data of a file cut short stops, where its bytes tell; -1 when whole, or when the
  // decoder stops there itself.
  int64_t dataEnd = -1;
  // The file frame the next read starts at without a seek; -1 when unknown.
  int64_t filePosition = -1;
  std::vector<int16_t> shorts;
  std::vector<float> floatSamples;
  std::vector<uint32_t> packed;
  // Why the last read failed.
  std::string error;

  // Conversion of a file of another rate: one converter whose state carries from one read to
  // the next, so that reads in small pieces give what one read of the whole range gives.
  SRC_STATE* converter = nullptr;
  // The playback frame the converter gives next, and the file frame it reads next (after the
  // pending input); meaningful once `positioned`.
  int64_t nextOut = 0;
  int64_t nextSource = 0;
  bool positioned = false;
  // Source frames read but not yet taken by the converter: `pending` from `pendingAt`.
  std::vector<float> in;
  int64_t pendingAt = 0;
  int64_t pending = 0;
  std::vector<float> out;

  ~Reader() {
    if (converter) src_delete(converter);
    if (file) sf_close(file);
  }
};

KWAudioClip::KWAudioClip() = default;
KWAudioClip::~KWAudioClip() = default;

namespace {

// More sample frames than any real sound holds (290 days at 44100 a second): a length beyond
// it is not the file's own.
constexpr int64_t kMaxFrames = int64_t{1} << 40;

// Back to the file's first frame: opened afresh where a seek is not exact.
bool Restart(KWAudioClip::Reader& r) {
  r.filePosition = -1;
  if (r.exactSeek) {
    if (sf_seek(r.file, 0, SEEK_SET) < 0) return false;
  } else {
    SF_INFO info{};
    SNDFILE* file = sf_open(r.path.c_str(), SFM_READ, &info);
    if (!file) return false;
    sf_close(r.file);
    r.file = file;
  }
  r.filePosition = 0;
  return true;
}

// A float sample at 16 bits, as sox reads it: full scale is 1.0, beyond it clips; NaN is
// silence.
int16_t FullScale(float value) {
  const float scaled = value * 32768.0f;
  if (scaled != scaled) return 0;
  if (scaled <= -32768.0f) return -32768;
  if (scaled >= 32767.0f) return 32767;
  return static_cast<int16_t>(std::lrint(scaled));
}

// Reads up to `want` frames from the file's position as interleaved 16-bit samples of its
// channels; the frames read, fewer than `want` before the end too. Never reads past where a cut file's data stops: what the decoder
// makes of a block the cut runs through is not the file's sound.
sf_count_t ReadShorts(KWAudioClip::Reader& r, int16_t* out, int64_t want) {
  if (r.dataEnd >= 0)
    want = r.filePosition < 0 ? 0 : std::min(want, r.dataEnd - r.filePosition);
  if (want <= 0) return 0;
  if (!r.floats) return sf_readf_short(r.file, out, want);
  // Floats a chunk at a time: a caller may ask for a whole file's frames.
  want = std::min(want, kReadChunk);
  const size_t samples = static_cast<size_t>(want * r.info.channels);
  if (r.floatSamples.size() < samples) r.floatSamples.resize(samples);
  const sf_count_t got = sf_readf_float(r.file, r.floatSamples.data(), want);
  for (int64_t k = 0; k < got * r.info.channels; ++k) out[k] = FullScale(r.floatSamples[k]);
  return got;
}

// The frames that decode from the start of the file, at most kMaxFrames; the file is left at
// its start. For files whose length libsndfile does not know (a truncated Ogg stream reports
// SF_COUNT_MAX), gives beyond any real one, or only estimates (an MPEG stream without a
// frame count).
int64_t CountDecodedFrames(KWAudioClip::Reader& r) {
  if (!Restart(r)) return 0;
  r.shorts.resize(static_cast<size_t>(kReadChunk * r.info.channels));
  int64_t frames = 0;
  while (frames < kMaxFrames) {
    const sf_count_t got = ReadShorts(r, r.shorts.data(), kReadChunk);
    if (got <= 0) break;
    frames += got;
    r.filePosition += got;
  }
  if (!Restart(r)) return 0;
  return std::min(frames, kMaxFrames);
}

// The most sample frames a byte of compressed sound is taken to hold before it decodes: 64
// to 1 of 16-bit stereo, beyond what any codec makes of sound but silence.
constexpr int64_t kFramesPerByte = 16;

// Whether every frame of the file's sound takes the same bytes, so that libsndfile's length
// is what the file's bytes hold.
bool FixedFrameSize(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG:
    case SF_FORMAT_MPEG: return false;
    default: break;
  }
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return true;
    default: return false;
  }
}

}  // namespace

int32_t OpenClipKW(KWAudioClip* clip) {
  if (!clip) return 0;
  CloseClipKW(clip);
  auto reader = std::make_unique<KWAudioClip::Reader>();
  reader->path = clip->path;
  clip->error.clear();
  reader->file = sf_open(clip->path.c_str(), SFM_READ, &reader->info);
  if (!reader->file) {
    clip->error = sf_strerror(nullptr);
    return 0;
  }
  SF_INFO& info = reader->info;
  reader->exactSeek = (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_OGG;
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  reader->floats = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
  // A file without frames, channels or a positive rate has no sound to place on a timeline.
  if (info.channels <= 0 || info.samplerate <= 0) {
    clip->error = "the sound file's channels or sample rate are damaged";
    return 0;
  }
  if (!info.seekable) {
    clip->error = "the sound file cannot be read from any place but its start";
    return 0;
  }
  const auto countDecoded = [&] {
    info.frames = CountDecodedFrames(*reader);
    if (info.frames > 0) return true;
    const char* why = sf_strerror(reader->file);
    clip->error = std::string("no sound decodes from the file") +
                  (why && *why && sf_error(reader->file) ? std::string(": ") + why : "");
    return false;
  };
  // A length libsndfile does not know is what decodes.
  bool decoded = false;
  if (info.frames > kMaxFrames) {
    if (!countDecoded()) return 0;
    decoded = true;
  }
  // A file cut inside its sound data keeps the length it claims: reading then stops at the cut
  // and says so, as it does in a cut FLAC file, rather than the file passing for a shorter,
  // whole sound. A length that is only a header's estimate is what decodes.
  const KWSoundExtent extent =
      SoundExtentKW(clip->path.c_str(), info.format, info.channels, info.frames);
  if (extent.estimated && !decoded) {
    if (!countDecoded()) return 0;
    decoded = true;
  }
  // What the bytes hold: the frames decoded or read from frames of a fixed size; compressed
  // sound holds what its header says up to what its bytes could hold.
  int64_t held = info.frames;
  if (!decoded && !FixedFrameSize(info.format)) {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(clip->path, error);
    held = error ? 0 : std::min<int64_t>(held, static_cast<int64_t>(bytes) * kFramesPerByte);
  }
  if (extent.whole >= 0) held = std::min(held, extent.whole);
  if (extent.claimed >= 0) {
    info.frames = std::max(info.frames, extent.claimed);
    reader->dataEnd = extent.whole;
  }
  if (info.frames <= 0) {
    clip->error = "the sound file holds no sound";
    return 0;
  }
  clip->sampleRate = info.samplerate;
  clip->channels = info.channels;
  clip->bytesPerSample = BytesOfSubtype(info.format);
  clip->lengthInFrames = info.frames;
  clip->heldFrames = std::min<int64_t>(held, info.frames);
  clip->frameRate = info.samplerate;
  clip->formatName = FormatName(info.format);
  clip->reader = std::move(reader);
  return 1;
}

std::string SoundFileProblemKW(const char* path) {
  if (!path) return "no file";
  SF_INFO info{};
  SNDFILE* file = sf_open(path, SFM_READ, &info);
  if (!file) return sf_strerror(nullptr);
  sf_close(file);
  return "a sound file, without pictures";
}

const std::vector<std::string>& GetSoundExtensionsKW() {
  static const std::vector<std::string> extensions = [] {
    std::vector<std::string> list;
    const auto add = [&list](const char* extension) {
      if (extension && *extension && std::find(list.begin(), list.end(), extension) == list.end())
        list.emplace_back(extension);
    };
    // The common kinds first (libsndfile's "simple" formats, which also name some containers'
    // usual extensions: "mp3", "ogg", "opus", "aifc"), then every kind it reads.
    const struct {
      int countCommand;
      int infoCommand;
    } lists[] = {{SFC_GET_SIMPLE_FORMAT_COUNT, SFC_GET_SIMPLE_FORMAT},
                 {SFC_GET_FORMAT_MAJOR_COUNT, SFC_GET_FORMAT_MAJOR}};
    for (const auto& which : lists) {
      int count = 0;
      sf_command(nullptr, which.countCommand, &count, sizeof count);
      for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, which.infoCommand, &info, sizeof info) != 0) continue;
        // A header-less file is read only with its rate, channels and encoding given.
        if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW) continue;
        add(info.extension);
      }
    }
    for (const char* other : {"aif", "aiff", "aifc", "snd", "mp2", "mp3", "ogg", "opus"})
      add(other);
    return list;
  }();
  return extensions;
}

void CloseClipKW(KWAudioClip* clip) {
  if (clip) clip->reader.reset();
}

bool IsClipOpenKW(const KWAudioClip* clip) { return clip && clip->reader; }

namespace {

int64_t SamplesOf(const KWAudioClip* clip, int64_t frames) {
  if (!clip || clip->sampleRate <= 0 || frames <= 0) return 0;
  // 64-bit: a long file at a high rate overflows 32 bits on the way.
  const long double samples = static_cast<long double>(frames) * kPlaybackRate / clip->sampleRate;
  return static_cast<int64_t>(samples);
}

}  // namespace

int64_t ClipSamplesKW(const KWAudioClip* clip) {
  return clip ? SamplesOf(clip, clip->lengthInFrames) : 0;
}

int64_t ClipHeldSamplesKW(const KWAudioClip* clip) {
  return clip ? SamplesOf(clip, clip->heldFrames) : 0;
}

namespace {

// Makes `frame` the next frame read. Where libsndfile's seek is not exact, the frames before
// it are decoded and dropped, from where the file stands when that is before it, else from the
// start: reads anywhere then give what one read from the start gives.
bool SeekSource(KWAudioClip::Reader& r, int64_t frame) {
  if (frame == r.filePosition) return true;
  if (r.exactSeek) {
    r.filePosition = -1;
    if (sf_seek(r.file, frame, SEEK_SET) < 0) return false;
    r.filePosition = frame;
    return true;
  }
  if ((r.filePosition < 0 || r.filePosition > frame) && !Restart(r)) return false;
  r.shorts.resize(static_cast<size_t>(kReadChunk * r.info.channels));
  while (r.filePosition < frame) {
    const int64_t want = std::min<int64_t>(kReadChunk, frame - r.filePosition);
    const sf_count_t got = ReadShorts(r, r.shorts.data(), want);
    if (got <= 0) {
      r.filePosition = -1;
      return false;
    }
    r.filePosition += got;
  }
  return true;
}

// The file's data stopped at `at` although it claims more frames.
std::string DataStops(KWAudioClip::Reader& r, int64_t at) {
  if (r.dataEnd >= 0) at = std::min(at, r.dataEnd);
  std::string text = "the sound file's data stops before frame " + std::to_string(at) + " of " +
                     std::to_string(r.info.frames);
  if (sf_error(r.file) != SF_ERR_NO_ERROR) text += std::string(": ") + sf_strerror(r.file);
  return text;
}

// Reads source frames [first, first + count) as playback frames; before the start and past
// the end is silence. 0, with the reason in `error`, when the data stops before the file's
// length.
int32_t ReadSource(KWAudioClip::Reader& r, int64_t first, uint32_t* out, int64_t count) {
  const int32_t channels = r.info.channels;
  if (first < 0) {
    const int64_t before = std::min(count, -first);
    std::fill(out, out + before, 0u);
    out += before;
    count -= before;
    first = 0;
  }
  int64_t done = 0;
  if (first < r.info.frames) {
    if (!SeekSource(r, first)) {
      std::fill(out, out + count, 0u);
      r.error = DataStops(r, first);
      return 0;
    }
    const int64_t available = std::min<int64_t>(count, r.info.frames - first);
    r.shorts.resize(static_cast<size_t>(kReadChunk * channels));
    while (done < available) {
      const int64_t want = std::min<int64_t>(kReadChunk, available - done);
      const sf_count_t got = ReadShorts(r, r.shorts.data(), want);
      if (got <= 0) break;
      PackShorts(r.shorts.data(), channels, got, out + done);
      done += got;
      r.filePosition += got;
    }
    if (done < available) {
      std::fill(out + done, out + count, 0u);
      r.error = DataStops(r, first + done);
      r.filePosition = -1;
      return 0;
    }
  }
  std::fill(out + done, out + count, 0u);
  return 1;
}

int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Source frames the converter is given ahead of the first frame asked for after a seek, so
// that its filter has its neighbours there: more than the half length of the fastest sinc
// filter, stretched as it is when the rate is lowered.
constexpr int64_t kWarmUp = 128;

// Starts the converter afresh so that it reaches playback frame `first` on the playback
// grid. The playback frame n lies at file frame n × rate / 44100: the converter starts at
// a file frame where that is whole, a multiple of rate / gcd, at least kWarmUp frames before.
bool PositionConverter(KWAudioClip::Reader& r, int64_t first) {
  const int64_t rate = r.info.samplerate;
  const int64_t common = std::gcd(rate, int64_t{kPlaybackRate});
  const int64_t periodSource = rate / common;
  const int64_t periodOut = kPlaybackRate / common;
  const int64_t warmUpOut = (kWarmUp * kPlaybackRate + rate - 1) / rate;
  const int64_t k = std::max<int64_t>(FloorDiv(first - warmUpOut, periodOut), 0);
  if (src_reset(r.converter) != 0) return false;
  r.nextOut = k * periodOut;
  r.nextSource = k * periodSource;
  r.pending = 0;
  r.pendingAt = 0;
  r.positioned = true;
  return true;
}

// The next `count` converted frames into `out` (null: dropped), in blocks of kReadChunk source
// frames.
bool PullConverted(KWAudioClip::Reader& r, uint32_t* out, int64_t count) {
  const double ratio = static_cast<double>(kPlaybackRate) / r.info.samplerate;
  r.out.resize(static_cast<size_t>(kReadChunk * 2));
  while (count > 0) {
    if (r.pending == 0) {
      r.packed.resize(static_cast<size_t>(kReadChunk));
      if (!ReadSource(r, r.nextSource, r.packed.data(), kReadChunk)) return false;
      r.in.resize(static_cast<size_t>(kReadChunk * 2));
      for (int64_t k = 0; k < kReadChunk; ++k) {
        r.in[k * 2] = static_cast<int16_t>(r.packed[k] >> 16) / 32768.0f;
        r.in[k * 2 + 1] = static_cast<int16_t>(r.packed[k] & 0xffff) / 32768.0f;
      }
      r.nextSource += kReadChunk;
      r.pendingAt = 0;
      r.pending = kReadChunk;
    }
    SRC_DATA data{};
    data.data_in = r.in.data() + r.pendingAt * 2;
    data.input_frames = static_cast<long>(r.pending);
    data.data_out = r.out.data();
    data.output_frames = static_cast<long>(std::min<int64_t>(count, kReadChunk));
    data.src_ratio = ratio;
    data.end_of_input = 0;
    if (src_process(r.converter, &data) != 0) return false;
    if (data.input_frames_used == 0 && data.output_frames_gen == 0) return false;
    r.pendingAt += data.input_frames_used;
    r.pending -= data.input_frames_used;
    const int64_t produced = data.output_frames_gen;
    if (out) {
      auto toShort = [](float v) {
        const float scaled = std::clamp(v * 32768.0f, -32768.0f, 32767.0f);
        return static_cast<int16_t>(std::lrint(scaled));
      };
      for (int64_t k = 0; k < produced; ++k)
        out[k] = PackFrame(toShort(r.out[k * 2]), toShort(r.out[k * 2 + 1]));
      out += produced;
    }
    count -= produced;
    r.nextOut += produced;
  }
  return true;
}

// `ok`, with the reader's reason given to the clip when it is 0.
int32_t Noted(KWAudioClip* clip, int32_t ok) {
  if (!ok) clip->error = clip->reader->error;
  return ok;
}

}  // namespace

int32_t GetAudioFramesKW(KWAudioClip* clip, int64_t first, uint32_t* out, int64_t count) {
  if (!IsClipOpenKW(clip) || !out || count < 0) return 0;
  if (count == 0) return 1;
  KWAudioClip::Reader& r = *clip->reader;
  if (r.info.samplerate == kPlaybackRate) return Noted(clip, ReadSource(r, first, out, count));

  // Another rate. Before the file's start is silence, as is what lies well past its end
  // (beyond the filter's ringing).
  if (first < 0) {
    const int64_t before = std::min(count, -first);
    std::fill(out, out + before, 0u);
    if (before == count) return 1;
    return GetAudioFramesKW(clip, 0, out + before, count - before);
  }
  const int64_t end = ClipSamplesKW(clip) + 4 * kWarmUp * kPlaybackRate / r.info.samplerate;
  if (first >= end) {
    std::fill(out, out + count, 0u);
    return 1;
  }
  if (!r.converter) {
    int error = 0;
    r.converter = src_new(SRC_SINC_FASTEST, 2, &error);
    if (!r.converter) {
      clip->error = src_strerror(error);
      return 0;
    }
  }
  // A read that goes on from the last one continues its conversion; any other starts afresh
  // a little before and drops the frames up to `first`.
  bool ok = true;
  r.error = "the sound could not be converted to 44100 frames a second";
  if (!r.positioned || first < r.nextOut || first - r.nextOut > kReadChunk)
    ok = PositionConverter(r, first);
  ok = ok && PullConverted(r, nullptr, first - r.nextOut) && PullConverted(r, out, count);
  if (!ok) r.positioned = false;
  return Noted(clip, ok ? 1 : 0);
}

int32_t GetClipFramesKW(KWAudioClip* clip, int64_t first, uint32_t* out, int64_t count) {
  if (!IsClipOpenKW(clip) || !out || count < 0) return 0;
  return Noted(clip, ReadSource(*clip->reader, first, out, count));
}

int32_t GetClipShortsKW(KWAudioClip* clip, int64_t first, int16_t* out, int64_t count) {
  if (!IsClipOpenKW(clip) || !out || count < 0) return 0;
  KWAudioClip::Reader& r = *clip->reader;
  const int32_t channels = r.info.channels;
  int64_t done = 0;
  if (first >= 0 && first < r.info.frames) {
    if (!SeekSource(r, first)) {
      std::fill(out, out + 2 * count, int16_t{0});
      r.error = DataStops(r, first);
      return Noted(clip, 0);
    }
    const int64_t available = std::min<int64_t>(count, r.info.frames - first);
    if (channels == 2) {
      // Straight into the caller's pairs: no second pass over the samples.
      while (done < available) {
        const sf_count_t got = ReadShorts(r, out + 2 * done, available - done);
        if (got <= 0) break;
        done += got;
        r.filePosition += got;
      }
    } else {
      r.shorts.resize(static_cast<size_t>(kReadChunk * channels));
      while (done < available) {
        const int64_t want = std::min<int64_t>(kReadChunk, available - done);
        const sf_count_t got = ReadShorts(r, r.shorts.data(), want);
        if (got <= 0) break;
        for (sf_count_t k = 0; k < got; ++k) {
          const int16_t* frame = r.shorts.data() + k * channels;
          out[2 * (done + k)] = frame[0];
          out[2 * (done + k) + 1] = channels == 1 ? frame[0] : frame[1];
        }
        done += got;
        r.filePosition += got;
      }
    }
    if (done < available) {
      std::fill(out + 2 * done, out + 2 * count, int16_t{0});
      r.error = DataStops(r, first + done);
      r.filePosition = -1;
      return Noted(clip, 0);
    }
  }
  std::fill(out + 2 * done, out + 2 * count, int16_t{0});
  return 1;
}

int32_t GetAudioKW(KWAudioClip* clip, const KWTimeValue& time, KWAudioBuffer* buffer) {
  if (!buffer || !(time.rate > 0.0) || !std::isfinite(time.value)) return 0;
  const double first = std::floor(time.value * kPlaybackRate / time.rate);
  if (!(std::fabs(first) < 9.0e18)) return 0;
  return GetAudioFramesKW(clip, static_cast<int64_t>(first), buffer->frames.data(),
                          buffer->Length());
}

struct KWAudioWriter::File {
  // Null for a writer into memory.
  SNDFILE* file = nullptr;
  SRC_STATE* converter = nullptr;
  std::vector<int16_t> shorts;
  std::vector<float> in;
  std::vector<float> out;
  bool failed = false;

  ~File() {
    if (converter) src_delete(converter);
    if (file) sf_close(file);
  }
};

KWAudioWriter::KWAudioWriter() = default;
KWAudioWriter::~KWAudioWriter() = default;

std::unique_ptr<KWAudioWriter> CreateClipKW(const KWClip* clip) {
  if (!clip || !clip->format || !(GetImportPropertiesKW(clip->format) & kwFormatSound) ||
      clip->outputFile.empty())
    return nullptr;
  auto writer = std::make_unique<KWAudioWriter>();
  writer->frameRate = clip->frameRate > 0.0 && std::isfinite(clip->frameRate) ? clip->frameRate
                                                                              : 30.0;
  writer->sampleRate = clip->sampleRate > 0 ? clip->sampleRate : kPlaybackRate;
  writer->channels = clip->audioChannels == 1 ? 1 : 2;
  auto file = std::make_unique<KWAudioWriter::File>();
  SF_INFO info{};
  info.samplerate = writer->sampleRate;
  info.channels = writer->channels;
  info.format = clip->format->soundFormat | SF_FORMAT_PCM_16;
  if (!sf_format_check(&info)) return nullptr;
  file->file = sf_open(clip->outputFile.c_str(), SFM_WRITE, &info);
  if (!file->file) return nullptr;
  if (writer->sampleRate != kPlaybackRate) {
    int error = 0;
    file->converter = src_new(SRC_SINC_FASTEST, writer->channels, &error);
    if (!file->converter) return nullptr;
  }
  writer->file = std::move(file);
  return writer;
}

std::unique_ptr<KWAudioWriter> CreateAudioMemoryKW(double frameRate, int32_t sampleRate,
                                                   int32_t channels) {
  if (sampleRate <= 0) return nullptr;
  auto writer = std::make_unique<KWAudioWriter>();
  writer->frameRate = frameRate > 0.0 && std::isfinite(frameRate) ? frameRate : 30.0;
  writer->sampleRate = sampleRate;
  writer->channels = channels == 1 ? 1 : 2;
  auto file = std::make_unique<KWAudioWriter::File>();
  if (sampleRate != kPlaybackRate) {
    int error = 0;
    file->converter = src_new(SRC_SINC_FASTEST, writer->channels, &error);
    if (!file->converter) return nullptr;
  }
  writer->file = std::move(file);
  return writer;
}

namespace {

int32_t WriteShorts(KWAudioWriter* writer, const int16_t* shorts, int64_t frames) {
  if (!writer->file->file) {
    try {
      writer->samples.insert(writer->samples.end(), shorts, shorts + frames * writer->channels);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    return 1;
  }
  return sf_writef_short(writer->file->file, shorts, frames) == frames ? 1 : 0;
}

int32_t Convert(KWAudioWriter* writer, const float* in, int64_t frames, bool end) {
  KWAudioWriter::File& f = *writer->file;
  const int32_t channels = writer->channels;
  const double ratio = static_cast<double>(writer->sampleRate) / kPlaybackRate;
  f.out.resize(static_cast<size_t>((frames * ratio + 64) * channels));
  SRC_DATA data{};
  data.data_in = in;
  data.input_frames = static_cast<long>(frames);
  data.src_ratio = ratio;
  data.end_of_input = end ? 1 : 0;
  do {
    data.data_out = f.out.data();
    data.output_frames = static_cast<long>(f.out.size() / channels);
    if (src_process(f.converter, &data) != 0) return 0;
    f.shorts.resize(static_cast<size_t>(data.output_frames_gen * channels));
    src_float_to_short_array(f.out.data(), f.shorts.data(),
                             static_cast<int>(data.output_frames_gen * channels));
    if (data.output_frames_gen > 0 && !WriteShorts(writer, f.shorts.data(), data.output_frames_gen))
      return 0;
    data.data_in += data.input_frames_used * channels;
    data.input_frames -= data.input_frames_used;
  } while (data.input_frames > 0 || (end && data.output_frames_gen > 0));
  return 1;
}

}  // namespace

int32_t AddAudioKW(KWAudioWriter* writer, const uint32_t* frames, int64_t count) {
  if (!writer || !writer->file || writer->file->failed || (count > 0 && !frames)) return 0;
  if (count <= 0) return 1;
  KWAudioWriter::File& f = *writer->file;
  const int32_t channels = writer->channels;
  // Larger runs than for reading: each is one write of the file. Frames written as they are
  // go in runs of 1 MiB of samples, which the file system takes at the rate of one whole
  // write; frames converted keep the converter's runs.
  constexpr int64_t kWriteChunk = 4 * kReadChunk;
  constexpr int64_t kPlainWriteChunk = 16 * kReadChunk;
  const int64_t chunk = f.converter ? kWriteChunk : kPlainWriteChunk;
  for (int64_t done = 0; done < count;) {
    const int64_t run = std::min<int64_t>(chunk, count - done);
    f.shorts.resize(static_cast<size_t>(run * channels));
    if (channels == 2 && std::endian::native == std::endian::little) {
      // The first channel is the high half: swapping the halves gives the file's order in
      // memory, a plain loop the compiler vectorises.
      int16_t* out = f.shorts.data();
      const uint32_t* in = frames + done;
      for (int64_t k = 0; k < run; ++k) {
        const uint32_t swapped = (in[k] << 16) | (in[k] >> 16);
        std::memcpy(out + 2 * k, &swapped, sizeof swapped);
      }
    } else {
      for (int64_t k = 0; k < run; ++k) {
        const uint32_t v = frames[done + k];
        f.shorts[k * channels] = static_cast<int16_t>(v >> 16);
        if (channels == 2) f.shorts[k * 2 + 1] = static_cast<int16_t>(v & 0xffff);
      }
    }
    int32_t ok = 0;
    if (!f.converter) {
      ok = WriteShorts(writer, f.shorts.data(), run);
    } else {
      f.in.resize(f.shorts.size());
      src_short_to_float_array(f.shorts.data(), f.in.data(), static_cast<int>(f.shorts.size()));
      ok = Convert(writer, f.in.data(), run, false);
    }
    if (!ok) {
      f.failed = true;
      return 0;
    }
    done += run;
  }
  return 1;
}

int32_t CloseOutputClipKW(KWAudioWriter* writer) {
  if (!writer || !writer->file) return 0;
  KWAudioWriter::File& f = *writer->file;
  bool ok = !f.failed;
  if (ok && f.converter) {
    const float none[2] = {0.0f, 0.0f};
    ok = Convert(writer, none, 0, true) != 0;
  }
  const int closed = f.file ? sf_close(f.file) : 0;
  f.file = nullptr;
  writer->file.reset();
  return ok && closed == 0 ? 1 : 0;
}
