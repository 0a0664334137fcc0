#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// A modal request for one line of text (a name for a new preset, say). The user interface
// installs the dialog that answers it; without one every request is cancelled. Tests install
// a handler that scripts the answers. Main thread only.

// Answers the request: 1 with `answer` set when the user confirmed, 0 for cancel.
using KWAskStringHandler = std::function<int32_t(const std::string& title, const std::string& prompt,
                                                 int32_t maxLength, std::string* answer)>;

// Installs `handler` (an empty one restores cancel for every request); answers the previous one.
KWAskStringHandler SetAskStringHandlerKW(KWAskStringHandler handler);

// Asks with the title and prompt of the numbered strings, the field prefilled with `initial`
// (null: empty) and at most `maxLength` characters (0: no limit; a longer answer is cut).
// 1 with `answer` set when confirmed, 0 when cancelled (`answer` untouched).
int32_t KWCAskStringValue(int32_t titleId, int32_t promptId, int32_t maxLength,
                          const char* initial, std::string* answer);

// The text without leading and trailing blanks, TABs and line ends.
std::string StripBlankKW(std::string_view text);
