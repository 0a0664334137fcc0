#pragma once

#include <cstdint>

// A palette opened for an operator or a view, known by its id. The palette windows come
// with the palette subsystem; operators keep the palettes opened for them and delete them
// with themselves.
//
// Main thread only.
class ZPViewPalette {
 public:
  explicit ZPViewPalette(uint32_t id) : id_(id) {}
  ZPViewPalette(const ZPViewPalette&) = delete;
  ZPViewPalette& operator=(const ZPViewPalette&) = delete;
  virtual ~ZPViewPalette() = default;

  uint32_t GetID() const { return id_; }
  // Shows the current state again; the palette windows come with the palette subsystem.
  virtual void Refresh() {}

 private:
  uint32_t id_;
};
