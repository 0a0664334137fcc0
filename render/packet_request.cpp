/*
 * Keeps outstanding packet requests in insertion order and finds them by linear search, so the
 * earliest request of a kind decides. RemovePacket alone skips requests without an identity, and
 * can therefore take a later request than GetPacket or DeletePacket would find.
 */
#include "render/packet_request.h"

#include <algorithm>

const ZPPacketRequest::Request* ZPPacketRequest::FindFirst(ZPPacketType kind) const {
  for (const Request& request : requests_)
    if (request.kind == kind) return &request;
  return nullptr;
}

void ZPPacketRequest::AddPacket(ZPPacketType kind, const ZPCacheID* id,
                                KWCShdPtr<ZPCacheEntry>* slot) {
  const Request* first = FindFirst(kind);
  // A first request without a slot blocks nothing: another of its kind is appended behind it, yet
  // GetPacket still answers null until the first is removed.
  if (first && first->slot) return;
  requests_.push_back(Request{kind, id ? 1 : 0, slot, id ? *id : ZPCacheID{}});
}

KWCShdPtr<ZPCacheEntry>* ZPPacketRequest::GetPacket(ZPPacketType kind) const {
  const Request* first = FindFirst(kind);
  return first ? first->slot : nullptr;
}

KWCShdPtr<ZPCacheEntry>* ZPPacketRequest::RemovePacket(ZPPacketType kind, ZPCacheID* out) {
  auto found = std::find_if(requests_.begin(), requests_.end(), [kind](const Request& r) {
    return r.kind == kind && r.hasIdentity;
  });
  if (found == requests_.end()) return nullptr;
  if (out) *out = found->id;
  // Read before the erase, which invalidates the iterator.
  KWCShdPtr<ZPCacheEntry>* slot = found->slot;
  requests_.erase(found);
  return slot;
}

void ZPPacketRequest::DeletePacket(ZPPacketType kind) {
  auto found = std::find_if(requests_.begin(), requests_.end(),
                            [kind](const Request& r) { return r.kind == kind; });
  if (found != requests_.end()) requests_.erase(found);
}

bool ZPPacketRequest::FirstHasIdentity(ZPPacketType kind) const {
  const Request* first = FindFirst(kind);
  return first && first->hasIdentity;
}
