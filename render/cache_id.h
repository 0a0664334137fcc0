#pragma once

#include <cmath>
#include <cstdint>

#include "platform/kw/rect.h"
#include "platform/kw/time_value.h"

// Packet kinds: the type word of a cache identity and of a requested packet.
using ZPPacketType = uint32_t;
inline constexpr ZPPacketType kPacketBitmap = 1;
inline constexpr ZPPacketType kPacketSelection = 2;
inline constexpr ZPPacketType kPacketFirstGBuffer = 4;  // Z buffer
inline constexpr ZPPacketType kPacketZBuffer = 4;
inline constexpr ZPPacketType kPacketMaterialID = 5;
inline constexpr ZPPacketType kPacketObjectID = 6;
inline constexpr ZPPacketType kPacketUV = 7;
inline constexpr ZPPacketType kPacketNormals = 8;
inline constexpr ZPPacketType kPacketRealPixels = 9;
inline constexpr ZPPacketType kPacketCoverage = 10;
inline constexpr ZPPacketType kPacketBackground = 11;
inline constexpr ZPPacketType kPacketRenderID = 12;
inline constexpr ZPPacketType kPacketColor = 13;
inline constexpr ZPPacketType kPacketTransparency = 14;
inline constexpr ZPPacketType kPacketVelocity = 15;
inline constexpr ZPPacketType kPacketWeight = 16;
inline constexpr ZPPacketType kPacketXValues = 17;
inline constexpr ZPPacketType kPacketSubPixel = 18;
inline constexpr ZPPacketType kPacketLastGBuffer = 18;
inline constexpr ZPPacketType kPacketRLACamera = 19;
inline constexpr ZPPacketType kPacketTransferLut = 20;
// Cache only: never requested through a descriptor.
inline constexpr ZPPacketType kPacketRect = 21;

inline constexpr bool IsGBufferPacket(ZPPacketType kind) {
  return kind >= kPacketFirstGBuffer && kind <= kPacketLastGBuffer;
}
// The G-buffer mask bit of a layer kind; 0 for other kinds.
inline constexpr uint32_t GBufferMaskBit(ZPPacketType kind) {
  return IsGBufferPacket(kind) ? 1u << (kind - kPacketFirstGBuffer) : 0u;
}

// The position of a time in seconds, value / rate, as the caches order times. A rate of 0 or
// a result that is not a number counts as 0 s: a NaN would leave the ordered sets without a
// strict weak order.
inline double CacheTimeSeconds(const KWTimeValue& time) {
  if (time.rate == 0.0) return 0.0;
  const double seconds = time.value / time.rate;
  return std::isnan(seconds) ? 0.0 : seconds;
}

// Times ordered by their position in seconds: the order of the sets of cached frames.
struct KWTimeValueLess {
  bool operator()(const KWTimeValue& a, const KWTimeValue& b) const {
    return CacheTimeSeconds(a) < CacheTimeSeconds(b);
  }
};

// The key of one cached result: which packet, at which node time, rendered how, and which
// part of the frame. Region all 0 means the whole frame.
struct ZPCacheID {
  uint32_t type = 0;
  KWTimeValue time{0.0, 0.0};
  int32_t fieldOrder = 0;
  int32_t globalOptions = 1;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitmapType = 0;
  // Free for the node; the simple operator keeps its current snapshot in the second.
  uint32_t nodeWordA = 0;
  uint32_t nodeWordB = 0;
  uint32_t instanceOptions = 0;
  KWRectT<int32_t> region;

  bool HasRegion() const {
    return region.left != 0 || region.top != 0 || region.width != 0 || region.height != 0;
  }
};

// Order of identities: time in seconds, type, then the remaining fields in declaration
// order (field order to bitmap type signed; node words and instance options unsigned;
// region left, top, width, height signed). A strict weak ordering.
bool CacheIDLess(const ZPCacheID& a, const ZPCacheID& b);
// As CacheIDLess with the seconds of both times already computed. Inline: ordered containers
// call it for every step of every search.
inline bool CacheIDLess(double aSeconds, const ZPCacheID& a, double bSeconds, const ZPCacheID& b) {
  if (aSeconds != bSeconds) return aSeconds < bSeconds;
  if (a.type != b.type) return a.type < b.type;
  if (a.fieldOrder != b.fieldOrder) return a.fieldOrder < b.fieldOrder;
  if (a.globalOptions != b.globalOptions) return a.globalOptions < b.globalOptions;
  if (a.width != b.width) return a.width < b.width;
  if (a.height != b.height) return a.height < b.height;
  if (a.bitmapType != b.bitmapType) return a.bitmapType < b.bitmapType;
  if (a.nodeWordA != b.nodeWordA) return a.nodeWordA < b.nodeWordA;
  if (a.nodeWordB != b.nodeWordB) return a.nodeWordB < b.nodeWordB;
  if (a.instanceOptions != b.instanceOptions) return a.instanceOptions < b.instanceOptions;
  if (a.region.left != b.region.left) return a.region.left < b.region.left;
  if (a.region.top != b.region.top) return a.region.top < b.region.top;
  if (a.region.width != b.region.width) return a.region.width < b.region.width;
  return a.region.height < b.region.height;
}
// Equal in every field that CacheIDLess looks at except the time and the region.
bool CacheIDSameNonTimeFields(const ZPCacheID& a, const ZPCacheID& b);
// Equal in every field that CacheIDLess looks at except the region.
inline bool CacheIDSameLeadingFields(const ZPCacheID& a, const ZPCacheID& b) {
  return CacheTimeSeconds(a.time) == CacheTimeSeconds(b.time) && CacheIDSameNonTimeFields(a, b);
}
