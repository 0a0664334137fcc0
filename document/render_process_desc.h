#pragma once

// The render-process descriptor lives in document/render_process.h; this name stays for the
// callers that include it.
#include "document/render_process.h"
