#include "timeline/timeline_palette.h"

#include "channels/channel.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/fold_entry_list_manager.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/timeline.h"
#include "platform/kw/strings.h"
#include "viewer/view_manager.h"

namespace {

constexpr uint32_t kStrTimelineName = 5182;

}  // namespace

TLTimelinePalette::TLTimelinePalette()
    : ZPComponentPalette(nullptr, kStrTimelineName, kNotifyPriorityListPalette) {
  options_ |= 0x10E;
}

TLTimelinePalette::~TLTimelinePalette() = default;

ZPClassID TLTimelinePalette::ClassID() const {
  static const ZPClassID id(0x07C93BD8, 0x0D284DF0);
  return id;
}

const char* TLTimelinePalette::GetName() const {
  const char* name = KWCPalette::GetName();
  return name && *name ? name : "Timeline";
}

void TLTimelinePalette::Notification(uint32_t /*mask*/) {}

// No cell editor exists yet.
void TLTimelinePalette::CancelCellEditing() {}

// The timeline's list comes with the workspace list gadget; until then nothing is shown.
void TLTimelinePalette::ShowOperatorChannels(ZPRouteDesc* /*route*/, ChannelHeader* /*channel*/,
                                             int32_t /*flag*/) {}

void RedrawTimeline(Timeline* timeline) {
  if (!timeline)
    return;
  ZPViewManager* views = ViewManagerZP();
  if (TLTimelinePalette* palette = views ? views->GetTimelinePalette() : nullptr)
    palette->Refresh();
}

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
