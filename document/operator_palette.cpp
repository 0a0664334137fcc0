/*
 * Keeps a list and its palettes pointing at each other, so that whichever is destroyed first
 * clears the other's pointer to it.
 */
#include "document/operator_palette.h"

#include <algorithm>

ZPOperatorPalette::~ZPOperatorPalette() {
  if (list_ != nullptr)
    list_->Remove(this);
}

ZPViewPaletteList::~ZPViewPaletteList() {
  for (ZPOperatorPalette* palette : palettes_)
    palette->list_ = nullptr;
}

void ZPViewPaletteList::AddTail(ZPOperatorPalette* palette) {
  if (palette == nullptr || palette->list_ == this)
    return;
  // Remove also clears the palette's list_, so it has to run before this list is recorded.
  if (palette->list_ != nullptr)
    palette->list_->Remove(palette);
  palettes_.push_back(palette);
  palette->list_ = this;
}

void ZPViewPaletteList::Remove(ZPOperatorPalette* palette) {
  if (palette == nullptr || palette->list_ != this)
    return;
  std::erase(palettes_, palette);
  palette->list_ = nullptr;
}
