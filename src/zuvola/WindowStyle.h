#pragma once

#include <QFont>

class QGroupBox;

// The look the windows share: "ＭＳ Ｐゴシック" at 12 pixels, and group frames whose line
// runs through the middle of the title, where the controls below it expect it.
QFont WindowFont();
void StyleGroupBox(QGroupBox* group);
