/*
 * Writes and reads settings as text lines of the form name=value, grouped in nested sections. Push
 * and Pop keep the current section path in `path_`; when writing they also put out the section's
 * header and end lines. The typed writers turn a value into text and pass it to WriteLine. The
 * typed readers get their text from FindToken, which scans the file from its start for the name
 * inside the section `path_` names, so a reader must push the same sections as the writer did, but
 * may ask for settings in any order.
 */
#include "core/parameter_io.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/kw/ascii.h"
#include "platform/kw/memory.h"
#include "platform/kw/number_text.h"

namespace {

// Lines longer than this are cut: a file is never read into unbounded memory, and no value
// of the system comes near it (the longest settings hold 511 characters).
constexpr size_t kMaxLineLength = 64 * 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view SkipBlanks(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && IsBlank(text[start]))
    ++start;
  return text.substr(start);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         kw::EqualsNoCaseASCII(text.substr(0, prefix.size()), prefix);
}

// 1 for the words of yes, 0 for the words of no, -1 for anything else.
int32_t ParseBoolWord(std::string_view value) {
  // Only the start of the value has to match, in any case: "yes, please" and "10" both give 1,
  // "0.5" gives 0.
  for (std::string_view word : {"False", "No", "Hide", "0"}) {
    if (StartsWithNoCase(value, word))
      return 0;
  }
  for (std::string_view word : {"True", "Yes", "Show", "1"}) {
    if (StartsWithNoCase(value, word))
      return 1;
  }
  return -1;
}

void RemoveLastComponent(std::string& path) {
  const size_t slash = path.rfind('/');
  path.resize(slash == std::string::npos ? 0 : slash);
}

}  // namespace

size_t ReadSettingUnsigned(std::string_view text, uint32_t& value) {
  if (size_t used = kw::ReadUnsigned(text, value))
    return used;
  // Text the unsigned reader refuses gets a second try as a signed number; the cast wraps modulo
  // 2^32, so -1 becomes 4294967295.
  int32_t negative = 0;
  const size_t used = kw::ReadInt(text, negative);
  if (used == 0)
    return 0;
  value = static_cast<uint32_t>(negative);
  return used;
}

ZPParameterIO::ZPParameterIO(KWFile* file, int32_t writing) : file_(file), writing_(writing) {}

int32_t ZPParameterIO::Push(const char* name) {
  if (name == nullptr)
    return 1;
  // The path grows when reading too, as FindToken compares it with the file's sections. Pushing
  // "View" inside "Main" gives "Main/View". The name should hold no slash, because Pop compares
  // only the text after the last one.
  if (!path_.empty())
    path_ += '/';
  path_ += name;
  if (!writing_)
    return 1;
  const std::string header = "[" + path_ + "]";
  return FPutStringKW(file_, header.c_str()) ? 1 : 0;
}

// Closes sections from the innermost outwards until one called `name` is closed; a null or
// unmatched name closes them all. A failed write makes the result 0, but the path is still
// unwound.
int32_t ZPParameterIO::Pop(const char* name) {
  int32_t written = 1;
  while (!path_.empty()) {
    if (writing_) {
      const std::string end = "[End " + path_ + "]";
      if (!FPutStringKW(file_, end.c_str()) || !FPutStringKW(file_, ""))
        written = 0;
    }
    const size_t slash = path_.rfind('/');
    const std::string last = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    RemoveLastComponent(path_);
    if (name != nullptr && last == name)
      break;
  }
  return written;
}

int32_t ZPParameterIO::WriteLine(const char* name, std::string_view value) {
  if (name == nullptr || file_ == nullptr)
    return 0;
  std::string line = name;
  line += '=';
  line += value;
  return FPutStringKW(file_, line.c_str()) ? 1 : 0;
}

int32_t ZPParameterIO::WriteString(const char* name, const char* text) {
  std::string_view value = text != nullptr ? text : "";
  // A line end inside the text would end the value early on reading and turn the rest into a line
  // of its own, so "ab\ncd" is written as "ab".
  value = value.substr(0, value.find_first_of("\r\n"));
  return WriteLine(name, value);
}

int32_t ZPParameterIO::WriteBOOL(const char* name, int32_t value) {
  return WriteLine(name, value ? "True" : "False");
}

int32_t ZPParameterIO::WriteFlag(const char* name, uint32_t bits, uint32_t mask) {
  // One set bit of `mask` is enough for True, while ReadFlag sets or clears the whole mask:
  // several bits come back all set or all clear.
  return WriteBOOL(name, (bits & mask) != 0);
}

int32_t ZPParameterIO::WriteLONG(const char* name, int32_t value) {
  return WriteLine(name, kw::FormatInt(value));
}

int32_t ZPParameterIO::WriteULONG(const char* name, uint32_t value) {
  return WriteLine(name, kw::FormatUnsigned(value));
}

int32_t ZPParameterIO::WriteFloat(const char* name, double value) {
  return WriteLine(name, kw::FormatFixed(value, 3));
}

int32_t ZPParameterIO::WriteColor(const char* name, const KWFloatRGB* color) {
  if (color == nullptr)
    return 0;
  std::string text;
  // The sign is dropped, as ReadColor refuses negative components: -0.25 goes out as 0.250. Alpha
  // is not written.
  kw::AppendFixed(text, std::fabs(color->red), 3);
  text += ' ';
  kw::AppendFixed(text, std::fabs(color->green), 3);
  text += ' ';
  kw::AppendFixed(text, std::fabs(color->blue), 3);
  return WriteLine(name, text);
}

int32_t ZPParameterIO::WriteEnum(const char* name, const char* const* names, int32_t index) {
  if (names == nullptr || index < 0)
    return 0;
  // The list's length shows only in its null end, so every entry before `index` is checked first.
  // With two names and index 5 the loop stops at entry 2 and never reads past the end.
  for (int32_t i = 0; i < index; ++i) {
    if (names[i] == nullptr)
      return 0;
  }
  if (names[index] == nullptr)
    return 0;
  return WriteLine(name, names[index]);
}

int32_t ZPParameterIO::WriteArray(const char* name, const uint8_t* bytes, uint32_t count) {
  // Null is accepted with a count of 0; the value is then empty, which FindToken reports as not
  // found.
  if (bytes == nullptr && count > 0)
    return 0;
  std::string text;
  for (uint32_t i = 0; i < count; ++i) {
    if (i > 0)
      text += ' ';
    text += "0x";
    kw::AppendHex(text, bytes[i], 2);
  }
  return WriteLine(name, text);
}

// True as soon as one byte was read, so an empty line and a last line without a line end both
// count; false means nothing was left to read.
bool ZPParameterIO::ReadLine() {
  line_.clear();
  char c = 0;
  bool any = false;
  while (ReadFileKW(file_, &c, 1)) {
    any = true;
    if (c == '\n')
      return true;
    if (c == '\r') {
      // A CR LF pair is one line end; a lone CR is one too.
      char next = 0;
      // The byte after a CR that is not LF belongs to the next line and is put back, which
      // requires a seekable file.
      if (ReadFileKW(file_, &next, 1) && next != '\n')
        SeekFileKW(file_, -1, kwSeekCurrent);
      return true;
    }
    // Excess characters are still consumed up to the line end, so the tail of a long line is not
    // taken for a new one.
    if (line_.size() < kMaxLineLength)
      line_ += c;
  }
  return any;
}

// The first match decides, even when its value is empty. The result points into `line_` and holds
// only until the next ReadLine.
const char* ZPParameterIO::FindToken(const char* name) {
  if (name == nullptr || file_ == nullptr || SeekFileKW(file_, 0, kwSeekSet) < 0)
    return nullptr;
  std::string section;
  while (ReadLine()) {
    const std::string_view line = line_;
    if (line.starts_with("[End ")) {
      // The path in the end line is not read; one level is dropped, so lines after "[End A/B]"
      // belong to "A" again.
      RemoveLastComponent(section);
      continue;
    }
    if (line.starts_with("[")) {
      const size_t close = line.find(']', 1);
      // A header carries the whole path and replaces the section. For "[A/B]" `close` is 4, which
      // leaves 3 characters; without a bracket the rest of the line is taken.
      section = line.substr(1, close == std::string_view::npos ? close : close - 1);
      continue;
    }
    const std::string_view text = SkipBlanks(line);
    if (text.empty() || text.starts_with("//"))
      continue;
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos)
      continue;
    // Blanks before the equals sign count as part of the name, so "Size =5" does not answer to
    // "Size".
    if (!kw::EqualsNoCaseASCII(text.substr(0, equals), name) ||
        !kw::EqualsNoCaseASCII(section, path_))
      continue;
    const std::string_view value = SkipBlanks(text.substr(equals + 1));
    if (value.empty())
      return nullptr;
    // `value` is a view into `line_`, so it is copied to a string of its own before `line_` is
    // replaced.
    line_ = std::string(value);
    return line_.c_str();
  }
  return nullptr;
}

int32_t ZPParameterIO::ReadString(const char* name, char* buffer, size_t size) {
  const char* value = FindToken(name);
  if (value == nullptr || buffer == nullptr || size == 0)
    return 0;
  // Keeps room for the terminator: a size of 4 turns "abcdef" into "abc".
  const size_t length = std::min(std::strlen(value), size - 1);
  std::memcpy(buffer, value, length);
  buffer[length] = '\0';
  return 1;
}

int32_t ZPParameterIO::ReadBOOL(const char* name, int32_t* value) {
  const char* text = FindToken(name);
  if (text == nullptr || value == nullptr)
    return 0;
  const int32_t parsed = ParseBoolWord(text);
  if (parsed < 0)
    return 0;
  *value = parsed;
  return 1;
}

int32_t ZPParameterIO::ReadFlag(const char* name, uint32_t* bits, uint32_t mask) {
  int32_t set = 0;
  if (bits == nullptr || !ReadBOOL(name, &set))
    return 0;
  *bits = set ? (*bits | mask) : (*bits & ~mask);
  return 1;
}

int32_t ZPParameterIO::ReadLONG(const char* name, int32_t* value) {
  const char* text = FindToken(name);
  return text != nullptr && value != nullptr && kw::ReadInt(text, *value) > 0;
}

int32_t ZPParameterIO::ReadULONG(const char* name, uint32_t* value) {
  const char* text = FindToken(name);
  return text != nullptr && value != nullptr && ReadSettingUnsigned(text, *value) > 0;
}

int32_t ZPParameterIO::ReadFloat(const char* name, double* value) {
  const char* text = FindToken(name);
  return text != nullptr && value != nullptr && kw::ReadDouble(text, *value) > 0;
}

int32_t ZPParameterIO::ReadColor(const char* name, KWFloatRGB* color) {
  const char* text = FindToken(name);
  if (text == nullptr || color == nullptr)
    return 0;
  std::string_view rest = text;
  // Collected apart so that a bad third component leaves `color` untouched; on success its alpha
  // keeps its value.
  double components[3];
  for (double& component : components) {
    // The blanks before a number include line ends, as for scanf.
    while (!rest.empty() && kw::IsSpaceASCII(static_cast<unsigned char>(rest.front())))
      rest.remove_prefix(1);
    const size_t used = kw::ReadDouble(rest, component);
    // NaN fails both comparisons and is refused with the rest.
    if (used == 0 || !(component >= 0.0 && component <= 1.0))
      return 0;
    rest.remove_prefix(used);
  }
  color->red = components[0];
  color->green = components[1];
  color->blue = components[2];
  return 1;
}

int32_t ZPParameterIO::ReadEnum(const char* name, const char* const* names, int32_t defaultIndex) {
  const char* text = FindToken(name);
  if (text == nullptr || names == nullptr)
    return defaultIndex;
  for (int32_t i = 0; names[i] != nullptr; ++i) {
    // Case counts here, unlike in setting and section names.
    if (std::strcmp(names[i], text) == 0)
      return i;
  }
  return defaultIndex;
}

// Reads items up to the first that does not begin with a lower-case "0x" and keeps those before
// it; each is cut to its low byte, so "0x01 0x1FF 7" gives 1 and 255. The caller owns the returned
// buffer.
uint8_t* ZPParameterIO::ReadArray(const char* name, uint32_t* count) {
  if (count != nullptr)
    *count = 0;
  const char* text = FindToken(name);
  if (text == nullptr || count == nullptr)
    return nullptr;
  std::vector<uint8_t> bytes;
  std::string_view rest = text;
  for (;;) {
    while (!rest.empty() && kw::IsSpaceASCII(static_cast<unsigned char>(rest.front())))
      rest.remove_prefix(1);
    if (!rest.starts_with("0x"))
      break;
    uint32_t value = 0;
    const size_t used = kw::ReadHex(rest.substr(2), value);
    if (used == 0)
      break;
    bytes.push_back(static_cast<uint8_t>(value & 0xFFu));
    rest.remove_prefix(2 + used);
  }
  if (bytes.empty())
    return nullptr;
  auto* buffer = static_cast<uint8_t*>(AllocMemKW(bytes.size(), kwMemClear));
  // `count` is still 0 here, so a null result never comes with a length.
  if (buffer == nullptr)
    return nullptr;
  std::memcpy(buffer, bytes.data(), bytes.size());
  *count = static_cast<uint32_t>(bytes.size());
  return buffer;
}
