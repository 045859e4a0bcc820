#pragma once

class QWidget;

// Where the program's windows open. A window manager puts a window that names no place of its
// own where it likes (openbox: the screen's top-left corner), so each one is given a place.
// Before a window is on the screen its frame is not known: it is taken to be as wide as the
// frames of the program's windows that are (none while none is), and the window is placed again
// once the window manager has framed it.

// Centres window over owner while the owner is on the screen, else over the free area of the
// screen (the main window hidden in the tray). Takes the window's present size.
void placeOver(QWidget* window, const QWidget* owner);

// Centres window over owner (as placeOver) as it first shows, after the window's own show
// event has given it its size (a message box takes its size only then). Nothing happens to a
// window that has a place of its own by then.
void placeOverWhenShown(QWidget* window, QWidget* owner);

// Puts window where it covers none of keep, a part of owner such as a row of buttons: beside
// owner, right of it or else left; where the screen has no room there, over owner below keep,
// else above it; failing all, over owner.
void placeClearOf(QWidget* window, const QWidget* owner, const QWidget* keep);
