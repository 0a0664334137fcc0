#pragma once

#include <cstdint>
#include <vector>

#include "platform/kwclass/base.h"
#include "render/cache_id.h"

class ZPCacheEntry;

// The packets one node still has to produce for one render, in the order they were added.
// Each request names the result slot to fill: a requested-packet record of this node's
// descriptor or, for a kind the node's consumer could not produce, of the consumer's. The
// list owns its requests, never the slots.
class ZPPacketRequest {
 public:
  struct Request {
    ZPPacketType kind;
    // 1 when `id` holds the identity the packet is to be rendered under.
    int32_t hasIdentity;
    KWCShdPtr<ZPCacheEntry>* slot;
    ZPCacheID id;
  };

  ZPPacketRequest() = default;
  ZPPacketRequest(const ZPPacketRequest&) = delete;
  ZPPacketRequest& operator=(const ZPPacketRequest&) = delete;

  // Nothing when the first request of `kind` already has a slot; otherwise appends one, with
  // the identity when `id` is given.
  void AddPacket(ZPPacketType kind, const ZPCacheID* id, KWCShdPtr<ZPCacheEntry>* slot);
  // The slot of the first request of `kind`, or null.
  KWCShdPtr<ZPCacheEntry>* GetPacket(ZPPacketType kind) const;
  // Takes the first request of `kind` that has an identity: copies the identity into `*out`
  // (when given), removes the request and answers its slot; null when there is none.
  KWCShdPtr<ZPCacheEntry>* RemovePacket(ZPPacketType kind, ZPCacheID* out);
  // Removes the first request of `kind`, with or without identity.
  void DeletePacket(ZPPacketType kind);
  // True when a request of `kind` exists.
  bool HasPacket(ZPPacketType kind) const { return FindFirst(kind) != nullptr; }
  // True when the first request of `kind` exists and has an identity.
  bool FirstHasIdentity(ZPPacketType kind) const;
  int32_t AnyPackets() const { return requests_.empty() ? 0 : 1; }

  const std::vector<Request>& GetRequests() const { return requests_; }

 private:
  const Request* FindFirst(ZPPacketType kind) const;

  std::vector<Request> requests_;
};
