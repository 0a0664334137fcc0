#include "render/process_node.h"

#include <new>

ZPProcessNode::ZPProcessNode(std::unique_ptr<ZPCacheManager> cache) : cache_(std::move(cache)) {
  if (!cache_) cache_.reset(new (std::nothrow) ZPCacheManager());
}

ZPProcessNode::~ZPProcessNode() = default;
