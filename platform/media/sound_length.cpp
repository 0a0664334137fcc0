#include "platform/media/sound_length.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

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

bool ReadAt(std::ifstream& in, int64_t at, unsigned char* bytes, int count) {
  in.clear();
  in.seekg(at);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes), count));
}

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

// A chunk's body: where it starts and its size as the header states it.
struct Chunk {
  int64_t body = -1;
  uint64_t size = 0;
};

// The first chunk named `id` that starts within the file. Chunks are skipped by their stated
// sizes; one whose size reaches past the file is the last.
Chunk FindChunk(std::ifstream& in, const ChunkLayout& layout, int64_t fileSize,
                std::string_view id) {
  const int header = layout.idBytes + layout.sizeBytes;
  for (int64_t at = layout.first; at + header <= fileSize;) {
    unsigned char bytes[24];
    if (!ReadAt(in, at, bytes, header))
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
Chunk ClaimedData(std::ifstream& in, int format, int64_t fileSize) {
  unsigned char head[12];
  if (!ReadAt(in, 0, head, sizeof head))
    return {};
  const std::string_view magic(reinterpret_cast<const char*>(head), 4);
  Chunk data;
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64: {
      const ChunkLayout layout{4, 4, magic == "RIFX", false, 2, 12};
      data = FindChunk(in, layout, fileSize, "data");
      if (data.size == kOpen32 && (magic == "RF64" || magic == "BW64")) {
        // The size is in the ds64 chunk: the RIFF size, then the data's.
        const Chunk ds64 = FindChunk(in, layout, fileSize, "ds64");
        unsigned char sizes[16];
        if (ds64.body < 0 || ds64.size < sizeof sizes || !ReadAt(in, ds64.body, sizes, 16))
          return {};
        data.size = Number(sizes + 8, 8, false);
        return data;
      }
      break;
    }
    case SF_FORMAT_W64:
      return FindChunk(in, {16, 8, false, true, 8, 40}, fileSize, "data");
    case SF_FORMAT_AIFF:
      data = FindChunk(in, kAiff, fileSize, "SSND");
      break;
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

}  // namespace

int64_t ClaimedSoundFramesKW(const char* path, int format, int32_t channels, int64_t present) {
  if (!path || channels <= 0 || present < 0)
    return -1;
  std::error_code error;
  const auto bytes = std::filesystem::file_size(path, error);
  if (error)
    return -1;
  const auto fileSize = static_cast<int64_t>(bytes);
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return -1;
  const Chunk data = ClaimedData(in, format, fileSize);
  if (data.body < 0 || data.body > fileSize)
    return -1;
  const auto there = static_cast<uint64_t>(fileSize - data.body);
  if (data.size <= there)
    return -1;
  int64_t claimed = -1;
  const int64_t frameBytes = FrameBytes(format, channels);
  if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF) {
    // AIFF counts its sample frames in its COMM chunk.
    const Chunk common = FindChunk(in, kAiff, fileSize, "COMM");
    unsigned char fields[6];
    if (common.body < 0 || common.size < sizeof fields || !ReadAt(in, common.body, fields, 6))
      return -1;
    claimed = static_cast<int64_t>(Number(fields + 2, 4, true));
  } else if (frameBytes > 0) {
    claimed = static_cast<int64_t>(std::min<uint64_t>(data.size / frameBytes, kMaxFrames));
  } else if (there > 0) {
    // Compressed data: as many frames as its bytes hold at the rate of those present.
    const long double scaled = static_cast<long double>(present) * data.size / there;
    claimed = static_cast<int64_t>(std::min<long double>(scaled, kMaxFrames));
  }
  return claimed > present ? std::min(claimed, kMaxFrames) : -1;
}
