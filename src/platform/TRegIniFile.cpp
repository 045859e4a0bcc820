/*
 * Keeps settings as text in one key of the current user's registry store, with sections as
 * subkeys. The constructor takes a hold on the shared store and creates the key; Release() or the
 * destructor gives that hold back, once between them. Integers and booleans pass through
 * ReadString() and WriteString(), so they share their path building, encoding and errors.
 */
#include "TRegIniFile.h"

#include <QCoreApplication>

#include "Exception.h"
#include "PathCodec.h"
#include "RegistryStore.h"
#include "TextToInt.h"

TRegIniFile::TRegIniFile(const QString& FileName) : m_path(encodePath(FileName))
{
    RegistryStore& store = RegistryStore::currentUser();
    store.acquire();
    store.createKey(m_path);
}

TRegIniFile::~TRegIniFile()
{
    if (m_open)
        RegistryStore::currentUser().release();
}

void TRegIniFile::Release()
{
    if (!m_open)
        return;
    // Cleared before the throw below, so that the destructor does not release the store a second
    // time.
    m_open = false;
    RegistryStore& store = RegistryStore::currentUser();
    // A key that was only read reports nothing: the save tells of a store it cannot write.
    if (!store.release() && !m_firstWritten.isEmpty())
        throw ERegistryException(
            QCoreApplication::translate("TRegIniFile", "'%1' の設定に失敗しました: %2")
                .arg(m_firstWritten, store.lastError()));
}

QByteArray TRegIniFile::sectionPath(const QString& Section) const
{
    return Section.isEmpty() ? m_path : m_path + '\\' + encodePath(Section);
}

// Default is returned only for a missing key or value. A value without any bytes gives an empty
// string whatever its type; other data that is not text throws.
QString TRegIniFile::ReadString(const QString& Section, const QString& Ident,
                                const QString& Default)
{
    RegistryStore& store = RegistryStore::currentUser();
    if (!store.keyExists(sectionPath(Section)))
        return Default;
    const std::optional<RegValue> value = store.value(sectionPath(Section), encodePath(Ident));
    if (!value)
        return Default;
    if (value->data.isEmpty())
        return {};
    if (value->type != REG_SZ && value->type != REG_EXPAND_SZ)
        throw ERegistryException(
            QCoreApplication::translate("TRegIniFile", "'%1' のデータ型が不正です").arg(Ident));
    // The text ends at its first NUL: the bytes "12", NUL, "x" give "12". Data without a NUL is
    // taken whole.
    const qsizetype nul = value->data.indexOf('\0');
    return decodePath(nul < 0 ? value->data : value->data.left(nul));
}

QStringList TRegIniFile::ReadSection(const QString& Section)
{
    QStringList names;
    for (const QByteArray& name : RegistryStore::currentUser().valueNames(sectionPath(Section)))
        names << decodePath(name);
    return names;
}

bool TRegIniFile::StrToInt(const QString& text, int* value)
{
    return textToInt(text, value);
}

int TRegIniFile::ReadInteger(const QString& Section, const QString& Ident, int Default)
{
    // Text that is no number ends in Default, but a value of a non-text type throws from
    // ReadString().
    const QString text = ReadString(Section, Ident, QString());
    int value;
    return StrToInt(text, &value) ? value : Default;
}

bool TRegIniFile::ReadBool(const QString& Section, const QString& Ident, bool Default)
{
    // A stored "2" counts as true, while "true" does not convert and gives Default.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TRegIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value)
{
    RegistryStore& store = RegistryStore::currentUser();
    store.createKey(sectionPath(Section));
    if (!store.setValue(sectionPath(Section), encodePath(Ident), RegValue::text(encodePath(Value))))
        throw ERegistryException(
            QCoreApplication::translate("TRegIniFile", "'%1' の設定に失敗しました").arg(Ident));
    // Release() names this value when the save fails, and stays quiet if nothing was written.
    if (m_firstWritten.isEmpty())
        m_firstWritten = Ident;
}

void TRegIniFile::WriteInteger(const QString& Section, const QString& Ident, int Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

void TRegIniFile::WriteBool(const QString& Section, const QString& Ident, bool Value)
{
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}
