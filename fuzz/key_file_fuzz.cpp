#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_entry.h"
#include "platform/kw/key_section.h"

namespace {

constexpr KWKeyCommand kCommands[] = {
    {"SaveWorkspace", 8}, {"Quit", 28}, {"Pan", 31}, {"Okay", 1}, {"None", 0}};

int gCalls = 0;

void Count(KWEvent*, void*) { ++gCalls; }

}  // namespace

// Users edit keyboard files by hand: any bytes must parse without a crash, every binding
// taken must name a command of the table, and its text must read back as the same key.
VANDREL_FUZZ_TARGET(key_file) {
  for (const char* name : {"General", "ViewManager"}) {
    KWKeySection section;
    section.name = name;
    section.commands = kCommands;
    section.callback = &Count;
    ParseKeyFileKW(reinterpret_cast<const char*>(data), size, "fuzz", &section);
    for (const KWKeyBinding& binding : section.bindings) {
      if (binding.command == 0)
        __builtin_trap();
      const std::string text = KeyBindingTextKW(binding);
      KWKeySection again;
      again.name = "S";
      again.commands = kCommands;
      const std::string line = "[S]\nQuit=" + text + "\n";
      ParseKeyFileKW(line.data(), line.size(), "fuzz-again", &again);
      if (again.bindings.size() != 1 || again.bindings[0].key != binding.key ||
          again.bindings[0].modifiers != binding.modifiers ||
          again.bindings[0].character != binding.character)
        __builtin_trap();
      KWEvent key;
      key.type = kKWEventKey;
      key.key = binding.key;
      key.character = binding.character;
      key.modifiers = binding.modifiers;
      if (ProcessKeyEventKW(&section, &key) == 0)
        __builtin_trap();
    }
    CleanupKeySectionKW(&section);
  }
  return 0;
}
