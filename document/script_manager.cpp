#include "document/script_manager.h"

#include <new>

#include "channels/script_engine.h"

ZPScriptManager::ZPScriptManager() : engine_(new (std::nothrow) ZPScriptEngine()) {}

ZPScriptManager::~ZPScriptManager() = default;
