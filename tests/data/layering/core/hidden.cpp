// A comment before the directive, and a directive split over two lines.
/* a note */ # include "viewer/view.h"
#include \
    "viewer/pane.h"
#/* between */include/* and */<viewer/view.h>
