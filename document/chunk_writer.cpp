#include "document/chunk_writer.h"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "core/host_app.h"
#include "document/script_manager.h"
#include "platform/kw/files.h"

namespace {

// Places of the command-word letter shift; the reader uses the same.
constexpr int kShift = 11;

const ZPTokenCommand kHostCommands[] = {
    {"NewChannelAttachment", 25},
    {"---.DeleteOperator", 94},
    {nullptr, 0},
};

void ShiftLetters(char* text, int places) {
  if (!text) return;
  for (char* c = text; *c; ++c) {
    const auto u = static_cast<unsigned char>(*c);
    const unsigned char lower = (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + 32) : u;
    if (lower < 'a' || lower > 'z') continue;
    *c = static_cast<char>('a' + (lower - 'a' + places + 26) % 26);
  }
}

bool ScrambleOn() {
  ZPScriptManager* manager = ZPScriptManager::GetManager();
  return manager && manager->GetScramble();
}

}  // namespace

const ZPTokenCommand* GetHostCommandTableZP() { return kHostCommands; }

void ScrambleCommandWordZP(char* text) { ShiftLetters(text, kShift); }

void UnscrambleCommandWordZP(char* text) { ShiftLetters(text, 26 - kShift); }

int32_t ZPChunkWriter::Write(const char* text, int64_t length) {
  if (!file_) return 0;
  return WriteFileKW(file_, text, static_cast<size_t>(length));
}

int32_t ZPChunkWriter::StartChunk(const char* word) {
  if (!word) return 0;
  std::string line(static_cast<size_t>(indent_ > 0 ? indent_ : 0), '\t');
  line += word;
  if (line.size() > 1023) line.resize(1023);
  if (ScrambleOn()) ScrambleCommandWordZP(line.data());
  return Write(line.data(), static_cast<int64_t>(line.size()));
}

int32_t ZPChunkWriter::StartChunk(const ZPTokenCommand* table, uint32_t token) {
  if (!table) return 0;
  for (const ZPTokenCommand* row = table; row->word; ++row) {
    if (row->token == token) return StartChunk(row->word);
  }
  return 0;
}

int32_t ZPChunkWriter::EndChunk() { return Write("\r\n", 2); }

int32_t ZPChunkWriter::WriteLong(int32_t value) {
  char text[16] = {' '};
  const auto result = std::to_chars(text + 1, text + sizeof(text), value);
  return Write(text, result.ptr - text);
}

int32_t ZPChunkWriter::WriteLongHex(uint32_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char text[11] = {' ', '0', 'x'};
  for (int i = 0; i < 8; ++i) text[3 + i] = kDigits[(value >> (28 - 4 * i)) & 0xFu];
  return Write(text, sizeof(text));
}

int32_t ZPChunkWriter::WriteString(const char* text) {
  const std::string_view view = text ? std::string_view(text) : std::string_view();
  const bool bare =
      !view.empty() && view.find_first_of(std::string_view(" \"*\r\n", 5)) == view.npos;
  std::string out(" ");
  if (bare) {
    out += view;
    return Write(out.data(), static_cast<int64_t>(out.size()));
  }
  out += '"';
  for (char c : view) {
    if (c == '"' || c == '*') out += '*';
    out += c;
  }
  out += '"';
  return Write(out.data(), static_cast<int64_t>(out.size()));
}
