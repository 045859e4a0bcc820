#pragma once

#include <QString>

class QFontMetrics;

// Breaks a message into lines of about equal width, none wider than maxWidth where a break
// allows, so that a long Japanese message never leaves a character or two alone on its last
// line, as a box breaking it where it runs out of room does. Lines the text breaks itself
// stay; a line that fits stays whole. No line starts with closing punctuation or a small kana,
// none ends with an opening bracket, and a run of Latin letters and digits breaks only after
// a slash or where it alone is wider than maxWidth.
QString balancedLines(const QString& text, const QFontMetrics& metrics, int maxWidth);
