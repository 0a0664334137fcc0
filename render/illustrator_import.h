#pragma once

#include <cstdint>

class ZPAddDeleteOpUndoContext;
class ZPOperator;

// Turns an Illustrator file (or a numbered run of them, frames `first` to `last`) that the
// footage operator `footage` reads into the operators that draw it, recording what it makes
// in `undo`. Answers the operator that takes the footage operator's place, or null when
// nothing was made; the footage operator is never deleted here, so after null the caller
// decides what becomes of it.
//
// The artwork importer (the paint operator's vector import and the rasterising generator) is
// not part of this build: every file answers null.
ZPOperator* ProcessIllustratorFileZP(const char* file, int32_t first, int32_t last,
                                     ZPOperator& footage, ZPAddDeleteOpUndoContext& undo);
