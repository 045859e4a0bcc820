/*
 * Makes the messages that exceptions carry to the user; each text is translated when the function
 * is called, so it comes out in the language installed by then.
 */
#include "Exception.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstring>

// m_utf8 keeps the bytes that what() points to, so the pointer stays good as long as the
// exception. It is built from m_message, which is declared first and therefore already set.
Exception::Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

EStringListError EStringListError::IndexOutOfBounds(int index)
{
    return EStringListError(
        QCoreApplication::translate("Exception", "リストのインデックスが範囲を超えています (%1)")
            .arg(index));
}

QString SystemErrorText(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QCoreApplication::translate("Exception", "アクセスが許可されていません");
    case EROFS:
        return QCoreApplication::translate("Exception", "読み取り専用のファイルシステムです");
    case ENOSPC:
        return QCoreApplication::translate("Exception", "ディスクの空き容量が足りません");
    case EDQUOT:
        return QCoreApplication::translate("Exception", "ディスクの使用量の上限を超えています");
    case EIO:
        return QCoreApplication::translate("Exception", "ディスクの読み書きに失敗しました");
    case ENOENT:
        return QCoreApplication::translate("Exception", "見つかりません");
    case ENOTDIR:
        return QCoreApplication::translate("Exception",
                                           "パスの途中にフォルダではないものがあります");
    case EISDIR:
        return QCoreApplication::translate("Exception", "フォルダです");
    case ENAMETOOLONG:
        return QCoreApplication::translate("Exception", "パスが長すぎます");
    case EMFILE:
    case ENFILE:
        return QCoreApplication::translate("Exception", "開いているファイルが多すぎます");
    default:
        // The C library's text is in the locale's encoding, hence fromLocal8Bit.
        return QString::fromLocal8Bit(std::strerror(error));
    }
}
