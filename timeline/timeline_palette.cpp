#include "timeline/timeline_palette.h"

#include "platform/kw/strings.h"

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
