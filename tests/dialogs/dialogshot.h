// The dialog pictures' common step: show the window, keep its picture as a
// test artefact "dialog-<name>.png" and check that it was painted.
#pragma once

#include <QString>

class QWidget;

void ShootDialog(QWidget *AWindow, const QString &AName);
// Shows the window and checks that the display shows what it paints: a
// window mapped but never painted stays black on the display.
void ExpectOnDisplay(QWidget *AWindow);
