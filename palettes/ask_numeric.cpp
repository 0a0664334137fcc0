#include "palettes/ask_numeric.h"

namespace {

ZPAskNumericHook gHook = nullptr;

}  // namespace

int32_t AskNumeric(const char* prompt, ChannelHeader* a, ChannelHeader* b, ChannelHeader* c,
                   int32_t, ...) {
  if (gHook != nullptr)
    return gHook(prompt, a, b, c);
  return 0;
}

ZPAskNumericHook SetAskNumericHookZP(ZPAskNumericHook hook) {
  ZPAskNumericHook previous = gHook;
  gHook = hook;
  return previous;
}
