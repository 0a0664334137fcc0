#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/kw/node_list.h"
#include "platform/kwclass/hook.h"

class KWCString;
class ZPOperator;
class ZPExpression;
class ZPChannelGraphNode;
class ChannelHeader;
class ZPSchematicChanDataList;

// The channel tree's shared records. Channels form a tree per operator: folders group channels,
// value channels hold a current value and an ordered list of keys. The free functions of the
// channel engine work on these records alone; the channel classes derive from ChannelHeader.
//
// Channel trees belong to the main thread: every function here runs there.

// One cubic a t^3 + b t^2 + c t + d of a key segment, in single precision.
struct Coeffs {
  float a = 0;
  float b = 0;
  float c = 0;
  float d = 0;

  // The curve parameter t at which this time cubic reaches `frame` (Bezier segments).
  double SolveForT(double frame) const;
  // Whether SolveForT answers (frame − d) / c for every frame: the cubic is a line in time.
  bool SolvesLinearly() const;
};
static_assert(sizeof(Coeffs) == 16);

// One key of a value channel, with the coefficients of the segment that starts at it. A key is
// copied whole, so copies must be relinked by whoever makes them.
struct ChannelData : MinNode {
  // Keys come from the platform allocator, zero-filled; null when memory is exhausted.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  double value = 0;
  int32_t frame = 0;
  uint16_t interpolation = 0;
  uint16_t keyFlags = 0;  // 0x1: flat automatic tangent
  float slope = 0;
  float misc = 0;
  Coeffs coeffsX;
  Coeffs coeffsY;
  float tanX1 = 0;
  float tanY1 = 0;
  float tanX2 = 0;
  float tanY2 = 0;
  float tanY1Add = 0;
  float tanY2Add = 0;
  float tanMul1 = 0;
  float tanMul2 = 0;

  // Handle conversions. The neighbours are the key's list neighbours, so the key must be
  // linked into its channel's key list.
  // Absolute handle positions (frame, value) to stored tangents: three times the offsets.
  void TransformTangentAbsToRel(double& inTime, double& inValue, double& outTime,
                                double& outValue) const;
  // The handle weight and slope addend that make the coefficient rebuild produce the tangent
  // (dt, dv) on one side. Either output may be null. Only finite values are stored: a
  // zero-length handle stores weight 0 and keeps the addend it had.
  void CalcInverseInTangent(double dt, double dv, float* weight, float* addend) const;
  void CalcInverseOutTangent(double dt, double dv, float* weight, float* addend) const;
  // The addend alone, with the key's current weight on that side.
  void CalcInverseInTangentEZ(double dv, float* addend) const;
  void CalcInverseOutTangentEZ(double dv, float* addend) const;

  ChannelData* NextKey() const {
    return ln_Succ && ln_Succ->ln_Succ ? static_cast<ChannelData*>(ln_Succ) : nullptr;
  }
  ChannelData* PrevKey() const {
    return ln_Pred && ln_Pred->ln_Pred ? static_cast<ChannelData*>(ln_Pred) : nullptr;
  }
};

// The sorted key frames of a channel, for the evaluation's search. Rebuilt by every
// coefficient recalculation; evaluation checks what it finds against the key list itself and
// walks the list when the index does not match, so edits that defer the recalculation (bulk
// appends, insertions without recalculation) never make it read a wrong key. Code that frees
// keys without recalculating clears it.
//
// Beside the frames, a table of buckets: the frames from the first key to the last fall into
// runs of 2^shift whole frames, and `starts[b]` is the position of the first key in run b or
// after it. A frame's run is found by arithmetic, so the search only compares the frames of one
// run, which for keys spread over time is one or two, whatever the count. Bucket is
// non-decreasing in the frame, so every key of an earlier run lies before the frame and every
// key of a later run after it (frames before the first key fall into run 0, from the last on
// into the last run).
struct ChannelKeyIndex {
  std::vector<int32_t> frames;
  std::vector<ChannelData*> keys;
  std::vector<uint32_t> starts;  // one per run, and the key count at the end
  double firstFrame = 0;
  double span = 0;  // last key frame - first key frame
  uint32_t shift = 0;

  size_t Bucket(double frame) const {
    const double offset = frame - firstFrame;
    if (!(offset >= 0.0)) return 0;
    if (offset >= span) return starts.size() - 2;
    return static_cast<size_t>(static_cast<uint64_t>(offset) >> shift);
  }

  void Clear() {
    frames.clear();
    keys.clear();
    starts.clear();
  }
};

// Limits and display conversion of a kind of value. Typed channels point at a static instance
// and copy it when they need their own.
struct ChannelInfo {
  // 0x1: bounded kind; 0x2: this instance belongs to one channel and goes with it.
  uint32_t infoFlags = 0;
  uint32_t reserved1 = 0;
  double min = 0;
  double max = 0;
  uint8_t decDigits = 0;
  uint8_t padChar = 0;
  uint8_t reserved2[6] = {};
  double valueBase = 0;
  double valueAdd = 0;
  double valueMul = 0;
  double valueScale = 0;
  double step = 0;
  double shiftStep = 0;
  const char* enumNames = nullptr;  // comma-separated value names, not owned
  uint32_t reserved3 = 0;
};

// An operator's trim range of a channel with a time bar, in frames.
struct TrimInfo {
  // 0x1: bounded by the media; 0x2: in point locked; 0x4: out point locked.
  uint32_t flags = 0;
  int32_t layerIn = 0;
  int32_t layerOut = 0;
  int32_t mediaIn = 0;
  int32_t mediaOut = 0;
};
static_assert(sizeof(TrimInfo) == 20);

// A growable scratch buffer. Growing drops the contents: it is scratch space, never data.
class TempBuffer {
 public:
  TempBuffer() = default;
  TempBuffer(const TempBuffer&) = delete;
  TempBuffer& operator=(const TempBuffer&) = delete;
  ~TempBuffer() = default;

  // Keeps the buffer when its capacity suffices, otherwise replaces it by one of `size` bytes.
  // 1 on success; 0 when the allocation fails (or `size` is negative), the buffer then empty.
  int32_t Resize(int64_t size);

  void* GetData() const { return data_.get(); }
  int64_t GetCapacity() const { return capacity_; }

 private:
  struct Free {
    void operator()(void* block) const;
  };

  std::unique_ptr<void, Free> data_;
  int64_t capacity_ = 0;
};

// The channel's node in the expression dependency graph, owned. The script-engine thread
// makes the node of a channel that an expression reads while the main thread may read the slot
// or delete the node: the pointer is atomic, and it is set and cleared only under the graph's
// lock (KWCDependencyNode::GraphMutex), so a node found under that lock stays alive while the
// lock is held. The node is deleted after it has left the slot. Defined in
// channels/channel_graph_node.cpp.
class ChannelGraphNodeSlot {
 public:
  ChannelGraphNodeSlot() = default;
  ChannelGraphNodeSlot(const ChannelGraphNodeSlot&) = delete;
  ChannelGraphNodeSlot& operator=(const ChannelGraphNodeSlot&) = delete;
  ~ChannelGraphNodeSlot() { reset(); }

  ZPChannelGraphNode* get() const { return node_.load(std::memory_order_acquire); }
  explicit operator bool() const { return get() != nullptr; }
  // Deletes the node held. Main thread.
  void reset();
  // Holds `node` in place of the node held, which is deleted. Main thread.
  void reset(std::unique_ptr<ZPChannelGraphNode> node);
  // The node, made for `channel` when there is none; null when memory is short. The caller
  // holds the graph's lock.
  ZPChannelGraphNode* GetOrCreateLocked(ChannelHeader* channel);

 private:
  std::atomic<ZPChannelGraphNode*> node_{nullptr};  // owned
};

// One node of a channel tree. The sibling link (the MinNode base) places it in its parent's
// child list.
class ChannelHeader : public MinNode {
 public:
  enum InsertLocation : int32_t {
    InsertBeforeReference = 1,  // null reference: at the tail
    InsertAfterReference = 2,   // null reference: at the head
    InsertAtHead = 3,
    InsertAtTail = 4,
  };

  // First flag word.
  static constexpr uint32_t kUndoSet = 0x1;
  static constexpr uint32_t kNotAnimatable = 0x2;
  static constexpr uint32_t kConstant = 0x4;
  static constexpr uint32_t kDisabled = 0x8;
  static constexpr uint32_t kNameOwned = 0x10;
  static constexpr uint32_t kDynamicallyAllocated = 0x20;
  static constexpr uint32_t kSelectable = 0x40;
  static constexpr uint32_t kUseTimeBar = 0x80;
  static constexpr uint32_t kEnableGadget = 0x100;
  static constexpr uint32_t kFolder = 0x200;
  static constexpr uint32_t kUniqueName = 0x400;
  static constexpr uint32_t kDraggable = 0x800;
  static constexpr uint32_t kHilight1 = 0x1000;
  static constexpr uint32_t kHilight2 = 0x2000;
  static constexpr uint32_t kMultiColor1 = 0x4000;
  static constexpr uint32_t kMultiColor2 = 0x8000;
  static constexpr uint32_t kMultiColor3 = 0x10000;
  static constexpr uint32_t kLinked = 0x20000;
  static constexpr uint32_t kHidden = 0x40000;
  static constexpr uint32_t kExcludedFromSave = 0x80000;
  static constexpr uint32_t kHiddenIfEmpty = 0x100000;
  static constexpr uint32_t kAlwaysKeyFraming = 0x200000;
  static constexpr uint32_t kDefaultKeyframing = 0x400000;
  static constexpr uint32_t kCanBecomeCurrent = 0x800000;
  static constexpr uint32_t kRenamable = 0x1000000;
  static constexpr uint32_t kSkipReset = 0x2000000;
  static constexpr uint32_t kUnavailable = 0x4000000;
  static constexpr uint32_t kHasRemapChannel = 0x8000000;
  static constexpr uint32_t kNormalizedTime = 0x10000000;
  static constexpr uint32_t kValueLocked = 0x20000000;
  static constexpr uint32_t kTimeLocked = 0x40000000;
  static constexpr uint32_t kEditable = 0x80000000;
  // Second flag word.
  static constexpr uint32_t kTimeRemapped = 0x2;
  static constexpr uint32_t kUsesExpression = 0x4;
  static constexpr uint32_t kNameValid = 0x8;
  static constexpr uint32_t kReorderName = 0x20;

  // The name a channel created without one gets.
  static constexpr const char* kDefaultName = "Default_Name";
  // "Take the InterpolationMethod preference" for the first key of a value channel.
  static constexpr uint16_t kPreferenceInterpolation = 7;

  // The four states the channel-list filters test while the filtered hook fires.
  class FilteredNotificationsHook : public KWCHook {
   public:
    void SetExpressionCreated(int32_t on) { expressionCreated_ = on ? 1 : 0; }
    bool IsExpressionCreated() const { return expressionCreated_ != 0; }
    void SetExpressionDeleted(int32_t on) { expressionDeleted_ = on ? 1 : 0; }
    bool IsExpressionDeleted() const { return expressionDeleted_ != 0; }
    void SetFirstKeyframeAdded(int32_t on) { firstKeyframeAdded_ = on ? 1 : 0; }
    bool IsFirstKeyframeAdded() const { return firstKeyframeAdded_ != 0; }
    void SetLastKeyframeDeleted(int32_t on) { lastKeyframeDeleted_ = on ? 1 : 0; }
    bool IsLastKeyframeDeleted() const { return lastKeyframeDeleted_ != 0; }

   private:
    uint8_t expressionCreated_ = 0;
    uint8_t expressionDeleted_ = 0;
    uint8_t firstKeyframeAdded_ = 0;
    uint8_t lastKeyframeDeleted_ = 0;
  };

  // A zeroed header: no links, no name, id 0, empty lists, both flag words 0.
  ChannelHeader();
  // Owning (keys, name, expression...), and linked into a tree by address: never copied.
  ChannelHeader(const ChannelHeader&) = delete;
  ChannelHeader& operator=(const ChannelHeader&) = delete;
  // Leaves the parent's child list, detaches the children (they are not deleted) and frees
  // what the header owns.
  ~ChannelHeader();

  // Set-up by the channel classes. The header takes `name` (kDefaultName when null), the
  // folder flag or the preference interpolation, the parent's operator, and `id` (0: a fresh
  // one from MakeUniqueID); it is appended to `parent`'s child list.
  void InitHeader(ChannelHeader* parent, const char* name, uint32_t id, bool folder);
  // The same for a copy of `source`, which gives its unique id and its kind.
  void InitHeaderCopy(ChannelHeader* parent, const char* name, const ChannelHeader& source);
  // Frees the keys, the expression, the graph node, the schematic data and an owned name,
  // firing the last-keyframe-deleted and expression-deleted notifications as they apply.
  void FreeChannelHeader();
  // Frees every key; fires last-keyframe-deleted when there were keys.
  void FreeAllKeys();

  // Static switches and notifications.
  static bool IsNamesValidationEnable() { return _namesValidationEnable; }
  static void SetNamesValidationEnable(bool on) { _namesValidationEnable = on; }
  static FilteredNotificationsHook& GetFilteredNotificationsHook();

  // The change counter. Every value, key, expression, name, id or child-list change of a
  // channel gives it a new generation, and its ancestors the same one, so a folder's
  // generation moves whenever anything below it changes. Numbers come from one clock that
  // only grows and a new header takes a fresh one, so a generation never names two states
  // (not even of two channels that lived at one address): a cache that kept the generation it
  // was built at is valid exactly while the generation is unchanged. Values that come from
  // outside the subtree (expressions, an operator's trim range) are not counted.
  uint64_t GetGeneration() const { return generation; }
  // Marks a change of this channel: a new generation here and on every ancestor.
  void Touch();
  static void FireExpressionCreatedNotification();
  static void FireExpressionDeletedNotification();
  static void FireFirstKeyframeAddedNotification();
  static void FireLastKeyframeDeletedNotification();

  // First flag word.
  bool IsUndoSet() const { return Has(kUndoSet); }
  void SetUndo(int32_t on) { Put(kUndoSet, on); }
  bool IsAnimatable() const { return !Has(kNotAnimatable); }
  void SetAnimatable(int32_t animatable) { Put(kNotAnimatable, !animatable); }
  bool IsConstant() const { return Has(kConstant); }
  void SetConstant(int32_t on) { Put(kConstant, on); }
  bool IsDisabled() const { return Has(kDisabled); }
  void Enable() { Put(kDisabled, 0); }
  void Disable() { Put(kDisabled, 1); }
  bool IsNameDynamicallyAllocated() const { return Has(kNameOwned); }
  void SetNameDynamicAllocation(int32_t on) { Put(kNameOwned, on); }
  bool IsDynamicallyAllocated() const { return Has(kDynamicallyAllocated); }
  void SetDynamicAllocation(int32_t on) { Put(kDynamicallyAllocated, on); }
  bool IsSelectableHeader() const { return Has(kSelectable); }
  bool IsSelectableAndEditableHeader() const { return Has(kSelectable) && Has(kEditable); }
  bool IsSelectableAndNotEditableHeader() const { return Has(kSelectable) && !Has(kEditable); }
  void SetHeaderSelectable(int32_t selectable, int32_t editable) {
    Put(kSelectable, selectable);
    Put(kEditable, editable);
  }
  bool UseTimeBar() const { return Has(kUseTimeBar); }
  void SetUseTimeBar(int32_t on) { Put(kUseTimeBar, on); }
  bool GetEnableGadget() const { return Has(kEnableGadget); }
  void SetGetEnableGadget(int32_t on) { Put(kEnableGadget, on); }
  bool IsFolder() const { return Has(kFolder); }
  void SetFolder(int32_t on) { Put(kFolder, on); }
  bool IsUseUniqueName() const { return Has(kUniqueName); }
  // Setting it re-checks the name against the siblings (see CheckName).
  void SetUseUniqueName(int32_t on);
  bool IsDraggable() const { return Has(kDraggable); }
  void SetDraggable(int32_t on) { Put(kDraggable, on); }
  bool ObjectIsHilighted1() const { return Has(kHilight1); }
  void SetHilightObject1(int32_t on) { Put(kHilight1, on); }
  bool ObjectIsHilighted2() const { return Has(kHilight2); }
  void SetHilightObject2(int32_t on) { Put(kHilight2, on); }
  bool ObjectIsHilighted() const { return Has(kHilight1) || Has(kHilight2); }
  // Asks the owning operator to change the highlight; the operator sets the bits.
  void HilightObject(int32_t on);
  bool IsMultiColor1Enabled() const { return Has(kMultiColor1); }
  void EnableMultiColor1(int32_t on) { Put(kMultiColor1, on); }
  bool IsMultiColor2Enabled() const { return Has(kMultiColor2); }
  void EnableMultiColor2(int32_t on) { Put(kMultiColor2, on); }
  bool IsMultiColor3Enabled() const { return Has(kMultiColor3); }
  void EnableMultiColor3(int32_t on) { Put(kMultiColor3, on); }
  bool IsLinked() const { return Has(kLinked); }
  // Non-zero: marks every descendant linked, not the header; 0: marks the header only.
  void Link(int32_t descendants);
  void Unlink() { Put(kLinked, 0); }
  bool IsHidden() const { return Has(kHidden); }
  void Hide(int32_t recursive);
  void Show(int32_t recursive);
  bool IsExcludedFromSave() const { return Has(kExcludedFromSave); }
  void SetExcludeFromSave(int32_t on) { Put(kExcludedFromSave, on); }
  bool IsHiddenIfEmpty() const { return Has(kHiddenIfEmpty); }
  void SetHideIfEmpty(int32_t on) { Put(kHiddenIfEmpty, on); }
  bool IsAlwaysKeyFraming() const { return Has(kAlwaysKeyFraming); }
  void SetAlwaysKeyFraming(int32_t on) { Put(kAlwaysKeyFraming, on); }
  bool IsDefaultKeyframingUsed() const { return Has(kDefaultKeyframing); }
  void SetDefaultKeyframing(int32_t on) { Put(kDefaultKeyframing, on); }
  bool CanBecomeCurrent() const { return Has(kCanBecomeCurrent); }
  void SetCanBecomeCurrent(int32_t on) { Put(kCanBecomeCurrent, on); }
  bool IsRenamable() const { return Has(kRenamable); }
  // Renamable with unique also asks for a unique name and checks the current one;
  // renamable = 0 clears the renamable bit only.
  void SetRenamable(int32_t renamable, int32_t unique);
  bool SkipResetChannel() const { return Has(kSkipReset); }
  void SetSkipResetChannel(int32_t on) { Put(kSkipReset, on); }
  bool IsUnavailable() const { return Has(kUnavailable); }
  void SetUnavailable(int32_t on) { Put(kUnavailable, on); }
  bool HasRemapChannel() const { return Has(kHasRemapChannel); }
  void SetHasRemapChannel(int32_t on) { Put(kHasRemapChannel, on); }
  bool IsNormalizedTime() const { return Has(kNormalizedTime); }
  void SetNormalizedTime(int32_t on) { Put(kNormalizedTime, on); }
  bool IsValueLocked() const { return Has(kValueLocked); }
  void LockValue(int32_t on) { Put(kValueLocked, on); }
  bool IsTimeLocked() const { return Has(kTimeLocked); }
  void LockTime(int32_t on) { Put(kTimeLocked, on); }

  // Second flag word.
  bool IsTimeRemapped() const { return (flags2 & kTimeRemapped) != 0; }
  void SetRemapTime(int32_t on) { Put2(kTimeRemapped, on); }
  bool UsesExpression() const { return (flags2 & kUsesExpression) != 0; }
  // Switching has an existing expression take its own script again, so it is parsed anew.
  void SetUsesExpression(int32_t on);
  bool IsNameValid() const { return (flags2 & kNameValid) != 0; }
  void SetNameValid(int32_t on) { Put2(kNameValid, on); }
  bool IsReorderName() const { return (flags2 & kReorderName) != 0; }
  void SetReorderName(int32_t on) { Put2(kReorderName, on); }

  uint32_t GetID() const { return uniqueID; }
  void SetUniqueID(uint32_t id) {
    uniqueID = id;
    Touch();
  }
  const char* GetName() const { return name; }
  ChannelHeader* GetParent() const { return parent; }
  ZPOperator* GetOperator() const { return op; }
  void SetOperator(ZPOperator* owner) { op = owner; }
  ZPExpression* GetExpression() const { return expression.get(); }
  ZPChannelGraphNode* GetDependencyNode() const { return graphNode.get(); }

  // Expressions (channels/channel_graph_node.cpp). A new expression, bound to the host's
  // script engine and to this channel's graph node (made when missing), replaces and deletes
  // any previous one; the uses-expression bit is set and `script`, when given, becomes its
  // text. 1, or 0 when memory is short.
  int32_t CreateExpression(const KWCString* script = nullptr);
  // A copy of `source` in place of any expression; the uses-expression bit stays as it was.
  int32_t CopyExpression(const ZPExpression& source);
  // Clears the uses-expression bit; deletes the expression and the graph node when there is
  // an expression.
  void RemoveExpression();
  // The graph node, made when missing; null when it cannot be allocated.
  ZPChannelGraphNode* CreateGraphNode();
  // Baking an expression into keys is the timeline's operation: 0, nothing changes.
  int32_t ConvertExpressionIntoKeyframes();
  // Frees an owned name; the header is left without a name and without the owned bit.
  void FreeName();

  // The operator's trim range of this channel: only with a time bar and an owning operator.
  int32_t GetTrimInfo(TrimInfo* info);
  void SetTrimInfo(TrimInfo* info);

  // Names. The header always keeps its own copy of its name. With the unique-name bit, a name
  // another sibling holds gets the lowest free counter: Blur -> Blur(2), Blur(5) -> Blur(6).
  // A null name leaves the channel unnamed.
  void SetName(const char* newName);
  void SetName(const KWCString& newName);
  // Re-runs SetName with the current name when the unique-name bit is set and either the
  // names-validation switch or the reorder-name bit is on.
  void CheckName();
  // Stores the new parent (without linking) and checks the name.
  void SetParent(ChannelHeader* newParent);
  // True when no other sibling holds `candidate` exactly (always without a parent or name).
  bool IsNameUnique(const char* candidate) const;
  // The name with '"', '/' and '\' escaped by a backslash; an empty name leaves `out` alone.
  void GetPathName(KWCString& out) const;
  // Renumbers the siblings from `start` (a child of this header) that take part in
  // renumbering, so that their names stay unique and count up in list order.
  void ReorderChildNames(ChannelHeader* start);

  // In place: '/' becomes '_' and the second of two consecutive '.' goes. True when changed.
  static bool RemoveInvalidChar(char* text);
  // Splits "Base(12)" into "Base" and 12 (with '(' ')' as open and close); number is -1 and
  // base the whole name when there is no such ending or the number does not fit 32 bits.
  static void DecomposeName(const char* text, char open, char close, KWCString& base,
                            int32_t& number);

  // The child list of this header. A child is never placed relative to itself, and moving a
  // child relative to itself changes nothing.
  void InsertChannel(ChannelHeader& child, InsertLocation location, ChannelHeader* reference);
  void RemoveChannel(ChannelHeader& child);
  void MoveChannel(ChannelHeader& child, InsertLocation location, ChannelHeader* reference);

  // The next or previous sibling, null at the ends of the list or without a parent.
  ChannelHeader* NextSibling() const;
  ChannelHeader* PrevSibling() const;
  ChannelHeader* FirstChild() const;
  ChannelHeader* LastChild() const;
  static ChannelHeader* FromNode(MinNode* node) { return static_cast<ChannelHeader*>(node); }

  // The record. Fields are public: the channel engine's free functions work on them.
  uint32_t uniqueID = 0;
  List children;  // of ChannelHeader, in display order
  uint32_t flags = 0;
  uint32_t flags2 = 0;
  void* channelThing = nullptr;  // the user interface's pointer, not owned
  uint16_t channelThingTag = 0;
  uint16_t defaultInterpolation = 0;
  double defaultValue = 0;
  std::unique_ptr<ZPSchematicChanDataList> schematicData;
  double* value = nullptr;       // owned by the channel object; null for folders
  List keys;                     // of ChannelData, ascending frames, at most one per frame
  ChannelInfo* info = nullptr;   // the channel object's; null for folders
  TrimInfo* trimInfo = nullptr;  // provided by the owner of the channel, not owned
  ZPOperator* op = nullptr;      // owning operator, may be null
  uint8_t inExtrapolation = 0;
  uint8_t outExtrapolation = 0;
  ChannelHeader* parent = nullptr;
  // Owned (from the platform allocator) when kNameOwned is set: the record's contract, which
  // the channel copies keep.
  const char* name = nullptr;
  std::unique_ptr<ZPExpression> expression;
  ChannelGraphNodeSlot graphNode;
  // Search index over `keys`, owned by the channel engine (channels/channel_engine.h).
  ChannelKeyIndex keyIndex;
  // See GetGeneration; written by Touch.
  uint64_t generation = 0;

 private:
  bool Has(uint32_t bit) const { return (flags & bit) != 0; }
  // Flags decide evaluation (disabled, remapped, expression...): a change is a change.
  void Put(uint32_t bit, int32_t on) {
    const uint32_t next = on ? (flags | bit) : (flags & ~bit);
    if (next == flags) return;
    flags = next;
    Touch();
  }
  void Put2(uint32_t bit, int32_t on) {
    const uint32_t next = on ? (flags2 | bit) : (flags2 & ~bit);
    if (next == flags2) return;
    flags2 = next;
    Touch();
  }
  // Takes a private copy of `text` as the name, freeing the previous owned one afterwards.
  void StoreName(const char* text);

  static bool _namesValidationEnable;
};

// Stores the pointer and the low 16 bits of the tag; a null header is left alone.
void SetChannelThing(ChannelHeader* header, void* thing, uint32_t tag);
// The same on the header and every descendant.
void SetChannelThings(ChannelHeader* header, void* thing, uint32_t tag);
// Sets the owning operator on the header and every descendant.
void SetChannelOperators(ChannelHeader* header, ZPOperator* op);
// Gives the header an id one above the largest of its siblings (1 without a parent).
void MakeUniqueID(ChannelHeader* header);
// Depth-first (each child, then its subtree) search for a unique id; null when absent.
ChannelHeader* FindChannelHeader(const List* children, uint32_t id);
