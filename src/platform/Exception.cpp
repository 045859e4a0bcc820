/*
 * Builds exceptions whose message is kept both as a QString and as UTF-8 bytes.
 */
#include "Exception.h"

Exception::Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

EStringListError EStringListError::IndexOutOfBounds(int index)
{
    return EStringListError(
        QStringLiteral("リストのインデックスが範囲を超えています (%1)").arg(index));
}
