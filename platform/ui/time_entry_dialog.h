#pragma once

#include <cstdint>
#include <string>

// A small modal dialog with one text field: `title` above, `label` beside the field, which
// opens on `text`. `name` names the dialog window, `fieldId` the field (for scripts and
// tests that look them up). On OK the field's text is left in `text` and the answer is 1;
// cancelled, or without a user interface, the answer is 0 and `text` is unchanged. Null
// texts show as empty.
int32_t TextEntryDialogKW(const char* name, const char* title, const char* label,
                          int32_t fieldId, std::string& text);
