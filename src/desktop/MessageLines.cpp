#include "MessageLines.h"

#include <QFontMetrics>
#include <QStringList>
#include <cmath>
#include <vector>

namespace {

bool mayNotStartALine(QChar c)
{
    static const QString kClosing = QStringLiteral(
        "、。，．・：；？！ー―…‥）」』】〕〉》”’ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ");
    return kClosing.contains(c);
}

bool mayNotEndALine(QChar c)
{
    static const QString kOpening = QStringLiteral("（「『【〔〈《“‘");
    return kOpening.contains(c);
}

// Latin letters, digits and the signs between them in words and paths.
bool latin(QChar c)
{
    return c.unicode() > 0x20 && c.unicode() < 0x7f;
}

// Whether a line may break between text[i - 1] and text[i].
bool breakable(const QString& text, qsizetype i, bool breakWords)
{
    const QChar before = text[i - 1];
    const QChar after = text[i];
    if (mayNotStartALine(after) || mayNotEndALine(before) || after.isSpace())
        return false;
    if (!breakWords && latin(before) && latin(after) && before != QLatin1Char('/'))
        return false;
    return true;
}

QString balanced(const QString& line, const QFontMetrics& metrics, int maxWidth)
{
    const int whole = metrics.horizontalAdvance(line);
    if (whole <= maxWidth || line.size() < 4)
        return line;
    // The width of the text before each place a line may break.
    std::vector<std::pair<qsizetype, int>> places;
    auto collect = [&](bool breakWords) {
        places.clear();
        for (qsizetype i = 1; i < line.size(); ++i)
            if (breakable(line, i, breakWords))
                places.emplace_back(i, metrics.horizontalAdvance(line.left(i)));
    };
    collect(false);
    const int lines = int(std::ceil(double(whole) / maxWidth));
    // A Latin run too wide for a line may break anywhere.
    auto tooWide = [&] {
        int from = 0;
        for (const auto& [at, width] : places) {
            if (width - from > maxWidth)
                return true;
            from = width;
        }
        return whole - from > maxWidth;
    };
    if (tooWide())
        collect(true);
    if (places.empty())
        return line;
    // Each break at the place nearest its share of the width, after the break before it.
    QStringList parts;
    qsizetype start = 0;
    size_t next = 0;
    for (int k = 1; k < lines; ++k) {
        const double target = double(whole) * k / lines;
        while (next + 1 < places.size() && places[next].first <= start)
            ++next;
        size_t best = next;
        for (size_t j = next; j < places.size(); ++j) {
            if (std::abs(places[j].second - target) < std::abs(places[best].second - target))
                best = j;
            else if (places[j].second > target)
                break;
        }
        if (places[best].first <= start)
            continue;
        parts << line.mid(start, places[best].first - start).trimmed();
        start = places[best].first;
        next = best + 1;
    }
    parts << line.mid(start).trimmed();
    return parts.join(QLatin1Char('\n'));
}

} // namespace

QString balancedLines(const QString& text, const QFontMetrics& metrics, int maxWidth)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = balanced(line, metrics, maxWidth);
    return lines.join(QLatin1Char('\n'));
}
