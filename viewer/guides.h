#pragma once

#include <cstdint>

#include "display/display_generator.h"

struct KWNativeBitmap;

// The view's guide lines; the display generator draws it over the
// image when it is shown. Only the shown flag exists yet; drawing comes with the view aids.
class ZPGuides : public ZPDisplayAid {
 public:
  void SetShow(bool show) { show_ = show; }
  bool GetShow() const { return show_; }

  int32_t IsShown() const override { return show_ ? 1 : 0; }
  // Draws nothing yet.
  void Draw(int32_t /*width*/, int32_t /*height*/, KWNativeBitmap* /*display*/) const override {}

 private:
  bool show_ = false;
};
