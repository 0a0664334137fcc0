#include "timeline/timeline_palette.h"

TLTimelinePalette::TLTimelinePalette()
    : ZPNotificationHandler(nullptr, kNotifyPriorityListPalette) {}

TLTimelinePalette::~TLTimelinePalette() = default;

void TLTimelinePalette::Notification(uint32_t /*mask*/) {}

// No cell editor exists yet.
void TLTimelinePalette::CancelCellEditing() {}
