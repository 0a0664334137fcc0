// What a floor may write: its own files, either form, lower floors, outside libraries, and text
// that only looks like an include.
#include "ok.h"
#include "core/ok.h"
#include <core/ok.h>
#include "../core/ok.h"
#include <vector>
#include "not_here.h"
#include "names.table"

// #include "viewer/view.h"
/* #include "viewer/view.h" */
/*
#include "viewer/view.h"
*/
const char* kRaw = R"x(
#include "viewer/view.h"
)x";
const char* kText = "\
#include \"viewer/view.h\"";
const long kMillion = 1'000'000;
const char kQuote = '"';
#define NOT_AN_INCLUDE "viewer/view.h"
