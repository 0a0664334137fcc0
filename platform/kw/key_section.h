#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kw/event.h"

// Key sections: an owner names its commands in a table, and the keyboard file ("Host.key" in
// the application folder, or the user's copy in the settings folder) binds keys to those
// names, section by section.
//
// Keyboard file format, one item a line (CR LF or LF):
//   [Section]               starts the bindings of a section
//   Command=Key             binds a key to a command of the section, e.g. "SaveWorkspace=Ctrl+S"
//   // text                 a comment; blank lines are ignored
// A key is a chain of modifiers ("Ctrl", "Shift", "Alt", "Meta", "Keypad") and one key name
// joined by '+': a letter or digit, "F1".."F12", "Space", "Tab", "Return", "Escape",
// "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown", "Left", "Right", "Up",
// "Down", "Pause", or a single punctuation character. Names compare without regard to case.
// Several keys may name one command; a key bound twice in a section keeps its first binding.
// A binding without "Keypad" also matches the key on the keypad; a punctuation key is matched
// by its character, so the Shift that a keyboard layout needs to type it does not count.
// Diagnostics cover the lines of the section being read (a malformed "[...]" line ends it).

// One entry of a command table; a table ends with {"None", 0}.
struct KWKeyCommand {
  const char* name;
  uint32_t id;
};

// A key bound to a command id, as the platform fills it in.
struct KWKeyBinding {
  int32_t key = kKWKeyNone;
  uint32_t character = 0;  // for kKWKeyOther: the punctuation character
  uint32_t modifiers = 0;  // kKWModShift | kKWModControl | kKWModAlt | kKWModMeta | kKWModKeypad
  uint32_t command = 0;
};

// Receives the events of the section's commands (type kKWEventAction, `command` set).
using KWKeySectionCallback = void (*)(KWEvent* event, void* user);

// Owned by its definer; the platform fills `bindings`.
struct KWKeySection {
  const char* name = nullptr;
  const KWKeyCommand* commands = nullptr;
  KWKeySectionCallback callback = nullptr;
  void* user = nullptr;
  // Filled by SetKeyFileKW, released by CleanupKeySectionKW.
  std::vector<KWKeyBinding> bindings;
  // The section a key goes on to when none of this section's bindings takes it (not owned;
  // a chain ends at null and is followed at most kKWKeySectionChainLimit sections deep).
  KWKeySection* next = nullptr;
};

inline constexpr int32_t kKWKeySectionChainLimit = 16;

// Reads the bindings of `section` from the keyboard file `fileName` (found in the user's
// settings folder first, then the application folder). Lines that do not parse, unknown
// command names and unknown keys give a diagnostic line (HdcMessageRun) and are skipped.
// Answers 1 when the file was read (even with no binding for the section), 0 when missing.
int32_t SetKeyFileKW(const char* fileName, KWKeySection* section);
// The same over text in memory; `sourceName` names it in diagnostics.
int32_t ParseKeyFileKW(const char* text, size_t length, const char* sourceName,
                       KWKeySection* section);
void CleanupKeySectionKW(KWKeySection* section);

// Offers a key to the section: when a binding matches (key, character for kKWKeyOther, and
// modifiers without the repeat/release flags; releases never match), the command's event goes
// to the section's callback and the answer is non-zero. A key no binding of the section takes
// goes on along the section's `next` chain, to the first section that binds it. A section without a callback still
// answers the command id it matched, so that requesters can map keys to answers.
uint32_t ProcessKeyEventKW(KWKeySection* section, const KWEvent* key);

// The command a key is bound to, without running it: like ProcessKeyEventKW, but repeats and
// releases match too, so an owner can follow a held key to its release; the `next` chain is
// followed as by ProcessKeyEventKW. 0 when unbound.
uint32_t GetKeyActionKW(const KWKeySection* section, const KWEvent* key);

// The command id of `name` in the section's table, 0 when absent (names without case).
uint32_t FindKeyCommandKW(const KWKeySection* section, const char* name);
// The text of a key ("Ctrl+S") for menus; empty for none.
std::string KeyBindingTextKW(const KWKeyBinding& binding);
