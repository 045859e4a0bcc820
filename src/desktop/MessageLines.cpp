#include "MessageLines.h"

#include <QFontMetrics>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

bool mayNotStartALine(QChar c)
{
    static const QString kClosing = QStringLiteral(
        "、。，．・：；？！ー―…‥）」』】〕〉》”’ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ");
    // Nor the second half of a character, nor a mark that goes with the one before.
    return kClosing.contains(c) || c.isLowSurrogate() || c.isMark();
}

bool mayNotEndALine(QChar c)
{
    static const QString kOpening = QStringLiteral("（「『【〔〈《“‘");
    return kOpening.contains(c) || c.isHighSurrogate();
}

// Latin letters, digits and the signs between them in words and paths.
bool latin(QChar c)
{
    return c.unicode() > 0x20 && c.unicode() < 0x7f;
}

// The places a line may break, each with the width of the text before it. A run of Latin
// letters breaks only after a slash, unless a piece of it between slashes alone is wider than
// a line: that piece breaks anywhere.
std::vector<std::pair<qsizetype, int>> breakPlaces(const QString& line, const QFontMetrics& metrics,
                                                   int maxWidth)
{
    std::vector<bool> insideWord(size_t(line.size()), false);
    for (qsizetype from = 0; from < line.size();) {
        qsizetype to = from;
        while (to < line.size() && latin(line[to]) && (to == from || line[to - 1] != u'/'))
            ++to;
        if (to - from > 1 && metrics.horizontalAdvance(line.mid(from, to - from)) <= maxWidth)
            for (qsizetype i = from + 1; i < to; ++i)
                insideWord[size_t(i)] = true;
        from = std::max(to, from + 1);
    }
    std::vector<std::pair<qsizetype, int>> places;
    for (qsizetype i = 1; i < line.size(); ++i) {
        const QChar before = line[i - 1];
        const QChar after = line[i];
        if (insideWord[size_t(i)] || mayNotStartALine(after) || mayNotEndALine(before) ||
            after.isSpace())
            continue;
        places.emplace_back(i, metrics.horizontalAdvance(line.left(i)));
    }
    return places;
}

// Breaks at the places nearest each line's share of the width among those that keep the line
// within maxWidth; empty when some line cannot be kept within it.
QStringList breakInto(int lines, const QString& line, int whole,
                      const std::vector<std::pair<qsizetype, int>>& places, int maxWidth)
{
    QStringList parts;
    qsizetype start = 0;
    int startWidth = 0;
    size_t next = 0;
    for (int k = 1; k < lines; ++k) {
        const double target = double(whole) * k / lines;
        std::optional<size_t> best;
        for (size_t j = next; j < places.size(); ++j) {
            if (places[j].second - startWidth > maxWidth)
                break;
            if (!best ||
                std::abs(places[j].second - target) < std::abs(places[*best].second - target))
                best = j;
        }
        if (!best)
            return {};
        parts << line.mid(start, places[*best].first - start).trimmed();
        start = places[*best].first;
        startWidth = places[*best].second;
        next = *best + 1;
    }
    if (whole - startWidth > maxWidth)
        return {};
    parts << line.mid(start).trimmed();
    return parts;
}

QString balanced(const QString& line, const QFontMetrics& metrics, int maxWidth)
{
    const int whole = metrics.horizontalAdvance(line);
    if (whole <= maxWidth || line.size() < 4)
        return line;
    const auto places = breakPlaces(line, metrics, maxWidth);
    // As few lines as the width allows; one more while some line would run over.
    for (int lines = int(std::ceil(double(whole) / maxWidth)); lines <= int(places.size()) + 1;
         ++lines) {
        const QStringList parts = breakInto(lines, line, whole, places, maxWidth);
        if (!parts.isEmpty())
            return parts.join(QLatin1Char('\n'));
    }
    return line; // no breaks that fit: the box breaks it
}

} // namespace

QString balancedLines(const QString& text, const QFontMetrics& metrics, int maxWidth)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = balanced(line, metrics, maxWidth);
    return lines.join(QLatin1Char('\n'));
}
