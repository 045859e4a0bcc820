#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A key of the current user's hive opened (and created if need be) with its sections as
// subkeys; every value is written as text (REG_SZ). Values reach the file when the last open
// key is released: Release() reports a failure, the destructor releases silently.
class TRegIniFile
{
public:
    explicit TRegIniFile(const QString& FileName);
    ~TRegIniFile();
    TRegIniFile(const TRegIniFile&) = delete;
    TRegIniFile& operator=(const TRegIniFile&) = delete;

    int ReadInteger(const QString& Section, const QString& Ident, int Default);
    bool ReadBool(const QString& Section, const QString& Ident, bool Default);
    QString ReadString(const QString& Section, const QString& Ident, const QString& Default);
    // The names of the section's values; none when the section does not exist.
    QStringList ReadSection(const QString& Section);

    void WriteInteger(const QString& Section, const QString& Ident, int Value);
    void WriteBool(const QString& Section, const QString& Ident, bool Value);
    void WriteString(const QString& Section, const QString& Ident, const QString& Value);

    // Closes the key; throws ERegistryException, naming the file and the reason, when what
    // was written through this key could not be stored.
    void Release();

    // The platform's integer conversion: leading blanks, a sign, decimal digits or hexadecimal
    // behind "$" or "0x"; false when the whole text does not convert.
    static bool StrToInt(const QString& text, int* value);

private:
    QByteArray sectionPath(const QString& Section) const;

    QByteArray m_path;
    bool m_open = true;
    QString m_firstWritten; // the first value written since the key was opened
};
