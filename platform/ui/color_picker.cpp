/*
 * Shows Qt's modal colour dialog on the given colour, alpha included, and copies the four
 * components back once the user accepts.
 */
#include "platform/ui/color_picker.h"

#include <QApplication>
#include <QColor>
#include <QColorDialog>

int32_t ColorPickerZP(double& red, double& green, double& blue, double& alpha, int32_t) {
  // Headless runs (tests, batch rendering) have no application object to own a dialog.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
  const QColor initial =
      QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green),
                       static_cast<float>(blue), static_cast<float>(alpha));
  const QColor chosen =
      QColorDialog::getColor(initial, nullptr, QString(), QColorDialog::ShowAlphaChannel);
  // Qt answers a cancelled dialog with an invalid colour; returning here leaves the caller's
  // components unwritten.
  if (!chosen.isValid()) return 0;
  red = chosen.redF();
  green = chosen.greenF();
  blue = chosen.blueF();
  alpha = chosen.alphaF();
  return 1;
}
