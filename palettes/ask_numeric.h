#pragma once

#include <cstdint>

class ChannelHeader;

// The modal numeric entry for up to three channels (null ones are left out); the tag list that
// follows `tag` ends with tag 0. Non-zero when the user accepted, after the channels' current
// values were set; 0 when cancelled, values unchanged. Until the dialog exists every call
// answers 0 and changes nothing. Main thread only.
int32_t AskNumeric(const char* prompt, ChannelHeader* a, ChannelHeader* b, ChannelHeader* c,
                   int32_t tag, ...);

// Stands in for the dialog while installed (tests script the user's answer with it): it gets
// the three channels and answers as AskNumeric does. Answers the hook that was installed.
using ZPAskNumericHook = int32_t (*)(const char* prompt, ChannelHeader* a, ChannelHeader* b,
                                     ChannelHeader* c);
ZPAskNumericHook SetAskNumericHookZP(ZPAskNumericHook hook);
