// Up from the file's own folder.
#include "../viewer/view.h"
