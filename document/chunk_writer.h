#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "document/token_command.h"

class ChannelHeader;
class KWCGUID;
class KWCString;
class ZPChannelBase;
class ZPRouteDesc;
struct KWBitmap;
struct KWFile;
struct KWFileSpec;
struct KWFloatRGB;

// Writes command-script lines into an open file: indentation TABs and a command word
// (StartChunk), blank-separated values, CR LF (EndChunk). Every value writer except
// WriteShortHex begins with one blank. The caller opens and closes the file; the writer only
// appends. What it writes ZPChunkReader reads back token for token.
//
// Every operation returns the result of its last file write (non-zero on success); callers
// that care ask the platform for the last file error. Main thread only.
class ZPChunkWriter {
 public:
  // `pathMode` 1 writes channel paths by unique id (temporary scripts), 0 by name.
  ZPChunkWriter(KWFile* file, int32_t pathMode) : file_(file), pathMode_(pathMode) {}
  ZPChunkWriter(const ZPChunkWriter&) = delete;
  ZPChunkWriter& operator=(const ZPChunkWriter&) = delete;
  virtual ~ZPChunkWriter() = default;

  // Indentation and the command word, letter-shifted while the script manager's scramble flag
  // is on; no line end. 0 for a null word.
  virtual int32_t StartChunk(const char* word);
  // The word of the first row with `token`; 0 when the table is null or lacks the token.
  virtual int32_t StartChunk(const ZPTokenCommand* table, uint32_t token);
  // CR LF; also alone for an empty line.
  virtual int32_t EndChunk();
  int32_t WriteNewLine() { return EndChunk(); }

  // A blank and `n` bytes of data.
  virtual int32_t WriteData(const void* data, int64_t n);
  // The `n` bytes as they are.
  virtual int32_t WriteDataRaw(const void* data, int64_t n);
  // Four lower-case hexadecimal digits, no blank before them.
  virtual int32_t WriteShortHex(uint16_t value);
  // " %d".
  virtual int32_t WriteLong(int32_t value);
  // " 0x" and eight lower-case hexadecimal digits.
  virtual int32_t WriteLongHex(uint32_t value);
  // " %.14g" and " %.8g", in the C locale.
  virtual int32_t WriteDouble(double value);
  virtual int32_t WriteFloat(double value);
  // " on" or " off".
  virtual int32_t WriteBOOL(int32_t value);
  // A blank and the text; quoted, with '"' as '*"' and '*' as '**', when it is empty or holds
  // a quote, an asterisk or any whitespace. Null is written as an empty quoted string.
  virtual int32_t WriteString(const char* text);
  int32_t WriteString(const KWCString& text);
  int32_t WriteString(const std::string& text) { return WriteString(text.c_str()); }
  // Always quoted, escaped as WriteString does (a quote or a trailing asterisk must not end
  // the token early); null is an empty quoted string.
  virtual int32_t WriteUnqualifiedString(const char* text);
  int32_t WriteUnqualifiedString(const KWCString& text);
  // The file spec's native path through WriteUnqualifiedString; null writes "".
  virtual int32_t WriteFileSpec(const KWFileSpec* spec);
  // The text, then CR LF.
  virtual int32_t Write(const char* text);
  // The printf-formatted text (in the C locale, whatever locale the process uses), then CR
  // LF. A null format writes nothing and returns 1.
  virtual int32_t WriteArg(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The whole line "SetOperatorGUID" and the GUID's text.
  virtual int32_t WriteGUID(const KWCGUID& guid);
  // Two TABs, "//", a blank and the text; no line end.
  virtual int32_t WriteComment(const char* text);
  int32_t WriteComment(const KWCString& text);

  // " 0" for a null route; otherwise the number of references, then for each reference from
  // the root its operator's unique id and the connection point its parent gives it (0 for the
  // root). NextRouteDesc reads it back.
  virtual int32_t WriteRouteDesc(ZPRouteDesc* route);

  // The whole line "CD" with the absolute path of the script manager's current channel.
  virtual int32_t WriteCDToCurrentChannel();
  // The channel's record relative to the script manager's current channel: "ResetChannel"
  // (unless the channel is in its reset state and asks to skip it), keys, tangents that are
  // not the defaults, interpolations that differ from the preference, markers of a folder and
  // attachments. A channel excluded from saving, or a value channel whose path is empty,
  // writes nothing.
  virtual int32_t WriteChannel(ZPChannelBase* channel);
  // The channel's record, then each child's subtree in child order; nothing for a channel
  // excluded from saving.
  virtual int32_t WriteChannels(ZPChannelBase* channel);

  // One line per row, beginning with `word` (none when null): each pixel's R G B (and A with
  // `alpha`) as decimal integers. With a background colour (components 0 to 255), each row is
  // one run of characters 48 + (v >> 3) of the 8-bit components blended over the background.
  virtual int32_t WriteBitmapData(const char* word, const KWBitmap* bitmap, int32_t alpha,
                                  const KWFloatRGB* background);
  // `word`, a blank, then every row as two upper-case hexadecimal digits per component and
  // one LF; then CR LF. With a background colour R G B are blended over it.
  virtual int32_t WriteBitmapDataHex(const char* word, const KWBitmap* bitmap, int32_t alpha,
                                     const KWFloatRGB* background);

  // The whole lines "StartEmbeddedData" and "EndEmbeddedData"; the interpreter ignores what
  // lies between them.
  virtual int32_t StartEmbeddedData();
  virtual int32_t EndEmbeddedData();

  void ResetIndent() { indent_ = 0; }
  void IncIndent() { ++indent_; }
  void DecIndent() { --indent_; }
  int32_t GetPathMode() const { return pathMode_; }
  // Sets the script manager's current channel, the base of the channel paths written; null
  // clears it.
  void SetCurrentChannel(ChannelHeader* channel);

 private:
  // A key's frame, every digit of it.
  int32_t WriteFrame(int32_t frame);
  int32_t Put(const char* text, int64_t length);
  int32_t Put(const std::string& text) {
    return Put(text.data(), static_cast<int64_t>(text.size()));
  }
  int32_t WriteQuoted(const char* text);
  int32_t WriteKeys(ChannelHeader* channel, const std::string& path);
  int32_t WriteTangents(ChannelHeader* channel, const std::string& path);
  int32_t WriteInterpolations(ChannelHeader* channel, const std::string& path);
  int32_t WriteMarkers(ZPChannelBase* channel, const std::string& path);
  // The channel's schematic data between a "CD" to the channel and one back.
  int32_t WriteSchematicData(ChannelHeader* channel);

  KWFile* file_;
  int32_t pathMode_;
  int32_t indent_ = 0;
  std::string scratch_;
};

// The text as one always-quoted script token, escaped as the writer escapes it ('"' as '*"',
// '*' as '**'), without a leading blank: for command lines built as text, so that a quote or
// a line end in a name or path stays inside its token.
std::string QuoteScriptStringZP(std::string_view text);
