#include "platform/media/audio_clip.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/media/audio_output.h"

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
  SNDFILE* file = nullptr;
  SF_INFO info{};
  std::vector<int16_t> shorts;
  std::vector<float> in;
  std::vector<float> out;

  ~Reader() {
    if (file) sf_close(file);
  }
};

KWAudioClip::KWAudioClip() = default;
KWAudioClip::~KWAudioClip() = default;

int32_t OpenClipKW(KWAudioClip* clip) {
  if (!clip) return 0;
  CloseClipKW(clip);
  auto reader = std::make_unique<KWAudioClip::Reader>();
  reader->file = sf_open(clip->path.c_str(), SFM_READ, &reader->info);
  if (!reader->file) return 0;
  const SF_INFO& info = reader->info;
  // A file without frames, channels or a positive rate has no sound to place on a timeline.
  if (info.frames <= 0 || info.channels <= 0 || info.samplerate <= 0 || !info.seekable)
    return 0;
  clip->sampleRate = info.samplerate;
  clip->channels = info.channels;
  clip->bytesPerSample = BytesOfSubtype(info.format);
  clip->lengthInFrames = info.frames;
  clip->frameRate = info.samplerate;
  clip->formatName = FormatName(info.format);
  clip->reader = std::move(reader);
  return 1;
}

void CloseClipKW(KWAudioClip* clip) {
  if (clip) clip->reader.reset();
}

bool IsClipOpenKW(const KWAudioClip* clip) { return clip && clip->reader; }

int64_t ClipSamplesKW(const KWAudioClip* clip) {
  if (!clip || clip->sampleRate <= 0 || clip->lengthInFrames <= 0) return 0;
  // 64-bit: a long file at a high rate overflows 32 bits on the way.
  const long double samples =
      static_cast<long double>(clip->lengthInFrames) * kPlaybackRate / clip->sampleRate;
  return static_cast<int64_t>(samples);
}

namespace {

// Reads source frames [first, first + count) as playback frames; past the end is silence.
int32_t ReadSource(KWAudioClip::Reader& r, int64_t first, uint32_t* out, int64_t count) {
  const int32_t channels = r.info.channels;
  int64_t done = 0;
  if (first < r.info.frames && first >= 0) {
    if (sf_seek(r.file, first, SEEK_SET) < 0) return 0;
    const int64_t available = std::min<int64_t>(count, r.info.frames - first);
    r.shorts.resize(static_cast<size_t>(kReadChunk * channels));
    while (done < available) {
      const int64_t want = std::min<int64_t>(kReadChunk, available - done);
      const sf_count_t got = sf_readf_short(r.file, r.shorts.data(), want);
      if (got <= 0) break;
      PackShorts(r.shorts.data(), channels, got, out + done);
      done += got;
    }
  }
  std::fill(out + done, out + count, 0u);
  return 1;
}

}  // namespace

int32_t GetAudioFramesKW(KWAudioClip* clip, int64_t first, uint32_t* out, int64_t count) {
  if (!IsClipOpenKW(clip) || !out || count < 0) return 0;
  if (count == 0) return 1;
  KWAudioClip::Reader& r = *clip->reader;
  const int32_t rate = r.info.samplerate;
  if (rate == kPlaybackRate) return ReadSource(r, first, out, count);

  // Another rate: the source frames that cover the range, converted through libsamplerate.
  // Each call converts on its own, with a few source frames of margin either side so that
  // the filter has its neighbours at the borders.
  const double ratio = static_cast<double>(kPlaybackRate) / rate;
  constexpr int64_t kMargin = 64;
  const int64_t sourceFirst = static_cast<int64_t>(std::floor(first / ratio));
  const int64_t lead = std::min<int64_t>(kMargin, std::max<int64_t>(sourceFirst, 0));
  const int64_t sourceCount = static_cast<int64_t>(std::ceil(count / ratio)) + lead + 2 * kMargin;
  std::vector<uint32_t> source(static_cast<size_t>(sourceCount));
  if (!ReadSource(r, sourceFirst - lead, source.data(), sourceCount)) return 0;

  r.in.resize(static_cast<size_t>(sourceCount * 2));
  for (int64_t k = 0; k < sourceCount; ++k) {
    r.in[k * 2] = static_cast<int16_t>(source[k] >> 16) / 32768.0f;
    r.in[k * 2 + 1] = static_cast<int16_t>(source[k] & 0xffff) / 32768.0f;
  }
  // The converted lead is dropped: the output starts at the first frame asked for (within the
  // rounding of sourceFirst).
  const int64_t leadOut = static_cast<int64_t>(std::llround(lead * ratio));
  const int64_t outCount = count + leadOut + 4;
  r.out.assign(static_cast<size_t>(outCount * 2), 0.0f);
  SRC_DATA data{};
  data.data_in = r.in.data();
  data.input_frames = static_cast<long>(sourceCount);
  data.data_out = r.out.data();
  data.output_frames = static_cast<long>(outCount);
  data.src_ratio = ratio;
  data.end_of_input = 1;
  if (src_simple(&data, SRC_SINC_FASTEST, 2) != 0) return 0;
  const int64_t produced = data.output_frames_gen;
  for (int64_t k = 0; k < count; ++k) {
    const int64_t at = k + leadOut;
    if (at >= produced) {
      out[k] = 0;
      continue;
    }
    auto toShort = [](float v) {
      const float scaled = std::clamp(v * 32768.0f, -32768.0f, 32767.0f);
      return static_cast<int16_t>(std::lrint(scaled));
    };
    out[k] = PackFrame(toShort(r.out[at * 2]), toShort(r.out[at * 2 + 1]));
  }
  return 1;
}

int32_t GetClipFramesKW(KWAudioClip* clip, int64_t first, uint32_t* out, int64_t count) {
  if (!IsClipOpenKW(clip) || !out || count < 0) return 0;
  return ReadSource(*clip->reader, first, out, count);
}

int32_t GetClipShortsKW(KWAudioClip* clip, int64_t first, int16_t* out, int64_t count) {
  if (!IsClipOpenKW(clip) || !out || count < 0) return 0;
  KWAudioClip::Reader& r = *clip->reader;
  const int32_t channels = r.info.channels;
  int64_t done = 0;
  if (first >= 0 && first < r.info.frames) {
    if (sf_seek(r.file, first, SEEK_SET) < 0) return 0;
    const int64_t available = std::min<int64_t>(count, r.info.frames - first);
    if (channels == 2) {
      // Straight into the caller's pairs: no second pass over the samples.
      while (done < available) {
        const sf_count_t got = sf_readf_short(r.file, out + 2 * done, available - done);
        if (got <= 0) break;
        done += got;
      }
    } else {
      r.shorts.resize(static_cast<size_t>(kReadChunk * channels));
      while (done < available) {
        const int64_t want = std::min<int64_t>(kReadChunk, available - done);
        const sf_count_t got = sf_readf_short(r.file, r.shorts.data(), want);
        if (got <= 0) break;
        for (sf_count_t k = 0; k < got; ++k) {
          const int16_t* frame = r.shorts.data() + k * channels;
          out[2 * (done + k)] = frame[0];
          out[2 * (done + k) + 1] = channels == 1 ? frame[0] : frame[1];
        }
        done += got;
      }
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

namespace {

int32_t WriteShorts(KWAudioWriter* writer, const int16_t* shorts, int64_t frames) {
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
  // Larger runs than for reading: each is one write of the file.
  constexpr int64_t kWriteChunk = 4 * kReadChunk;
  for (int64_t done = 0; done < count;) {
    const int64_t run = std::min<int64_t>(kWriteChunk, count - done);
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
  const int closed = sf_close(f.file);
  f.file = nullptr;
  writer->file.reset();
  return ok && closed == 0 ? 1 : 0;
}
