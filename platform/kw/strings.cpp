#include "platform/kw/strings.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/kw/number_text.h"

namespace {

// Written on the main thread at start-up, read from any thread: readers share the lock.
// Texts live in their own allocations so the pointers GetStringKW hands out survive rehashing;
// a text replaced by a later load is retired, not freed, so a reader still holding it stays
// safe until the tables are cleared.
struct StringTables {
  std::shared_mutex mutex;
  std::unordered_map<int32_t, std::unique_ptr<const std::string>> texts;
  std::vector<std::unique_ptr<const std::string>> retired;
};

StringTables& Tables() {
  static StringTables tables;
  return tables;
}

struct ParsedLine {
  int32_t id = 0;
  std::string text;
};

void Report(const char* sourceName, size_t lineNumber, std::string_view reason) {
  std::string message = sourceName != nullptr ? sourceName : "(strings)";
  message += ':';
  kw::AppendUnsigned(message, lineNumber);
  message += ": ";
  message += reason;
  message += '\n';
  std::fputs(message.c_str(), stderr);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsCommentOrEmpty(std::string_view line) {
  size_t pos = 0;
  while (pos < line.size() && IsBlank(line[pos]))
    ++pos;
  return pos == line.size() || line[pos] == '#' || line[pos] == ';';
}

// Reads the quoted text starting after the opening quote; answers the reason it failed, or
// null with `pos` after the closing quote.
const char* ReadQuoted(std::string_view line, size_t& pos, std::string& text) {
  while (pos < line.size()) {
    const char c = line[pos++];
    if (c == '"')
      return nullptr;
    if (c == '\0')
      return "NUL byte in the text";
    if (c != '*') {
      text += c;
      continue;
    }
    if (pos == line.size())
      return "'*' at the end of the line";
    const char escaped = line[pos++];
    if (escaped != '"' && escaped != '*')
      return "'*' must be followed by '\"' or '*'";
    text += escaped;
  }
  return "missing closing '\"'";
}

// Answers the reason the line is bad, or null with `entry` filled.
const char* ParseLine(std::string_view line, ParsedLine& entry) {
  const size_t idEnd = kw::ReadInt(line, entry.id);
  if (idEnd == 0)
    return "expected a string id";
  size_t pos = idEnd;
  if (pos == line.size() || !IsBlank(line[pos]))
    return "expected a blank after the id";
  while (pos < line.size() && IsBlank(line[pos]))
    ++pos;
  if (pos == line.size() || line[pos] != '"')
    return "expected '\"' before the text";
  ++pos;
  if (const char* reason = ReadQuoted(line, pos, entry.text))
    return reason;
  while (pos < line.size() && IsBlank(line[pos]))
    ++pos;
  if (pos != line.size())
    return "unexpected characters after the closing '\"'";
  return nullptr;
}

std::vector<ParsedLine> ParseText(std::string_view text, const char* sourceName) {
  // A byte-order mark from a Windows editor is not part of the first line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF")
    text.remove_prefix(3);
  std::vector<ParsedLine> entries;
  size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (IsCommentOrEmpty(line))
      continue;
    ParsedLine entry;
    if (const char* reason = ParseLine(line, entry)) {
      Report(sourceName, lineNumber, reason);
      continue;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

} // namespace

const char* GetStringKW(int32_t id) {
  StringTables& tables = Tables();
  std::shared_lock lock(tables.mutex);
  const auto found = tables.texts.find(id);
  return found != tables.texts.end() ? found->second->c_str() : nullptr;
}

int32_t ParseStringTableKW(const char* text, size_t length, const char* sourceName) {
  if (text == nullptr && length != 0)
    return -1;
  std::vector<ParsedLine> entries = ParseText(std::string_view(text, length), sourceName);
  StringTables& tables = Tables();
  std::unique_lock lock(tables.mutex);
  for (ParsedLine& entry : entries) {
    auto& slot = tables.texts[entry.id];
    if (slot != nullptr)
      tables.retired.push_back(std::move(slot));
    slot = std::make_unique<const std::string>(std::move(entry.text));
  }
  return static_cast<int32_t>(entries.size());
}

int32_t LoadStringTableKW(const char* path) {
  if (path == nullptr)
    return -1;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr)
    return -1;
  std::string text;
  char buffer[16384];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
    text.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  // A folder opens but cannot be read; it is no string table either.
  if (failed) {
    Report(path, 0, "cannot be read");
    return -1;
  }
  return ParseStringTableKW(text.data(), text.size(), path);
}

size_t StringTableSizeKW() {
  StringTables& tables = Tables();
  std::shared_lock lock(tables.mutex);
  return tables.texts.size();
}

void ClearStringTablesKW() {
  StringTables& tables = Tables();
  std::unique_lock lock(tables.mutex);
  tables.texts.clear();
  tables.retired.clear();
}
