#pragma once

#include <QCoreApplication>
#include <QString>
#include <utility>

// A text of the program held in a constant. Constants are made before the translations are
// loaded, so the text is translated each time it is read; where it is written, QT_TRANSLATE_NOOP
// marks it for lupdate under the same context.
struct ConstantText
{
    const char* context;
    const char* source;

    QString toString() const { return QCoreApplication::translate(context, source); }
    operator QString() const { return toString(); }
    template <typename... Args> QString arg(Args&&... args) const
    {
        return toString().arg(std::forward<Args>(args)...);
    }
};
