#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ZPViewPaletteList;

// What an operator knows of a palette opened for it: its id, showing, hiding and refreshing
// it, and the list that holds it. The palettes themselves live on the user-interface floor
// and derive from this, so that operators keep them without knowing their windows.
//
// Main thread only.
class ZPOperatorPalette {
 public:
  explicit ZPOperatorPalette(uint32_t id = 0) : id_(id) {}
  ZPOperatorPalette(const ZPOperatorPalette&) = delete;
  ZPOperatorPalette& operator=(const ZPOperatorPalette&) = delete;
  // Leaves the list that holds it.
  virtual ~ZPOperatorPalette();

  virtual uint32_t GetID() const { return id_; }
  // Shows the current state again.
  virtual void Refresh() {}
  // Opens the palette (`force` non-zero: even when the user closed it) and closes it
  // (`clearVisible` non-zero: it stays closed until forced open).
  virtual void Show(int32_t force) { (void)force; }
  virtual void Hide(int32_t clearVisible) { (void)clearVisible; }
  // The container kind the palette is placed in (1: the operator controls).
  virtual int32_t GetPlacementKind() const { return 0; }

  // The list that holds the palette, or null.
  ZPViewPaletteList* GetVPList() const { return list_; }

 private:
  friend class ZPViewPaletteList;

  uint32_t id_;
  ZPViewPaletteList* list_ = nullptr;
};

// The list in which an operator keeps its palettes. It does not own them: destroying it
// empties it without deleting any. A palette is in one list at most.
class ZPViewPaletteList {
 public:
  ZPViewPaletteList() = default;
  ZPViewPaletteList(const ZPViewPaletteList&) = delete;
  ZPViewPaletteList& operator=(const ZPViewPaletteList&) = delete;
  virtual ~ZPViewPaletteList();

  // Appends the palette (taking it out of another list first) and records this list in it;
  // null and a palette already here are ignored.
  void AddTail(ZPOperatorPalette* palette);
  // Removes it and clears its record; a palette not here is ignored.
  void Remove(ZPOperatorPalette* palette);
  bool IsEmpty() const { return palettes_.empty(); }
  size_t Size() const { return palettes_.size(); }
  const std::vector<ZPOperatorPalette*>& Palettes() const { return palettes_; }
  std::vector<ZPOperatorPalette*>::const_iterator begin() const { return palettes_.begin(); }
  std::vector<ZPOperatorPalette*>::const_iterator end() const { return palettes_.end(); }

 private:
  std::vector<ZPOperatorPalette*> palettes_;
};
