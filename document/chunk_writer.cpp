/*
 * Builds the text of command scripts that ZPChunkReader takes apart again. A line is opened by
 * StartChunk, filled by typed argument writers that put their own blank in front, and closed by
 * EndChunk; the bytes go out through Put, and a result of 0 means failure. On top of these,
 * WriteChannels walks a channel tree and WriteChannel emits a channel's reset, keys, tangents,
 * interpolations, expression, markers and schematic data in that order. Channel paths are relative
 * to the current channel held by the script manager, not by the writer, so it has to be set before
 * channels are written.
 */
#include "document/chunk_writer.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>
#include <string_view>

#include "channels/channel_base.h"
#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "channels/channel_path.h"
#include "channels/expression.h"
#include "channels/marker.h"
#include "channels/marker_list.h"
#include "channels/schematic_chan_data.h"
#include "core/kw_color.h"
#include "core/preference_manager.h"
#include "document/operator.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "document/script_manager.h"
#include "platform/kw/ascii.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/files.h"
#include "platform/kw/number_text.h"
#include "platform/kw/packed_pixel.h"
#include "platform/kwclass/guid.h"
#include "platform/kwclass/kw_string.h"

namespace {

// Keys, tangents, interpolations and markers go five to a line.
constexpr int kPerLine = 5;

// Without a script manager the words stay plain.
bool ScrambleOn() {
  ZPScriptManager* manager = ZPScriptManager::GetManager();
  return manager && manager->GetScramble();
}

ChannelHeader* CurrentChannel() {
  ZPScriptManager* manager = ZPScriptManager::GetManager();
  return manager ? manager->GetCurrentChannel() : nullptr;
}

// The reader ends a bare token at any whitespace, so any of it forces quotes.
bool NeedsQuotes(std::string_view text) {
  // Without quotes an empty argument would be just a blank, and the reader would take the next
  // argument in its place.
  if (text.empty()) return true;
  for (char c : text) {
    if (c == '"' || c == '*' || kw::IsSpaceASCII(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

// Puts '*' before each quote and asterisk: a"b*c becomes "a*"b**c". Line ends are copied as they
// are, since a quoted token may span lines.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '*') out += '*';
    out += c;
  }
  out += '"';
}

// The list ends in a tail node inside its header, so an empty list's first node is that tail and
// must not be cast to a key. A null link, as in a list not yet set up, also gives null.
ChannelData* FirstKey(const ChannelHeader& channel) {
  MinNode* first = channel.keys.lh_Head.ln_Succ;
  if (!first || first == &channel.keys.lh_Tail) return nullptr;
  return static_cast<ChannelData*>(first);
}

// A stored tangent number at the 1,000,000 scale the files have always been compared at.
bool ScaledEquals(float value, int64_t wanted) {
  // The cast below drops the fraction, so a range of values matches: 0.0000005 scales to 0.5 and
  // equals 0. The small addend keeps a product that falls a hair under a whole number from being
  // cut to the one below.
  const double scaled = static_cast<double>(value) * 1000000.0 + 0.0000001;
  // Written as a negation so that NaN fails too. Such a value could not be cast to 64 bits; it
  // counts as different, so its tangent gets written.
  if (!(std::fabs(scaled) < 9.0e18)) return false;
  return static_cast<int64_t>(scaled) == wanted;
}

bool HasDefaultTangents(const ChannelData& key) {
  return ScaledEquals(key.tanY1Add, 0) && ScaledEquals(key.tanY2Add, 0) &&
         ScaledEquals(key.tanMul1, 1000000) && ScaledEquals(key.tanMul2, 1000000);
}

// Bit 0 of the flags is the on/off argument of the "SetChannelInterpolation" line, so a key with
// the bit set needs the line even at the preferred interpolation.
bool NeedsInterpolationLine(const ChannelData& key, uint32_t preference) {
  return key.interpolation != preference || (key.keyFlags & 0x1) != 0;
}

// The "ResetChannel" line is left out only for a channel that asks for it and is in the state
// a reset would leave it in.
bool SkipsReset(const ChannelHeader& channel) {
  if (!channel.SkipResetChannel()) return false;
  // The value is read without a null test; WriteChannel calls this only for channels that have
  // one.
  const bool atDefault = *channel.value == channel.defaultValue;
  const bool animated = channel.IsAnimatable() && FirstKey(channel) != nullptr;
  // A value away from its default still permits the skip when the channel is animated, as its keys
  // get lines of their own.
  if (!atDefault && !animated) return false;
  if (channel.IsAnimatable() != channel.IsDefaultKeyframingUsed()) return false;
  return channel.inExtrapolation == 0 && channel.outExtrapolation == 0;
}

// Casting a double outside the int32 range is undefined, hence the limits: 3e9 gives INT32_MAX,
// minus infinity INT32_MIN. The negated comparisons let NaN into the first branch, where it
// becomes 0.
int32_t ClampToInt32(double value) {
  if (!(value > -2147483648.0)) return value != value ? 0 : INT32_MIN;
  if (!(value < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(value);
}

// A pixel's components as integers (floats truncated) and on the 8-bit scale.
struct Pixel {
  // In the layout's own range, such as 0..65535 for 16 bits.
  int32_t value[4];
  // Scaled to 0..255 whatever the layout, which is what Blend expects.
  double eight[4];
};

Pixel ReadPixel(KWBitmapType type, const uint8_t* p) {
  Pixel pixel{};
  switch (type) {
    case kwBitmapRGBA10:
    case kwBitmapRGBA12: {
      const int bits = PackedBitsKW(type);
      uint32_t v[4];
      UnpackPixelKW(p, bits, v);
      for (int i = 0; i < 4; ++i) {
        pixel.value[i] = static_cast<int32_t>(v[i]);
        // Dividing by the layout's largest value maps full intensity to 255 for both 10 and 12
        // bits.
        pixel.eight[i] = pixel.value[i] * 255.0 / static_cast<double>(PackedMaxKW(bits));
      }
      break;
    }
    case kwBitmapRGBA16:
      for (int i = 0; i < 4; ++i) {
        // The low byte comes first: bytes 0x34 0x12 give 0x1234, that is 4660.
        pixel.value[i] = p[2 * i] | (p[2 * i + 1] << 8);
        pixel.eight[i] = pixel.value[i] * 255.0 / 65535.0;
      }
      break;
    case kwBitmapRGBAFloat:
      for (int i = 0; i < 4; ++i) {
        float v;
        // Copied rather than read through a float pointer, as the pixel bytes need not be aligned
        // for one.
        std::memcpy(&v, p + 4 * i, sizeof(v));
        pixel.value[i] = ClampToInt32(v);
        const double e = static_cast<double>(v) * 255.0;
        // NaN fails both comparisons and ends as 0, so Blend gets a number in 0..255.
        pixel.eight[i] = e > 255.0 ? 255.0 : (e > 0.0 ? e : 0.0);
      }
      break;
    // Any other layout is read as four single bytes, which agrees with the pixel size of 4 that
    // PixelArea falls back to.
    default:
      for (int i = 0; i < 4; ++i) {
        pixel.value[i] = p[i];
        pixel.eight[i] = p[i];
      }
      break;
  }
  return pixel;
}

// c × a/255 + background × (1 − a/255), rounded, within 0..255.
int32_t Blend(double component, double alpha, double background) {
  // The background is on the 0..255 scale as well. Component 200 at alpha 128 over background 100
  // gives 100.39 + 49.80 = 150.20, so 150.
  const double a = alpha / 255.0;
  const double v = std::floor(component * a + background * (1.0 - a) + 0.5);
  return v < 0.0 ? 0 : (v > 255.0 ? 255 : static_cast<int32_t>(v));
}

// Guards the bitmap writers: on false nothing may be read from the bitmap, and `pixelSize` is left
// as it was.
bool PixelArea(const KWBitmap* bitmap, int32_t& pixelSize) {
  if (!bitmap || !bitmap->data || bitmap->width < 1 || bitmap->height < 1) return false;
  pixelSize = GetPackSizeKW(bitmap->type);
  if (pixelSize < 1) pixelSize = 4;
  return true;
}

}  // namespace

// An empty text succeeds without touching the file, but a missing file fails even then.
int32_t ZPChunkWriter::Put(const char* text, int64_t length) {
  if (!file_ || length < 0) return 0;
  if (length == 0) return 1;
  return WriteFileKW(file_, text, static_cast<size_t>(length));
}

int32_t ZPChunkWriter::StartChunk(const char* word) {
  if (!word) return 0;
  // One buffer for every line start: command words run longer than a short string holds.
  scratch_.assign(static_cast<size_t>(indent_ > 0 ? indent_ : 0), '\t');
  scratch_ += word;
  // Scrambling works in place, indentation included. Put then writes the string's unchanged size,
  // so the scrambled word has to keep its length.
  if (ScrambleOn()) ScrambleCommandWordZP(scratch_.data());
  return Put(scratch_);
}

// A token that the table does not know writes nothing and gives 0.
int32_t ZPChunkWriter::StartChunk(const ZPTokenCommand* table, uint32_t token) {
  const char* word = TokenToStringZP(table, token);
  return word ? StartChunk(word) : 0;
}

int32_t ZPChunkWriter::EndChunk() { return Put("\r\n", 2); }

// The data is not quoted or escaped, so blanks or line ends in it reach the reader as such. With
// `n` 0 only the blank is written.
int32_t ZPChunkWriter::WriteData(const void* data, int64_t n) {
  if (!data || n < 0) return 0;
  scratch_.assign(1, ' ');
  scratch_.append(static_cast<const char*>(data), static_cast<size_t>(n));
  return Put(scratch_);
}

int32_t ZPChunkWriter::WriteDataRaw(const void* data, int64_t n) {
  if (!data) return 0;
  return Put(static_cast<const char*>(data), n);
}

// Unlike the other number writers this puts no blank in front, so successive values run together
// into one token.
int32_t ZPChunkWriter::WriteShortHex(uint16_t value) { return Put(kw::FormatHex(value, 4)); }

int32_t ZPChunkWriter::WriteLong(int32_t value) {
  std::string text(" ");
  kw::AppendInt(text, value);
  return Put(text);
}

// The "0x" makes the reader's NextLong take the digits as hexadecimal; without it they would be
// read as decimal.
int32_t ZPChunkWriter::WriteLongHex(uint32_t value) {
  std::string text(" 0x");
  kw::AppendHex(text, value, 8);
  return Put(text);
}

// A key's frame is a whole number: written in the float form (eight significant digits), frames
// beyond a hundred million came back as other frames, and neighbouring keys as one. All its
// digits are written; below a hundred million that is the same text.
int32_t ZPChunkWriter::WriteFrame(int32_t frame) { return WriteLong(frame); }

// Fourteen significant digits against WriteFloat's eight: 123456.789012 stays whole here and
// becomes 123456.79 there.
int32_t ZPChunkWriter::WriteDouble(double value) {
  std::string text(" ");
  kw::AppendGeneral(text, value, 14);
  return Put(text);
}

int32_t ZPChunkWriter::WriteFloat(double value) {
  std::string text(" ");
  kw::AppendGeneral(text, value, 8);
  return Put(text);
}

// The reader's NextBool recognises both words.
int32_t ZPChunkWriter::WriteBOOL(int32_t value) { return value ? Put(" on", 3) : Put(" off", 4); }

// Null is written like an empty text, as a pair of quotes, so that the arguments after it keep
// their places.
int32_t ZPChunkWriter::WriteString(const char* text) {
  const std::string_view view = text ? std::string_view(text) : std::string_view();
  std::string out(" ");
  if (NeedsQuotes(view)) {
    AppendQuoted(out, view);
  } else {
    out += view;
  }
  return Put(out);
}

int32_t ZPChunkWriter::WriteString(const KWCString& text) { return WriteString(text.Get()); }

int32_t ZPChunkWriter::WriteQuoted(const char* text) {
  std::string out(" ");
  AppendQuoted(out, text ? std::string_view(text) : std::string_view());
  return Put(out);
}

// Gives the same output as WriteQuoted: even a single plain word comes out in quotes.
int32_t ZPChunkWriter::WriteUnqualifiedString(const char* text) { return WriteQuoted(text); }

int32_t ZPChunkWriter::WriteUnqualifiedString(const KWCString& text) {
  return WriteQuoted(text.Get());
}

int32_t ZPChunkWriter::WriteFileSpec(const KWFileSpec* spec) {
  return WriteQuoted(FileSpecToDosKW(spec).c_str());
}

// The text goes out as a whole line without indentation, quoting or scrambling; null gives an
// empty line.
int32_t ZPChunkWriter::Write(const char* text) {
  std::string line(text ? text : "");
  line += "\r\n";
  return Put(line);
}

// The C locale keeps the decimal point a dot, whatever the user's settings. A null format writes
// no line at all and still counts as success, whereas Write turns null into an empty line.
int32_t ZPChunkWriter::WriteArg(const char* format, ...) {
  if (!format) return 1;
  va_list args;
  va_start(args, format);
  std::string line = kw::FormatCLocaleV(format, args);
  va_end(args);
  line += "\r\n";
  return Put(line);
}

int32_t ZPChunkWriter::WriteGUID(const KWCGUID& guid) {
  if (!StartChunk("SetOperatorGUID") || !WriteString(guid.ToString())) return 0;
  return EndChunk();
}

// Writes no line end, so the caller must call EndChunk before the next command; otherwise that
// command becomes part of the comment.
int32_t ZPChunkWriter::WriteComment(const char* text) {
  std::string line("\t\t// ");
  if (text) line += text;
  // A comment ends at its line end: a line end in the text (a name typed over two lines)
  // would start a line the reader runs as a command.
  for (size_t i = 5; i < line.size(); ++i) {
    if (line[i] == '\r' || line[i] == '\n') line[i] = ' ';
  }
  return Put(line);
}

int32_t ZPChunkWriter::WriteComment(const KWCString& text) { return WriteComment(text.Get()); }

int32_t ZPChunkWriter::WriteCDToCurrentChannel() {
  KWCString path;
  // The base is null because a path relative to the current channel could not lead back to it from
  // elsewhere.
  GetPathFromChannel(path, nullptr, CurrentChannel(), pathMode_);
  if (!StartChunk("CD") || !WriteString(path)) return 0;
  return EndChunk();
}

// Writes nothing to the file: it changes the base of the paths written from here on. A script that
// is to follow needs WriteCDToCurrentChannel as well.
void ZPChunkWriter::SetCurrentChannel(ChannelHeader* channel) {
  ZPScriptManager* manager = ZPScriptManager::GetManager();
  if (manager) manager->SetCurrentChannel(channel);
}

int32_t ZPChunkWriter::StartEmbeddedData() { return StartChunk("StartEmbeddedData") && EndChunk(); }

int32_t ZPChunkWriter::EndEmbeddedData() { return StartChunk("EndEmbeddedData") && EndChunk(); }

// Each line repeats the command word and path, so twelve keys give three lines of five, five and
// two. The channel must not be null.
int32_t ZPChunkWriter::WriteKeys(ChannelHeader* channel, const std::string& path) {
  int32_t ok = 1;
  int count = 0;
  for (ChannelData* key = FirstKey(*channel); key; key = key->NextKey()) {
    // `ok &=` remembers a failure while the remaining keys are still tried; within one statement
    // `&&` stops at the first argument that fails.
    if (count == 0) ok &= StartChunk("SetChannelKeys") && WriteString(path);
    ok &= WriteFrame(key->frame) && WriteDouble(key->value);
    if (++count == kPerLine) {
      ok &= EndChunk();
      count = 0;
    }
  }
  // Closes a line with fewer than five keys. With no keys, or a multiple of five, no line is open
  // here.
  if (count) ok &= EndChunk();
  return ok;
}

int32_t ZPChunkWriter::WriteTangents(ChannelHeader* channel, const std::string& path) {
  int32_t ok = 1;
  int count = 0;
  for (ChannelData* key = FirstKey(*channel); key; key = key->NextKey()) {
    // Skipped before the line is opened, so a channel whose tangents are all default writes no
    // line, and the five are counted over written keys only.
    if (HasDefaultTangents(*key)) continue;
    if (count == 0) ok &= StartChunk("SetChannelTangents") && WriteString(path);
    ok &= WriteFrame(key->frame) && WriteFloat(key->tanY1Add) && WriteFloat(key->tanY2Add) &&
          WriteFloat(key->tanMul1) && WriteFloat(key->tanMul2);
    if (++count == kPerLine) {
      ok &= EndChunk();
      count = 0;
    }
  }
  if (count) ok &= EndChunk();
  return ok;
}

int32_t ZPChunkWriter::WriteInterpolations(ChannelHeader* channel, const std::string& path) {
  // Read once, so that all keys of the channel are held against the same preference.
  const uint32_t preference = PreferredInterpolation();
  int32_t ok = 1;
  int count = 0;
  for (ChannelData* key = FirstKey(*channel); key; key = key->NextKey()) {
    if (!NeedsInterpolationLine(*key, preference)) continue;
    if (count == 0) ok &= StartChunk("SetChannelInterpolation") && WriteString(path);
    ok &= WriteFrame(key->frame) && WriteLong(key->interpolation) && WriteBOOL(key->keyFlags & 0x1);
    if (++count == kPerLine) {
      ok &= EndChunk();
      count = 0;
    }
  }
  if (count) ok &= EndChunk();
  return ok;
}

int32_t ZPChunkWriter::WriteMarkers(ZPChannelBase* channel, const std::string& path) {
  // The cast is unchecked: callers must have tested IsFolder, as WriteChannel does.
  const ZPMarkerList* markers = static_cast<ZPChannelFolder*>(channel)->GetMarkerList();
  if (!markers) return 1;
  int32_t ok = 1;
  int count = 0;
  for (auto it = markers->GetBegin(); it != markers->GetEnd(); ++it) {
    const ZPMarker& marker = **it;
    if (count == 0) ok &= StartChunk("SetChannelMarkers") && WriteString(path);
    // The colour is written as its 32-bit pattern in signed decimal: 0xFF000000 becomes -16777216.
    ok &= WriteDouble(marker.GetTime()) && WriteString(marker.GetComment()) &&
          WriteLong(static_cast<int32_t>(static_cast<uint32_t>(marker.GetColor()))) &&
          WriteBOOL(marker.IsLocked());
    if (++count == kPerLine) {
      ok &= EndChunk();
      count = 0;
    }
  }
  if (count) ok &= EndChunk();
  return ok;
}

int32_t ZPChunkWriter::WriteChannel(ZPChannelBase* channel) {
  // Having nothing to save is a success, so an excluded channel does not fail the whole save.
  if (!channel || channel->IsExcludedFromSave()) return 1;
  std::string path;
  GetPathFromChannel(path, CurrentChannel(), channel, pathMode_);
  const bool hasValue = channel->value != nullptr;
  // A channel with a value but no path could not be addressed by the lines below. One without a
  // value goes on, since it may still have an expression, markers or attachments.
  if (hasValue && path.empty()) return 1;
  int32_t ok = 1;
  if (hasValue) {
    if (!SkipsReset(*channel)) {
      ok &= StartChunk("ResetChannel") && WriteString(path) && WriteDouble(*channel->value) &&
            WriteBOOL(channel->IsAnimatable()) && WriteLong(channel->inExtrapolation) &&
            WriteLong(channel->outExtrapolation) && EndChunk();
    }
    // Keys go before tangents and interpolations, whose lines refer to a key by its frame.
    ok &= WriteKeys(channel, path);
    ok &= WriteTangents(channel, path);
    ok &= WriteInterpolations(channel, path);
  }
  if (const ZPExpression* expression = channel->GetExpression()) {
    KWCString script;
    expression->GetScript(script);
    // A channel without a value gets an empty path, which WriteString puts in quotes, so the flag
    // and the script remain the second and third arguments.
    ok &= StartChunk("SetChannelExpression") && WriteString(hasValue ? path : std::string()) &&
          WriteBOOL(channel->UsesExpression()) && WriteString(script) && EndChunk();
  }
  if (channel->IsFolder()) ok &= WriteMarkers(channel, path);
  ok &= channel->SaveAttachments(*this, path.c_str());
  ok &= WriteSchematicData(channel);
  return ok;
}

// An operator's root channel is left to the operator, which saves its data with its section.
int32_t ZPChunkWriter::WriteSchematicData(ChannelHeader* channel) {
  ZPOperator* op = channel->GetOperator();
  // A channel without a parent counts as a root even when it has no operator.
  const bool operatorRoot = !channel->GetParent() || (op && op->RootChannel() == channel);
  if (!channel->schematicData || operatorRoot) return 1;
  ChannelHeader* current = CurrentChannel();
  // The "CD" lines move only the script's position. The manager's current channel stays, which is
  // how WriteCDToCurrentChannel knows where to return.
  const bool moved = channel != current;
  int32_t ok = 1;
  if (moved) {
    KWCString relative;
    GetPathFromChannel(relative, current, channel, pathMode_);
    ok &= StartChunk("CD") && WriteString(relative) && EndChunk();
  }
  ok &= channel->schematicData->MainSave(this);
  // Written even when the save above failed, so that later relative paths still start from the
  // right channel.
  if (moved) ok &= WriteCDToCurrentChannel();
  return ok;
}

// Parents come before their children. An excluded channel takes its whole subtree with it, while a
// failure in one child does not keep its siblings from being written.
int32_t ZPChunkWriter::WriteChannels(ZPChannelBase* channel) {
  if (!channel || channel->IsExcludedFromSave()) return 1;
  int32_t ok = WriteChannel(channel);
  for (ChannelHeader* child = channel->FirstChild(); child; child = child->NextSibling())
    ok &= WriteChannels(ZPChannelBase::FromHeader(child));
  return ok;
}

// Writes one line per row. With a background, alpha is blended in and the row is one run of
// characters, three per pixel; without one, each component is a decimal argument. A null `word`
// leaves out the command word.
int32_t ZPChunkWriter::WriteBitmapData(const char* word, const KWBitmap* bitmap, int32_t alpha,
                                       const KWFloatRGB* background) {
  int32_t pixelSize = 0;
  if (!PixelArea(bitmap, pixelSize)) return 0;
  const int components = alpha ? 4 : 3;
  // Runs on from row to row without being reset, so rows must follow each other without padding.
  const uint8_t* p = bitmap->data;
  for (int32_t y = 0; y < bitmap->height; ++y) {
    if (word && !StartChunk(word)) return 0;
    if (background) {
      const double bg[3] = {background->red, background->green, background->blue};
      std::string row;
      row.reserve(static_cast<size_t>(bitmap->width) * 3);
      for (int32_t x = 0; x < bitmap->width; ++x, p += pixelSize) {
        const Pixel pixel = ReadPixel(bitmap->type, p);
        // Keeps the top five bits of each component as one character from '0' up: 0 gives '0', and
        // 255 gives 31, hence code 79, 'O'.
        for (int i = 0; i < 3; ++i)
          row += static_cast<char>(48 + (Blend(pixel.eight[i], pixel.eight[3], bg[i]) >> 3));
      }
      if (!WriteData(row.data(), static_cast<int64_t>(row.size()))) return 0;
    } else {
      for (int32_t x = 0; x < bitmap->width; ++x, p += pixelSize) {
        const Pixel pixel = ReadPixel(bitmap->type, p);
        for (int i = 0; i < components; ++i) {
          if (!WriteLong(pixel.value[i])) return 0;
        }
      }
    }
    if (!EndChunk()) return 0;
  }
  return 1;
}

// Gathers all rows into one block and writes it at once, in the form NextBitmapDataHex takes: a
// blank, then two digits per component and an LF after each row.
int32_t ZPChunkWriter::WriteBitmapDataHex(const char* word, const KWBitmap* bitmap, int32_t alpha,
                                          const KWFloatRGB* background) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  int32_t pixelSize = 0;
  if (!PixelArea(bitmap, pixelSize)) return 0;
  const int components = alpha ? 4 : 3;
  std::string block(" ");
  // The exact size of the block: 2 by 2 pixels without alpha take 1 + 2 × (2 × 3 × 2 + 1) = 27
  // bytes.
  block.reserve(1 + static_cast<size_t>(bitmap->height) *
                        (static_cast<size_t>(bitmap->width) * components * 2 + 1));
  const uint8_t* p = bitmap->data;
  for (int32_t y = 0; y < bitmap->height; ++y) {
    for (int32_t x = 0; x < bitmap->width; ++x, p += pixelSize) {
      const Pixel pixel = ReadPixel(bitmap->type, p);
      for (int i = 0; i < components; ++i) {
        int32_t v = pixel.value[i];
        // Only the colours are blended; a fourth component goes out as stored.
        if (background && i < 3) {
          const double bg =
              i == 0 ? background->red : (i == 1 ? background->green : background->blue);
          v = Blend(pixel.eight[i], pixel.eight[3], bg);
        }
        const auto low = static_cast<uint32_t>(v) & 0xffu;
        block += kDigits[low >> 4];
        block += kDigits[low & 0xf];
      }
    }
    // A lone LF, not EndChunk's CR LF, since the reader counts one byte per row end.
    block += '\n';
  }
  if (word && !StartChunk(word)) return 0;
  if (!WriteDataRaw(block.data(), static_cast<int64_t>(block.size()))) return 0;
  return EndChunk();
}

int32_t ZPChunkWriter::WriteRouteDesc(ZPRouteDesc* route) {
  // A count of 0 is what the reader turns back into a null route.
  if (!route)
    return WriteLong(0);
  const uint32_t count = route->NumReferences();
  int32_t result = WriteLong(static_cast<int32_t>(count));
  for (uint32_t i = 0; i < count && result; ++i) {
    // Set afresh for each reference: a null one still writes a pair of zeros, so the number of
    // pairs agrees with the count already written.
    uint32_t id = 0;
    uint32_t point = 0;
    if (const ZPOperatorReference* reference = route->GetReference(i))
      reference->GetPersistentIDs(&id, nullptr, &point);
    // Ids travel as their 32-bit pattern; the reader takes them back unsigned.
    result = WriteLong(static_cast<int32_t>(id));
    if (result)
      result = WriteLong(static_cast<int32_t>(point));
  }
  return result;
}

// For script text put together in memory: the same escaping as WriteQuoted, without the blank in
// front. The reserve covers the two quotes; escaped characters make the string grow further.
std::string QuoteScriptStringZP(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendQuoted(out, text);
  return out;
}
