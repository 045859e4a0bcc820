/*
 * Keeps registry keys and values in memory and converts them to and from the text of a .reg file.
 * Keys are found by their folded path and values by their folded name, while the spelling first
 * given is stored beside them for writing. setValue and parse both add keys through createKey and
 * values through Key::put, so they treat parents and duplicates alike. serialize writes forms that
 * parse reads back; parse moves a Parser through the text and gives up the whole hive at the first
 * error.
 */
#include "RegFile.h"

#include "PathCodec.h"

#include <QCoreApplication>

// The terminating zero is part of the stored data, so "ab" takes three bytes. plainText looks for
// it, and serialize drops it again before quoting.
RegValue RegValue::text(const QByteArray& s, uint32_t type)
{
    QByteArray data = s;
    data.append('\0');
    return {type, data};
}

RegValue RegValue::dword(uint32_t v)
{
    // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
    QByteArray data(4, '\0');
    for (int i = 0; i < 4; ++i)
        data[i] = char((v >> (8 * i)) & 0xFF);
    return {REG_DWORD, data};
}

void RegHive::createKey(const QByteArray& path)
{
    // From the key up to the nearest parent that exists: every parent of a key is a key too,
    // so each line of a written store costs one look-up, not one a level. A path that starts
    // with a backslash has no parent of an empty name: a key written as "[]" could not be read
    // back.
    qsizetype end = path.size();
    while (end > 0) {
        const QByteArray part = path.left(end);
        const QByteArray folded = fold(part);
        if (m_keys.contains(folded))
            return;
        // A later path with the same folded form finds this entry, so the spelling given first is
        // the one serialize writes.
        m_keys.insert(folded, Key{part, {}});
        // For "A\B\C" the next rounds look at "A\B" and "A"; with no backslash left, end becomes
        // -1 and the loop stops.
        end = path.lastIndexOf('\\', end - 1);
    }
}

// The pointer leads into m_keys, so don't hold on to it across a change to the hive.
const RegHive::Key* RegHive::key(const QByteArray& path) const
{
    auto it = m_keys.constFind(fold(path));
    return it == m_keys.constEnd() ? nullptr : &it.value();
}

// A missing key and a missing value both give nullopt; a caller who must tell them apart has to
// ask key().
std::optional<RegValue> RegHive::value(const QByteArray& path, const QByteArray& name) const
{
    const Key* k = key(path);
    if (!k)
        return std::nullopt;
    auto it = k->values.constFind(fold(name));
    if (it == k->values.constEnd())
        return std::nullopt;
    return it->second;
}

// An existing value keeps its name's spelling and only its type and data are replaced, so the last
// of several equal names in a file wins.
void RegHive::Key::put(const QByteArray& name, const RegValue& value)
{
    const QByteArray folded = fold(name);
    auto it = values.find(folded);
    if (it == values.end())
        values.insert(folded, {name, value});
    else
        it->second = value;
}

void RegHive::setValue(const QByteArray& path, const QByteArray& name, const RegValue& value)
{
    // Has to come first: for a new key, the look-up below would otherwise insert an entry with no
    // path and no parents.
    createKey(path);
    m_keys[fold(path)].put(name, value);
}

void RegHive::deleteValue(const QByteArray& path, const QByteArray& name)
{
    // A missing key is left missing, and a key that loses its last value stays.
    auto it = m_keys.find(fold(path));
    if (it != m_keys.end())
        it->values.remove(fold(name));
}

bool RegHive::operator==(const RegHive& o) const
{
    // The size checks here and for the values keep b and y from running past their ends, as the
    // loops only test a and x. Walking in step relies on equal sets of keys being iterated in the
    // same order. Spellings are not compared, only folded names, types and data.
    if (m_keys.size() != o.m_keys.size())
        return false;
    for (auto a = m_keys.cbegin(), b = o.m_keys.cbegin(); a != m_keys.cend(); ++a, ++b) {
        if (a.key() != b.key() || a->values.size() != b->values.size())
            return false;
        for (auto x = a->values.cbegin(), y = b->values.cbegin(); x != a->values.cend(); ++x, ++y)
            if (x.key() != y.key() || x->second != y->second)
                return false;
    }
    return true;
}

namespace {

// Parser::quotedString undoes this escaping: C:\a is written as "C:\\a".
QByteArray quoted(const QByteArray& s)
{
    QByteArray out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"')
            out.append('\\');
        out.append(c);
    }
    out.append('"');
    return out;
}

// A text that regedit would write between quotes: one terminating zero, nothing that breaks
// a line, valid UTF-8.
bool plainText(const RegValue& v)
{
    // Text that fails these tests is written byte by byte as hex(1):, so a missing or embedded
    // zero and line breaks survive a round trip.
    if (v.type != REG_SZ || v.data.isEmpty() || v.data.back() != '\0')
        return false;
    const QByteArray s = v.data.left(v.data.size() - 1);
    return !s.contains('\0') && !s.contains('\n') && !s.contains('\r') && isValidUtf8(s);
}

void appendHex(QByteArray& out, const QByteArray& prefix, const QByteArray& data)
{
    out.append(prefix);
    int column = int(prefix.size());
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (i > 0) {
            out.append(',');
            ++column;
            // Each byte and its comma add 3. After "hex:" the column is 4 + 24 * 3 = 76 with 24
            // bytes, which still fits, and 79 with 25, so the line breaks there. The break only
            // ever follows a comma with another byte to come, so the data never ends in a
            // continuation.
            if (column > 76) {
                out.append("\\\n  ");
                column = 2;
            }
        }
        // Always two digits, as hexBytes reads two characters a byte: 5 becomes "05".
        out.append(QByteArray::number(uchar(data[i]), 16).rightJustified(2, '0'));
        column += 2;
    }
}

} // namespace

QByteArray RegHive::serialize() const
{
    QByteArray out = "Windows Registry Editor Version 5.00\n";
    for (const Key& k : m_keys) {
        out.append("\n[").append(k.path).append("]\n");
        for (const auto& [name, value] : k.values) {
            // The empty name is the key's default value; parse leaves the name empty for "@" in
            // turn.
            QByteArray line = name.isEmpty() ? QByteArray("@") : quoted(name);
            line.append('=');
            if (plainText(value)) {
                // A DWORD whose data is not four bytes long falls through to the hex(4): form,
                // which keeps its bytes as they are.
                line.append(quoted(value.data.left(value.data.size() - 1)));
            } else if (value.type == REG_DWORD && value.data.size() == 4) {
                uint32_t v = 0;
                for (int i = 3; i >= 0; --i)
                    v = (v << 8) | uchar(value.data[i]);
                line.append("dword:").append(QByteArray::number(v, 16).rightJustified(8, '0'));
            } else if (value.type == REG_BINARY) {
                appendHex(line, "hex:", value.data);
            } else {
                // The type is in hexadecimal too, and parse reads it with base 16: type 16 gives
                // "hex(10):".
                appendHex(line, "hex(" + QByteArray::number(value.type, 16) + "):", value.data);
            }
            out.append(line).append('\n');
        }
    }
    return out;
}

namespace {

struct Parser
{
    // Only a reference: the text must outlive the parser.
    const QByteArray& text;
    qsizetype pos = 0;
    QByteArray error;

    bool atEnd() const { return pos >= text.size(); }
    // The zero at the end lets callers compare with a character without testing atEnd first. A
    // zero byte in the text looks the same, so loops that must stop at the end ask atEnd itself.
    char peek() const { return atEnd() ? '\0' : text[pos]; }
    void skipBlanks()
    {
        while (!atEnd() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
    }
    // Leaves pos at the start of the next line, or at the end of the text when no newline follows,
    // so loops over lines always move on.
    QByteArray line()
    {
        const qsizetype end = text.indexOf('\n', pos);
        const qsizetype stop = end < 0 ? text.size() : end;
        QByteArray l = text.mid(pos, stop - pos);
        pos = end < 0 ? text.size() : end + 1;
        if (l.endsWith('\r'))
            l.chop(1);
        return l;
    }
    bool fail(const char* what)
    {
        const qsizetype lineNo = text.left(pos).count('\n') + 1;
        // Shown to the user.
        error = QCoreApplication::translate("RegFile", "%1 行目: %2")
                    .arg(QString::number(lineNo), QCoreApplication::translate("RegFile", what))
                    .toUtf8();
        // Always false, so that a reader can report and give up in one statement.
        return false;
    }
    bool quotedString(QByteArray& out)
    {
        if (peek() != '"')
            return fail(QT_TRANSLATE_NOOP("RegFile", "引用符 (\") がありません"));
        ++pos;
        out.clear();
        while (!atEnd()) {
            char c = text[pos++];
            if (c == '"')
                return true;
            // The character after a backslash is taken literally, whatever it is, so \" does not
            // close the string. A backslash as the very last character ends in the unclosed-string
            // error.
            if (c == '\\') {
                if (atEnd())
                    break;
                c = text[pos++];
            }
            out.append(c);
        }
        return fail(QT_TRANSLATE_NOOP("RegFile", "文字列が閉じられていません"));
    }
    bool hexBytes(QByteArray& out)
    {
        out.clear();
        while (true) {
            skipBlanks();
            if (peek() == '\\') { // continued on the next line
                ++pos;
                skipBlanks();
                if (peek() == '\r')
                    ++pos;
                if (peek() != '\n')
                    return fail(QT_TRANSLATE_NOOP("RegFile", "行の続きの書き方が正しくありません"));
                ++pos;
                continue;
            }
            // Stops in front of the line end, leaving it for the caller's line(). No bytes at all
            // is valid and gives empty data.
            if (atEnd() || peek() == '\n' || peek() == '\r')
                return true;
            if (peek() == ',') {
                if (out.isEmpty())
                    return fail(QT_TRANSLATE_NOOP("RegFile", "16 進数の並びが正しくありません"));
                ++pos;
                skipBlanks();
                // A comma may be followed by a line continuation; going round again lets the
                // branch above handle it.
                if (peek() == '\\')
                    continue;
            }
            bool ok = false;
            const uint b = text.mid(pos, 2).toUInt(&ok, 16);
            // The size test catches a single digit at the end of the text, which converts without
            // error.
            if (!ok || text.mid(pos, 2).size() != 2)
                return fail(QT_TRANSLATE_NOOP("RegFile", "16 進数のバイトが正しくありません"));
            out.append(char(b));
            pos += 2;
        }
    }
};

// Windows takes at most 512 levels of names of at most 255 characters. Every parent of a key
// is a key too, so a deeper or longer path would cost memory in the square of its length.
bool withinWindowsLimits(const QByteArray& path)
{
    const QList<QByteArray> names = path.split('\\');
    if (names.size() > 512)
        return false;
    // Counted in UTF-16 units after decoding, not in bytes: 100 characters of three bytes each
    // count as 100, and pass.
    for (const QByteArray& name : names)
        if (decodePath(name).size() > 255)
            return false;
    return true;
}

} // namespace

std::optional<RegHive> RegHive::parse(const QByteArray& input, QByteArray* error)
{
    // A copy, so that the byte order mark can be taken off; with it in place the header would not
    // match.
    QByteArray text = input;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    Parser p{text, 0, {}};
    RegHive hive;
    // The keys read so far are dropped with the hive: a caller gets all of the file or nothing.
    // The message is copied only when the caller passed somewhere to put it.
    auto failed = [&]() -> std::optional<RegHive> {
        if (error)
            *error = p.error;
        return std::nullopt;
    };
    const QByteArray header = p.line().trimmed();
    if (header != "Windows Registry Editor Version 5.00" && header != "REGEDIT4") {
        p.fail(QT_TRANSLATE_NOOP("RegFile", "レジストリ ファイルではありません"));
        return failed();
    }
    QByteArray current;
    Key* section = nullptr; // the key of current, found once for all its values
    while (!p.atEnd()) {
        p.skipBlanks();
        const char c = p.peek();
        if (c == '\n' || c == '\r' || c == ';') {
            p.line();
            continue;
        }
        if (c == '[') {
            QByteArray l = p.line().trimmed();
            // "[A]" is the shortest key line; "[]" has two characters and is refused.
            if (!l.endsWith(']') || l.size() < 3) {
                p.fail(QT_TRANSLATE_NOOP("RegFile", "キーの行が正しくありません"));
                return failed();
            }
            current = l.mid(1, l.size() - 2);
            if (current.startsWith('-')) {
                p.fail(QT_TRANSLATE_NOOP("RegFile", "キーの削除には対応していません"));
                return failed();
            }
            // Must precede createKey, which stores a full path for each level.
            if (!withinWindowsLimits(current)) {
                p.fail(QT_TRANSLATE_NOOP("RegFile", "キーの名前が長すぎるか、階層が深すぎます"));
                return failed();
            }
            hive.createKey(current);
            // Taken after createKey and renewed at each key line. No key is added between two key
            // lines, so the pointer stays good for the values in between. A key that appears twice
            // collects the values of both sections.
            section = &hive.m_keys[fold(current)];
            continue;
        }
        if (!section) {
            p.fail(QT_TRANSLATE_NOOP("RegFile", "キーの外に値があります"));
            return failed();
        }
        // Stays empty for "@", which makes it the default value.
        QByteArray name;
        if (c == '@') {
            ++p.pos;
        } else if (!p.quotedString(name)) {
            return failed();
        }
        p.skipBlanks();
        if (p.peek() != '=') {
            p.fail(QT_TRANSLATE_NOOP("RegFile", "「=」がありません"));
            return failed();
        }
        ++p.pos;
        p.skipBlanks();
        RegValue value;
        if (p.peek() == '"') {
            QByteArray s;
            if (!p.quotedString(s))
                return failed();
            value = RegValue::text(s);
        } else if (text.mid(p.pos, 6) == "dword:") {
            p.pos += 6;
            // Exactly eight digits, as serialize pads them: "dword:1" is refused.
            const QByteArray digits = text.mid(p.pos, 8);
            bool ok = false;
            const uint v = digits.toUInt(&ok, 16);
            if (!ok || digits.size() != 8) {
                p.fail(QT_TRANSLATE_NOOP("RegFile", "dword 値が正しくありません"));
                return failed();
            }
            p.pos += 8;
            value = RegValue::dword(v);
        } else if (text.mid(p.pos, 4) == "hex:" || text.mid(p.pos, 4) == "hex(") {
            value.type = REG_BINARY;
            // Steps over "hex" only, so pos is on ":" or "(" and both forms share the test for the
            // colon below.
            p.pos += 3;
            if (p.peek() == '(') {
                const qsizetype close = text.indexOf(')', p.pos);
                // Stays false when there is no closing bracket, so that case ends in the same
                // error as a type that is not a number.
                bool ok = false;
                value.type = close < 0 ? 0 : text.mid(p.pos + 1, close - p.pos - 1).toUInt(&ok, 16);
                if (!ok) {
                    p.fail(QT_TRANSLATE_NOOP("RegFile", "値の型が正しくありません"));
                    return failed();
                }
                p.pos = close + 1;
            }
            if (p.peek() != ':') {
                p.fail(QT_TRANSLATE_NOOP("RegFile", "「:」がありません"));
                return failed();
            }
            ++p.pos;
            if (!p.hexBytes(value.data))
                return failed();
        } else if (p.peek() == '-') {
            ++p.pos;
            // "name"=- removes a value set earlier in this text and does nothing if there is none.
            // The continue skips the put at the end of the loop, which would add the value again.
            section->values.remove(fold(name));
            p.line();
            continue;
        } else {
            p.fail(QT_TRANSLATE_NOOP("RegFile", "値が正しくありません"));
            return failed();
        }
        // Only blanks or a comment starting with ";" may follow a value. The value is stored after
        // this test, once its whole line has been accepted.
        const QByteArray rest = p.line().trimmed();
        if (!rest.isEmpty() && !rest.startsWith(';')) {
            p.fail(QT_TRANSLATE_NOOP("RegFile", "値の後ろに余分な文字があります"));
            return failed();
        }
        section->put(name, value);
    }
    return hive;
}
