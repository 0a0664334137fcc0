#include "app/../viewer/view.h"
#include "platform/kw/files.h"
