#include "channels/script_engine.h"

namespace {
// How long the thread sleeps between looks at its stop request when no work comes.
constexpr int32_t kIdleWaitMs = 200;
}  // namespace

ZPScriptEngine::~ZPScriptEngine() { Stop(); }

// No expression is evaluated yet: the thread only waits for a request or its stop.
void ZPScriptEngine::WorkProc() { WaitForWork(request_, kIdleWaitMs); }
