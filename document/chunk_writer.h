#pragma once

#include <cstdint>

struct KWFile;

// One row of a command table: a command word and its token. Tables end with a null word.
struct ZPTokenCommand {
  const char* word;
  uint32_t token;
};

// The host's command table (the commands no interface or operator owns).
const ZPTokenCommand* GetHostCommandTableZP();

// Command words of temporary scripts are letter-shifted so that a stray temporary file does not
// read as a workspace; the interpreter shifts them back. Letters come out in lower case.
void ScrambleCommandWordZP(char* text);
void UnscrambleCommandWordZP(char* text);

// Writes command-script lines into an open file: a command word, blank-separated values, CR LF.
// The caller opens and closes the file; the writer only appends.
//
// Main thread only.
class ZPChunkWriter {
 public:
  // `pathMode` 1 writes channel paths by unique id (temporary scripts).
  ZPChunkWriter(KWFile* file, int32_t pathMode) : file_(file), pathMode_(pathMode) {}
  ZPChunkWriter(const ZPChunkWriter&) = delete;
  ZPChunkWriter& operator=(const ZPChunkWriter&) = delete;
  virtual ~ZPChunkWriter() = default;

  // Indentation and the command word, scrambled while the script manager asks for it; no line
  // end. 0 for a null word or a failed write.
  virtual int32_t StartChunk(const char* word);
  // The word of the first row with `token`; 0 when the table is null or lacks the token.
  virtual int32_t StartChunk(const ZPTokenCommand* table, uint32_t token);
  virtual int32_t EndChunk();
  // " %d".
  virtual int32_t WriteLong(int32_t value);
  // " 0x" and eight lower-case hexadecimal digits.
  virtual int32_t WriteLongHex(uint32_t value);
  // A blank and the text; quoted, with '"' as '*"' and '*' as '**', when it is empty or holds
  // a blank, a quote, an asterisk or a line end. Null is written as an empty quoted string.
  virtual int32_t WriteString(const char* text);

  void ResetIndent() { indent_ = 0; }
  void IncIndent() { ++indent_; }
  void DecIndent() { --indent_; }
  int32_t GetPathMode() const { return pathMode_; }

 private:
  int32_t Write(const char* text, int64_t length);

  KWFile* file_;
  int32_t pathMode_;
  int32_t indent_ = 0;
};
