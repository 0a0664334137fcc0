#include "platform/media/sound_length.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// More sample frames than any real sound holds: a header claiming more is damaged anyway.
constexpr int64_t kMaxFrames = int64_t{1} << 40;
constexpr uint64_t kOpen32 = 0xffffffffu;

uint64_t Number(const unsigned char* bytes, int count, bool bigEndian) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i)
    value |= uint64_t{bytes[bigEndian ? i : count - 1 - i]} << (8 * (count - 1 - i));
  return value;
}

// The file's bytes read in large windows: the walks over an Ogg stream's pages and an MPEG
// stream's frames go forward through the whole file a few bytes at a time.
class FileWindow {
 public:
  FileWindow(std::ifstream& in, int64_t fileSize) : in_(in), fileSize_(fileSize) {}

  int64_t Size() const { return fileSize_; }

  // The `count` bytes at `at`; null where the file ends before them.
  const unsigned char* At(int64_t at, int64_t count) {
    if (at < 0 || count < 0 || at + count > fileSize_) return nullptr;
    if (at < start_ || at + count > start_ + static_cast<int64_t>(bytes_.size())) {
      const int64_t length = std::min(std::max(count, kWindow), fileSize_ - at);
      bytes_.resize(static_cast<size_t>(length));
      in_.clear();
      in_.seekg(at);
      if (!in_.read(reinterpret_cast<char*>(bytes_.data()), length)) {
        bytes_.clear();
        return nullptr;
      }
      start_ = at;
    }
    return bytes_.data() + (at - start_);
  }

 private:
  static constexpr int64_t kWindow = int64_t{1} << 20;
  std::ifstream& in_;
  int64_t fileSize_;
  int64_t start_ = 0;
  std::vector<unsigned char> bytes_;
};

// How a container kind frames its chunks: an id (Wave64's a GUID whose first four bytes
// name it), a size of `sizeBytes` (Wave64's counting the chunk's header too), chunks starting
// on multiples of `align`, the first at `first`.
struct ChunkLayout {
  int idBytes;
  int sizeBytes;
  bool bigEndian;
  bool sizeCountsHeader;
  int64_t align;
  int64_t first;
};

const ChunkLayout kAiff{4, 4, true, false, 2, 12};
const ChunkLayout kCaf{4, 8, true, false, 1, 8};

// A chunk's body: where it starts and its size as the header states it.
struct Chunk {
  int64_t body = -1;
  uint64_t size = 0;
};

// The first chunk named `id` that starts within the file. Chunks are skipped by their stated
// sizes; one whose size reaches past the file is the last.
Chunk FindChunk(FileWindow& file, const ChunkLayout& layout, std::string_view id) {
  const int header = layout.idBytes + layout.sizeBytes;
  const int64_t fileSize = file.Size();
  for (int64_t at = layout.first; at + header <= fileSize;) {
    const unsigned char* bytes = file.At(at, header);
    if (!bytes)
      break;
    uint64_t size = Number(bytes + layout.idBytes, layout.sizeBytes, layout.bigEndian);
    if (layout.sizeCountsHeader) {
      if (size < static_cast<uint64_t>(header))
        break;
      size -= header;
    }
    if (std::memcmp(bytes, id.data(), 4) == 0)
      return {at + header, size};
    if (size >= static_cast<uint64_t>(fileSize))
      break;
    at += header + static_cast<int64_t>(size);
    at += (layout.align - at % layout.align) % layout.align;
  }
  return {};
}

// Bytes of one sample frame where every frame takes the same bytes; 0 for compressed data.
int64_t FrameBytes(int format, int32_t channels) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return channels;
    case SF_FORMAT_PCM_16: return int64_t{2} * channels;
    case SF_FORMAT_PCM_24: return int64_t{3} * channels;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return int64_t{4} * channels;
    case SF_FORMAT_DOUBLE: return int64_t{8} * channels;
    default: return 0;
  }
}

// The sound data as the header places and sizes it; no body where it says nothing or leaves
// the size open.
Chunk ClaimedData(FileWindow& file, int format) {
  const unsigned char* head = file.At(0, 12);
  if (!head)
    return {};
  const std::string_view magic(reinterpret_cast<const char*>(head), 4);
  Chunk data;
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64: {
      const ChunkLayout layout{4, 4, magic == "RIFX", false, 2, 12};
      data = FindChunk(file, layout, "data");
      if (data.size == kOpen32 && (magic == "RF64" || magic == "BW64")) {
        // The size is in the ds64 chunk: the RIFF size, then the data's.
        const Chunk ds64 = FindChunk(file, layout, "ds64");
        const unsigned char* sizes = ds64.size >= 16 ? file.At(ds64.body, 16) : nullptr;
        if (!sizes)
          return {};
        data.size = Number(sizes + 8, 8, false);
        return data;
      }
      break;
    }
    case SF_FORMAT_W64:
      return FindChunk(file, {16, 8, false, true, 8, 40}, "data");
    case SF_FORMAT_AIFF:
      // The sound follows the chunk's offset and block size.
      data = FindChunk(file, kAiff, "SSND");
      if (data.body < 0 || data.size <= 8)
        return {};
      data.body += 8;
      data.size -= 8;
      break;
    case SF_FORMAT_CAF:
      // The sound follows the chunk's edit count; a size of all ones runs to the file's end.
      data = FindChunk(file, kCaf, "data");
      if (data.body < 0 || data.size == ~uint64_t{0} || data.size <= 4)
        return {};
      data.body += 4;
      data.size -= 4;
      return data;
    case SF_FORMAT_AU: {
      const bool big = magic == ".snd";
      data.body = static_cast<int64_t>(Number(head + 4, 4, big));
      data.size = Number(head + 8, 4, big);
      break;
    }
    default: return {};
  }
  // Headers written for a stream and never finished leave the size at 0 or all ones.
  if (data.size == 0 || data.size == kOpen32)
    return {};
  return data;
}

// The kinds that state the size of their sound data: cut when less of it is there.
KWSoundExtent ChunkedExtent(FileWindow& file, int format, int32_t channels, int64_t present) {
  const Chunk data = ClaimedData(file, format);
  if (data.body < 0 || data.body > file.Size())
    return {};
  const auto there = static_cast<uint64_t>(file.Size() - data.body);
  if (data.size <= there)
    return {};
  const int64_t frameBytes = FrameBytes(format, channels);
  const long double fraction = static_cast<long double>(there) / data.size;
  int64_t claimed = -1;
  if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF) {
    // AIFF counts its sample frames in its COMM chunk (packets, for compressed sound).
    const Chunk common = FindChunk(file, kAiff, "COMM");
    const unsigned char* fields = common.size >= 6 ? file.At(common.body, 6) : nullptr;
    if (fields && frameBytes > 0)
      claimed = static_cast<int64_t>(Number(fields + 2, 4, true));
  } else if (frameBytes > 0) {
    claimed = static_cast<int64_t>(std::min<uint64_t>(data.size / frameBytes, kMaxFrames));
  }
  if (claimed < 0 && fraction > 0) {
    // Compressed data: as many frames as its bytes hold at the rate of those present.
    claimed = static_cast<int64_t>(
        std::min<long double>(static_cast<long double>(present) / fraction, kMaxFrames));
  }
  claimed = std::max(claimed, present);
  // The data is whole up to where its bytes stop. Compressed sound is decoded in blocks, and
  // libsndfile decodes a block the cut runs through from what is there, or counts the blocks
  // a header promised: a read stops at the cut's share of the frames.
  const int64_t whole =
      frameBytes > 0 ? static_cast<int64_t>(there / frameBytes)
                     : static_cast<int64_t>(static_cast<long double>(claimed) * fraction);
  if (whole >= claimed)
    return {};
  return {claimed, std::min(whole, present), false};
}

// An Ogg stream walked page by page: cut when a page runs past the file's end or its last
// page does not end its stream (it was cut where a page ended). Bytes that are no page end
// the walk.
KWSoundExtent OggExtent(FileWindow& file, int format, int64_t present) {
  constexpr int64_t kHeader = 27;
  bool cut = false;
  bool ended = false;
  int64_t pages = 0;
  int64_t granule = -1;
  for (int64_t at = 0; at < file.Size();) {
    const int64_t left = file.Size() - at;
    const unsigned char* head = file.At(at, std::min(left, kHeader));
    if (!head || std::memcmp(head, "OggS", static_cast<size_t>(std::min<int64_t>(left, 4))) != 0)
      break;
    if (left < kHeader) {
      cut = true;
      break;
    }
    const int segments = head[26];
    const uint64_t position = Number(head + 6, 8, false);
    const bool last = (head[5] & 0x04) != 0;
    const unsigned char* table = file.At(at + kHeader, segments);
    if (!table) {
      cut = true;
      break;
    }
    int64_t body = 0;
    for (int i = 0; i < segments; ++i) body += table[i];
    if (at + kHeader + segments + body > file.Size()) {
      // The page's own header tells the stream's position at its end.
      cut = true;
      granule = position <= static_cast<uint64_t>(kMaxFrames) ? static_cast<int64_t>(position) : -1;
      break;
    }
    ++pages;
    ended = last;
    at += kHeader + segments + body;
  }
  if (pages == 0 || (!cut && ended))
    return {};
  // A Vorbis stream counts its positions in sample frames; the others in their own units.
  int64_t claimed = present + 1;
  if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS && granule > present)
    claimed = granule;
  return {std::min(claimed, kMaxFrames), -1, false};
}

// One MPEG audio frame as its header describes it.
struct MpegFrame {
  int64_t bytes = 0;
  int64_t samples = 0;
  // Where a Xing or Info header would lie in this frame: after its side information.
  int64_t sideEnd = 0;
};

bool ParseMpegHeader(const unsigned char* h, MpegFrame* frame) {
  if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0)
    return false;
  const int version = (h[1] >> 3) & 3;  // 0: MPEG-2.5, 2: MPEG-2, 3: MPEG-1
  const int layer = 4 - ((h[1] >> 1) & 3);
  const int bitrateIndex = h[2] >> 4;
  const int rateIndex = (h[2] >> 2) & 3;
  const int padding = (h[2] >> 1) & 1;
  // A free bit rate gives no frame length to walk by.
  if (version == 1 || layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
    return false;
  static constexpr int kKbps[5][15] = {
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 I
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 II
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 III
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2 I
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2 II, III
  };
  static constexpr int kRates[3] = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  const int64_t rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  const int table = mpeg1 ? layer - 1 : layer == 1 ? 3 : 4;
  const int64_t bitrate = int64_t{kKbps[table][bitrateIndex]} * 1000;
  const bool mono = (h[3] >> 6) == 3;
  if (layer == 1) {
    frame->bytes = (12 * bitrate / rate + padding) * 4;
    frame->samples = 384;
  } else if (layer == 2 || mpeg1) {
    frame->bytes = 144 * bitrate / rate + padding;
    frame->samples = 1152;
  } else {
    frame->bytes = 72 * bitrate / rate + padding;
    frame->samples = 576;
  }
  frame->sideEnd = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  return frame->bytes > 4;
}

// An MPEG audio stream walked frame by frame, after its ID3v2 tags: cut when a frame runs past
// the file's end. Bytes that are no frame (a closing tag) end the walk. libsndfile's decoder
// takes the length from a Xing or Info header's frame count, else estimates it from the
// file's size: a count that matches the frames is the length, any other length is only what
// decodes.
KWSoundExtent MpegExtent(FileWindow& file, int64_t present) {
  int64_t at = 0;
  while (const unsigned char* tag = file.At(at, 10)) {
    if (std::memcmp(tag, "ID3", 3) != 0)
      break;
    const int64_t size = (int64_t{tag[6] & 0x7f} << 21) | (int64_t{tag[7] & 0x7f} << 14) |
                         (int64_t{tag[8] & 0x7f} << 7) | (tag[9] & 0x7f);
    at += 10 + size + ((tag[5] & 0x10) ? 10 : 0);
  }
  int64_t frames = 0;
  int64_t samples = 0;
  int64_t counted = -1;
  bool cut = false;
  MpegFrame frame;
  for (;;) {
    const int64_t left = file.Size() - at;
    if (left <= 0)
      break;
    const unsigned char* head = file.At(at, std::min<int64_t>(left, 4));
    if (!head)
      break;
    if (left < 4) {
      cut = head[0] == 0xff;
      break;
    }
    if (!ParseMpegHeader(head, &frame))
      break;
    if (frames == 0) {
      const unsigned char* info = file.At(at + frame.sideEnd, 12);
      if (info && (std::memcmp(info, "Xing", 4) == 0 || std::memcmp(info, "Info", 4) == 0) &&
          (info[7] & 1))
        counted = static_cast<int64_t>(Number(info + 8, 4, true));
    }
    ++frames;
    samples = frame.samples;
    if (frame.bytes > left) {
      cut = true;
      break;
    }
    at += frame.bytes;
  }
  if (frames == 0)
    return {};
  // The counting frame holds no sound.
  const bool countMatches = counted >= 0 && counted == frames - 1;
  if (!cut)
    return {-1, -1, !countMatches};
  const int64_t claimed = countMatches ? present : std::max(present, frames * samples);
  return {std::min(claimed, kMaxFrames), -1, false};
}

}  // namespace

KWSoundExtent SoundExtentKW(const char* path, int format, int32_t channels, int64_t present) {
  if (!path || channels <= 0 || present < 0)
    return {};
  std::error_code error;
  const auto bytes = std::filesystem::file_size(path, error);
  if (error)
    return {};
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return {};
  FileWindow file(in, static_cast<int64_t>(bytes));
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_OGG: return OggExtent(file, format, present);
    case SF_FORMAT_MPEG: return MpegExtent(file, present);
    default: return ChunkedExtent(file, format, channels, present);
  }
}
