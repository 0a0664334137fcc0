#pragma once

#include <cstdint>

#include "platform/kw/bitmap.h"
#include "platform/kwclass/base.h"
#include "render/cache_entry.h"
#include "render/cache_id.h"

class ZPProcessControl;
class ZPViewOptions;
struct ZPOutputMetrics;

// The packets of one side of a simple operator's render, indexed by packet type: the bitmap
// at 0, the selection at 1, the kinds 4 to 21 at 2 to 19 (kind 3 has no slot).
struct ZPSimpleOpPacketSet {
  static constexpr int32_t kSlots = 20;

  // The slot of `kind`, or -1 for kind 3 and kinds outside 1..21.
  static constexpr int32_t IndexOf(ZPPacketType kind) {
    if (kind == kPacketBitmap) return 0;
    if (kind == kPacketSelection) return 1;
    if (kind >= kPacketFirstGBuffer && kind <= kPacketRect)
      return static_cast<int32_t>(kind - kPacketFirstGBuffer) + 2;
    return -1;
  }
  // The packet type held at `index`, or 0 outside 0..19.
  static constexpr ZPPacketType TypeAt(int32_t index) {
    if (index == 0) return kPacketBitmap;
    if (index == 1) return kPacketSelection;
    if (index >= 2 && index < kSlots)
      return static_cast<ZPPacketType>(index - 2) + kPacketFirstGBuffer;
    return 0;
  }

  // The entry of `kind`; a static empty entry for a kind without a slot.
  KWCShdPtr<ZPCacheEntry>& At(ZPPacketType kind);
  const KWCShdPtr<ZPCacheEntry>& At(ZPPacketType kind) const;
  // The bitmap of an image packet (kinds 1 and 2), or null.
  KWBitmap* Bitmap(ZPPacketType kind) const;
  // Releases every entry.
  void Clear();

  KWCShdPtr<ZPCacheEntry> packets[kSlots];
};

// What a simple operator's DoTheProcessing and ApplySelection work on: the input's packets,
// the cache entries to fill, and the request they serve. Lives for one render call.
struct ZPSimpleOpParams {
  ZPSimpleOpPacketSet* inPackets = nullptr;
  ZPSimpleOpPacketSet* outPackets = nullptr;
  ZPProcessControl* control = nullptr;
  ZPOutputMetrics* metrics = nullptr;
  // The requesting view's options; may be null.
  ZPViewOptions* viewOptions = nullptr;
  int32_t globalOptions = 0;
  // 0 frames; 1 or 2 fields.
  int32_t fieldOrder = 0;
  // The node-adjusted time, in frames at `timeRate`.
  double timeValue = 0.0;
  double timeRate = 0.0;
  // The request's custom size (0 when none) and pixel type.
  int32_t customWidth = 0;
  int32_t customHeight = 0;
  KWBitmapType customBitmapType = static_cast<KWBitmapType>(0);
};
