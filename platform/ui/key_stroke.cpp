/*
 * Translates a platform key event into a key stroke made of a key code, qualifier flags and the
 * typed character. Two tables map the modifiers and the named keys. The first rule that matches
 * decides the key: keypad Enter, named keys, function keys, the typed character, then the bare
 * letter or digit.
 */
#include <array>

#include "platform/kw/event.h"
#include "platform/ui/item.h"

namespace {

struct NamedKey {
  int32_t platform;  // kKWKey*
  int32_t code;      // kKWPalKey*
};

constexpr std::array<NamedKey, 16> kNamedKeys = {{
    {kKWKeyLeft, kKWPalKeyLeft},
    {kKWKeyRight, kKWPalKeyRight},
    {kKWKeyUp, kKWPalKeyUp},
    {kKWKeyDown, kKWPalKeyDown},
    {kKWKeyDelete, kKWPalKeyDelete},
    {kKWKeyBackspace, kKWPalKeyBackspace},
    {kKWKeyReturn, kKWPalKeyReturn},
    {kKWKeyHome, kKWPalKeyHome},
    {kKWKeyEnd, kKWPalKeyEnd},
    {kKWKeyTab, kKWPalKeyTab},
    {kKWKeyPageUp, kKWPalKeyPageUp},
    {kKWKeyPageDown, kKWPalKeyPageDown},
    {kKWKeyEscape, kKWPalKeyEscape},
    {kKWKeyInsert, kKWPalKeyInsert},
    {kKWKeyPause, kKWPalKeyPause},
    {kKWKeySpace, ' '},
}};

struct Modifier {
  uint32_t platform;  // kKWMod*, kKWKeyRepeat, kKWKeyRelease
  uint32_t qualifier;
};

// Meta and the keypad flag have no row, so neither sets a qualifier.
constexpr std::array<Modifier, 5> kModifiers = {{
    {kKWModShift, kKWQualShift},
    {kKWModControl, kKWQualControl},
    {kKWModAlt, kKWQualAlt},
    {kKWKeyRepeat, kKWQualKeyRepeat},
    {kKWKeyRelease, kKWQualKeyRelease},
}};

// Control characters count as nothing typed: Ctrl+A arriving as 1 gives false.
bool Typed(uint32_t character) { return character >= 0x20 && character != 0x7f; }

}  // namespace

KWKeyStroke TranslateKeyKW(const KWEvent& event) {
  KWKeyStroke stroke;
  for (const Modifier& m : kModifiers)
    if (event.modifiers & m.platform)
      stroke.modifiers |= m.qualifier;
  stroke.character = Typed(event.character) ? event.character : 0;

  // The keypad's Enter comes as Return with the keypad flag.
  if (event.key == kKWKeyReturn && (event.modifiers & kKWModKeypad)) {
    // Tested before the table, whose Return row would match too.
    stroke.key = kKWPalKeyEnter;
    return stroke;
  }
  for (const NamedKey& named : kNamedKeys)
    if (named.platform == event.key) {
      stroke.key = named.code;
      return stroke;
    }
  if (event.key >= kKWKeyF1 && event.key <= kKWKeyF12) {
    // Relies on both code ranges being consecutive: F3 is 2 past F1 in each.
    stroke.key = kKWPalKeyF1 + (event.key - kKWKeyF1);
    return stroke;
  }
  if (stroke.character != 0) {
    stroke.key = static_cast<int32_t>(stroke.character);
    return stroke;
  }
  // With Control held a letter or digit types no character: it is still known by the key, in
  // the case Shift gives it.
  if (event.key >= 'A' && event.key <= 'Z') {
    // Without Shift, 'C' becomes 67 - 65 + 97 = 99, 'c'.
    stroke.key = (event.modifiers & kKWModShift) ? event.key : event.key - 'A' + 'a';
    return stroke;
  }
  if (event.key >= '0' && event.key <= '9')
    stroke.key = event.key;
  // With no match the key keeps its default, but the qualifiers are set.
  return stroke;
}
