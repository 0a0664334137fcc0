/*
 * Gives a render-graph node sole ownership of its cache manager and supplies the default answers
 * that a derived node may override.
 */
#include "render/process_node.h"

#include <new>
#include <utility>

ZPProcessNode::ZPProcessNode(std::unique_ptr<ZPCacheManager> cache) : cache_(std::move(cache)) {
  if (!cache_) cache_.reset(new (std::nothrow) ZPCacheManager());
}

ZPProcessNode::ZPProcessNode(ZPProcessNode&& other) noexcept : cache_(std::move(other.cache_)) {}

ZPProcessNode& ZPProcessNode::operator=(ZPProcessNode&& other) noexcept {
  if (this != &other) {
    // Plain unique_ptr assignment would store the new pointer before deleting the old manager;
    // resetting first destroys the old one beforehand.
    cache_.reset();
    cache_ = std::move(other.cache_);
  }
  return *this;
}

ZPProcessNode::~ZPProcessNode() = default;

void ZPProcessNode::GetOutputMetrics(ZPOutputMetrics*, const ZPInputParams&) {}

void ZPProcessNode::UpdateRenderRegion(double, KWRectT<long>& region) { region = {}; }

bool ZPProcessNode::GetStillTime(const KWTimeValue&, int32_t, KWTimeValue*) { return false; }
