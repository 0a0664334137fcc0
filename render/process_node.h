#pragma once

#include <memory>

#include "platform/kw/rect.h"
#include "render/cache_id.h"
#include "render/cache_manager.h"
#include "render/output_metrics.h"

class ZPProcessControl;
class ZPResultDesc;
class ZPStaticFormat;
class ZPViewOptions;
struct ZPInputParams;

// A node of the render graph: it renders results on request and owns the cache of what it
// rendered. Operators are process nodes.
//
// A node moves but never copies: the moved-to node takes the cache manager and the source is
// left without one.
class ZPProcessNode {
 public:
  // Takes `cache`; makes a cache of its own when none is handed over (or none could be made,
  // in which case the node has none).
  explicit ZPProcessNode(std::unique_ptr<ZPCacheManager> cache = nullptr);
  ZPProcessNode(const ZPProcessNode&) = delete;
  ZPProcessNode& operator=(const ZPProcessNode&) = delete;
  ZPProcessNode(ZPProcessNode&& other) noexcept;
  // Destroys the target's own manager first (nothing on self-assignment).
  ZPProcessNode& operator=(ZPProcessNode&& other) noexcept;
  // Destroys the cache manager.
  virtual ~ZPProcessNode();

  // Virtual operations, in slot order.

  // The render pull: fills the request's packets; true when the render was aborted.
  virtual bool GetResult(ZPProcessControl* control, ZPResultDesc& request) = 0;
  // The result's size and format for the request; nothing here.
  virtual void GetOutputMetrics(ZPOutputMetrics* metrics, const ZPInputParams& params);
  virtual void GetStaticFormat(ZPStaticFormat* format) = 0;
  // True when the node produces the identity's packet kind itself; it may set the
  // identity's two node words.
  virtual bool ConfirmCacheID(ZPCacheID* id, ZPViewOptions* options) = 0;
  // Widens `region` to what the node must render at `frame`; here the whole frame (empty).
  virtual void UpdateRenderRegion(double frame, KWRectT<long>& region);
  // The time whose cached result serves a request at node time `time` with `fieldOrder`: a
  // time at which the node's result is the same, so that a picture that cannot change is
  // made once and every later time finds it. False (the base's answer) when the result may
  // differ from any other time's. Asked once the node has confirmed an identity; what it
  // makes for `time` is then kept under the answer.
  virtual bool GetStillTime(const KWTimeValue& time, int32_t fieldOrder, KWTimeValue* still);

  // Null only when memory ran out at construction, or after the node was moved from.
  ZPCacheManager* GetCacheManager() const { return cache_.get(); }

 private:
  std::unique_ptr<ZPCacheManager> cache_;
};
