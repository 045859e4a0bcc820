#pragma once

#include <QFont>
#include <QSize>

class QGroupBox;
class QWidget;

// The look the windows share: "ＭＳ Ｐゴシック" at 12 pixels, and group frames whose line
// runs through the middle of the title, where the controls below it expect it.
QFont WindowFont();
void StyleGroupBox(QGroupBox* group);

// Gives a window a size the user cannot change while its maximise button stays: a window
// manager that honours a fixed size (openbox) offers no maximise for a window whose least and
// greatest sizes are one. Instead it may grow by one pixel, in steps wider than the screen.
void FixSizeKeepingMaximize(QWidget* window, QSize size);
