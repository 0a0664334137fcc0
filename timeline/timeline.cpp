#include "timeline/timeline.h"

Timeline::~Timeline() = default;

void Timeline::WorkspaceClose() { currentFrame_ = 0; }
