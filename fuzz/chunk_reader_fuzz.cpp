#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "fuzz/fuzz_entry.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/files.h"
#include "platform/kwclass/guid.h"

// Command scripts come from files on disk, temporary scripts and the clipboard: any bytes must
// be read without passing the end of the text, and every token read must be written back by
// the writer so that it reads the same again.
namespace {

// Bytes before the text that choose the platform and the reads.
constexpr size_t kControlBytes = 8;

void Check(bool condition) {
  if (!condition) std::abort();
}

struct BitmapDeleter {
  void operator()(KWBitmap* bitmap) const { FreeBitmapKW(bitmap); }
};

// The writer's quoting of `token` reads back as `token`.
void CheckRoundTrip(const std::string& token) {
  std::vector<char> buffer(token.size() * 2 + 16);
  KWFile* file = OpenFileinMemoryKW(buffer.data(), buffer.size(), kwFileWrite);
  Check(file != nullptr);
  {
    ZPChunkWriter writer(file, 0);
    Check(writer.WriteString(token.c_str()) != 0);
  }
  const int64_t size = SeekFileKW(file, 0, kwSeekCurrent);
  CloseFileKW(file);
  // Writing stops at a NUL, as for every C string.
  const std::string expected = token.substr(0, token.find('\0'));
  std::vector<char> exact(buffer.begin(), buffer.begin() + size);
  ZPChunkReader reader(exact.data(), size, nullptr);
  std::string back;
  Check(reader.NextString(back) == 1);
  Check(back == expected);
}

struct Channels {
  Channels()
      : root(nullptr, "root", 1), layer(&root, "Layer", 2), blur(&layer, "Blur", 1.0, 1, 3) {}
  ZPChannelFolder root;
  ZPChannelFolder layer;
  ZPChannelDouble blur;
};

void ReadOne(ZPChunkReader& reader, uint8_t op, Channels& channels) {
  switch (op % 14) {
    case 0: {
      int32_t value = 0;
      reader.NextLong(&value);
      break;
    }
    case 1: {
      uint32_t value = 0;
      reader.NextLong(&value);
      break;
    }
    case 2: {
      double value = 0;
      reader.NextDouble(&value);
      break;
    }
    case 3: {
      int32_t value = 0;
      reader.NextBool(&value);
      Check(value == 0 || value == 1);
      break;
    }
    case 4: {
      char small[5];
      reader.NextString(small, op % 6);
      break;
    }
    case 5: {
      std::string token;
      if (reader.NextString(token)) CheckRoundTrip(token);
      break;
    }
    case 6: {
      const int64_t before = reader.BytesLeft();
      reader.NextData(op / 14);
      Check(reader.BytesLeft() >= 0 && reader.BytesLeft() <= before);
      break;
    }
    case 7: {
      char name[16];
      reader.NextFileName(name, sizeof(name));
      break;
    }
    case 8: {
      KWFileSpec* spec = nullptr;
      reader.NextFileSpec(&spec);
      FreeFileSpecKW(spec);
      break;
    }
    case 9: {
      std::unique_ptr<KWCGUID> guid;
      reader.NextGUID(guid);
      break;
    }
    case 10: {
      ChannelHeader* channel = nullptr;
      reader.NextChannel(&channel, &channels.layer, &channels.root);
      Check(!channel || channel == &channels.root || channel == &channels.layer ||
            channel == &channels.blur);
      break;
    }
    case 11:
    case 12: {
      const auto type = static_cast<KWBitmapType>(1 + (op / 14) % 5);
      std::unique_ptr<KWBitmap, BitmapDeleter> bitmap(AllocBitmapKW(type, 1 + op % 3, 1 + op % 2));
      Check(bitmap != nullptr);
      if (op % 14 == 11) {
        uint8_t* cursor = bitmap->data;
        reader.NextBitmapData(bitmap.get(), cursor, op & 1);
      } else {
        reader.NextBitmapDataHex(bitmap.get(), op & 1);
      }
      break;
    }
    default: {
      char rest[8];
      reader.GetRestOfLine(rest, sizeof(rest));
      break;
    }
  }
}

}  // namespace

VANDREL_FUZZ_TARGET(chunk_reader) {
  uint8_t control[kControlBytes] = {};
  const size_t controlSize = size < kControlBytes ? size : kControlBytes;
  for (size_t i = 0; i < controlSize; ++i) control[i] = data[i];
  // The text in a buffer of its exact size with no NUL after it: any overread is caught.
  const size_t textSize = size - controlSize;
  std::unique_ptr<char[]> text(new char[textSize ? textSize : 1]);
  for (size_t i = 0; i < textSize; ++i) text[i] = static_cast<char>(data[controlSize + i]);

  Channels channels;
  ZPChunkReader reader(text.get(), static_cast<int64_t>(textSize), nullptr);
  reader.SetPlatform(1 + (control[0] & 1));
  size_t step = 1;
  int lines = 0;
  for (int32_t more = reader.FindBeginning(); more && lines < 100000; more = reader.NextLine()) {
    ++lines;
    std::string word;
    Check(reader.NextString(word) == 1);
    const int reads = 1 + control[1 % kControlBytes] % 6;
    for (int i = 0; i < reads; ++i) {
      ReadOne(reader, static_cast<uint8_t>(control[step % kControlBytes] + lines), channels);
      ++step;
    }
  }
  return 0;
}
