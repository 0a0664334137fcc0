#include "display/view_lut.h"

#include "display/bit_depth_params.h"

// The parameters belong to no operator: no channel folder owns them.
ZPViewLut::ZPViewLut() : params_(std::make_unique<BitDepthParams>(nullptr)) {}

ZPViewLut::~ZPViewLut() = default;
