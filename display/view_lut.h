#pragma once

#include <memory>

class BitDepthParams;

// One of the view manager's five display-LUT slots: the parameters the display renderers read
// when a view shows through the slot. A new record holds the default parameters, which leave
// the picture unchanged; the user-level settings (method, gamma, slope, film look, imported
// curves) grow on it with the view-LUT palette.
//
// Main thread only.
class ZPViewLut {
 public:
  ZPViewLut();
  ZPViewLut(const ZPViewLut&) = delete;
  ZPViewLut& operator=(const ZPViewLut&) = delete;
  ~ZPViewLut();

  BitDepthParams* GetParams() const { return params_.get(); }

 private:
  std::unique_ptr<BitDepthParams> params_;
};
