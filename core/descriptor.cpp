#include "core/descriptor.h"

ZPDescriptor::~ZPDescriptor() = default;
