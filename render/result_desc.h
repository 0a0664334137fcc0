#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "platform/kwclass/base.h"
#include "render/cache_entry.h"
#include "render/cache_id.h"
#include "render/input_params.h"
#include "render/packet_request.h"

class ZPProcessNode;

// A render request and, after the pull, its results: the packets wanted of one node at one
// time, size and quality. A client builds one, every node rewrites one for each of its inputs
// (PrepareResultToPassDown), matches it against its cache (GeneratePacketRequestList), and the
// cache entries that hold the rendered packets come back in its records.
//
// A descriptor prepared for an input points at its consumer's packet request, so it must not
// outlive the consumer's descriptor.
class ZPResultDesc : public ZPInputParams {
 public:
  // One requested packet: its kind and, once rendered or found, the entry that holds it.
  struct PacketRecord {
    ZPPacketType kind;
    KWCShdPtr<ZPCacheEntry> result;
  };

  explicit ZPResultDesc(const KWTimeValue& time);
  // Same parameters, flags, parent's request and requested kinds; results are never shared
  // and the packet request is a new empty one.
  ZPResultDesc(const ZPResultDesc& other);
  // As the copy, keeping this descriptor's own packet request.
  ZPResultDesc& operator=(const ZPResultDesc& other);
  ~ZPResultDesc() override;

  void RequestBitmapPacket() { RequestPacket(kPacketBitmap); }
  void RequestSelectionPacket() { RequestPacket(kPacketSelection); }
  void RequestZBufferPacket() { RequestPacket(kPacketZBuffer); }
  void RequestMaterialIDPacket() { RequestPacket(kPacketMaterialID); }
  void RequestObjectIDPacket() { RequestPacket(kPacketObjectID); }
  void RequestUVPacket() { RequestPacket(kPacketUV); }
  void RequestNormalsPacket() { RequestPacket(kPacketNormals); }
  void RequestRealPixelsPacket() { RequestPacket(kPacketRealPixels); }
  void RequestCoveragePacket() { RequestPacket(kPacketCoverage); }
  void RequestBackgroundPacket() { RequestPacket(kPacketBackground); }
  void RequestRenderIDPacket() { RequestPacket(kPacketRenderID); }
  void RequestColorPacket() { RequestPacket(kPacketColor); }
  void RequestTransparencyPacket() { RequestPacket(kPacketTransparency); }
  void RequestVelocityPacket() { RequestPacket(kPacketVelocity); }
  void RequestWeightPacket() { RequestPacket(kPacketWeight); }
  void RequestXValuesPacket() { RequestPacket(kPacketXValues); }
  void RequestSubPixelPacket() { RequestPacket(kPacketSubPixel); }
  void RequestRLACameraPacket() { RequestPacket(kPacketRLACamera); }
  void RequestTransferLUTPacket() { RequestPacket(kPacketTransferLut); }
  // Appends a record of any kind; a G-buffer kind also sets its mask bit. Never merged:
  // asking twice gives two records.
  void RequestPacket(ZPPacketType kind);

  // The result of the first record of `kind` through its typed getter; empty for a kind
  // outside 1..20 or without a getter.
  KWCShdPtr<ZPCacheEntry> GetPacket(ZPPacketType kind) const;
  // The first record's result of the kind, as the getter's entry class; empty when there is
  // no such record, nothing was rendered, or the entry is of another class.
  KWCShdPtr<ZPBitmapCacheEntry> GetBitmapPacket() const;
  KWCShdPtr<ZPBitmapCacheEntry> GetSelectionPacket() const;
  KWCShdPtr<ZPGBufferCacheEntry> GetZBufferPacket() const;
  KWCShdPtr<ZPGBufferCacheEntry> GetMaterialIDPacket() const;
  KWCShdPtr<ZPGBufferCacheEntry> GetObjectIDPacket() const;
  KWCShdPtr<ZPGBufferCacheEntry> GetUVPacket() const;
  KWCShdPtr<ZPGBufferCacheEntry> GetNormalsPacket() const;
  KWCShdPtr<ZPGBufferCacheEntry> GetRealPixelsPacket() const;
  KWCShdPtr<ZPGBufferCacheEntry> GetCoveragePacket() const;
  KWCShdPtr<ZPGBufferCacheEntry> GetBackgroundPacket() const;
  KWCShdPtr<ZPGBufferCacheEntry> GetRenderIDPacket() const;
  KWCShdPtr<ZPGBufferCacheEntry> GetColorPacket() const;
  KWCShdPtr<ZPGBufferCacheEntry> GetTransparencyPacket() const;
  KWCShdPtr<ZPGBufferCacheEntry> GetVelocityPacket() const;
  KWCShdPtr<ZPGBufferCacheEntry> GetWeightPacket() const;
  KWCShdPtr<ZPGBufferCacheEntry> GetXValuesPacket() const;
  KWCShdPtr<ZPGBufferCacheEntry> GetSubPixelPacket() const;
  KWCShdPtr<ZPRLACameraCacheEntry> GetRLACameraPacket() const;
  KWCShdPtr<ZPTransferLutCacheEntry> GetTransferLutPacket() const;

  // Releases every result, empties the list and starts a new empty packet request.
  void ResetPacketList();
  // ZPInputParams::operator= on the parameters.
  void CopyInputParams(const ZPInputParams& params) { ZPInputParams::operator=(params); }
  // Prepares this descriptor for an input of the node that holds `parent`: the pass-down
  // parameters, the parent's packet request and its do-not-process flag. The packets, the
  // ignore flag, field order, view and instance options are the consumer's to choose.
  void PrepareResultToPassDown(const ZPResultDesc& parent);
  // The requested time counted in the node's frame rate, rounded to hundredths of a frame.
  void ComputeNodeAdjustedTime(ZPProcessNode& node);
  // Looks the requested packets up in the node's cache and lists what the node still has to
  // render; kinds the node does not produce travel down with their slots.
  void GeneratePacketRequestList(ZPProcessNode& node);

  void SetDoNotProcess(bool value) { doNotProcess_ = value; }
  bool DoNotProcess() const { return doNotProcess_; }
  void SetIgnoreCacheEntries() { ignoreCacheEntries_ = true; }
  bool IgnoreCacheEntries() const { return ignoreCacheEntries_; }

  // The packets this node still has to produce; null only when its allocation failed.
  ZPPacketRequest* GetPacketRequest() const { return ownRequest_.get(); }
  ZPPacketRequest* GetParentPacketRequest() const { return parentRequest_; }
  const std::list<PacketRecord>& GetRequestedPackets() const { return packets_; }

  // The identity of a packet of `kind` for this request, before the node confirms it.
  ZPCacheID BuildCacheID(ZPPacketType kind) const;

 private:
  const PacketRecord* FirstRecord(ZPPacketType kind) const;
  template <class T>
  KWCShdPtr<T> TypedPacket(ZPPacketType kind) const;
  void CopyRecordKinds(const ZPResultDesc& other);
  // Lets the node widen the region for a render and writes the result into `id`.
  void UpdateRegion(ZPProcessNode& node, ZPCacheID& id);
  // The node's still time for the identity, where it has one, becomes the identity's time.
  void TakeStillTime(ZPProcessNode& node, ZPCacheID& id);
  // A hit's region becomes the request's (none for a full-frame hit).
  void TakeRegionOf(const ZPCacheEntry& hit);

  std::unique_ptr<ZPPacketRequest> ownRequest_;
  bool ignoreCacheEntries_ = false;
  bool doNotProcess_ = false;
  ZPPacketRequest* parentRequest_ = nullptr;
  // A list, not a vector: packet requests point into the records.
  std::list<PacketRecord> packets_;
};
