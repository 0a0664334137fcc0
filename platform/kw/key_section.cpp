/*
 * Turns the text of a keyboard file into a section's list of key bindings and looks key events up
 * in that list. SetKeyFileKW picks the file and hands its text to ParseKeyFileKW, which keeps the
 * lines under the header that names the section and resolves each against the section's command
 * table. A line that cannot be used is reported and skipped, and the rest still loads. Lookups
 * search the section first and then the ones chained behind it. Loading clears the bindings, so a
 * pointer to a binding must not be held across it.
 */
#include "platform/kw/key_section.h"

#include <string_view>

#include "platform/kw/ascii.h"
#include "platform/kw/env.h"
#include "platform/kw/files.h"
#include "platform/kw/path.h"

namespace {

// A keyboard file is a few kilobytes; anything far larger is not one.
constexpr int64_t kMaxKeyFileBytes = 4 << 20;
// A damaged file must not flood standard error: the rest is summed up in one line.
constexpr int32_t kMaxDiagnostics = 20;

// The modifier bits that take part in matching; Matches drops every other bit of an event's
// modifiers.
constexpr uint32_t kModifierMask =
    kKWModShift | kKWModControl | kKWModAlt | kKWModMeta | kKWModKeypad;

struct NamedKey {
  std::string_view name;
  int32_t code;
};

// The first name of a code is the one KeyBindingTextKW writes.
constexpr NamedKey kNamedKeys[] = {
    {"Space", kKWKeySpace},       {"Tab", kKWKeyTab},         {"Return", kKWKeyReturn},
    {"Enter", kKWKeyReturn},      {"Escape", kKWKeyEscape},   {"Esc", kKWKeyEscape},
    {"Backspace", kKWKeyBackspace}, {"Delete", kKWKeyDelete}, {"Del", kKWKeyDelete},
    {"Insert", kKWKeyInsert},     {"Ins", kKWKeyInsert},      {"Home", kKWKeyHome},
    {"End", kKWKeyEnd},           {"PageUp", kKWKeyPageUp},   {"PageDown", kKWKeyPageDown},
    {"Left", kKWKeyLeft},         {"Right", kKWKeyRight},     {"Up", kKWKeyUp},
    {"Down", kKWKeyDown},         {"Pause", kKWKeyPause},
};

// Two names may share a flag: both are accepted when parsing, and the earlier one is used when
// writing.
struct NamedModifier {
  std::string_view name;
  uint32_t flag;
};

// In the order KeyBindingTextKW writes them.
constexpr NamedModifier kModifiers[] = {
    {"Ctrl", kKWModControl}, {"Control", kKWModControl}, {"Shift", kKWModShift},
    {"Alt", kKWModAlt},      {"Meta", kKWModMeta},       {"Keypad", kKWModKeypad},
};

// Counts the problems of one parse and prints the first kMaxDiagnostics of them. The destructor
// adds the summary, so 25 problems give 20 lines and then "5 more problems not shown".
class Diagnostics {
 public:
  explicit Diagnostics(const char* source) : source_(source ? source : "(keys)") {}
  ~Diagnostics() {
    if (count_ > kMaxDiagnostics)
      HdcMessageRun("%s: %d more problems not shown", source_, count_ - kMaxDiagnostics);
  }
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;

  void Report(size_t line, const char* reason, std::string_view detail) {
    if (++count_ > kMaxDiagnostics)
      return;
    // The detail is a view into the file's text without a terminating zero, so it is copied before
    // it goes to %s; the cut at 80 bytes keeps a very long line short.
    const std::string shown(detail.substr(0, 80));
    HdcMessageRun("%s:%zu: %s \"%s\"", source_, line, reason, shown.c_str());
  }

 private:
  // Not a copy: the source name has to outlive this object.
  const char* source_;
  int32_t count_ = 0;
};

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// Printable ASCII other than the space, letters and digits.
bool IsPunctuation(unsigned char c) { return c > 0x20 && c < 0x7f && !kw::IsAlnumASCII(c); }

// Fills key and character from one key name; false when it names no key.
bool ParseKeyName(std::string_view name, KWKeyBinding& binding) {
  if (name.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(name[0]);
    if (kw::IsAlnumASCII(c)) {
      // Letters are stored in upper case, so "s" and "S" name the same key; Shift counts only when
      // it is written as a modifier.
      binding.key = static_cast<unsigned char>(kw::ToUpperASCII(name[0]));
      return true;
    }
    if (IsPunctuation(c)) {
      // Punctuation shares one key code, and the character tells the keys apart.
      binding.key = kKWKeyOther;
      binding.character = c;
      return true;
    }
    return false;
  }
  for (const NamedKey& named : kNamedKeys) {
    if (kw::EqualsNoCaseASCII(name, named.name)) {
      binding.key = named.code;
      return true;
    }
  }
  // What is left can only be a function key: F and one or two digits.
  if (name.size() < 2 || name.size() > 3 || kw::ToUpperASCII(name[0]) != 'F')
    return false;
  int32_t number = 0;
  for (const char c : name.substr(1)) {
    if (!kw::IsDigitASCII(static_cast<unsigned char>(c)))
      return false;
    number = number * 10 + (c - '0');
  }
  // The test for a leading zero refuses "F05", which would otherwise pass as 5. "F12" gives number
  // 12 and so kKWKeyF1 + 11, while "F13" is out of range.
  if (number < 1 || number > 12 || name[1] == '0')
    return false;
  binding.key = kKWKeyF1 + number - 1;
  return true;
}

bool ParseModifier(std::string_view name, uint32_t& modifiers) {
  for (const NamedModifier& named : kModifiers) {
    if (kw::EqualsNoCaseASCII(name, named.name)) {
      modifiers |= named.flag;
      return true;
    }
  }
  return false;
}

// "Ctrl+Shift+S"; the key itself may be '+' ("Ctrl++").
bool ParseKey(std::string_view text, KWKeyBinding& binding) {
  std::string_view keyName;
  std::string_view chain;
  // A '+' at the end is the key itself and needs another '+' before it as separator. "Ctrl++"
  // gives the key "+" and the chain "Ctrl", and a lone "+" has no chain. "Ctrl+" fails because its
  // chain does not end in '+', and "++" because no modifier is left.
  if (!text.empty() && text.back() == '+') {
    keyName = text.substr(text.size() - 1);
    chain = text.substr(0, text.size() - 1);
    if (!chain.empty()) {
      if (chain.back() != '+')
        return false;
      chain.remove_suffix(1);
      if (chain.empty())
        return false;
    }
  } else {
    const size_t plus = text.rfind('+');
    keyName = plus == std::string_view::npos ? text : text.substr(plus + 1);
    chain = plus == std::string_view::npos ? std::string_view() : text.substr(0, plus);
    // A separator with nothing in front of it, as in "+S", is refused.
    if (plus != std::string_view::npos && chain.empty())
      return false;
  }
  keyName = Trim(keyName);
  if (!ParseKeyName(keyName, binding))
    return false;
  // Flags are combined with OR, so order does not matter: "Shift+Ctrl+S" and "Ctrl+Shift+S" give
  // equal bindings.
  while (!chain.empty()) {
    const size_t plus = chain.find('+');
    const std::string_view part = Trim(chain.substr(0, plus));
    if (!ParseModifier(part, binding.modifiers))
      return false;
    chain = plus == std::string_view::npos ? std::string_view() : chain.substr(plus + 1);
  }
  return true;
}

// Answers 0 for a name that is not in the table, so 0 can never stand for a real command. The
// table ends at a null name, or earlier at a "None" entry with id 0; entries behind that one are
// not reached.
uint32_t FindCommand(const KWKeyCommand* commands, std::string_view name) {
  if (commands == nullptr)
    return 0;
  for (const KWKeyCommand* entry = commands; entry->name != nullptr; ++entry) {
    if (entry->id == 0 && kw::EqualsNoCaseASCII(entry->name, "None"))
      return 0;
    if (kw::EqualsNoCaseASCII(name, entry->name))
      return entry->id;
  }
  return 0;
}

bool SameKey(const KWKeyBinding& a, const KWKeyBinding& b) {
  return a.key == b.key && a.character == b.character && a.modifiers == b.modifiers;
}

void ParseBinding(std::string_view line, size_t lineNumber, KWKeySection& section,
                  Diagnostics& diagnostics) {
  // The line is split at its first '=', so that '=' can itself be a key: "Name = Ctrl+=" leaves
  // "Ctrl+=" as the key text.
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    diagnostics.Report(lineNumber, "not a binding", line);
    return;
  }
  const std::string_view name = Trim(line.substr(0, equals));
  const std::string_view keyText = Trim(line.substr(equals + 1));
  KWKeyBinding binding;
  binding.command = FindCommand(section.commands, name);
  if (binding.command == 0) {
    diagnostics.Report(lineNumber, "unknown command", name);
    return;
  }
  if (!ParseKey(keyText, binding)) {
    diagnostics.Report(lineNumber, "unknown key", keyText);
    return;
  }
  // The first line that binds a key keeps it. Only the key is compared, so one command may have
  // several keys.
  for (const KWKeyBinding& existing : section.bindings) {
    if (SameKey(existing, binding)) {
      diagnostics.Report(lineNumber, "key already bound in this section", keyText);
      return;
    }
  }
  section.bindings.push_back(binding);
}

// Answers the section a "[...]" line opens, or false when it is malformed.
bool ParseHeader(std::string_view line, std::string_view& name) {
  // The shortest header has one character between its brackets. "[ ]" passes this test but is
  // refused below, as its name is empty after trimming.
  if (line.size() < 3 || line.back() != ']')
    return false;
  name = Trim(line.substr(1, line.size() - 2));
  if (name.empty())
    return false;
  for (const char c : name) {
    if (c == '[' || c == ']' || static_cast<unsigned char>(c) < 0x20)
      return false;
  }
  return true;
}

// Modifiers must agree exactly apart from the two exceptions below: a binding for Ctrl+S does not
// answer Ctrl+Shift+S.
bool Matches(const KWKeyBinding& binding, const KWEvent& key) {
  if (binding.key != key.key || key.key == kKWKeyNone)
    return false;
  uint32_t held = key.modifiers & kModifierMask;
  uint32_t wanted = binding.modifiers;
  // A binding that does not ask for the keypad accepts the key from either place; one written with
  // "Keypad+" needs the flag.
  if (!(wanted & kKWModKeypad))
    held &= ~kKWModKeypad;
  if (binding.key == kKWKeyOther) {
    if (binding.character != key.character)
      return false;
    // The character already reflects Shift: "?" may need Shift on one keyboard layout and not on
    // another. Shift is therefore ignored on both sides for punctuation.
    held &= ~kKWModShift;
    wanted &= ~kKWModShift;
  }
  return held == wanted;
}

// The result points into the section's vector and is valid only until the bindings change.
const KWKeyBinding* FindBinding(const KWKeySection* section, const KWEvent* key) {
  if (section == nullptr || key == nullptr || key->type != kKWEventKey)
    return nullptr;
  for (const KWKeyBinding& binding : section->bindings) {
    if (Matches(binding, *key))
      return &binding;
  }
  return nullptr;
}

// The first binding of the section or of the sections chained behind it; `owner` (may be
// null) gets the section that holds it. The depth limit keeps a chain that loops finite.
const KWKeyBinding* FindBindingInChain(const KWKeySection* section, const KWEvent* key,
                                       const KWKeySection** owner = nullptr) {
  for (int32_t depth = 0; section != nullptr && depth < kKWKeySectionChainLimit; ++depth) {
    if (const KWKeyBinding* binding = FindBinding(section, key)) {
      if (owner != nullptr)
        *owner = section;
      return binding;
    }
    section = section->next;
  }
  return nullptr;
}

// A file that does not exist gives false without a message from here, since the caller may have
// another folder to try. A file that opens but is too large or cannot be read is reported.
bool ReadWholeFile(const std::string& path, std::string& text) {
  KWFileSpec* spec = MakeFileSpecKW(path.c_str());
  if (spec == nullptr)
    return false;
  KWFile* file = FileExistsKW(spec) ? OpenFileKW(spec, kwFileRead) : nullptr;
  FreeFileSpecKW(spec);
  if (file == nullptr)
    return false;
  const int64_t length = GetFileLengthKW(file);
  bool ok = length >= 0 && length <= kMaxKeyFileBytes;
  if (ok) {
    text.resize(static_cast<size_t>(length));
    // An empty file counts as read, so an empty user copy still takes precedence and leaves the
    // section without keys.
    ok = length == 0 || ReadFileKW(file, text.data(), text.size());
  }
  CloseFileKW(file);
  if (!ok)
    HdcMessageRun("%s: cannot read the keyboard file", path.c_str());
  return ok;
}

}  // namespace

int32_t ParseKeyFileKW(const char* text, size_t length, const char* sourceName,
                       KWKeySection* section) {
  if (section == nullptr)
    return 0;
  // Cleared before the other checks, so a failed call leaves no bindings of an earlier file
  // behind.
  section->bindings.clear();
  if (text == nullptr && length != 0)
    return 0;
  // Without a name no header can match, which counts as success with no bindings.
  if (section->name == nullptr)
    return 1;
  Diagnostics diagnostics(sourceName);
  const std::string_view all(text, length);
  bool inSection = false;
  size_t lineNumber = 0;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string_view::npos)
      end = all.size();
    std::string_view line = all.substr(start, end - start);
    // For a last line without a newline this goes one past the end of the text, which ends the
    // loop.
    start = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    line = Trim(line);
    // "//" starts a comment only at the beginning of a line; after a binding it would be taken as
    // part of the key text.
    if (line.empty() || line.substr(0, 2) == "//")
      continue;
    if (line.front() == '[') {
      std::string_view name;
      if (!ParseHeader(line, name)) {
        // A malformed header is reported only if it cuts off the wanted section, but it always
        // closes the section: lines up to the next valid header are ignored rather than bound in
        // the wrong place.
        if (inSection)
          diagnostics.Report(lineNumber, "malformed section line", line);
        inSection = false;
        continue;
      }
      // A section name may occur several times in a file; the bindings of all its parts are
      // collected.
      inSection = kw::EqualsNoCaseASCII(name, section->name);
      continue;
    }
    if (inSection)
      ParseBinding(line, lineNumber, *section, diagnostics);
  }
  return 1;
}

int32_t SetKeyFileKW(const char* fileName, KWKeySection* section) {
  if (section == nullptr)
    return 0;
  section->bindings.clear();
  if (fileName == nullptr || *fileName == '\0')
    return 0;
  const KWEnv& env = GetEnvKW();
  // The user's own copy overrides the one shipped with the application.
  for (const std::string* folder : {&env.userFolder, &env.appFolder}) {
    if (folder->empty())
      continue;
    const std::string path = kw::JoinPath(*folder, fileName);
    std::string text;
    // The first file that can be read decides alone, and the two copies are not merged. If the
    // user's copy cannot be read, the application's is tried.
    if (ReadWholeFile(path, text))
      return ParseKeyFileKW(text.data(), text.size(), path.c_str(), section);
  }
  HdcMessageRun("keyboard file %s not found: section %s has no keys", fileName,
                section->name ? section->name : "(unnamed)");
  return 0;
}

void CleanupKeySectionKW(KWKeySection* section) {
  if (section == nullptr)
    return;
  section->bindings.clear();
  // clear() keeps the vector's capacity; this asks for the memory to be given back.
  section->bindings.shrink_to_fit();
}

// Only looks the command up: no callback runs, and releases are not filtered out as in
// ProcessKeyEventKW.
uint32_t GetKeyActionKW(const KWKeySection* section, const KWEvent* key) {
  const KWKeyBinding* binding = FindBindingInChain(section, key);
  return binding ? binding->command : 0;
}

uint32_t ProcessKeyEventKW(KWKeySection* section, const KWEvent* key) {
  if (key == nullptr || (key->modifiers & kKWKeyRelease))
    return 0;
  const KWKeySection* owner = nullptr;
  const KWKeyBinding* binding = FindBindingInChain(section, key, &owner);
  if (binding == nullptr)
    return 0;
  // The callback may rebind the section; the id is taken first. The section that bound the
  // key runs it.
  const uint32_t command = binding->command;
  // `owner` is set whenever a binding was found. Without a callback the command is still returned,
  // so the caller can act on it.
  if (owner->callback != nullptr) {
    KWEvent action;
    action.type = kKWEventAction;
    action.command = command;
    owner->callback(&action, owner->user);
  }
  return command;
}

uint32_t FindKeyCommandKW(const KWKeySection* section, const char* name) {
  if (section == nullptr || name == nullptr)
    return 0;
  return FindCommand(section->commands, name);
}

// Writes a binding in the form ParseKey reads, and answers an empty string for a key that has no
// name.
std::string KeyBindingTextKW(const KWKeyBinding& binding) {
  std::string keyName;
  if (binding.key == kKWKeyOther) {
    if (binding.character > 0x20 && binding.character < 0x7f)
      keyName = static_cast<char>(binding.character);
  } else if (binding.key >= kKWKeyF1 && binding.key <= kKWKeyF12) {
    keyName = "F" + std::to_string(binding.key - kKWKeyF1 + 1);
  } else if (binding.key > 0 && binding.key < 0x80 &&
             (kw::IsUpperASCII(static_cast<unsigned char>(binding.key)) ||
              kw::IsDigitASCII(static_cast<unsigned char>(binding.key)))) {
    keyName = static_cast<char>(binding.key);
  } else {
    for (const NamedKey& named : kNamedKeys) {
      if (named.code == binding.key) {
        keyName = named.name;
        break;
      }
    }
  }
  // Modifiers alone are not a binding, so nothing is written without a key name.
  if (keyName.empty())
    return keyName;
  std::string text;
  uint32_t written = 0;
  for (const NamedModifier& named : kModifiers) {
    // `written` stops the second name of a flag: for Ctrl and Shift with S the text is
    // "Ctrl+Shift+S", because "Control" finds its flag already written.
    if ((binding.modifiers & named.flag) && !(written & named.flag)) {
      text += named.name;
      text += '+';
      written |= named.flag;
    }
  }
  return text + keyName;
}
