#pragma once
#include "view.h"
#include "timeline/timeline.h"
