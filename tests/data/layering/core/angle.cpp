// The angle form finds the floors through -I<root> as well.
#include <viewer/view.h>
