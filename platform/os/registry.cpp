/*
 * Keeps named string values under path-like keys in a text file, with nothing cached between
 * calls. Each operation checks its arguments, takes the process-wide lock, and parses the whole
 * file into a list of entries that it searches. A change edits that list and writes the whole file
 * again. Damage found while loading travels with the list, so that a later save first moves the
 * old file aside, while a mere lookup leaves the disk untouched.
 */
#include "platform/os/registry.h"

#include <mutex>
#include <string_view>
#include <vector>

#include "platform/kw/ascii.h"
#include "platform/kw/atomic_save.h"
#include "platform/kw/env.h"
#include "platform/kw/files.h"
#include "platform/kw/path.h"
#include "platform/kwclass/kw_string.h"

namespace {

constexpr const char* kFileName = "registry.txt";
constexpr const char* kHeader = "# Vandrel registry: \"key\" \"name\" \"value\" per line";
// The registry holds a handful of paths; a larger file is not ours.
constexpr int64_t kMaxFileBytes = 16 << 20;

struct Entry {
  std::string key;
  std::string name;
  std::string value;
};

struct Contents {
  std::vector<Entry> entries;
  // Set when a line did not parse or an existing file could not be read; it makes Save move the
  // old file aside before writing.
  bool damaged = false;
};

// A function-local static is built on first use, so the lock is ready even for a call made during
// another unit's static initialisation. It is not recursive: a function holding it must not call
// another that takes it.
std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

// Brings a key to the one form that is stored and compared: forward slashes, none leading, doubled
// or trailing. For example \A\\B/ becomes A/B, and a key of slashes alone becomes empty, which
// callers treat as invalid.
std::string NormalizeKey(std::string_view key) {
  std::string out;
  for (const char c : key) {
    const char slash = c == '\\' ? '/' : c;
    if (slash == '/' && (out.empty() || out.back() == '/'))
      continue;
    out += slash;
  }
  // Runs of slashes were already reduced to one, so removing a single character is enough.
  if (!out.empty() && out.back() == '/')
    out.pop_back();
  return out;
}

int HexValue(char c) {
  if (kw::IsDigitASCII(static_cast<unsigned char>(c)))
    return c - '0';
  const char lower = kw::ToLowerASCII(c);
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// Writes the form ReadQuoted takes back; the two must change together. Control bytes without a
// short escape become \x and two hex digits: byte 0x1B gives 1 from the high half and B from the
// low half, so \x1B. Bytes from 0x80 up pass unchanged, which leaves UTF-8 text readable in the
// file.
void AppendQuoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '"';
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        // The test uses the unsigned byte: where char is signed, bytes from 0x80 up would be
        // negative and be escaped as control bytes.
        if (byte < 0x20 || byte == 0x7f) {
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void SkipBlanks(std::string_view line, size_t& pos) {
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
    ++pos;
}

// Reads one quoted field at `pos`; false when the line is malformed there.
bool ReadQuoted(std::string_view line, size_t& pos, std::string& out) {
  SkipBlanks(line, pos);
  if (pos >= line.size() || line[pos] != '"')
    return false;
  ++pos;
  while (pos < line.size()) {
    const char c = line[pos++];
    if (c == '"')
      return true;
    if (c != '\\') {
      // AppendQuoted escapes every control byte below 0x20, so a raw one inside the quotes marks
      // the line as damaged.
      if (static_cast<unsigned char>(c) < 0x20)
        return false;
      out += c;
      continue;
    }
    if (pos >= line.size())
      return false;
    const char escaped = line[pos++];
    switch (escaped) {
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'x': {
        if (pos + 2 > line.size())
          return false;
        const int high = HexValue(line[pos]);
        const int low = HexValue(line[pos + 1]);
        // A NUL would cut the value short when it is handed out as C text.
        if (high < 0 || low < 0 || (high == 0 && low == 0))
          return false;
        // The digits 1 and B give 1 * 16 + 11 = 27, the byte 0x1B again.
        out += static_cast<char>(high * 16 + low);
        pos += 2;
        break;
      }
      default: return false;
    }
  }
  return false;
}

bool ParseLine(std::string_view line, Entry& entry) {
  size_t pos = 0;
  if (!ReadQuoted(line, pos, entry.key) || !ReadQuoted(line, pos, entry.name) ||
      !ReadQuoted(line, pos, entry.value))
    return false;
  SkipBlanks(line, pos);
  entry.key = NormalizeKey(entry.key);
  // Text after the third field makes the line damaged, and so does an empty key or name; only the
  // value may be empty.
  return pos == line.size() && !entry.key.empty() && !entry.name.empty();
}

// A missing file is a success with empty text, since that is simply an empty registry. On failure
// `exists` tells the caller whether there is a file whose content must be preserved.
bool ReadText(const std::string& path, std::string& text, bool& exists) {
  exists = false;
  KWFileSpec* spec = MakeFileSpecKW(path.c_str());
  if (spec == nullptr)
    return false;
  exists = FileExistsKW(spec) != 0;
  KWFile* file = exists ? OpenFileKW(spec, kwFileRead) : nullptr;
  FreeFileSpecKW(spec);
  if (file == nullptr)
    return !exists;
  const int64_t length = GetFileLengthKW(file);
  // The length is checked before the buffer is sized, so an oversized file is refused without
  // allocating memory for it.
  bool ok = length >= 0 && length <= kMaxFileBytes;
  if (ok) {
    text.resize(static_cast<size_t>(length));
    ok = length == 0 || ReadFileKW(file, text.data(), text.size());
  }
  CloseFileKW(file);
  return ok;
}

Contents Load(const std::string& path) {
  Contents contents;
  std::string text;
  bool exists = false;
  if (!ReadText(path, text, exists)) {
    HdcMessageRun("%s: cannot read the registry file", path.c_str());
    // An existing file that cannot be read counts as damaged; otherwise the next save would
    // replace its unseen values with the new one alone.
    contents.damaged = exists;
    return contents;
  }
  std::string_view rest(text);
  size_t lineNumber = 0;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a line end is still parsed: find answers npos, the line takes all that
    // is left and the rest becomes empty, which ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    size_t first = 0;
    SkipBlanks(line, first);
    if (first == line.size() || line[first] == '#')
      continue;
    Entry entry;
    if (!ParseLine(line, entry)) {
      HdcMessageRun("%s:%zu: damaged registry line", path.c_str(), lineNumber);
      contents.damaged = true;
      continue;
    }
    contents.entries.push_back(std::move(entry));
  }
  return contents;
}

// The first match wins when the file repeats a key and name. The pointer leads into the vector, so
// it must not be used after entries are added or erased.
Entry* Find(Contents& contents, std::string_view key, std::string_view name) {
  for (Entry& entry : contents.entries) {
    if (kw::EqualsNoCaseASCII(entry.key, key) && kw::EqualsNoCaseASCII(entry.name, name))
      return &entry;
  }
  return nullptr;
}

// Moves a damaged file out of the way under a free ".bad" name, so the save keeps it.
bool KeepDamaged(const std::string& path) {
  // Tries .bad, then .bad1 up to .bad999; when all are taken it fails, and Save then leaves the
  // file as it is.
  for (int32_t n = 0; n < 1000; ++n) {
    const std::string target = path + ".bad" + (n == 0 ? std::string() : std::to_string(n));
    KWFileSpec* to = MakeFileSpecKW(target.c_str());
    if (to == nullptr)
      return false;
    if (FileExistsKW(to)) {
      FreeFileSpecKW(to);
      continue;
    }
    KWFileSpec* from = MakeFileSpecKW(path.c_str());
    const int32_t renamed = from != nullptr && RenameFileKW(from, to);
    FreeFileSpecKW(from);
    FreeFileSpecKW(to);
    if (renamed)
      HdcMessageRun("%s: damaged registry file kept as %s", path.c_str(), target.c_str());
    return renamed != 0;
  }
  return false;
}

bool Save(const std::string& path, const Contents& contents) {
  // The damaged file must be moved before the new one is written, because the new text holds only
  // the entries that parsed. If it cannot be moved, nothing is written.
  if (contents.damaged && !KeepDamaged(path)) {
    HdcMessageRun("%s: cannot keep the damaged registry file; not saved", path.c_str());
    return false;
  }
  std::string text = kHeader;
  text += '\n';
  for (const Entry& entry : contents.entries) {
    AppendQuoted(text, entry.key);
    text += ' ';
    AppendQuoted(text, entry.name);
    text += ' ';
    AppendQuoted(text, entry.value);
    text += '\n';
  }
  if (SaveFileAtomicallyKW(path.c_str(), text.data(), text.size()))
    return true;
  HdcMessageRun("%s: cannot save the registry file (error %d)", path.c_str(), GetErrorKW());
  return false;
}

bool ValidArguments(const char* key, const char* name) {
  // The key is tested in its normalized form, so one such as "//" is refused just like an empty
  // one.
  return key != nullptr && name != nullptr && *name != '\0' && !NormalizeKey(key).empty();
}

}  // namespace

std::string RegistryFilePathKW() {
  const std::string& folder = GetEnvKW().userFolder;
  return folder.empty() ? std::string() : kw::JoinPath(folder, kFileName);
}

int32_t SetRegistryValueKW(const char* key, const char* name, const char* value) {
  if (!ValidArguments(key, name) || value == nullptr)
    return 0;
  const std::string path = RegistryFilePathKW();
  if (path.empty()) {
    HdcMessageRun("no user folder: registry value %s/%s not saved", key, name);
    return 0;
  }
  // The lock is held from load to save; otherwise two threads could load the same content and the
  // later save would drop the other's change.
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Contents contents = Load(path);
  const std::string normalized = NormalizeKey(key);
  if (Entry* entry = Find(contents, normalized, name)) {
    // An unchanged value needs no write, unless the file is damaged: then the save goes ahead,
    // which sets the old file aside and leaves a well-formed one.
    if (entry->value == value && !contents.damaged)
      return 1;
    entry->value = value;
  } else {
    // A new entry keeps the caller's letter case, while a changed one keeps the spelling already
    // in the file.
    contents.entries.push_back({normalized, name, value});
  }
  return Save(path, contents) ? 1 : 0;
}

int32_t GetRegistryValueKW(const char* key, const char* name, std::string& out) {
  out.clear();
  if (!ValidArguments(key, name))
    return 0;
  const std::string path = RegistryFilePathKW();
  if (path.empty())
    return 0;
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Contents contents = Load(path);
  const Entry* entry = Find(contents, NormalizeKey(key), name);
  if (entry == nullptr)
    return 0;
  out = entry->value;
  return 1;
}

int32_t GetRegistryValueKW(const char* key, const char* name, KWCString& out) {
  std::string value;
  const int32_t found = GetRegistryValueKW(key, name, value);
  // This overload takes no lock, as the one it calls does. A value not found is empty here, so
  // `out` is emptied as well.
  out = value.c_str();
  return found;
}

int32_t DeleteRegistryValueKW(const char* key, const char* name) {
  if (!ValidArguments(key, name))
    return 0;
  const std::string path = RegistryFilePathKW();
  if (path.empty())
    return 0;
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Contents contents = Load(path);
  const Entry* entry = Find(contents, NormalizeKey(key), name);
  if (entry == nullptr)
    return 0;
  // The entry's distance from the start of the vector's storage is its index, which gives the
  // iterator that erase needs.
  contents.entries.erase(contents.entries.begin() + (entry - contents.entries.data()));
  return Save(path, contents) ? 1 : 0;
}
