#include "timeline/math_operations.h"

#include "channels/channel_base.h"
#include "timeline/timeline.h"

int32_t Timeline::DisplayMathOpsRequestor() { return 0; }
void Timeline::SaveTimelineState(TLChannelClones&) {}
void Timeline::RestoreTimelineState(TLChannelClones&) {}
