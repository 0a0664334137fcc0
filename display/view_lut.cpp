#include "display/view_lut.h"

#include "display/bit_depth_params.h"

// The parameters belong to no operator: no channel folder owns them.
ZPViewLut::ZPViewLut() : params_(std::make_unique<BitDepthParams>(nullptr)) {}

ZPViewLut::~ZPViewLut() = default;

int32_t ZPViewLut::ReadParams(ZPChunkReader& /*reader*/) { return 1; }

int32_t ZPViewLut::ReadSettings(ZPChunkReader& /*reader*/) { return 1; }

int32_t ZPViewLut::ReadMap(ZPChunkReader& /*reader*/) { return 1; }

void ZPViewLut::WriteScript(ZPChunkWriter& /*writer*/, int32_t /*number*/) const {}
