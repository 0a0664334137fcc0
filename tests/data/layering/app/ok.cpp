#include <viewer/view.h>
#include "viewer/pane.h"
#include "../core/ok.h"
