#pragma once

#include <memory>

#include "render/cache_manager.h"

// A node of the render graph: it owns the cache of its results. Operators are process nodes;
// the render pull and its output queries come with the render subsystem.
class ZPProcessNode {
 public:
  // Takes `cache`; makes a cache of its own when none is handed over (or none could be made,
  // in which case the node has none).
  explicit ZPProcessNode(std::unique_ptr<ZPCacheManager> cache);
  ZPProcessNode(const ZPProcessNode&) = delete;
  ZPProcessNode& operator=(const ZPProcessNode&) = delete;
  // Deletes the cache manager.
  virtual ~ZPProcessNode();

  // Null only when memory ran out at construction.
  ZPCacheManager* GetCacheManager() const { return cache_.get(); }

 private:
  std::unique_ptr<ZPCacheManager> cache_;
};
