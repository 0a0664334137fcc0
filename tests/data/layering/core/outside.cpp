// A folder of sources the floor table does not name.
#include "gl/loose.h"
