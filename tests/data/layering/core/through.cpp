// Through a lower folder and back out of it.
#include "core/../viewer/view.h"
