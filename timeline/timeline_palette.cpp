/*
 * Builds and runs the timeline palette: the fold list, the time bars, their scroll bars and the
 * button rows around them. BuildUI lays everything out in a short or a tall form, and EventHandler
 * routes gadget, menu and tick events to GadgetEvent and OptionsCommand, while keys arrive through
 * the key section's callback. Most commands change the shared Timeline and then refresh the
 * gadgets and redraw. Notifications bring outside changes back into the same gadgets, and a
 * counter stops the palette from reacting to states it sets itself. The DisplayChannelsZP
 * functions select given channels in the list from outside.
 */
#include "timeline/timeline_palette.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "channels/channel.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/channel_filter_presets.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/route_desc.h"
#include "document/workspace.h"
#include "palettes/host_palette_name.h"
#include "palettes/presets.h"
#include "render/audio.h"
#include "platform/kw/ask_string.h"
#include "platform/kw/event.h"
#include "platform/kw/key_section.h"
#include "platform/kw/menu.h"
#include "platform/kw/strings.h"
#include "platform/kw/tag_item.h"
#include "platform/kw/user_message.h"
#include "platform/ui/app_state.h"
#include "platform/ui/application.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/splitter.h"
#include "timeline/channel_filter_presets_dialog.h"
#include "timeline/expression_editor.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/quick_pick_context.h"
#include "timeline/timeline.h"
#include "timeline/timeline_edit.h"
#include "timeline/timeline_gadget.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_input_context.h"
#include "viewer/time_manager.h"
#include "viewer/view_manager.h"

namespace {

// Ids of texts. Captions go through Text or FirstField, while tooltips and the requester titles
// pass the id itself.
constexpr uint32_t kStrTimelineName = 5182;
constexpr uint32_t kStrViewModes = 5183;
constexpr uint32_t kStrZoomFit = 5184;
constexpr uint32_t kStrZoomPlayRange = 5185;
constexpr uint32_t kStrAddKey = 5186;
constexpr uint32_t kStrContext = 5187;
constexpr uint32_t kStrAutoYScale = 5188;
constexpr uint32_t kStrShowAudio = 5189;
constexpr uint32_t kStrResetTangentsButton = 5190;
constexpr uint32_t kStrMathOps = 5191;
constexpr uint32_t kStrExtrapolation = 5192;
constexpr uint32_t kStrBeforeShort = 5193;
constexpr uint32_t kStrAfterShort = 5194;
constexpr uint32_t kStrBeforeTall = 5195;
constexpr uint32_t kStrAfterTall = 5196;
constexpr uint32_t kStrExtrapolationKinds = 5205;
constexpr uint32_t kStrOnlyAnimated = 5208;
constexpr uint32_t kStrOnlyExpressions = 5209;
constexpr uint32_t kStrNewPreset = 5215;
constexpr uint32_t kStrEditPresets = 5216;
constexpr uint32_t kStrPresetsMenu = 5217;
constexpr uint32_t kStrPresetNameTitle = 5218;
constexpr uint32_t kStrPresetNamePrompt = 5219;
constexpr uint32_t kStrNoSelection = 5220;
constexpr uint32_t kStrResetObjectFilters = 5221;
constexpr uint32_t kStrExpressionBrowser = 5230;
constexpr uint32_t kStrExpressionBrowserTip = 5232;
constexpr uint32_t kStrQuickPickAbs = 5238;
constexpr uint32_t kStrQuickPickAbsTip = 5239;
constexpr uint32_t kStrQuickPickRel = 5240;
constexpr uint32_t kStrQuickPickRelTip = 5241;
constexpr uint32_t kStrZoomInTip = 5347;
constexpr uint32_t kStrZoomOutTip = 5348;
constexpr uint32_t kStrPathTop = 5265;
constexpr uint32_t kStrDetailFirst = 5266;
constexpr uint32_t kStrExtrapolationUndo = 5950;
// Icon ids for the two zoom buttons, handed over in their tags.
constexpr uint32_t kImageZoomIn = 16000;
constexpr uint32_t kImageZoomOut = 16001;
// The interpolation table's entry that only asks the selection again.
constexpr int32_t kInterpolationRefresh = 7;
// Time notifications page back at most this many view widths.
constexpr int32_t kMaxFollowSteps = 5001;
// Entry flags the root walk climbs over: channel rows and folder-like entries.
constexpr uint32_t kWalkFlags = ZPFoldEntry::kChannel | ZPFoldEntry::kCategory;

// Counts the palette's own setting of its gadgets for as long as it lives.
class SettingGadgets {
 public:
  // A count rather than a flag, because the scopes nest: UpdateGadgets holds one while the
  // functions it calls open their own. EventHandler drops gadget events as long as the count is
  // not zero.
  explicit SettingGadgets(int32_t& count) : count_(count) { ++count_; }
  ~SettingGadgets() { --count_; }
  // A copy would lower the count a second time when it is destroyed.
  SettingGadgets(const SettingGadgets&) = delete;
  SettingGadgets& operator=(const SettingGadgets&) = delete;

 private:
  int32_t& count_;
};

// A missing text becomes an empty string, so callers can measure it and use its c_str() without a
// test.
std::string Text(uint32_t id) {
  const char* text = GetStringKW(static_cast<int32_t>(id));
  return text ? text : "";
}

// The extrapolation captions share their texts with the list's submenus, whose title is the
// first of the comma-separated entries.
std::string FirstField(uint32_t id) {
  const std::string text = Text(id);
  // Without a comma find returns npos, and substr then gives the whole text. "Before,Hold,Cycle"
  // gives "Before".
  return text.substr(0, text.find(','));
}

// The widest of comma-separated names in the interface font.
int32_t WidestName(const std::string& names) {
  int32_t widest = 0;
  // Runs while start is at most the size, so an empty last name is still visited and the loop
  // ends. For "Off,Linear", 10 characters long, start is 0, then 4, then 11, which stops it.
  for (size_t start = 0; start <= names.size();) {
    const size_t comma = std::min(names.find(',', start), names.size());
    widest = std::max(widest, TextWidthOfKW(names.substr(start, comma - start).c_str()));
    start = comma + 1;
  }
  return widest;
}

// The buttons' rows: each gadget as wide as its text needs in the interface font (the fixed
// size classes were made for a narrower font than the desktop's), placed right of the one
// before and moved to the start of a new row when it would pass the palette's width.
// Coordinates are relative to the group being built, which places them as a whole.
class ButtonRows {
 public:
  // Spacing and row height are read once from the style. The position begins at 0, 0, so a fresh
  // object is needed for each new group.
  explicit ButtonRows(int32_t limit)
      : limit_(limit),
        spacing_(GetStyleMetricKW(kKWMetricGadgetSpacing)),
        line_(GetStyleMetricKW(kKWMetricGadgetHeight)) {}

  // The width `kind` needs to show `label` whole, or for a popup its widest of `names`:
  // buttons a margin each side, check boxes their box (about a line high) before the text,
  // popups their arrow after it.
  static int32_t Width(int32_t kind, const std::string& label, const std::string& names) {
    // Margins are counted in average character widths, so they grow with the interface font.
    const int32_t c = AverageCharWidthKW();
    const int32_t pad = 2 * c;
    switch (kind) {
      case kKWItemCheck: return CharHeightKW() + pad + TextWidthOfKW(label.c_str());
      case kKWItemCycle: return WidestName(names) + CharHeightKW() + 2 * pad;
      case kKWItemLabel: return TextWidthOfKW(label.c_str()) + c;
      default: {
        int32_t standard = 0;
        // A button never gets narrower than the standard button, whatever its label.
        GetGadgetSizeKW(kKWItemButton, 1, &standard, nullptr);
        return std::max(standard, TextWidthOfKW(label.c_str()) + 2 * pad);
      }
    }
  }

  // Adds the gadget at `width` (0: its text's width). `keepWith`, when non-zero, is the width
  // of the gadget that follows and belongs with this one (a caption and its popup): the pair
  // starts a new row together rather than being split.
  KWItem* Add(uint32_t id, int32_t kind, const std::string& label, const TagItem* tags,
              const std::string& names = std::string(), int32_t width = 0, int32_t keepWith = 0) {
    // A width of 0 or less asks for the width the text needs. Callers pass their own for icon
    // buttons, and for popups whose width they have already used to keep a caption with them.
    if (width <= 0)
      width = Width(kind, label, names);
    // The width goes first and the caller's tags are copied up to their TAG_DONE, which is left
    // out so that a single terminator closes the joined list.
    std::vector<TagItem> all{{kKWTagWidth, static_cast<uintptr_t>(width)}};
    if (!names.empty())
      all.push_back({kKWTagItemNames, reinterpret_cast<uintptr_t>(names.c_str())});
    for (const TagItem* t = tags; t != nullptr && t->ti_Tag != TAG_DONE; ++t)
      all.push_back(*t);
    all.push_back({TAG_DONE, 0});
    // Room is checked before the gadget is made. With a width of 80, spacing 4 and a following
    // popup of 120, the caption asks for 204 and moves down together with the popup if that does
    // not fit.
    Reserve(keepWith > 0 ? width + spacing_ + keepWith : width);
    KWItem* item = AddGadgetLabelKW(id, kKWPlaceLeftAlign, 0, kind, 2, label.c_str(), all.data());
    if (item == nullptr)
      return nullptr;
    // Shorter items (captions) sit in the middle of the row's standard height.
    item->left = x_;
    // The max keeps an item taller than the row at the row's top instead of moving it up into the
    // row before.
    item->top = y_ + std::max((line_ - item->height) / 2, 0);
    // Advances by the item's real width, which the platform may have made different from the one
    // asked for.
    x_ += item->width + spacing_;
    // The row is at least the standard height and grows with its tallest item, so the next row
    // clears them all.
    rowHeight_ = std::max({rowHeight_, line_, item->top - y_ + item->height});
    return item;
  }

  // Whatever comes next starts a row of its own.
  void NewRow() {
    // At the start of a row nothing happens, so asking twice leaves no empty row.
    if (x_ == 0)
      return;
    y_ += rowHeight_ + spacing_;
    x_ = 0;
    rowHeight_ = 0;
  }

 private:
  void Reserve(int32_t width) {
    // A gadget at the start of a row stays there even when it is wider than the limit, as a new
    // row would not help. With limit 300 and x_ at 260, a width of 40 still fits and 41 wraps.
    if (x_ > 0 && x_ + width > limit_)
      NewRow();
  }

  int32_t limit_;
  int32_t spacing_;
  int32_t line_;
  // Where the next gadget goes, and the height of the row so far; NewRow resets x_ and the height
  // and moves y_ down.
  int32_t x_ = 0;
  int32_t y_ = 0;
  int32_t rowHeight_ = 0;
};

}  // namespace

TLTimelinePalette::TLTimelinePalette()
    : ZPComponentPalette(nullptr, kStrTimelineName, kNotifyPriorityListPalette),
      TLActionHandler(TimelineZP()),
      observer_(this, &TLTimelinePalette::FilterPresetsChanged),
      treeObserver_(this, &TLTimelinePalette::TreeChanging) {
  options_ |= 0x10E;
  // The timeline can be null, and the methods that need it test for that. The time gadget exists
  // only together with a timeline.
  timeline_ = TLActionHandler::GetTimeline();
  if (timeline_ != nullptr)
    gadget_ = std::make_unique<TLTimelineGadget>(this, kItemGadget, timeline_);
  // The tree announces that entries are about to go, which lets TreeChanging drop a remembered
  // channel before it is freed.
  if (ZPFoldEntryList* tree = timeline_ != nullptr ? timeline_->GetList() : nullptr)
    tree->GetChangingHook().AttachObserver(&treeObserver_);
  AddAppStateObserverKW(&TLTimelinePalette::AppState, this);
}

void TLTimelinePalette::TreeChanging(KWCHook* /*hook*/) {
  ZPFoldEntryList* tree = timeline_ != nullptr ? timeline_->GetList() : nullptr;
  // rememberedChannel_ is a plain pointer into the tree, so it must be cleared while the tree can
  // still say that the channel is going.
  if (tree != nullptr && tree->IsGoing(rememberedChannel_))
    rememberedChannel_ = nullptr;
}

TLTimelinePalette::~TLTimelinePalette() {
  // Taken off first, so that no application state callback reaches a palette that is being torn
  // down.
  RemoveAppStateObserverKW(&TLTimelinePalette::AppState, this);
  // The view manager goes before the application's timeline: the timeline keeps nothing of
  // this palette.
  DestroyUI();
  // The section belongs to the timeline and stays after the palette. Its callback and user pointer
  // are cleared because they lead to this object.
  if (keySection_ != nullptr) {
    CleanupKeySectionKW(keySection_);
    keySection_->callback = nullptr;
    keySection_->user = nullptr;
    keySection_ = nullptr;
  }
  observer_.DetachFromAll();
  treeObserver_.DetachFromAll();
  // The timeline's pointer is cleared only if it still names this palette's gadget; one set by
  // another palette is left as it is.
  if (timeline_ != nullptr && timeline_->gadget == gadget_.get())
    timeline_->gadget = nullptr;
  gadget_.reset();
}

ZPFoldEntryListGad* TLTimelinePalette::GetListGadget() const {
  return timeline_ != nullptr ? timeline_->rowsGadget : nullptr;
}

// Looked up afresh at each call, since the current workspace can change. Null without a workspace.
ZPChannelFilterPresets* TLTimelinePalette::WorkspacePresets() const {
  ZPWorkspace* workspace = CurrentWorkspaceZP();
  return workspace != nullptr ? workspace->GetChannelFilterPresets() : nullptr;
}

// The cached presets are returned only while the observer is still attached to their hook. After
// the workspace has gone this gives null rather than a pointer to freed presets.
ZPChannelFilterPresets* TLTimelinePalette::ObservedPresets() const {
  return presetsChangedHook_ != nullptr && observer_.IsAttachedTo(presetsChangedHook_)
             ? observedPresets_
             : nullptr;
}

void TLTimelinePalette::AttachPresetObserver(bool attach) {
  // Only hooks the observer still holds are touched: those of a closed workspace are gone.
  for (KWCHook* hook : {presetsChangedHook_, currentPresetHook_})
    if (hook != nullptr && observer_.IsAttachedTo(hook))
      hook->DetachObserver(&observer_);
  // The old pointers are dropped before the new presets are looked up, so a call with true in a
  // workspace without presets ends up observing nothing. Calling it again with true attaches once,
  // because the old attachment was taken off above.
  observedPresets_ = nullptr;
  presetsChangedHook_ = nullptr;
  currentPresetHook_ = nullptr;
  if (!attach)
    return;
  if (ZPChannelFilterPresets* presets = WorkspacePresets()) {
    presetsChangedHook_ = &presets->GetPresetsChangedHook();
    currentPresetHook_ = &presets->GetCurrentPresetHook();
    presetsChangedHook_->AttachObserver(&observer_);
    currentPresetHook_->AttachObserver(&observer_);
    observedPresets_ = presets;
  }
}

// Adds the gadgets in an order that matters: each one is placed against a gadget or group that
// must already exist. The first group is the list, the splitter and the time area with their
// scroll bars; the button groups follow below. Gadget states are set only after all groups are
// closed.
void TLTimelinePalette::BuildUI(int32_t /*x*/, int32_t /*y*/) {
  const SettingGadgets setting(settingGadgets_);
  if (timeline_ == nullptr || !gadget_)
    return;
  ZPFoldEntryListManager* manager = timeline_->GetListManager();
  if (manager == nullptr)
    return;
  const int32_t u = GetStyleMetricKW(kKWMetricGadgetSpacing);
  int32_t bw = 0;
  int32_t bh = 0;
  GetGadgetSizeKW(kKWItemButton, 2, &bw, &bh);
  const int32_t c = AverageCharWidthKW();
  // The widths from the button metrics, at least what shows a few seconds and a channel name
  // with its value.
  const int32_t gadgetWidth = std::max(7 * u + 8 * bw - 35 * c - 32, 480);
  // Where the time area takes its computed width, this comes to 35 * c + 17: with c at 7 that is
  // 262, and with c at 6 it is 227 and is raised to 240.
  const int32_t listWidth = std::max(7 * u + 8 * bw - gadgetWidth - 15, 240);
  ZPViewManager* views = ViewManagerZP();
  KWWindow* container = views != nullptr ? views->GetContainer(kPaletteTimeline) : nullptr;
  // Kept so that ApplicationResumed can tell whether the container now asks for the other layout.
  tall_ = WantsTallLayout() ? 1 : 0;
  // The list gadget is made only when the timeline has none. DestroyUI deletes it, so a rebuild
  // after that makes a new one with the same settings.
  if (!timeline_->rowsGadget) {
    auto* list = new ZPFoldEntryListGad(this, kItemList, *manager);
    list->SetOverrideAutoMode(true);
    list->SetInputContext(timeline_->GetInputContext());
    list->EnableMultiSelect(1);
    list->EnableObjectEnabling(1);
    list->EnableDragging(1);
    timeline_->rowsGadget = list;
    timeline_->UpdateMinMaxFrameOnNewWorkspace();
  }
  ZPFoldEntryListGad* list = timeline_->rowsGadget;
  const int32_t rowHeight = CharHeightKW() + 2;
  // The list and the time bars share one height: in the tall layout it comes from button sizes, in
  // the short one it is ten text rows and a small border.
  const int32_t height = tall_ ? 12 * bh + 11 * u - 16 : 10 * rowHeight + 4;

  const TagItem gadgetTags[] = {{kKWTagWidth, static_cast<uintptr_t>(gadgetWidth)},
                                {kKWTagHeight, static_cast<uintptr_t>(height)},
                                {TAG_DONE, 0}};
  const TagItem listTags[] = {{kKWTagWidth, static_cast<uintptr_t>(listWidth)},
                              {kKWTagHeight, static_cast<uintptr_t>(height)},
                              {TAG_DONE, 0}};
  // The list first, the time bars right of it, each with its scroll bar below or beside it;
  // the buttons' groups go below this one.
  InitGroupKW();
  list->BuildUI(kKWPlaceLeftAlign, 0, 2, "", listTags);
  const TagItem rowScrollTags[] = {{kKWTagWidth, 16},
                                   {kKWTagHeight, static_cast<uintptr_t>(std::max(height - 30, 16))},
                                   {TAG_DONE, 0}};
  // Placed against the list, so it has to follow the list's BuildUI; the splitter and the time
  // area hang on it in turn.
  AddGadgetKW(kItemRowScroll, kKWPlaceRightOf | kKWPlaceTopAlign, kItemList, kKWItemScroller, 2, 0,
              rowScrollTags);
  // The splitter between the list's column and the time bars moves the border between them.
  const TagItem splitterTags[] = {{kKWTagWidth, 5},
                                  {kKWTagHeight, static_cast<uintptr_t>(height)},
                                  {kKWTagSplitLeft, kItemList},
                                  {kKWTagSplitLeft, kItemListScroll},
                                  {kKWTagSplitMove, kItemRowScroll},
                                  {kKWTagSplitMove, kItemRootUp},
                                  {kKWTagSplitMove, kItemOptions},
                                  {kKWTagSplitRight, kItemGadget},
                                  {kKWTagSplitRight, kItemTimeSlider},
                                  {TAG_DONE, 0}};
  // The tags name the items on each side by id, including scroll bars and buttons that are added
  // only further down.
  AddGadgetKW(kItemSplitter, kKWPlaceRightOf | kKWPlaceTopAlign, kItemRowScroll, kKWItemSplitter,
              0, 0, splitterTags);
  gadget_->BuildUI(kKWPlaceRightOf | kKWPlaceTopAlign, kItemSplitter, 2, "", gadgetTags);
  const TagItem upTags[] = {{kKWTagWidth, 16}, {kKWTagHeight, 16}, {TAG_DONE, 0}};
  AddGadgetLabelKW(kItemRootUp, kKWPlaceBelow | kKWPlaceLeftAlign, kItemRowScroll, kKWItemButton, 1,
                   "^", upTags);
  AddGadgetLabelKW(kItemOptions, kKWPlaceBelow | kKWPlaceLeftAlign, kItemRootUp, kKWItemButton, 1,
                   "...", upTags);
  const TagItem listScrollTags[] = {{kKWTagWidth, static_cast<uintptr_t>(listWidth)},
                                    {kKWTagHeight, 16},
                                    {TAG_DONE, 0}};
  AddGadgetKW(kItemListScroll, kKWPlaceBelow | kKWPlaceLeftAlign, kItemList, kKWItemScroller, 2, 0,
              listScrollTags);
  const TagItem timeSliderTags[] = {{kKWTagWidth, static_cast<uintptr_t>(gadgetWidth)},
                                    {kKWTagHeight, 16},
                                    {TAG_DONE, 0}};
  AddGadgetKW(kItemTimeSlider, kKWPlaceBelow | kKWPlaceLeftAlign, kItemGadget, kKWItemScroller, 2, 0,
              timeSliderTags);
  EndGroupKW(1, kKWPlaceLeftAlign, 0, nullptr, nullptr);
  // The sliders are looked up after the group is closed, when all three scroll bars exist.
  list->SetSliders(FindItemKW(kItemListScroll), FindItemKW(kItemRowScroll));
  timeline_->timeSlider = FindItemKW(kItemTimeSlider);

  // The buttons: one group in the short layout; in the tall one the editing buttons form a
  // group of their own and the interpolation, math and extrapolation items a second below.
  // Either way the rows wrap at the width of the list and the time bars above them.
  int32_t limit = listWidth + u + 16 + u + 5 + u + gadgetWidth;
  // The real edges of the placed gadgets replace the estimate when both can be found. With the
  // list at left 4 and the time area ending at 760 the limit is 756.
  if (KWPalette* building = BuildingPaletteKW()) {
    const KWItem* first = building->FindItem(kItemList);
    const KWItem* last = building->FindItem(kItemGadget);
    if (first != nullptr && last != nullptr)
      limit = last->left + last->width - first->left;
  }
  const std::string modes = Text(kStrViewModes);
  InitGroupKW();
  ButtonRows rows(limit);
  // A popup has no label; its width comes from the widest of its names.
  rows.Add(kItemViewMode, kKWItemCycle, "", nullptr, modes);
  rows.Add(kItemContext, kKWItemCheck, Text(kStrContext), nullptr);
  rows.Add(kItemAutoYScale, kKWItemCheck, Text(kStrAutoYScale), nullptr);
  rows.Add(kItemShowAudio, kKWItemCheck, Text(kStrShowAudio), nullptr);
  // The zoom buttons show icons, not their labels: the standard width.
  int32_t iconWidth = 0;
  GetGadgetSizeKW(kKWItemButton, 1, &iconWidth, nullptr);
  const TagItem zoomInTags[] = {
      {kKWTagIcon, kImageZoomIn}, {kKWTagTooltip, kStrZoomInTip}, {TAG_DONE, 0}};
  const TagItem zoomOutTags[] = {
      {kKWTagIcon, kImageZoomOut}, {kKWTagTooltip, kStrZoomOutTip}, {TAG_DONE, 0}};
  rows.Add(kItemZoomIn, kKWItemButton, "+", zoomInTags, std::string(), iconWidth);
  rows.Add(kItemZoomOut, kKWItemButton, "-", zoomOutTags, std::string(), iconWidth);
  rows.Add(kItemZoomPlayRange, kKWItemButton, Text(kStrZoomPlayRange), nullptr);
  rows.Add(kItemZoomFit, kKWItemButton, Text(kStrZoomFit), nullptr);
  // The tall layout closes the group here and starts another. ButtonRows positions are relative to
  // the group, so the object is replaced by a fresh one.
  if (tall_) {
    EndGroupKW(2, kKWPlaceBelow | kKWPlaceLeftAlign, -1, nullptr, nullptr);
    InitGroupKW();
    rows = ButtonRows(limit);
  }
  // Breaks the row in the short layout. In the tall layout the object is new and this does
  // nothing.
  rows.NewRow();
  const TagItem exprTags[] = {{kKWTagTooltip, kStrExpressionBrowserTip}, {TAG_DONE, 0}};
  const TagItem absTags[] = {{kKWTagTooltip, kStrQuickPickAbsTip}, {TAG_DONE, 0}};
  const TagItem relTags[] = {{kKWTagTooltip, kStrQuickPickRelTip}, {TAG_DONE, 0}};
  rows.Add(kItemAddKey, kKWItemButton, Text(kStrAddKey), nullptr);
  rows.Add(kItemResetTangents, kKWItemButton, Text(kStrResetTangentsButton), nullptr);
  rows.Add(kItemExpressionBrowser, kKWItemButton, Text(kStrExpressionBrowser), exprTags);
  rows.Add(kItemQuickPickAbs, kKWItemToggle, Text(kStrQuickPickAbs), absTags);
  rows.Add(kItemQuickPickRel, kKWItemToggle, Text(kStrQuickPickRel), relTags);
  if (tall_) {
    EndGroupKW(3, kKWPlaceBelow | kKWPlaceLeftAlign, -1, nullptr, nullptr);
    InitGroupKW();
    rows = ButtonRows(limit);
  }
  rows.NewRow();
  // The interpolation table's names and the extrapolation kinds behind the "mixed" entry.
  ZPIPolPresets ipol;
  // Zeroed, so the buffer is a valid empty string even if nothing is written to it.
  char names[512] = {};
  ipol.GetCSVPresets(names, sizeof(names), 0, -1);
  const std::string ipolNames = names;
  const std::string extrapolation = Text(kStrExtrapolationKinds);
  // Both popup widths are worked out before their captions are added, as each caption needs the
  // width of its popup to stay on the same row.
  const int32_t ipolWidth = ButtonRows::Width(kKWItemCycle, "", ipolNames);
  const int32_t extraWidth = ButtonRows::Width(kKWItemCycle, "", extrapolation);
  rows.Add(kItemInterpolationLabel, kKWItemLabel, Text(ipol.GetTitleId()), nullptr,
           std::string(), 0, ipolWidth);
  rows.Add(kItemInterpolation, kKWItemCycle, "", nullptr, ipolNames, ipolWidth);
  rows.Add(kItemMathOps, kKWItemButton, Text(kStrMathOps), nullptr);
  std::string before;
  std::string after;
  if (tall_) {
    rows.NewRow();
    before = FirstField(kStrBeforeTall);
    after = FirstField(kStrAfterTall);
  } else {
    // "Extrapolation:" stays with the "In" caption and its popup.
    const int32_t inWidth = ButtonRows::Width(kKWItemLabel, Text(kStrBeforeShort), "");
    // Three gadgets are kept together here. The reserved width is this caption, a spacing, the
    // "In" caption, another spacing and the popup.
    rows.Add(kItemExtrapolationLabel, kKWItemLabel, Text(kStrExtrapolation), nullptr,
             std::string(), 0, inWidth + GetStyleMetricKW(kKWMetricGadgetSpacing) + extraWidth);
    before = Text(kStrBeforeShort);
    after = Text(kStrAfterShort);
  }
  rows.Add(kItemExtrapolationBeforeLabel, kKWItemLabel, before, nullptr, std::string(), 0,
           extraWidth);
  // Both extrapolation popups show the same list of names and have the same width.
  rows.Add(kItemExtrapolationBefore, kKWItemCycle, "", nullptr, extrapolation, extraWidth);
  rows.Add(kItemExtrapolationAfterLabel, kKWItemLabel, after, nullptr, std::string(), 0,
           extraWidth);
  rows.Add(kItemExtrapolationAfter, kKWItemCycle, "", nullptr, extrapolation, extraWidth);
  EndGroupKW(tall_ ? 4 : 2, kKWPlaceBelow | kKWPlaceLeftAlign, -1, nullptr, nullptr);

  // The popup's states count from 1: graph view is 1 and the bar view is 2. GadgetEvent reads them
  // back the same way.
  SetGadgetStateKW(kItemViewMode, 2 - (timeline_->IsGraphView() != 0 ? 1 : 0));
  // Automatic Y scaling applies to the graph alone, so its check box follows the view mode here,
  // in GadgetEvent and in ActionEvent.
  EnableGadgetKW(kItemAutoYScale, timeline_->IsGraphView() != 0);
  SetGadgetStateKW(kItemContext, timeline_->IsContext());
  SetGadgetStateKW(kItemAutoYScale, timeline_->IsAutoYScale());
  SetGadgetStateKW(kItemShowAudio, timeline_->IsShowAudio());
  // The fixed width is set only in screen mode while the timeline shares its container with the
  // operator controls. It is cleared otherwise, because a rebuild can happen in a different place.
  if (views != nullptr && views->GetScreenMode() && container != nullptr &&
      views->GetContainer(kPaletteOperatorControls) == container)
    options_ |= kVPFixedWidth;
  else
    options_ &= ~kVPFixedWidth;
  if (ZPChannelFilterPresets* presets = WorkspacePresets()) {
    // The list manager takes the workspace's current preset before the observer is attached; from
    // then on changes arrive through FilterPresetsChanged.
    manager->SetCurrentFilterPreset(presets->GetCurrentPreset());
    AttachPresetObserver(true);
  }
  BuildOptionsMenu();
  UpdateGadgets();
  // Every tick: the soundtrack button's state and an armed expression edit.
  SetPeriodicEvent(1);
}

void TLTimelinePalette::UpdateUI() {
  // A window made after BuildUI (the containers make their own) takes the tick here.
  if (GetPalette() != nullptr && GetPalette()->periodicTicks != 1) SetPeriodicEvent(1);
  UpdateGadgets();
}

// Undoes BuildUI. The destructor calls it too, so it has to work when the UI was never built or is
// already gone.
void TLTimelinePalette::DestroyUI() {
  if (timeline_ != nullptr) {
    ZPFoldEntryListGad* list = timeline_->rowsGadget;
    // The shared pointer is cleared before the delete, so code that runs during the destruction
    // does not find the list through the timeline.
    timeline_->rowsGadget = nullptr;
    delete list;
    // These items belong to the palette's window; the timeline must not keep pointers to them.
    timeline_->gadgetItem = nullptr;
    timeline_->timeSlider = nullptr;
  }
  if (optionsMenu_) {
    // The button still refers to the menu, so it is detached before the menu is freed.
    if (GetPalette() != nullptr && GetPalette()->FindItem(kItemOptions) != nullptr) {
      PushCurrentPaletteKW(GetPalette());
      AttachGadgetMenuKW(kItemOptions, nullptr);
      PopCurrentPaletteKW();
    }
    optionsMenu_.reset();
  }
  AttachPresetObserver(false);
}

// Returns 0 only while this palette is the one in front in the operator controls' window. A
// floating palette returns 1 at once.
int32_t TLTimelinePalette::CanShowAdditionalControls() {
  if (IsInWindow())
    return 1;
  KWPalette* window = GetPalette();
  KWWindow* container = GetContainerWindow();
  if (container != nullptr && container == GetOperatorControlsWindow() && window != nullptr) {
    // In a tab group the current tab is the one in front; without a group the container's front
    // palette is compared.
    KWPalette* group = window->group;
    const bool front = group != nullptr ? group->currentTab == window : container->front == window;
    if (front)
      return 0;
  }
  return 1;
}

ZPClassID TLTimelinePalette::ClassID() const {
  static const ZPClassID id(0x07C93BD8, 0x0D284DF0);
  return id;
}

const char* TLTimelinePalette::GetName() const {
  return HostPaletteNameZP(kStrTimelineName, "Timeline");
}

// --- The list's root -------------------------------------------------------------------------

ZPFoldEntry* TLTimelinePalette::FindRootFor(ZPRouteDesc* route, ChannelHeader* channel,
                                            ZPFoldEntry** found) {
  // Needs a timeline with a list manager; the callers test for both. Looks up the channel's row
  // into `found` and returns the entry to use as the list's root, or null when there is no row.
  ZPFoldEntryListManager* manager = timeline_->GetListManager();
  ZPFoldEntry* entry = manager->FindEntry(route, channel);
  if (entry == nullptr) {
    // Without a filter a missing channel falls back to the operator's own row. With a filter on,
    // the channel may only be hidden, so null is returned and the caller decides.
    const bool filtered = manager->IsShowingOnlyAnimatedChannels() ||
                          manager->IsShowingOnlyExpressions() ||
                          manager->GetCurrentFilterPreset() != nullptr;
    if (!filtered)
      entry = manager->FindEntry(route, static_cast<ChannelHeader*>(nullptr));
  }
  *found = entry;
  if (entry == nullptr)
    return nullptr;
  // Climbs over channel rows and folders to the first other entry, and stops at the top of the
  // tree.
  ZPFoldEntry* walk = entry;
  while (walk != nullptr && (walk->GetFlags() & kWalkFlags) != 0 && walk->GetParent() != nullptr)
    walk = walk->GetParent();
  // One level further up, so that the entry reached is itself visible as a child of the root. For
  // operator > folder > channel the climb stops at the operator, and the operator's parent is
  // returned.
  if (walk != nullptr && walk->GetParent() != nullptr)
    walk = walk->GetParent();
  return walk;
}

bool TLTimelinePalette::WantsTallLayout() const {
  // The container has to be higher than eleven spacings and twelve buttons. With a spacing of 4
  // and buttons 20 high that is 284, so a container of 284 gets the short layout and one of 285
  // the tall one.
  const int32_t u = GetStyleMetricKW(kKWMetricGadgetSpacing);
  int32_t bw = 0;
  int32_t bh = 0;
  GetGadgetSizeKW(kKWItemButton, 2, &bw, &bh);
  ZPViewManager* views = ViewManagerZP();
  KWWindow* container = views != nullptr ? views->GetContainer(kPaletteTimeline) : nullptr;
  const bool floating = IsInWindow() != 0 || container == nullptr;
  return floating || container->rect.height > 11 * u + 12 * bh;
}

void TLTimelinePalette::AppState(int32_t active, void* user) {
  // A static callback: `user` is the palette that was passed when the observer was added, and the
  // destructor removes the same pair.
  auto* palette = static_cast<TLTimelinePalette*>(user);
  if (active)
    palette->ApplicationResumed();
  else
    palette->ApplicationSuspended();
}

void TLTimelinePalette::ApplicationResumed() {
  // A hidden palette has nothing to refresh, and its layout is chosen when it is next built.
  if (GetPalette() == nullptr || !IsVisible())
    return;
  shown_ = 1;
  // Its container changed while the application was away (another monitor layout, a
  // resized screen): the other layout is built in its place.
  if ((WantsTallLayout() ? 1 : 0) != tall_) {
    // Hiding and showing is what rebuilds the gadgets; BuildUI then stores the new layout in
    // tall_.
    Hide(0);
    Show(0);
  }
  UpdateGadgets();
}

void TLTimelinePalette::ApplicationSuspended() {
  if (GetPalette() == nullptr)
    return;
  shown_ = 0;
  // A cell edit or quick pick in progress is ended through the list when the application loses the
  // front, and the gadgets are updated to show that the mode is off.
  if (ExpressionEditor* editor = GetEditor(); editor != nullptr && editor->IsEditing()) {
    if (ZPFoldEntryListGad* list = GetListGadget())
      list->HandleQuickPickContext(nullptr, false);
    UpdateGadgets();
  }
}

void TLTimelinePalette::ShowOperatorChannels(ZPRouteDesc* route, ChannelHeader* channel,
                                             int32_t flag) {
  // Stored before the tests below, so the channel is known to RootAtRememberedChannel even when
  // the list does not follow it now.
  rememberedChannel_ = channel;
  if (timeline_ == nullptr || timeline_->GetListManager() == nullptr || !timeline_->IsContext() ||
      flag != 0)
    return;
  if (ZPNotificationManager* notes = NotificationManagerZP()) {
    // With structure or connection changes still pending, the rows do not yet match the channels,
    // so the lookup is left out.
    if (notes->GetPendingNotifications(nullptr) & (kNotifyChannelStructure | kNotifyConnections))
      return;
  }
  ZPFoldEntry* entry = nullptr;
  ZPFoldEntry* root = FindRootFor(route, channel, &entry);
  // A null root shows the whole list. `entry` can be the operator's row instead of the channel's
  // when FindRootFor fell back to it.
  RootListAt(root, entry, root == nullptr ? 1 : 0);
}

void TLTimelinePalette::ShowChannelInList(ZPRouteDesc* route, ChannelHeader* channel) {
  if (timeline_ == nullptr || route == nullptr)
    return;
  ZPFoldEntryListManager* manager = timeline_->GetListManager();
  if (manager == nullptr)
    return;
  // The channel may belong to an operator further up the chain than the route's own (a
  // channel a parent keeps for its input): the walk goes up the route's references to the
  // first instance whose row holds it, each step dropping the nearest reference. The
  // route's own row is the root when no row up the chain holds the channel.
  std::vector<ZPOperatorReference*> chain(route->NumReferences());
  for (size_t i = 0; i < chain.size(); ++i)
    chain[i] = route->GetReference(static_cast<uint32_t>(i));
  ZPFoldEntry* ownRoot = nullptr;
  // Tries ever shorter paths. For references A, B, C these are A/B/C, then A/B, then A, and the
  // loop ends before the path is empty.
  for (size_t length = chain.size(); length > 0; --length) {
    ZPRouteDesc up;
    for (size_t i = 0; i < length; ++i)
      up.AddTailReference(chain[i]);
    up.Finish();
    // A null channel asks for the row of the path's operator itself. A path without a row is
    // passed over.
    ZPFoldEntry* root = manager->FindEntry(&up, static_cast<ChannelHeader*>(nullptr));
    if (root == nullptr)
      continue;
    // The first row found comes from the longest path that has one, and serves as the root if no
    // path holds the channel.
    if (ownRoot == nullptr)
      ownRoot = root;
    if (ZPFoldEntry* entry = channel != nullptr ? manager->FindEntry(&up, channel) : nullptr) {
      // The first match wins, so the channel is shown at the instance nearest to the route's end.
      RootListAt(root, entry, 0);
      return;
    }
  }
  if (ownRoot != nullptr)
    RootListAt(ownRoot, nullptr, 0);
}

void TLTimelinePalette::RootListAt(ZPFoldEntry* root, ZPFoldEntry* entry, int32_t flag) {
  ZPFoldEntryListManager* manager = timeline_ != nullptr ? timeline_->GetListManager() : nullptr;
  if (manager == nullptr)
    return;
  // A null root with the flag set shows the whole list rather than nothing.
  manager->SetRoot(root, ZPFoldEntryListManager::kEmptyRootShowsAll);
  (void)flag;
  ZPFoldEntryListGad* list = GetListGadget();
  // Unfolded before the index is asked for, as the entry's position depends on which rows are
  // open.
  if (entry != nullptr)
    manager->UnfoldEntry(entry, 0);
  if (list != nullptr) {
    int32_t top = 0;
    if (entry != nullptr) {
      const int32_t index = manager->GetEntryIndex(entry);
      const int32_t rows = list->GetVisibleRows();
      // The scroll position is kept if the entry is in view; the last visible row counts as out of
      // view. With 10 rows from row 5, entry 13 changes nothing, while entry 14 moves the top to
      // 9, which puts it near the middle. Without an entry the list goes to its start.
      top = list->TopEntry();
      if (index >= 0 && (index < top || index >= top + rows - 1))
        top = std::max(index - rows / 2, 0);
    }
    list->SetTopEntry(top, false);
    if (list->GetItem() != nullptr)
      list->Update();
  }
  // The menu lists the path to the root, so it is rebuilt whenever the root changes.
  BuildOptionsMenu();
  Redraw();
}

void TLTimelinePalette::SetListRoot(ZPFoldEntry* entry) {
  ZPFoldEntryListManager* manager = timeline_ != nullptr ? timeline_->GetListManager() : nullptr;
  if (manager == nullptr)
    return;
  // The chosen root's channel becomes the remembered one. A null entry clears it, so later filter
  // changes leave the whole list showing.
  rememberedChannel_ = entry != nullptr ? entry->GetChannel() : nullptr;
  manager->SetRoot(entry, ZPFoldEntryListManager::kEmptyRootShowsAll);
  if (entry != nullptr)
    manager->UnfoldEntry(entry, 0);
  if (ZPFoldEntryListGad* list = GetListGadget()) {
    // A new root starts from its first row, as the old scroll position belonged to other rows.
    list->SetTopEntry(0, false);
    if (list->GetItem() != nullptr)
      list->Update();
  }
  BuildOptionsMenu();
  Redraw();
}

void TLTimelinePalette::RootAtRememberedChannel() {
  ZPFoldEntryListManager* manager = timeline_ != nullptr ? timeline_->GetListManager() : nullptr;
  ZPViewManager* views = ViewManagerZP();
  ZPRouteDesc* route = views != nullptr ? views->GetCurrentOperator() : nullptr;
  // Acts only when the list has no root, so a root that is still in place after a filter change is
  // kept. It also needs a remembered channel, a current operator and the context mode.
  if (manager == nullptr || manager->GetRoot() != nullptr || rememberedChannel_ == nullptr ||
      route == nullptr || !timeline_->IsContext())
    return;
  ZPFoldEntry* entry = nullptr;
  ZPFoldEntry* root = FindRootFor(route, rememberedChannel_, &entry);
  manager->SetRoot(root, root != nullptr ? ZPFoldEntryListManager::kEmptyRootShowsAll
                                         : ZPFoldEntryListManager::kEmptyRootShowsNothing);
  manager->SetRoot(root, ZPFoldEntryListManager::kEmptyRootShowsNothing);
  if (root == nullptr)
    manager->SetRoot(nullptr, ZPFoldEntryListManager::kEmptyRootShowsAll);
  // Opens the path to the channel so its row is visible under the new root.
  if (entry != nullptr)
    manager->UnfoldEntry(entry, 0);
  if (ZPFoldEntryListGad* list = GetListGadget()) {
    list->SetTopEntry(0, false);
    if (list->GetItem() != nullptr)
      list->Update();
  }
}

void TLTimelinePalette::CancelCellEditing() {
  // Does nothing unless an edit is open. EventHandler and KeySectionCallback call it after most
  // input, so an open cell edit does not outlast another command.
  if (ExpressionEditor* editor = GetEditor(); editor != nullptr && editor->IsEditing())
    editor->CancelCellEditing();
}

// --- The options menu ------------------------------------------------------------------------

void TLTimelinePalette::BuildOptionsMenu() {
  if (timeline_ == nullptr)
    return;
  KWPalette* window = GetPalette();
  // Tested once and used at both ends: the button is detached before the old menu goes and gets
  // the new one when it is ready. Without a window the menu is still built and waits for the next
  // call.
  const bool attached = window != nullptr && window->FindItem(kItemOptions) != nullptr;
  if (attached) {
    PushCurrentPaletteKW(window);
    AttachGadgetMenuKW(kItemOptions, nullptr);
    PopCurrentPaletteKW();
  }
  auto menu = std::make_unique<KWMenu>();
  menu->isMenu = true;
  KWMenu* m = menu.get();
  for (uint32_t id = kMenuDetailFirst; id <= kMenuDetailLast; ++id) {
    KWMenu* item = AddMenuItemToKW(m, static_cast<int32_t>(id),
                                   Text(kStrDetailFirst + (id - kMenuDetailFirst)).c_str(), id);
    // Menu order and level run in opposite directions: the last detail item is level 0 and the one
    // before it is level 1. OptionsCommand turns a command into a level by the same subtraction.
    item->checked = static_cast<int32_t>(kMenuDetailLast - id) == timeline_->GetListDetailLevel();
  }
  AddMenuItemToKW(m, kMenuOnlyAnimated, Text(kStrOnlyAnimated).c_str(), kMenuOnlyAnimated)->checked =
      timeline_->IsShowOnlyAnimatedChannels() != 0;
  AddMenuItemToKW(m, kMenuOnlyExpressions, Text(kStrOnlyExpressions).c_str(), kMenuOnlyExpressions)
      ->checked = timeline_->IsShowOnlyExpressions() != 0;
  AddMenuSeparatorToKW(m, kMenuSeparator);
  AddMenuItemToKW(m, kMenuResetObjectFilters, Text(kStrResetObjectFilters).c_str(),
                  kMenuResetObjectFilters);
  AddMenuSeparatorToKW(m, kMenuSeparator);
  if (ZPChannelFilterPresets* presets = WorkspacePresets()) {
    const auto& list = presets->GetPresets();
    // Disabled once the list holds kMaxFilterPresets; OptionsCommand tests the same limit before
    // it adds one.
    AddMenuItemToKW(m, kMenuNewPreset, Text(kStrNewPreset).c_str(), kMenuNewPreset)->enabled =
        static_cast<int32_t>(list.size()) < kMaxFilterPresets;
    AddMenuItemToKW(m, kMenuEditPresets, Text(kStrEditPresets).c_str(), kMenuEditPresets);
    KWMenu* sub = AddSubMenuToKW(m, 0, Text(kStrPresetsMenu).c_str(), nullptr);
    const int32_t current = presets->GetCurrentPresetIndex();
    // A negative index means that no preset is current.
    AddMenuItemToKW(sub, kMenuNoPreset, "None", kMenuNoPreset)->checked = current < 0;
    // Presets beyond the reserved id range get no item, as their ids would run into other
    // commands.
    for (size_t i = 0; i < list.size() && kMenuFirstPreset + i <= kMenuLastPreset; ++i) {
      const uint32_t id = kMenuFirstPreset + static_cast<uint32_t>(i);
      AddMenuItemToKW(sub, static_cast<int32_t>(id), list[i]->GetName(), id)->checked =
          static_cast<int32_t>(i) == current;
    }
    AddMenuSeparatorToKW(m, kMenuSeparator);
  }
  // The root's path: the top first, then the root's ancestors and the root itself; a path
  // item counts the levels above the current root plus one.
  std::vector<ZPFoldEntry*> chain;
  ZPFoldEntryListManager* manager = timeline_->GetListManager();
  // Runs from the root upwards, so chain[0] is the current root and the last element is the
  // highest ancestor.
  for (ZPFoldEntry* e = manager != nullptr ? manager->GetRoot() : nullptr; e != nullptr;
       e = e->GetParent())
    chain.push_back(e);
  // The tree's own top entry carries no name of its own: the "top" item stands for it.
  if (!chain.empty() && chain.back()->GetParent() == nullptr && chain.back()->GetChannel() == nullptr)
    chain.pop_back();
  // The top item's id is one more than the number of ancestors listed. With three entries in the
  // chain it is 4, and the entries get 3, 2 and 1 from the top down.
  const uint32_t n = static_cast<uint32_t>(chain.size()) + 1;
  AddMenuItemToKW(m, static_cast<int32_t>(n), Text(kStrPathTop).c_str(), n);
  // Counts down without going below zero: the test is made before the decrement, so the last pass
  // has i equal to 0 and id 1.
  for (size_t i = chain.size(); i-- > 0;) {
    ChannelHeader* channel = chain[i]->GetChannel();
    const char* name = channel != nullptr ? channel->GetName() : nullptr;
    AddMenuItemToKW(m, static_cast<int32_t>(i + 1), name != nullptr ? name : "", i + 1);
  }
  // The old menu is freed by this assignment, which is why it was detached above.
  optionsMenu_ = std::move(menu);
  if (attached) {
    PushCurrentPaletteKW(window);
    AttachGadgetMenuKW(kItemOptions, optionsMenu_.get());
    PopCurrentPaletteKW();
  }
}

namespace {
// Searches depth first and returns the first item with the id, or null. Submenus are searched but
// never returned themselves, and separators are skipped because they share one id.
KWMenu* FindIn(KWMenu* menu, int32_t id) {
  if (menu == nullptr)
    return nullptr;
  for (auto& item : menu->items) {
    if (!item->isMenu && !item->separator && item->id == id)
      return item.get();
    if (item->isMenu)
      if (KWMenu* found = FindIn(item.get(), id))
        return found;
  }
  return nullptr;
}
}  // namespace

// Carries out a choice from the options menu; ActionEvent uses it for the two filter keys as well.
// Branches that clear `refresh` have their own redraw, through SetListRoot or the preset hook.
void TLTimelinePalette::OptionsCommand(uint32_t command) {
  if (timeline_ == nullptr)
    return;
  ZPFoldEntryListManager* manager = timeline_->GetListManager();
  if (manager == nullptr)
    return;
  ZPFoldEntryListGad* list = GetListGadget();
  bool refresh = true;
  if (command >= kMenuDetailFirst && command <= kMenuDetailLast) {
    // The detail items work as a group: the chosen one is checked and the others are cleared,
    // without building the menu again.
    for (uint32_t id = kMenuDetailFirst; id <= kMenuDetailLast; ++id)
      if (KWMenu* item = FindIn(optionsMenu_.get(), static_cast<int32_t>(id)))
        item->checked = id == command;
    const int32_t level = static_cast<int32_t>(kMenuDetailLast - command);
    if (level != timeline_->GetListDetailLevel()) {
      timeline_->SetListDetailLevel(level);
      manager->SetDetailLevel(level);
    }
  } else if (command == kMenuOnlyAnimated || command == kMenuOnlyExpressions) {
    const bool animated = command == kMenuOnlyAnimated;
    // The comparison with 0 flips the setting: `on` is the new state, 1 when the filter was off.
    const int32_t on = (animated ? timeline_->IsShowOnlyAnimatedChannels()
                                 : timeline_->IsShowOnlyExpressions()) == 0;
    if (KWMenu* item = FindIn(optionsMenu_.get(), static_cast<int32_t>(command)))
      item->checked = on != 0;
    // The timeline keeps the setting and the manager applies it to the rows, so both have to be
    // told.
    if (animated) {
      timeline_->SetShowOnlyAnimatedChannels(on);
      manager->SetShowOnlyAnimatedChannels(on != 0);
    } else {
      timeline_->SetShowOnlyExpressions(on);
      manager->SetShowOnlyExpressions(on != 0);
    }
    RootAtRememberedChannel();
  } else if (command == kMenuResetObjectFilters) {
    manager->ResetAllObjectsSpecificChannels();
  } else if (command == kMenuNewPreset) {
    ZPChannelFilterPresets* presets = WorkspacePresets();
    ZPFoldEntry* selected = manager->GetNextSelectedEntry(nullptr, 0, 0);
    if (presets == nullptr)
      return;
    if (selected == nullptr) {
      // A new preset is made from the selected rows, so without one there is nothing to store.
      UserMessageKW(static_cast<int32_t>(kStrNoSelection));
      return;
    }
    if (static_cast<int32_t>(presets->GetPresets().size()) >= kMaxFilterPresets)
      return;
    std::string name;
    if (!KWCAskStringValue(static_cast<int32_t>(kStrPresetNameTitle),
                           static_cast<int32_t>(kStrPresetNamePrompt), kMaxPresetName, nullptr,
                           &name))
      return;
    // Cuts a longer answer to the length that was asked for.
    if (name.size() > static_cast<size_t>(kMaxPresetName))
      name.resize(kMaxPresetName);
    // Adding and selecting a preset calls the observed hooks. The flag makes FilterPresetsChanged
    // ignore them, since the steps here already do its work.
    ownChange_ = 1;
    if (ZPChannelFilterPresets::Preset* preset = presets->AddPreset(name.c_str())) {
      // The preset is filled from the selection before it becomes current, so the list is filtered
      // by its contents and not by an empty preset.
      manager->CreateFilterPresetFromSelection(*preset);
      presets->SetCurrentPreset(preset);
      manager->SetCurrentFilterPreset(preset);
      RootAtRememberedChannel();
    }
    ownChange_ = 0;
    BuildOptionsMenu();
  } else if (command == kMenuEditPresets) {
    ZPChannelFilterPresets* presets = WorkspacePresets();
    if (presets == nullptr)
      return;
    const size_t before = presets->GetPresets().size();
    // Held for as long as the dialog lives, including its destruction at the end of the inner
    // block. The list is brought up to date afterwards in one go.
    ownChange_ = 1;
    {
      ZPChannelFilterPresetsDialog dialog(*KWCApplication::GetApplication(), *presets);
      dialog.DoModal();
    }
    ownChange_ = 0;
    if (presets->GetPresets().size() != before) {
      RootAtRememberedChannel();
      manager->FilterPresetsListChanged();
      manager->SetCurrentFilterPreset(presets->GetCurrentPreset());
    }
    BuildOptionsMenu();
  } else if (command >= kMenuNoPreset && command <= kMenuLastPreset) {
    // ownChange_ is not set here on purpose: choosing a preset calls the current preset hook, and
    // FilterPresetsChanged filters the list, moves the check marks and redraws.
    refresh = false;
    if (ZPChannelFilterPresets* presets = WorkspacePresets())
      presets->SetCurrentPreset(static_cast<int32_t>(command) - static_cast<int32_t>(kMenuFirstPreset));
  } else if (command >= 1 && command < kMenuDetailFirst) {
    refresh = false;
    ZPFoldEntry* root = manager->GetRoot();
    // Climbs as many parents as the command's number: 1 gives the root's parent and 2 the parent
    // of that. Going past the top gives null, for which SetListRoot shows the whole list.
    for (uint32_t k = 0; k < command && root != nullptr; ++k)
      root = root->GetParent();
    SetListRoot(root);
  } else {
    // An unknown command leaves before the refresh.
    return;
  }
  if (refresh) {
    if (list != nullptr && list->GetItem() != nullptr)
      list->Update();
    UpdateGadgets();
    Redraw();
  }
}

// Both preset hooks end here. A change to the list of presets needs only a new menu, whereas a
// change of the current one also filters the rows, looks for a root again and moves the check
// mark.
void TLTimelinePalette::FilterPresetsChanged(KWCHook* hook) {
  ZPChannelFilterPresets* presets = ObservedPresets();
  // Hooks called by the palette's own commands are ignored, and so are those that come once the
  // presets are no longer observed.
  if (ownChange_ || timeline_ == nullptr || presets == nullptr)
    return;
  if (hook == presetsChangedHook_) {
    BuildOptionsMenu();
    return;
  }
  ZPFoldEntryListManager* manager = timeline_->GetListManager();
  if (manager == nullptr)
    return;
  manager->SetCurrentFilterPreset(presets->GetCurrentPreset());
  RootAtRememberedChannel();
  const int32_t current = presets->GetCurrentPresetIndex();
  // Moves the check mark by comparing each preset id with the one the current index stands for.
  for (uint32_t id = kMenuNoPreset; id <= kMenuLastPreset; ++id)
    if (KWMenu* item = FindIn(optionsMenu_.get(), static_cast<int32_t>(id)))
      item->checked = static_cast<int32_t>(id) == current + static_cast<int32_t>(kMenuFirstPreset);
  if (ZPFoldEntryListGad* list = GetListGadget(); list != nullptr && list->GetItem() != nullptr)
    list->Update();
  UpdateGadgets();
  Redraw();
}
// --- Events ----------------------------------------------------------------------------------

void TLTimelinePalette::Redraw() {
  if (timeline_ != nullptr)
    RedrawTimeline(timeline_);
}

void TLTimelinePalette::KeySectionCallback(KWEvent* event, void* user) {
  auto* palette = static_cast<TLTimelinePalette*>(user);
  if (palette == nullptr || event == nullptr)
    return;
  // The section's own command ids: the platform's palette actions carry the host's commands.
  // The list takes its own first (moving the selection, the object channel filters); a
  // selection it moved shows in the time bars as a click on the list would.
  ZPFoldEntryListGad* list = palette->GetListGadget();
  ZPFoldEntryListManager* rows =
      palette->timeline_ != nullptr ? palette->timeline_->GetListManager() : nullptr;
  // A key the list handles itself does not reach ActionEvent, so one press cannot run two
  // commands.
  if (list != nullptr && list->GetItem() != nullptr && list->OnAction(event) != 0) {
    if (rows != nullptr && rows->GetNextSelectedEntry(nullptr, 0, 0) != nullptr) {
      palette->ListSelectionChanged();
      // The list's selection may have queued a notification; it is delivered at once instead of
      // waiting for the next event.
      if (ZPNotificationManager* notes = NotificationManagerZP())
        notes->ProcessNotifications();
    }
  } else {
    palette->ActionEvent(event->command);
  }
  palette->CancelCellEditing();
  // Set for each command that arrives, also for one that matched nothing.
  event->handled = 1;
}

void TLTimelinePalette::BindKeySection() {
  // A second call does nothing, so both OnSetup and the activate event may call it.
  if (keySection_ != nullptr || timeline_ == nullptr)
    return;
  keySection_ = timeline_->GetKeySection();
  // The callback is static and gets the palette back through `user`; both must be cleared before
  // the palette goes.
  keySection_->callback = &TLTimelinePalette::KeySectionCallback;
  keySection_->user = this;
  SetKeyFileKW("Host.key", keySection_);
}

int32_t TLTimelinePalette::OnSetup(KWPaletteEvent* event) {
  shown_ = 1;
  // The platform activates no palette window (palettes leave the keyboard to the main
  // window): the timeline's keys are bound once it shows, for its input context to offer.
  BindKeySection();
  // The base class sets up the window first. The menu and the gadget states after it need that
  // window.
  const int32_t result = ZPComponentPalette::OnSetup(event);
  // While BuildUI runs the palette has no window yet: the options button takes its menu now.
  BuildOptionsMenu();
  UpdateGadgets();
  return result;
}

int32_t TLTimelinePalette::OnCleanUp(KWPaletteEvent* event) {
  shown_ = 0;
  // Releases the keys when the window closes. With keySection_ null again, the next OnSetup can
  // bind them anew.
  if (keySection_ != nullptr) {
    CleanupKeySectionKW(keySection_);
    keySection_->callback = nullptr;
    keySection_->user = nullptr;
    keySection_ = nullptr;
  }
  // Ends an open edit through the list, which still exists at this point.
  if (ExpressionEditor* editor = GetEditor(); editor != nullptr && editor->IsEditing()) {
    if (ZPFoldEntryListGad* list = GetListGadget())
      list->HandleQuickPickContext(nullptr, false);
  }
  CancelCellEditing();
  return ZPComponentPalette::OnCleanUp(event);
}

// Brings the key selection into line with the row selection. Needs a timeline, which GadgetEvent
// tests before calling.
void TLTimelinePalette::ListSelectionChanged() {
  ZPFoldEntryListGad* list = GetListGadget();
  ZPFoldEntry* selected =
      timeline_->GetListManager() != nullptr
          ? timeline_->GetListManager()->GetNextSelectedEntry(nullptr, 0, 0)
          : nullptr;
  // Without a selected channel row no key may stay selected. With one, the keys are selected only
  // if the list reports a changed selection, so other list events leave a hand-made key selection
  // alone.
  if (selected == nullptr || !selected->IsChannelEntry())
    ClearAllSelections(timeline_);
  else if (list != nullptr && list->GetCurrentEvent() == ZPFoldEntryListGad::kEventSelectionChanged)
    TLSelectAllKeys(timeline_);
  // The flag is cleared before the notice is sent, so one change gives one notice.
  if (timeline_->selectionChanged) {
    timeline_->selectionChanged = 0;
    if (ZPNotificationManager* notes = NotificationManagerZP())
      notes->SendNotification(nullptr, kNotifyUndoList);
  }
  UpdateSelectionGadgets();
  UpdateInterpolationGadget();
  Redraw();
}

// Handles one gadget of this palette. Cases that read or set a state work on the current palette,
// so the caller has to make this one current first. Notifications queued by a case are processed
// at the end.
void TLTimelinePalette::GadgetEvent(uint32_t id, uint32_t reason) {
  if (timeline_ == nullptr)
    return;
  ZPFoldEntryListGad* list = GetListGadget();
  switch (id) {
    case kItemGadget:
      // The gadgets follow the key selection once the mouse button is released, not during a drag.
      if (reason & kKWReasonRelease) {
        UpdateSelectionGadgets();
        UpdateInterpolationGadget();
      }
      break;
    case kItemViewMode: {
      const int32_t graph = GetGadgetStateKW(kItemViewMode) == 1 ? 1 : 0;
      timeline_->SetGraphView(graph);
      EnableGadgetKW(kItemAutoYScale, graph);
      Redraw();
      break;
    }
    case kItemAddKey:
      // The old selection is dropped before the new keys are added.
      ClearAllSelections(timeline_);
      TLAddKeyframe(timeline_);
      if (ZPNotificationManager* notes = NotificationManagerZP())
        notes->SendNotification(nullptr, kNotifyUndoList);
      break;
    case kItemResetTangents:
      TLResetTangents(timeline_);
      break;
    case kItemZoomIn:
    case kItemZoomOut:
      // Zooming in doubles and zooming out halves, so one press of each cancels the other.
      TLZoomStep(timeline_, id == kItemZoomIn ? 2.0 : 0.5);
      Redraw();
      break;
    case kItemZoomFit:
      if (timeline_->IsGraphView())
        ScaleYAxisToFitAll(timeline_);
      // Successive presses fit the bars' media ranges and their in and out points in turn.
      timeline_->fitToLayer = timeline_->fitToLayer ? 0 : 1;
      // Comes after the switch of fitToLayer, so the limits are worked out for the new setting
      // before the zoom uses them.
      SetMinMaxFrames(timeline_);
      TLZoomToFit(timeline_, 0, 0);
      Redraw();
      break;
    case kItemZoomPlayRange:
      if (ZPTimeManager* time = TimeManagerZP()) {
        double start = 0.0;
        double end = 0.0;
        time->GetLocalPlayRange(&start, &end);
        // The play range is cut to whole frames: 10.0 to 99.9 becomes 10 to 99.
        TLZoomToFit(timeline_, static_cast<int32_t>(start), static_cast<int32_t>(end));
      }
      Redraw();
      break;
    case kItemList:
      ListSelectionChanged();
      break;
    case kItemListScroll:
      if (list != nullptr)
        list->SetXOffset(GetGadgetStateKW(kItemListScroll), true);
      break;
    case kItemRowScroll:
      RowSliderCallback(FindItemKW(kItemRowScroll));
      break;
    case kItemTimeSlider:
      // The reason goes along because the callback needs its marker and release bits to tell a
      // time change from scrolling.
      GraphSliderCallback(FindItemKW(kItemTimeSlider), reason);
      break;
    case kItemRootUp:
      if (ZPFoldEntryListManager* manager = timeline_->GetListManager()) {
        ZPFoldEntry* root = manager->GetRoot();
        // At the top there is no parent, and a null entry makes SetListRoot show the whole list.
        SetListRoot(root != nullptr ? root->GetParent() : nullptr);
      }
      break;
    case kItemInterpolation: {
      // Every choice is applied, also that of the entry shown: with keys of mixed kinds, or
      // keys added to the selection since, the entry shown is not every key's kind.
      const int32_t state = GetGadgetStateKW(kItemInterpolation);
      ZPIPolPresets ipol;
      double value = 0.0;
      ipol.GetPreset(state, &value, nullptr, nullptr, nullptr);
      // The test is on the table's value for the entry, not on its position in the popup.
      if (static_cast<int32_t>(value) == kInterpolationRefresh)
        UpdateInterpolationGadget();
      else
        SetSelectedKeysInterpolation(state);
      break;
    }
    case kItemContext:
      timeline_->SetContext(GetGadgetStateKW(kItemContext));
      break;
    case kItemAutoYScale:
      timeline_->SetAutoYScale(GetGadgetStateKW(kItemAutoYScale));
      Redraw();
      break;
    case kItemExtrapolationBefore:
    case kItemExtrapolationAfter: {
      int32_t state = GetGadgetStateKW(id);
      int32_t& shown = id == kItemExtrapolationBefore ? shownBefore_ : shownAfter_;
      // Choosing the entry that is already shown ends here, before a snapshot is taken.
      if (state == shown)
        break;
      // Taken before the channels are changed, so that it holds their old extrapolation.
      TLSnapshotSelectedChannels(timeline_, kStrExtrapolationUndo);
      // The first entry says the selection is mixed: choosing it sets the first real kind.
      if (state < 2) {
        state = 2;
        SetGadgetStateKW(id, state);
      }
      shown = state;
      ZPFoldEntryListManager* manager = timeline_->GetListManager();
      for (ZPFoldEntry* e = manager != nullptr ? manager->GetNextSelectedEntry(nullptr, 0, 0) : nullptr;
           e != nullptr; e = manager->GetNextSelectedEntry(e, 0, 0)) {
        ChannelHeader* channel = e->GetChannel();
        if (channel == nullptr)
          continue;
        // State 2 is kind 0 and state 3 is kind 1; UpdateSelectionGadgets adds the 2 back when it
        // shows them.
        const uint8_t kind = static_cast<uint8_t>(state - 2);
        if (id == kItemExtrapolationBefore)
          channel->inExtrapolation = kind;
        else
          channel->outExtrapolation = kind;
        timeline_->HandleChannelChange(channel, 0);
      }
      Redraw();
      break;
    }
    case kItemMathOps:
      timeline_->DisplayMathOpsRequestor();
      break;
    case kItemShowAudio:
      timeline_->SetShowAudio(GetGadgetStateKW(kItemShowAudio));
      Redraw();
      break;
    case kItemExpressionBrowser:
      DoAction(kCmdExpressionFromPreset);
      break;
    case kItemQuickPickAbs:
    case kItemQuickPickRel: {
      // The two quick pick buttons exclude each other. By the time the event arrives the pressed
      // one already has its new state, so that state tells whether to start or to end the mode.
      const uint32_t other = id == kItemQuickPickAbs ? kItemQuickPickRel : kItemQuickPickAbs;
      if (list == nullptr) {
        SetGadgetStateKW(id, 0);
        break;
      }
      if (GetGadgetStateKW(id)) {
        if (GetGadgetStateKW(other)) {
          // The other mode is ended before this one begins.
          SetGadgetStateKW(other, 0);
          list->HandleQuickPickContext(nullptr, true);
        }
        // If the list refuses the mode, the button is set back so it does not look active.
        if (!list->HandleQuickPickContext(1, id == kItemQuickPickRel))
          SetGadgetStateKW(id, 0);
      } else {
        list->HandleQuickPickContext(nullptr, true);
      }
      break;
    }
    default:
      break;
  }
  // Handles what the case queued before control returns, so the result is on screen right after
  // the click.
  if (ZPNotificationManager* notes = NotificationManagerZP())
    notes->ProcessNotifications();
}

void TLTimelinePalette::ActionEvent(uint32_t command) {
  if (timeline_ == nullptr)
    return;
  switch (command) {
    case 1: {  // ToggleMode
      const int32_t graph = timeline_->IsGraphView() ? 0 : 1;
      timeline_->SetGraphView(graph);
      // A key can arrive while another palette, or none, is current. This one is pushed for the
      // gadget calls, and only if the gadget exists; the timeline's mode changes in any case.
      if (GetPalette() != nullptr && GetPalette()->FindItem(kItemViewMode) != nullptr) {
        PushCurrentPaletteKW(GetPalette());
        SetGadgetStateKW(kItemViewMode, 2 - graph);
        EnableGadgetKW(kItemAutoYScale, graph);
        PopCurrentPaletteKW();
      }
      Redraw();
      break;
    }
    case 2:    // GotoInpoint
    case 3: {  // GotoOutpoint
      // Looks for the first selected node that belongs to a bar and goes to that layer's in or out
      // point. Other nodes are passed over, and a bar without trim information ends the search.
      for (MinNode* n = timeline_->selectionList.lh_Head.ln_Succ;
           n->ln_Succ != nullptr; n = n->ln_Succ) {
        auto* node = static_cast<TimelineSelectionNode*>(n);
        if (node->barChannel == nullptr)
          continue;
        TrimInfo trim;
        if (node->entry == nullptr || !TLRowTrimInfo(node->entry, &trim))
          break;
        double offset = 0.0;
        double scale = 1.0;
        // Maps the layer's time to the timeline's: with scale 2 and offset 10 an in point at 5
        // moves the time to 20.
        GetEntryTimeMapping(node->entry, &offset, &scale);
        const double frame = command == 2 ? trim.layerIn : trim.layerOut;
        // The 1 marks the change as final, as GraphSliderCallback does when a drag is released.
        timeline_->HandleFrameChange(scale * frame + offset, 1);
        if (ZPNotificationManager* notes = NotificationManagerZP())
          notes->ProcessNotifications();
        // Only the first bar counts; further selected bars are not looked at.
        break;
      }
      break;
    }
    case 4:
      // Handled as a press of the button, so key and button do the same. The reason is not used by
      // this case.
      GadgetEvent(kItemAddKey, 0);
      break;
    case 14:
      GadgetEvent(kItemRootUp, 0);
      break;
    case 15:
      OptionsCommand(kMenuOnlyAnimated);
      break;
    case 16:
      OptionsCommand(kMenuOnlyExpressions);
      break;
    default:
      break;
  }
}

// Returns 1 for gadget and menu events it has handled, else 0. Cases that return early leave an
// open cell edit alone; the ones that break end it, unless they clear `cancel`.
int32_t TLTimelinePalette::EventHandler(KWPaletteEvent* event) {
  if (event == nullptr)
    return 0;
  bool cancel = true;
  int32_t handled = 0;
  switch (event->type) {
    case kKWPalCleanUp:
    case kKWPalTabActivate:
      return 0;
    case kKWPalGadget: {
      // The palette is setting its own gadgets, and the event is only the echo of that.
      if (settingGadgets_ != 0)
        return 0;
      const uint32_t id = event->item != nullptr ? event->item->id : 0;
      // The gadget states read and set below are this palette's.
      PushCurrentPaletteKW(GetPalette());
      GadgetEvent(id, event->reason);
      PopCurrentPaletteKW();
      // Events from the list can belong to the cell edit itself, so they must not end it. The root
      // button is left out as well.
      cancel = id != kItemList && id != kItemRootUp;
      handled = 1;
      break;
    }
    case kKWPalMenu:
      // The options button reports the choice of its menu.
      if (event->item == nullptr || event->item->id != kItemOptions)
        return 0;
      PushCurrentPaletteKW(GetPalette());
      OptionsCommand(event->command);
      PopCurrentPaletteKW();
      handled = 1;
      break;
    case kKWPalPeriodic:
      // The audio may be loaded or dropped at any time, so the button is checked on each tick.
      if (ZPAudio* audio = AudioZP())
        EnableGadgetKW(kItemShowAudio, audio->IsLoaded());
      // Other code sets this flag to ask for an update of the popup; it is cleared first so a
      // request made meanwhile waits for the next tick.
      if (timeline_ != nullptr && timeline_->interpolationRefresh) {
        timeline_->interpolationRefresh = 0;
        UpdateInterpolationGadget();
      }
      // A pressed gadget ticks itself; an edit armed at the release needs these ticks.
      if (timeline_ != nullptr && timeline_->gadget != nullptr && GetPalette() != nullptr &&
          GetPalette()->pointer.pressed == nullptr)
        timeline_->gadget->TickPendingEdit();
      // Returns directly, as going on would cancel an open edit at each tick.
      return 0;
    case kKWPalActivate:
      // Makes the timeline's input context the current one, so that edit commands go to the
      // timeline.
      if (ZPViewManager* views = ViewManagerZP(); views != nullptr && timeline_ != nullptr)
        views->SetInputContext(timeline_->GetInputContext(), this, nullptr);
      BindKeySection();
      break;
    case kKWPalDeactivate:
      // The keys stay bound: they reach the timeline through its input context from the main
      // window, whichever window is active. The window's close releases them.
      break;
    case kKWPalTabDeactivate:
      // A hidden tab must not keep an edit or a quick pick open, so the list ends it and the
      // gadgets are set again.
      if (ExpressionEditor* editor = GetEditor(); editor != nullptr && editor->IsEditing()) {
        if (ZPFoldEntryListGad* list = GetListGadget())
          list->HandleQuickPickContext(0, false);
        UpdateGadgets();
      }
      break;
    default:
      break;
  }
  if (cancel)
    CancelCellEditing();
  return handled;
}

// --- Notifications and sliders ---------------------------------------------------------------

void TLTimelinePalette::Notification(uint32_t mask) {
  // Follows changes made elsewhere. The current frame is brought up to date first, because the
  // drawing and scrolling further down depend on it.
  if (timeline_ == nullptr)
    return;
  if (mask & 0x6930000u)
    timeline_->UpdateCurrentFrame();
  ZPFoldEntryListGad* list = GetListGadget();
  const bool listShown = list != nullptr && list->GetItem() != nullptr;
  if (mask & (kNotifyChannelStructure | kNotifyConnections)) {
    // Selection nodes refer to rows and channels, which a change of structure may have removed.
    ClearAllSelections(timeline_);
    UpdateGadgets();
  }
  constexpr uint32_t kTime = kNotifyTimeChanged | kNotifyTimeChanging;
  // Any other change: the list and the time bars are drawn again (the gadget draws into its
  // own bitmap), and the gadgets follow the values. A time change that came with it is still
  // followed below (a tracked frame changes values and time in one notice).
  bool redrawn = false;
  if (mask & kNotifyGlobalMask & ~kTime) {
    if (listShown)
      list->Update();
    Redraw();
    // The time slider's readout follows a change of the time units.
    UpdateTimeReadout(timeline_);
    // Selection and interpolation gadgets depend on channel values, so they are refreshed only for
    // this bit.
    if (mask & kNotifyValuesChanged)
      UpdateGadgets();
    redrawn = true;
  }
  // Without a time bit there is nothing to follow, and what had to be drawn has been drawn above.
  if (!(mask & kTime))
    return;
  // The list shows values at the current time.
  if (listShown && !redrawn)
    list->Update();
  const int32_t current = timeline_->GetCurrentFrame();
  bool scrolled = false;
  // While the user drags in the time bars the view stays put, as scrolling would move the content
  // under the pointer.
  if (timeline_->followCurrentFrame && !(gadget_ && gadget_->IsDragging())) {
    // Past the last frame shown the view moves so that the frame is the first shown; before
    // the first it pages back by whole views.
    if (current > EndFrame(timeline_)) {
      // With frames 100 to 199 in view and the time at 205, the view scrolls by 105 and starts at
      // 205.
      ScrollTimeline(timeline_, current - StartFrame(timeline_));
      scrolled = true;
    } else if (current < StartFrame(timeline_)) {
      // At least 1, so each step moves. From a start of 205 with a width of 100 and the time at
      // 20, the view goes to 105 and then to 5, where the frame is in view.
      const int32_t width = std::max(VisibleFrameCount(timeline_), 1);
      for (int32_t step = 0; step < kMaxFollowSteps && StartFrame(timeline_) > current; ++step) {
        const int32_t before = StartFrame(timeline_);
        ScrollTimeline(timeline_, -width);
        // The view has reached the end of its range, so further steps would not move it.
        if (StartFrame(timeline_) == before)
          break;
      }
      scrolled = true;
    }
  }
  // Only the cursor strips change while the frame stays in view.
  if (scrolled)
    Redraw();
  else if (!redrawn)
    QuickDrawTimeline(timeline_);
  // Runs for each time change, as the slider shows the current frame even when the view stays.
  UpdateGraphSlider(timeline_);
}

void TLTimelinePalette::GraphSliderCallback(KWItem* item, uint32_t flags) {
  if (timeline_ == nullptr || item == nullptr)
    return;
  // The slider counts from the timeline's first frame: its marker and its position are both
  // offsets from this base.
  const int32_t base = timeline_->startFrame;
  ZPAudio* audio = AudioZP();
  const bool scrubbing = audio != nullptr && audio->IsScrubbing();
  if ((flags & kKWReasonMarker) &&
      (scrubbing || base + item->marker != timeline_->GetCurrentFrame())) {
    // The marker was dragged: the time follows it, final once the drag ends; the view does
    // not chase the time meanwhile.
    const int32_t follow = timeline_->followCurrentFrame;
    timeline_->followCurrentFrame = 0;
    timeline_->HandleFrameChange(base + item->marker, (flags & kKWReasonRelease) ? 1 : 0);
    if (ZPNotificationManager* notes = NotificationManagerZP())
      notes->ProcessNotifications();
    timeline_->followCurrentFrame = follow;
    timeline_->UpdateCurrentFrame();
    // The marker is set from the time that was actually reached, which may differ from where it
    // was dragged.
    item->marker = timeline_->GetCurrentFrame() - base;
    return;
  }
  // With no marker drag the slider's position is the first frame to show. With a base of 10 and a
  // position of 40 the view should start at 50; if it starts at 30 it scrolls by 20.
  const int32_t first = base + item->intValue;
  if (first != StartFrame(timeline_)) {
    ScrollTimeline(timeline_, first - StartFrame(timeline_));
    Redraw();
  }
}

void TLTimelinePalette::RowSliderCallback(KWItem* item) {
  ZPFoldEntryListGad* list = GetListGadget();
  if (list == nullptr || item == nullptr)
    return;
  // Without this test an event that leaves the position alone would redraw for nothing.
  if (item->intValue != list->TopEntry()) {
    list->SetTopEntry(item->intValue, true);
    // The bars line up with the list's rows and move with them; the graph does not depend on the
    // row position.
    if (timeline_ != nullptr && !timeline_->IsGraphView())
      Redraw();
  }
}

// --- Gadget states ---------------------------------------------------------------------------

void TLTimelinePalette::UpdateGadgets() {
  const SettingGadgets setting(settingGadgets_);
  KWPalette* window = GetPalette();
  // The window can exist before its gadgets do, so one of them is looked up to see whether BuildUI
  // has run.
  if (window == nullptr || timeline_ == nullptr || window->FindItem(kItemQuickPickAbs) == nullptr)
    return;
  PushCurrentPaletteKW(window);
  ZPFoldEntryListGad* list = GetListGadget();
  SetGadgetStateKW(kItemQuickPickAbs, list != nullptr && list->IsAbsQuickPickModeON());
  SetGadgetStateKW(kItemQuickPickRel, list != nullptr && list->IsRelQuickPickModeON());
  // Popped before the two calls below, as each pushes the palette for itself.
  PopCurrentPaletteKW();
  UpdateSelectionGadgets();
  UpdateInterpolationGadget();
}

void TLTimelinePalette::UpdateSelectionGadgets() {
  const SettingGadgets setting(settingGadgets_);
  KWPalette* window = GetPalette();
  if (window == nullptr || timeline_ == nullptr || window->FindItem(kItemAddKey) == nullptr)
    return;
  ZPFoldEntryListManager* manager = timeline_->GetListManager();
  // The first selected row decides what is enabled; the rows after it only matter for the
  // extrapolation shown.
  ZPFoldEntry* first = manager != nullptr ? manager->GetNextSelectedEntry(nullptr, 0, 0) : nullptr;
  bool channelState = false;
  bool keyframable = false;
  PushCurrentPaletteKW(window);
  if (first != nullptr && first->IsChannelEntry() && first->GetChannel() != nullptr) {
    channelState = true;
    // With an expression on the first channel the key and extrapolation gadgets are disabled and
    // the popups keep the state they had.
    if (first->GetChannel()->GetExpression() == nullptr) {
      // -1 means that no row has been seen. Real kinds start at 2 and 1 is the mixed entry. Kinds
      // 0 and 0 give 2, while 0 and 3 give 2 and then 1. Once it is 1 it stays so, because no
      // later kind can equal 1.
      int32_t before = -1;
      int32_t after = -1;
      for (ZPFoldEntry* e = first; e != nullptr; e = manager->GetNextSelectedEntry(e, 0, 0)) {
        const ChannelHeader* channel = e->GetChannel();
        if (channel == nullptr)
          continue;
        const int32_t in = channel->inExtrapolation + 2;
        const int32_t out = channel->outExtrapolation + 2;
        before = before < 0 ? in : (before == in ? before : 1);
        after = after < 0 ? out : (after == out ? after : 1);
      }
      // Remembered so that GadgetEvent can tell a real choice from one that repeats the entry
      // shown.
      shownBefore_ = std::max(before, 1);
      shownAfter_ = std::max(after, 1);
      SetGadgetStateKW(kItemExtrapolationBefore, shownBefore_);
      SetGadgetStateKW(kItemExtrapolationAfter, shownAfter_);
      keyframable = true;
    }
  }
  EnableGadgetKW(kItemExpressionBrowser, channelState);
  // The buttons are released as well as disabled, so neither looks pressed without a channel to
  // pick for.
  if (!channelState) {
    SetGadgetStateKW(kItemQuickPickAbs, 0);
    SetGadgetStateKW(kItemQuickPickRel, 0);
  }
  EnableGadgetKW(kItemQuickPickAbs, channelState);
  EnableGadgetKW(kItemQuickPickRel, channelState);
  for (uint32_t id : {kItemAddKey, kItemExtrapolationLabel, kItemExtrapolationBeforeLabel,
                      kItemExtrapolationBefore, kItemExtrapolationAfterLabel,
                      kItemExtrapolationAfter})
    EnableGadgetKW(id, keyframable);
  EnableGadgetKW(kItemMathOps, channelState || keyframable);
  PopCurrentPaletteKW();
}

void TLTimelinePalette::UpdateInterpolationGadget() {
  const SettingGadgets setting(settingGadgets_);
  KWPalette* window = GetPalette();
  if (window == nullptr || timeline_ == nullptr || window->FindItem(kItemInterpolation) == nullptr)
    return;
  // Walks the selected keys to find one common interpolation for the popup. The cursor holds the
  // place in the selection and starts at null.
  ChannelHeader* channel = nullptr;
  ChannelData* key = nullptr;
  TimelineSelectionNode* cursor = nullptr;
  int32_t seen = 0;
  int32_t kind = -1;
  bool expressionFirst = false;
  while (TLNextSelectedKey(timeline_, &channel, &key, &cursor)) {
    // Only the first key's channel is asked: if it has an expression, the interpolation gadgets
    // are disabled.
    if (seen == 0 && channel != nullptr && channel->GetExpression() != nullptr) {
      expressionFirst = true;
      break;
    }
    ++seen;
    const int32_t k = key != nullptr ? key->interpolation : 0;
    // Starts with the first key's kind and falls to 0 as soon as another differs. Kinds 2, 2 and 3
    // give 0, and after that 0 remains.
    kind = kind < 0 ? k : (kind == k ? kind : 0);
  }
  PushCurrentPaletteKW(window);
  const bool enabled = !expressionFirst && seen > 0;
  if (enabled) {
    ZPIPolPresets ipol;
    int32_t index = 0;
    ipol.QueryPreset(static_cast<double>(kind < 0 ? 0 : kind), &index);
    // Index 0 leaves the popup as it was.
    if (index > 0)
      SetGadgetStateKW(kItemInterpolation, index);
  }
  EnableGadgetKW(kItemInterpolation, enabled);
  EnableGadgetKW(kItemInterpolationLabel, enabled);
  EnableGadgetKW(kItemResetTangents, enabled);
  PopCurrentPaletteKW();
}

void TLTimelinePalette::SetSelectedKeysInterpolation(int32_t index) {
  if (timeline_ == nullptr)
    return;
  ZPIPolPresets ipol;
  double value = 0.0;
  // An index the table does not know changes nothing.
  if (!ipol.GetPreset(index, &value, nullptr, nullptr, nullptr))
    return;
  // The value behind the entry is applied, not the index of the entry.
  TLSetSelectedKeysInterpolation(timeline_, static_cast<uint16_t>(value));
  UpdateInterpolationGadget();
  Redraw();
}

// Selects the rows of the given channels in the timeline list. It does so only in context mode and
// while the timeline's own input context is not active, so a selection the user is working with
// there is left alone.
void DisplayChannelsZP(ZPRouteDesc* route, const std::vector<ChannelHeader*>& channels) {
  Timeline* timeline = TimelineZP();
  if (timeline == nullptr || channels.empty() || !timeline->IsContext() ||
      timeline->IsInputContextActive())
    return;
  // Rows are rebuilt when tree or connection changes are processed: wait for that.
  if (ZPNotificationManager* notes = NotificationManagerZP()) {
    if (notes->GetPendingNotifications(nullptr) & (kNotifyChannelStructure | kNotifyConnections))
      return;
  }
  ZPFoldEntryListManager* manager = timeline->GetListManager();
  if (manager == nullptr)
    return;
  // First only looks: if no channel has a row, or all rows found are already selected, nothing is
  // changed and the list does not jump.
  bool anyFound = false;
  bool allSelected = true;
  for (ChannelHeader* channel : channels) {
    ZPFoldEntry* row = manager->FindEntry(route, channel);
    if (row == nullptr)
      continue;
    anyFound = true;
    if (!manager->IsEntrySelected(row))
      allSelected = false;
  }
  if (!anyFound || allSelected)
    return;
  // Keys and rows are both deselected, since only the given channels are to be selected at the
  // end.
  ClearAllSelections(timeline);
  manager->DeselectAll(true);
  ZPViewManager* views = ViewManagerZP();
  TLTimelinePalette* palette = views ? views->GetTimelinePalette() : nullptr;
  // The root moves before the rows are selected, and the rows are looked up again below because a
  // new root can change which entries are found.
  if (palette)
    palette->ShowOperatorChannels(route, channels.front(), 0);
  for (ChannelHeader* channel : channels) {
    ZPFoldEntry* row = manager->FindEntry(route, channel);
    // A channel without a row is replaced by its operator's row; without that either, it is passed
    // over.
    if (row == nullptr)
      row = manager->FindEntry(route, static_cast<ChannelHeader*>(nullptr));
    if (row == nullptr)
      continue;
    // Folded parents are opened so the selected row can be seen.
    manager->UnfoldEntry(row, 0);
    manager->SelectEntry(row, true, true);
  }
  // The selection is made even when the palette is hidden; only the drawing is left out.
  if (palette && palette->IsShown()) {
    palette->Refresh();
    if (timeline->rowsGadget)
      timeline->rowsGadget->Update();
  }
}

void DisplayChannelsZP(ZPRouteDesc* route, const KWSTLList<const ZPChannel*>& channels) {
  // Null channels are dropped here, because the vector version passes its pointers straight to the
  // row lookup.
  std::vector<ChannelHeader*> headers;
  for (const ZPChannel* channel : channels) {
    if (channel)
      headers.push_back(const_cast<ZPChannel*>(channel));
  }
  DisplayChannelsZP(route, headers);
}

void DisplayChannelsZP(ZPRouteDesc* route, const ZPChannel* channel) {
  // A null channel leaves the converted list empty, and the vector version returns without
  // touching the selection.
  KWSTLList<const ZPChannel*> one;
  one.push_back(channel);
  DisplayChannelsZP(route, one);
}
