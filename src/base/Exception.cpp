#include "Exception.h"

#include <cerrno>
#include <cstring>

Exception::Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

EStringListError EStringListError::IndexOutOfBounds(int index)
{
    return EStringListError(
        QStringLiteral("リストのインデックスが範囲を超えています (%1)").arg(index));
}

QString SystemErrorText(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("アクセスが許可されていません");
    case EROFS:
        return QStringLiteral("読み取り専用のファイルシステムです");
    case ENOSPC:
        return QStringLiteral("ディスクの空き容量が足りません");
    case EDQUOT:
        return QStringLiteral("ディスクの使用量の上限を超えています");
    case EIO:
        return QStringLiteral("ディスクの読み書きに失敗しました");
    case ENOENT:
        return QStringLiteral("見つかりません");
    case ENOTDIR:
        return QStringLiteral("パスの途中にフォルダではないものがあります");
    case EISDIR:
        return QStringLiteral("フォルダです");
    case ENAMETOOLONG:
        return QStringLiteral("パスが長すぎます");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("開いているファイルが多すぎます");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}
