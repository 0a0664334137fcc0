#include "document/operator_desc.h"

#include "core/class_id.h"

uint32_t ZPOperatorDesc::SuperClassID() const { return kSuperClassOperatorDesc; }

const char* ZPOperatorDesc::ClassName() const { return "Operator"; }
