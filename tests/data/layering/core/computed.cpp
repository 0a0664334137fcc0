// The name comes from a macro.
#define VIEW_HEADER "viewer/view.h"
#include VIEW_HEADER
