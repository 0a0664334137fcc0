#pragma once

#include <cstdint>

class ZPChunkReader;
class ZPChunkWriter;

// The view set-up records of workspace scripts ("Mon1ViewSetup" to "ViewLUTMap") are the
// viewer's: the view manager registers their reader here when it is made, and the script
// interpreter hands it those lines. The reader answers 1 when it took the line.
using ZPViewSetupReader = int32_t (*)(uint32_t token, ZPChunkReader& reader);

// Registers `reader` (null removes it); answers the one registered before.
ZPViewSetupReader SetViewSetupReaderZP(ZPViewSetupReader reader);
ZPViewSetupReader GetViewSetupReaderZP();

// Writes the view set-up records into a saved workspace, after its workspace sections. The
// view manager registers it beside the reader; without one the workspace has no view set-up.
using ZPViewSetupWriter = void (*)(ZPChunkWriter& writer);

// Registers `writer` (null removes it); answers the one registered before.
ZPViewSetupWriter SetViewSetupWriterZP(ZPViewSetupWriter writer);
ZPViewSetupWriter GetViewSetupWriterZP();

// Told when a script load (an open, an import, any nested load) starts and when it ends, so
// that state the records of one load chose (the pane they act on) never reaches another.
using ZPViewSetupLoadHook = void (*)();

// Registers `hook` (null removes it); answers the one registered before.
ZPViewSetupLoadHook SetViewSetupLoadHookZP(ZPViewSetupLoadHook hook);
ZPViewSetupLoadHook GetViewSetupLoadHookZP();
