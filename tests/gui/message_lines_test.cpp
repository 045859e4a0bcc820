// Long messages break into lines of about equal width, never leaving a character or two alone
// on the last line, and never where Japanese text may not break.
#include "DeviceErrors.h"
#include "MessageLines.h"
#include "TestApp.h"

#include <QApplication>
#include <QFontMetrics>
#include <gtest/gtest.h>

namespace {

constexpr int kWidth = 380;

TEST(MessageLines, ALineThatFitsAndTheTextsOwnBreaksStay)
{
    const QFontMetrics metrics(QApplication::font());
    for (const QString& text : {MciText::NotMidi.toString().left(12),
                                QStringLiteral("一行目\n二行目"), QStringLiteral("")})
        EXPECT_EQ(balancedLines(text, metrics, kWidth), text);
}

TEST(MessageLines, LongMessagesBreakIntoLinesOfAboutEqualWidth)
{
    const QFontMetrics metrics(QApplication::font());
    const QString path = QStringLiteral("/usr/share/sounds/sf2/FluidR3_GM.sf2");
    auto many = [](const QString& piece, int times) { return piece.repeated(times); };
    const QString texts[] = {
        MciText::NoDeviceForType,
        MciText::TooManyTracks.arg(65).arg(64),
        MciText::NoSoundFont.arg(path),
        MciText::SoundFontKept.arg(QStringLiteral("/home/someone/SoundFonts/") +
                                   QString(60, QLatin1Char('x')) + QStringLiteral(".sf2")),
        MciText::NoAudioOutput.arg(QStringLiteral("pulseaudio")) + QStringLiteral("。"),
        // Few places to break, a width between two and three lines'.
        QStringLiteral("ab ") + QString(53, QLatin1Char('x')) + QLatin1Char(' ') +
            QString(53, QLatin1Char('y')),
        // Places that keep the lines balanced would run over the width.
        QStringLiteral("/home/yuki/") + QString(30, QLatin1Char('a')) + QLatin1Char(' ') +
            QString(25, QLatin1Char('b')) + QStringLiteral(" を読み込めませんでした。"),
        // Characters of two halves, and marks that go with the character before.
        many(QStringLiteral("𠮷"), 80),
        many(QStringLiteral("か\u3099"), 80),
        // A run too wide for a line breaks; the words beside it do not.
        QStringLiteral("出力 ") + QString(80, QLatin1Char('z')) +
            QStringLiteral(" が使えません。出力 pulseaudio を開けません。"),
    };
    const QString closing = QStringLiteral("、。）」ー");
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_GT(metrics.horizontalAdvance(text), kWidth) << "the row is no long message";
        const QString broken = balancedLines(text, metrics, kWidth);
        const QStringList lines = broken.split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 2);
        QString joined;
        int widest = 0;
        for (const QString& line : lines) {
            SCOPED_TRACE(line.toStdString());
            ASSERT_FALSE(line.isEmpty());
            widest = std::max(widest, metrics.horizontalAdvance(line));
            EXPECT_LE(metrics.horizontalAdvance(line), kWidth);
            EXPECT_FALSE(closing.contains(line.front())) << "a line starts with closing text";
            EXPECT_FALSE(line.front().isLowSurrogate() || line.front().isMark())
                << "a line starts inside a character";
            EXPECT_FALSE(line.back().isHighSurrogate()) << "a line ends inside a character";
            EXPECT_NE(line.back(), QChar(u'「'));
            joined += line;
        }
        // Nothing lost but the spaces it broke at.
        EXPECT_EQ(joined.remove(QLatin1Char(' ')), QString(text).remove(QLatin1Char(' ')));
        EXPECT_GE(metrics.horizontalAdvance(lines.back()) * 2, widest) << "a short last line";
        if (text.contains(QStringLiteral("pulseaudio"))) {
            EXPECT_TRUE(broken.contains(QStringLiteral("pulseaudio"))) << "a word was broken";
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    return runTests(argc, argv);
}
