#pragma once

#include "platform/kw/display_info.h"

namespace vandrel_test {

// Text measured at the headless advance and line height in every font and not drawn at all,
// for pictures of gadgets with labels that come out the same on every machine; the display's
// other answers (screens, pointer) stay as they were. The hooks and the text switch go back
// when it goes.
class FixedTextMetrics {
 public:
  FixedTextMetrics() : previous_(SetDisplayHooksKW(nullptr)) {
    KWDisplayHooks hooks = previous_;
    const KWDisplayHooks headless = GetHeadlessDisplayHooksKW();
    hooks.textWidth = headless.textWidth;
    hooks.charWidth = headless.charWidth;
    hooks.lineHeight = headless.lineHeight;
    SetDisplayHooksKW(&hooks);
    previousDrawing_ = SetTextDrawingKW(0);
  }
  ~FixedTextMetrics() {
    SetDisplayHooksKW(&previous_);
    SetTextDrawingKW(previousDrawing_);
  }
  FixedTextMetrics(const FixedTextMetrics&) = delete;
  FixedTextMetrics& operator=(const FixedTextMetrics&) = delete;

 private:
  KWDisplayHooks previous_;
  int32_t previousDrawing_ = 1;
};

}  // namespace vandrel_test
