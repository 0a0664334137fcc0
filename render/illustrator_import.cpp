#include "render/illustrator_import.h"

ZPOperator* ProcessIllustratorFileZP(const char* /*file*/, int32_t /*first*/, int32_t /*last*/,
                                     ZPOperator& /*footage*/, ZPAddDeleteOpUndoContext& /*undo*/) {
  return nullptr;
}
