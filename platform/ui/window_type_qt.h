#pragma once

class QWidget;

// Internal to platform/ui: windows the user cannot minimise.
//
// A window manager that minimises a window with everything it is transient for (Openbox)
// takes the main window and every palette along when one of them is minimised, and a dialog
// minimised alone leaves nothing to bring it back by on a desktop without a taskbar. Window
// managers honour no hint against the minimise button but the window's type: a toolbar of
// the main window is neither minimised nor maximised (no such buttons on its frame). So the
// floating palettes and the dialogs the application waits on are toolbars to the window
// manager; the window system's keyboard still goes to a dialog as it opens, since the
// application asks for it (a modal Qt dialog, or the modal loop's activation, which Qt's xcb
// platform holds until the window is mapped).

// Makes `window` a toolbar window. Called before the window is mapped (its show event), when
// the window manager reads the type; a no-op on platforms other than xcb.
void KeepFromMinimisingQt(QWidget* window);
