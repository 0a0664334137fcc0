#pragma once

#include <cstdint>

class ZPChunkWriter;

// One render output of an operator: where and how its result is written. The output
// settings themselves arrive with the output dialog; the operator owns its outputs, selects
// them with itself and writes each as a section of its script.
//
// Main thread only.
class ZPOutputInfo {
 public:
  ZPOutputInfo() = default;
  ZPOutputInfo(const ZPOutputInfo&) = delete;
  ZPOutputInfo& operator=(const ZPOutputInfo&) = delete;
  virtual ~ZPOutputInfo() = default;

  int32_t IsSelected() const { return selected_; }
  // `notify` non-zero also tells the user interface.
  virtual void SetSelected(int32_t selected, int32_t notify);
  // Writes the output's settings; non-zero on success.
  virtual int32_t WriteScript(ZPChunkWriter* writer);

 private:
  int32_t selected_ = 0;
};
