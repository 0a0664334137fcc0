/*
 * Turns a render request into the list of packets a node must still produce, after matching the
 * wanted kinds against the node's cache. Each record in packets_ holds a result slot, and the
 * entries of ownRequest_ carry the slot's address, so a rendered packet lands directly in the
 * record the getters read. A consumer must run GeneratePacketRequestList before its inputs do,
 * because an input reads the consumer's list through parentRequest_. Time, size, quality and
 * region must be set before that, since cache identities are built from them.
 */
#include "render/result_desc.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "render/process_node.h"
#include "render/static_format.h"

namespace {

// Where long has 64 bits a plain cast could wrap, turning 4294967296 into 0; here it becomes
// 2147483647.
int32_t ClampToInt32(long value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

KWRectT<int32_t> ToIdentityRegion(const KWRectT<long>& region) {
  return {ClampToInt32(region.left), ClampToInt32(region.top), ClampToInt32(region.width),
          ClampToInt32(region.height)};
}

}  // namespace

ZPResultDesc::ZPResultDesc(const KWTimeValue& time)
    : ZPInputParams(time), ownRequest_(new (std::nothrow) ZPPacketRequest) {}

// The copy needs a packet request of its own because the entries in the other's point into the
// other's records.
ZPResultDesc::ZPResultDesc(const ZPResultDesc& other)
    : ZPInputParams(other),
      ownRequest_(new (std::nothrow) ZPPacketRequest),
      ignoreCacheEntries_(other.ignoreCacheEntries_),
      doNotProcess_(other.doNotProcess_),
      parentRequest_(other.parentRequest_) {
  CopyRecordKinds(other);
}

ZPResultDesc& ZPResultDesc::operator=(const ZPResultDesc& other) {
  if (this == &other) return *this;
  ZPInputParams::operator=(other);
  ignoreCacheEntries_ = other.ignoreCacheEntries_;
  doNotProcess_ = other.doNotProcess_;
  parentRequest_ = other.parentRequest_;
  packets_.clear();
  CopyRecordKinds(other);
  return *this;
}

ZPResultDesc::~ZPResultDesc() = default;

void ZPResultDesc::CopyRecordKinds(const ZPResultDesc& other) {
  for (const PacketRecord& record : other.packets_) packets_.push_back(PacketRecord{record.kind, {}});
}

void ZPResultDesc::RequestPacket(ZPPacketType kind) {
  OrGBufferRequestMask(GBufferMaskBit(kind));
  packets_.push_back(PacketRecord{kind, {}});
}

// The first match wins, so when a kind was requested twice the getters read only the earlier
// record.
const ZPResultDesc::PacketRecord* ZPResultDesc::FirstRecord(ZPPacketType kind) const {
  for (const PacketRecord& record : packets_)
    if (record.kind == kind) return &record;
  return nullptr;
}

template <class T>
KWCShdPtr<T> ZPResultDesc::TypedPacket(ZPPacketType kind) const {
  const PacketRecord* record = FirstRecord(kind);
  return record ? CacheEntryCast<T>(record->result) : KWCShdPtr<T>();
}

KWCShdPtr<ZPCacheEntry> ZPResultDesc::GetPacket(ZPPacketType kind) const {
  if (kind == kPacketBitmap || kind == kPacketSelection) return TypedPacket<ZPBitmapCacheEntry>(kind);
  if (IsGBufferPacket(kind)) return TypedPacket<ZPGBufferCacheEntry>(kind);
  if (kind == kPacketRLACamera) return TypedPacket<ZPRLACameraCacheEntry>(kind);
  if (kind == kPacketTransferLut) return TypedPacket<ZPTransferLutCacheEntry>(kind);
  return {};
}

KWCShdPtr<ZPBitmapCacheEntry> ZPResultDesc::GetBitmapPacket() const {
  return TypedPacket<ZPBitmapCacheEntry>(kPacketBitmap);
}
KWCShdPtr<ZPBitmapCacheEntry> ZPResultDesc::GetSelectionPacket() const {
  return TypedPacket<ZPBitmapCacheEntry>(kPacketSelection);
}
KWCShdPtr<ZPGBufferCacheEntry> ZPResultDesc::GetZBufferPacket() const {
  return TypedPacket<ZPGBufferCacheEntry>(kPacketZBuffer);
}
KWCShdPtr<ZPGBufferCacheEntry> ZPResultDesc::GetMaterialIDPacket() const {
  return TypedPacket<ZPGBufferCacheEntry>(kPacketMaterialID);
}
KWCShdPtr<ZPGBufferCacheEntry> ZPResultDesc::GetObjectIDPacket() const {
  return TypedPacket<ZPGBufferCacheEntry>(kPacketObjectID);
}
KWCShdPtr<ZPGBufferCacheEntry> ZPResultDesc::GetUVPacket() const {
  return TypedPacket<ZPGBufferCacheEntry>(kPacketUV);
}
KWCShdPtr<ZPGBufferCacheEntry> ZPResultDesc::GetNormalsPacket() const {
  return TypedPacket<ZPGBufferCacheEntry>(kPacketNormals);
}
KWCShdPtr<ZPGBufferCacheEntry> ZPResultDesc::GetRealPixelsPacket() const {
  return TypedPacket<ZPGBufferCacheEntry>(kPacketRealPixels);
}
KWCShdPtr<ZPGBufferCacheEntry> ZPResultDesc::GetCoveragePacket() const {
  return TypedPacket<ZPGBufferCacheEntry>(kPacketCoverage);
}
KWCShdPtr<ZPGBufferCacheEntry> ZPResultDesc::GetBackgroundPacket() const {
  return TypedPacket<ZPGBufferCacheEntry>(kPacketBackground);
}
KWCShdPtr<ZPGBufferCacheEntry> ZPResultDesc::GetRenderIDPacket() const {
  return TypedPacket<ZPGBufferCacheEntry>(kPacketRenderID);
}
KWCShdPtr<ZPGBufferCacheEntry> ZPResultDesc::GetColorPacket() const {
  return TypedPacket<ZPGBufferCacheEntry>(kPacketColor);
}
KWCShdPtr<ZPGBufferCacheEntry> ZPResultDesc::GetTransparencyPacket() const {
  return TypedPacket<ZPGBufferCacheEntry>(kPacketTransparency);
}
KWCShdPtr<ZPGBufferCacheEntry> ZPResultDesc::GetVelocityPacket() const {
  return TypedPacket<ZPGBufferCacheEntry>(kPacketVelocity);
}
KWCShdPtr<ZPGBufferCacheEntry> ZPResultDesc::GetWeightPacket() const {
  return TypedPacket<ZPGBufferCacheEntry>(kPacketWeight);
}
KWCShdPtr<ZPGBufferCacheEntry> ZPResultDesc::GetXValuesPacket() const {
  return TypedPacket<ZPGBufferCacheEntry>(kPacketXValues);
}
KWCShdPtr<ZPGBufferCacheEntry> ZPResultDesc::GetSubPixelPacket() const {
  return TypedPacket<ZPGBufferCacheEntry>(kPacketSubPixel);
}
KWCShdPtr<ZPRLACameraCacheEntry> ZPResultDesc::GetRLACameraPacket() const {
  return TypedPacket<ZPRLACameraCacheEntry>(kPacketRLACamera);
}
KWCShdPtr<ZPTransferLutCacheEntry> ZPResultDesc::GetTransferLutPacket() const {
  return TypedPacket<ZPTransferLutCacheEntry>(kPacketTransferLut);
}

// Descriptors already prepared from this one keep a pointer to the request destroyed here, so they
// must be prepared again before use. If the new allocation fails, the request stays null and
// GeneratePacketRequestList does nothing.
void ZPResultDesc::ResetPacketList() {
  packets_.clear();
  ownRequest_.reset();
  ownRequest_.reset(new (std::nothrow) ZPPacketRequest);
}

void ZPResultDesc::PrepareResultToPassDown(const ZPResultDesc& parent) {
  CopyInputParamsToPassDown(parent);
  parentRequest_ = parent.ownRequest_.get();
  doNotProcess_ = parent.doNotProcess_;
}

void ZPResultDesc::ComputeNodeAdjustedTime(ZPProcessNode& node) {
  ZPStaticFormat format;
  // Preset so that a node that leaves the rate untouched counts in 30 frames per second.
  format.frameRate = 30.0;
  node.GetStaticFormat(&format);
  // A node without a usable rate counts in 30 frames per second; a time that is not finite
  // counts as 0 s. Either would otherwise make the frame NaN.
  const double rate = format.frameRate > 0.0 && std::isfinite(format.frameRate) ? format.frameRate
                                                                                  : 30.0;
  double seconds = CacheTimeSeconds(GetTimeValue());
  if (!std::isfinite(seconds)) seconds = 0.0;
  double frame = seconds * rate;
  // The nudge away from zero makes up for binary fractions just short of a hundredth: 0.29 * 100
  // gives 28.999999999999996, which would be cut to 28, while the nudged value gives 29. Other
  // digits are dropped, so frame 12.349 becomes 12.34.
  frame += frame >= 0.0 ? 1e-7 : -1e-7;
  // Whole hundredths through a 32-bit integer, clamped first so the conversion is defined.
  double hundredths = std::trunc(frame * 100.0);
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  // The negated test also catches NaN, and an overflow to infinity ends at the limit. The largest
  // frame is therefore 21474836.47.
  if (!(hundredths <= kMax)) hundredths = kMax;
  if (hundredths < kMin) hundredths = kMin;
  SetNodeAdjustedTime(KWTimeValue{static_cast<int32_t>(hundredths) * 0.01, rate});
}

ZPCacheID ZPResultDesc::BuildCacheID(ZPPacketType kind) const {
  ZPCacheID id;
  id.type = kind;
  id.time = GetOpAdjustedTime();
  id.fieldOrder = GetFieldOrder();
  id.globalOptions = static_cast<int32_t>(GetGlobalOptionsToUse().GetQuality());
  // A custom size counts only when both sides are positive: 640 by 0 leaves both fields at their
  // defaults.
  if (GetCustomWidth() > 0 && GetCustomHeight() > 0) {
    id.width = ClampToInt32(GetCustomWidth());
    id.height = ClampToInt32(GetCustomHeight());
  }
  id.bitmapType = GetCustomBitmapType();
  id.instanceOptions = GetInstanceOptions();
  if (HasRenderRegion()) id.region = ToIdentityRegion(GetRenderRegion());
  return id;
}

// The node changes the request's own region in place, so identities built for later records start
// from the widened region. The cache lookup has already been made with the region as it was
// before.
void ZPResultDesc::UpdateRegion(ZPProcessNode& node, ZPCacheID& id) {
  if (!HasRenderRegion()) return;
  node.UpdateRenderRegion(GetOpAdjustedTime().value, GetRenderRegion());
  id.region = ToIdentityRegion(GetRenderRegion());
}

void ZPResultDesc::TakeRegionOf(const ZPCacheEntry& hit) {
  if (!HasRenderRegion()) return;
  const KWRectT<int32_t>& region = hit.GetCacheID().region;
  SetRenderRegion(KWRectT<long>{region.left, region.top, region.width, region.height});
}

// This must run before the lookup, so that an entry is sought and later kept under the same time.
// If a node answers time 0 for a request at frame 48, the entry made for time 0 is found.
void ZPResultDesc::TakeStillTime(ZPProcessNode& node, ZPCacheID& id) {
  KWTimeValue still;
  if (node.GetStillTime(id.time, id.fieldOrder, &still)) id.time = still;
}

// Pass A handles this descriptor's own records, pass B the kinds the consumer could not produce.
// For example, a consumer that confirms the bitmap but declines the Z-buffer lists the first with
// an identity and the second without. Its input then skips the bitmap in pass B and looks up,
// renders or forwards the Z-buffer into the consumer's slot.
void ZPResultDesc::GeneratePacketRequestList(ZPProcessNode& node) {
  ZPCacheManager* cache = node.GetCacheManager();
  if (!ownRequest_) return;
  // A. What this node was asked for.
  for (PacketRecord& record : packets_) {
    ZPCacheID id = BuildCacheID(record.kind);
    if (!node.ConfirmCacheID(&id, GetViewOptions())) {
      ownRequest_->AddPacket(record.kind, nullptr, &record.result);
      continue;
    }
    TakeStillTime(node, id);
    record.result = cache ? cache->GetPacket(&id) : KWCShdPtr<ZPCacheEntry>();
    // With the ignore flag set, a hit stays in the slot but the packet is requested all the same.
    if (!record.result || ignoreCacheEntries_) {
      UpdateRegion(node, id);
      ownRequest_->AddPacket(record.kind, &id, &record.result);
      continue;
    }
    TakeRegionOf(*record.result);
    if (!parentRequest_) continue;
#ifndef NDEBUG
    // The consumer still meant to render this kind itself under its own identity; taking
    // its request away leaves that packet to nobody.
    if (parentRequest_->FirstHasIdentity(record.kind))
      std::fprintf(stderr, "render: a cache hit removed a consumer's own request of kind %u\n",
                   record.kind);
#endif
    // Must come before pass B copies the consumer's list, so that the copy no longer holds the
    // removed request.
    parentRequest_->DeletePacket(record.kind);
  }
  if (!parentRequest_) return;
  // B. What the consumer could not produce itself travels on, with the consumer's slot, to
  // the first node that can. The list may shrink above, so walk a copy of its requests.
  const std::vector<ZPPacketRequest::Request> parentRequests = parentRequest_->GetRequests();
  for (const ZPPacketRequest::Request& wanted : parentRequests) {
    // An identity means the consumer renders the packet itself. A kind already in ownRequest_ was
    // listed by pass A or by an earlier request in this loop.
    if (wanted.hasIdentity || ownRequest_->HasPacket(wanted.kind)) continue;
    ZPCacheID id = BuildCacheID(wanted.kind);
    if (!node.ConfirmCacheID(&id, GetViewOptions())) {
      ownRequest_->AddPacket(wanted.kind, nullptr, wanted.slot);
      continue;
    }
    TakeStillTime(node, id);
    // Without a slot there is nowhere to put a result, so a kind this node could produce is
    // dropped, whereas a declined one above still travels on.
    if (!wanted.slot) continue;
    *wanted.slot = cache ? cache->GetPacket(&id) : KWCShdPtr<ZPCacheEntry>();
    if (!*wanted.slot) {
      UpdateRegion(node, id);
      ownRequest_->AddPacket(wanted.kind, &id, wanted.slot);
    } else {
      // A hit adds nothing to ownRequest_, so the search for this packet ends here and nodes
      // further down are not asked for it on the consumer's behalf.
      TakeRegionOf(**wanted.slot);
    }
  }
}
