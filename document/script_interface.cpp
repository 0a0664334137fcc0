#include "document/script_interface.h"

#include "document/script_manager.h"

ZPScriptInterface::ZPScriptInterface(ZPOperatorDesc* owner, uint32_t instance,
                                     int32_t sectionKind)
    : owner_(owner), instance_(instance), sectionKind_(sectionKind) {
  if (ZPScriptManager* manager = ZPScriptManager::GetManager()) manager->RegisterInterface(this);
}

ZPScriptInterface::~ZPScriptInterface() {
  if (ZPScriptManager* manager = ZPScriptManager::GetManager())
    manager->UnregisterInterface(this);
}

int32_t ZPScriptInterface::WriteScript(ZPChunkWriter*) { return 1; }

void ZPScriptInterface::PostLoad() {}

int32_t ZPScriptInterface::NeedToSave() { return 1; }

int32_t ZPScriptInterface::ExecuteScriptCommand(uint32_t, ZPChunkReader*) { return 0; }

void ZPScriptInterface::OnEnumCommand(int32_t) {}
