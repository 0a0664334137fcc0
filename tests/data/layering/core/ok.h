#pragma once
#include "platform/kw/files.h"
