#pragma once

#include <QByteArray>
#include <QMap>
#include <cstdint>
#include <optional>

enum : uint32_t
{
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
};

struct RegValue
{
    uint32_t type = REG_NONE;
    QByteArray data; // as the narrow API sets and returns it: a text ends with its zero byte

    static RegValue text(const QByteArray& s, uint32_t type = REG_SZ);
    static RegValue dword(uint32_t v);
    bool operator==(const RegValue&) const = default;
};

// A hive: keys by full path ("HKEY_CURRENT_USER\Software\..."), names compared without
// regard to ASCII case, as Windows does. Bytes are kept as they are, UTF-8 or not.
class RegHive
{
public:
    struct Key
    {
        QByteArray path;                                          // as first written
        QMap<QByteArray, std::pair<QByteArray, RegValue>> values; // folded name -> (name, value)

        void put(const QByteArray& name, const RegValue& value);
    };

    static QByteArray fold(const QByteArray& s) { return s.toLower(); }

    bool hasKey(const QByteArray& path) const { return m_keys.contains(fold(path)); }
    void createKey(const QByteArray& path); // with its parents
    const Key* key(const QByteArray& path) const;
    std::optional<RegValue> value(const QByteArray& path, const QByteArray& name) const;
    void setValue(const QByteArray& path, const QByteArray& name, const RegValue& value);
    void deleteValue(const QByteArray& path, const QByteArray& name);
    const QMap<QByteArray, Key>& keys() const { return m_keys; }
    bool operator==(const RegHive& o) const;

    // The .reg text: "Windows Registry Editor Version 5.00" (REGEDIT4 is read too).
    QByteArray serialize() const;
    // nullopt when the text is not a registry file; error says where.
    static std::optional<RegHive> parse(const QByteArray& text, QByteArray* error = nullptr);

private:
    QMap<QByteArray, Key> m_keys;
};
