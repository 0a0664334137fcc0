#pragma once

#include "platform/kw/event.h"

class QKeyEvent;

// Internal to platform/ui: a Qt key event as the platform's key event (kKWEventKey with a
// kKWKey* code, the character typed and kKWMod* flags; kKWKeyRepeat on a held key's repeated
// presses, kKWKeyRelease on a release). Every window's key handling starts here; what tools,
// gadgets and palettes get is TranslateKeyKW of it (platform/ui/item.h).
KWEvent KeyEventFromQt(const QKeyEvent& qtEvent, bool release);
