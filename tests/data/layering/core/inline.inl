// An inline part of a header.
#include "viewer/view.h"
