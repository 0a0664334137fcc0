#pragma once

class CompositeOperator;
class ZPRouteDesc;

// Opens the composite's palettes for `route` (nothing when they are open already).
void AddCompositePalettes(CompositeOperator& op, ZPRouteDesc* route);
