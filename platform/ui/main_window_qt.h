#pragma once

class QWidget;

// Internal to platform/ui: the main window's client widget, which palettes docked in a client
// container are shown in; null without a main window.
QWidget* AppClientWidgetQt();
