#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/class_id.h"
#include "platform/kwclass/hook.h"
#include "platform/kwclass/node_list.h"
#include "platform/kwclass/stl.h"

class ChannelHeader;
class EntryNode;
class KWCString;
class ZPChannelBase;
class ZPChannelFolder;
class ZPFoldEntryList;
class ZPOperator;
class ZPOperatorReference;
class ZPRouteDesc;

// One row of the workspace tree: an operator's channel or folder, a branch of operators, or
// the heading of a section. Entries keep their identity across rebuilds as long as they show
// the same thing, so that the state views hang on them (attachments) survives.
class ZPFoldEntry : public KWCMinNode {
 public:
  // Flag bits.
  static constexpr uint32_t kHasLevel1 = 0x1;  // some descendant has detail level 1
  static constexpr uint32_t kHasLevel0 = 0x2;  // some descendant has detail level 0
  static constexpr uint32_t kChannel = 0x80;   // shows a value channel; never has children
  static constexpr uint32_t kBranch = 0x400;   // groups a branch under a pooled folder
  static constexpr uint32_t kWorkspaceTop = 0x800;
  static constexpr uint32_t kCategory = 0x1000;  // not selectable itself, selects its children
  static constexpr uint32_t kScope = 0x4000;     // an operator that scopes its inputs

  // Data another subsystem hangs on an entry, keyed by the class id of its owner.
  class Attachment {
   public:
    Attachment() = default;
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
    virtual ~Attachment() = default;
  };

  ZPFoldEntry(const ZPFoldEntry&) = delete;
  ZPFoldEntry& operator=(const ZPFoldEntry&) = delete;
  ~ZPFoldEntry() override;

  uint32_t GetFlags() const { return flags_; }
  bool IsChannelEntry() const { return (flags_ & kChannel) != 0; }
  bool IsBranchEntry() const { return (flags_ & kBranch) != 0; }
  bool IsCategoryEntry() const { return (flags_ & kCategory) != 0; }
  bool IsWorkspaceTopEntry() const { return (flags_ & kWorkspaceTop) != 0; }
  bool DefinesScope() const { return (flags_ & kScope) != 0; }

  ChannelHeader* GetChannel() const { return channel_; }
  ZPOperatorReference* GetOperatorReference() const { return reference_; }
  ZPFoldEntry* GetParent() const { return parent_; }
  int32_t GetDetailLevel() const { return level_; }
  uint32_t GetChannelID() const { return channelID_; }
  // The reference's ids when the entry was made: source operator, consumer, connection point.
  uint32_t GetPersistentID(int32_t i) const { return i >= 0 && i < 3 ? ids_[i] : 0; }
  uint8_t IsNewBranch() const { return newBranch_; }

  // The entry's own route descriptor, null when it has none.
  ZPRouteDesc* GetOwnRouteDesc() const { return route_; }
  // The route of the nearest entry, this one or above, that has one; null when none.
  ZPRouteDesc* GetRouteDesc() const;

  // Children in display order.
  const KWCList& GetChildren() const { return children_; }
  ZPFoldEntry* GetFirstChild() const { return Entry(children_.GetHead()); }
  ZPFoldEntry* GetNext() const { return Entry(KWCMinNode::GetNext()); }
  ZPFoldEntry* GetPrev() const { return Entry(KWCMinNode::GetPrev()); }
  static ZPFoldEntry* Entry(KWCMinNode* node) { return static_cast<ZPFoldEntry*>(node); }

  // Attachments, owned by the entry. Adding keeps an attachment already stored for the owner
  // (false then, `attachment` stays the caller's); removing forgets without deleting.
  Attachment* GetAttachment(const ZPClassInfo& owner) const;
  bool AddAttachment(const ZPClassInfo& owner, Attachment* attachment);
  void RemoveAttachment(const ZPClassInfo& owner);
  void FreeAttachments();
  size_t GetAttachmentCount() const { return (first_ ? 1 : 0) + attachments_.size(); }

  // The tree's own visibility rule for `detail`, without filters.
  bool IsVisibleAtDetail(int32_t detail) const;

  // The entry as the list builder names it.
  EntryNode* AsNode();

 protected:
  ZPFoldEntry() = default;

 private:
  friend class ZPFoldEntryList;

  ZPRouteDesc* route_ = nullptr;
  uint32_t flags_ = 0;
  ZPOperatorReference* reference_ = nullptr;
  ChannelHeader* channel_ = nullptr;
  uint8_t newBranch_ = 0;
  uint32_t ids_[3] = {};
  uint32_t channelID_ = 0;
  int32_t level_ = 0;
  // One attachment is kept in the entry itself: most entries carry exactly one (a view's
  // state), and the views look it up on every entry of the tree after each rebuild. Any
  // further ones are in the map.
  ZPClassID firstOwner_;
  Attachment* first_ = nullptr;
  KWSTLMap<ZPClassID, Attachment*> attachments_;
  KWCList children_;
  ZPFoldEntry* parent_ = nullptr;
  // The first child appended during the rebuild numbered `addedGeneration_`: the children
  // before it are the ones not yet re-added (see ZPFoldEntryList::AddFoldEntry).
  ZPFoldEntry* firstAdded_ = nullptr;
  uint32_t addedGeneration_ = 0;
  // The rebuild that added the entry last: during a later rebuild, until it is added again,
  // the entry is left from the previous build (stale). See ZPFoldEntryList::SaveState.
  uint32_t rebuild_ = 0;
};

// The list builder's name for an entry. Every entry is one.
class EntryNode final : public ZPFoldEntry {
 private:
  friend class ZPFoldEntryList;
  EntryNode() = default;
};

inline EntryNode* ZPFoldEntry::AsNode() { return static_cast<EntryNode*>(this); }

// The workspace tree: every operator reachable from the workspace's root, its channel folders
// and channels, and the operators it uses below it. The application object owns the root tree;
// the workspace rebuilds it through the channel list builder after structural changes, re-using
// the entries that still show the same thing.
//
// Navigation takes a hierarchy detail and an optional visibility rule (null: the tree's own
// rule for that detail); an invisible entry is transparent, its visible descendants take its
// place at its level. A null entry where one is expected means the top level.
//
// Main thread: the tree is rebuilt and freed only there, under the write lock. Expressions name
// their channel by its path on the render and script-engine threads while the main thread
// may be rebuilding: those reads hold a ReadLock, short (a find and a path, nothing that waits
// for another thread), and drop every entry pointer when they release it.
class ZPFoldEntryList {
 public:
  // Shared hold of the tree for readers on other threads. On the thread that holds the write
  // lock it takes nothing: that thread is the only writer.
  class ReadLock {
   public:
    explicit ReadLock(const ZPFoldEntryList& tree);
    ~ReadLock();
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

   private:
    const ZPFoldEntryList& tree_;
    bool locked_;
  };
  // Exclusive hold while entries are added, moved or freed. Nested holds on one thread are
  // allowed (the outermost one locks).
  class WriteLock {
   public:
    explicit WriteLock(ZPFoldEntryList& tree);
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

   private:
    ZPFoldEntryList& tree_;
    bool locked_;
  };

  using DetailLevel = int32_t;
  using HierarchyDetail = int32_t;

  // The visibility rule of one hierarchy detail: 0 everything, 1 levels 0 and 1, 2 level 0.
  class EntryVisibilityInfo {
   public:
    explicit EntryVisibilityInfo(HierarchyDetail detail) : detail_(detail) {}
    EntryVisibilityInfo(const EntryVisibilityInfo&) = delete;
    EntryVisibilityInfo& operator=(const EntryVisibilityInfo&) = delete;
    virtual ~EntryVisibilityInfo() = default;

    virtual bool IsVisible(const ZPFoldEntry* entry) const;
    virtual bool CanChildrenBeVisible(const ZPFoldEntry* entry) const;

    HierarchyDetail GetHierarchyDetail() const { return detail_; }

   private:
    HierarchyDetail detail_;
  };

  // Longest part of the first child's name a branch entry shows, in bytes.
  static constexpr size_t kBranchNameLength = 50;

  ZPFoldEntryList();
  ZPFoldEntryList(const ZPFoldEntryList&) = delete;
  ZPFoldEntryList& operator=(const ZPFoldEntryList&) = delete;
  virtual ~ZPFoldEntryList();

  // The list-updated hook: fired after every rebuild and after the entries are freed.
  KWCHook& GetHook() { return hook_; }
  // The tree-changing hook: fired before entries go (when a rebuild starts, and before
  // FreeOperatorEntries, FreeChannelEntries and FreeAllEntries free theirs), and before the
  // keys of a channel are replaced (KeysGoing), while everything they show is still alive.
  // Whoever keeps entries, or channels, keys or operators found through them, lets go of them
  // there: an entry may be gone once the hook has fired, and so may whatever IsGoing or
  // AreKeysGoing answers true for.
  KWCHook& GetChangingHook() { return changingHook_; }
  // While the changing hook fires: whether `op` goes with the change (the operator whose
  // entries are freed, or every operator when all entries go; none when a rebuild starts or a
  // channel goes), and whether `channel` goes: it belongs to an operator that goes, or it is
  // the channel that goes on its own or lies below it. False at any other time and for null.
  // `channel` must be alive: whoever keeps one lets go of it when it goes, so every channel
  // kept is.
  bool IsGoing(const ZPOperator* op) const;
  bool IsGoing(const ChannelHeader* channel) const;
  // While the changing hook fires: whether the keys of `channel` go, with the channel or on
  // their own (KeysGoing). Whoever keeps keys of a channel that stays lets go of them only.
  bool AreKeysGoing(const ChannelHeader* channel) const;
  // While the changing hook fires: whether any entry may go (a rebuild starts, or all entries
  // go). Otherwise only the entries of the going operator's root channel, or of the going
  // channel, go with everything below them (none when only keys go).
  bool AnyEntryMayGo() const { return going_ == Going::kNone || going_ == Going::kAll; }
  const KWCList& GetGlobalList() const { return topLevel_; }
  ZPFoldEntry* GetTopLevelRoot() const { return ZPFoldEntry::Entry(topLevel_.GetHead()); }

  // Rebuild. Only the list builder adds entries, between SaveState and FreeState, the whole
  // of it under one WriteLock. SaveState makes every entry stale until it is added again;
  // FreeState frees the entries still stale, with everything below them;
  // CreateRouteDescriptors gives every entry that starts an operator and has no route its
  // route. FinishRebuild does both of these in one walk of the tree.
  ZPFoldEntry* AddFoldEntry(ChannelHeader* channel, ZPFoldEntry* parent,
                            ZPOperatorReference* reference, DetailLevel level, int32_t branch,
                            ChannelHeader* sectionFolder);
  ZPFoldEntry* AddFoldEntry(ZPChannelBase* channel, ZPFoldEntry* parent,
                            ZPOperatorReference* reference, DetailLevel level, int32_t branch,
                            ZPChannelFolder* sectionFolder);
  void SaveState();
  void FreeState();
  void CreateRouteDescriptors();
  void FinishRebuild();
  void FreeAllEntries();
  // `op` is about to be deleted: the changing hook fires, and the entries showing its root
  // channel go with everything below them. The rest of the tree stays as it was until the next
  // rebuild, whose list-updated hook tells the views: until then their rows may name entries
  // that went, and such rows show nothing.
  void FreeOperatorEntries(ZPOperator* op);
  // `channel` is about to be freed on its own, its operator staying (a mask shape deleted, the
  // undo of its creation): the changing hook fires, and the entries showing it go with
  // everything below them, as for FreeOperatorEntries.
  void FreeChannelEntries(const ChannelHeader* channel);
  // The keys of `channel` are about to be freed or replaced while the channel stays (an undo
  // of a key edit): the changing hook fires and no entry goes.
  void KeysGoing(const ChannelHeader* channel);

  // Visible navigation.
  const EntryVisibilityInfo* GetValidEntryVisibilityInfo(HierarchyDetail detail,
                                                         const EntryVisibilityInfo* info) const;
  ZPFoldEntry* GetFirstChildEntry(ZPFoldEntry* entry, HierarchyDetail detail,
                                  const EntryVisibilityInfo* info = nullptr) const;
  ZPFoldEntry* GetLastChildEntry(ZPFoldEntry* entry, HierarchyDetail detail,
                                 const EntryVisibilityInfo* info = nullptr) const;
  ZPFoldEntry* GetNextEntrySameLevel(ZPFoldEntry* entry, HierarchyDetail detail,
                                     const EntryVisibilityInfo* info = nullptr) const;
  ZPFoldEntry* GetPreviousEntrySameLevel(ZPFoldEntry* entry, HierarchyDetail detail,
                                         const EntryVisibilityInfo* info = nullptr) const;
  ZPFoldEntry* GetEntryParent(ZPFoldEntry* entry, HierarchyDetail detail,
                              const EntryVisibilityInfo* info = nullptr) const;
  bool IsEntryParentOf(ZPFoldEntry* ancestor, ZPFoldEntry* entry, HierarchyDetail detail,
                       const EntryVisibilityInfo* info = nullptr) const;
  // The pre-order successor; with a subtree root the result always lies below that root.
  ZPFoldEntry* GetNextEntry(ZPFoldEntry* entry, HierarchyDetail detail,
                            const EntryVisibilityInfo* info, int32_t descend,
                            ZPFoldEntry* subtreeRoot) const;

  // Search. By channel and operator reference; by channel from `start` (null: the top); by
  // route, then a channel below the route's entry (null channel: the route's entry).
  ZPFoldEntry* FindEntry(ChannelHeader* channel, ZPOperatorReference* reference,
                         HierarchyDetail detail, const EntryVisibilityInfo* info = nullptr) const;
  ZPFoldEntry* FindEntry(ChannelHeader* channel, HierarchyDetail detail,
                         const EntryVisibilityInfo* info, ZPFoldEntry* start) const;
  ZPFoldEntry* FindEntry(ZPRouteDesc* route, ChannelHeader* channel, HierarchyDetail detail,
                         const EntryVisibilityInfo* info = nullptr) const;

  // The display name: the channel's name, or for a branch the branch prefix and the quoted
  // first child's name, cut to kBranchNameLength bytes at a character boundary.
  void GetEntryName(KWCString& name, ZPFoldEntry* entry) const;
  std::string GetEntryName(ZPFoldEntry* entry) const;
  // The same into a caller's buffer of `size` bytes, cut at a character boundary.
  void GetEntryName(char* buffer, size_t size, ZPFoldEntry* entry) const;
  // The text a branch shows for an operator named `name`.
  static std::string BranchEntryName(const char* name);

  // The '/'-joined escaped names from the top to the entry. Only for entries below the top:
  // for a top-level or null entry `path` is left as it was. Without `includeBranch` a
  // top-level branch contributes nothing.
  void GetAbsolutePathName(ZPFoldEntry* entry, KWCString& path, int32_t includeBranch) const;
  // The path of the channel's first entry (searched from the scope channel's entry when one is
  // given). While a connection change waits for the rebuild, the channel's bare name.
  void GetAbsolutePathName(ChannelHeader* channel, KWCString& path, int32_t includeBranch,
                           ZPChannelBase* scope) const;
  void GetAbsolutePathName(ZPChannelBase* channel, KWCString& path, int32_t includeBranch,
                           ZPChannelBase* scope) const;

  // Path lookup from `start` (null: the top): ".." climbs, a branch matches by its whole name
  // or by its first child's name, and a channel entry ends the lookup at once.
  ZPFoldEntry* GetFoldEntryFromPath(const KWCString& path, ZPFoldEntry* start) const;
  ChannelHeader* GetChannelFromPath(const KWCString& path, ZPFoldEntry* start) const;

  // Number of entries, for tests and diagnostics.
  int32_t CountEntries() const;
  // Changes whenever entries may have been added, moved or freed: an entry found while it
  // stays the same is still in the tree, at the same place. No two trees of the process share
  // a stamp, so a tree made where a freed one was never answers the freed one's stamp.
  uint64_t GetShapeStamp() const { return shapeStamp_; }

 private:
  KWCList& ListOf(ZPFoldEntry* parent) { return parent ? parent->children_ : topLevel_; }
  bool IsStale(const ZPFoldEntry* entry) const { return entry->rebuild_ != rebuild_; }
  static bool StartsOperator(const ZPFoldEntry* entry);
  // Frees the stale entries of `list`.
  void FreeStale(KWCList& list);
  // The walk of FreeState and CreateRouteDescriptors.
  void EndRebuild(bool freeStale, bool createRoutes);
  ZPFoldEntry* FindReusable(KWCList& list, ZPFoldEntry* parent, ChannelHeader* channel,
                            ZPOperatorReference* reference, int32_t branch,
                            ChannelHeader* sectionFolder);
  ZPFoldEntry* FindSameChannel(KWCList& list, ZPFoldEntry* parent, ChannelHeader* channel);
  void Append(KWCList& list, ZPFoldEntry* parent, ZPFoldEntry* entry);
  ZPFoldEntry* NewEntry(ChannelHeader* channel, ZPFoldEntry* parent, ZPOperatorReference* reference,
                        DetailLevel level, int32_t branch);
  void FreeFoldEntry(ZPFoldEntry* entry);
  ZPRouteDesc* CreateRouteDescriptor(ZPFoldEntry* entry);
  ZPFoldEntry* FindEntryFrom(ZPFoldEntry* start, ChannelHeader* channel,
                             ZPOperatorReference* reference, bool matchReference,
                             const EntryVisibilityInfo* info) const;
  ZPFoldEntry* FastFindRef(const std::vector<ZPOperatorReference*>& route, size_t depth,
                           ZPFoldEntry* first) const;
  // The display name without renaming the branch folder: paths are also read on the script
  // engine's and the render threads, which must not write channels.
  std::string ShownName(const ZPFoldEntry* entry) const;
  void GetParentName(ZPFoldEntry* entry, std::string& text, int32_t includeBranch) const;
  void PathName(ZPFoldEntry* entry, std::string& out) const;
  bool FolderEqualsEntryName(const std::string& component, ZPFoldEntry*& entry) const;

  // What goes while the changing hook fires: nothing named (a rebuild starts), one operator,
  // everything, one channel with everything below it, or one channel's keys.
  enum class Going { kNone, kOne, kAll, kChannel, kKeys };
  void FireChanging(Going going, const ZPOperator* op, const ChannelHeader* channel = nullptr);
  // Frees every entry `goes` picks, with everything below it; the walk does not go below an
  // entry it frees. The entries' channels are not read (only the entry is).
  template <typename Goes>
  void FreeEntriesWhere(Goes goes);

  KWCList topLevel_;
  KWCHook hook_;
  KWCHook changingHook_;
  Going going_ = Going::kNone;
  const ZPOperator* goingOperator_ = nullptr;
  const ChannelHeader* goingChannel_ = nullptr;
  EntryVisibilityInfo detail0_{0};
  EntryVisibilityInfo detail2_{2};
  EntryVisibilityInfo detail1_{1};
  // Rebuild bookkeeping of the top-level list (entries keep their own).
  uint32_t generation_ = 0;
  // Counts the rebuilds (SaveState); an entry whose own count differs is stale. Only
  // SaveState moves it: freeing entries in the middle of a rebuild leaves the others' state.
  uint32_t rebuild_ = 0;
  // Entries in the tree, and those of them added since SaveState: when the two are equal
  // nothing is stale. Whether an entry added since starts an operator without a route. With
  // neither, FinishRebuild has nothing to do (an unchanged rebuild, the common one).
  int64_t entryCount_ = 0;
  int64_t addedCount_ = 0;
  bool routeWanted_ = false;
  ZPFoldEntry* topFirstAdded_ = nullptr;
  uint32_t topAddedGeneration_ = 0;
  void NewShape();
  uint64_t shapeStamp_ = 0;
  // Held exclusively by the rebuild and while entries are freed, shared by readers on other
  // threads; `writer_` names the thread holding it exclusively.
  mutable std::shared_mutex mutex_;
  std::atomic<std::thread::id> writer_{};
};
