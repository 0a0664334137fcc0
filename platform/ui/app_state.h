#pragma once

#include <cstdint>

// The application's state as the desktop reports it: active, or suspended (hidden, inactive).
// Observers hear every change; without a user interface nothing is ever reported. Main thread.

using KWAppStateFn = void (*)(int32_t active, void* user);
// Adds an observer (a function and its user data); each pair once.
void AddAppStateObserverKW(KWAppStateFn fn, void* user);
void RemoveAppStateObserverKW(KWAppStateFn fn, void* user);
// Tells every observer of a change, as the desktop does (tests call it directly).
void ReportAppStateKW(int32_t active);
