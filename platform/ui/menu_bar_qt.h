#pragma once

class KWCApplication;
class QMainWindow;

// Internal to platform/ui: shows the menu model of platform/kw/menu.h as the main window's
// menu bar and keeps it in step through the model's observer. One window at a time.
void AttachMenuBarKW(QMainWindow* window, KWCApplication* app);
// Stops following the model and forgets the window (before the window goes).
void DetachMenuBarKW();
