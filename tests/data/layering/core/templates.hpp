// A header with the other ending.
#include "viewer/pane.h"
