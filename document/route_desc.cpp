#include "document/route_desc.h"

#include <cinttypes>
#include <cmath>
#include <unordered_set>

#include "core/services.h"
#include "core/time_math.h"
#include "document/operator.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"
#include "platform/kw/env.h"
#include "platform/kw/memory.h"
#include "render/static_format.h"

namespace {

// Deeper chains than this mean a cycle slipped into the graph; the walk gives up rather than
// recurse without end.
constexpr size_t kMaxChainLength = 4096;

// The global time routes convert from when there is no time manager: its starting time.
constexpr KWTimeValue kDefaultGlobalTime{0.0, 29.97};

ZPOperator* FindOperator(uint32_t id) {
  ZPOperatorManager* manager = OperatorManagerZP();
  return manager ? manager->FindOperatorByID(id) : nullptr;
}

KWTimeValue CurrentGlobalTime() {
  KWTimeValue time = kDefaultGlobalTime;
  GlobalTimeZP(&time);
  return time;
}

bool IsOutputReferenceOf(ZPOperator* op, ZPOperatorReference* reference) {
  return reference && Entry_Pos(&op->GetReferences(), reference->GetReferenceLink()) >= 0;
}

// The instance numbering: a depth-first walk from an operator upward through the output
// references of each operator in list order. A root reference completes a path; after it
// the rest of its list is skipped and the walk goes on one level up.
class PathWalk {
 public:
  // Answers true for the path (references from the operator upward) and its number to stop.
  using Wanted = bool (*)(const std::vector<ZPOperatorReference*>& path, uint32_t number,
                          void* data);

  PathWalk(Wanted wanted, void* data) : wanted_(wanted), data_(data) {}

  // True when a wanted path was found; it is then in Path().
  bool Run(ZPOperator* op) { return Walk(op) == kFound; }
  const std::vector<ZPOperatorReference*>& Path() const { return path_; }

 private:
  enum Result { kNoRoot, kReachedRoot, kFound };

  Result Walk(ZPOperator* op) {
    // An operator whose ancestors reach no root adds no path; remembering it keeps stacked
    // diamonds without a root from being walked once per path through them.
    if (deadEnds_.count(op) || path_.size() >= kMaxChainLength)
      return kNoRoot;
    Result result = kNoRoot;
    List& references = op->GetReferences();
    for (MinNode* node = references.lh_Head.ln_Succ; node->ln_Succ; node = node->ln_Succ) {
      ZPOperatorReference* reference = ZPOperatorReference::FromLink(node);
      path_.push_back(reference);
      if (ZPOperator* parent = reference->GetParent()) {
        const Result up = Walk(parent);
        if (up == kFound)
          return kFound;
        if (up == kReachedRoot)
          result = kReachedRoot;
        path_.pop_back();
        continue;
      }
      if (wanted_(path_, counter_, data_))
        return kFound;
      ++counter_;
      path_.pop_back();
      return kReachedRoot;
    }
    // The operator the walk started from is not met again (a cycle back to it is cut by the
    // chain length), so only the ones above it are remembered: a route of an operator that
    // nothing uses, asked its frame at every refresh, allocates nothing.
    if (result == kNoRoot && !path_.empty())
      deadEnds_.insert(op);
    return result;
  }

  Wanted wanted_;
  void* data_;
  uint32_t counter_ = 0;
  std::vector<ZPOperatorReference*> path_;
  std::unordered_set<ZPOperator*> deadEnds_;
};

// The walk's path runs from the operator upward; a chain is stored root first.
struct ChainMatch {
  const std::vector<ZPOperatorReference*>* chain;
  uint32_t number;
};

bool MatchesChain(const std::vector<ZPOperatorReference*>& path, uint32_t number, void* data) {
  auto* match = static_cast<ChainMatch*>(data);
  const std::vector<ZPOperatorReference*>& chain = *match->chain;
  if (path.size() != chain.size())
    return false;
  for (size_t i = 0; i < path.size(); ++i)
    if (path[i] != chain[chain.size() - 1 - i])
      return false;
  match->number = number;
  return true;
}

// An operator's own frame rate; 1 without one.
double FrameRateOf(ZPOperator* op) {
  if (!op)
    return 1.0;
  ZPStaticFormat format;
  format.frameRate = 1.0;
  format.frameCount = 1;
  op->GetStaticFormat(&format);
  return format.frameRate;
}

bool HasNumber(const std::vector<ZPOperatorReference*>&, uint32_t number, void* data) {
  return number == *static_cast<const uint32_t*>(data);
}

// The first output reference at every level up to a root reference, root first.
std::vector<ZPOperatorReference*> FirstReferencesChain(ZPOperator* op) {
  std::vector<ZPOperatorReference*> chain;
  while (op && chain.size() < kMaxChainLength) {
    ZPOperatorReference* first = ZPOperatorReference::FromLink(
        List_Empty(&op->GetReferences()) ? nullptr : op->GetReferences().lh_Head.ln_Succ);
    if (!first)
      break;
    chain.insert(chain.begin(), first);
    op = first->GetParent();
  }
  return chain;
}

}  // namespace

void* ZPRouteDesc::operator new(size_t size) {
  void* block = AllocMemKW(size == 0 ? 1 : size, kwMemClear);
  if (!block)
    throw std::bad_alloc();
  return block;
}

void* ZPRouteDesc::operator new(size_t size, const std::nothrow_t&) noexcept {
  return AllocMemKW(size == 0 ? 1 : size, kwMemClear);
}

void ZPRouteDesc::operator delete(void* block) noexcept { FreeMemKW(block); }
void ZPRouteDesc::operator delete(void* block, const std::nothrow_t&) noexcept {
  FreeMemKW(block);
}

ZPRouteDesc::ZPRouteDesc(ZPOperator* op) : operatorID_(op ? op->GetUniqueID() : 0) {}

ZPRouteDesc& ZPRouteDesc::operator=(const ZPRouteDesc& other) {
  operatorID_ = other.operatorID_;
  index_ = other.index_;
  chain_.clear();
  return *this;
}

void ZPRouteDesc::AddHeadReference(ZPOperatorReference* reference) {
  try {
    chain_.insert(chain_.begin(), reference);
  } catch (const std::bad_alloc&) {
    // Out of memory: the chain stays shorter, as a failed node allocation leaves it.
  }
}

void ZPRouteDesc::AddTailReference(ZPOperatorReference* reference) {
  try {
    chain_.push_back(reference);
  } catch (const std::bad_alloc&) {
    // Out of memory: the chain stays shorter, as a failed node allocation leaves it.
  }
}

void ZPRouteDesc::Finish() {
  if (chain_.empty())
    return;
  ZPOperatorReference* last = chain_.back();
  ZPOperator* referenced = last ? last->GetOperator() : nullptr;
  operatorID_ = referenced ? referenced->GetUniqueID() : 0;
  index_ = 0;
  ZPOperator* op = GetOperator();
  bool linked = op != nullptr;
  ZPOperator* current = op;
  // Each reference must be a use of the operator below it, walking up from the route's.
  for (auto it = chain_.rbegin(); linked && it != chain_.rend(); ++it) {
    linked = IsOutputReferenceOf(current, *it);
    if (linked && (*it)->GetParent())
      current = (*it)->GetParent();
  }
  if (linked) {
    ChainMatch match{&chain_, 0};
    PathWalk walk(MatchesChain, &match);
    if (walk.Run(op))
      index_ = match.number;
  }
  chain_.clear();
}

ZPOperator* ZPRouteDesc::Rebuild() {
  chain_.clear();
  ZPOperator* op = GetOperator();
  if (!op)
    return nullptr;
  PathWalk walk(HasNumber, &index_);
  if (walk.Run(op)) {
    chain_.assign(walk.Path().rbegin(), walk.Path().rend());
    return op;
  }
  // The graph changed since the route was made: the first instance stands in.
  chain_ = FirstReferencesChain(op);
  return op;
}

ZPOperator* ZPRouteDesc::GetOperator() const { return FindOperator(operatorID_); }

int32_t ZPRouteDesc::IsEqual(const ZPRouteDesc* other) const {
  return other && other->operatorID_ == operatorID_ && other->index_ == index_ ? 1 : 0;
}

ZPRouteDesc* ZPRouteDesc::Copy() const { return new (std::nothrow) ZPRouteDesc(*this); }

uint32_t ZPRouteDesc::NumReferences() {
  Rebuild();
  return static_cast<uint32_t>(chain_.size());
}

ZPOperatorReference* ZPRouteDesc::GetReference(uint32_t n) {
  Rebuild();
  return n < chain_.size() ? chain_[n] : nullptr;
}

ChannelHeader* ZPRouteDesc::GetOwnerObject() {
  Rebuild();
  for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
    ZPOperator* parent = *it ? (*it)->GetParent() : nullptr;
    if (!parent)
      continue;
    if (ChannelHeader* owner = parent->GetDescendantOwnerObject(*it))
      return owner;
  }
  return nullptr;
}

double ZPRouteDesc::GetFrameRate() const { return FrameRateOf(GetOperator()); }

double ZPRouteDesc::SumOffsets(double value, double rate) {
  double seconds = 0.0;
  for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
    ZPOperator* parent = *it ? (*it)->GetParent() : nullptr;
    if (!parent)
      continue;
    // Each parent is asked at the instance's time less the offsets of the levels below it.
    const KWTimeValue time = rate > 0.0 ? KWTimeValue{value - seconds * rate, rate}
                                        : KWTimeValue{0.0, 1.0};
    KWTimeValue offset{0.0, 1.0};
    parent->GetDescendantFrameOffset(*it, time, &offset);
    seconds += FramesToSecondsZP(offset.value, offset.rate);
  }
  return seconds;
}

void ZPRouteDesc::GlobalTimeToOp(KWTimeValue* time) {
  if (!time)
    return;
  const double rate = FrameRateOf(Rebuild());
  double value = time->value;
  if (!SameFrameRateZP(rate, time->rate))
    value = ReexpressFrameZP(value, time->rate, rate);
  const double offset = SumOffsets(value, rate) * rate;
  *time = KWTimeValue{value - offset, rate};
}

void ZPRouteDesc::GetOpToGlobalTimeFactor(KWTimeValue* factor) {
  if (!factor)
    return;
  Rebuild();
  const double globalRate = CurrentGlobalTime().rate;
  *factor = KWTimeValue{SumOffsets(0.0, 0.0) * globalRate, globalRate};
}

void ZPRouteDesc::OpToGlobalTime(KWTimeValue* time) {
  if (!time)
    return;
  KWTimeValue factor{0.0, 1.0};
  GetOpToGlobalTimeFactor(&factor);
  OpToGlobalTime(time, factor);
}

void ZPRouteDesc::OpToGlobalTime(KWTimeValue* time, const KWTimeValue& factor) {
  if (!time)
    return;
  double value = time->value;
  if (!SameFrameRateZP(factor.rate, time->rate) && time->rate > 0.0)
    value = factor.rate * value / time->rate;
  *time = KWTimeValue{value + factor.value, factor.rate};
}

double ZPRouteDesc::GetOperatorTimeOffset() {
  Rebuild();
  return SumOffsets(0.0, 0.0);
}

double ZPRouteDesc::GetCurrentFrame() {
  KWTimeValue time = CurrentGlobalTime();
  GlobalTimeToOp(&time);
  return time.value;
}

void ZPRouteDesc::Print() const {
  for (const ZPOperatorReference* reference : chain_)
    HdcMessageRun("%.8" PRIxPTR, reinterpret_cast<uintptr_t>(reference));
  HdcMessageRun("");
}

namespace {
// The rate operators are asked for their format at when a time bar's end follows from it.
constexpr double kTimebarRate = 30.0;
constexpr double kTimebarFrameBias = 1e-7;
}  // namespace

int32_t InTimebarRangeZP(int32_t base, int32_t startOffset, int32_t endOffset,
                         const KWTimeValue& time, const ZPOperatorReference* reference) {
  const double start = static_cast<double>(base) + startOffset;
  if (!(time.value >= start))
    return 0;
  double end = 0.0;
  if (endOffset >= 0) {
    end = static_cast<double>(base) + endOffset;
  } else {
    if (!reference)
      return 1;
    ZPStaticFormat format;
    format.frameRate = kTimebarRate;
    format.frameCount = 0;
    if (ZPOperator* op = reference->GetOperator())
      op->GetStaticFormat(&format);
    // An operator without a frame rate has no length to end the bar.
    if (!(format.frameRate > 0.0))
      return 1;
    end = std::floor(base + format.frameCount * time.rate / format.frameRate - 1.0 + kTimebarFrameBias);
  }
  return std::floor(time.value) <= end ? 1 : 0;
}
