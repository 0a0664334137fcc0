/*
 * Gives descriptors inheritable null defaults; the out-of-line destructors anchor both vtables
 * here under the Itanium ABI.
 */
#include "timeline/input_context_ext.h"

ZPInputContextExt::~ZPInputContextExt() = default;

ZPInputContextExtDesc::~ZPInputContextExtDesc() = default;

ZPInputContextExt* ZPInputContextExtDesc::CreateExtension() { return nullptr; }

char* ZPInputContextExtDesc::GetMenuText() { return nullptr; }
