/*
 * Checks, from one table, how TranslateKeyKW turns a platform key event into a stroke of key code,
 * character and qualifier bits. Each row pairs an event built by StrokeKey with the stroke
 * expected for it, and the loop compares the three fields one by one.
 */
#include <gtest/gtest.h>

#include "platform/kw/event.h"
#include "platform/ui/item.h"

namespace {

KWEvent StrokeKey(int32_t key, uint32_t character, uint32_t modifiers) {
  KWEvent event;
  event.type = kKWEventKey;
  event.key = key;
  event.character = character;
  event.modifiers = modifiers;
  return event;
}

TEST(KeyStrokes, PlatformKeysTranslateIntoTheCodesToolsAndPalettesTake) {
  // Shift picks the letter's case in the key code: 'C' gives 99 alone and 67 with Shift, also
  // under Ctrl. Control characters are dropped, so Ctrl+C comes in with character 3 and leaves
  // with 0. The keypad changes Enter from 310 to 317 but leaves 5 as it is, and Meta sets no
  // qualifier.
  struct Case {
    const char* what;
    KWEvent event;
    KWKeyStroke want;
  } cases[] = {
      {"Left", StrokeKey(kKWKeyLeft, 0, 0), {kKWPalKeyLeft, 0, 0}},
      {"Shift+Right", StrokeKey(kKWKeyRight, 0, kKWModShift), {304, 0, kKWQualShift}},
      {"Up held", StrokeKey(kKWKeyUp, 0, kKWKeyRepeat), {305, 0, kKWQualKeyRepeat}},
      {"Down released", StrokeKey(kKWKeyDown, 0, kKWKeyRelease), {306, 0, kKWQualKeyRelease}},
      {"Delete", StrokeKey(kKWKeyDelete, 0x7f, 0), {308, 0, 0}},
      {"Backspace", StrokeKey(kKWKeyBackspace, 8, 0), {309, 0, 0}},
      {"Return", StrokeKey(kKWKeyReturn, '\r', 0), {310, 0, 0}},
      {"keypad Enter", StrokeKey(kKWKeyReturn, '\r', kKWModKeypad), {317, 0, 0}},
      {"Shift+Tab", StrokeKey(kKWKeyTab, 0, kKWModShift), {313, 0, kKWQualShift}},
      {"Escape", StrokeKey(kKWKeyEscape, 0x1b, 0), {316, 0, 0}},
      {"Home", StrokeKey(kKWKeyHome, 0, 0), {kKWPalKeyHome, 0, 0}},
      {"Page Down", StrokeKey(kKWKeyPageDown, 0, 0), {kKWPalKeyPageDown, 0, 0}},
      {"F12", StrokeKey(kKWKeyF12, 0, 0), {kKWPalKeyF12, 0, 0}},
      {"Pause", StrokeKey(kKWKeyPause, 0, 0), {288, 0, 0}},
      {"space", StrokeKey(kKWKeySpace, ' ', 0), {32, ' ', 0}},
      {"c", StrokeKey('C', 'c', 0), {99, 'c', 0}},
      {"Shift+C", StrokeKey('C', 'C', kKWModShift), {67, 'C', kKWQualShift}},
      {"Ctrl+C", StrokeKey('C', 3, kKWModControl), {99, 0, kKWQualControl}},
      {"Ctrl+Shift+C", StrokeKey('C', 3, kKWModControl | kKWModShift),
       {67, 0, kKWQualControl | kKWQualShift}},
      {"Alt+7", StrokeKey('7', 0, kKWModAlt), {'7', 0, kKWQualAlt}},
      {"keypad 5", StrokeKey('5', '5', kKWModKeypad), {'5', '5', 0}},
      {"+", StrokeKey(kKWKeyOther, '+', kKWModShift), {43, '+', kKWQualShift}},
      {"Meta alone", StrokeKey(kKWKeyNone, 0, kKWModMeta), {0, 0, 0}},
      {"e acute", StrokeKey(kKWKeyOther, 0xE9, 0), {0xE9, 0xE9, 0}},
  };
  for (const Case& c : cases) {
    const KWKeyStroke got = TranslateKeyKW(c.event);
    // The label is printed on failure, since the numbers alone would not tell which row broke.
    EXPECT_EQ(got.key, c.want.key) << c.what;
    EXPECT_EQ(got.character, c.want.character) << c.what;
    EXPECT_EQ(got.modifiers, c.want.modifiers) << c.what;
  }
}

}  // namespace
