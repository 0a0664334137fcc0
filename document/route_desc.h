#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "platform/kw/time_value.h"

class ChannelHeader;
class ZPOperator;
class ZPOperatorReference;

// One instance of an operator: the chain of operator references from a root reference of the
// workspace down to the reference through which the operator is used. An operator used in
// several places has one instance per path up to a root.
//
// A route keeps only its identity (operator id, instance index). The chain is recomputed from
// the live graph at the start of every query that needs it, so a route stays valid while
// references elsewhere come and go, and answers a missing operator once the operator is
// deleted. Instances are numbered by a depth-first walk upward over each operator's output
// references, in list order; after a root reference the rest of its list is skipped.
//
// Copies share the identity and start with an empty chain. Main thread only; queries rebuild
// the chain in place, so one route is never queried from two places at once.
class ZPRouteDesc {
 public:
  static void* operator new(size_t size);
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, const std::nothrow_t&) noexcept;

  ZPRouteDesc() = default;
  // The identity of `op`'s first instance (null: the empty identity).
  explicit ZPRouteDesc(ZPOperator* op);
  ZPRouteDesc(const ZPRouteDesc& other) : operatorID_(other.operatorID_), index_(other.index_) {}
  ZPRouteDesc& operator=(const ZPRouteDesc& other);
  ~ZPRouteDesc() = default;

  // Building: prepend / append a reference (null is kept as null); nothing when memory runs
  // out. Then Finish turns the chain into the identity and empties it.
  void AddHeadReference(ZPOperatorReference* reference);
  void AddTailReference(ZPOperatorReference* reference);
  // An empty chain leaves the identity. Otherwise the identity becomes the last reference's
  // operator with the number of the path the chain follows, or index 0 when the chain is not
  // a path of the live graph.
  void Finish();

  // The route's operator (found by id through the operator manager), or null.
  ZPOperator* GetOperator() const;
  uint32_t GetOperatorID() const { return operatorID_; }
  uint32_t GetInstanceIndex() const { return index_; }
  // 1 when `other` is not null and has the same identity.
  int32_t IsEqual(const ZPRouteDesc* other) const;
  // A new route with the same identity (the caller releases it with DeleteThis); null when
  // memory runs out.
  ZPRouteDesc* Copy() const;

  // The chain's length, 0 when the operator is gone.
  uint32_t NumReferences();
  // Reference n of the chain, 0 being the root reference; null past the end.
  ZPOperatorReference* GetReference(uint32_t n);
  // The first channel a parent on the chain (from the operator upward) owns for the
  // instance, or null.
  ChannelHeader* GetOwnerObject();

  // The operator's frame rate; 1.0 when the operator is gone or does not say.
  double GetFrameRate() const;
  // In place: global time to the instance's time at the operator's rate.
  void GlobalTimeToOp(KWTimeValue* time);
  // The instance's offset in global frames and the global rate, for OpToGlobalTime.
  void GetOpToGlobalTimeFactor(KWTimeValue* factor);
  // In place: the instance's time to global time.
  void OpToGlobalTime(KWTimeValue* time);
  static void OpToGlobalTime(KWTimeValue* time, const KWTimeValue& factor);
  // The instance's offset in seconds.
  double GetOperatorTimeOffset();
  // The current global time as a frame of the instance.
  double GetCurrentFrame();

  // Releases the route.
  void DeleteThis() { delete this; }
  // Releases `route`; null is accepted.
  static void DeleteThis(ZPRouteDesc* route) { delete route; }
  // Writes the current chain (as built or last rebuilt) to the diagnostic output.
  void Print() const;

 private:
  // The chain of the identity, from the live graph; answers the route's operator (null when
  // it is gone), so that a caller needing it too looks it up once.
  ZPOperator* Rebuild();
  // The sum of the parents' offsets along the chain, in seconds; each parent gets `time`
  // less the offset so far at `rate` (or {0, 1.0} when `rate` is 0).
  double SumOffsets(double value, double rate);

  uint32_t operatorID_ = 0;
  uint32_t index_ = 0;
  // Root reference first. Transient: built, emptied by Finish, refilled by queries.
  std::vector<ZPOperatorReference*> chain_;
};

// Releases a route through DeleteThis; for owning handles of temporary routes.
struct ZPRouteDeleter {
  void operator()(ZPRouteDesc* route) const { ZPRouteDesc::DeleteThis(route); }
};
using ZPRoutePtr = std::unique_ptr<ZPRouteDesc, ZPRouteDeleter>;

// 1 when `time` lies within a time bar that starts at base + startOffset: at or after the
// start and, with its whole frame, at or before the end. The end is base + endOffset when
// endOffset ≥ 0; otherwise it follows from the frame count and rate of the operator that
// `reference` references, and a null reference (or an operator without a rate) leaves no
// end.
int32_t InTimebarRangeZP(int32_t base, int32_t startOffset, int32_t endOffset,
                         const KWTimeValue& time, const ZPOperatorReference* reference);
