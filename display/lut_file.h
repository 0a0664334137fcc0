#pragma once

#include <cstdint>

#include "platform/kwclass/file.h"

// LUT files: one text format for imported and exported view-LUT set-ups and for log/linear
// conversion tables. Reading and writing are BitDepthParams' (display/bit_depth_params.h);
// these are the helpers around them.

// `spec` with "." and `extension` appended when its file name has no '.'; else `spec` itself.
KWCFileSpec AddLutExtension(const KWCFileSpec& spec, const char* extension);

// The depth dialog of a LUT export: input and output depth (32, 40, 48 or 64; another depth
// is an internal error) as the dialog starts, the user's choices when it returns true. A
// cancelled dialog sets both to 0 and answers false; without a user interface the dialog
// answers cancelled.
bool AskLutDepths(int32_t* inDepth, int32_t* outDepth);

// The dialog's gadgets.
inline constexpr uint32_t kLutDepthInput = 1001;
inline constexpr uint32_t kLutDepthOutput = 1003;
inline constexpr uint32_t kLutDepthOk = 1004;
inline constexpr uint32_t kLutDepthCancel = 1005;
