#include "channels/legacy_channel_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "document/operator.h"
#include "platform/kw/files.h"
#include "platform/kw/number_text.h"

namespace {

constexpr uint8_t kNibbleMinus = 0xD;
constexpr uint8_t kNibblePoint = 0xE;
constexpr uint8_t kNibbleEnd = 0xA;

// Heading flags.
constexpr int32_t kHeadingEnabled = 0x2;
constexpr int32_t kHeadingTrim = 0x4;

// Key chunk flags.
constexpr int32_t kKeysAnimated = 0x1;
constexpr int32_t kKeysTangents = 0x20;
constexpr int32_t kKeysKinds = 0x40;
constexpr int32_t kKeysBCDFrames = 0x80;

// Sent to the heading's lookup before an absolute path, so that it starts over from the root.
constexpr uint32_t kLookupRestart = 0xFFFFFFFFu;

// ---- Packed decimal numbers ----

// The text a number packs to; empty when it cannot be packed. Formatted in the C locale: under
// a user locale with a decimal comma the comma would pack as garbage.
std::string BCDText(double value) {
  if (!std::isfinite(value)) return {};
  std::string text = kw::FormatFixed(value < 0 ? value - 1e-8 : value + 1e-8, 9);
  text.resize(text.size() - 2);
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// The bytes of `text` packed with its end mark; 0 when they would exceed 52.
size_t PackBCD(const std::string& text, uint8_t (&packed)[kBCDMaxBytes]) {
  const size_t bytes = text.size() / 2 + 1;
  if (text.empty() || bytes > kBCDMaxBytes) return 0;
  std::memset(packed, (kNibbleEnd << 4) | kNibbleEnd, bytes);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    uint8_t nibble = kNibblePoint;
    if (c == '-')
      nibble = kNibbleMinus;
    else if (c >= '0' && c <= '9')
      nibble = static_cast<uint8_t>(c - '0');
    uint8_t& byte = packed[i / 2];
    byte = (i % 2 == 0) ? static_cast<uint8_t>((nibble << 4) | (byte & 0x0F))
                        : static_cast<uint8_t>((byte & 0xF0) | nibble);
  }
  return bytes;
}

// The number in at most `size` packed bytes, read up to the first end-mark nibble. A nibble
// that is neither a digit, a sign nor a point ends the text as a stray character ends a C
// number.
double DecodeBCD(const unsigned char* packed, size_t size) {
  std::string text;
  for (size_t i = 0; i < 2 * size; ++i) {
    const uint8_t nibble = (i % 2 == 0) ? packed[i / 2] >> 4 : packed[i / 2] & 0x0F;
    if (nibble == kNibbleEnd) break;
    if (nibble <= 9)
      text += static_cast<char>('0' + nibble);
    else if (nibble == kNibbleMinus)
      text += '-';
    else if (nibble == kNibblePoint)
      text += '.';
    else
      text += '?';
  }
  double value = 0.0;
  if (kw::ReadDouble(text, value) == 0) return 0.0;
  return value;
}

// ---- Chunk bodies ----

// A whole frame from a packed frame number: nudged away from zero by 1e-7 so that a number
// that is a whole frame up to rounding lands on it, then truncated toward zero and clamped to
// 32 bits.
int32_t WholeFrame(double frame) {
  const double nudged = frame + (frame < 0 ? -1e-7 : 1e-7);
  if (!(nudged > static_cast<double>(std::numeric_limits<int32_t>::min())))
    return std::numeric_limits<int32_t>::min();
  if (!(nudged < static_cast<double>(std::numeric_limits<int32_t>::max())))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(nudged);
}

// Slope addends and handle weights are stored in single precision; a number beyond its range
// stays at the largest finite one.
float StoredFloat(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value > kMax) return std::numeric_limits<float>::max();
  if (value < -kMax) return -std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

// Leaves `file` at its end: after a length that cannot be followed nothing in it can be
// trusted.
void SkipToEnd(KWFile* file) { SeekFileKW(file, 0, kwSeekEnd); }

// Skips the pad byte after an odd body; a pad missing at the very end of the file is no
// loss.
void SkipPad(KWFile* file, int64_t length) {
  if (length % 2 == 0) return;
  if (SeekFileKW(file, 1, kwSeekCurrent) < 0) SkipToEnd(file);
}

// A chunk body taken off the file whole, read through a file over the copy so that a field
// running past the body fails as a read past the end.
class Body {
 public:
  Body() = default;
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;
  ~Body() {
    if (view_) CloseFileKW(view_);
  }

  // Reads `length` bytes at the file's position, which is then after them. False when the
  // length is negative or runs past the end of the file (the file is then left at its end),
  // or when no copy could be made (the body is then skipped).
  bool Take(KWFile* file, int64_t length) {
    const int64_t at = SeekFileKW(file, 0, kwSeekCurrent);
    const int64_t end = GetFileLengthKW(file);
    if (at < 0 || end < 0 || length < 0 || length > end - at) {
      SkipToEnd(file);
      return false;
    }
    size_ = static_cast<size_t>(length);
    bytes_.reset(new (std::nothrow) uint8_t[size_ ? size_ : 1]);
    if (!bytes_) {
      SeekFileKW(file, at + length, kwSeekSet);
      return false;
    }
    if (!ReadFileKW(file, bytes_.get(), size_)) {
      SkipToEnd(file);
      return false;
    }
    view_ = OpenFileinMemoryKW(bytes_.get(), size_, kwFileRead);
    return view_ != nullptr;
  }

  KWFile* File() const { return view_; }
  bool AtEnd() const { return Position() >= size_; }

  // The zero-terminated path at the position into `out`. False when the body ends first or
  // the path is longer than 1023 characters; a long path is still passed over, so that the
  // fields after it can be read.
  bool ReadPath(char (&out)[kLegacyPathMax + 1]) {
    out[0] = '\0';
    const size_t at = Position();
    const auto* start = bytes_.get() + at;
    const void* zero = std::memchr(start, 0, size_ - at);
    if (!zero) {
      SeekFileKW(view_, 0, kwSeekEnd);
      return false;
    }
    const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - start);
    SeekFileKW(view_, static_cast<int64_t>(at + length + 1), kwSeekSet);
    if (length > kLegacyPathMax) return false;
    std::memcpy(out, start, length + 1);
    return true;
  }

 private:
  size_t Position() const {
    const int64_t at = SeekFileKW(view_, 0, kwSeekCurrent);
    return at < 0 ? size_ : static_cast<size_t>(at);
  }

  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
  KWFile* view_ = nullptr;  // owned
};

bool ReadFrame(KWFile* file, bool bcd, int32_t* frame) {
  if (!bcd) return ReadLong(file, frame) != 0;
  double number = 0.0;
  if (!ReadBCD(file, &number)) return false;
  *frame = WholeFrame(number);
  return true;
}

bool ReadBigEndianLong(KWFile* file, int32_t* value) {
  uint8_t bytes[4];
  if (!ReadFileKW(file, bytes, sizeof bytes)) return false;
  *value = static_cast<int32_t>(uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 |
                                uint32_t{bytes[2]} << 8 | uint32_t{bytes[3]});
  return true;
}

bool IsAbsolute(const char* path) { return path[0] == ':'; }

// The channel a chunk's path leads to; `current` follows it, and becomes null when an absolute
// path leads nowhere.
ChannelHeader* Resolve(ChannelHeader** current, const char* path, const char* const* aliases,
                       ChannelHeader* root, ChannelLookupFunc fallback,
                       ChannelLookupFunc redirect) {
  ChannelHeader* channel = GetChannelFromPath(*current, path, aliases, root, fallback, redirect);
  if (channel)
    *current = channel;
  else if (IsAbsolute(path))
    *current = nullptr;
  return channel;
}

// ---- Headings ----

struct Heading {
  char path[kLegacyPathMax + 1] = {};
  int32_t flags = 0;
  int32_t range[4] = {};  // layer in, layer out, media in, media out
};

// Takes a heading chunk off the file (body and pad); false when it does not hold together.
bool TakeHeading(KWFile* file, int32_t bodyLength, Heading& heading) {
  Body body;
  if (!body.Take(file, bodyLength)) return false;
  SkipPad(file, bodyLength);
  if (!body.ReadPath(heading.path) || !ReadLong(body.File(), &heading.flags)) return false;
  if (!(heading.flags & kHeadingTrim)) return true;
  for (int32_t& field : heading.range) {
    if (!ReadBigEndianLong(body.File(), &field)) return false;
  }
  return true;
}

void ApplyHeading(ChannelHeader* channel, const Heading& heading) {
  if (!(heading.flags & kHeadingTrim)) return;
  ZPOperator* op = channel->GetOperator();
  if (TrimInfo* trim = channel->trimInfo) {
    trim->layerIn = heading.range[0];
    trim->layerOut = heading.range[1];
    trim->mediaIn = heading.range[2];
    trim->mediaOut = heading.range[3];
    if (op) op->SetTrimInfo(channel, trim);
  }
  if (!channel->GetEnableGadget() || !op || !channel->IsFolder()) return;
  // Set means enabled, through the folder or through its operator alike.
  const int32_t enabled = (heading.flags & kHeadingEnabled) ? 1 : 0;
  auto* folder = static_cast<ZPChannelFolder*>(ZPChannelBase::FromHeader(channel));
  if (folder->IsEnableStateSupported())
    folder->SetEnableState(enabled);
  else
    op->SetThingEnableState(channel, enabled);
}

// ---- Keys ----

struct KeyRecord {
  int32_t frame;
  double value;
};

struct TangentRecord {
  int32_t frame;
  double inAddend;
  double outAddend;
  double inWeight;
  double outWeight;
};

struct KindRecord {
  int32_t frame;
  int32_t kind;
};

struct KeyChunk {
  char path[kLegacyPathMax + 1] = {};
  int32_t flags = 0;
  double staticValue = 0.0;
  std::vector<KeyRecord> keys;
  std::vector<TangentRecord> tangents;
  std::vector<KindRecord> kinds;

  bool BCDFrames() const { return (flags & kKeysBCDFrames) != 0; }
};

bool ReadKeys(Body& body, KeyChunk& chunk) {
  KWFile* file = body.File();
  if (!(chunk.flags & kKeysAnimated) && !ReadBCD(file, &chunk.staticValue)) return false;
  while (!body.AtEnd()) {
    KeyRecord key{};
    if (!ReadFrame(file, chunk.BCDFrames(), &key.frame) || !ReadBCD(file, &key.value))
      return false;
    chunk.keys.push_back(key);
  }
  return true;
}

bool ReadTangents(Body& body, KeyChunk& chunk) {
  KWFile* file = body.File();
  while (!body.AtEnd()) {
    TangentRecord record{};
    if (!ReadFrame(file, chunk.BCDFrames(), &record.frame) ||
        !ReadBCD(file, &record.inAddend) || !ReadBCD(file, &record.outAddend) ||
        !ReadBCD(file, &record.inWeight) || !ReadBCD(file, &record.outWeight))
      return false;
    chunk.tangents.push_back(record);
  }
  return true;
}

bool ReadKinds(Body& body, KeyChunk& chunk) {
  KWFile* file = body.File();
  while (!body.AtEnd()) {
    KindRecord record{};
    if (!ReadFrame(file, chunk.BCDFrames(), &record.frame) || !ReadLong(file, &record.kind))
      return false;
    chunk.kinds.push_back(record);
  }
  return true;
}

enum class SubChunk { kSound, kBroken, kLost };

// One sub-chunk after the body: token, length, records, pad. kBroken when its records do not
// hold together (the file is after it all the same); kLost when its length cannot be followed
// (the file is then at its end).
SubChunk TakeSubChunk(KWFile* file, KeyChunk& chunk, bool (*read)(Body&, KeyChunk&)) {
  int32_t token = 0;
  int32_t length = 0;
  if (!ReadToken(file, &token) || !ReadLong(file, &length)) return SubChunk::kLost;
  Body body;
  if (!body.Take(file, length)) return SubChunk::kLost;
  SkipPad(file, length);
  return read(body, chunk) ? SubChunk::kSound : SubChunk::kBroken;
}

// Takes a key chunk off the file: body, pad, and every sub-chunk the flags announce, whether
// or not the body holds together. False when anything does not.
bool TakeKeyChunk(KWFile* file, int32_t bodyLength, KeyChunk& chunk) {
  Body body;
  if (!body.Take(file, bodyLength)) return false;
  SkipPad(file, bodyLength);
  const bool pathRead = body.ReadPath(chunk.path);
  if (!ReadLong(body.File(), &chunk.flags)) return false;
  bool sound = pathRead && ReadKeys(body, chunk);
  if (chunk.flags & kKeysTangents) {
    const SubChunk taken = TakeSubChunk(file, chunk, &ReadTangents);
    if (taken == SubChunk::kLost) return false;
    sound = sound && taken == SubChunk::kSound;
  }
  if (chunk.flags & kKeysKinds) {
    const SubChunk taken = TakeSubChunk(file, chunk, &ReadKinds);
    sound = sound && taken == SubChunk::kSound;
  }
  return sound;
}

// The kind every key takes from the flags: the first of Constant, Linear, Cubic, Bezier and
// Hermite whose bit is set; 0 for none.
uint16_t FlagsInterpolation(int32_t flags) {
  if (flags & 0x2) return kIpolConstant;
  if (flags & 0x4) return kIpolLinear;
  if (flags & 0x8) return kIpolCubic;
  if (flags & 0x10) return kIpolBezier;
  if (flags & 0x200) return kIpolHermite;
  return 0;
}

// The channel's keys by frame, for the sub-chunks' records, which may name frames in any order.
class KeyFinder {
 public:
  explicit KeyFinder(ChannelHeader* channel) {
    for (MinNode* n = channel->keys.lh_Head.ln_Succ; n && n->ln_Succ; n = n->ln_Succ)
      keys_.push_back(static_cast<ChannelData*>(n));
  }
  ChannelData* At(int32_t frame) const {
    auto it = std::lower_bound(keys_.begin(), keys_.end(), frame,
                               [](const ChannelData* key, int32_t f) { return key->frame < f; });
    return it != keys_.end() && (*it)->frame == frame ? *it : nullptr;
  }

 private:
  std::vector<ChannelData*> keys_;  // in list order, which is frame order
};

void ApplyKeys(ChannelHeader* channel, const KeyChunk& chunk) {
  const uint16_t kind = FlagsInterpolation(chunk.flags);
  // Keys go in by frame, so that each lands at the end of the list where insertion looks
  // first: a chunk in any order costs no more than one in order. Keys of one frame keep their
  // file order, so the last value still wins, and the current value ends as the file's last.
  std::vector<KeyRecord> ordered(chunk.keys);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const KeyRecord& a, const KeyRecord& b) { return a.frame < b.frame; });
  for (const KeyRecord& record : ordered) {
    double value = record.value;
    ChannelData* key = InsertKeyframe(channel, record.frame, kKeyTagFlags,
                                      kInsertForce | kInsertNoRecalc, kKeyTagValue, &value, 0);
    if (key && kind) key->interpolation = kind;
  }
  if (!chunk.keys.empty() && !channel->GetExpression()) *channel->value = chunk.keys.back().value;
  channel->SetAnimatable(1);
  if (!(chunk.flags & kKeysAnimated)) {
    channel->SetAnimatable(0);
    if (channel->value) *channel->value = chunk.staticValue;
  }
  channel->Touch();
  const KeyFinder keys(channel);
  for (const TangentRecord& record : chunk.tangents) {
    ChannelData* key = keys.At(record.frame);
    if (!key) continue;
    key->tanY1Add = StoredFloat(record.inAddend);
    key->tanY2Add = StoredFloat(record.outAddend);
    key->tanMul1 = StoredFloat(record.inWeight);
    key->tanMul2 = StoredFloat(record.outWeight);
  }
  for (const KindRecord& record : chunk.kinds) {
    ChannelData* key = keys.At(record.frame);
    const auto kindNumber = static_cast<uint32_t>(record.kind);
    if (key && IsKnownInterpolation(kindNumber))
      key->interpolation = static_cast<uint16_t>(kindNumber);
  }
  RecalcChannelCoeffs(channel);
  // Insertion put a key on each linked sibling as well; their curves are rebuilt too.
  ChannelHeader* parent = channel->GetParent();
  if (!channel->IsLinked() || !parent) return;
  for (ChannelHeader* sibling = parent->FirstChild(); sibling; sibling = sibling->NextSibling()) {
    if (sibling != channel && sibling->IsLinked()) RecalcChannelCoeffs(sibling);
  }
}

}  // namespace

// ---- Writers ----

int32_t WriteToken(KWFile* file, uint32_t token) {
  return WriteFileKW(file, &token, sizeof token);
}

int32_t WriteString(KWFile* file, const char* text) {
  if (!text) return 1;
  return WriteFileKW(file, text, std::strlen(text) + 1);
}

int32_t WriteBCD(KWFile* file, double value) {
  uint8_t packed[kBCDMaxBytes];
  const size_t bytes = PackBCD(BCDText(value), packed);
  if (bytes == 0) return 0;
  return WriteFileKW(file, packed, bytes);
}

int32_t WriteByte(KWFile* file, uint8_t byte) { return WriteFileKW(file, &byte, 1); }

int32_t WriteLong(KWFile* file, int32_t value) { return PutLongKW(file, value); }

int32_t WriteChunkLength(KWFile* file, int64_t lengthFieldPosition) {
  const int64_t end = SeekFileKW(file, 0, kwSeekCurrent);
  if (end < 0 || lengthFieldPosition < 0) return 0;
  const int64_t length = end - lengthFieldPosition - 4;
  if (length < 0 || length > std::numeric_limits<int32_t>::max()) return 0;
  const int64_t padded = end + (end % 2);
  if (padded != end && !WriteByte(file, 0)) return 0;
  if (SeekFileKW(file, lengthFieldPosition, kwSeekSet) < 0) return 0;
  const int32_t written = PutLongKW(file, static_cast<int32_t>(length));
  if (SeekFileKW(file, padded, kwSeekSet) < 0) return 0;
  return written;
}

// ---- Readers ----

int32_t SkipPadding(KWFile* file, int64_t length) {
  if (length % 2 == 0) return 1;
  return SeekFileKW(file, 1, kwSeekCurrent) < 0 ? 0 : 1;
}

int32_t ReadToken(KWFile* file, int32_t* token) {
  if (!token) return 0;
  return ReadFileKW(file, token, sizeof *token) ? 4 : 0;
}

int32_t ReadLong(KWFile* file, int32_t* value) { return GetLongKW(file, value) ? 4 : 0; }

int32_t ReadString(KWFile* file, char* out, size_t size) {
  if (!out || size == 0) return 0;
  for (size_t i = 0; i < size; ++i) {
    char c = 0;
    if (!ReadFileKW(file, &c, 1)) break;
    out[i] = c;
    if (c == '\0') return static_cast<int32_t>(std::min<size_t>(i + 1, INT32_MAX));
  }
  out[0] = '\0';
  return 0;
}

int32_t ReadBCD(KWFile* file, double* value) {
  if (!value) return 0;
  unsigned char packed[kBCDMaxBytes];
  for (size_t i = 0; i < kBCDMaxBytes; ++i) {
    if (!ReadFileKW(file, &packed[i], 1)) return 0;
    if ((packed[i] & 0x0F) == kNibbleEnd) {
      *value = DecodeBCD(packed, i + 1);
      return static_cast<int32_t>(i + 1);
    }
  }
  return 0;
}

double BCDToFloat(const unsigned char* packed) {
  if (!packed) return 0.0;
  size_t size = 0;
  while (size < kBCDMaxBytes && (packed[size++] & 0x0F) != kNibbleEnd) {
  }
  return DecodeBCD(packed, size);
}

ChannelHeader* ReadChannelHeading(KWFile* file, int32_t bodyLength, ChannelHeader** current,
                                  const char* const* aliases, ChannelHeader* root,
                                  ChannelLookupFunc lookup) {
  Heading heading;
  if (!TakeHeading(file, bodyLength, heading)) return nullptr;
  ChannelHeader* previous = nullptr;
  if (!current) current = &previous;
  if (lookup && IsAbsolute(heading.path)) {
    lookup(nullptr, kLookupRestart);
    *current = root;
  }
  ChannelHeader* channel = Resolve(current, heading.path, aliases, root, lookup, nullptr);
  if (channel) ApplyHeading(channel, heading);
  return channel;
}

ChannelHeader* ReadChannel(KWFile* file, int32_t bodyLength, ChannelHeader** current,
                           const char* const* aliases, ChannelHeader* root,
                           ChannelLookupFunc lookup) {
  KeyChunk chunk;
  if (!TakeKeyChunk(file, bodyLength, chunk)) return nullptr;
  ChannelHeader* previous = nullptr;
  if (!current) current = &previous;
  ChannelHeader* channel = Resolve(current, chunk.path, aliases, root, nullptr, lookup);
  if (!channel) return nullptr;
  channel->FreeAllKeys();
  // A key sets the current value first: a channel without value storage takes none.
  if (!channel->value && !chunk.keys.empty()) return nullptr;
  ApplyKeys(channel, chunk);
  return channel;
}
