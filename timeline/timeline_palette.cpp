#include "timeline/timeline_palette.h"

#include "core/services.h"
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

// Channel selection comes with the timeline's list.
void DisplayChannelsZP(ZPRouteDesc* /*route*/, const std::vector<ChannelHeader*>& /*channels*/) {}
