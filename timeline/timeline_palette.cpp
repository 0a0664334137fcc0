#include "timeline/timeline_palette.h"

#include "channels/channel.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/fold_entry_list_manager.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/timeline.h"
#include "timeline/timeline_gadget.h"
#include "timeline/timeline_input_context.h"
#include "platform/kw/tag_item.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/kw/strings.h"
#include "viewer/view_manager.h"

namespace {

constexpr uint32_t kStrTimelineName = 5182;
// The gadgets' ids and sizes in pixels; the rows follow the list's rows.
constexpr uint32_t kListGadgetId = 2;
constexpr uint32_t kTimelineGadgetId = 1;
constexpr int32_t kListWidth = 240;
constexpr int32_t kTimeWidth = 640;
constexpr int32_t kVisibleRows = 14;

}  // namespace

TLTimelinePalette::TLTimelinePalette()
    : ZPComponentPalette(nullptr, kStrTimelineName, kNotifyPriorityListPalette) {
  options_ |= 0x10E;
}

TLTimelinePalette::~TLTimelinePalette() {
  // The application's timeline outlives the view manager that owns this palette.
  if (timeline_ != nullptr && timeline_->rowsGadget == list_.get()) timeline_->rowsGadget = nullptr;
  if (timeline_ != nullptr && timeline_->gadget == gadget_.get()) timeline_->gadget = nullptr;
  if (timeline_ != nullptr) {
    timeline_->gadgetItem = nullptr;
    timeline_->timeSlider = nullptr;
  }
}

void TLTimelinePalette::BuildUI(int32_t /*x*/, int32_t /*y*/) {
  if (!gadget_) {
    Timeline* timeline = TimelineZP();
    ZPFoldEntryListManager* manager = timeline != nullptr ? timeline->GetListManager() : nullptr;
    if (manager == nullptr)
      return;
    timeline_ = timeline;
    list_ = std::make_unique<ZPFoldEntryListGad>(this, kListGadgetId, *manager);
    list_->SetInputContext(timeline->GetInputContext());
    list_->EnableMultiSelect(1);
    gadget_ = std::make_unique<TLTimelineGadget>(this, kTimelineGadgetId, timeline);
    timeline->rowsGadget = list_.get();
  }
  const int32_t height = kVisibleRows * (CharHeightKW() + 2) + 2;
  const TagItem listTags[] = {{kKWTagWidth, kListWidth}, {kKWTagHeight, static_cast<uintptr_t>(height)},
                              {TAG_DONE, 0}};
  list_->BuildUI(0, 0, 2, "", listTags);
  const TagItem timeTags[] = {{kKWTagWidth, kTimeWidth},
                              {kKWTagHeight, static_cast<uintptr_t>(height)},
                              {TAG_DONE, 0}};
  gadget_->BuildUI(kKWPlaceRightOf | kKWPlaceTopAlign, kListGadgetId, 2, "", timeTags);
}

ZPClassID TLTimelinePalette::ClassID() const {
  static const ZPClassID id(0x07C93BD8, 0x0D284DF0);
  return id;
}

const char* TLTimelinePalette::GetName() const {
  const char* name = KWCPalette::GetName();
  return name && *name ? name : "Timeline";
}

void TLTimelinePalette::Notification(uint32_t mask) {
  if (timeline_ == nullptr || !gadget_ || gadget_->GetItem() == nullptr)
    return;
  // The list shows values at the current time: it follows every change.
  constexpr uint32_t kTime = kNotifyTimeChanged | kNotifyTimeChanging;
  if ((mask & kNotifyGlobalMask & ~kTime) != 0) {
    if (list_ && list_->GetItem() != nullptr)
      list_->Update();
    RedrawTimeline(timeline_);
    return;
  }
  if (mask & kTime) {
    if (list_ && list_->GetItem() != nullptr)
      list_->Update();
    timeline_->UpdateCurrentFrame();
    QuickDrawTimeline(timeline_);
  }
}

// No cell editor exists yet.
void TLTimelinePalette::CancelCellEditing() {}

// The timeline's list comes with the workspace list gadget; until then nothing is shown.
void TLTimelinePalette::ShowOperatorChannels(ZPRouteDesc* /*route*/, ChannelHeader* /*channel*/,
                                             int32_t /*flag*/) {}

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
  ClearAllSelections(timeline);
  manager->DeselectAll(true);
  ZPViewManager* views = ViewManagerZP();
  TLTimelinePalette* palette = views ? views->GetTimelinePalette() : nullptr;
  if (palette)
    palette->ShowOperatorChannels(route, channels.front(), 0);
  for (ChannelHeader* channel : channels) {
    ZPFoldEntry* row = manager->FindEntry(route, channel);
    if (row == nullptr)
      row = manager->FindEntry(route, static_cast<ChannelHeader*>(nullptr));
    if (row == nullptr)
      continue;
    manager->UnfoldEntry(row, 0);
    manager->SelectEntry(row, true, true);
  }
  if (palette && palette->IsShown()) {
    palette->Refresh();
    if (timeline->rowsGadget)
      timeline->rowsGadget->Update();
  }
}

void DisplayChannelsZP(ZPRouteDesc* route, const KWSTLList<const ZPChannel*>& channels) {
  std::vector<ChannelHeader*> headers;
  for (const ZPChannel* channel : channels) {
    if (channel)
      headers.push_back(const_cast<ZPChannel*>(channel));
  }
  DisplayChannelsZP(route, headers);
}

void DisplayChannelsZP(ZPRouteDesc* route, const ZPChannel* channel) {
  KWSTLList<const ZPChannel*> one;
  one.push_back(channel);
  DisplayChannelsZP(route, one);
}
