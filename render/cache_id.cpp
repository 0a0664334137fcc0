/*
 * Compares cache identities, for order or for equality without time and region.
 */
#include "render/cache_id.h"

#include <tuple>

namespace {

// The tuple holds references, so `id` must outlive it.
auto Rest(const ZPCacheID& id) {
  return std::tie(id.type, id.fieldOrder, id.globalOptions, id.width, id.height, id.bitmapType,
                  id.nodeWordA, id.nodeWordB, id.instanceOptions);
}

}  // namespace

// Times 4/2 and 2/1 tie at 2 s, so type decides next.
bool CacheIDLess(const ZPCacheID& a, const ZPCacheID& b) {
  return CacheIDLess(CacheTimeSeconds(a.time), a, CacheTimeSeconds(b.time), b);
}

bool CacheIDSameNonTimeFields(const ZPCacheID& a, const ZPCacheID& b) { return Rest(a) == Rest(b); }
