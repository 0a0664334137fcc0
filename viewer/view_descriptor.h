#pragma once

#include <cstdint>

#include "core/descriptor.h"

class ZPView;
class ZPViewPane;

// The descriptor of a view kind (super-class 3). Each view kind derives from it, supplies its
// class identity and creates its views in panes. It also keeps one zoom/pan slot per pane
// index, where panes keep the framing of views that ask for it (view flag 0x2), so views of
// one kind keep their framing per pane independently of the pane.
class ZPViewDescriptor : public ZPDescriptor {
 public:
  // The pane indexes with a slot: 0-15 (four monitors of four panes).
  static constexpr int32_t kSlotCount = 16;

  // The framing of one pane index.
  struct ZoomPanSlot {
    double panX = 0.0;
    double panY = 0.0;
    double zoom = 1.0;
    double lastPanX = 0.0;
    double lastPanY = 0.0;
    double lastZoom = 1.0;
  };

  ZPViewDescriptor() = default;
  // Copies the flags and all the slots.
  ZPViewDescriptor(const ZPViewDescriptor&) = default;
  ZPViewDescriptor& operator=(const ZPViewDescriptor&) = default;
  ~ZPViewDescriptor() override;

  uint32_t SuperClassID() const override;
  const char* ClassName() const override;

  // A new view of this kind shown in `pane`, owned by the caller; null when none can be made
  // (the default). The two further arguments are always 0.
  virtual ZPView* CreateView(ZPViewPane* pane, int32_t x, int32_t y);
  // Reserved for plug-ins; the library never calls it.
  virtual ZPView* CreateViewEx(ZPViewPane* pane, int32_t x, int32_t y);
  virtual int32_t IsViewPersistent();

  // The slot of a pane index, or null outside 0-15 (a filmstrip pane has index -1): such
  // panes keep zoom and pan themselves.
  ZoomPanSlot* GetSlot(int32_t paneIndex);
  const ZoomPanSlot* GetSlot(int32_t paneIndex) const;

 private:
  ZoomPanSlot slots_[kSlotCount];
};
