#pragma once

#include <QIcon>

// The icons compiled into the executable, by their index in its resources (":/icongroups/N").
// An index with no icon gives an empty icon.
QIcon ExtractIcon(int index);
