#pragma once

#include <cstdint>

#include "platform/kw/rect.h"
#include "platform/kwclass/node_list.h"

class ZPOverlay;
class ZPView;

// Overlay manager flags.
// Update asks the view to refresh itself when it has no display bitmap.
inline constexpr uint32_t kOverlayManagerRefreshView = 0x1;

// The notification bits Update sends a view without a display bitmap.
inline constexpr uint32_t kOverlayRefreshNotification = 0x850000;

// The overlays of one view: their list (the overlay drawn into most recently first), the
// damage rectangle the overlays grew since the last Update, the inhibit flag and the gamma
// tables live pixels are blended through. Embedded in its view; not copied (a copy would share
// and free twice the overlays of the list).
//
// Main thread only.
class ZPOverlayManager {
 public:
  ZPOverlayManager(ZPView* view, uint32_t flags);
  ZPOverlayManager(const ZPOverlayManager&) = delete;
  ZPOverlayManager& operator=(const ZPOverlayManager&) = delete;
  // Deletes every overlay still in the list, without touching the display bitmap.
  ~ZPOverlayManager();

  // Copies the damaged part of the display bitmap to the pane and empties the damage; with no
  // display bitmap, asks the view to refresh itself when flag 0x1 is set. Damage lying wholly
  // outside the view is kept.
  void Update();

  void GetDamage(KWRectT<int32_t>* rect) const;
  // Truncates the point and grows the damage by it; a point that is not finite is ignored.
  void AddToDamage(double x, double y);
  // Grows the damage by a view pixel.
  void AddToDamage(int32_t x, int32_t y);
  void ClearDamage();

  // Clears every overlay, from the head of the list.
  void Clear();
  // Non-zero clears every overlay first; then stores the flag.
  void Inhibit(int32_t on);
  // 1 when the view hides overlays, else the stored flag.
  int32_t IsInhibit() const;
  // Re-applies the overlays over a document rectangle after the display bitmap was made anew,
  // the oldest overlay first so that the most recent ends on top, as when they were drawn.
  void Redraw(KWRectT<int32_t>* docRect);

  void SetFlags(uint32_t flags) { flags_ = flags; }
  uint32_t GetFlags() const { return flags_; }

  ZPView* GetView() const { return view_; }
  KWCList& GetList() { return list_; }
  const KWCList& GetList() const { return list_; }

  // Gamma tables, the same for every manager: encode[i] = 255 × (i / 255)^(1 / 2.2) and
  // linear[i] = 255 × (i / 255)^2.2, truncated.
  const uint8_t* Encode() const { return encode_; }
  const uint8_t* Linear() const { return linear_; }

 private:
  uint32_t flags_ = 0;
  KWRectT<int32_t> damage_;
  KWCList list_;
  ZPView* view_ = nullptr;
  int32_t inhibit_ = 0;
  const uint8_t* encode_;
  const uint8_t* linear_;
};
