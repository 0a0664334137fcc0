#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/kwclass/kw_string.h"

class ChannelHeader;
class KWCGUID;
class ZPChannelBase;
class ZPRouteDesc;
struct KWBitmap;
struct KWFileSpec;
struct ZPTokenCommand;

// The tokenizer of command scripts: one command per line, a command word and blank-separated
// arguments. The interpreter asks for the next command word and for the end of the line; each
// command handler asks for its typed arguments in order. Bare tokens run to the next
// whitespace; quoted tokens run to the next unescaped '"' ('*"' is a quote, '**' an asterisk)
// and may span line ends. LF, CR LF and a lone CR all end a line.
//
// No read goes past the text: the end of the given length or a NUL ends it. Every read
// returns 1 when a token was found and consumed, 0 when the line (or the text) has no further
// token; on 0 numbers are 0, buffers empty, objects null (a string object and a channel
// output are left unchanged).
//
// Operations are virtual so that plug-ins get a reader through the exported interface. A
// reader serves one thread at a time.
class ZPChunkReader {
 public:
  // Reads a caller's buffer, which must outlive the reader and need not end in NUL. A null
  // text or a negative length gives an empty reader. `scriptFile` (may be null) is copied.
  ZPChunkReader(const char* text, int64_t length, const char* scriptFile);
  // Reads the whole file into a buffer of its own. A file that cannot be opened, read or
  // held in memory gives an empty reader.
  explicit ZPChunkReader(const char* path);
  ZPChunkReader(const ZPChunkReader&) = delete;
  ZPChunkReader& operator=(const ZPChunkReader&) = delete;
  virtual ~ZPChunkReader();

  // Moves to the next command (skipping whitespace, control bytes, bytes from 0x80 up and
  // "//" comment lines); 1 when one follows, 0 at the end of the text.
  int32_t FindBeginning();
  // Skips the rest of the physical line without looking at quotes, then FindBeginning.
  virtual int32_t NextLine();

  // Returns the cursor and moves it by `n` bytes, at most to the end of the text; null for
  // an empty reader. BytesLeft() tells the caller how much raw data there is.
  virtual const char* NextData(int64_t n);
  int64_t BytesLeft() const;

  // "0x"/"0X" then hexadecimal, else signed decimal, as 32 bits ("-1" unsigned is
  // 0xffffffff); the longest numeric prefix counts, a token without one reads as 0.
  virtual int32_t NextLong(int32_t* out);
  virtual int32_t NextLong(uint32_t* out);
  virtual int32_t NextDouble(double* out);
  // Appended to what `out` holds.
  virtual int32_t NextString(KWCString& out);
  virtual int32_t NextString(std::string& out);
  // At most size - 1 bytes and a NUL are stored; the rest of the token is still consumed. A
  // size below 1 stores nothing.
  virtual int32_t NextString(char* out, int64_t size) {
    // The interpreter's inner loop, kept inline: a bare token of up to 32 bytes from the line's
    // table is one fixed-size copy where the text and the buffer both have 32 bytes (bytes past
    // the token are overwritten by the NUL or lie beyond it). The entry is copied first, as a
    // store through `out` could otherwise be taken to change it.
    if (out && size > 32) {
      if (cursor_ != tableCursor_) ScanLine(cursor_);
      const TokenSpan token = table_[tableNext_];
      if (static_cast<uint64_t>(token.length) <= 32 && end_ - token.begin >= 32) {
        const char* next = token.begin + token.length;
        std::memcpy(out, token.begin, 32);
        out[token.length] = '\0';
        cursor_ = tableCursor_ = next;
        ++tableNext_;
        return 1;
      }
      if (token.length == kTableLineEnd) {
        cursor_ = token.begin;
        out[0] = '\0';
        NoteNoToken();
        return 0;
      }
    }
    return NextStringFromTable(out, size);
  }
  // The same for a raw line (embedded data): the token ends at the first blank, and a quote
  // in it is a byte like any other, so an unpaired one never runs on into the lines after.
  int32_t NextBareString(char* out, int64_t size);
  // NextString, then on platform 2 "C:\dir\f" becomes "\\C\dir\f". 0 for a null buffer.
  virtual int32_t NextFileName(char* out, int64_t size);
  virtual int32_t NextFileName(std::string& out);
  // A file spec owned by the caller (FreeFileSpecKW); an empty name gives null
  // with result 1.
  virtual int32_t NextFileSpec(KWFileSpec** out);
  // A file name the script read names, in this platform's form (kw::NormalizePath). A
  // relative one is taken from the script file's folder, so that a workspace finds the files
  // beside it wherever the program runs, and comes back absolute, so that a save writes it
  // whole; without a script file it stays as written. Empty stays empty.
  std::string ResolveFileName(std::string_view name) const;
  // "False" "True" "No" "Yes" "Off" "On" "0" "1" as case-insensitive prefixes, the last
  // match winning ("One" is 1, "Offset" 0); any other token reads as 0 with result 1.
  virtual int32_t NextBool(int32_t* out);
  // A channel path resolved from `base` (":" starts at `root`); an unresolved path gives null
  // with result 1.
  virtual int32_t NextChannel(ChannelHeader** out, ChannelHeader* base, ChannelHeader* root);
  virtual int32_t NextChannel(ZPChannelBase** out, ZPChannelBase* base, ZPChannelBase* root);
  // A route: a count, then for each reference from the root its operator's unique id and the
  // connection point its parent gives it (0 for the root), resolved from the workspace's root
  // list down through each operator's inputs. A count of 0 gives a null route with result 1.
  // A negative count, or a pair that resolves to no reference (unknown id, not an input of
  // the previous operator, missing numbers), gives null with result 0. The caller owns the
  // route (DeleteThis).
  virtual int32_t NextRouteDesc(ZPRouteDesc** out);
  // A GUID in its text form; 1 when one was built.
  virtual int32_t NextGUID(std::unique_ptr<KWCGUID>& out);
  // One line of decimal components (R G B, or R G B A with `withAlpha`) stored from `cursor`
  // on in the bitmap's layout until the line ends or the bitmap is full; a missing alpha takes
  // the layout's maximum. 1 when a pixel was stored.
  virtual int32_t NextBitmapData(KWBitmap* bitmap, uint8_t*& cursor, int32_t withAlpha);
  // A whole hexadecimal block: one blank, then every row as two hexadecimal digits per
  // component and one LF. A truncated block stores its complete pairs only; a pair with a
  // character other than a hexadecimal digit is 0. 1 when the whole block was there.
  virtual int32_t NextBitmapDataHex(KWBitmap* bitmap, int32_t withAlpha);
  // The token of `word` in `table` without regard to case; 0 when absent or null.
  virtual uint32_t StringToToken(const ZPTokenCommand* table, const char* word);

  // Skips blanks and TABs, then copies the rest of the line (at most size - 1 bytes) and
  // moves past it; 0 when the line is empty.
  int32_t GetRestOfLine(char* out, int64_t size);

  void SetVersion(int32_t major, int32_t minor) {
    major_ = major;
    minor_ = minor;
  }
  void GetVersion(int32_t* major, int32_t* minor) const;
  // 1 by default; 2 rewrites drive-letter file names (NextFileName).
  int32_t GetPlatform() const { return platform_; }
  void SetPlatform(int32_t platform) { platform_ = platform; }
  void SetScriptType(const KWCString& type) { scriptType_ = type; }
  const KWCString& GetScriptType() const { return scriptType_; }
  // The script file's folder; without a script file, the application folder.
  std::string GetScriptPath() const;
  // The script file's name, empty without a script file.
  std::string GetScriptName() const;

  // Sets the script manager's current channel, the base of relative channel paths.
  void SetCurrentChannel(ChannelHeader* channel);

  // Whether a read since the last ClearRanOut asked for a token where the text ends without
  // a line end: the command wanted more than its line holds, as in a file cut inside it.
  bool RanOut() const { return ranOut_; }
  void ClearRanOut() { ranOut_ = false; }

 private:
  // The helpers are hidden from the library's interface: calls among them then stay direct (no
  // hop through the symbol table) and may be inlined.
#define ZP_CHUNK_READER_INTERNAL [[gnu::visibility("hidden")]]
  bool AtEnd(const char* p) const { return p >= end_ || *p == '\0'; }
  // A read found no token at the cursor: the text's end, rather than a line's, is running out.
  void NoteNoToken() {
    if (cursor_ && AtEnd(cursor_)) ranOut_ = true;
  }
  // Token scanning works on classified blocks of the text: bit masks of the blanks, of the
  // bytes that end a bare token and of the quotes for kBlockWindows windows of 64 bytes, plus
  // the window after them. Any 64 bytes from a cursor inside the block are then two shifts
  // away, so finding where a token starts and ends is a bit scan rather than a test per byte.
  // The text never changes, so a block stays valid for as long as the cursor is inside it.
  static constexpr int32_t kBlockWindows = 16;
  static constexpr uintptr_t kBlockBytes = 64 * kBlockWindows;
  // Bit i of a mask stands for byte i of a window or of a view.
  struct View {
    // Whitespace other than CR and LF: skipped before a token on the same line.
    uint64_t blanks;
    // Whitespace and NUL: the bytes that end a bare token.
    uint64_t stops;
    // '"'.
    uint64_t quotes;
  };
  // Classifies the block whose first window holds `p`.
  ZP_CHUNK_READER_INTERNAL void ClassifyBlock(const char* p);
  // The masks of the 64 bytes from `p` (not null, at most the end of the text; bytes past the
  // end read as NUL), classifying `p`'s block first when the cursor has left the block.
  ZP_CHUNK_READER_INTERNAL View ViewAt(const char* p);
  // FindBeginning from `p` (not null, at most the end of the text).
  ZP_CHUNK_READER_INTERNAL int32_t SkipToCommand(const char* p);
  // The first byte from `p` that ends a bare token (whitespace, NUL or the end of the text).
  ZP_CHUNK_READER_INTERNAL const char* FindTokenEndBeyond(const char* p);
  // Finds the next token on the line: 0 when there is none (the cursor stays on the line end,
  // the NUL or the end of the text); 1 for a bare token [begin, end), the cursor moved past
  // it; 2 for a quoted token, the cursor on its opening quote.
  // With `quotes` false a token that starts with a quote is bare too.
  ZP_CHUNK_READER_INTERNAL int32_t LocateToken(const char*& begin, const char*& end,
                                               bool quotes = true);
  ZP_CHUNK_READER_INTERNAL int32_t NextStringGeneral(char* out, int64_t size);
  template <typename Sink>
  void ReadQuoted(Sink& sink);
  template <typename Sink>
  int32_t ReadToken(Sink& sink);
  // The next token as text for a number or a word: a bare token where it stands in the text,
  // a quoted one unescaped into the scratch buffer. A token longer than the scratch could hold
  // reads as empty. 0 when the line has no further token.
  ZP_CHUNK_READER_INTERNAL int32_t NextTokenText(std::string_view& token);

  // The line's token table: the bare tokens that follow a cursor position up to the line end,
  // found for the whole line at once from the classified block (one pass of bit scans) rather
  // than one search per read. A read at tableCursor_ takes table_[tableNext_] and moves both
  // on; a read anywhere else scans the line afresh from the cursor. The text never changes, so
  // what follows a position is fixed and an entry stays right whatever moved the cursor there.
  // The table stops at a quoted token (the general path reads it), and after kLineTokens - 1
  // tokens (the rest of the line is scanned when it is reached).
  struct TokenSpan {
    const char* begin;
    // The bare token's length, or one of the marks below.
    int64_t length;
  };
  // No token: the cursor goes to `begin` (the line end, a NUL or the end of the text).
  static constexpr int64_t kTableLineEnd = -1;
  // A quoted token at `begin`: the general path reads it.
  static constexpr int64_t kTableQuoted = -2;
  // The table is full: the line is scanned again from `begin`.
  static constexpr int64_t kTableRescan = -3;
  static constexpr int32_t kLineTokens = 32;
  // Fills the table from `p` (not null) and anchors it there.
  void ScanLine(const char* p);
  // The table's entry for the cursor (not null), scanning the line when the table is not at it.
  ZP_CHUNK_READER_INTERNAL const TokenSpan& TableEntry();
  // Takes the bare token of the table's current entry.
  void ConsumeTableEntry(const TokenSpan& token) {
    cursor_ = tableCursor_ = token.begin + token.length;
    ++tableNext_;
  }
  // NextString past its inline case.
  int32_t NextStringFromTable(char* out, int64_t size);

  const char* start_ = nullptr;
  const char* cursor_ = nullptr;
  const char* end_ = nullptr;
  std::unique_ptr<char[]> owned_;
  std::string scriptFile_;
  int32_t platform_ = 1;
  int32_t major_ = 0;
  int32_t minor_ = 0;
  char scratch_[1024] = {};
  // Address of the classified block's first byte (64-byte aligned; it may lie before the
  // text); no address is ever within kBlockBytes above it before the first block is classified.
  uintptr_t blockBase_ = ~uintptr_t{0} - 2 * kBlockBytes;
  View blockMasks_[kBlockWindows + 1] = {};
  // The token table (see TokenSpan); null until the first scan.
  const char* tableCursor_ = nullptr;
  int32_t tableNext_ = 0;
  // Room for one more view's tokens (at most 32) past kLineTokens, which ScanLine then drops.
  // The cursor of an empty reader is the first null tableCursor_, and stays so: the mark sends
  // it to the general path.
  TokenSpan table_[kLineTokens + 32] = {{nullptr, kTableRescan}};
  KWCString scriptType_;
  bool ranOut_ = false;
};

// The "SetChannelExpression" line after its command word: channel path (from `base`, ':'
// from `root`), in-use flag, script. When the channel exists and the script is read, the
// channel gets an expression with the script, the flag, and its operator is told. 1 when it
// did.
int32_t ExecuteSetChannelExpression(ZPChunkReader& reader, ChannelHeader* base,
                                    ChannelHeader* root);
