#include "document/chunk_reader.h"

#include <array>
#include <cstring>
#include <new>
#include <string_view>

#include "channels/channel_base.h"
#include "channels/channel_path.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "document/route_manager.h"
#include "document/script_manager.h"
#include "document/token_command.h"
#include "document/workspace.h"
#include "platform/kw/ascii.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/env.h"
#include "platform/kw/files.h"
#include "platform/kw/number_text.h"
#include "platform/kw/packed_pixel.h"
#include "platform/kwclass/guid.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Bytes that end a bare token: whitespace and NUL.
constexpr std::array<bool, 256> MakeTokenStops() {
  std::array<bool, 256> stops{};
  for (int c = 0; c < 256; ++c)
    stops[c] = c == 0 || kw::IsSpaceASCII(static_cast<unsigned char>(c));
  return stops;
}
constexpr std::array<bool, 256> kTokenStops = MakeTokenStops();

bool IsTokenStop(char c) { return kTokenStops[static_cast<unsigned char>(c)]; }

// Whitespace before a token that stays on the line (CR and LF end it).
constexpr std::array<bool, 256> MakeBlanks() {
  std::array<bool, 256> blanks{};
  for (int c = 0; c < 256; ++c)
    blanks[c] = c != '\n' && c != '\r' && kw::IsSpaceASCII(static_cast<unsigned char>(c));
  return blanks;
}
constexpr std::array<bool, 256> kBlanks = MakeBlanks();

// Past the blanks before a token; a free function so that the token loop inlines it.
const char* SkipBlanks(const char* p, const char* end) {
  while (p < end && kBlanks[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// A command starts at a letter, a digit or a punctuation character: the graphic ASCII range.
bool StartsCommand(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7f;
}

// The first LF, CR or NUL in [p, end), or end. Line skipping is the interpreter's inner loop,
// so whole 16-byte blocks are tested at once where the processor allows; the loads never
// reach past `end`.
const char* FindLineEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i nul = _mm_setzero_si128();
  while (end - p >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr)),
                     _mm_cmpeq_epi8(block, nul));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && *p != '\n' && *p != '\r' && *p != '\0') ++p;
  return p;
}

// The first byte from `p` on that ends a bare token (whitespace or NUL), or end. Tokens are
// short, so one 16-byte test usually finds the end without a branch per byte.
inline __attribute__((always_inline)) const char* FindTokenEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i nul = _mm_setzero_si128();
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i four = _mm_set1_epi8(4);
  while (end - p >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // TAB, LF, VT, FF and CR are 9 to 13: (c - 9) is at most 4 as an unsigned byte.
    const __m128i offset = _mm_sub_epi8(block, tab);
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(offset, four), offset);
    const __m128i hits = _mm_or_si128(
        control, _mm_or_si128(_mm_cmpeq_epi8(block, blank), _mm_cmpeq_epi8(block, nul)));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && !IsTokenStop(*p)) ++p;
  return p;
}

// As C's "%d" and "%x" read into 32 bits: the longest prefix of digits counts; values beyond
// 64 bits saturate before the low 32 bits are kept.
uint32_t ParseInteger(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  int base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  } else if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[i++] == '-';
  }
  uint64_t value = 0;
  constexpr uint64_t kLimit = UINT64_MAX / 16;
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    int digit;
    if (kw::IsDigitASCII(c)) {
      digit = c - '0';
    } else if (base == 16 && kw::IsXDigitASCII(c)) {
      digit = kw::ToLowerASCII(static_cast<char>(c)) - 'a' + 10;
    } else {
      break;
    }
    value = value > kLimit ? UINT64_MAX
                           : value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  if (negative) value = ~value + 1;
  return static_cast<uint32_t>(value & 0xffffffffu);
}

int HexValue(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (kw::IsDigitASCII(u)) return u - '0';
  if (!kw::IsXDigitASCII(u)) return -1;
  return kw::ToLowerASCII(c) - 'a' + 10;
}

// Collects a token into a caller's buffer of `size` bytes (size - 1 characters and a NUL);
// the whole token is consumed whatever fits.
struct BufferSink {
  char* out;
  int64_t size;
  int64_t used = 0;
  bool overflow = false;

  void Append(const char* text, int64_t n) {
    const int64_t room = size - 1 - used;
    if (n > room) {
      overflow = true;
      n = room > 0 ? room : 0;
    }
    // Most tokens are a few bytes long: a plain loop beats a library call for them. The
    // destination is held locally so that the byte stores need not reload the fields.
    char* to = out + used;
    used += n;
    if (n <= 16) {
      for (int64_t i = 0; i < n; ++i) to[i] = text[i];
    } else {
      std::memcpy(to, text, static_cast<size_t>(n));
    }
  }
  void Append(char c) { Append(&c, 1); }
  // The same for a token with at least 16 readable bytes from `text`: when the buffer has
  // room for 16 more, one fixed-size copy replaces the byte loop (bytes past the token are
  // overwritten by the NUL or lie beyond it).
  void AppendShort(const char* text, int64_t n) {
    if (n > 16 || size - 1 - used < 16) {
      Append(text, n);
      return;
    }
    std::memcpy(out + used, text, 16);
    used += n;
  }
  void Finish() {
    if (size > 0) out[used] = '\0';
  }
};

struct StringSink {
  std::string& out;
  void Append(const char* text, int64_t n) { out.append(text, static_cast<size_t>(n)); }
  void AppendShort(const char* text, int64_t n) { Append(text, n); }
  void Append(char c) { out += c; }
  void Finish() {}
};

// Bitmap pixel storage, one function per layout.
void StorePixel(KWBitmapType type, uint8_t* p, const uint32_t (&c)[4], bool alphaGiven) {
  switch (type) {
    case kwBitmapRGBA10:
    case kwBitmapRGBA12: {
      const int bits = PackedBitsKW(type);
      const uint32_t v[4] = {c[0], c[1], c[2], alphaGiven ? c[3] : PackedMaxKW(bits)};
      PackPixelKW(p, bits, v);
      return;
    }
    case kwBitmapRGBA16:
      for (int i = 0; i < 4; ++i) {
        const uint32_t v = (i == 3 && !alphaGiven) ? 65535u : c[i];
        p[2 * i] = static_cast<uint8_t>(v & 0xff);
        p[2 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xff);
      }
      return;
    case kwBitmapRGBAFloat:
      for (int i = 0; i < 4; ++i) {
        // Components arrive as signed integers; the float holds that integer.
        const float v =
            (i == 3 && !alphaGiven) ? 1.0f : static_cast<float>(static_cast<int32_t>(c[i]));
        std::memcpy(p + 4 * i, &v, sizeof(v));
      }
      return;
    default:
      p[0] = static_cast<uint8_t>(c[0] & 0xff);
      p[1] = static_cast<uint8_t>(c[1] & 0xff);
      p[2] = static_cast<uint8_t>(c[2] & 0xff);
      p[3] = static_cast<uint8_t>(alphaGiven ? c[3] & 0xff : 255);
      return;
  }
}

// The pixel area of a bitmap, or false when it has none.
bool PixelArea(const KWBitmap* bitmap, uint8_t*& begin, uint8_t*& end, int32_t& pixelSize) {
  if (!bitmap || !bitmap->data || bitmap->width < 1 || bitmap->height < 1) return false;
  pixelSize = GetPackSizeKW(bitmap->type);
  if (pixelSize < 1) pixelSize = 4;
  begin = bitmap->data;
  end = bitmap->data + static_cast<int64_t>(bitmap->width) * pixelSize * bitmap->height;
  return true;
}

}  // namespace

ZPChunkReader::ZPChunkReader(const char* text, int64_t length, const char* scriptFile)
    : scriptFile_(scriptFile ? scriptFile : "") {
  if (!text || length < 0) return;
  start_ = cursor_ = text;
  end_ = text + length;
}

ZPChunkReader::ZPChunkReader(const char* path) : scriptFile_(path ? path : "") {
  std::unique_ptr<KWFileSpec, void (*)(KWFileSpec*)> spec(MakeFileSpecKW(path), FreeFileSpecKW);
  if (!spec) return;
  KWFile* file = OpenFileKW(spec.get(), kwFileRead);
  if (!file) return;
  const int64_t length = GetFileLengthKW(file);
  if (length >= 0) {
    owned_.reset(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
  }
  if (owned_ && (length == 0 || ReadFileKW(file, owned_.get(), static_cast<size_t>(length)))) {
    owned_[static_cast<size_t>(length)] = '\0';
    start_ = cursor_ = owned_.get();
    end_ = start_ + length;
  } else {
    owned_.reset();
  }
  CloseFileKW(file);
}

ZPChunkReader::~ZPChunkReader() = default;

int32_t ZPChunkReader::FindBeginning() {
  if (!cursor_) return 0;
  // Iterative: a file of many comment lines must not deepen the stack.
  for (;;) {
    while (!AtEnd(cursor_) && !StartsCommand(*cursor_)) ++cursor_;
    if (AtEnd(cursor_)) return 0;
    if (end_ - cursor_ < 2 || cursor_[0] != '/' || cursor_[1] != '/') return 1;
    cursor_ = FindLineEnd(cursor_, end_);
    if (AtEnd(cursor_)) return 0;
  }
}

int32_t ZPChunkReader::NextLine() {
  if (!cursor_) return 0;
  if (cursor_ < end_ && *cursor_ != '\n') {
    cursor_ = FindLineEnd(cursor_, end_);
    if (cursor_ + 1 < end_ && cursor_[0] == '\r' && cursor_[1] == '\n') ++cursor_;
  }
  if (AtEnd(cursor_)) return 0;
  return FindBeginning();
}

const char* ZPChunkReader::NextData(int64_t n) {
  if (!cursor_) return nullptr;
  const char* data = cursor_;
  if (n > 0) cursor_ += n < end_ - cursor_ ? n : end_ - cursor_;
  return data;
}

int64_t ZPChunkReader::BytesLeft() const { return cursor_ ? end_ - cursor_ : 0; }

template <typename Sink>
int32_t ZPChunkReader::ReadToken(Sink& sink) {
  if (cursor_) cursor_ = SkipBlanks(cursor_, end_);
  // No token: the cursor stays on the line end, the NUL or the end of the text.
  if (!cursor_ || cursor_ >= end_ || IsTokenStop(*cursor_)) {
    sink.Finish();
    return 0;
  }
  const char* p = cursor_;
  if (*p != '"') {
    const char* q = FindTokenEnd(p, end_);
    if (end_ - p >= 16) {
      sink.AppendShort(p, q - p);
    } else {
      sink.Append(p, q - p);
    }
    cursor_ = q;
    sink.Finish();
    return 1;
  }
  ++p;
  for (;;) {
    // Copy the plain run up to the next quote, asterisk or end in one go.
    const char* q = p;
    while (q < end_ && *q != '"' && *q != '*' && *q != '\0') ++q;
    sink.Append(p, q - p);
    p = q;
    if (AtEnd(p)) break;
    if (*p == '"') {
      ++p;
      break;
    }
    if (p + 1 < end_ && (p[1] == '*' || p[1] == '"')) {
      sink.Append(p[1]);
      p += 2;
    } else {
      sink.Append('*');
      ++p;
    }
  }
  cursor_ = p;
  sink.Finish();
  return 1;
}

int32_t ZPChunkReader::NextString(char* out, int64_t size) {
  BufferSink sink{out, out ? size : 0};
  return ReadToken(sink);
}

int32_t ZPChunkReader::NextString(std::string& out) {
  StringSink sink{out};
  return ReadToken(sink);
}

int32_t ZPChunkReader::NextString(KWCString& out) {
  std::string text;
  StringSink sink{text};
  if (!ReadToken(sink)) return 0;
  out += KWCString(std::string_view(text));
  return 1;
}

bool ZPChunkReader::ReadScratch(int32_t* found) {
  BufferSink sink{scratch_, sizeof(scratch_)};
  *found = ReadToken(sink);
  // A token the scratch cannot hold is consumed and reads as nothing.
  if (sink.overflow) scratch_[0] = '\0';
  return *found != 0;
}

int32_t ZPChunkReader::NextLong(uint32_t* out) {
  int32_t found = 0;
  uint32_t value = 0;
  if (ReadScratch(&found)) value = ParseInteger(scratch_);
  if (out) *out = value;
  return found;
}

int32_t ZPChunkReader::NextLong(int32_t* out) {
  uint32_t value = 0;
  const int32_t found = NextLong(&value);
  if (out) *out = static_cast<int32_t>(value);
  return found;
}

int32_t ZPChunkReader::NextDouble(double* out) {
  int32_t found = 0;
  double value = 0.0;
  if (ReadScratch(&found) && kw::ReadDouble(scratch_, value) == 0) value = 0.0;
  if (out) *out = value;
  return found;
}

int32_t ZPChunkReader::NextBool(int32_t* out) {
  struct Word {
    std::string_view text;
    int32_t value;
  };
  static constexpr Word kWords[] = {{"False", 0}, {"True", 1}, {"No", 0}, {"Yes", 1},
                                    {"Off", 0},   {"On", 1},   {"0", 0},  {"1", 1}};
  int32_t found = 0;
  int32_t value = 0;
  if (ReadScratch(&found)) {
    const std::string_view token(scratch_);
    for (const Word& word : kWords) {
      if (token.size() >= word.text.size() &&
          kw::EqualsNoCaseASCII(token.substr(0, word.text.size()), word.text))
        value = word.value;
    }
  }
  if (out) *out = value;
  return found;
}

int32_t ZPChunkReader::NextFileName(std::string& out) {
  std::string name;
  if (!NextString(name)) return 0;
  if (platform_ != 2 || name.find(":\\") == std::string::npos) {
    out += name;
    return 1;
  }
  std::string rewritten = "\\\\";
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == ':' && i + 1 < name.size() && name[i + 1] == '\\') continue;
    rewritten += name[i];
  }
  out += rewritten;
  return 1;
}

int32_t ZPChunkReader::NextFileName(char* out, int64_t size) {
  if (!out) return 0;
  std::string name;
  const int32_t found = NextFileName(name);
  BufferSink sink{out, size};
  sink.Append(name.data(), static_cast<int64_t>(name.size()));
  sink.Finish();
  return found;
}

int32_t ZPChunkReader::NextFileSpec(KWFileSpec** out) {
  if (!out) return 0;
  *out = nullptr;
  std::string name;
  if (!NextFileName(name)) return 0;
  if (!name.empty()) *out = MakeFileSpecKW(name.c_str());
  return 1;
}

int32_t ZPChunkReader::NextChannel(ChannelHeader** out, ChannelHeader* base, ChannelHeader* root) {
  std::string path;
  if (!NextString(path)) return 0;
  ChannelHeader* channel =
      GetChannelFromPath(base, std::string_view(path), nullptr, root, nullptr, nullptr);
  if (out) *out = channel;
  return 1;
}

int32_t ZPChunkReader::NextChannel(ZPChannelBase** out, ZPChannelBase* base, ZPChannelBase* root) {
  ChannelHeader* channel = nullptr;
  if (!NextChannel(&channel, base, root)) return 0;
  if (out) *out = ZPChannelBase::FromHeader(channel);
  return 1;
}

int32_t ZPChunkReader::NextGUID(std::unique_ptr<KWCGUID>& out) {
  out.reset();
  std::string text;
  if (!NextString(text)) return 0;
  KWCGUID guid;
  if (!KWCGUID::Parse(text, guid)) return 0;
  out.reset(new (std::nothrow) KWCGUID(guid));
  return out ? 1 : 0;
}

int32_t ZPChunkReader::NextBitmapData(KWBitmap* bitmap, uint8_t*& cursor, int32_t withAlpha) {
  uint8_t* begin = nullptr;
  uint8_t* end = nullptr;
  int32_t pixelSize = 0;
  if (!PixelArea(bitmap, begin, end, pixelSize) || cursor < begin) return 0;
  const int components = withAlpha ? 4 : 3;
  int32_t stored = 0;
  while (end - cursor >= pixelSize) {
    uint32_t c[4] = {0, 0, 0, 0};
    for (int i = 0; i < components; ++i) {
      if (!NextLong(&c[i])) return stored;
    }
    StorePixel(bitmap->type, cursor, c, withAlpha != 0);
    cursor += pixelSize;
    stored = 1;
  }
  return stored;
}

int32_t ZPChunkReader::NextBitmapDataHex(KWBitmap* bitmap, int32_t withAlpha) {
  uint8_t* begin = nullptr;
  uint8_t* end = nullptr;
  int32_t pixelSize = 0;
  if (!cursor_ || !PixelArea(bitmap, begin, end, pixelSize)) return 0;
  const int components = withAlpha ? 4 : 3;
  const char* p = cursor_;
  // The blank after the command word.
  if (p < end_) ++p;
  uint8_t* pixel = begin;
  for (int32_t row = 0; row < bitmap->height; ++row) {
    for (int32_t x = 0; x < bitmap->width; ++x) {
      uint32_t c[4] = {0, 0, 0, 0};
      for (int i = 0; i < components; ++i) {
        if (end_ - p < 2) {
          // A damaged block keeps the pairs that are complete.
          if (i > 0) StorePixel(bitmap->type, pixel, c, withAlpha != 0);
          cursor_ = end_;
          return 0;
        }
        const int high = HexValue(p[0]);
        const int low = HexValue(p[1]);
        c[i] = high < 0 || low < 0 ? 0u : static_cast<uint32_t>(high * 16 + low);
        p += 2;
      }
      StorePixel(bitmap->type, pixel, c, withAlpha != 0);
      pixel += pixelSize;
    }
    // The LF after the row.
    if (p < end_) ++p;
  }
  cursor_ = p;
  return 1;
}

uint32_t ZPChunkReader::StringToToken(const ZPTokenCommand* table, const char* word) {
  return StringToTokenZP(table, word);
}

int32_t ZPChunkReader::GetRestOfLine(char* out, int64_t size) {
  BufferSink sink{out, out ? size : 0};
  if (!cursor_) {
    sink.Finish();
    return 0;
  }
  while (!AtEnd(cursor_) && (*cursor_ == ' ' || *cursor_ == '\t')) ++cursor_;
  const char* lineEnd = FindLineEnd(cursor_, end_);
  sink.Append(cursor_, lineEnd - cursor_);
  sink.Finish();
  const bool empty = lineEnd == cursor_;
  cursor_ = lineEnd;
  return empty ? 0 : 1;
}

void ZPChunkReader::GetVersion(int32_t* major, int32_t* minor) const {
  if (major) *major = major_;
  if (minor) *minor = minor_;
}

std::string ZPChunkReader::GetScriptPath() const {
  if (scriptFile_.empty()) return GetEnvKW().appFolder;
  KWFileSpec spec{scriptFile_};
  return GetPathKW(&spec);
}

std::string ZPChunkReader::GetScriptName() const {
  if (scriptFile_.empty()) return {};
  KWFileSpec spec{scriptFile_};
  return GetFileNameKW(&spec);
}

void ZPChunkReader::SetCurrentChannel(ChannelHeader* channel) {
  ZPScriptManager* manager = ZPScriptManager::GetManager();
  if (manager) manager->SetCurrentChannel(channel);
}

namespace {

// The first reference of `list` (input links) to the operator with unique id `id` that is a
// root reference or that its parent connects at `point`.
ZPOperatorReference* FindRouteReference(List& list, uint32_t id, uint32_t point) {
  for (MinNode* node = list.lh_Head.ln_Succ; node->ln_Succ; node = node->ln_Succ) {
    ZPOperatorReference* reference = ZPOperatorReference::FromLink(node);
    ZPOperator* op = reference ? reference->GetOperator() : nullptr;
    if (!op || op->GetUniqueID() != id)
      continue;
    ZPOperator* parent = reference->GetParent();
    if (!parent || parent->GetConnectionPoint(reference) == point)
      return reference;
  }
  return nullptr;
}

}  // namespace

int32_t ZPChunkReader::NextRouteDesc(ZPRouteDesc** out) {
  if (!out)
    return 0;
  *out = nullptr;
  int32_t count = 0;
  if (!NextLong(&count) || count < 0)
    return 0;
  if (count == 0)
    return 1;
  ZPWorkspace* workspace = CurrentWorkspaceZP();
  if (!workspace)
    return 0;
  ZPRouteManager* routes = RouteManagerZP();
  ZPRoutePtr route(routes ? routes->CreateRoute() : new (std::nothrow) ZPRouteDesc());
  if (!route)
    return 0;
  List* list = &workspace->GetRootList();
  for (int32_t i = 0; i < count; ++i) {
    uint32_t id = 0;
    uint32_t point = 0;
    if (!NextLong(&id) || !NextLong(&point))
      return 0;
    ZPOperatorReference* reference = FindRouteReference(*list, id, point);
    if (!reference)
      return 0;
    route->AddTailReference(reference);
    list = &reference->GetOperator()->GetInputs();
  }
  route->Finish();
  *out = route.release();
  return 1;
}

int32_t ExecuteSetChannelExpression(ZPChunkReader& reader, ChannelHeader* base,
                                    ChannelHeader* root) {
  ChannelHeader* channel = nullptr;
  int32_t inUse = 0;
  KWCString script;
  reader.NextChannel(&channel, base, root);
  reader.NextBool(&inUse);
  if (!channel || !reader.NextString(script)) return 0;
  if (!channel->CreateExpression(&script)) return 0;
  channel->SetUsesExpression(inUse);
  if (ZPOperator* op = channel->GetOperator()) op->ChannelChanged(channel, 1);
  return 1;
}
