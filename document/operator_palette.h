#pragma once

#include <cstdint>

// What an operator knows of a palette opened for it: its id, a refresh, and that deleting the
// operator deletes it. The palettes themselves live on the user-interface floor and derive
// from this, so that operators keep them without knowing their windows.
//
// Main thread only.
class ZPOperatorPalette {
 public:
  explicit ZPOperatorPalette(uint32_t id) : id_(id) {}
  ZPOperatorPalette(const ZPOperatorPalette&) = delete;
  ZPOperatorPalette& operator=(const ZPOperatorPalette&) = delete;
  virtual ~ZPOperatorPalette() = default;

  uint32_t GetID() const { return id_; }
  // Shows the current state again.
  virtual void Refresh() {}

 private:
  uint32_t id_;
};
