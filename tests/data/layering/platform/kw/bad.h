// The platform layer never includes the engine.
#include "core/ok.h"
