#include "tracker/tracker_palette.h"

#include "core/data_base.h"

namespace {

constexpr uint32_t kStrTrackerName = 5672;

const ZPDataBaseWord kFlagsWords[] = {
    {"TrackerShowBoxes", ZPTrackerPalette::kFlagShowBoxes},
    {"TrackerShowPaths", ZPTrackerPalette::kFlagShowPaths},
    {"TrackerShowCross", ZPTrackerPalette::kFlagShowCross},
    {"TrackerShowMatch", ZPTrackerPalette::kFlagShowMatch},
    {"TrackerHideObjects", ZPTrackerPalette::kFlagHideObjects},
    {"AutoPan", ZPTrackerPalette::kFlagAutoPan},
    {nullptr, 0},
};

}  // namespace

ZPTrackerPalette::ZPTrackerPalette()
    : ZPComponentPalette(nullptr, kStrTrackerName, kNotifyPriorityTreeList) {
  options_ |= 0x2 | 0x100;
  if (ZPDataBase* dataBase = ZPDataBase::GetApplicationDataBase()) {
    const ZPClassID id = ClassID();
    flags_ = dataBase->FindOrAddEntry<unsigned long>(SuperClassID(), &id, ClassName(), "Flags",
                                                     kDefaultFlags, kZPEntryFlagNames,
                                                     kFlagsWords);
  }
}

ZPTrackerPalette::~ZPTrackerPalette() = default;

ZPClassID ZPTrackerPalette::ClassID() const {
  static const ZPClassID id(0x28434C1B, 0x0DEC231D);
  return id;
}

const char* ZPTrackerPalette::GetName() const {
  const char* name = KWCPalette::GetName();
  return name && *name ? name : "Tracker";
}

void ZPTrackerPalette::Notification(uint32_t /*mask*/) {}

// No tracker exists yet, so no key is taken and none is removed.
int32_t ZPTrackerPalette::KeyHit(int32_t /*character*/, int32_t /*key*/, uint32_t /*flags*/) {
  return 0;
}

void ZPTrackerPalette::Delete_All_Trackers() {}

// No tracker runs, draws or takes the mouse yet; the context is kept so that detaching works.
int32_t ZPTrackerPalette::Is_Analyzing() { return 0; }

int32_t ZPTrackerPalette::MouseDown(ZPView* /*view*/, double /*x*/, double /*y*/,
                                    uint32_t /*flags*/) {
  return 0;
}

int32_t ZPTrackerPalette::MouseMove(ZPView* /*view*/, double /*x*/, double /*y*/,
                                    uint32_t /*flags*/) {
  return 0;
}

int32_t ZPTrackerPalette::MouseUp(ZPView* /*view*/) { return 0; }

void ZPTrackerPalette::Set_Context(ZPTrackerContext* context, double /*frame*/) {
  context_ = context;
}

void ZPTrackerPalette::UpdateOverlay(ZPView* /*view*/) {}

void ZPTrackerPalette::Set_Available_Tracks(int32_t /*kind*/, int32_t /*count*/,
                                            int32_t /*flags*/, void* /*list*/) {}
