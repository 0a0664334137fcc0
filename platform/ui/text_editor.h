#pragma once

#include <cstdint>

// What a text editor shows: its caret (the selection, start = end: none, and the cursor, as
// byte offsets into the UTF-8 text) and, for the multi-line gadget (kKWItemTextEditor) and the
// scroll bar its owner keeps beside it, the editor's lines, the first line shown and the lines
// it has room for. Gadget calls on the current palette. Main thread only.
struct KWTextEditorProperties {
  int32_t selectionStart = 0;
  int32_t selectionEnd = 0;
  int32_t cursorPosition = 0;
  int32_t lines = 1;     // lines of its text (at least 1)
  int32_t position = 0;  // the first line shown, 0 .. lines - page
  int32_t page = 1;      // lines shown at once (at least 1)
};

// False for an id that is not a text editor of the current palette.
bool GetTextEditorPropertiesKW(uint32_t id, KWTextEditorProperties* properties);
// Scrolls the editor to `properties.position` (clamped to what its text allows).
bool SetTextEditorPropertiesKW(uint32_t id, const KWTextEditorProperties& properties);
// The editor's text, shown from its first line.
void SetTextGadgetStateKW(uint32_t id, const char* text);
