#pragma once

#include <QFont>

#include <cstdint>

// Internal to platform/ui: the Qt font of interface font `font` (KWFont of draw_info.h), so
// that measuring and drawing use the same one. Needs a Qt GUI application.
QFont InterfaceFontQt(int32_t font);
