#pragma once

#include <cstdint>

class ZPChunkReader;

// The view set-up records of workspace scripts ("Mon1ViewSetup" to "ViewLUTMap") are the
// viewer's: the view manager registers their reader here when it is made, and the script
// interpreter hands it those lines. The reader answers 1 when it took the line.
using ZPViewSetupReader = int32_t (*)(uint32_t token, ZPChunkReader& reader);

// Registers `reader` (null removes it); answers the one registered before.
ZPViewSetupReader SetViewSetupReaderZP(ZPViewSetupReader reader);
ZPViewSetupReader GetViewSetupReaderZP();
