#include "plugins/composite/composite_palette.h"

#include "plugins/composite/composite_operator.h"

void AddCompositePalettes(CompositeOperator&, ZPRouteDesc*) {}
