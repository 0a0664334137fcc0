#pragma once

class QKeyEvent;
class QString;
class QWidget;
struct KWItem;

// Internal to platform/ui: the main window's client widget, which palettes docked in a client
// container are shown in; null without a main window.
QWidget* AppClientWidgetQt();
// The window a dialog opens over (the active window, else the main window), so the dialog is
// centred on it and stays above it; null without either.
QWidget* DialogParentQt();
// Hands a key that reached another window of the application (a palette that did not use it)
// to the application's key dispatch, as the main window hands its own keys.
void ForwardKeyToApplicationQt(QKeyEvent* qtEvent);
// Records the main window's frame and maximised state in the window-position store, unless
// there is no main window or it fills the screen in screen mode.
void RememberAppWindowPlaceQt();
// The widget that shows `item` in its palette's window; null while it has none. Tests send
// real input to it.
QWidget* ItemWidgetQt(KWItem* item);
// The width a window needs for its title bar to show `title` whole beside the window
// manager's icon and buttons (the title in a bold face of the interface font).
int TitleBarWidthQt(const QString& title);
