#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/notification_manager.h"
#include "document/channel_filter_presets.h"
#include "document/fold_entry_list.h"
#include "platform/kwclass/hook.h"

class ChannelHeader;
class ZPRouteDesc;

// The state of one view of the workspace tree: folding, selection and curve colours, marquee
// and disabled marks, the view's root entry and hierarchy detail, and the channel filters
// (only animated channels, only expressions, a filter preset, object channel types). It
// numbers the view's rows and walks them in display order.
//
// The per-entry state is an attachment on the tree's entries keyed by the owner's class id,
// so it survives rebuilds; the root is remembered by channel and persistent ids and found
// again after each rebuild. Main thread only.
class ZPFoldEntryListManager : public ZPNotificationHandler {
 public:
  using HierarchyDetail = ZPFoldEntryList::HierarchyDetail;
  // What a view without a root shows: the whole tree, or nothing.
  enum EmptyRootCase : int32_t { kEmptyRootShowsAll = 0, kEmptyRootShowsNothing = 1 };

  // Per-entry flags.
  static constexpr uint32_t kSelected = 0x1;
  static constexpr uint32_t kUnfolded = 0x2;
  static constexpr uint32_t kCategorySelected = 0x4;
  static constexpr uint32_t kObjectHilighted = 0x8;
  static constexpr uint32_t kMarquee = 0x10;
  static constexpr uint32_t kDisabled = 0x20;
  static constexpr uint32_t kNewBranchUnfolded = 0x40;
  static constexpr uint32_t kPassesFilters = 0x80;
  static constexpr int32_t kColorSlots = 7;
  // Hilight modes of HilightSelectedObjects.
  static constexpr uint32_t kHilightMany = 1024;

  // This view's state of one entry. It gives its colour slot back when it goes, and tells
  // the manager when the root entry goes.
  class FoldEntryUI : public ZPFoldEntry::Attachment {
   public:
    FoldEntryUI(ZPFoldEntryListManager& manager, ZPFoldEntry& entry)
        : manager_(&manager), entry_(&entry) {}
    ~FoldEntryUI() override;

    ZPFoldEntry* GetEntry() const { return entry_; }
    uint32_t GetFlags() const { return flags_; }
    bool Has(uint32_t flag) const { return (flags_ & flag) != 0; }
    void Set(uint32_t flag, bool on) { flags_ = on ? flags_ | flag : flags_ & ~flag; }
    int32_t GetRow() const { return row_; }
    int32_t GetColorIndex() const { return color_; }

   private:
    friend class ZPFoldEntryListManager;

    ZPFoldEntryListManager* manager_;
    ZPFoldEntry* entry_;
    uint32_t flags_ = kPassesFilters;
    int32_t row_ = -1;
    int32_t color_ = 0;
    int32_t slot_ = -1;
  };

  // The view's visibility: the tree's rule for the view's detail, and the filters' verdict.
  class EntryUIVisibilityInfo : public ZPFoldEntryList::EntryVisibilityInfo {
   public:
    EntryUIVisibilityInfo(HierarchyDetail detail, ZPFoldEntryListManager& manager)
        : EntryVisibilityInfo(detail), manager_(&manager) {}
    bool IsVisible(const ZPFoldEntry* entry) const override;
    bool CanChildrenBeVisible(const ZPFoldEntry* entry) const override;

   private:
    ZPFoldEntryListManager* manager_;
  };

  ZPFoldEntryListManager(ZPFoldEntryList& tree, const ZPClassInfo& owner);
  ZPFoldEntryListManager(const ZPFoldEntryListManager&) = delete;
  ZPFoldEntryListManager& operator=(const ZPFoldEntryListManager&) = delete;
  // Removes this view's state from every entry of the tree, shown or not.
  ~ZPFoldEntryListManager() override;

  void Notification(uint32_t mask) override;

  // View set-up.
  void SetRoot(ZPFoldEntry* root, EmptyRootCase emptyCase);
  ZPFoldEntry* GetRoot() const { return root_; }
  EmptyRootCase GetEmptyRootCase() const { return emptyRootCase_; }
  ZPFoldEntryList* GetList() const { return tree_; }
  HierarchyDetail GetDetailLevel() const { return detail_; }
  void SetDetailLevel(HierarchyDetail detail);
  int32_t UnfoldedCount() const { return rowCount_; }
  const EntryUIVisibilityInfo* GetVisibilityInfo() const { return info_.get(); }
  KWCHook& GetSelectionChangedHook() { return selectionChanged_; }
  // This view's state of `entry`, made when missing; null for a null entry.
  FoldEntryUI* GetFoldEntryUI(ZPFoldEntry* entry);

  // Navigation with this view's detail and visibility; a null entry is the view's root.
  ZPFoldEntry* GetFirstChildEntry(ZPFoldEntry* entry);
  ZPFoldEntry* GetLastChildEntry(ZPFoldEntry* entry);
  ZPFoldEntry* GetNextEntrySameLevel(ZPFoldEntry* entry);
  ZPFoldEntry* GetPreviousEntrySameLevel(ZPFoldEntry* entry);
  ZPFoldEntry* GetEntryParent(ZPFoldEntry* entry);
  bool IsEntryParentOf(ZPFoldEntry* ancestor, ZPFoldEntry* entry);
  ZPFoldEntry* FindEntry(ChannelHeader* channel, ZPOperatorReference* reference);
  ZPFoldEntry* FindEntry(ChannelHeader* channel, ZPFoldEntry* start);
  ZPFoldEntry* FindEntry(ZPRouteDesc* route, ChannelHeader* channel);

  // Rows.
  ZPFoldEntry* GetNextEntry(ZPFoldEntry* entry, int32_t onlyIntoUnfolded, int32_t ignoreRoot);
  ZPFoldEntry* GetPreviousEntry(ZPFoldEntry* entry, int32_t onlyIntoUnfolded);
  int32_t GetEntryIndex(ZPFoldEntry* entry);
  ZPFoldEntry* GetEntry(int32_t row);
  void SetEntryIndices();

  // Folding.
  void FoldEntry(ZPFoldEntry* entry);
  void UnfoldEntry(ZPFoldEntry* entry, int32_t recursive);
  void UnfoldAll();
  void ToggleEntryFoldState(ZPFoldEntry* entry, int32_t recursive);
  bool IsEntryUnfolded(ZPFoldEntry* entry);

  // Disabled and marquee marks.
  bool IsEntryDisabled(ZPFoldEntry* entry);
  void SetEntryDisabled(ZPFoldEntry* entry, bool disabled);
  bool IsEntrySelectedByMarquee(ZPFoldEntry* entry);
  void SetEntrySelectedByMarquee(ZPFoldEntry* entry, int32_t on);

  // Selection.
  int32_t SelectEntry(ZPFoldEntry* entry, bool fireHook, bool markCategory);
  bool DeselectEntry(ZPFoldEntry* entry, bool fireHook);
  bool DeselectEntryAndObject(ZPFoldEntry* entry, bool fireHook);
  void ToggleEntrySelection(ZPFoldEntry* entry, bool fireHook);
  void DeselectAll(bool fireHook);
  bool IsEntrySelected(ZPFoldEntry* entry);
  bool IsCategorySelected(ZPFoldEntry* entry);
  bool IsEntrySelectionLegal(ZPFoldEntry* entry);
  int32_t SelectedCount();
  ZPFoldEntry* GetNextSelectedEntry(ZPFoldEntry* entry, int32_t includeLinked,
                                    int32_t ignoreCategories);
  int32_t GetColorIndex(ZPFoldEntry* entry);
  void SelectHilightedObjects(bool fireHook);
  void HilightSelectedObjects();
  bool AreObjectsHilighted() const { return objectsHilighted_ != 0; }

  // Filters.
  void SetShowOnlyAnimatedChannels(bool on);
  void SetShowOnlyExpressions(bool on);
  bool IsShowingOnlyAnimatedChannels() const { return onlyAnimated_; }
  bool IsShowingOnlyExpressions() const { return onlyExpressions_; }
  void SetCurrentFilterPreset(const ZPChannelFilterPresets::Preset* preset);
  const ZPChannelFilterPresets::Preset* GetCurrentFilterPreset() const { return preset_; }
  void CreateFilterPresetFromSelection(const ZPChannelFilterPresets::Preset& preset);
  void FilterPresetsListChanged();
  void SetUseObjectChannelFilters(bool on) { useObjectFilters_ = on; }
  void ShowObjectsSpecificChannel(uint32_t types, bool exclusive);
  void SetShowObjectsSpecificChannel(uint32_t types, bool show);
  uint32_t GetObjectsSpecificChannelTypes();
  uint32_t GetObjectsSupportedSpecificChannelTypes();
  void ResetAllObjectsSpecificChannels();
  void ResetSelectedObjectsSpecificChannels();
  // Whether the filtered-notifications observer is attached (a content filter is on).
  bool IsWatchingFilteredNotifications() const;
  // Re-filters the children of `start` (null: the whole tree).
  void UpdateVisibleEntries(ZPFoldEntry* start, bool renumber);

 private:
  using ChannelList = std::vector<const ChannelHeader*>;

  void UpdateVisibleEntries(ZPFoldEntry* start, bool renumber, bool inherited, bool recursive,
                            const ChannelList& specified);
  bool AnyContentFilter() const { return onlyAnimated_ || onlyExpressions_; }
  bool AnyFilter() const { return AnyContentFilter() || preset_; }
  bool PassesContentFilters(const ChannelHeader* channel) const;
  void ShowEntry(ZPFoldEntry* entry);
  void PropagateVisibilityToParent(ZPFoldEntry* entry);
  void ShowOnlySpecifiedChannels(ZPFoldEntry* folder, const ChannelList& list);
  void ShowObjectsSpecificChannel(uint32_t types, bool exclusive, bool setMode, bool show);
  void RefilterScoped(const std::vector<ZPFoldEntry*>& targets, bool whole);
  bool HasNoRows() const { return !root_ && emptyRootCase_ == kEmptyRootShowsNothing; }
  void FoldRecursive(ZPFoldEntry* entry);
  void UnfoldRecursive(ZPFoldEntry* entry, bool recursive);
  void UnfoldParentChain(ZPFoldEntry* entry);
  ZPFoldEntry* FindIndex(ZPFoldEntry* parent, int32_t row);
  int32_t TakeColorSlot();
  void FireHook() { selectionChanged_.FireNotifications(); }
  ZPFoldEntry* FindRootAgain();
  // Every entry of the tree, in pre-order.
  std::vector<ZPFoldEntry*> AllEntries() const;

  void ListUpdatedCallBack(KWCHook* hook);
  void WorkspaceChangingCallBack(KWCHook* hook);
  void PluginsLoadedCallBack(KWCHook* hook);
  void FilteredNotificationsCallBack(KWCHook* hook);

  const ZPClassInfo* owner_;
  int32_t rowCount_ = 0;
  ZPFoldEntryList* tree_;
  int32_t objectsHilighted_ = 0;
  uint8_t slots_[kColorSlots] = {};
  HierarchyDetail detail_ = 0;
  // Valid between rebuilds: cleared when the entry is freed, found again after a rebuild.
  ZPFoldEntry* root_ = nullptr;
  ChannelHeader* rootChannel_ = nullptr;
  uint32_t rootIDs_[3] = {};
  // The last search for the root found nothing.
  bool rootMissing_ = false;
  EmptyRootCase emptyRootCase_ = kEmptyRootShowsAll;
  KWCObserver<ZPFoldEntryListManager> filteredObserver_;
  KWCObserver<ZPFoldEntryListManager> listObserver_;
  KWCObserver<ZPFoldEntryListManager> workspaceObserver_;
  KWCObserver<ZPFoldEntryListManager> pluginsObserver_;
  std::unique_ptr<EntryUIVisibilityInfo> info_;
  bool onlyAnimated_ = false;
  bool onlyExpressions_ = false;
  bool useObjectFilters_ = false;
  bool expressionCreated_ = false;
  bool expressionDeleted_ = false;
  bool firstKeyframeAdded_ = false;
  bool lastKeyframeDeleted_ = false;
  const ZPChannelFilterPresets::Preset* preset_ = nullptr;
  KWCHook selectionChanged_;
};
