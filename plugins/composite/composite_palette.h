#pragma once

#include <cstdint>

class CompositeOperator;
class ZPRouteDesc;
class ZPView;

// The composite's palettes: the layer list ("Layers": which layer is current, order, on/off,
// Add Layer from a footage file, Add Operator from the workspace) and the current layer's
// channels ("Layer", an auto-layout palette whose position and anchor point carry point
// pickers), and the composition's own ("Composition": the background colour and its colour
// picker, the current layer's curves, and its position's motion path in the view).

// The layer list's palette id (the channel palette's is CompositeOperator::kPaletteId).
uint32_t CompositeLayersPaletteId();
// The composition palette's id: the background colour with its colour picker, and the curve
// editor over the current layer's channels, whose position's motion path it draws in the view.
uint32_t CompositionPaletteId();
// Opens the composite's palettes for `route` (nothing for those open already).
void AddCompositePalettes(CompositeOperator& op, ZPRouteDesc* route);
// After a change of the layers: the channel palette shows the current layer, the list its
// names and states.
void RefreshCompositePalettes(CompositeOperator& op, ZPRouteDesc* route);
// Closes the current layer's channel palette. Called before a layer's folder leaves the
// channel tree: the palette's marks on the channels are found from the tree, and a layer
// brought back by undo must not carry them.
void CloseLayerChannelsPalette(CompositeOperator& op);
// Adds the mask tools to the catalogue of `view`, which shows `op`: the shape creation tool
// draws a new mask shape of the current layer, the shape edit tool selects, moves and deletes
// the current layer's mask shapes and their points.
void AddCompositeMaskTools(CompositeOperator& op, ZPView* view);
